// The model cache: one parse per version of a file, failures remembered, the least recently
// used model evicted, and many render threads asking at once.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "geometry/mesh_cache.h"
#include "support/support.h"

namespace {

// The texts differ in one digit, the x of the second vertex, so the models get different hashes
// while the size alone cannot tell the files apart.
const char* kTriangle = "v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n";
const char* kOtherTriangle = "v 0 0 0\nv 2 0 0\nv 0 1 0\nf 1 2 3\n";  // same size as kTriangle

// Sets the modification time exactly, so tests control what the cache sees.
void setMtime(const std::string& path, int64_t seconds, int64_t nanoseconds) {
  // The first entry is the access time and the second the modification time; both get the same
  // value.
  const struct timespec times[2] = {{seconds, long(nanoseconds)}, {seconds, long(nanoseconds)}};
  // A fatal assertion inside a helper leaves only the helper: the calling test records the failure
  // and runs on.
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

void writeAt(const std::string& path, const std::string& text, int64_t seconds, int64_t nanoseconds) {
  fltest::writeText(path, text);
  // The stamp has to come after the write, since writing sets the modification time to the current
  // time.
  setMtime(path, seconds, nanoseconds);
}

TEST(MeshCache, UnchangedFileIsNotReadAgain) {
  fltest::TempDir dir;
  const std::string path = dir.file("m.obj");
  writeAt(path, kTriangle, 1000, 100);
  fl::MeshCache cache;
  std::string message;
  const auto first = fl::loadMesh(cache, path, &message);
  ASSERT_TRUE(first) << message;
  // Same size and time but other bytes: only a fresh read would see them.
  writeAt(path, kOtherTriangle, 1000, 100);
  const auto second = fl::loadMesh(cache, path, &message);
  // Equal pointers mean the cached model itself was handed out, not an equal one parsed again.
  EXPECT_EQ(second.get(), first.get());
  EXPECT_EQ(cache.entries.size(), 1u);
  // The load took use number 1 and the hit number 2, so a hit renews the entry's place in the
  // eviction order.
  EXPECT_EQ(cache.entries.at(path).lastUse, 2);
}

TEST(MeshCache, RewriteWithinOneSecondIsSeen) {
  fltest::TempDir dir;
  const std::string path = dir.file("m.obj");
  writeAt(path, kTriangle, 1000, 100);
  fl::MeshCache cache;
  const auto first = fl::loadMesh(cache, path);
  ASSERT_TRUE(first);
  // A copy taken before the reload, to show afterwards that the reload did not write into the
  // model still held here.
  const std::vector<float> firstPositions = first->positions;
  // Same size, same second, 100 ns later.
  writeAt(path, kOtherTriangle, 1000, 200);
  const auto second = fl::loadMesh(cache, path);
  ASSERT_TRUE(second);
  // The first model is still held, so its address cannot have been reused for the second one.
  EXPECT_NE(second.get(), first.get());
  EXPECT_NE(second->modelHash, first->modelHash);
  EXPECT_EQ(first->positions, firstPositions);  // the old model stays valid for its holders
  EXPECT_EQ(cache.entries.size(), 1u);
  // Seconds and nanoseconds are kept as one count of nanoseconds, here 1000000000200; whole
  // seconds would make both versions look alike.
  EXPECT_EQ(cache.entries.at(path).mtime, 1000 * 1000000000LL + 200);
}

TEST(MeshCache, FailuresAreCachedUntilTheFileChanges) {
  fltest::TempDir dir;
  const std::string path = dir.file("bad.obj");
  const std::string noFaces = "v 0 0 0\nv 1 0 0\nv 0 1 0\n# nothing here\n";
  writeAt(path, noFaces, 2000, 0);
  fl::MeshCache cache;
  std::string message;
  EXPECT_FALSE(fl::loadMesh(cache, path, &message));
  EXPECT_EQ(message, "no faces (f) in the file");
  // A valid model of the same size and time is not seen: the failure is answered from the cache.
  std::string valid = kTriangle;
  // The valid text has 32 bytes and the faceless one 39, so seven line feeds are added and the
  // sizes match.
  valid.resize(noFaces.size(), '\n');
  writeAt(path, valid, 2000, 0);
  // Cleared so that the text checked next can only come from the second call.
  message.clear();
  EXPECT_FALSE(fl::loadMesh(cache, path, &message));
  EXPECT_EQ(message, "no faces (f) in the file");
  // One nanosecond is enough to drop the remembered failure; the size is still 39 bytes.
  setMtime(path, 2000, 1);
  EXPECT_TRUE(fl::loadMesh(cache, path, &message));
}

TEST(MeshCache, MissingFilesAreNotCached) {
  fltest::TempDir dir;
  fl::MeshCache cache;
  // An absent file, a directory and an empty path must all give the same answer.
  for (const std::string& path : {dir.file("missing.obj"), dir.path(), std::string()}) {
    std::string message;
    EXPECT_FALSE(fl::loadMesh(cache, path, &message));
    EXPECT_EQ(message, "file not found");
    EXPECT_FALSE(fl::loadMesh(cache, path, &message));
    EXPECT_EQ(message, "file not found");
  }
  // Six failed calls leave neither an entry nor a use number behind, so a file created later is
  // found at once.
  EXPECT_TRUE(cache.entries.empty());
  EXPECT_EQ(cache.useCounter, 0);
}

TEST(MeshCache, FilesAboveOneGigabyteAreRefused) {
  fltest::TempDir dir;
  const std::string path = dir.file("huge.obj");
  // A sparse file: the size is all the cache looks at.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  ASSERT_GE(fd, 0);
  // 2^30 + 1 = 1073741825 bytes, one above the limit; the cast makes the shift happen in the file
  // offset type.
  ASSERT_EQ(::ftruncate(fd, (off_t(1) << 30) + 1), 0);
  ::close(fd);
  fl::MeshCache cache;
  std::string message;
  EXPECT_FALSE(fl::loadMesh(cache, path, &message));
  EXPECT_EQ(message, "the file is larger than 1 GB");
  // Unlike a missing file, a refused one gets an entry that keeps its message.
  ASSERT_EQ(cache.entries.size(), 1u);
  EXPECT_EQ(cache.entries.begin()->second.message, "the file is larger than 1 GB");
}

TEST(MeshCache, UnreadableFile) {
  if (::geteuid() == 0) GTEST_SKIP() << "permissions do not stop the superuser";
  fltest::TempDir dir;
  const std::string path = dir.file("locked.obj");
  fltest::writeText(path, kTriangle);
  // Asking for a file's size and time needs no permission on the file itself, so it is found and
  // only opening it fails. That is why this failure leaves an entry.
  ASSERT_EQ(::chmod(path.c_str(), 0), 0);
  fl::MeshCache cache;
  std::string message;
  EXPECT_FALSE(fl::loadMesh(cache, path, &message));
  EXPECT_EQ(message, "the file could not be read (Permission denied)");
  EXPECT_EQ(cache.entries.size(), 1u);
}

TEST(MeshCache, EvictsTheLeastRecentlyUsed) {
  fltest::TempDir dir;
  fl::MeshCache cache;
  std::vector<std::string> paths;
  for (int i = 0; i < 18; ++i) {
    paths.push_back(dir.file("m" + std::to_string(i) + ".obj"));
    writeAt(paths.back(), kTriangle, 3000, i);
  }
  // Fills the cache to its limit of 16; model i gets use number i + 1.
  for (int i = 0; i < 16; ++i) ASSERT_TRUE(fl::loadMesh(cache, paths[std::size_t(i)]));
  EXPECT_EQ(cache.entries.size(), 16u);
  // Model 0 moves from use 1 to use 17, which leaves model 1, with use 2, as the oldest.
  ASSERT_TRUE(fl::loadMesh(cache, paths[0]));  // a hit makes model 0 the most recent
  ASSERT_TRUE(fl::loadMesh(cache, paths[16]));
  EXPECT_EQ(cache.entries.size(), 16u);
  EXPECT_EQ(cache.entries.count(paths[1]), 0u);  // the least recently used went
  EXPECT_EQ(cache.entries.count(paths[0]), 1u);
  EXPECT_EQ(cache.entries.count(paths[16]), 1u);

  // Reloading a changed file replaces its own entry first: nothing else is evicted.
  setMtime(paths[5], 3001, 0);
  ASSERT_TRUE(fl::loadMesh(cache, paths[5]));
  EXPECT_EQ(cache.entries.size(), 16u);
  // Model 2, with use 3, is now the oldest and would be gone if room had been made before the
  // stale entry of model 5 was removed.
  EXPECT_EQ(cache.entries.count(paths[2]), 1u);

  ASSERT_TRUE(fl::loadMesh(cache, paths[17]));
  EXPECT_EQ(cache.entries.size(), 16u);
  EXPECT_EQ(cache.entries.count(paths[2]), 0u);
}

TEST(MeshCache, ProcessWideCache) {
  fltest::TempDir dir;
  const std::string path = dir.file("m.obj");
  fltest::writeText(path, kTriangle);
  const auto first = fl::loadMesh(path);
  ASSERT_TRUE(first);
  EXPECT_EQ(fl::loadMesh(path).get(), first.get());
  // This cache outlives the test, so only the test's own path is looked up, not the number of
  // entries.
  EXPECT_EQ(fl::processMeshCache().entries.count(path), 1u);
}

// A flat sheet of side x side vertices joined by (side - 1) squared quads; a side below 2 gives no
// faces.
std::string gridModel(int side) {
  std::string text;
  for (int i = 0; i < side; ++i)
    for (int j = 0; j < side; ++j) text += "v " + std::to_string(i) + " " + std::to_string(j) + " 0\n";
  for (int i = 0; i + 1 < side; ++i)
    for (int j = 0; j + 1 < side; ++j) {
      // Face references count from 1 and vertices are written row by row: with side 3, i = 1 and j
      // = 0, a is 4 and the face is 4 5 8 7.
      const int a = i * side + j + 1;
      text += "f " + std::to_string(a) + " " + std::to_string(a + 1) + " " + std::to_string(a + side + 1) + " " +
              std::to_string(a + side) + "\n";
    }
  return text;
}

TEST(MeshCache, ConcurrentLoadsParseOnce) {
  fltest::TempDir dir;
  const std::string shared = dir.file("shared.obj");
  fltest::writeText(shared, gridModel(120));
  std::vector<std::string> own;
  for (int t = 0; t < 8; ++t) {
    own.push_back(dir.file("own" + std::to_string(t) + ".obj"));
    fltest::writeText(own.back(), gridModel(20 + t));
  }
  fl::MeshCache cache;
  std::atomic<int> ready{0};
  // Plain addresses, compared but not followed after the threads end. Each thread writes only its
  // own element, so no lock is needed.
  std::vector<const fl::Mesh*> got(8, nullptr);
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t)
    threads.emplace_back([&, t] {
      // Each thread reports in and waits for the other seven, so that their first requests for the
      // shared file meet while it is not yet loaded.
      ready.fetch_add(1);
      while (ready.load() < 8) std::this_thread::yield();
      const auto mesh = fl::loadMesh(cache, shared);
      got[std::size_t(t)] = mesh.get();
      for (int k = 0; k < 20; ++k) {
        const auto mine = fl::loadMesh(cache, own[std::size_t(t)]);
        EXPECT_TRUE(mine);
        // The nine files stay below the limit of 16, so nothing is evicted and the shared model
        // keeps its address throughout.
        EXPECT_EQ(fl::loadMesh(cache, shared).get(), mesh.get());
      }
    });
  // The results and the cache's fields are read below without a lock, which is sound only once all
  // threads have ended.
  for (auto& th : threads) th.join();
  // Without this check, eight failed loads would pass as eight equal pointers.
  ASSERT_NE(got[0], nullptr);
  for (const fl::Mesh* m : got) EXPECT_EQ(m, got[0]);
  EXPECT_EQ(cache.entries.size(), 9u);
  // One load per file and one use per hit: 9 loads and 8 x 41 - 9 hits.
  EXPECT_EQ(cache.useCounter, 8 * 41);
}

}  // namespace
