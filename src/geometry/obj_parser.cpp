#include <algorithm>
#include <cmath>
#include <utility>

#include "geometry/mesh.h"
#include "geometry/obj_reader.h"

namespace fl {
namespace {

bool fail(Mesh& mesh, std::string* message, const char* text) {
  mesh = Mesh{};
  if (message) *message = text;
  return false;
}

}  // namespace

bool parseObj(const char* data, int64_t size, Mesh& mesh, std::string* message) {
  mesh = Mesh{};
  ObjTriangles tri;
  if (!readObjTriangles(data, size, tri, message)) return false;
  return finishObjMesh(tri, mesh, message);
}

bool finishObjMesh(ObjTriangles& tri, Mesh& mesh, std::string* message) {
  mesh = Mesh{};

  float lo[3] = {1e30f, 1e30f, 1e30f}, hi[3] = {-1e30f, -1e30f, -1e30f};
  const std::size_t vertexCount = tri.positions.size() / 3;
  for (std::size_t i = 0; i < vertexCount; ++i)
    for (int a = 0; a < 3; ++a) {
      const float v = tri.positions[i * 3 + a];
      lo[a] = std::min(lo[a], v);
      hi[a] = std::max(hi[a], v);
    }
  const float extent = std::max(std::max(hi[0] - lo[0], hi[1] - lo[1]), hi[2] - lo[2]);
  if (!(extent > 1e-20f) || !std::isfinite(extent)) return fail(mesh, message, "the model has no size");

  const float scale = 2.0f / extent;
  const float c[3] = {(lo[0] + hi[0]) * 0.5f, (lo[1] + hi[1]) * 0.5f, (lo[2] + hi[2]) * 0.5f};
  // Y and Z flip together: a half turn about X, not a mirror image.
  for (std::size_t i = 0; i < vertexCount; ++i) {
    float* v = &tri.positions[i * 3];
    v[0] = (v[0] - c[0]) * scale;
    v[1] = -(v[1] - c[1]) * scale;
    v[2] = -(v[2] - c[2]) * scale;
  }
  mesh.positions = std::move(tri.positions);

  if (tri.allNormals) {
    for (std::size_t i = 0; i < vertexCount; ++i) {
      float* n = &tri.normals[i * 3];
      // In double: a file normal may be as long as 1e30, whose square overflows a float and
      // would turn the normal into (0, 0, 0).
      const double x = n[0], y = n[1], z = n[2];
      const double length = std::sqrt(x * x + y * y + z * z);
      if (length > 1e-20) {
        n[0] = float(x / length);
        n[1] = float(-y / length);
        n[2] = float(-z / length);
      } else {
        n[0] = 0.0f;
        n[1] = 0.0f;
        n[2] = 1.0f;
      }
    }
    mesh.normals = std::move(tri.normals);
  }

  mesh.indices = std::move(tri.indices);
  // The FNV-1a hash of positions, normals and the indices in their final order.
  mesh.modelHash = mesh.buildBvhAndHash(0x14650fb0739d0383ull);
  return true;
}

}  // namespace fl
