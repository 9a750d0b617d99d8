// flarion-host panel, run as a user would: the example's drag from the Emitter's bottom dot onto
// the Particle wires them in one undo step at 96 and at 144 DPI, an undo leaves the project as
// it was, the pictures are the same on every run, and an events file that is not one writes
// nothing.
#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <ostream>
#include <nlohmann/json.hpp>

#include "host/project_file.h"
#include "png_image.h"
#include "support/support.h"
#include "tables/emitter_table.h"
#include "tables/particle_table.h"

namespace {

// The example's layer holds [Flarion, Emitter, Particle].
constexpr int kEmitter = 1, kParticle = 2;

struct PanelVerb : ::testing::Test {
  fltest::TempDir dir;
  fltest::ScopedEnv tmp{"TMPDIR", dir.path()};

  int run(const std::string& outdir, const std::string& args, std::string& out) {
    return fltest::runCommand(
        fltest::hostTool() + " panel " + fltest::examplePath("panel.json") + " " + outdir + " " + args, out);
  }
  static double value(const nlohmann::json& project, int effect, int32_t index) {
    return project["items"][1]["layers"][0]["effects"][effect]["params"][index - 1]["value"].get<double>();
  }
  static std::string loaded(const std::string& text) {
    return host::projectJson(host::parseProject(text, host::installedEffects()));
  }
};

struct DpiCase {
  const char* name;
  std::string args;
  int width, height;
  int boxLeft, boxMidY;  // the Particle's box in device pixels: its left edge, the middle of its height
};

TEST_F(PanelVerb, TheDragConnectsEmitterToParticleInOneStepAtEitherDpi) {
  // The Emitter is laid out at (130, 92), the Particle under it at (136, 228); the graph starts
  // 38 right of and 33 below the window's corner, so the Particle's box spans x 174 to 328 and
  // y 261 to 295 in view units (times 1.5 in device pixels at 144 DPI).
  const DpiCase runs[] = {
      {"96dpi", "--script " + fltest::examplePath("panel-connect.events"), 400, 500, 174, 278},
      {"144dpi", "--dpi 144 --size 600x750 --script " + fltest::examplePath("panel-connect-144dpi.events"), 600, 750,
       261, 417},
  };
  for (const auto& r : runs) {
    SCOPED_TRACE(r.name);
    const std::string first = dir.file(std::string(r.name) + "-1"), second = dir.file(std::string(r.name) + "-2");
    std::string out;
    ASSERT_EQ(run(first, r.args, out), 0) << out;
    EXPECT_NE(out.find("undo steps: 1\n  Flarion: connect Emitter > Particle\n"), std::string::npos) << out;
    EXPECT_EQ(out.find("alert"), std::string::npos) << out;
    const auto saved = nlohmann::json::parse(fltest::readText(first + "/project.json"));
    EXPECT_EQ(value(saved, kEmitter, fl::paramIndex(fl::EmitterParam::NodeId)), 1);
    EXPECT_EQ(value(saved, kEmitter, fl::paramIndex(fl::EmitterParam::PanelX)), 130);
    EXPECT_EQ(value(saved, kEmitter, fl::paramIndex(fl::EmitterParam::PanelY)), 92);
    EXPECT_EQ(value(saved, kParticle, fl::paramIndex(fl::ParticleParam::NodeId)), 2);
    EXPECT_EQ(value(saved, kParticle, fl::paramIndex(fl::ParticleParam::PanelX)), 136);
    EXPECT_EQ(value(saved, kParticle, fl::paramIndex(fl::ParticleParam::PanelY)), 228);
    EXPECT_EQ(value(saved, kParticle, fl::paramIndex(fl::ParticleParam::InputId)), 1);

    // A second run paints the same bytes.
    ASSERT_EQ(run(second, r.args, out), 0) << out;
    for (const char* picture : {"before", "dragging", "connected", "last"}) {
      const std::string a = fltest::readText(first + "/" + picture + ".png");
      EXPECT_FALSE(a.empty()) << picture;
      EXPECT_EQ(a, fltest::readText(second + "/" + picture + ".png")) << picture;
    }

    // During the drag the Particle, a valid drop target, is outlined in the accent colour
    // (64, 150, 243); before it, it is not.
    const auto accentNearLeftEdge = [&](const std::string& picture) {
      int w = 0, h = 0;
      const std::vector<uint32_t> px = fltest::readImage(first + "/" + picture + ".png", w, h);
      EXPECT_EQ(w, r.width);
      EXPECT_EQ(h, r.height);
      bool found = false;
      for (int x = r.boxLeft - 4; x <= r.boxLeft + 4 && !px.empty(); ++x)
        found = found || (px[std::size_t(r.boxMidY * w + x)] & 0xFFFFFF) == 0x4096F3;
      return found;
    };
    EXPECT_FALSE(accentNearLeftEdge("before"));
    EXPECT_TRUE(accentNearLeftEdge("dragging"));
    EXPECT_FALSE(accentNearLeftEdge("connected"));
  }
}

TEST_F(PanelVerb, AnUndoAtTheEndSavesTheProjectAsItWas) {
  const std::string events = dir.file("connect-undo.events");
  fltest::writeText(events, fltest::readText(fltest::examplePath("panel-connect.events")) + "undo\n");
  std::string out;
  ASSERT_EQ(run(dir.file("out"), "--script " + events, out), 0) << out;
  EXPECT_NE(out.find("undo steps: 0\n"), std::string::npos) << out;
  EXPECT_EQ(loaded(fltest::readText(dir.file("out/project.json"))),
            loaded(fltest::readText(fltest::examplePath("panel.json"))));
}

struct EventsCase {
  const char* name;
  const char* events;
  const char* steps;  // what the verb prints of the undo history
  const char* printed = "";  // and something else it prints
};

// Each event reaches the panel as its window message would: the drag lands where the pan, the
// wheels and the DPI put the nodes, and the keys, the double-click and the menu do their part.
constexpr const char* kConnected = "undo steps: 1\n  Flarion: connect Emitter > Particle\n";
const EventsCase kEventsCases[] = {
    {"right drag pans by (20, 30)", "rpress 300 400\nmove 320 430\nrrelease 320 430\npress 265 189\nmove 271 308\n"
     "release 271 308\n", kConnected},
    {"wheel a notch down: 48 up", "wheel -120\npress 245 111\nmove 251 230\nrelease 251 230\n", kConnected},
    {"wheel with Shift: 48 right", "wheel 120 shift\npress 293 159\nmove 299 278\nrelease 299 278\n", kConnected},
    {"horizontal wheel: 48 left", "hwheel 120\npress 197 159\nmove 203 278\nrelease 203 278\n", kConnected},
    {"at 144 DPI from then on", "dpi 144\npress 368 239\nmove 377 417\nrelease 377 417\n", kConnected},
    {"resized, then 144 DPI", "size 600 750\ndpi 144\npress 368 239\nmove 377 417\nrelease 377 417\n", kConnected},
    {"closed and opened again", "menu\nmenu\npress 245 159\nmove 251 278\nrelease 251 278\n", kConnected},
    {"Escape cancels the drag", "press 245 159\nmove 251 278\nkey escape\nrelease 251 278\n", "undo steps: 0\n"},
    {"losing the capture cancels it", "press 245 159\nmove 251 278\ncapture-lost\nrelease 251 278\n",
     "undo steps: 0\n"},
    {"a double-click switches the node", "dblclick 200 142\nrelease 200 142\n",
     "undo steps: 1\n  Flarion: switch off Emitter\n"},
    {"two quick presses are one", "press 200 142\nrelease 200 142\nadvance 100\npress 200 142\nrelease 200 142\n",
     "undo steps: 1\n  Flarion: switch off Emitter\n"},
    {"Delete deletes the selection", "press 200 142\nrelease 200 142\nkey delete\n",
     "undo steps: 1\n  Flarion: delete Emitter\n"},
    {"Alt and a press on the body deletes", "move 200 142 alt\npress 200 142 alt\nrelease 200 142 alt\n",
     "undo steps: 1\n  Flarion: delete Emitter\n"},
    {"Backspace deletes too", "press 200 142\nrelease 200 142\nkey backspace\n",
     "undo steps: 1\n  Flarion: delete Emitter\n"},
    {"presses 501 ms apart are two", "press 200 142\nrelease 200 142\nadvance 501\npress 200 142\nrelease 200 142\n",
     "undo steps: 0\n"},
    {"Ctrl adds to the selection",
     "press 200 142\nrelease 200 142\npress 210 278 ctrl\nrelease 210 278 ctrl\nkey delete\n",
     "undo steps: 1\n  Flarion: delete 2 nodes\n"},
    {"Shift adds to the selection",
     "press 200 142\nrelease 200 142\npress 210 278 shift\nrelease 210 278 shift\nkey delete\n",
     "undo steps: 1\n  Flarion: delete 2 nodes\n"},
    {"a toolbar button adds its node", "move 10 50\npress 10 50\nrelease 10 50\n",
     "undo steps: 1\n  Flarion: add Emitter\n"},
    {"leaving the window drops the toolbar press", "move 10 50\npress 10 50\nleave\nrelease 10 50\n",
     "undo steps: 0\n"},
    {"CR LF line ends", "press 245 159\r\nmove 251 278\r\nrelease 251 278\r\n", kConnected},
    {"reopened at the size set while open", "size 600 750\nmenu\nmenu\n", "undo steps: 0\n", "last.png (600 x 750)"},
    // After an undo the panel shows the wire until it re-reads the layer: 120 ms in front, 400 ms
    // behind; a stale wire makes the second drag no edit.
    {"behind: no re-read 200 ms after an undo",
     "press 245 159\nmove 251 278\nrelease 251 278\nidle\nundo\nbehind\nadvance 200\nidle\n"
     "press 240 162\nmove 251 278\nrelease 251 278\n",
     "undo steps: 0\n"},
    {"in front again: re-read 200 ms after an undo",
     "press 245 159\nmove 251 278\nrelease 251 278\nidle\nundo\nbehind\nfront\nadvance 200\nidle\n"
     "press 240 162\nmove 251 278\nrelease 251 278\n",
     kConnected},
    {"other keys pass on", "press 200 142\nrelease 200 142\nkey a\nkey space\nleave\nfront\nbehind\nidle\n",
     "undo steps: 0\n"},
};

// One case per events file, so they run side by side.
struct PanelEvents : PanelVerb, ::testing::WithParamInterface<EventsCase> {};

void PrintTo(const EventsCase& c, std::ostream* os) { *os << c.name; }

std::string eventsCaseName(const ::testing::TestParamInfo<EventsCase>& info) {
  std::string name;  // words joined by '_'
  for (const char c : std::string(info.param.name)) {
    if (std::isalnum(static_cast<unsigned char>(c)))
      name += c;
    else if (!name.empty() && name.back() != '_')
      name += '_';
  }
  if (name.back() == '_') name.pop_back();
  return name;
}

INSTANTIATE_TEST_SUITE_P(PanelVerb, PanelEvents, ::testing::ValuesIn(kEventsCases), eventsCaseName);

TEST_P(PanelEvents, EachEventReachesThePanelAsItsMessage) {
  const EventsCase& c = GetParam();
  const std::string events = dir.file("case.events");
  fltest::writeText(events, c.events);
  std::string out;
  ASSERT_EQ(run(dir.file("out"), "--script " + events, out), 0) << out;
  const std::size_t at = out.find("undo steps:"), end = out.find("saved ");
  ASSERT_TRUE(at != std::string::npos && end != std::string::npos) << out;
  EXPECT_EQ(out.substr(at, end - at), c.steps);
  EXPECT_NE(out.find(c.printed), std::string::npos) << out;
}

TEST_F(PanelVerb, FailuresAndBadArgumentsLeaveTheInputAlone) {
  std::string out;
  // A picture of a closed panel cannot be taken: status 1 and the project is not saved.
  const std::string events = dir.file("closed.events");
  fltest::writeText(events, "menu\npaint closed\n");
  EXPECT_EQ(run(dir.file("closed"), "--script " + events, out), 1) << out;
  EXPECT_NE(out.find(events + ":2: paint closed: the panel is not open"), std::string::npos) << out;
  EXPECT_FALSE(std::filesystem::exists(dir.file("closed/project.json")));
  // Nor can a closed panel be pressed: the first such event stops the run.
  fltest::writeText(events, "menu\nidle\npress 245 159\npaint never\n");
  EXPECT_EQ(run(dir.file("pressed"), "--script " + events, out), 1) << out;
  EXPECT_NE(out.find(events + ":3: the panel is not open"), std::string::npos) << out;
  EXPECT_FALSE(std::filesystem::exists(dir.file("pressed/project.json")));
  EXPECT_FALSE(std::filesystem::exists(dir.file("pressed/never.png")));

  // The output folder holding the input as project.json: refused before anything runs.
  const std::string input = dir.file("project.json");
  const std::string text = fltest::readText(fltest::examplePath("panel.json"));
  fltest::writeText(input, text);
  EXPECT_EQ(fltest::runCommand(fltest::hostTool() + " panel " + input + " " + dir.path(), out), 1) << out;
  EXPECT_EQ(fltest::readText(input), text);

  EXPECT_EQ(run(dir.file("x"), "--layer 9", out), 1) << out;
  for (const char* bad : {"--size 0x5", "--size 400", "--dpi 0", "--comp x", "--script", "--colour red"})
    EXPECT_EQ(run(dir.file("x"), bad, out), 2) << bad << ": " << out;
  EXPECT_FALSE(std::filesystem::exists(dir.file("x")));
}

struct BadEvents {
  std::string text;
  const char* message;  // after "EVENTS:"
};

TEST_F(PanelVerb, AnEventsFileThatIsNotOneWritesNothing) {
  const std::string tooLong(65, 'n');
  const BadEvents cases[] = {
      {"paint a\njump 1 2\n", "2: unknown event \"jump\""},
      {"# a comment\n\n  \nPress 1 2\n", "4: unknown event \"Press\""},
      {"press 10\n", "1: press: missing argument (press X Y [shift] [ctrl] [alt])"},
      {"release\n", "1: release: missing argument (release X Y [shift] [ctrl] [alt])"},
      {"idle now\n", "1: idle: too many arguments (idle)"},
      {"rpress 1 2 shift\n", "1: rpress: too many arguments (rpress X Y)"},
      {"press 1 2 shift ctrl alt shift\n", "1: press: too many arguments (press X Y [shift] [ctrl] [alt])"},
      {"press 10 x\n", "1: press y \"x\": expected a whole number from -32768 to 32767"},
      {"move +5 2\n", "1: move x \"+5\": expected a whole number from -32768 to 32767"},
      {"move 1.5 2\n", "1: move x \"1.5\": expected a whole number from -32768 to 32767"},
      {"move 32768 0\n", "1: move x 32768: must be a whole number from -32768 to 32767"},
      {"dblclick 0 -32769\n", "1: dblclick y -32769: must be a whole number from -32768 to 32767"},
      {"press 1 2 meta\n", "1: press: \"meta\" is not a modifier here (shift, ctrl or alt)"},
      {"press 1 2 shift shift\n", "1: press: shift is given twice"},
      {"wheel 120 ctrl\n", "1: wheel: \"ctrl\" is not a modifier here (shift)"},
      {"hwheel 40000\n", "1: hwheel delta 40000: must be a whole number from -32768 to 32767"},
      {"size 0 10\n", "1: size width 0: must be a whole number from 1 to 4096"},
      {"dpi ninety\n", "1: dpi dots per inch \"ninety\": expected a whole number from 1 to 960"},
      {"advance -5\n", "1: advance milliseconds -5: must be a whole number from 0 to 86400000"},
      {"key f13\n", "1: key \"f13\": not a key"},
      {"paint\n", "1: paint: missing argument (paint NAME)"},
      {"paint ../escape\n", "1: paint name \"../escape\": only letters, digits"},
      {"paint sub/name\n", "1: paint name \"sub/name\": only letters, digits"},
      {"paint .hidden\n", "1: paint name \".hidden\": not a plain file name"},
      {"paint a..b\n", "1: paint name \"a..b\": not a plain file name"},
      {"paint last\n", "1: paint name \"last\" is kept for the last frame"},
      {"paint one\nidle\npaint one\n", "3: paint name \"one\" is used twice"},
  };
  std::vector<BadEvents> all(std::begin(cases), std::end(cases));
  all.push_back({"paint " + tooLong + "\n", "1: a paint name has 1 to 64 characters"});
  // Bytes that would garble or cut the message short, and sizes past the limits.
  all.push_back({std::string("press 1 2\0 x\n", 13), "1: a control character (byte 0x00)"});
  all.push_back({"idle\nmove 1 2\x1b[31m\n", "2: a control character (byte 0x1B)"});
  all.push_back({"press " + std::string(257, '1') + " 2\n", "1: a word of 257 bytes (at most 256)"});
  std::string paints;
  for (int i = 0; i <= 1000; ++i) paints += "paint p" + std::to_string(i) + "\n";
  all.push_back({paints, "1001: more than 1000 paint events"});
  all.push_back({std::string(1 << 20, '#') + "\n", " an events file holds at most 1048576 bytes"});
  int n = 0;
  for (const BadEvents& c : all) {
    SCOPED_TRACE(c.text.substr(0, 80));
    const std::string events = dir.file("bad" + std::to_string(++n) + ".events");
    const std::string outdir = dir.file("out" + std::to_string(n));
    fltest::writeText(events, c.text);
    std::string out;
    EXPECT_EQ(run(outdir, "--script " + events, out), 1) << out;
    EXPECT_EQ(out.rfind(events + ":" + c.message, 0), 0u) << out;
    EXPECT_FALSE(std::filesystem::exists(outdir + "/project.json"));
    bool png = false;
    std::error_code ec;
    for (const auto& f : std::filesystem::directory_iterator(outdir, ec)) png = png || f.path().extension() == ".png";
    EXPECT_FALSE(png);
  }
}

}  // namespace
