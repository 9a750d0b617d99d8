// The verbs that work over a main effect's layer (births, simulate, outlines, prerender) take the
// layer as render takes it: footage that cannot be read fails them as it fails render's frame,
// with the layer, the file and the system's reason, and a main effect switched off is left out.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "support/support.h"

namespace {

// examples/births.json (a Shapes solid and a Title text, a main effect on each), its Shapes
// layer's source made footage at `path`.
nlohmann::json birthsOverFootage(const std::string& path) {
  nlohmann::json project = nlohmann::json::parse(fltest::readText(fltest::sourcePath("examples/births.json")));
  for (auto& item : project["items"])
    if (item["type"] == "solid") item = {{"id", item["id"]}, {"type", "footage"}, {"name", "plate"}, {"path", path}};
  return project;
}

// Each verb that reads the layer, with what follows the project on its command line (OUT the
// output folder), at frame 1.
struct LayerVerb {
  const char* verb;
  const char* args;
};
constexpr LayerVerb kLayerVerbs[] = {{"births", " OUT --frames 1"},
                                     {"simulate", " OUT --frames 1"},
                                     {"outlines", " OUT --frame 1"},
                                     {"prerender", " --frames 1"},
                                     {"render", " OUT --frames 1"}};

std::string verbLine(const LayerVerb& v, const std::string& project, const std::string& out) {
  std::string args = v.args;
  if (const std::size_t at = args.find("OUT"); at != std::string::npos) args.replace(at, 3, out);
  return fltest::hostTool() + " " + v.verb + " " + project + args;
}

TEST(VerbsAsRender, FootageThatCannotBeReadFailsTheFrameWithTheSystemsReason) {
  fltest::TempDir dir;
  fltest::ScopedEnv tmp("TMPDIR", dir.path());
  fltest::writeText(dir.file("plain"), "");
  fltest::writeText(dir.file("refused.jpg"), fltest::jpegOfAnOverlongHuffmanTable());
  std::filesystem::create_directory(dir.file("folder.png"));
  struct Source {
    std::string file, why;
  };
  std::vector<Source> sources = {
      {"missing.png", "cannot open (No such file or directory)"},
      {"plain/under.png", "cannot open (Not a directory)"},
      {"folder.png", "not a regular file"},
      {"refused.jpg", "Bogus Huffman table definition"},
  };
  // Permissions do not stop the superuser: the refused file is tried only where they do.
  if (::geteuid() != 0) {
    fltest::writeText(dir.file("locked.jpg"), fltest::jpegOfAnOverlongHuffmanTable());
    ASSERT_EQ(::chmod(dir.file("locked.jpg").c_str(), 0), 0);
    sources.push_back({"locked.jpg", "cannot open (Permission denied)"});
  }
  for (const Source& s : sources) {
    const std::string project = dir.file("p.json"), path = dir.file(s.file);
    fltest::writeText(project, birthsOverFootage(path).dump());
    for (const LayerVerb& v : kLayerVerbs) {
      SCOPED_TRACE(std::string(v.verb) + " over " + s.file);
      std::string errors;  // standard error alone
      EXPECT_EQ(fltest::runCommand("(" + verbLine(v, project, dir.file("out")) + " >/dev/null)", errors), 1);
      EXPECT_NE(errors.find("frame 1: layer 1 \"Shapes\": cannot read \"" + path + "\": " + s.why + "\n"),
                std::string::npos)
          << errors;
    }
  }
}

// A main effect whose "active" is false is not worked out, as render leaves it out: the verbs say
// so, work out the other, and fail when none is left.
TEST(VerbsAsRender, AMainEffectSwitchedOffIsLeftOut) {
  fltest::TempDir dir;
  fltest::ScopedEnv tmp("TMPDIR", dir.path());
  nlohmann::json project = nlohmann::json::parse(fltest::readText(fltest::sourcePath("examples/births.json")));
  auto& layers = project["items"][1]["layers"];
  ASSERT_EQ(layers[0]["name"], "Shapes");
  ASSERT_EQ(layers[0]["effects"][0]["matchName"], "VXFL Flarion");
  layers[0]["effects"][0]["active"] = false;
  const std::string one = dir.file("one.json"), none = dir.file("none.json");
  fltest::writeText(one, project.dump());
  layers[1]["effects"][0]["active"] = false;
  fltest::writeText(none, project.dump());
  const std::string off =
      ": layer 1 \"Shapes\" effect 0 \"VXFL Flarion\" is switched off: left out, as render "
      "leaves it out\n";
  const struct {
    LayerVerb verb;
    std::string worked, leftOut;  // in standard output: a line of the Title's effect, none of the Shapes'
  } cases[] = {
      {{"births", " OUT --frames 1"}, "/layer2_0001.csv ", "/layer1_"},
      {{"simulate", " OUT --frames 1"}, "layer 2 effect 0 frame 1 row 0 ", "layer 1 effect 0"},
      {{"prerender", " --frames 1"}, "frame 1 layer 2 effect 0\n", "layer 1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.verb.verb);
    std::string out, errors;
    EXPECT_EQ(fltest::runCommand("(" + verbLine(c.verb, one, dir.file("out")) + " 2>/dev/null)", out), 0) << out;
    EXPECT_NE(out.find(c.worked), std::string::npos) << out;
    EXPECT_EQ(out.find(c.leftOut), std::string::npos) << out;
    EXPECT_EQ(fltest::runCommand("(" + verbLine(c.verb, one, dir.file("out")) + " >/dev/null)", errors), 0);
    EXPECT_EQ(errors, one + off);
    EXPECT_EQ(fltest::runCommand("(" + verbLine(c.verb, none, dir.file("out")) + " >/dev/null)", errors), 1);
    EXPECT_NE(errors.find(none + off), std::string::npos) << errors;
    EXPECT_NE(errors.find(none + ": no \"VXFL Flarion\" effect switched on in comp 2\n"), std::string::npos) << errors;
  }
}

}  // namespace
