#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "platform/shell.h"
#include "support/support.h"

namespace {

// A stand-in opener on PATH records the arguments it was given, one per line.
TEST(Shell, TargetIsOneArgumentAndNeverReachesAShell) {
  fltest::TempDir dir;
  const std::string record = dir.file("opened.txt");
  const std::string opener = dir.file("xdg-open");
  fltest::writeText(opener, "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\" >> '" + record + "'; done\n");
  ::chmod(opener.c_str(), 0755);
  fltest::ScopedEnv path("PATH", dir.path() + ":/usr/bin:/bin");

  const std::string target = "https://flarion.dev/a b?x=1&y=$(touch " + dir.file("pwned") + ");`id`";
  EXPECT_GT(fl::shellOpen(target.c_str()), 32);
  for (int i = 0; i < 200 && fltest::readText(record).empty(); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ(fltest::readText(record), target + "\n");
  struct stat st{};
  EXPECT_NE(::stat(dir.file("pwned").c_str(), &st), 0);
}

TEST(Shell, EmptyTargetFailsWithoutThrowing) {
  EXPECT_LE(fl::shellOpen(""), 32);
  EXPECT_LE(fl::shellOpen(nullptr), 32);
}

TEST(Shell, MissingOpenerFails) {
  fltest::TempDir dir;
  fltest::ScopedEnv path("PATH", dir.path());
  EXPECT_LE(fl::shellOpen("https://flarion.dev"), 32);
}

// An opener that cannot be run is a failure, reported without waiting for anything.
TEST(Shell, OpenerThatCannotRunFails) {
  fltest::TempDir dir;
  const std::string opener = dir.file("xdg-open");
  fltest::writeText(opener, std::string("\x7f\x45\x4c\x46garbage", 11));
  ::chmod(opener.c_str(), 0755);
  fltest::ScopedEnv path("PATH", dir.path());
  EXPECT_LE(fl::shellOpen("https://flarion.dev"), 32);
}

// An empty PATH entry, ".", or any relative entry would mean the working folder: none is searched.
TEST(Shell, WorkingFolderIsNotSearched) {
  fltest::TempDir dir;
  const std::string record = dir.file("opened.txt");
  fltest::writeText(dir.file("xdg-open"), "#!/bin/sh\necho \"$1\" > '" + record + "'\n");
  ::chmod(dir.file("xdg-open").c_str(), 0755);
  const std::string old = std::filesystem::current_path();
  std::filesystem::current_path(dir.path());
  for (const char* entries : {"::", ".:", "./:"}) {
    fltest::TempDir empty;
    fltest::ScopedEnv path("PATH", std::string(entries) + empty.path());
    EXPECT_LE(fl::shellOpen("https://flarion.dev"), 32) << entries;
  }
  std::filesystem::current_path(old);
  EXPECT_EQ(fltest::readText(record), "");
}

}  // namespace
