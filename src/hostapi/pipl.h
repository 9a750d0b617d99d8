// Builds the plug-in property list at compile time from a deliverable's identity,
// so that the list and the registration entry cannot disagree.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include "hostapi/identity.h"

namespace fl::pipl {

constexpr std::size_t textLength(const char* s) {
  std::size_t n = 0;
  while (s[n]) ++n;
  return n;
}

// Writes into a buffer, or only counts when the buffer is null.
struct Writer {
  uint8_t* out = nullptr;
  std::size_t pos = 0;
  constexpr void byte(uint32_t v) {
    if (out) out[pos] = uint8_t(v & 0xFF);
    ++pos;
  }
  constexpr void u16(uint32_t v) { byte(v); byte(v >> 8); }
  constexpr void u32(uint32_t v) { u16(v & 0xFFFF); u16(v >> 16); }
};

constexpr uint32_t paddedLength(uint32_t n) { return (n + 3u) & ~3u; }

struct Property {
  uint32_t key;
  int kind;  // 0: u32, 1: two u16, 2: u16, 3: string
  uint32_t a;
  uint32_t b;
  const char* text;
};

constexpr uint32_t dataLength(const Property& p) {
  switch (p.kind) {
    case 0: return 4;
    case 1: return 4;
    case 2: return 2;
    default: {
      std::size_t n = textLength(p.text);
      return uint32_t(1 + (n > 255 ? 255 : n));
    }
  }
}

constexpr std::array<Property, 13> properties(const PluginIdentity& id) {
  return {{
      {fourCC("kind"), 0, id.kind, 0, nullptr},
      {fourCC("name"), 3, 0, 0, id.effectName},
      {fourCC("catg"), 3, 0, 0, id.category},
      {fourCC("8664"), 3, 0, 0, id.entryName},
      {fourCC("ePVR"), 1, 2, 0, nullptr},
      {fourCC("eSVR"), 1, uint32_t(id.apiMajor), uint32_t(id.apiMinor), nullptr},
      {fourCC("eVER"), 0, id.packedVersion, 0, nullptr},
      {fourCC("eINF"), 2, 0, 0, nullptr},
      {fourCC("eGLO"), 0, id.outFlags, 0, nullptr},
      {fourCC("eGL2"), 0, id.outFlags2, 0, nullptr},
      {fourCC("eMNA"), 3, 0, 0, id.matchName},
      {fourCC("aeFL"), 0, uint32_t(id.reservedInfo), 0, nullptr},
      {fourCC("eURL"), 3, 0, 0, id.supportUrl},
  }};
}

// A general plug-in's list: its kind, name, category and entry.
struct GeneralIdentity {
  const char* name;
  const char* category;
  const char* entryName;
  uint32_t kind;
};

constexpr std::array<Property, 4> properties(const GeneralIdentity& id) {
  return {{
      {fourCC("kind"), 0, id.kind, 0, nullptr},
      {fourCC("name"), 3, 0, 0, id.name},
      {fourCC("catg"), 3, 0, 0, id.category},
      {fourCC("8664"), 3, 0, 0, id.entryName},
  }};
}

template <class Identity>
constexpr void write(Writer& w, const Identity& id) {
  const auto props = properties(id);
  w.u16(1);
  w.u32(0);
  w.u32(uint32_t(props.size()));
  for (const Property& p : props) {
    const uint32_t len = dataLength(p);
    w.u32(fourCC("8BIM"));
    w.u32(p.key);
    w.u32(0);
    w.u32(len);
    switch (p.kind) {
      case 0: w.u32(p.a); break;
      case 1: w.u16(p.a); w.u16(p.b); break;
      case 2: w.u16(p.a); break;
      default:
        w.byte(len - 1);
        for (uint32_t i = 0; i + 1 < len; ++i) w.byte(uint8_t(p.text[i]));
    }
    for (uint32_t i = len; i < paddedLength(len); ++i) w.byte(0);
  }
}

template <class Identity>
constexpr std::size_t size(const Identity& id) {
  Writer w;
  write(w, id);
  return w.pos;
}

template <std::size_t N, class Identity>
constexpr std::array<uint8_t, N> build(const Identity& id) {
  std::array<uint8_t, N> bytes{};
  Writer w{bytes.data(), 0};
  write(w, id);
  return bytes;
}

}  // namespace fl::pipl

// Places the property list of `identity` (a constexpr PluginIdentity or GeneralIdentity) in the module's
// property-list section, where the host reads it without loading the module.
#define FL_EMBED_PIPL(identity)                                                              \
  extern "C" __attribute__((section(".fl_pipl"), used, visibility("hidden")))             \
  const std::array<uint8_t, fl::pipl::size(identity)> fl_pipl_resource =                   \
      fl::pipl::build<fl::pipl::size(identity)>(identity)
