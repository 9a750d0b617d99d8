/* ---- dialect block ---------------------------------------------------------------------- */
#if defined(__OPENCL_C_VERSION__) || defined(FL_OPENCL)
#pragma OPENCL FP_CONTRACT OFF
#define FL_G __global
#define FL_T
/* plain functions: an inline definition has no external one in OpenCL C, and static needs 1.2 */
#define FL_FN
#define FL_KERNEL __kernel
#define FL_CX ((int)get_global_id(0))
#define FL_CY ((int)get_global_id(1))
#define FL_ENTRY_POINTS 1
/* work-group memory: FL_L on pointers to it, FL_SHARED on a kernel's own arrays */
#define FL_L __local
#define FL_SHARED __local
#define FL_LX ((int)get_local_id(0))
#define FL_LY ((int)get_local_id(1))
#define FL_BARRIER() barrier(CLK_LOCAL_MEM_FENCE)
#define FL_LW ((int)get_local_size(0))
#define FL_LH ((int)get_local_size(1))
#define FL_INLINE __attribute__((always_inline))
#define FL_NOINLINE __attribute__((noinline))
#define fl_sqrt sqrt
#define fl_exp exp
#define fl_pow pow
#define fl_floor floor
#define fl_fabs fabs
#define fl_sin sin
#define fl_cos cos
#define fl_atan2 atan2
#define fl_acos acos
#define fl_fmin fmin
#define fl_fmax fmax
#define fl_nextafter nextafter
#define fl_clz clz
#elif defined(__CUDACC__)
#if !defined(__device__)
/* Built without the CUDA headers (clang -nocudainc): what they would give, on libdevice. */
#define __device__ __attribute__((device))
#define __global__ __attribute__((global))
#define __shared__ __attribute__((shared))
#include <__clang_cuda_builtin_vars.h>
extern "C" {
__device__ float __nv_fsqrt_rn(float);
__device__ float __nv_expf(float);
__device__ float __nv_powf(float, float);
__device__ float __nv_floorf(float);
__device__ float __nv_fabsf(float);
__device__ float __nv_sinf(float);
__device__ float __nv_cosf(float);
__device__ float __nv_atan2f(float, float);
__device__ float __nv_acosf(float);
__device__ float __nv_fminf(float, float);
__device__ float __nv_fmaxf(float, float);
__device__ float __nv_nextafterf(float, float);
__device__ int __nv_clz(int);
}
/* The correctly rounded root, as on the host and in OpenCL: libdevice's __nv_sqrtf asks
   __nvvm_reflect("__CUDA_PREC_SQRT"), which clang answers 0, and then takes sqrt.approx. */
static __device__ inline float sqrtf(float x) { return __nv_fsqrt_rn(x); }
static __device__ inline float expf(float x) { return __nv_expf(x); }
static __device__ inline float powf(float x, float y) { return __nv_powf(x, y); }
static __device__ inline float floorf(float x) { return __nv_floorf(x); }
static __device__ inline float fabsf(float x) { return __nv_fabsf(x); }
static __device__ inline float sinf(float x) { return __nv_sinf(x); }
static __device__ inline float cosf(float x) { return __nv_cosf(x); }
static __device__ inline float atan2f(float y, float x) { return __nv_atan2f(y, x); }
static __device__ inline float acosf(float x) { return __nv_acosf(x); }
static __device__ inline float fminf(float x, float y) { return __nv_fminf(x, y); }
static __device__ inline float fmaxf(float x, float y) { return __nv_fmaxf(x, y); }
static __device__ inline float nextafterf(float x, float y) { return __nv_nextafterf(x, y); }
static __device__ inline int __clz(int x) { return __nv_clz(x); }
#endif
#define FL_G
#define FL_T
#define FL_FN __device__ inline
#define FL_KERNEL extern "C" __global__
#define FL_CX ((int)(blockIdx.x * blockDim.x + threadIdx.x))
#define FL_CY ((int)(blockIdx.y * blockDim.y + threadIdx.y))
#define FL_ENTRY_POINTS 1
#define FL_L
#define FL_SHARED __shared__
#define FL_LX ((int)threadIdx.x)
#define FL_LY ((int)threadIdx.y)
#define FL_BARRIER() __syncthreads()
#define FL_LW ((int)blockDim.x)
#define FL_LH ((int)blockDim.y)
#define fl_clz(x) __clz((int)(x))
#define FL_INLINE __attribute__((always_inline))
#define FL_NOINLINE __attribute__((noinline))
#else
#include <math.h>
#define FL_G
#define FL_T
#define FL_FN static inline
#define FL_ENTRY_POINTS 0 /* the CPU renderer calls the per-pixel functions itself */
#define FL_INLINE
#define FL_NOINLINE
/* a hint to fetch what a pixel will read soon; a device's own scheduling hides that wait */
#define FL_PREFETCH(p) __builtin_prefetch(p)
/* fminf and fmaxf are exact, but the C library's are calls; these give the same results
   (the other operand when one is NaN) inline. */
static inline float fl_host_fmin(float a, float b) { return (a < b || b != b) ? a : b; }
static inline float fl_host_fmax(float a, float b) { return (a > b || b != b) ? a : b; }
#define fl_fmin fl_host_fmin
#define fl_fmax fl_host_fmax
#endif
#if !defined(fl_sqrt)
#define fl_sqrt sqrtf
#define fl_exp expf
#define fl_pow powf
#define fl_floor floorf
#define fl_fabs fabsf
#define fl_sin sinf
#define fl_cos cosf
#define fl_atan2 atan2f
#define fl_acos acosf
#endif
#if !defined(FL_PREFETCH)
#define FL_PREFETCH(p) ((void)0)
#endif
#if !defined(fl_fmin)
#define fl_fmin fminf
#define fl_fmax fmaxf
#endif
#if !defined(fl_nextafter)
#define fl_nextafter nextafterf
#endif
/* ---- end of the dialect block ----------------------------------------------------------- */
