// Helpers every test binary shares.
#pragma once
#include <string>
#include <vector>

namespace fltest {

// A built deliverable ("Flarion") or test module ("FixtureEffect").
std::string pluginPath(const std::string& name);
std::string testPluginPath(const std::string& name);
std::string fixturePath(const std::string& name);
std::string binaryPath(const std::string& relative);  // inside the build folder

// A fresh folder, removed with everything in it at the end of the scope.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  const std::string& path() const { return path_; }
  std::string file(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

// Sets an environment variable for the length of a scope.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const std::string& value);
  ~ScopedEnv();

 private:
  std::string name_;
  std::string old_;
  bool had_;
};

// A copy of a module under a new path: loading it gives a fresh instance with its own globals.
std::string freshCopy(const std::string& modulePath, const TempDir& dir, const std::string& name);

std::string readText(const std::string& path);
void writeText(const std::string& path, const std::string& text);
std::vector<std::string> readLines(const std::string& path);

// Runs a command line and returns its exit status; output goes to `output`.
int runCommand(const std::string& command, std::string& output);

}  // namespace fltest
