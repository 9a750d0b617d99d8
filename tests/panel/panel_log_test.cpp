// The panel's log lines: cut at whole characters within the line limit, CR LF at the end, the
// log emptied once it is too big, none for an overlong temporary folder or when another user took
// its name, and the module's load and unload lines around everything it writes.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "panel/panel_log.h"
#include "panel_entry_fixture.h"
#include "support/support.h"

namespace fltest {
namespace {

constexpr std::size_t kPrefix = 27;  // "YYYY-mm-dd HH:MM:SS panel: "

TEST(PanelLog, LongLinesAreCutAtWholeCharactersAndEndInCrLf) {
  TempDir dir;
  ScopedEnv tmp("TMPDIR", dir.path());
  // Text room is 1,397 - 27 = 1,370 bytes. "é" is 2 bytes, "€" 3: a cut there would split them.
  struct Row {
    std::string text;
    std::size_t textKept;
  };
  const Row rows[] = {
      {std::string(1369, 'a') + "é" + "b", 1369},      // "é" would end at 1,371
      {std::string(1368, 'a') + "é" + "b", 1370},      // "é" ends exactly at 1,370
      {std::string(1368, 'a') + "€" + "b", 1368},      // "€" would end at 1,371
      {std::string(1367, 'a') + "€", 1370},            // fits whole
      {"short", 5},
  };
  for (const Row& r : rows) {
    std::remove(dir.file("Flarion.log").c_str());
    fl::panel::appendLogLine(r.text.c_str());
    const std::string log = readText(dir.file("Flarion.log"));
    ASSERT_GE(log.size(), kPrefix + 2);
    EXPECT_EQ(log.substr(kPrefix - 7, 7), "panel: ");
    EXPECT_EQ(log.substr(log.size() - 2), "\r\n");
    EXPECT_EQ(log.size() - 2 - kPrefix, r.textKept) << r.text.size();
    EXPECT_LE(log.size() - 2, 1397u);
    EXPECT_EQ(log.substr(kPrefix, r.textKept), r.text.substr(0, r.textKept));
  }
  // A null text still writes the line.
  std::remove(dir.file("Flarion.log").c_str());
  fl::panel::appendLogLine(nullptr);
  EXPECT_EQ(readText(dir.file("Flarion.log")).size(), kPrefix + 2);
}

TEST(PanelLog, TheFormatCutKeepsWholeCharacters) {
  TempDir dir;
  ScopedEnv tmp("TMPDIR", dir.path());
  // 1,022 bytes then "€": the 1,024-byte buffer holds 1,023, which would split it.
  fl::panel::panelLog("%s€", std::string(1022, 'x').c_str());
  const std::string log = readText(dir.file("Flarion.log"));
  EXPECT_EQ(log.size(), kPrefix + 1022 + 2);
}

TEST(PanelLog, AnOverlongLogIsEmptiedFirstAndALongFolderHasNone) {
  TempDir dir;
  {
    ScopedEnv tmp("TMPDIR", dir.path());
    writeText(dir.file("Flarion.log"), std::string(2097152, 'o'));
    fl::panel::appendLogLine("kept");  // at the limit: appended
    EXPECT_EQ(readText(dir.file("Flarion.log")).size(), 2097152 + kPrefix + 4 + 2);
    fl::panel::appendLogLine("fresh");  // above it: emptied first
    EXPECT_EQ(readText(dir.file("Flarion.log")).size(), kPrefix + 5 + 2);
  }
  // A folder path of 228 characters still has the log; one of 229 has none.
  std::string edge = dir.path() + "/";
  edge += std::string(228 - edge.size(), 'e');
  std::filesystem::create_directories(edge);
  {
    ScopedEnv tmp("TMPDIR", edge);
    fl::panel::appendLogLine("written");
    EXPECT_TRUE(std::filesystem::exists(edge + "/Flarion.log"));
  }
  std::string deep = dir.path() + "/";
  deep += std::string(229 - deep.size(), 'd');
  ASSERT_EQ(deep.size(), 229u);
  std::filesystem::create_directories(deep);
  ScopedEnv tmp("TMPDIR", deep);
  fl::panel::appendLogLine("nothing");
  EXPECT_FALSE(std::filesystem::exists(deep + "/Flarion.log"));
}

// The panel writes the same shared log as the effects: what another user leaves at its name is
// not written through, emptied or waited on (the host loading the panel would hang on a FIFO).
TEST(PanelLog, LinksAndFifosAtItsNameDropTheLine) {
  TempDir dir;
  ScopedEnv tmp("TMPDIR", dir.path());
  expectLogNameTakenIsLeftAlone(dir, [] { fl::panel::appendLogLine("dropped"); });
}

TEST(PanelLog, LoadAndUnloadFrameTheModulesLines) {
  host::Host h;
  LoadedPanel panel;
  panel.start(h);
  panel.stop(h);
  const auto lines = panel.lines();
  ASSERT_GE(lines.size(), 3u);
  EXPECT_EQ(lines.front().rfind("loaded " + panel.dir.path() + "/FlarionPanel.so (in /", 0), 0u) << lines.front();
  EXPECT_NE(lines.front().find("test_panel)"), std::string::npos) << lines.front();
  EXPECT_EQ(lines.back(), "unloaded");
  EXPECT_EQ(h.leaks(), "");
}

}  // namespace
}  // namespace fltest
