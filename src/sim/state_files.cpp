#include "sim/state_files.h"

#include <algorithm>
#include <bit>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <new>
#include <unordered_set>

#include "platform/files.h"
#include "platform/log.h"

namespace fl {
namespace {

static_assert(std::endian::native == std::endian::little, "state files hold the records as they are in memory");

constexpr uint8_t kMagic[4] = {'F', 'L', 'S', 'T'};
constexpr std::size_t kHeaderSize = 32;
constexpr std::size_t kRecordSize = sizeof(SimParticle);
constexpr std::size_t kIndexRecordSize = 16;
// An index names one state per record. A comp's frames at any rate, each saved under a few
// hashes over a session, stay far below this; a larger index is not one this code wrote.
constexpr uint64_t kMaxIndexRecords = uint64_t(1) << 20;
// State files are read into the particle records this many at a time, so that memory grows
// only with what was really read.
constexpr std::size_t kRecordsPerRead = 4096;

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
  std::vector<uint8_t> bytes(records.size() * kIndexRecordSize);
  for (std::size_t i = 0; i < records.size(); ++i) putRecord(bytes.data() + i * kIndexRecordSize, records[i]);
  if (appendRegularFile(path, bytes.data(), bytes.size())) return true;
  logLine(
      "saved states: %s cannot be appended to (a link or not a regular file by now?); %zu saved states left unlisted",
      path.c_str(), records.size());
  return false;
}

struct RecordHash {
  std::size_t operator()(const StateIndexRecord& r) const {
    return std::size_t(r.hash ^ (uint64_t(r.frame) * 0x9E3779B97F4A7C15ull));
  }
};
struct RecordEqual {
  bool operator()(const StateIndexRecord& a, const StateIndexRecord& b) const {
    return a.frame == b.frame && a.hash == b.hash;
  }
};
using RecordSet = std::unordered_set<StateIndexRecord, RecordHash, RecordEqual>;

enum class IndexState { Missing, Read, Refused };

// The index's whole records; Refused (with a log line) for anything at its name that is not a
// regular file of at most kMaxIndexRecords records, or that cannot be read.
IndexState readIndex(const std::string& folder, std::vector<StateIndexRecord>& out) {
  out.clear();
  if (folder.empty()) return IndexState::Missing;
  const std::string path = joinPath(folder, kStateIndexName);
  RegularFileReader file(path);
  if (file.missing()) return IndexState::Missing;
  if (!file.opened()) {
    logLine("saved states: %s is not a regular file that can be read; passed over", path.c_str());
    return IndexState::Refused;
  }
  const uint64_t count = file.size() / kIndexRecordSize;
  if (count > kMaxIndexRecords) {
    logLine("saved states: %s holds %llu bytes, more than an index of %llu records; passed over", path.c_str(),
            static_cast<unsigned long long>(file.size()), static_cast<unsigned long long>(kMaxIndexRecords));
    return IndexState::Refused;
  }
  std::vector<uint8_t> bytes(std::size_t(count) * kIndexRecordSize);
  if (!file.readAt(0, bytes.data(), bytes.size())) {
    logLine("saved states: %s cannot be read; passed over", path.c_str());
    return IndexState::Refused;
  }
  out.reserve(std::size_t(count));
  for (std::size_t at = 0; at < bytes.size(); at += kIndexRecordSize)
    out.push_back({get<int64_t>(bytes, at), get<uint64_t>(bytes, at + 8)});
  return IndexState::Read;
}

// Why a particle of a state file cannot be one a simulation goes on from; null when it can. Every
// float and double of the record (spawn.h, sim_state.h) must be finite: a NaN colour or size would
// reach the frame's output. The blend amount towards the tint is a share, 0 to 1, as emission
// writes it; beyond that the blend extrapolates, and a finite amount like 3e38 overflows the
// colour. Other fields have no such bound: what they feed is clamped (sizes, opacities, places
// on curves) or a particle that leaves the float range is dropped (positions, velocities).
const char* unsoundField(const SimParticle& p) {
  const Spawn& s = p.spawn;
  const auto all3 = [](const V3& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); };
  bool finite = std::isfinite(s.birthTime) && std::isfinite(s.size) && std::isfinite(s.opacity) &&
                std::isfinite(s.emitterTime) && all3(s.position) && all3(s.velocity) && all3(s.emitterVelocity) &&
                all3(s.sourceColor) && all3(s.color) && all3(s.localPoint) && all3(s.followOrigin) &&
                all3(s.followScale) && all3(s.tint) && all3(s.emitterOrigin);
  for (const float v : {s.life, s.sizeFactor, s.opacityFactor, s.u, s.randomA, s.randomB, s.randomC, s.pathParam,
                        s.pathRange[0], s.pathRange[1], s.pathSpeed, s.tintAmount, p.age})
    finite = finite && std::isfinite(v);
  for (const float v : s.followRotation) finite = finite && std::isfinite(v);
  for (int i = 0; i < 3; ++i) finite = finite && std::isfinite(p.position[i]) && std::isfinite(p.velocity[i]);
  if (!finite) return "a number that is not finite";
  if (!(s.tintAmount >= 0 && s.tintAmount <= 1)) return "a tint amount outside 0 to 1";
  return nullptr;
}

// The first unsound particle of a state, with its place in `at`; null when all are sound.
const char* unsoundParticle(const std::vector<SimParticle>& particles, std::size_t& at) {
  for (at = 0; at < particles.size(); ++at)
    if (const char* why = unsoundField(particles[at])) return why;
  return nullptr;
}

// True when the header's first kHeaderSize bytes name this version, record size, frame and hash;
// `n` gets the particle count.
bool headerMatches(const std::vector<uint8_t>& header, int64_t frame, uint64_t hash, uint64_t& n) {
  if (header.size() < kHeaderSize || std::memcmp(header.data(), kMagic, 4) != 0) return false;
  n = get<uint32_t>(header, 12);
  return get<uint32_t>(header, 4) == kStateFileVersion && get<uint32_t>(header, 8) == kRecordSize &&
         get<int64_t>(header, 16) == frame && get<uint64_t>(header, 24) == hash;
}

// The state file of one record; null, with a log line, unless it is a whole regular file of this
// version naming this frame and hash, holding at most `maxParticles`. Its size is checked against
// the count its header gives before any record is read.
std::shared_ptr<SimState> readStateFile(const std::string& path, int64_t frame, uint64_t hash,
                                        uint64_t maxParticles) {
  RegularFileReader file(path);
  if (file.missing()) return nullptr;  // purged or never written: nothing to say
  std::vector<uint8_t> header(kHeaderSize);
  if (!file.opened() || !file.readAt(0, header.data(), kHeaderSize)) {
    logLine("saved states: %s is not a state file that can be read; passed over", path.c_str());
    return nullptr;
  }
  uint64_t n = 0;
  if (!headerMatches(header, frame, hash, n)) {
    logLine("saved states: %s is not a state file of this version for its frame; passed over", path.c_str());
    return nullptr;
  }
  if (n > maxParticles) {
    logLine("saved states: %s holds %llu particles, more than the %llu a frame may have; passed over", path.c_str(),
            static_cast<unsigned long long>(n), static_cast<unsigned long long>(maxParticles));
    return nullptr;
  }
  if (file.size() != kHeaderSize + kRecordSize * n) {
    logLine("saved states: %s holds %llu bytes where its %llu particles take %llu; passed over", path.c_str(),
            static_cast<unsigned long long>(file.size()), static_cast<unsigned long long>(n),
            static_cast<unsigned long long>(kHeaderSize + kRecordSize * n));
    return nullptr;
  }
  try {
    auto state = std::make_shared<SimState>();
    state->frame = frame;
    for (uint64_t done = 0; done < n;) {
      const std::size_t take = std::size_t(std::min<uint64_t>(kRecordsPerRead, n - done));
      state->particles.resize(std::size_t(done) + take);
      if (!file.readAt(kHeaderSize + kRecordSize * done, state->particles.data() + done, kRecordSize * take)) {
        logLine("saved states: %s was cut short while read; passed over", path.c_str());
        return nullptr;
      }
      done += take;
    }
    std::size_t at = 0;
    if (const char* why = unsoundParticle(state->particles, at)) {
      // One such particle and the whole state is not one this code saved.
      logLine("saved states: %s holds %s in particle %zu; passed over", path.c_str(), why, at);
      return nullptr;
    }
    return state;
  } catch (const std::bad_alloc&) {
    logLine("saved states: no memory for the %llu particles of %s; passed over", static_cast<unsigned long long>(n),
            path.c_str());
    return nullptr;
  }
}

}  // namespace

std::vector<StateIndexRecord> readStateIndex(const std::string& folder) {
  std::vector<StateIndexRecord> out;
  readIndex(folder, out);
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

int32_t saveStates(const std::string& folder, const std::vector<HashedState>& states, int32_t* failed) {
  int32_t saved = 0, failures = 0;
  if (folder.empty() || !makeDirectories(folder)) {
    if (failed) *failed = int32_t(states.size());
    return 0;
  }
  std::vector<StateIndexRecord> index;
  if (readIndex(folder, index) == IndexState::Refused) {
    // Appending to it would block on a FIFO or grow what cannot be read; it stays as it is.
    if (failed) *failed = int32_t(states.size());
    return 0;
  }
  RecordSet listed(index.begin(), index.end());
  std::vector<StateIndexRecord> added;
  for (const HashedState& s : states) {
    if (!s.state) continue;
    const int64_t frame = s.state->frame;
    if (listed.count({frame, s.hash})) {
      ++saved;
      continue;
    }
    if (index.size() >= kMaxIndexRecords) {
      // One record more and the next load would pass over the whole index as not ours.
      ++failures;
      continue;
    }
    const std::vector<uint8_t> bytes = encodeStateFile(*s.state, s.hash);
    if (writeFileReplace(joinPath(folder, stateFileName(s.hash, frame)), bytes.data(), bytes.size())) {
      ++saved;
      index.push_back({frame, s.hash});
      listed.insert({frame, s.hash});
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
    auto state = readStateFile(joinPath(folder, stateFileName(r.hash, r.frame)), r.frame, r.hash, maxParticles);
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
