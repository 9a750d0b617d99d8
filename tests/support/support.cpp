#include "support/support.h"

#include "support/build_paths.h"

#include <sched.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace fltest {
namespace fs = std::filesystem;

static std::string envOr(const char* name, const std::string& fallback) {
  const char* v = std::getenv(name);
  return (v && *v) ? v : fallback;
}

std::string pluginFolder() { return envOr("FL_PLUGIN_DIR", built::kPluginDir); }
std::string pluginPath(const std::string& name) { return pluginFolder() + "/" + name + ".so"; }
std::string testPluginPath(const std::string& name) { return binaryPath("test-plugins/" + name + ".so"); }
std::string fixturePath(const std::string& name) { return envOr("FL_FIXTURES", sourcePath("tests/fixtures")) + "/" + name; }
std::string binaryPath(const std::string& relative) { return std::string(built::kBinaryDir) + "/" + relative; }
std::string sourcePath(const std::string& relative) { return std::string(built::kSourceDir) + "/" + relative; }
std::string examplePath(const std::string& name) { return sourcePath("examples/" + name); }
std::string hostTool() { return binaryPath("tools/flarion-host/flarion-host"); }

TempDir::TempDir() {
  std::string tmpl = (fs::temp_directory_path() / "fltest-XXXXXX").string();
  if (!mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
  path_ = tmpl;
}

TempDir::~TempDir() {
  std::error_code ec;
  fs::remove_all(path_, ec);
}

ScopedEnv::ScopedEnv(const char* name, const std::string& value) : name_(name) {
  const char* old = std::getenv(name);
  had_ = old != nullptr;
  if (had_) old_ = old;
  setenv(name, value.c_str(), 1);
}

ScopedEnv::~ScopedEnv() {
  if (had_)
    setenv(name_.c_str(), old_.c_str(), 1);
  else
    unsetenv(name_.c_str());
}

std::string freshCopy(const std::string& modulePath, const TempDir& dir, const std::string& name) {
  const std::string target = dir.file(name);
  fs::copy_file(modulePath, target, fs::copy_options::overwrite_existing);
  return target;
}

std::string readText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

void writeText(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary);
  out << text;
}

std::vector<std::string> readLines(const std::string& path) {
  std::ifstream in(path);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

int usableProcessors() {
  cpu_set_t set;
  CPU_ZERO(&set);
  return sched_getaffinity(0, sizeof set, &set) == 0 ? CPU_COUNT(&set) : 1;
}

int runCommand(const std::string& command, std::string& output) {
  output.clear();
  FILE* p = popen((command + " 2>&1").c_str(), "r");
  if (!p) return -1;
  char buf[4096];
  while (std::size_t n = std::fread(buf, 1, sizeof buf, p)) output.append(buf, n);
  const int status = pclose(p);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace fltest
