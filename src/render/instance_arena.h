// The arena side of 3D instances: the hierarchy over the instances' centres at the reference
// sample that the kernels' traversal walks, and the frame's models copied in with the
// hierarchy each already carries.
#pragma once
#include <cstdint>
#include <vector>

#include "geometry/mesh.h"
#include "gpu/FLKernelTypes.h"

namespace fl {

struct InstanceHierarchy {
  std::vector<FLBVHNode> nodes;  // node 0 the root; empty without an instance to hold
  std::vector<int32_t> index;    // instance indices, leaf after leaf
};

// Median splits over the largest centroid extent, up to 4 instances a leaf, built with an
// explicit stack. An instance whose centre or radius at the reference sample is not finite is
// left out: its map there is all zero, so no ray can hit it.
void buildInstanceHierarchy(const std::vector<FLInst>& insts, const std::vector<float>& xforms, int32_t refSample,
                            InstanceHierarchy& out);

// Words the models take in the arena, their FLMesh records included.
uint64_t meshWords(const std::vector<const Mesh*>& meshes);

// Appends every model's nodes, triangle indices, positions and (when one a vertex) normals,
// then one FLMesh per model in the same order. Returns the word offset of the FLMesh array.
int32_t appendMeshes(const std::vector<const Mesh*>& meshes, std::vector<uint32_t>& arena);

}  // namespace fl
