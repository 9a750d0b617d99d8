/*
 * Keeps the cache folder and a change counter as one text, the folder, a newline and the number,
 * in an arbitrary-data parameter, and derives from it where an instance's saved states go. An
 * empty folder stands for a default one under the temp folder. Before state files are used, their
 * base passes through usableCacheFileBase, which makes or checks private folders under the default
 * and lets a folder of the user's choice through unchanged. The last refusal is remembered for the
 * whole process, so that it is logged once.
 */
#include "effect/cache_path.h"

#include <cctype>
#include <cstring>
#include <filesystem>
#include <mutex>

#include "hostapi/param_handles.h"
#include "platform/files.h"
#include "platform/log.h"
#include "tables/main_table.h"
#include "tables/param_rows.h"
#include "values/stored_forms.h"

namespace fl {
namespace {

constexpr int32_t kCachePath = paramIndex(MainParam::CachePath);

// strtoul as on the target, whose unsigned long has 32 bits: leading blanks, an optional sign,
// decimal digits; a value beyond 32 bits saturates; a minus sign negates modulo 2^32.
uint32_t strtoul32(const char* s) {
  while (std::isspace(static_cast<unsigned char>(*s))) ++s;
  bool negative = false;
  if (*s == '+' || *s == '-') negative = *s++ == '-';
  uint64_t value = 0;
  bool overflow = false;
  for (; *s >= '0' && *s <= '9'; ++s) {
    value = value * 10 + uint64_t(*s - '0');
    // Pinning the value keeps the 64-bit product in range however many digits follow; the flag
    // remembers that the number was too big.
    if (value > 0xFFFFFFFFull) overflow = true, value = 0xFFFFFFFFull;
  }
  if (overflow) return 0xFFFFFFFFu;
  // "-1" gives 4294967295, "12x" stops at 12, and no digits give 0. Overflow is settled above, so
  // there the sign has no effect.
  return negative ? uint32_t(0u - uint32_t(value)) : uint32_t(value);
}

// The type check comes before any use of u.arb_d, which is only meaningful for arbitrary data.
PF_ParamDef* cachePathDef(PF_ParamDef* params[]) {
  PF_ParamDef* p = params ? params[kCachePath] : nullptr;
  return p && p->param_type == PF_Param_ARBITRARY_DATA ? p : nullptr;
}

}  // namespace

std::string defaultCacheFolder() { return joinPath(tempFolderUtf8(), kDefaultCacheFolderName); }

std::string cacheFolder(const std::string& text) {
  // Without a newline find returns npos and the whole text is the folder.
  const std::string folder = text.substr(0, text.find('\n'));
  return folder.empty() ? defaultCacheFolder() : folder;
}

std::string cacheFileBase(const std::string& text, const std::string& key) {
  return joinPath(cacheFolder(text), "FL_" + key);
}

bool isDefaultCacheFolder(const std::string& folder) {
  if (folder.empty()) return true;
  const auto normal = [](const std::string& path) {
    // Compares text only, so the folder need not exist: "/tmp/a/../b/" becomes "/tmp/b".
    // Normalizing keeps a trailing slash, hence the loop, which spares the root "/".
    std::string n = std::filesystem::path(path).lexically_normal().string();
    while (n.size() > 1 && n.back() == '/') n.pop_back();
    return n;
  };
  return normal(folder) == normal(defaultCacheFolder());
}

namespace {

// Every frame asks: a refusal is logged when it starts, not once a frame. Empty: none.
void noteRefusal(const std::string& said) {
  static std::mutex mutex;
  static std::string refused;
  std::lock_guard lock(mutex);
  if (!said.empty() && said != refused)
    logLine("cache folder: %s; no states are saved or loaded there", said.c_str());
  // Also stores the empty text of a success, so the same refusal is logged again if it returns
  // later.
  refused = said;
}

}  // namespace

bool prepareDefaultCacheFolder() {
  const std::string folder = defaultCacheFolder();
  std::string why;
  const bool ok = makePrivateFolder(folder, why);
  noteRefusal(ok ? std::string() : folder + " " + why);
  return ok;
}

std::string usableCacheFileBase(const std::string& base, CacheUse use) {
  // The base's parent decides: outside the default folder the base is returned without any check.
  if (base.empty() || !isDefaultCacheFolder(std::filesystem::path(base).parent_path().string())) return base;
  std::string said;
  // The outer folder must pass before the one inside it is looked at. Writing creates what is
  // missing; reading only looks, and a missing folder ends the loop without a refusal, so the base
  // is still returned. A refusal returns an empty string.
  for (const std::string& f : {defaultCacheFolder(), base}) {
    std::string why;
    const PrivateFolder found = use == CacheUse::Read       ? checkPrivateFolder(f, why)
                                : makePrivateFolder(f, why) ? PrivateFolder::Ours
                                                            : PrivateFolder::Refused;
    if (found == PrivateFolder::Refused) said = f + " " + why;
    if (found != PrivateFolder::Ours) break;  // missing: nothing saved there to read or remove
  }
  noteRefusal(said);
  return said.empty() ? base : std::string();
}

CachePathText parseCachePath(const std::string& text) {
  CachePathText out;
  const std::size_t lf = text.find('\n');
  out.folder = text.substr(0, lf);
  if (lf != std::string::npos) out.counter = strtoul32(text.c_str() + lf + 1);
  return out;
}

std::string cachePathText(const std::string& folder, uint32_t counter) {
  // parseCachePath splits at the first newline, so the folder must not contain one.
  return folder + "\n" + std::to_string(counter);
}

void writeCachePathParam(PF_InData* in, PF_ParamDef* params[], const std::string& text) {
  PF_ParamDef* p = cachePathDef(params);
  if (!p || !p->u.arb_d.value || !in || !in->utils) return;
  PF_UtilCallbacks& u = *in->utils;
  if (!u.host_get_handle_size || !u.host_resize_handle || !u.host_lock_handle || !u.host_unlock_handle) return;
  const uint64_t size = text.size() + sizeof(TextBlob);
  // The length changes even for the same folder when the counter goes from 9 to 10. Resizing takes
  // the handle's address and may replace it, so it comes before the lock.
  if (u.host_get_handle_size(p->u.arb_d.value) != size && u.host_resize_handle(size, &p->u.arb_d.value) != PF_Err_NONE)
    return;
  auto* bytes = static_cast<uint8_t*>(u.host_lock_handle(p->u.arb_d.value));
  if (!bytes) return;
  const TextBlob head{{'P', 'F', 'L', 'S'}, uint32_t(text.size())};
  std::memcpy(bytes, &head, sizeof head);
  // The header carries the length; no terminating zero is written.
  if (!text.empty()) std::memcpy(bytes + sizeof head, text.data(), text.size());
  u.host_unlock_handle(p->u.arb_d.value);
  // Set last, so the host is told of a change only once the new bytes are in place; each early
  // return leaves it unset.
  p->uu.change_flags = PF_ChangeFlag_CHANGED_VALUE;
}

std::string readCachePathParam(PF_InData* in, PF_ParamDef* params[]) {
  PF_ParamDef* p = cachePathDef(params);
  // A missing parameter reads as empty text, which means the default folder.
  return p ? readTextHandle(in, p->u.arb_d.value) : std::string();
}

}  // namespace fl
