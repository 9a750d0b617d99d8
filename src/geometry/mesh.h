// A particle instance model: triangles normalised into [-1, 1]^3, optional unit normals,
// the triangle hierarchy the renderer traverses, and a content hash.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "geometry/bvh_node.h"

namespace fl {

struct Mesh {
  std::vector<float> positions;   // x, y, z per vertex
  std::vector<float> normals;     // x, y, z per vertex, or empty
  std::vector<int32_t> indices;   // three vertex indices per triangle, in BVH leaf order
  std::vector<FLBVHNode> bvhNodes;
  uint64_t modelHash = 0;

  // Builds bvhNodes over positions and reorders the triangles of indices to match.
  void buildBvh();
  // buildBvh, and the FNV-1a hash from `seed` over positions, normals and the reordered indices,
  // taken on the way (the hash's chain runs alongside the build's loops).
  uint64_t buildBvhAndHash(uint64_t seed);
};

inline constexpr int64_t kMaxMeshTriangles = 4000000;

// The deepest inner node of a mesh's hierarchy (the root at depth 0). A depth-first traversal
// that takes a node at depth d holds at most d others waiting, one a level, and then pushes the
// node's two children: its stack must take this + 2.
inline constexpr int kMaxBvhInnerDepth = 60;

// Parses OBJ text (no terminator needed). False with a message when the text holds no usable
// model; the mesh is then empty with modelHash 0.
bool parseObj(const char* data, int64_t size, Mesh& mesh, std::string* message = nullptr);

// Reads one number from pos (within the line ending at end); pos moves past what was read.
bool parseObjFloat(const char*& pos, const char* end, float& out);

}  // namespace fl
