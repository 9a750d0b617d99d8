/* One node of a mesh's triangle hierarchy, read byte for byte by the CPU renderer and the
   GPU kernels: plain fixed-width fields, valid as C, C++ and OpenCL C. */
#ifndef FL_COMMON_BVH_NODE_H
#define FL_COMMON_BVH_NODE_H

#ifndef __OPENCL_VERSION__
#include <stddef.h>
#include <stdint.h>
#else
typedef int int32_t;
#endif

typedef struct FLBVHNode {
  float bmin[3];  /* lower corner of the box */
  float bmax[3];  /* upper corner of the box */
  int32_t left;   /* inner node: first child (the second is left + 1); leaf: first triangle */
  int32_t count;  /* 0 for an inner node, else the leaf's number of triangles */
} FLBVHNode;

#ifdef __cplusplus
static_assert(sizeof(FLBVHNode) == 32, "FLBVHNode is shared with the kernels");
static_assert(offsetof(FLBVHNode, left) == 24 && offsetof(FLBVHNode, count) == 28, "FLBVHNode layout");
#endif

#endif
