// The hidden "Cache Path" text: the cache folder (empty for the default one), a line feed and
// a change counter that every write raises, so a write changes the value even when the folder
// stays. And the state-file base of an instance inside that folder.
#pragma once
#include <cstdint>
#include <string>

#include "pf_effect.h"
#include "pf_params.h"

namespace fl {

inline constexpr char kDefaultCacheFolderName[] = "Veltrix_Flarion_Cache";

// The default cache folder, in the user's temporary folder.
std::string defaultCacheFolder();

// The text up to its first line feed, or the default folder when that is empty.
std::string cacheFolder(const std::string& text);

// cacheFolder(text) joined with "FL_" + key.
std::string cacheFileBase(const std::string& text, const std::string& key);

// Whether a cache folder as the text holds it is the default one: empty, or the same path (Browse
// opens at the default folder, so a user who confirms it stores its path).
bool isDefaultCacheFolder(const std::string& folder);

// The default folder made private to this user when missing (fl::makePrivateFolder), for Browse
// to open at; false, with a log line, when what is at its name is not a folder of ours.
bool prepareDefaultCacheFolder();

// What saved states are about to do in an instance's folder: be written (the State button), or
// be read or removed.
enum class CacheUse { Read, Write };

// An instance's folder (cacheFileBase) as saved states may use it. A folder the user chose is
// used as it is. The default folder sits in the shared temporary folder under a fixed name, where
// another user could have put a link or a folder of theirs first, or, while an older version left
// it open to all, a link or a folder at an instance's name inside it: there both the default
// folder and the instance's folder must be this user's alone (fl::checkPrivateFolder), and for
// Write they are made so when missing. Empty (no saved states), with a log line, when either is
// refused; an empty base stays empty.
std::string usableCacheFileBase(const std::string& base, CacheUse use);

struct CachePathText {
  std::string folder;    // as written, possibly empty
  uint32_t counter = 0;  // 0 without a line feed
};

// Splits the text; the counter is read in base 10 as a 32-bit strtoul reads it.
CachePathText parseCachePath(const std::string& text);

// folder, line feed, the decimal counter.
std::string cachePathText(const std::string& folder, uint32_t counter);

// Stores the text as the value of "Cache Path" and marks it changed. Does nothing when the
// parameter is missing, not arbitrary data or without a value handle, or when its handle cannot
// be resized or locked.
void writeCachePathParam(PF_InData* in, PF_ParamDef* params[], const std::string& text);

// The "Cache Path" text of the command's parameters; empty when it cannot be read.
std::string readCachePathParam(PF_InData* in, PF_ParamDef* params[]);

}  // namespace fl
