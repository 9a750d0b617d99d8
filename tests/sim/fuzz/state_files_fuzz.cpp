// libFuzzer target for the saved state files: each input becomes a cache folder's index and the
// state file its first record names, then goes through load, save and purge. A loaded state is
// the file's records byte for byte; a save is counted whole; a purge leaves no index behind.
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "platform/files.h"
#include "sim/state_files.h"

namespace {

[[noreturn]] void failed(const char* what) {
  std::fprintf(stderr, "state files property failed: %s\n", what);
  std::abort();
}

// A folder of this process's own, made once.
const std::string& root() {
  static const std::string path = [] {
    std::string p = fl::tempFolderUtf8() + "/fl_state_fuzz_" + std::to_string(::getpid());
    std::filesystem::create_directories(p);
    return p;
  }();
  return path;
}

}  // namespace

// Input: one byte N, then N x 16 bytes of index (cut short when the input is), then the state
// file of the index's first record.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string folder = root() + "/FL_key";
  std::error_code ec;
  std::filesystem::remove_all(folder, ec);
  std::filesystem::create_directories(folder, ec);
  if (size == 0) return 0;
  const std::size_t indexBytes = std::min<std::size_t>(std::size_t(data[0]) * 16, size - 1);
  const uint8_t* index = data + 1;
  const uint8_t* state = index + indexBytes;
  const std::size_t stateBytes = size - 1 - indexBytes;
  fl::writeFileReplace(fl::joinPath(folder, fl::kStateIndexName), index, indexBytes);
  fl::StateIndexRecord first;
  if (indexBytes >= 16) {
    std::memcpy(&first.frame, index, 8);
    std::memcpy(&first.hash, index + 8, 8);
    fl::writeFileReplace(fl::joinPath(folder, fl::stateFileName(first.hash, first.frame)), state, stateBytes);
  }

  const auto records = fl::readStateIndex(folder);
  if (records.size() != indexBytes / 16) failed("the index's whole records are not all read");
  const auto loaded = fl::loadSavedState(
      folder, [&](int64_t frame) { return frame == first.frame ? first.hash : ~uint64_t(0); }, INT64_MAX, INT64_MIN);
  if (loaded) {
    if (indexBytes < 16 || loaded->frame != first.frame) failed("a state loaded for a frame no record names");
    const std::size_t n = loaded->particles.size();
    if (stateBytes != 32 + n * sizeof(fl::SimParticle) ||
        (n > 0 && std::memcmp(loaded->particles.data(), state + 32, n * sizeof(fl::SimParticle)) != 0))
      failed("a loaded state is not its file's records");
  }

  auto fresh = std::make_shared<fl::SimState>();
  fresh->frame = 7;
  fresh->particles.resize(2);
  int32_t failures = -1;
  const int32_t saved = fl::saveStates(folder, {{9, fresh}}, &failures);
  if (saved + failures != 1) failed("a save is not counted whole");
  if (saved == 1) {
    const auto after = fl::readStateIndex(folder);
    bool listed = false;
    for (const auto& r : after) listed = listed || (r.frame == 7 && r.hash == 9);
    if (!listed) failed("a saved state is not listed");
  }
  fl::purgeSavedStates(folder);
  if (std::filesystem::exists(fl::joinPath(folder, fl::kStateIndexName), ec)) failed("the index outlived a purge");
  return 0;
}
