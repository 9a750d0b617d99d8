// Reading command-line values: whole, range-checked, never cut short.
#pragma once
#include <cstdint>
#include <string>

namespace flhost {

// A decimal whole number of digits alone (no sign, blanks or other characters) from lo to hi.
// False with the reason in `why`, naming the option.
bool readWhole(const std::string& option, const std::string& text, int64_t lo, int64_t hi, int64_t& out,
               std::string& why);

// The plug-in folder: FL_PLUGIN_DIR, else plugins/ beside tools/ in the build folder.
std::string defaultPluginFolder();

}  // namespace flhost
