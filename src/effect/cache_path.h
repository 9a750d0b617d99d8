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

// The default folder sits in the shared temporary folder under a fixed name, where another
// user could have put a link or a folder of theirs first: it is made private to this user when
// missing (fl::makePrivateFolder), and refused, with a log line, when what is there is not.
bool prepareDefaultCacheFolder();

// cacheFileBase(text, key) as saved states are read and written under it: empty (no saved
// states) when the cache folder is the default one and prepareDefaultCacheFolder refuses it.
std::string usableCacheFileBase(const std::string& text, const std::string& key);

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
