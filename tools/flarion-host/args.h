// Reading command-line values: whole, range-checked, never cut short.
#pragma once
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "host/host.h"
#include "host/project.h"
#include "host/project_open.h"

namespace flhost {

// The plug-in folder beside the tool in the build tree, or FL_PLUGIN_DIR.
std::string defaultPluginFolder();

// The frames of a comp, which frame options count from 0: a comp of D seconds at R frames per
// second has ceil(D x R) of them, and always its first.
int64_t frameCount(const host::Comp& c);

// A decimal whole number of digits alone (no sign, blanks or other characters) from lo to hi.
// False with the reason in `why`, naming the option.
bool readWhole(const std::string& option, const std::string& text, int64_t lo, int64_t hi, int64_t& out,
               std::string& why);

// A frame option: "A" or "A-B", whole numbers from 0 to 2^31 - 1, A at most B (B = A for "A").
// False with the reason in `why`, naming the option.
bool readFrameRange(const std::string& option, const std::string& text, int64_t& first, int64_t& last,
                    std::string& why);

// Walks the "--key value" pairs from argv[first] on: each key one of `keys`, given once, with
// a value that is not empty; `take` reads the value (false, with `why` set, refuses it). False
// with the reason in `why`.
bool readOptions(int argc, char** argv, int first, std::initializer_list<const char*> keys,
                 const std::function<bool(const std::string& key, const std::string& value)>& take, std::string& why);

// Loads the plug-in folder and then the project (checked against the effects the folder and the
// host know) into `h`; false after printing why (a status 1 failure).
bool loadProjectForVerb(const std::string& project, const std::string& pluginFolder, host::Host& h,
                        host::PluginFolder& plugins);

// Every effect of the loaded project opened (host::openEffects) into `opened`; false after
// printing why (a status 1 failure).
bool openEffectsForVerb(host::Host& h, const host::PluginFolder& plugins, const std::string& project,
                        std::vector<std::unique_ptr<host::EffectInstance>>& opened);

// Makes the output folder and its parents as needed; false after printing why.
bool makeOutputFolder(const std::string& dir);

// The comp that --comp names (0: the project's first comp); null after printing why.
const host::Item* compForVerb(const host::Project& p, const std::string& projectPath, int64_t compId);

// The comp that --comp names when it has the frames first to last; null after printing why,
// with `status` 1 (no such comp) or 2 (a frame beyond the comp; the usage is printed too).
const host::Item* compWithFrames(const host::Project& p, const std::string& projectPath, int64_t compId,
                                 const char* verb, int64_t first, int64_t last, const char* usage, int& status);

}  // namespace flhost
