/*
 * Makes one object the process's current host and fills the C tables plug-ins call with free
 * functions that look it up on each call, since a plain function pointer carries no object. The
 * constructor publishes the host first, then fills the tables, then runs the suite installers.
 * Registrations, installed keys, the effect catalogue and learnt parameters share one mutex, and
 * their readers copy results out, so no caller holds a reference into guarded storage. Handle
 * callbacks ask for a planned failure before they touch handle memory.
 */
#include "host/host.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

#include <sys/syscall.h>
#include <unistd.h>

#include "host/checkout.h"
#include "host/worlds.h"

namespace host {
namespace {

// Read without a lock, so threads that call through the tables must start after the host is made
// and finish before it is destroyed.
Host* currentHost = nullptr;

SPErr acquireSuite(const char* name, int32_t version, const void** suite) {
  return Host::current().suites.acquire(name, version, suite);
}
SPErr releaseSuite(const char* name, int32_t version) { return Host::current().suites.release(name, version); }
// A null on either side compares unequal, even null with null.
SPBoolean isEqual(const char* a, const char* b) { return a && b && std::strcmp(a, b) == 0; }
SPErr allocateBlock(size_t size, void** block) {
  *block = std::malloc(size);
  return *block ? kSPNoError : kSPOutOfMemoryError;
}
SPErr freeBlock(void* block) {
  std::free(block);
  return kSPNoError;
}
// When the block cannot be grown, `*out` is null and the old block is still allocated and the
// caller's to free.
SPErr reallocateBlock(void* block, size_t size, void** out) {
  *out = std::realloc(block, size);
  return *out ? kSPNoError : kSPOutOfMemoryError;
}
SPErr undefined() { return kSPSuiteNotFoundError; }

// Every destination the effects print into is a message area of PF_OutData.
int32_t hostSprintf(A_char* buffer, const A_char* format, ...) {
  va_list args;
  va_start(args, format);
  // At most PF_MAX_EFFECT_MSG_LEN characters and the terminator are written. The result is the
  // length the whole text needed, so it can exceed what the buffer holds.
  const int n = std::vsnprintf(buffer, PF_MAX_EFFECT_MSG_LEN + 1, format, args);
  va_end(args);
  Host::current().calls.add("sprintf");
  return n;
}

PF_Handle newHandle(uint64_t size) {
  if (Host::current().faults.callFails("host_new_handle")) return nullptr;
  return Host::current().memory.newHandle(size);
}
void* lockHandle(PF_Handle h) {
  if (Host::current().faults.callFails("host_lock_handle")) return nullptr;
  return Host::current().memory.lock(h);
}
void unlockHandle(PF_Handle h) { Host::current().memory.unlock(h); }
void disposeHandle(PF_Handle h) { Host::current().memory.dispose(h); }
uint64_t handleSize(PF_Handle h) { return Host::current().memory.size(h); }
PF_Err resizeHandle(uint64_t size, PF_Handle* h) {
  // A planned failure returns before the resize, leaving `*h` as it was.
  if (Host::current().faults.callFails("host_resize_handle")) return PF_Err_OUT_OF_MEMORY;
  return Host::current().memory.resize(h, size) ? PF_Err_NONE : PF_Err_OUT_OF_MEMORY;
}

}  // namespace

Host::Host() {
  // Throwing here leaves the first host current: the destructor of an object whose constructor
  // threw does not run.
  if (currentHost) throw std::logic_error("one host per process at a time");
  // Members are already constructed by now, so their constructors cannot use Host::current(),
  // while the installers below can.
  currentHost = this;
  mainWindow_.thread_id = uint64_t(::syscall(SYS_gettid));
  basic_ = SPBasicSuite{acquireSuite, releaseSuite, isEqual, allocateBlock, freeBlock, reallocateBlock, undefined};
  utils_.ansi.sprintf = hostSprintf;
  utils_.host_new_handle = newHandle;
  utils_.host_lock_handle = lockHandle;
  utils_.host_unlock_handle = unlockHandle;
  utils_.host_dispose_handle = disposeHandle;
  utils_.host_get_handle_size = handleSize;
  utils_.host_resize_handle = resizeHandle;
  installUtilitySuites(*this);
  installPanelSuites(*this);
  installSceneSuites(*this);
  installOutlineSuites(*this);
  installDrawbotSuites(*this);
  installCustomUiSuites(*this);
  installGpuDeviceSuite(*this);
  installParamUtilsSuite(*this);
  installWorldSuites(*this);
  installScriptModel(*this);
}

// This body runs before the members are destroyed, so a member's destructor that called
// Host::current() would throw.
Host::~Host() { currentHost = nullptr; }

Host& Host::current() {
  if (!currentHost) throw std::logic_error("no host");
  return *currentHost;
}

bool Host::exists() { return currentHost != nullptr; }

int32_t Host::registerAegp(const std::string& name) {
  std::lock_guard<std::mutex> lock(mutex_);
  // The same name registered twice gets two IDs and two entries.
  const int32_t id = nextPluginId_++;
  registrations_.push_back({id, name});
  return id;
}

std::vector<AegpRegistration> Host::registrations() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return registrations_;
}

int32_t Host::installedKey(const std::string& matchName) {
  std::lock_guard<std::mutex> lock(mutex_);
  // A key is the name's position plus one, so entries must never be removed or reordered. Asking
  // for A, B, then A gives 1, 2, 1.
  for (std::size_t i = 0; i < installed_.size(); ++i)
    if (installed_[i] == matchName) return int32_t(i + 1);
  installed_.push_back(matchName);
  return int32_t(installed_.size());
}

bool Host::installedName(int32_t key, std::string& matchName) const {
  std::lock_guard<std::mutex> lock(mutex_);
  if (key < 1 || std::size_t(key) > installed_.size()) return false;
  matchName = installed_[std::size_t(key - 1)];
  return true;
}

void Host::installEffect(const std::string& matchName) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (std::find(catalog_.begin(), catalog_.end(), matchName) == catalog_.end()) catalog_.push_back(matchName);
}

void Host::uninstallEffect(const std::string& matchName) {
  std::lock_guard<std::mutex> lock(mutex_);
  // Only the catalogue entry goes: the name's key and learnt parameters stay, and installing it
  // again puts it last.
  std::erase(catalog_, matchName);
}

std::vector<std::string> Host::installedList() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return catalog_;
}

bool Host::isInstalled(const std::string& matchName) const {
  std::lock_guard<std::mutex> lock(mutex_);
  return std::find(catalog_.begin(), catalog_.end(), matchName) != catalog_.end();
}

void Host::learnParam(const std::string& matchName, int32_t index, const Param& param) {
  Param known = param;
  // Keyframes belong to the instance that added the parameter, not to the effect kind.
  known.keys.clear();
  // The default handle stays the adding store's; nothing here reads it.
  if (known.def.param_type == PF_Param_ARBITRARY_DATA) known.def.u.arb_d.dephault = nullptr;
  std::lock_guard<std::mutex> lock(mutex_);
  // A later instance's definition replaces the earlier one.
  knownParams_[{matchName, index}] = known;
}

bool Host::diskIdOf(const std::string& matchName, int32_t index, int32_t& diskId) const {
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = knownParams_.find({matchName, index});
  if (it == knownParams_.end()) return false;
  diskId = it->second.def.uu.id;
  return true;
}

bool Host::knownParam(const std::string& matchName, int32_t index, Param& out) const {
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = knownParams_.find({matchName, index});
  if (it == knownParams_.end()) return false;
  out = it->second;
  return true;
}

int32_t Host::knownParamCount(const std::string& matchName) const {
  std::lock_guard<std::mutex> lock(mutex_);
  int32_t count = 0;
  // The map sorts by name, then index, so this starts at the name's first entry and the last one
  // visited has the highest index. Indices 0, 1 and 3 give 3, not the number of entries.
  for (auto it = knownParams_.lower_bound({matchName, INT32_MIN}); it != knownParams_.end() && it->first.first == matchName;
       ++it)
    count = it->first.second;
  return count;
}

int32_t Host::knownParamIndex(const std::string& matchName, int32_t diskId) const {
  std::lock_guard<std::mutex> lock(mutex_);
  for (auto it = knownParams_.lower_bound({matchName, INT32_MIN}); it != knownParams_.end() && it->first.first == matchName;
       ++it)
    if (it->first.second > 0 && it->second.def.uu.id == diskId) return it->first.second;
  return -1;
}

std::string paramMatchName(const std::string& effectMatchName, int32_t diskId) {
  char digits[16];
  // Disk id 7 gives "-0007" and 12345 gives "-12345"; the longest int32_t takes 13 bytes with dash
  // and terminator.
  std::snprintf(digits, sizeof digits, "-%04d", int(diskId));
  return effectMatchName + digits;
}

std::string Host::leaks() const {
  std::string out = counts.leaks();
  // Open locks are added only when nonzero: two locks and no other leak give "locks=2".
  if (const int64_t locks = memory.openLocks()) {
    if (!out.empty()) out += ' ';
    out += "locks=" + std::to_string(locks);
  }
  return out;
}

}  // namespace host
