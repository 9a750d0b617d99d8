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
#define fl_clz clz
/* four floats worked on lane by lane (fl_f4), their comparison masks (fl_i4: -1 true, 0 false) */
typedef float4 fl_f4;
typedef int4 fl_i4;
#define fl_f4_of(a, b, c, d) ((float4)((a), (b), (c), (d)))
#define fl_f4_s(x) ((float4)(x))
#define fl_f4_sqrt sqrt
#define fl_f4_floor floor
#define fl_f4_sel(m, a, b) select((b), (a), (m))
#define fl_f4_trunc convert_int4
#define fl_i4_float convert_float4
#define fl_f4_store(v, p) vstore4((v), 0, (p))
#define fl_i4_store(v, p) vstore4((v), 0, (p))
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
static __device__ inline int __clz(int x) { return __nv_clz(x); }
#endif
/* four floats worked on lane by lane (fl_f4), their comparison masks (fl_i4: -1 true, 0 false) */
struct fl_f4 {
  float x, y, z, w;
};
struct fl_i4 {
  int x, y, z, w;
};
#define FL_F4_OP(op)                                                                                                 \
  __device__ inline fl_f4 operator op(fl_f4 a, fl_f4 b) { return {a.x op b.x, a.y op b.y, a.z op b.z, a.w op b.w}; } \
  __device__ inline fl_f4 operator op(fl_f4 a, float b) { return {a.x op b, a.y op b, a.z op b, a.w op b}; }         \
  __device__ inline fl_f4 operator op(float a, fl_f4 b) { return {a op b.x, a op b.y, a op b.z, a op b.w}; }
FL_F4_OP(+)
FL_F4_OP(-)
FL_F4_OP(*)
FL_F4_OP(/)
#define FL_F4_CMP(op)                                                    \
  __device__ inline fl_i4 operator op(fl_f4 a, fl_f4 b) {                \
    return {-(a.x op b.x), -(a.y op b.y), -(a.z op b.z), -(a.w op b.w)}; \
  }                                                                      \
  __device__ inline fl_i4 operator op(fl_f4 a, float b) { return a op fl_f4{b, b, b, b}; }
FL_F4_CMP(<)
FL_F4_CMP(>)
FL_F4_CMP(!=)
#define FL_I4_OP(op)                                                                                                 \
  __device__ inline fl_i4 operator op(fl_i4 a, fl_i4 b) { return {a.x op b.x, a.y op b.y, a.z op b.z, a.w op b.w}; } \
  __device__ inline fl_i4 operator op(fl_i4 a, int b) { return {a.x op b, a.y op b, a.z op b, a.w op b}; }           \
  __device__ inline fl_i4 operator op(int a, fl_i4 b) { return {a op b.x, a op b.y, a op b.z, a op b.w}; }
FL_I4_OP(&)
FL_I4_OP(|)
FL_I4_OP(+)
FL_I4_OP(-)
FL_I4_OP(*)
__device__ inline fl_i4 operator~(fl_i4 a) { return {~a.x, ~a.y, ~a.z, ~a.w}; }
__device__ inline fl_f4 fl_f4_of(float a, float b, float c, float d) { return {a, b, c, d}; }
__device__ inline fl_f4 fl_f4_s(float x) { return {x, x, x, x}; }
__device__ inline fl_f4 fl_f4_sqrt(fl_f4 v) { return {sqrtf(v.x), sqrtf(v.y), sqrtf(v.z), sqrtf(v.w)}; }
__device__ inline fl_f4 fl_f4_floor(fl_f4 v) { return {floorf(v.x), floorf(v.y), floorf(v.z), floorf(v.w)}; }
__device__ inline fl_f4 fl_f4_sel(fl_i4 m, fl_f4 a, fl_f4 b) {
  return {m.x ? a.x : b.x, m.y ? a.y : b.y, m.z ? a.z : b.z, m.w ? a.w : b.w};
}
__device__ inline fl_i4 fl_f4_trunc(fl_f4 v) { return {(int)v.x, (int)v.y, (int)v.z, (int)v.w}; }
__device__ inline fl_f4 fl_i4_float(fl_i4 v) { return {(float)v.x, (float)v.y, (float)v.z, (float)v.w}; }
__device__ inline void fl_f4_store(fl_f4 v, float* p) { p[0] = v.x, p[1] = v.y, p[2] = v.z, p[3] = v.w; }
__device__ inline void fl_i4_store(fl_i4 v, int* p) { p[0] = v.x, p[1] = v.y, p[2] = v.z, p[3] = v.w; }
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
/* Four floats worked on lane by lane (fl_f4) and their comparison masks (fl_i4: -1 true, 0
   false): GCC's vector types, whose + - * / are the IEEE operations of each lane, and SSE2 for
   what they lack. */
#include <emmintrin.h>
typedef float fl_f4 __attribute__((vector_size(16)));
typedef int fl_i4 __attribute__((vector_size(16)));
static inline fl_f4 fl_f4_of(float a, float b, float c, float d) { return fl_f4{a, b, c, d}; }
static inline fl_f4 fl_f4_s(float x) { return fl_f4{x, x, x, x}; }
/* correctly rounded, as sqrtf */
static inline fl_f4 fl_f4_sqrt(fl_f4 v) { return (fl_f4)_mm_sqrt_ps((__m128)v); }
static inline fl_f4 fl_f4_sel(fl_i4 m, fl_f4 a, fl_f4 b) { return m ? a : b; }
/* truncated toward zero, as (int); out of range gives INT_MIN rather than undefined behaviour */
static inline fl_i4 fl_f4_trunc(fl_f4 v) { return (fl_i4)_mm_cvttps_epi32((__m128)v); }
static inline fl_f4 fl_i4_float(fl_i4 v) { return __builtin_convertvector(v, fl_f4); }
/* floorf of every float: below 2^23 in magnitude the truncation, one less where it rounded up,
   with the sign of v (floor(-0) is -0); larger magnitudes are whole already, and NaN passes */
static inline fl_f4 fl_f4_floor(fl_f4 v) {
  const fl_i4 sign = (fl_i4)v & (int)0x80000000u;
  const fl_i4 small = (fl_f4)((fl_i4)v & 0x7fffffff) < 8388608.0f;
  fl_f4 f = fl_i4_float(fl_f4_trunc(small ? v : fl_f4_s(0.0f)));
  f = (fl_f4)((fl_i4)(f > v ? f - 1.0f : f) | sign);
  return small ? f : v;
}
static inline void fl_f4_store(fl_f4 v, float* p) { __builtin_memcpy(p, &v, sizeof v); }
static inline void fl_i4_store(fl_i4 v, int* p) { __builtin_memcpy(p, &v, sizeof v); }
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
/* ---- end of the dialect block ----------------------------------------------------------- */
