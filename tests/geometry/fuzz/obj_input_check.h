// What must hold for any input to the OBJ model reader, shared by the bounded fuzz run of
// the test suite and the libFuzzer target.
#pragma once
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "geometry/mesh.h"
#include "geometry/obj_reader.h"

namespace objcheck {

// Returns an empty string when every property holds, else what failed.
inline std::string checkObjInput(const uint8_t* data, std::size_t size) {
  // An exact-size heap copy: a read past the end is caught by AddressSanitizer.
  std::vector<char> bytes(data, data + size);
  const char* text = bytes.empty() ? nullptr : bytes.data();
  // Read a line at a time, each line its own exact-size copy (as a streamed load hands them
  // over): the same triangles and message as the whole text, and no read past a piece.
  {
    std::vector<std::vector<char>> lines;
    for (std::size_t at = 0; at < size;) {
      const void* feed = std::memchr(bytes.data() + at, '\n', size - at);
      const std::size_t end = feed ? std::size_t(static_cast<const char*>(feed) - bytes.data()) + 1 : size;
      lines.emplace_back(bytes.begin() + std::ptrdiff_t(at), bytes.begin() + std::ptrdiff_t(end));
      at = end;
    }
    std::size_t given = 0;
    auto next = [&](const char*& piece) -> int64_t {
      if (given == lines.size()) return 0;
      piece = lines[given].data();
      return int64_t(lines[given++].size());
    };
    fl::ObjTriangles whole, pieces;
    std::string wholeMessage, piecesMessage;
    const bool wholeOk = fl::readObjTriangles(text, int64_t(size), whole, &wholeMessage);
    const bool piecesOk = fl::readObjTriangles(next, int64_t(size), pieces, &piecesMessage);
    if (wholeOk != piecesOk || wholeMessage != piecesMessage || whole.positions != pieces.positions ||
        whole.normals != pieces.normals || whole.indices != pieces.indices || whole.faces != pieces.faces)
      return "a read line by line differs from the whole";
  }
  fl::Mesh mesh;
  std::string message;
  const bool ok = fl::parseObj(text, int64_t(size), mesh, &message);
  if (!ok) {
    static const char* const kMessages[] = {"more than 4 million triangles", "no faces (f) in the file",
                                            "no usable faces", "the model has no size"};
    bool known = false;
    for (const char* m : kMessages) known |= message == m;
    if (!known) return "unknown message: " + message;
    if (!mesh.positions.empty() || !mesh.normals.empty() || !mesh.indices.empty() || !mesh.bvhNodes.empty() ||
        mesh.modelHash != 0)
      return "failed parse left data";
    return {};
  }
  if (mesh.positions.empty() || mesh.positions.size() % 3 != 0) return "positions not whole vertices";
  if (!mesh.normals.empty() && mesh.normals.size() != mesh.positions.size()) return "normals do not match";
  if (mesh.indices.empty() || mesh.indices.size() % 3 != 0 || mesh.indices.size() > 12000000u)
    return "triangle count out of range";
  const std::size_t vertices = mesh.positions.size() / 3;
  for (int32_t i : mesh.indices)
    if (i < 0 || std::size_t(i) >= vertices) return "index out of range";
  // Normalisation is single precision: when the model's size is a few float steps of its
  // distance from the origin, the rounded centre can put a side up to [0, 2] instead of [-1, 1].
  for (float v : mesh.positions)
    if (!std::isfinite(v) || std::fabs(v) > 2.01f) return "position far outside the unit cube";
  for (std::size_t i = 0; i < mesh.normals.size(); i += 3) {
    const float* n = &mesh.normals[i];
    const float length = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
    if (!(std::fabs(length - 1.0f) < 1e-3f)) return "normal not of unit length";
  }
  if (mesh.bvhNodes.empty()) return "no hierarchy";
  // Leaves cover every triangle at most once, and leave out only one that repeats, corner for
  // corner, one before it in a leaf; children lie after their parents.
  std::vector<uint8_t> covered(mesh.indices.size() / 3, 0);
  for (std::size_t k = 0; k < mesh.bvhNodes.size(); ++k) {
    const FLBVHNode& node = mesh.bvhNodes[k];
    if (node.count < 0) return "negative leaf size";
    if (node.count == 0) {
      if (node.left <= int32_t(k) || std::size_t(node.left) + 1 >= mesh.bvhNodes.size()) return "bad child index";
      continue;
    }
    if (node.left < 0 || std::size_t(node.left) + std::size_t(node.count) > covered.size()) return "bad leaf range";
    for (int32_t t = node.left; t < node.left + node.count; ++t)
      if (covered[std::size_t(t)]++) return "triangle in two leaves";
  }
  std::map<std::array<uint32_t, 9>, std::size_t> firstCovered;
  for (std::size_t t = 0; t < covered.size(); ++t) {
    std::array<uint32_t, 9> corners;
    for (std::size_t k = 0; k < 3; ++k)
      std::memcpy(&corners[k * 3], &mesh.positions[std::size_t(mesh.indices[t * 3 + k]) * 3], 3 * sizeof(float));
    if (covered[t]) {
      firstCovered.emplace(corners, t);
    } else {
      if (firstCovered.find(corners) == firstCovered.end()) return "triangle in no leaf";
    }
  }
  // The same bytes give the same model.
  fl::Mesh again;
  if (!fl::parseObj(text, int64_t(size), again) || again.modelHash != mesh.modelHash ||
      again.indices != mesh.indices)
    return "second parse differs";
  return {};
}

}  // namespace objcheck
