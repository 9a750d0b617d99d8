#include "tools/flarion-host/args.h"

#include <unistd.h>

#include <charconv>
#include <cstdlib>
#include <filesystem>

namespace flhost {

bool readWhole(const std::string& option, const std::string& text, int64_t lo, int64_t hi, int64_t& out,
               std::string& why) {
  const std::string range = "a whole number from " + std::to_string(lo) + " to " + std::to_string(hi);
  if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos) {
    why = option + " \"" + text + "\": expected " + range;
    return false;
  }
  int64_t v = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
  if (ec != std::errc() || end != text.data() + text.size() || v < lo || v > hi) {
    why = option + " " + text + ": must be " + range;
    return false;
  }
  out = v;
  return true;
}

std::string defaultPluginFolder() {
  if (const char* env = std::getenv("FL_PLUGIN_DIR"); env && *env) return env;
  char exe[4096] = {};
  const ssize_t n = ::readlink("/proc/self/exe", exe, sizeof exe - 1);
  if (n <= 0) return "plugins";
  // tools/flarion-host/flarion-host inside the build folder, beside plugins/.
  return (std::filesystem::path(std::string(exe, std::size_t(n))).parent_path().parent_path().parent_path() /
          "plugins")
      .string();
}

}  // namespace flhost
