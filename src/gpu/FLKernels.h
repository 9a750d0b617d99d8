/* The kernel program: every per-pixel function of the renderer, written once and compiled as
   host C++ for the CPU renderer, as OpenCL C at GPU set-up (from the embedded copy) and as PTX
   for CUDA at build time. The dialect block below is the only place that knows which; the
   bodies use its words: FL_G on device memory, FL_T on the thread's own, FL_FN on helpers,
   FL_KERNEL on entry points, and the fl_ math wrappers. Float literals carry the f suffix, so
   no double-precision code appears on any device, and no back end contracts a * b + c. */
#ifndef FL_KERNEL_H
#define FL_KERNEL_H

#include "gpu/FLKernelTypes.h"

#include "gpu/kernels/dialect.h"   /* the one place that knows the back end */
#include "gpu/kernels/maths.h"     /* vectors, clamps, hashes, typed views of the arena */
#include "gpu/kernels/camera.h"    /* rays, projection, motion samples */
#include "gpu/kernels/sprite.h"    /* sprite shapes, cards and texture lookups */
#include "gpu/kernels/dof.h"       /* the iris, defocus and lens rays */
#include "gpu/kernels/trace.h"     /* ray tracing of 3D instances */
#include "gpu/kernels/shade.h"     /* lighting and shadow maps */
#include "gpu/kernels/composite.h" /* blending, sprite coverage, the composite pass */
#include "gpu/kernels/gbuffer.h"   /* g-buffer, occlusion and its blur */
#include "gpu/kernels/volume.h"    /* the volume pass */
#include "gpu/kernels/entry.h"     /* the entry points, last: they call every pass */
#endif
