// The few CUDA driver entry points the effects call, as the driver exports them.
#pragma once
#include <cstddef>
#include <cstdint>

extern "C" {

// The handle types point to structs that are only declared, so code can pass them on but not look
// inside. CUdeviceptr is an integer instead, which stops a host pointer from being passed as a
// device address without a cast.
typedef int CUresult;
typedef int CUdevice;
typedef struct CUctx_st* CUcontext;
typedef struct CUmod_st* CUmodule;
typedef struct CUfunc_st* CUfunction;
typedef struct CUstream_st* CUstream;
typedef struct CUarray_st* CUarray;
typedef unsigned long long CUdeviceptr;
typedef int CUjit_option;
typedef int CUmemorytype;

enum { CUDA_SUCCESS = 0, CUDA_ERROR_STUB_LIBRARY = 34 };
// The memory type of each side of a copy selects which of its host, device or array fields the
// driver reads.
enum { CU_MEMORYTYPE_HOST = 1, CU_MEMORYTYPE_DEVICE = 2, CU_MEMORYTYPE_ARRAY = 3, CU_MEMORYTYPE_UNIFIED = 4 };

// The driver reads this struct through a pointer, so field order and types must keep its binary
// layout. Widths and pitches are in bytes, heights in rows: 1920 x 1080 pixels of 4 bytes give
// WidthInBytes 7680 and Height 1080.
typedef struct CUDA_MEMCPY2D {
  size_t srcXInBytes, srcY;
  CUmemorytype srcMemoryType;
  const void* srcHost;
  CUdeviceptr srcDevice;
  CUarray srcArray;
  size_t srcPitch;
  size_t dstXInBytes, dstY;
  CUmemorytype dstMemoryType;
  void* dstHost;
  CUdeviceptr dstDevice;
  CUarray dstArray;
  size_t dstPitch;
  size_t WidthInBytes, Height;
} CUDA_MEMCPY2D;

// These signatures are matched to the exports by name alone; the compiler can't notice a wrong
// one, and the _v2 suffix is part of the exported name.
typedef CUresult (*PFN_cuInit)(unsigned int flags);
typedef CUresult (*PFN_cuCtxPushCurrent_v2)(CUcontext ctx);
typedef CUresult (*PFN_cuCtxPopCurrent_v2)(CUcontext* ctx);
typedef CUresult (*PFN_cuCtxGetCurrent)(CUcontext* ctx);
typedef CUresult (*PFN_cuModuleLoadDataEx)(CUmodule* module, const void* image, unsigned int numOptions,
                                           CUjit_option* options, void** optionValues);
typedef CUresult (*PFN_cuModuleGetFunction)(CUfunction* f, CUmodule module, const char* name);
typedef CUresult (*PFN_cuModuleUnload)(CUmodule module);
// The grid counts blocks, not threads: 1920 threads across with blockX 16 need gridX 120.
typedef CUresult (*PFN_cuLaunchKernel)(CUfunction f, unsigned int gridX, unsigned int gridY, unsigned int gridZ,
                                       unsigned int blockX, unsigned int blockY, unsigned int blockZ,
                                       unsigned int sharedMemBytes, CUstream stream, void** kernelParams,
                                       void** extra);
typedef CUresult (*PFN_cuMemcpyHtoDAsync_v2)(CUdeviceptr dst, const void* src, size_t bytes, CUstream stream);
typedef CUresult (*PFN_cuMemcpyDtoH_v2)(void* dst, CUdeviceptr src, size_t bytes);
typedef CUresult (*PFN_cuMemcpyHtoD_v2)(CUdeviceptr dst, const void* src, size_t bytes);
typedef CUresult (*PFN_cuMemcpy2DAsync_v2)(const CUDA_MEMCPY2D* copy, CUstream stream);
typedef CUresult (*PFN_cuStreamSynchronize)(CUstream stream);
typedef CUresult (*PFN_cuMemAlloc_v2)(CUdeviceptr* ptr, size_t bytes);
typedef CUresult (*PFN_cuMemFree_v2)(CUdeviceptr ptr);

}  // extern "C"
