#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "geometry/mesh.h"
#include "geometry/mesh_cache.h"
#include "tools/flarion-host/verbs.h"

namespace flhost {

namespace {

// The model the product's reader makes of the file; null with the reason. The reader takes
// regular files only and calls anything else not found: folders and devices are told apart here.
std::shared_ptr<const fl::Mesh> readModel(const std::string& path, std::string& message) {
  namespace fs = std::filesystem;
  std::error_code ec;
  const fs::file_status status = fs::status(path, ec);
  if (fs::is_directory(status)) {
    message = "is a folder, not a model file";
    return nullptr;
  }
  if (fs::is_regular_file(status) || !fs::exists(status)) {
    if (fs::is_regular_file(status) && fs::file_size(path, ec) == 0 && !ec) {
      message = "the file is empty";
      return nullptr;
    }
    return fl::loadMesh(path, &message);
  }
  // A device or pipe, as the model reader refuses it: never read or waited on.
  message = "not a regular file";
  return nullptr;
}

}  // namespace

int objinfo(const char* path) {
  std::string message;
  const auto mesh = readModel(path, message);
  if (!mesh) {
    std::fprintf(stderr, "flarion-host: %s: %s\n", path, message.c_str());
    return 1;
  }
  float lo[3] = {0, 0, 0}, hi[3] = {0, 0, 0};
  const std::size_t vertices = mesh->positions.size() / 3;
  for (std::size_t i = 0; i < vertices; ++i)
    for (int a = 0; a < 3; ++a) {
      const float v = mesh->positions[i * 3 + a];
      lo[a] = i == 0 ? v : std::min(lo[a], v);
      hi[a] = i == 0 ? v : std::max(hi[a], v);
    }
  std::size_t leaves = 0, inLeaves = 0;
  int depth = 0;
  std::vector<std::pair<int32_t, int>> stack;
  if (!mesh->bvhNodes.empty()) stack.push_back({0, 0});
  while (!stack.empty()) {
    const auto [index, d] = stack.back();
    stack.pop_back();
    depth = std::max(depth, d);
    const FLBVHNode& node = mesh->bvhNodes[std::size_t(index)];
    if (node.count > 0) {
      ++leaves;
      inLeaves += std::size_t(node.count);
    } else {
      stack.push_back({node.left, d + 1});
      stack.push_back({node.left + 1, d + 1});
    }
  }
  std::printf("%s\n", path);
  std::printf("  vertices    %zu\n", vertices);
  std::printf("  triangles   %zu\n", mesh->indices.size() / 3);
  std::printf("  normals     %s\n", mesh->normals.empty() ? "no" : "yes");
  std::printf("  box         (%.6g, %.6g, %.6g) to (%.6g, %.6g, %.6g)\n", lo[0], lo[1], lo[2], hi[0], hi[1], hi[2]);
  std::printf("  hash        0x%016" PRIx64 "\n", mesh->modelHash);
  std::printf("  bvh nodes   %zu\n", mesh->bvhNodes.size());
  std::printf("  bvh leaves  %zu\n", leaves);
  std::printf("  bvh depth   %d\n", depth);
  // Triangles that repeat an earlier one corner for corner among those of one centre: no ray
  // meets them first, so no leaf holds them.
  std::printf("  bvh repeats %zu\n", mesh->indices.size() / 3 - inLeaves);
  return 0;
}

}  // namespace flhost
