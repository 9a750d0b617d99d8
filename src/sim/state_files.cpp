#include "sim/state_files.h"

#include <algorithm>
#include <bit>
#include <cinttypes>
#include <cstdio>
#include <cstring>

#include "platform/files.h"

namespace fl {
namespace {

static_assert(std::endian::native == std::endian::little, "state files hold the records as they are in memory");

constexpr uint8_t kMagic[4] = {'F', 'L', 'S', 'T'};
constexpr std::size_t kHeaderSize = 32;
constexpr std::size_t kRecordSize = sizeof(SimParticle);
constexpr std::size_t kIndexRecordSize = 16;

template <class T>
void put(std::vector<uint8_t>& out, std::size_t at, T v) {
  std::memcpy(out.data() + at, &v, sizeof v);
}

template <class T>
T get(const std::vector<uint8_t>& in, std::size_t at) {
  T v;
  std::memcpy(&v, in.data() + at, sizeof v);
  return v;
}

void putRecord(uint8_t* bytes, const StateIndexRecord& r) {
  std::memcpy(bytes, &r.frame, 8);
  std::memcpy(bytes + 8, &r.hash, 8);
}

// Appends the records; false when the index cannot be opened or a write falls short. `whole`
// is the index as it now stands, the new records last: when an earlier write was cut short
// inside a record, appending behind its bytes would shift every later record, so the index is
// then written again whole, without them.
bool appendIndex(const std::string& folder, const std::vector<StateIndexRecord>& records,
                 const std::vector<StateIndexRecord>& whole) {
  const std::string path = joinPath(folder, kStateIndexName);
  uint64_t size = 0;
  int64_t mtime = 0;
  if (statRegularFile(path, size, mtime) && size % kIndexRecordSize != 0) {
    std::vector<uint8_t> bytes(whole.size() * kIndexRecordSize);
    for (std::size_t i = 0; i < whole.size(); ++i) putRecord(bytes.data() + i * kIndexRecordSize, whole[i]);
    return writeFileReplace(path, bytes.data(), bytes.size());
  }
  std::FILE* f = openFileUtf8(path, "ab");
  if (!f) return false;
  bool ok = true;
  for (const StateIndexRecord& r : records) {
    uint8_t bytes[kIndexRecordSize];
    putRecord(bytes, r);
    if (std::fwrite(bytes, 1, sizeof bytes, f) != sizeof bytes) {
      ok = false;
      break;
    }
  }
  if (std::fclose(f) != 0) ok = false;
  return ok;
}

// A state file read no further than its header allows: the count it declares must be within
// `maxParticles` and the file's size the one that count gives, so a file that lies about either
// is passed over before anything of its size is allocated.
bool readStateFile(const std::string& path, uint64_t maxParticles, std::vector<uint8_t>& bytes) {
  if (!readRegularFileUpTo(path, kHeaderSize, bytes) || bytes.size() < kHeaderSize) return false;
  const uint64_t n = get<uint32_t>(bytes, 12);
  if (n > maxParticles) return false;
  const uint64_t expected = kHeaderSize + kRecordSize * n;
  uint64_t size = 0;
  int64_t mtime = 0;
  if (!statRegularFile(path, size, mtime) || size != expected) return false;
  // One byte more than expected, so a file grown since is seen as the wrong size.
  return readRegularFileUpTo(path, std::size_t(expected) + 1, bytes);
}

bool listed(const std::vector<StateIndexRecord>& index, int64_t frame, uint64_t hash) {
  return std::any_of(index.begin(), index.end(), [&](const auto& r) { return r.frame == frame && r.hash == hash; });
}

}  // namespace

std::vector<StateIndexRecord> readStateIndex(const std::string& folder) {
  std::vector<StateIndexRecord> out;
  std::vector<uint8_t> bytes;
  if (folder.empty() || !readWholeFile(joinPath(folder, kStateIndexName), bytes)) return out;
  for (std::size_t at = 0; at + kIndexRecordSize <= bytes.size(); at += kIndexRecordSize)
    out.push_back({get<int64_t>(bytes, at), get<uint64_t>(bytes, at + 8)});
  return out;
}

std::string stateFileName(uint64_t hash, int64_t frame) {
  char name[64];
  std::snprintf(name, sizeof name, "s_%016" PRIx64 "_%" PRId64 ".fls", hash, frame);
  return name;
}

std::vector<uint8_t> encodeStateFile(const SimState& state, uint64_t hash) {
  std::vector<uint8_t> out(kHeaderSize + kRecordSize * state.particles.size());
  std::memcpy(out.data(), kMagic, 4);
  put<uint32_t>(out, 4, kStateFileVersion);
  put<uint32_t>(out, 8, uint32_t(kRecordSize));
  put<uint32_t>(out, 12, uint32_t(state.particles.size()));
  put<int64_t>(out, 16, state.frame);
  put<uint64_t>(out, 24, hash);
  if (!state.particles.empty())
    std::memcpy(out.data() + kHeaderSize, state.particles.data(), kRecordSize * state.particles.size());
  return out;
}

std::shared_ptr<SimState> decodeStateFile(const std::vector<uint8_t>& bytes, int64_t frame, uint64_t hash) {
  if (bytes.size() < kHeaderSize || std::memcmp(bytes.data(), kMagic, 4) != 0) return nullptr;
  if (get<uint32_t>(bytes, 4) != kStateFileVersion || get<uint32_t>(bytes, 8) != kRecordSize) return nullptr;
  const uint64_t n = get<uint32_t>(bytes, 12);
  if (bytes.size() != kHeaderSize + kRecordSize * n) return nullptr;
  if (get<int64_t>(bytes, 16) != frame || get<uint64_t>(bytes, 24) != hash) return nullptr;
  auto state = std::make_shared<SimState>();
  state->frame = frame;
  state->particles.resize(std::size_t(n));
  if (n > 0) std::memcpy(state->particles.data(), bytes.data() + kHeaderSize, kRecordSize * n);
  return state;
}

int32_t saveStates(const std::string& folder, const std::vector<HashedState>& states, int32_t* failed) {
  int32_t saved = 0, failures = 0;
  if (folder.empty() || !makeDirectories(folder)) {
    if (failed) *failed = int32_t(states.size());
    return 0;
  }
  std::vector<StateIndexRecord> index = readStateIndex(folder);
  std::vector<StateIndexRecord> added;
  for (const HashedState& s : states) {
    if (!s.state) continue;
    const int64_t frame = s.state->frame;
    if (listed(index, frame, s.hash)) {
      ++saved;
      continue;
    }
    const std::vector<uint8_t> bytes = encodeStateFile(*s.state, s.hash);
    if (writeFileReplace(joinPath(folder, stateFileName(s.hash, frame)), bytes.data(), bytes.size())) {
      ++saved;
      index.push_back({frame, s.hash});
      added.push_back({frame, s.hash});
    } else {
      ++failures;
    }
  }
  // Files the index does not list are never loaded: without their records they are failures.
  if (!added.empty() && !appendIndex(folder, added, index)) {
    saved -= int32_t(added.size());
    failures += int32_t(added.size());
  }
  if (failed) *failed = failures;
  return saved;
}

std::shared_ptr<const SimState> loadSavedState(const std::string& folder,
                                               const std::function<uint64_t(int64_t)>& frameHash, int64_t highest,
                                               int64_t lowest, const std::function<bool(const SimState&)>& accept,
                                               uint64_t maxParticles) {
  if (folder.empty()) return nullptr;
  std::vector<StateIndexRecord> index = readStateIndex(folder);
  std::stable_sort(index.begin(), index.end(), [](const auto& a, const auto& b) { return a.frame > b.frame; });
  for (const StateIndexRecord& r : index) {
    if (r.frame < lowest || r.frame > highest || frameHash(r.frame) != r.hash) continue;
    std::vector<uint8_t> bytes;
    if (!readStateFile(joinPath(folder, stateFileName(r.hash, r.frame)), maxParticles, bytes)) continue;
    auto state = decodeStateFile(bytes, r.frame, r.hash);
    if (state && (!accept || accept(*state))) return state;
  }
  return nullptr;
}

int32_t purgeSavedStates(const std::string& folder) {
  if (folder.empty()) return 0;
  int32_t removed = 0;
  for (const StateIndexRecord& r : readStateIndex(folder))
    removed += removeFile(joinPath(folder, stateFileName(r.hash, r.frame))) ? 1 : 0;
  removeFile(joinPath(folder, kStateIndexName));
  removeDirectory(folder);
  return removed;
}

}  // namespace fl
