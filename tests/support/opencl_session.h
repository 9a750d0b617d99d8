// A small OpenCL runner for tests: one program built on the first OpenCL device (PoCL here),
// buffers it owns, and kernel launches. The product's GPU back end is not used here.
#pragma once
#define CL_TARGET_OPENCL_VERSION 120
#include <CL/cl.h>

#include <cstddef>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

namespace fltest {

// One kernel argument: a buffer or a by-value scalar.
struct ClArg {
  size_t size;
  const void* value;
};
inline ClArg clArg(const cl_mem& m) { return {sizeof(cl_mem), &m}; }
inline ClArg clArg(const int& v) { return {sizeof(int), &v}; }

class ClSession {
 public:
  // Builds `source` with the same (empty) options the back end uses: no relaxed math. Throws
  // std::runtime_error with the build log when it does not build.
  explicit ClSession(std::string_view source);
  ~ClSession();
  ClSession(const ClSession&) = delete;
  ClSession& operator=(const ClSession&) = delete;

  // A buffer of `bytes` (at least 1) holding `init` when given; released with the session.
  cl_mem buffer(size_t bytes, const void* init = nullptr);
  void read(cl_mem m, size_t bytes, void* out);
  void write(cl_mem m, size_t bytes, const void* data);
  // Runs `kernel` over a global grid of gx x gy work items, in work-groups of lx x ly when
  // given (else of the device's choosing), and waits for it.
  void run(const char* kernel, std::initializer_list<ClArg> args, size_t gx, size_t gy, size_t lx = 0,
           size_t ly = 0);
  // The local memory the kernel asks for, in bytes.
  size_t localMemory(const char* kernel);

 private:
  cl_context context_ = nullptr;
  cl_command_queue queue_ = nullptr;
  cl_program program_ = nullptr;
  std::vector<cl_mem> buffers_;
};

}  // namespace fltest
