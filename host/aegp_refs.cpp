/*
 * Turns project objects into opaque handles and back, in two ways. Effects, streams and
 * collections get serial numbers that key maps under one mutex, so a handle works from its
 * creation until its disposal, and the live counts move with both. Layers, comps, items and
 * footage need no table: their ids are packed into the handle and unpacked with a check of the
 * kind. Unpacking proves only that the bits are well formed, so callers must still look the ids up
 * in the project.
 */
#include "host/aegp_refs.h"

namespace host {
namespace {

// Handle bits: a two-bit kind, then two 31-bit ids (ids are positive int32).
enum : uint64_t { kFootage = 0, kLayer = 1, kComp = 2, kItem = 3 };
// The project's handle: the bits of a footage handle of item 0, which no footage has.
constexpr uint64_t kProject = (uint64_t(1) << 31) - 1;

// Layer 5 of comp 3 becomes 1 in the top two bits, 3 shifted left by 31, and 5 in the low bits.
// Ids out of range give 0, which becomes a null handle.
uint64_t pack(uint64_t kind, int32_t a, int32_t b) {
  if (a <= 0 || b < 0) return 0;
  return (kind << 62) | (uint64_t(uint32_t(a)) << 31) | uint64_t(uint32_t(b));
}

bool unpack(const void* h, uint64_t kind, int32_t& a, int32_t& b) {
  const uint64_t v = uint64_t(reinterpret_cast<uintptr_t>(h));
  // Zero needs its own test because footage is kind 0, so a null handle would otherwise pass the
  // kind check.
  if (v == 0 || (v >> 62) != kind) return false;
  a = int32_t((v >> 31) & 0x7FFFFFFFu);
  b = int32_t(v & 0x7FFFFFFFu);
  // Refuses the project's handle as footage: its upper id is 0. The outputs may already be written
  // when this returns false.
  return a > 0;
}

template <class H>
H handleOf(uint64_t v) {
  return reinterpret_cast<H>(uintptr_t(v));
}

uint64_t key(const void* h) { return uint64_t(reinterpret_cast<uintptr_t>(h)); }

}  // namespace

AEGP_EffectRefH AegpRefs::newEffect(int64_t uid) {
  std::lock_guard<std::mutex> lock(mutex_);
  // The series starts at 1, so a new handle is not null.
  const uint64_t h = next_++;
  effects_[h] = uid;
  counts_.add("effect");
  return handleOf<AEGP_EffectRefH>(h);
}

bool AegpRefs::effect(AEGP_EffectRefH h, int64_t& uid) const {
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = effects_.find(key(h));
  if (it == effects_.end()) return false;
  uid = it->second;
  return true;
}

bool AegpRefs::disposeEffect(AEGP_EffectRefH h) {
  std::lock_guard<std::mutex> lock(mutex_);
  // Erasing decides the answer, so a second disposal returns false and does not lower the live
  // count again.
  if (!effects_.erase(key(h))) return false;
  counts_.add("effect", -1);
  return true;
}

AEGP_Collection2H AegpRefs::newCollection(std::vector<AEGP_CollectionItemV2> items) {
  std::lock_guard<std::mutex> lock(mutex_);
  const uint64_t h = next_++;
  collections_[h] = std::move(items);
  counts_.add("collection");
  return handleOf<AEGP_Collection2H>(h);
}

bool AegpRefs::collection(AEGP_Collection2H h, std::vector<AEGP_CollectionItemV2>& items) const {
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = collections_.find(key(h));
  if (it == collections_.end()) return false;
  // Copied out under the lock, so the caller's list stays usable after the collection is disposed.
  items = it->second;
  return true;
}

bool AegpRefs::disposeCollection(AEGP_Collection2H h) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (!collections_.erase(key(h))) return false;
  counts_.add("collection", -1);
  return true;
}

AEGP_StreamRefH AegpRefs::newStream(const StreamNode& node) {
  std::lock_guard<std::mutex> lock(mutex_);
  const uint64_t h = next_++;
  streams_[h] = node;
  counts_.add("stream");
  return handleOf<AEGP_StreamRefH>(h);
}

bool AegpRefs::stream(AEGP_StreamRefH h, StreamNode& node) const {
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = streams_.find(key(h));
  if (it == streams_.end()) return false;
  node = it->second;
  return true;
}

bool AegpRefs::disposeStream(AEGP_StreamRefH h) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (!streams_.erase(key(h))) return false;
  counts_.add("stream", -1);
  return true;
}

// Values are tallied per stream handle without asking whether the stream is still live, so a value
// can be disposed after its stream. Two values from handle 7 make its tally 2; two disposals
// remove the entry and a third is refused.
void AegpRefs::newValue(AEGP_StreamRefH from) {
  std::lock_guard<std::mutex> lock(mutex_);
  ++values_[key(from)];
  counts_.add("value");
}

bool AegpRefs::disposeValue(AEGP_StreamRefH from) {
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = values_.find(key(from));
  if (it == values_.end()) return false;
  // Dropping the entry at zero lets a failed lookup mean that no value is outstanding.
  if (--it->second == 0) values_.erase(it);
  counts_.add("value", -1);
  return true;
}

void AegpRefs::newArbitrary(PF_Handle h) {
  std::lock_guard<std::mutex> lock(mutex_);
  arbitrary_.insert(h);
}

bool AegpRefs::takeArbitrary(PF_Handle h) {
  std::lock_guard<std::mutex> lock(mutex_);
  // Removal makes this true once per registered handle, so the caller frees the memory once.
  // Disposing a stream value asks this whatever the value's type, and membership here decides
  // whether there is memory to free.
  return h && arbitrary_.erase(h) > 0;
}

void EffectBindings::bind(const void* effectRef, int64_t uid) {
  std::lock_guard<std::mutex> lock(mutex_);
  // Binding a reference again replaces its uid.
  bound_[effectRef] = uid;
}

void EffectBindings::unbind(const void* effectRef) {
  std::lock_guard<std::mutex> lock(mutex_);
  bound_.erase(effectRef);
}

int64_t EffectBindings::uidOf(const void* effectRef) const {
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = bound_.find(effectRef);
  return it == bound_.end() ? 0 : it->second;
}

AEGP_LayerH layerHandle(int32_t compId, int32_t layerId) { return handleOf<AEGP_LayerH>(pack(kLayer, compId, layerId)); }
bool layerIds(AEGP_LayerH h, int32_t& compId, int32_t& layerId) {
  // unpack checks only the upper id, so a zero layer id must be refused here.
  return unpack(h, kLayer, compId, layerId) && layerId > 0;
}
AEGP_CompH compHandle(int32_t id) { return handleOf<AEGP_CompH>(pack(kComp, id, 0)); }
bool compId(AEGP_CompH h, int32_t& id) {
  int32_t zero = 0;
  // The unused low bits must be zero, which leaves each comp id exactly one valid handle.
  return unpack(h, kComp, id, zero) && zero == 0;
}
AEGP_ItemH itemHandle(int32_t id) { return handleOf<AEGP_ItemH>(pack(kItem, id, 0)); }
bool itemId(AEGP_ItemH h, int32_t& id) {
  int32_t zero = 0;
  return unpack(h, kItem, id, zero) && zero == 0;
}
AEGP_FootageH footageHandle(int32_t id) { return handleOf<AEGP_FootageH>(pack(kFootage, id, 0)); }
bool footageItemId(AEGP_FootageH h, int32_t& id) {
  int32_t zero = 0;
  return unpack(h, kFootage, id, zero) && zero == 0;
}

AEGP_ProjectH projectHandle() { return handleOf<AEGP_ProjectH>(kProject); }
bool isProjectHandle(AEGP_ProjectH h) { return key(h) == kProject; }

}  // namespace host
