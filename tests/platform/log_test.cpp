#include <gtest/gtest.h>

#include <cctype>
#include <string>

#include "platform/log.h"
#include "support/support.h"

namespace {

TEST(Log, AppendsStampedLinesToTheTemporaryFolder) {
  fltest::TempDir dir;
  fltest::ScopedEnv env("TMPDIR", dir.path() + "/");
  fl::logLine("GPU setup (%s) failed: %s", "OpenCL", "no device");
  fl::logLine("%d%%", 5);
  const auto lines = fltest::readLines(dir.file("Flarion.log"));
  ASSERT_EQ(lines.size(), 2u);
  // "YYYY-mm-dd HH:MM:SS " before the message.
  const std::string shape = "dddd-dd-dd dd:dd:dd ";
  ASSERT_GE(lines[0].size(), shape.size());
  for (std::size_t i = 0; i < shape.size(); ++i) {
    if (shape[i] == 'd')
      EXPECT_TRUE(std::isdigit(static_cast<unsigned char>(lines[0][i]))) << lines[0];
    else
      EXPECT_EQ(lines[0][i], shape[i]) << lines[0];
  }
  EXPECT_EQ(lines[0].substr(20), "GPU setup (OpenCL) failed: no device");
  EXPECT_EQ(lines[1].substr(20), "5%");
}

TEST(Log, LongMessagesAreCut) {
  fltest::TempDir dir;
  fltest::ScopedEnv env("TMPDIR", dir.path());
  fl::logLine("%s", std::string(5000, 'x').c_str());
  const auto lines = fltest::readLines(dir.file("Flarion.log"));
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].size(), 20u + 2047u);
}

// Beyond 2 MiB the file is emptied before the next line; at exactly 2 MiB it is not.
TEST(Log, EmptiedPastTwoMebibytes) {
  for (const std::size_t size : {std::size_t(0x200000), std::size_t(0x200001)}) {
    fltest::TempDir dir;
    fltest::ScopedEnv env("TMPDIR", dir.path());
    fltest::writeText(dir.file("Flarion.log"), std::string(size, 'o'));
    fl::logLine("next");
    const std::string text = fltest::readText(dir.file("Flarion.log"));
    if (size == 0x200000) {
      EXPECT_EQ(text.size(), size + 25u);
    } else {
      EXPECT_EQ(text.size(), 25u);
    }
    EXPECT_EQ(text.substr(text.size() - 5), "next\n");
  }
}

// The temporary folder is shared: what another user leaves at the log's name drops the line.
TEST(Log, LinksAndFifosAtItsNameDropTheLine) {
  fltest::TempDir dir;
  fltest::ScopedEnv env("TMPDIR", dir.path());
  fltest::expectLogNameTakenIsLeftAlone(dir, [] { fl::logLine("dropped"); });
}

TEST(Log, UnwritableFolderDropsTheLine) {
  fltest::ScopedEnv env("TMPDIR", "/nonexistent/folder");
  fl::logLine("dropped");  // must simply return
}

}  // namespace
