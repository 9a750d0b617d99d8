// GPU device set-up and set-down of the main effect: the kernel program is prepared once per
// device the host offers, and the host keeps the result as that device's data.
#pragma once
#include <cstdint>

#include "gpu/gpu_context.h"
#include "pf_smart.h"

namespace fl {

// What the host holds as a device's gpu_data between the two device commands, and hands
// back with every GPU render on that device.
struct GpuDeviceData {
  GpuContextPtr context;
  int32_t framework = 0;  // as the host gave it: 1 OpenCL, 3 CUDA
};

// Command 32: logs the outcome, stores the record in the output's gpu_data and announces
// float GPU renders in out_flags2 when the device is ready; a device that cannot be set up
// leaves gpu_data null. Always 0 for the host.
PF_Err gpuDeviceSetup(PF_InData* in, PF_OutData* out, PF_GPUDeviceSetupExtra* extra);
// Command 33: frees what set-up stored.
PF_Err gpuDeviceSetdown(PF_GPUDeviceSetdownExtra* extra);

}  // namespace fl
