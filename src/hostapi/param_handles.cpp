/*
 * Allocates host memory handles and fills them with the stored forms of text, curves and gradients
 * or with raw bytes, and reads text back out. The makers share one path: allocate, lock, fill
 * through a callback, unlock, return. The returned handle belongs to the caller, who must pass it
 * on to the host or dispose of it.
 */
#include "hostapi/param_handles.h"

#include <cstring>
#include <vector>

#include "values/stored_forms.h"

namespace fl {
namespace {

// New handle of `size` bytes filled by `fill`; freed again when it cannot be locked.
template <class Fill>
PF_Handle makeHandle(PF_InData* in, std::size_t size, Fill fill) {
  if (!in || !in->utils || !in->utils->host_new_handle) return nullptr;
  PF_UtilCallbacks* u = in->utils;
  PF_Handle h = u->host_new_handle(size);
  if (!h) return nullptr;
  void* p = u->host_lock_handle(h);
  if (!p) {
    u->host_dispose_handle(h);
    return nullptr;
  }
  fill(static_cast<uint8_t*>(p));
  u->host_unlock_handle(h);
  return h;
}

}  // namespace

PF_Handle newTextHandle(PF_InData* in, const std::string& text) {
  // The bound keeps header plus text within 32 bits, so the cast of the length to uint32_t below
  // loses nothing.
  if (text.size() > 0xFFFFFFFFu - sizeof(TextBlob)) return nullptr;
  return makeHandle(in, sizeof(TextBlob) + text.size(), [&](uint8_t* p) {
    TextBlob head;
    std::memcpy(head.magic, "PFLS", 4);
    head.length = uint32_t(text.size());
    std::memcpy(p, &head, sizeof head);
    if (!text.empty()) std::memcpy(p + sizeof head, text.data(), text.size());
  });
}

PF_Handle newBlobHandle(PF_InData* in, const void* bytes, std::size_t length) {
  return makeHandle(in, length, [&](uint8_t* p) {
    // An empty blob may come with null bytes, which memcpy must not be given even for a length of
    // 0.
    if (length) std::memcpy(p, bytes, length);
  });
}

PF_Handle newCurveHandle(PF_InData* in, const Curve& c) {
  return makeHandle(in, kFlatSize, [&](uint8_t* p) {
    uint8_t flat[kFlatSize];
    flattenCurve(c, flat);
    std::memcpy(p, flat, kFlatSize);
  });
}

PF_Handle newGradientHandle(PF_InData* in, const Gradient& g) {
  return makeHandle(in, kFlatSize, [&](uint8_t* p) {
    uint8_t flat[kFlatSize];
    flattenGradient(g, flat);
    std::memcpy(p, flat, kFlatSize);
  });
}

std::string readTextHandle(PF_InData* in, PF_Handle h) {
  if (!h || !in || !in->utils) return {};
  PF_UtilCallbacks* u = in->utils;
  const uint64_t size = u->host_get_handle_size(h);
  void* p = u->host_lock_handle(h);
  if (!p) return {};
  // The text is copied into its own string before the unlock, since p is valid only while the
  // handle is locked.
  std::string text = size >= sizeof(TextBlob) ? parseTextBlob(p, std::size_t(size)) : std::string();
  u->host_unlock_handle(h);
  return text;
}

}  // namespace fl
