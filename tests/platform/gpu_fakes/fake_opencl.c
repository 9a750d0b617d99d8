/* A stand-in OpenCL runtime for the loader tests: it only has to be found and to export
   the names the effects look up. Variants leave one name out: FAKE_CL_WITHOUT_FINISH (a
   required one) or FAKE_CL_WITHOUT_WRITE_RECT (an optional one). Never called. */
#define EXPORT __attribute__((visibility("default")))
#define ENTRY(name) EXPORT int name(void) { return -1; }

ENTRY(clCreateProgramWithSource)
ENTRY(clBuildProgram)
ENTRY(clGetProgramBuildInfo)
ENTRY(clCreateKernel)
ENTRY(clSetKernelArg)
ENTRY(clEnqueueNDRangeKernel)
ENTRY(clEnqueueWriteBuffer)
ENTRY(clEnqueueReadBuffer)
ENTRY(clEnqueueCopyBufferRect)
#ifndef FAKE_CL_WITHOUT_WRITE_RECT
ENTRY(clEnqueueWriteBufferRect)
#endif
#ifndef FAKE_CL_WITHOUT_FINISH
ENTRY(clFinish)
#endif
ENTRY(clReleaseKernel)
ENTRY(clReleaseProgram)
ENTRY(clCreateBuffer)
ENTRY(clReleaseMemObject)
ENTRY(clGetDeviceInfo)
