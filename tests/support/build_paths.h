// The folders of this checkout and its build, written into one generated file
// (build_paths.cpp.in) so that every other file of the tests compiles to the same bytes in any
// folder and a clone elsewhere finds them in the compiler cache.
#pragma once

namespace fltest::built {
extern const char* const kSourceDir;
extern const char* const kBinaryDir;
extern const char* const kPluginDir;
}  // namespace fltest::built
