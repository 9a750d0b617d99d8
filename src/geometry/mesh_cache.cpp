#include "geometry/mesh_cache.h"

#include "platform/files.h"
#include "geometry/obj_reader.h"

namespace fl {

namespace {
constexpr uint64_t kMaxFileSize = uint64_t(1) << 30;
}

bool MeshCache::find(const std::string& path, uint64_t size, int64_t mtime, std::string* message,
                     std::shared_ptr<const Mesh>& mesh) {
  std::lock_guard<std::mutex> lock(lookupMutex);
  const auto it = entries.find(path);
  if (it == entries.end() || it->second.size != size || it->second.mtime != mtime) return false;
  it->second.lastUse = ++useCounter;
  mesh = it->second.mesh;
  if (!mesh && message) *message = it->second.message;
  return true;
}

MeshCache& processMeshCache() {
  static MeshCache cache;
  return cache;
}

std::shared_ptr<const Mesh> loadMesh(const std::string& path, std::string* message) {
  return loadMesh(processMeshCache(), path, message);
}

std::shared_ptr<const Mesh> loadMesh(MeshCache& cache, const std::string& path, std::string* message) {
  uint64_t size = 0;
  int64_t mtime = 0;
  if (!statRegularFile(path, size, mtime)) {
    if (message) *message = "file not found";
    return nullptr;
  }
  std::shared_ptr<const Mesh> result;
  if (cache.find(path, size, mtime, message, result)) return result;

  std::lock_guard<std::mutex> load(cache.loadMutex);
  // Another thread may have loaded the same file while this one waited.
  if (cache.find(path, size, mtime, message, result)) return result;

  MeshCache::Entry entry;
  entry.size = size;
  entry.mtime = mtime;
  if (size > kMaxFileSize) {
    entry.message = "the file is larger than 1 GB";
  } else {
    // The text streams through a small buffer, read once; only the triangles are kept, and
    // the hierarchy's working memory comes after the text's is gone.
    FileLineReader file(path, size);
    const auto unread = [&file] { return "the file could not be read (" + file.failure() + ")"; };
    if (!file.opened()) {
      entry.message = unread();
    } else {
      ObjTriangles triangles;
      auto next = [&file](const char*& piece) { return file.next(piece); };
      const bool read = readObjTriangles(next, int64_t(size), triangles, &entry.message);
      if (file.failed()) {
        entry.message = unread();
      } else {
        auto mesh = std::make_shared<Mesh>();
        if (read && finishObjMesh(triangles, *mesh, &entry.message)) entry.mesh = std::move(mesh);
      }
    }
  }

  // Everything that can throw happens before the map changes: an allocation failure leaves
  // it as it was.
  result = entry.mesh;
  if (!result && message) *message = entry.message;
  std::map<std::string, MeshCache::Entry> staging;
  staging.emplace(path, std::move(entry));
  auto node = staging.extract(staging.begin());

  std::lock_guard<std::mutex> lookup(cache.lookupMutex);
  node.mapped().lastUse = ++cache.useCounter;
  cache.entries.erase(path);  // a stale entry of an older version of the file
  while (cache.entries.size() >= MeshCache::kCapacity) {
    auto oldest = cache.entries.begin();
    for (auto it = cache.entries.begin(); it != cache.entries.end(); ++it)
      if (it->second.lastUse < oldest->second.lastUse) oldest = it;
    cache.entries.erase(oldest);
  }
  cache.entries.insert(std::move(node));
  return result;
}

}  // namespace fl
