// The two stages of the OBJ model reader. The text stage turns statements into triangles over
// de-duplicated corners; the mesh stage normalises them, builds the hierarchy and takes the
// hash. Separate so that a loader can let go of the file's bytes between the two, and so that
// the speed of each can be measured on its own.
#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace fl {

struct Mesh;

struct ObjTriangles {
  std::vector<float> positions;  // x, y, z per output vertex, as in the file
  std::vector<float> normals;    // per output vertex; left empty once a corner has no normal
  std::vector<int32_t> indices;  // three per triangle, fanned in corner order
  int64_t faces = 0;             // face statements seen
  bool allNormals = true;        // every triangle corner had a normal
};

// False with "more than 4 million triangles", "no faces (f) in the file" or "no usable faces".
bool readObjTriangles(const char* data, int64_t size, ObjTriangles& out, std::string* message = nullptr);

// The same over a text handed over in pieces: each call of `next` gives the next piece (through
// its argument) and its byte count, 0 at the end. Each piece ends at a line end or at the end of
// the text; `size` is the whole text's length, for reserving the arrays once.
bool readObjTriangles(const std::function<int64_t(const char*&)>& next, int64_t size, ObjTriangles& out,
                      std::string* message = nullptr);

// The mesh of what readObjTriangles read (its arrays move into the mesh). False with "the model
// has no size", the mesh then empty.
bool finishObjMesh(ObjTriangles& triangles, Mesh& mesh, std::string* message = nullptr);

}  // namespace fl
