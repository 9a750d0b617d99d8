// The text stage of the OBJ model reader: statements to triangles over de-duplicated corners,
// before normalisation. Separate so that its speed can be measured on its own.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace fl {

struct ObjTriangles {
  std::vector<float> positions;  // x, y, z per output vertex, as in the file
  std::vector<float> normals;    // per output vertex; left empty once a corner has no normal
  std::vector<int32_t> indices;  // three per triangle, fanned in corner order
  int64_t faces = 0;             // face statements seen
  bool allNormals = true;        // every triangle corner had a normal
};

// False with "more than 4 million triangles", "no faces (f) in the file" or "no usable faces".
bool readObjTriangles(const char* data, int64_t size, ObjTriangles& out, std::string* message = nullptr);

}  // namespace fl
