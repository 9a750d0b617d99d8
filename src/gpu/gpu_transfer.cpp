/*
 * Copies a rectangle of bytes between a host image and a device buffer, each with its own row
 * pitch, and returns once the copy is done. Both directions share one CUDA routine that swaps
 * source and destination. OpenCL downloads read straight into the host image or through a staging
 * buffer; uploads use one rectangle write or a write per row. The driver library's load is checked
 * before its functions are called.
 */
#include "gpu/gpu_transfer.h"

#include <cstring>
#include <vector>

#include "gpu/gpu_context.h"

namespace fl {
namespace {

bool fail(std::string* error, std::string text) {
  if (error) *error = std::move(text);
  return false;
}

CUdeviceptr devicePointer(void* buffer) { return CUdeviceptr(reinterpret_cast<std::uintptr_t>(buffer)); }

// One pitched copy between host and device memory on the stream, waited for.
CUresult cudaCopy2D(bool toDevice, CUcontext context, void* queue, void* deviceBuffer, std::size_t devicePitch,
                    const void* host, std::size_t hostPitch, std::size_t rowBytes, std::size_t rows) {
  const CudaApi& cu = cuda();
  CudaContextScope scope(context);
  // Zero initialisation leaves the x and y offsets at 0, so both sides start at their first byte.
  CUDA_MEMCPY2D copy{};
  if (toDevice) {
    copy.srcMemoryType = CU_MEMORYTYPE_HOST;
    copy.srcHost = host;
    copy.srcPitch = hostPitch;
    copy.dstMemoryType = CU_MEMORYTYPE_DEVICE;
    copy.dstDevice = devicePointer(deviceBuffer);
    copy.dstPitch = devicePitch;
  } else {
    copy.srcMemoryType = CU_MEMORYTYPE_DEVICE;
    copy.srcDevice = devicePointer(deviceBuffer);
    copy.srcPitch = devicePitch;
    copy.dstMemoryType = CU_MEMORYTYPE_HOST;
    // Only a download gets here, and downloadFrame passes a writable pointer; host is const so
    // that uploads can share this function.
    copy.dstHost = const_cast<void*>(host);
    copy.dstPitch = hostPitch;
  }
  copy.WidthInBytes = rowBytes;
  copy.Height = rows;
  auto stream = static_cast<CUstream>(queue);
  CUresult r = cu.cuMemcpy2DAsync_v2(&copy, stream);
  if (r == CUDA_SUCCESS) r = cu.cuStreamSynchronize(stream);
  return r;
}

}  // namespace

bool downloadFrame(int32_t framework, CUcontext cuContext, void* queue, void* deviceBuffer, std::size_t devicePitch,
                   void* host, std::size_t hostPitch, std::size_t rowBytes, std::size_t rows, std::string* error) {
  // Comes before the framework test, so an empty frame succeeds whatever the framework code.
  if (rowBytes == 0 || rows == 0) return true;
  if (framework == kGpuCuda) {
    if (!loadCuda()) return fail(error, "CUDA unavailable");
    const CUresult r = cudaCopy2D(false, cuContext, queue, deviceBuffer, devicePitch, host, hostPitch, rowBytes, rows);
    return r == CUDA_SUCCESS || fail(error, "cuMemcpy2DAsync (download) " + std::to_string(r));
  }
  if (framework == kGpuOpenCL) {
    if (!loadOpenCL() || !openCL().clEnqueueReadBuffer) return fail(error, "OpenCL read unavailable");
    auto read = [&](std::size_t bytes, void* to) {
      const cl_int r = openCL().clEnqueueReadBuffer(static_cast<cl_command_queue>(queue),
                                                    static_cast<cl_mem>(deviceBuffer), CL_TRUE, 0, bytes, to, 0,
                                                    nullptr, nullptr);
      return r == CL_SUCCESS || fail(error, "clEnqueueReadBuffer " + std::to_string(r));
    };
    // Rows without padding on either side are one run of bytes: read in place, with no
    // staging copy to allocate and fill.
    if (devicePitch == rowBytes && hostPitch == rowBytes) return read(rowBytes * rows, host);
    // One read of the span the rows cover, then each row to its place.
    const std::size_t span = rowBytes + devicePitch * (rows - 1);
    // The last row adds only rowBytes, since the buffer may end without padding after it: 3 rows
    // of 400 bytes at pitch 512 span 400 + 512 * 2 = 1424 bytes, not 1536. rows is at least 1
    // here, so rows - 1 cannot wrap.
    std::vector<unsigned char> staging(span);
    if (!read(span, staging.data())) return false;
    auto* out = static_cast<unsigned char*>(host);
    // Copies rowBytes alone, so padding in the host rows keeps its old contents.
    for (std::size_t y = 0; y < rows; ++y) std::memcpy(out + y * hostPitch, staging.data() + y * devicePitch, rowBytes);
    return true;
  }
  return fail(error, "unsupported GPU framework");
}

bool uploadFrame(int32_t framework, CUcontext cuContext, void* queue, void* deviceBuffer, std::size_t devicePitch,
                 const void* host, std::size_t hostPitch, std::size_t rowBytes, std::size_t rows, std::string* error) {
  if (rowBytes == 0 || rows == 0) return true;
  if (framework == kGpuCuda) {
    if (!loadCuda()) return fail(error, "CUDA unavailable");
    const CUresult r = cudaCopy2D(true, cuContext, queue, deviceBuffer, devicePitch, host, hostPitch, rowBytes, rows);
    return r == CUDA_SUCCESS || fail(error, "cuMemcpy2DAsync (upload) " + std::to_string(r));
  }
  if (framework == kGpuOpenCL) {
    if (!loadOpenCL()) return fail(error, "OpenCL unavailable");
    const OpenCLApi& cl = openCL();
    auto q = static_cast<cl_command_queue>(queue);
    auto m = static_cast<cl_mem>(deviceBuffer);
    cl_int r = CL_SUCCESS;
    if (cl.clEnqueueWriteBufferRect) {
      const std::size_t origin[3] = {0, 0, 0};
      // Width is in bytes, height in rows, depth one slice; the zero slice pitches passed below
      // let OpenCL derive them.
      const std::size_t region[3] = {rowBytes, rows, 1};
      r = cl.clEnqueueWriteBufferRect(q, m, CL_TRUE, origin, origin, region, devicePitch, 0, hostPitch, 0, host, 0,
                                      nullptr, nullptr);
    } else {
      const auto* in = static_cast<const unsigned char*>(host);
      // Stops at the first failing row, with the rows before it already written. At pitch 512, row
      // 2 starts at byte 1024 of the buffer.
      for (std::size_t y = 0; y < rows && r == CL_SUCCESS; ++y)
        r = cl.clEnqueueWriteBuffer(q, m, CL_TRUE, y * devicePitch, rowBytes, in + y * hostPitch, 0, nullptr, nullptr);
    }
    return r == CL_SUCCESS || fail(error, "OpenCL upload " + std::to_string(r));
  }
  return fail(error, "unsupported GPU framework");
}

}  // namespace fl
