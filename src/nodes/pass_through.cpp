/*
 * Copies an image to an output unchanged and blanks whatever the copy does not cover. On the CPU
 * the host's own copy is tried first and a row-by-row copy is the fallback. On the GPU,
 * passThroughGPU queues a device copy and clearOutsideGPU writes zeros around a kept rectangle;
 * both choose CUDA or OpenCL from the framework argument and report failure as false with a text
 * in `error`. Contexts, queues and buffers are passed in and are not released here.
 */
#include "nodes/pass_through.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/gpu_libraries.h"
#include "platform/log.h"
#include "hostapi/suites.h"

namespace fl {
namespace {

// Bytes a pixel of the output: asked of the World Suite, else told by the deep flag.
int32_t bytesPerPixel(const PF_WorldSuite2* suite, const PF_EffectWorld* output) {
  PF_PixelFormat format = PF_PixelFormat_INVALID;
  // A successful answer other than the two deeper formats counts as 4 bytes. The deep flag can
  // only tell 8 from 4, so 16 can come from the suite alone.
  if (suite && suite->PF_GetPixelFormat && suite->PF_GetPixelFormat(output, &format) == PF_Err_NONE) {
    if (format == PF_PixelFormat_ARGB128) return 16;
    if (format == PF_PixelFormat_ARGB64) return 8;
    return 4;
  }
  return (output->world_flags & PF_WorldFlag_DEEP) ? 8 : 4;
}

// Row copy with the rest of the output zeroed. Worlds whose rows cannot hold their width
// are refused rather than read or written past their rows.
PF_Err copyRows(const PF_EffectWorld& input, PF_EffectWorld& output, int32_t bpp) {
  // Negative sizes become 0 here, since converting them to an unsigned type below would give
  // enormous byte counts.
  const int32_t outWidth = std::max(0, output.width), outHeight = std::max(0, output.height);
  const int32_t width = std::min(std::max(0, input.width), outWidth);
  // The copied area is the overlap of both worlds. A 100x50 input in an 80x60 output at 4 bytes a
  // pixel copies 320 bytes in each of 50 rows and clears the last 10 rows.
  const int32_t rows = std::min(std::max(0, input.height), outHeight);
  const std::size_t outRowBytes = std::size_t(outWidth) * std::size_t(bpp);
  const std::size_t copyBytes = std::size_t(width) * std::size_t(bpp);
  if (outHeight == 0 || outRowBytes == 0) return PF_Err_NONE;
  // Row bytes can be negative when rows run upwards in memory, so the magnitude is compared.
  // Widening to 64 bits first keeps abs defined for the lowest 32-bit value.
  if (!output.data || std::size_t(std::abs(int64_t(output.rowbytes))) < outRowBytes) return PF_Err_BAD_CALLBACK_PARAM;
  // The input's buffer matters only when something is copied from it; an empty input simply clears
  // the output.
  if (rows > 0 && copyBytes > 0 &&
      (!input.data || std::size_t(std::abs(int64_t(input.rowbytes))) < copyBytes))
    return PF_Err_BAD_CALLBACK_PARAM;
  for (int32_t y = 0; y < outHeight; ++y) {
    // The row offset is computed in 64 bits, so large images do not overflow it and a negative row
    // size steps backwards correctly.
    auto* dst = static_cast<uint8_t*>(output.data) + int64_t(y) * output.rowbytes;
    std::size_t done = 0;
    if (y < rows && copyBytes > 0) {
      const auto* src = static_cast<const uint8_t*>(input.data) + int64_t(y) * input.rowbytes;
      // memmove allows the two rows to overlap, as they do when both worlds share a buffer.
      std::memmove(dst, src, copyBytes);
      done = copyBytes;
    }
    // `done` is still 0 for a row below the input, so that row is cleared in full. Padding beyond
    // the output's width is left alone.
    std::memset(dst + done, 0, outRowBytes - done);
  }
  return PF_Err_NONE;
}

// Makes the context current for the length of the call and queues the copy on the stream. True
// means that the driver accepted it, not that it has finished, so host memory used as a source
// must outlive the transfer.
bool cudaCopy(CUcontext context, CUstream stream, CUDA_MEMCPY2D& copy, std::string& error, const char* what) {
  const CudaApi& api = cuda();
  CudaContextScope scope(context);
  const CUresult r = api.cuMemcpy2DAsync_v2(&copy, stream);
  if (r != CUDA_SUCCESS) {
    error = std::string(what) + " " + std::to_string(r);
    return false;
  }
  return true;
}

}  // namespace

PF_Err passThroughCPU(PF_InData* in, PF_OutData*, PF_EffectWorld* input, PF_EffectWorld* output) {
  // A missing world counts as nothing to do, not as an error.
  if (!input || !output) return PF_Err_NONE;
  ScopedSuite<PF_WorldTransformSuite1> transform(in, kPFWorldTransformSuite, kPFWorldTransformSuiteVersion1);
  // The host copy is used only for equal sizes, where no border is left to clear. If it is absent
  // or fails, the row copy below takes over.
  if (transform && transform->copy && input->width == output->width && input->height == output->height &&
      transform->copy(in->effect_ref, input, output, nullptr, nullptr) == PF_Err_NONE)
    return PF_Err_NONE;
  ScopedSuite<PF_WorldSuite2> world(in, kPFWorldSuite, kPFWorldSuiteVersion2);
  const PF_Err err = copyRows(*input, *output, bytesPerPixel(world.get(), output));
  if (err != PF_Err_NONE) logLine("pass-through: a world's rows are shorter than its width");
  return err;
}

bool isGpuFrameworkAvailable(PF_GPU_Framework framework) {
  if (framework == PF_GPU_Framework_CUDA) return loadCuda();
  if (framework == PF_GPU_Framework_OPENCL) return loadOpenCL();
  return false;
}

bool passThroughGPU(PF_GPU_Framework framework, void* context, void* queue, void* dst, std::size_t dstPitch,
                    const void* src, std::size_t srcPitch, std::size_t rowBytes, std::size_t rows,
                    std::string& error) {
  // This comes before the framework is looked at, so an empty copy succeeds even for a framework
  // that is not supported.
  if (rowBytes == 0 || rows == 0) return true;
  if (framework == PF_GPU_Framework_CUDA) {
    if (!loadCuda()) {
      error = "CUDA unavailable";
      return false;
    }
    CUDA_MEMCPY2D copy{};
    copy.srcMemoryType = CU_MEMORYTYPE_DEVICE;
    copy.srcDevice = CUdeviceptr(reinterpret_cast<uintptr_t>(src));
    copy.srcPitch = srcPitch;
    copy.dstMemoryType = CU_MEMORYTYPE_DEVICE;
    copy.dstDevice = CUdeviceptr(reinterpret_cast<uintptr_t>(dst));
    copy.dstPitch = dstPitch;
    // Widths are in bytes and heights in rows: 1920 pixels of 16 bytes make 30720. The two pitches
    // may differ, as each side steps by its own.
    copy.WidthInBytes = rowBytes;
    copy.Height = rows;
    return cudaCopy(static_cast<CUcontext>(context), static_cast<CUstream>(queue), copy, error, "cuMemcpy2DAsync");
  }
  if (framework == PF_GPU_Framework_OPENCL) {
    if (!loadOpenCL() || !openCL().clEnqueueCopyBufferRect) {
      error = "OpenCL copy unavailable";
      return false;
    }
    const std::size_t origin[3] = {0, 0, 0};
    const std::size_t region[3] = {rowBytes, rows, 1};
    // The region is bytes, rows and one slice. A slice pitch of 0 lets OpenCL derive it from the
    // row pitch. No event is requested, so success means only that the command was queued;
    // `context` plays no part on this path.
    const cl_int r = openCL().clEnqueueCopyBufferRect(
        static_cast<cl_command_queue>(queue), static_cast<cl_mem>(const_cast<void*>(src)), static_cast<cl_mem>(dst),
        origin, origin, region, srcPitch, 0, dstPitch, 0, 0, nullptr, nullptr);
    if (r != CL_SUCCESS) {
      error = "clEnqueueCopyBufferRect " + std::to_string(r);
      return false;
    }
    return true;
  }
  error = "unsupported GPU framework";
  return false;
}

bool clearOutsideGPU(PF_GPU_Framework framework, void* context, void* queue, void* dst, std::size_t dstPitch,
                     std::size_t widthBytes, std::size_t rows, std::size_t keepBytes, std::size_t keepRows,
                     std::string& error) {
  // Both kept sizes are clamped because the unsigned subtractions below would otherwise wrap.
  // Keeping 500 bytes of a 400-byte row becomes 400, which leaves a strip of width 0.
  keepBytes = std::min(keepBytes, widthBytes);
  keepRows = std::min(keepRows, rows);
  struct Rect {
    std::size_t x, y, w, h;
  };
  // The strip right of the kept rectangle, then everything below it.
  const Rect rects[2] = {{keepBytes, 0, widthBytes - keepBytes, keepRows}, {0, keepRows, widthBytes, rows - keepRows}};
  // For 400 bytes x 100 rows with 300 x 60 kept, the first rectangle is 100 x 60 at (300, 0) and
  // the second 400 x 40 at (0, 60). They do not overlap, and together with the kept part they
  // cover the image.
  for (const Rect& r : rects) {
    // When the kept rectangle covers everything, both are skipped and the function succeeds
    // without needing a GPU library.
    if (r.w == 0 || r.h == 0) continue;
    // The zeros are packed without padding, so their row pitch is the rectangle's own width.
    const std::vector<uint8_t> zeros(r.w * r.h, 0);
    if (framework == PF_GPU_Framework_CUDA) {
      if (!loadCuda()) {
        error = "CUDA unavailable";
        return false;
      }
      CUDA_MEMCPY2D copy{};
      copy.srcMemoryType = CU_MEMORYTYPE_HOST;
      copy.srcHost = zeros.data();
      copy.srcPitch = r.w;
      copy.dstMemoryType = CU_MEMORYTYPE_DEVICE;
      copy.dstDevice = CUdeviceptr(reinterpret_cast<uintptr_t>(dst));
      copy.dstXInBytes = r.x;
      copy.dstY = r.y;
      copy.dstPitch = dstPitch;
      copy.WidthInBytes = r.w;
      copy.Height = r.h;
      if (!cudaCopy(static_cast<CUcontext>(context), static_cast<CUstream>(queue), copy, error, "cuMemcpy2DAsync"))
        return false;
      // The zeros live on this stack frame: wait until the driver has read them.
      CudaContextScope scope(static_cast<CUcontext>(context));
      // The scope inside cudaCopy has already ended, so the context is made current again for this
      // wait. It waits for all work queued on the stream so far, not just this copy.
      const CUresult s = cuda().cuStreamSynchronize(static_cast<CUstream>(queue));
      if (s != CUDA_SUCCESS) {
        error = "cuStreamSynchronize " + std::to_string(s);
        return false;
      }
    } else if (framework == PF_GPU_Framework_OPENCL) {
      if (!loadOpenCL() || !openCL().clEnqueueWriteBufferRect) {
        error = "OpenCL copy unavailable";
        return false;
      }
      const std::size_t bufferOrigin[3] = {r.x, r.y, 0};
      const std::size_t hostOrigin[3] = {0, 0, 0};
      const std::size_t region[3] = {r.w, r.h, 1};
      // CL_TRUE makes the write block until the zeros have been read, which does the job of the
      // stream wait in the CUDA branch.
      const cl_int e = openCL().clEnqueueWriteBufferRect(static_cast<cl_command_queue>(queue),
                                                         static_cast<cl_mem>(dst), CL_TRUE, bufferOrigin, hostOrigin,
                                                         region, dstPitch, 0, r.w, 0, zeros.data(), 0, nullptr, nullptr);
      if (e != CL_SUCCESS) {
        error = "clEnqueueWriteBufferRect " + std::to_string(e);
        return false;
      }
    } else {
      error = "unsupported GPU framework";
      return false;
    }
  }
  return true;
}

}  // namespace fl
