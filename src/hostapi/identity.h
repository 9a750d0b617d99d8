// The fixed identity of one deliverable: the same constants feed the registration
// entry, the property list, global set-up and the about text.
#pragma once
#include <cstdint>

namespace fl {

struct PluginIdentity {
  const char* effectName;
  const char* matchName;
  const char* category;
  const char* entryName;
  uint32_t kind;            // four-character code, 'eFKT' for effects
  int32_t apiMajor;         // host interface version
  int32_t apiMinor;
  int32_t reservedInfo;
  const char* versionText;  // "1.15.0"
  uint32_t packedVersion;   // version, subversion, fix level, stage, build
  uint32_t outFlags;        // the global out-flags reported by global set-up
  uint32_t outFlags2;
  const char* supportUrl;
};

constexpr uint32_t fourCC(const char (&s)[5]) {
  return (uint32_t(uint8_t(s[0])) << 24) | (uint32_t(uint8_t(s[1])) << 16) | (uint32_t(uint8_t(s[2])) << 8) |
         uint32_t(uint8_t(s[3]));
}

// Packs a version the way the host reads it: 1.15.0 release build 1 is 0x000F8601.
constexpr uint32_t packVersion(uint32_t version, uint32_t subversion, uint32_t fix, uint32_t stage, uint32_t build) {
  return ((version & 0x7F) << 19) | ((subversion & 0xF) << 15) | ((fix & 0xF) << 11) | ((stage & 0x3) << 9) |
         (build & 0x1FF);
}

inline constexpr const char* kCategory = "Veltrix";
inline constexpr const char* kEntryName = "EffectMain";
inline constexpr uint32_t kEffectKind = fourCC("eFKT");
inline constexpr const char* kVersionText = "1.15.0";
inline constexpr uint32_t kPackedVersion = packVersion(1, 15, 0, 3, 1);
// Where users find help; shown by the banner link and stored in the property list.
inline constexpr const char* kSupportUrl = "https://flarion.dev/support";

// Defined once by each deliverable's entry code.
const PluginIdentity& thisPlugin();

}  // namespace fl
