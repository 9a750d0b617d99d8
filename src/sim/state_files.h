// Simulated states saved in an instance's folder (the cache folder joined with "FL_" and the
// instance key): one "s_<hash>_<frame>.fls" file per state and the append-only index
// "states.idx" of 16-byte {int64 frame, uint64 hash} records, all little-endian. Nothing here
// throws: failures show in the counts, and what a folder holds that is not ours (a FIFO, a
// device or a symbolic link at a file's name, an index too large, a file whose size its header
// does not give) in a log line. Files are opened without blocking and without following a link,
// and sized before anything is read; the index is appended to only when it is a regular file,
// and a state file is written beside its name and renamed over it, so a link there is replaced,
// never written through.
#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "sim/sim_state.h"

namespace fl {

struct StateIndexRecord {
  int64_t frame = 0;
  uint64_t hash = 0;
};

inline constexpr uint32_t kStateFileVersion = 5;
inline constexpr char kStateIndexName[] = "states.idx";

// The index's whole records in file order; empty when it cannot be read or holds more than a
// million records.
std::vector<StateIndexRecord> readStateIndex(const std::string& folder);

// "s_%016llx_%lld.fls"
std::string stateFileName(uint64_t hash, int64_t frame);

// The file form of a state: the 32-byte header, then the particle records byte for byte.
std::vector<uint8_t> encodeStateFile(const SimState& state, uint64_t hash);

// Writes the states the index does not list yet and appends them to it. Returns the states
// saved (those listed before count too); `failed` (may be null) gets the failures.
int32_t saveStates(const std::string& folder, const std::vector<HashedState>& states, int32_t* failed);

// The newest indexed state with a frame in [lowest, highest] whose hash the frame-hash
// function still gives, whose file is valid, holds at most `maxParticles` of sound particles
// (every float and double finite, the tint amount 0 to 1) and which `accept` (when given) takes;
// null when none. The files are outside input: a state the caller cannot use is passed over (a
// file with one unsound particle whole, with a log line naming it), and a file is read only as
// far as its header's count and size agree.
std::shared_ptr<const SimState> loadSavedState(const std::string& folder,
                                               const std::function<uint64_t(int64_t)>& frameHash, int64_t highest,
                                               int64_t lowest, const std::function<bool(const SimState&)>& accept = {},
                                               uint64_t maxParticles = UINT32_MAX);

// Deletes every indexed state file, the index and the folder when it is then empty. Returns
// the state files deleted.
int32_t purgeSavedStates(const std::string& folder);

}  // namespace fl
