// The help a user reads: flarion-host without arguments lists every verb with the synopsis the
// verb's own usage gives (read from the verb's answer to being called bare), and the README's
// list of verbs gives the same synopses.
#include <gtest/gtest.h>

#include <cctype>
#include <sstream>
#include <string>
#include <vector>

#include "support/support.h"

namespace {

const char* const kVerbs[] = {"info",   "params",   "controls",  "objinfo", "render",   "draw",  "outlines", "press",
                              "script", "snapshot", "prerender", "births",  "simulate", "graph", "panel"};

std::vector<std::string> linesOf(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// The words of a text joined by one blank.
std::string squeezed(const std::string& text) {
  std::istringstream in(text);
  std::string out;
  for (std::string word; in >> word;) out += (out.empty() ? "" : " ") + word;
  return out;
}

// A synopsis starting on line `at` with `text`, continued by the lines after it that start with
// an optional part, "[" or "(".
std::string synopsisFrom(const std::vector<std::string>& lines, std::size_t at, std::string text) {
  for (std::size_t i = at + 1; i < lines.size(); ++i) {
    const std::size_t start = lines[i].find_first_not_of(' ');
    if (start == std::string::npos || (lines[i][start] != '[' && lines[i][start] != '(')) break;
    text += " " + lines[i];
  }
  return squeezed(text);
}

// From a verb's own usage: "usage: flarion-host VERB ...".
std::string ownSynopsis(const std::string& verb, const std::string& output) {
  const std::vector<std::string> lines = linesOf(output);
  const std::string head = "usage: flarion-host ";
  for (std::size_t i = 0; i < lines.size(); ++i)
    if (lines[i].rfind(head + verb + " ", 0) == 0) return synopsisFrom(lines, i, lines[i].substr(head.size()));
  return "";
}

// From the usage of every verb: "  VERB ...", ending at two blanks in a row when the description
// follows on the same line.
std::string listedSynopsis(const std::string& verb, const std::string& usage) {
  const std::vector<std::string> lines = linesOf(usage);
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (lines[i].rfind("  " + verb + " ", 0) != 0) continue;
    const std::string text = lines[i].substr(2);
    const std::size_t described = text.find("  ");
    return described == std::string::npos ? synopsisFrom(lines, i, text) : squeezed(text.substr(0, described));
  }
  return "";
}

// From the README's list: "- `VERB ...`", which may run over lines.
std::string readmeSynopsis(const std::string& verb, const std::string& readme) {
  const std::size_t at = readme.find("\n- `" + verb + " ");
  if (at == std::string::npos) return "";
  const std::size_t start = at + 4;
  return squeezed(readme.substr(start, readme.find('`', start) - start));
}

TEST(FlarionHostUsage, EveryVerbWithTheSynopsisOfItsOwnUsage) {
  std::string usage;
  ASSERT_EQ(fltest::runCommand(fltest::hostTool(), usage), 2) << usage;
  const std::string readme = fltest::readText(fltest::sourcePath("README.md"));
  for (const char* verb : kVerbs) {
    SCOPED_TRACE(verb);
    std::string own;
    EXPECT_EQ(fltest::runCommand(fltest::hostTool() + " " + verb, own), 2) << own;
    // info, params and objinfo have no usage of their own: they answer with every verb's.
    std::string synopsis = ownSynopsis(verb, own);
    if (synopsis.empty()) synopsis = listedSynopsis(verb, own);
    ASSERT_NE(synopsis.find(verb), std::string::npos) << own;
    EXPECT_EQ(listedSynopsis(verb, usage), synopsis) << usage;
    EXPECT_EQ(readmeSynopsis(verb, readme), synopsis);
  }
  // No other verb is listed.
  int listed = 0;
  for (const std::string& line : linesOf(usage))
    listed += line.size() > 2 && line.rfind("  ", 0) == 0 && std::islower(static_cast<unsigned char>(line[2]));
  EXPECT_EQ(listed, int(std::size(kVerbs))) << usage;
}

// births writes its files per main effect, not per layer (a layer may hold more than one): the
// list of verbs, the verb's own usage and the README say so alike.
TEST(FlarionHostUsage, BirthsIsSaidToWorkPerMainEffect) {
  std::string usage, own;
  ASSERT_EQ(fltest::runCommand(fltest::hostTool(), usage), 2) << usage;
  ASSERT_EQ(fltest::runCommand(fltest::hostTool() + " births", own), 2) << own;
  const std::string readme = fltest::readText(fltest::sourcePath("README.md"));
  const std::size_t listed = usage.find("\n  births "), bullet = readme.find("\n- `births ");
  ASSERT_NE(listed, std::string::npos) << usage;
  ASSERT_NE(bullet, std::string::npos);
  // Each account up to the next verb's.
  const std::string texts[] = {squeezed(usage.substr(listed, usage.find("\n  simulate ") - listed)), squeezed(own),
                               squeezed(readme.substr(bullet, readme.find("\n- `", bullet + 1) - bullet))};
  for (const std::string& text : texts) {
    EXPECT_NE(text.find("per main effect"), std::string::npos) << text;
    EXPECT_EQ(text.find("per layer"), std::string::npos) << text;
  }
}

}  // namespace
