// The process's parsed models, keyed by path and checked against the file's size and
// modification time, so each model is parsed once per change of its file.
#pragma once
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "geometry/mesh.h"

namespace fl {

struct MeshCache {
  struct Entry {
    uint64_t size = 0;
    int64_t mtime = 0;  // nanoseconds, as statRegularFile gives it
    std::shared_ptr<const Mesh> mesh;  // null for a cached failure
    std::string message;
    int64_t lastUse = 0;
  };

  static constexpr std::size_t kCapacity = 16;

  std::map<std::string, Entry> entries;
  std::mutex lookupMutex;  // guards entries and useCounter
  std::mutex loadMutex;    // held for a whole load: one file is read and parsed at a time
  int64_t useCounter = 0;

  // True when an entry for the path has this size and time; then gives its mesh (null with the
  // message for a cached failure) and marks it used.
  bool find(const std::string& path, uint64_t size, int64_t mtime, std::string* message,
            std::shared_ptr<const Mesh>& mesh);
};

// The model of an OBJ file through the process-wide cache, or null with the reason.
std::shared_ptr<const Mesh> loadMesh(const std::string& path, std::string* message = nullptr);

// The same through a given cache.
std::shared_ptr<const Mesh> loadMesh(MeshCache& cache, const std::string& path, std::string* message = nullptr);

MeshCache& processMeshCache();

}  // namespace fl
