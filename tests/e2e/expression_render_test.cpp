// flarion-host render of the main-effect example with hostile expressions on the Emitter's Origin
// beside a reader on its Origin Z: each renders the same frames as its clean twin, where Origin
// has no expression (a text that never ends is stopped and the value before it used; one that
// changes a built-in or the host's own globals changes nothing the reader computes). A stopped
// text is switched off for the run and reported once; an honest text of nearly 64 KB gives its
// value in renders run at once. Every failing text is reported once on standard error, a great
// many of them in a bounded number of lines; a text that holds too much memory, in buffers or
// inside single steps of the engine, is stopped, reported and switched off, and renders under an
// address-space limit. A text's value is held to its parameter's range, and past what the host
// holds to the nearest it does; the main effect's own parameters carry their texts.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "e2e/png_image.h"
#include "support/support.h"
#include "tables/emitter_table.h"
#include "tables/main_table.h"
#include "tables/param_rows.h"

namespace {

nlohmann::json example() {
  std::ifstream in(fltest::sourcePath("examples/main-effect.json"));
  return nlohmann::json::parse(in);
}

// Each effect of the example's particle layer, for `edit`.
template <class F>
std::string editedExample(F&& edit) {
  nlohmann::json p = example();
  for (auto& item : p["items"])
    if (item["type"] == "comp")
      for (auto& effect : item["layers"][0]["effects"]) edit(effect);
  return p.dump();
}

// The example with these expressions on the Emitter's Origin and Origin Z ("" for none).
std::string expressionProject(const std::string& origin, const std::string& originZ) {
  return editedExample([&](nlohmann::json& effect) {
    if (effect["matchName"] != "VXFL Emitter") return;
    if (!origin.empty()) effect["params"][4]["expression"] = origin;
    if (!originZ.empty()) effect["params"][5]["expression"] = originZ;
  });
}

// Frame `frame` of the project `text` (written as NAME.json), and what the host printed.
std::vector<uint32_t> render(const fltest::TempDir& dir, const std::string& name, const std::string& text,
                             const std::string& frame, std::string* printed = nullptr) {
  fltest::writeText(dir.file(name + ".json"), text);
  std::string out;
  EXPECT_EQ(fltest::runCommand(fltest::hostTool() + " render " + dir.file(name + ".json") + " " + dir.file(name) +
                                   " --frames " + frame + "-" + frame,
                               out),
            0)
      << out;
  if (printed) *printed = out;
  int w = 0, h = 0;
  return fltest::readImage(dir.file(name + "/frame_" + std::string(4 - frame.size(), '0') + frame + ".png"), w, h);
}

// The host's own lines of what a command printed.
std::vector<std::string> hostLines(const std::string& printed) {
  std::vector<std::string> said;
  std::istringstream lines(printed);
  for (std::string line; std::getline(lines, line);)
    if (line.rfind("flarion-host", 0) == 0) said.push_back(line);
  return said;
}

// A render's exit status, its lines on standard error and its frames.
struct Rendered {
  int status = -1;
  std::vector<std::string> said;  // the host's own lines
  std::vector<std::vector<uint32_t>> frames;
};

// Frames 0 to `last` of the project `text` (written as NAME.json); `shell` goes before the command.
Rendered renderFrames(const fltest::TempDir& dir, const std::string& name, const std::string& text, int last,
                      const std::string& shell = "") {
  fltest::writeText(dir.file(name + ".json"), text);
  Rendered r;
  std::string out;
  r.status = fltest::runCommand(shell + fltest::hostTool() + " render " + dir.file(name + ".json") + " " +
                                    dir.file(name) + " --frames 0-" + std::to_string(last) + " --threads 2",
                                out);
  r.said = hostLines(out);
  for (int frame = 0; frame <= last; ++frame) {
    int w = 0, h = 0;
    r.frames.push_back(fltest::readImage(dir.file(name + "/frame_000" + std::to_string(frame) + ".png"), w, h));
  }
  return r;
}

const std::string kOriginZLine = "flarion-host: layer \"Particles\", effect 2 \"Emitter\", parameter 6 \"Origin Z\": ";

TEST(FlarionHostExpressions, HostileNeighboursRenderAsTheCleanTwin) {
  fltest::TempDir dir;
  const std::string reader =
      "value+40*Math.sin(time)+thisComp.layer(1).position[0]*0+[1,2].map(function(x){return x})[1]";
  const std::vector<uint32_t> clean = render(dir, "clean", expressionProject("", reader), "40");
  ASSERT_FALSE(clean.empty());
  // The comparison sees a change: the reader moved by a working expression beside it.
  EXPECT_NE(render(dir, "moved", expressionProject("", reader + "+30"), "40"), clean);
  const char* hostile[] = {
      "while(true){}",
      "Math.sin=function(){return 5};value",
      "thisComp={layer:function(){return {position:[999,999,999]}}};value",
      "__ls=function(){return [7,7,7]};Array.prototype.map=function(){return [9,9]};value",
      "Object.defineProperty(globalThis,'time',{get:function(){throw 1}});value",
  };
  int n = 0;
  for (const char* text : hostile)
    EXPECT_EQ(render(dir, "hostile" + std::to_string(n++), expressionProject(text, reader), "40"), clean) << text;
}

// `while(true){}` on every one-dimensional stream of the layer's effects: stopped once, then
// switched off for the rest of the run wherever it is, the frame is the clean one and standard
// error says so once, naming where it was stopped.
TEST(FlarionHostExpressions, AStoppedTextIsSwitchedOffForTheRun) {
  fltest::TempDir dir;
  const std::vector<uint32_t> clean = render(dir, "clean", example().dump(), "3");
  ASSERT_FALSE(clean.empty());
  int streams = 0;
  const std::string endless = editedExample([&](nlohmann::json& effect) {
    if (!effect.contains("params")) return;
    for (auto& param : effect["params"])
      if (param["type"] == "oneD") param["expression"] = "while(true){}", ++streams;
  });
  ASSERT_GT(streams, 50);
  std::string printed;
  EXPECT_EQ(render(dir, "endless", endless, "3", &printed), clean);
  std::size_t reports = 0;
  for (std::size_t at = 0; (at = printed.find("switched off for the rest of the run", at)) != std::string::npos; ++at)
    ++reports;
  EXPECT_EQ(reports, 1u) << printed;
  EXPECT_NE(printed.find("flarion-host: layer \"Particles\", effect "), std::string::npos) << printed;
  // The parameter by its index and its name, as the project loader names it.
  EXPECT_TRUE(
      std::regex_search(printed, std::regex("effect [0-9]+ \"[^\"]+\", parameter [0-9]+ \"[^\"]+\": expression")))
      << printed;
}

// A typo on Origin Z, a throw on Origin and the bounded built-ins' refusal on Particles Per Second,
// in one render of three frames: the frames are the clean twin's, the exit status 0, and each text
// gives one line on standard error naming its place and the engine's message.
TEST(FlarionHostExpressions, EachFailureReportedOnce) {
  fltest::TempDir dir;
  const Rendered clean = renderFrames(dir, "clean", example().dump(), 2);
  ASSERT_EQ(clean.status, 0);
  ASSERT_TRUE(clean.said.empty()) << clean.said.front();
  ASSERT_FALSE(clean.frames[2].empty());
  const std::string failing = editedExample([&](nlohmann::json& effect) {
    if (effect["matchName"] != "VXFL Emitter") return;
    effect["params"][3]["expression"] = "var s='a'.repeat(1<<18);s.lastIndexOf(s.slice(1<<17)+'b')";
    effect["params"][4]["expression"] = "throw new Error('boom')";
    effect["params"][5]["expression"] = "Math.sine(time)";
  });
  const Rendered r = renderFrames(dir, "failing", failing, 2);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.frames, clean.frames);
  std::vector<std::string> said = r.said;
  std::sort(said.begin(), said.end());
  const std::string emitter = "flarion-host: layer \"Particles\", effect 2 \"Emitter\", parameter ";
  EXPECT_EQ(said, (std::vector<std::string>{
                      emitter + "4 \"Particles Per Second\": expression failed: RangeError: a search for 131073 "
                                "characters in 262144: more than the 268435456 comparisons an expression may ask of "
                                "one call",
                      emitter + "5 \"Origin\": expression failed: Error: boom",
                      kOriginZLine + "expression failed: TypeError: Math.sine is not a function",
                  }));
}

// Every verb that evaluates expressions reports a failing text as render does, once: Origin Z
// throwing, or the layer's position for outlines (which reads no Emitter).
TEST(FlarionHostExpressions, EveryVerbReportsAFailureOnce) {
  fltest::TempDir dir;
  const std::string originZ = dir.file("originZ.json");
  fltest::writeText(originZ, expressionProject("", "throw new Error('boom')"));
  nlohmann::json moved = example();
  for (auto& item : moved["items"])
    if (item["type"] == "comp")
      item["layers"][0]["transform"] = {
          {"position", {{"value", {0, 0, 0}}, {"expression", "throw new Error('moved')"}}}};
  const std::string position = dir.file("position.json");
  fltest::writeText(position, moved.dump());
  const std::string boom = kOriginZLine + "expression failed: Error: boom";
  const std::pair<std::string, std::string> verbs[] = {
      {"snapshot " + originZ + " --frame 1", boom},
      {"simulate " + originZ + " " + dir.file("simulated") + " --frames 0-1", boom},
      {"births " + originZ + " " + dir.file("births") + " --frames 0-1", boom},
      {"prerender " + originZ + " --frames 0-1", boom},
      {"outlines " + position + " " + dir.file("outlines") + " --frame 1",
       "flarion-host: layer \"Particles\", position: expression failed: Error: moved"},
  };
  for (const auto& [command, line] : verbs) {
    std::string out;
    EXPECT_EQ(fltest::runCommand(fltest::hostTool() + " " + command, out), 0) << command << "\n" << out;
    EXPECT_EQ(hostLines(out), std::vector<std::string>{line}) << command;
  }
}

// The example with `edit` on parameter `index` (counted from 1) of its effect `matchName`.
template <class F>
std::string withParam(const std::string& matchName, int32_t index, F&& edit) {
  return editedExample([&](nlohmann::json& effect) {
    if (effect["matchName"] == matchName) edit(effect["params"][std::size_t(index - 1)]);
  });
}

constexpr int32_t kPerSecond = fl::paramIndex(fl::EmitterParam::ParticlesPerSecond);

// The lights example, its footage found from the test's own folder too.
nlohmann::json lightsExample() {
  std::ifstream in(fltest::sourcePath("examples/lights.json"));
  nlohmann::json lights = nlohmann::json::parse(in);
  for (auto& item : lights["items"])
    if (item["type"] == "footage") item["path"] = fltest::sourcePath(item["path"].get<std::string>());
  return lights;
}

// The Emitter's "Particles Per Second" (valid 0 to 1,000,000) as the text "2e6" renders as the
// stored maximum does, and the text "1e308" is handed to the effect as the maximum: its snapshot's
// track.
TEST(FlarionHostExpressions, AValueIsHeldToItsParameter) {
  fltest::TempDir dir;
  const auto text = [](const char* t) { return [t](nlohmann::json& p) { p["expression"] = t; }; };
  const std::vector<uint32_t> maximum =
      render(dir, "maximum", withParam("VXFL Emitter", kPerSecond, [](nlohmann::json& p) { p["value"] = 1e6; }), "1");
  ASSERT_FALSE(maximum.empty());
  ASSERT_NE(render(dir, "clean", example().dump(), "1"), maximum);  // 300 a second in the example
  std::string printed;
  EXPECT_EQ(render(dir, "twice", withParam("VXFL Emitter", kPerSecond, text("2e6")), "1", &printed), maximum);
  EXPECT_EQ(hostLines(printed), std::vector<std::string>{});
  fltest::writeText(dir.file("huge.json"), withParam("VXFL Emitter", kPerSecond, text("1e308")));
  std::string out;
  ASSERT_EQ(fltest::runCommand(fltest::hostTool() + " snapshot " + dir.file("huge.json") + " --frame 0", out), 0)
      << out;
  const nlohmann::json snapshot = nlohmann::json::parse(out);
  const nlohmann::json& tracks = snapshot["nodes"]["emitters"][0]["tracks"];
  const auto found =
      std::find_if(tracks.begin(), tracks.end(), [](const nlohmann::json& t) { return t["param"] == kPerSecond; });
  ASSERT_NE(found, tracks.end());
  const nlohmann::json& track = *found;
  EXPECT_EQ(track["expression"], true);
  EXPECT_EQ(track["value"][0], 1e6);
}

// A value past what the host holds is held at the nearest it does. The main effect's HDRI "Rotate X"
// of the lights example, an angle it checks out in 16.16 fixed point (to ±32768 degrees): the text
// "1e308" renders as "1e10" does, "-1e308" as "-1e10", and neither as 0. The Emitter's "Origin" of
// the main-effect example, which emission draws in float: [1e308,1e308] and [3.5e38,3.5e38] render
// as [1e9,1e9] does, off the layer, not as [0,0] at its corner.
TEST(FlarionHostExpressions, ValuesPastTheHostsRangeAreHeldAtItsEnds) {
  fltest::TempDir dir;
  const auto rotateX = [&](const std::string& name, const char* text) {
    nlohmann::json lights = lightsExample();
    for (auto& item : lights["items"])
      if (item["type"] == "comp")
        for (auto& effect : item["layers"][0]["effects"])
          if (effect["matchName"] == "VXFL Flarion")
            effect["params"][std::size_t(fl::paramIndex(fl::MainParam::RotateX) - 1)]["expression"] = text;
    return render(dir, name, lights.dump(), "10");  // frame 0 has no particles yet
  };
  const std::vector<uint32_t> none = rotateX("zero", "0"), up = rotateX("up", "1e10"), down = rotateX("down", "-1e10");
  ASSERT_FALSE(none.empty());
  ASSERT_NE(up, none);
  ASSERT_NE(down, none);
  EXPECT_EQ(rotateX("huge", "1e308"), up);
  EXPECT_EQ(rotateX("beyondFloat", "3.5e38"), up);
  EXPECT_EQ(rotateX("hugeBelow", "-1e308"), down);

  const auto origin = [&](const std::string& name, const char* text) {
    return render(dir, name, expressionProject(text, ""), "1");
  };
  const std::vector<uint32_t> corner = origin("corner", "[0,0]"), off = origin("off", "[1e9,1e9]");
  ASSERT_FALSE(corner.empty());
  ASSERT_NE(off, corner);
  int n = 0;
  for (const char* text : {"[1e308,1e308]", "[3.5e38,3.5e38]", "[-1e308,-3.5e38]"})
    EXPECT_EQ(origin("far" + std::to_string(n++), text), off) << text;
}

// The main effect's own parameters carry their texts: "Render Output" (a popup) as the text "3"
// renders as the stored 3 does, not as the example's 1; a throw on "Fog Color" is reported once,
// naming the effect and the parameter, and the frame is the clean one. A throw on a light's
// intensity names the stream too.
TEST(FlarionHostExpressions, TheMainEffectsOwnParametersCarryTheirTexts) {
  fltest::TempDir dir;
  const std::vector<uint32_t> clean = render(dir, "clean", example().dump(), "1");
  ASSERT_FALSE(clean.empty());
  const std::vector<uint32_t> three = render(
      dir, "stored",
      withParam("VXFL Flarion", fl::paramIndex(fl::MainParam::RenderOutput), [](nlohmann::json& p) { p["value"] = 3; }),
      "1");
  ASSERT_NE(three, clean);
  std::string printed;
  EXPECT_EQ(render(dir, "text",
                   withParam("VXFL Flarion", fl::paramIndex(fl::MainParam::RenderOutput),
                             [](nlohmann::json& p) { p["expression"] = "3"; }),
                   "1", &printed),
            three);
  EXPECT_EQ(hostLines(printed), std::vector<std::string>{});
  EXPECT_EQ(render(dir, "fog",
                   withParam("VXFL Flarion", fl::paramIndex(fl::MainParam::FogColor),
                             [](nlohmann::json& p) { p["expression"] = "throw new Error('fog')"; }),
                   "1", &printed),
            clean);
  EXPECT_EQ(hostLines(printed),
            std::vector<std::string>{
                "flarion-host: layer \"Particles\", effect 1 \"Flarion\", parameter 63 \"Color\": expression failed: "
                "Error: fog"});
  nlohmann::json lights = lightsExample();
  int lit = 0;
  for (auto& item : lights["items"])
    if (item["type"] == "comp")
      for (auto& layer : item["layers"])
        if (layer["name"] == "Key Spot")
          layer["light"]["intensity"] = {{"value", 80}, {"expression", "throw new Error('dim')"}}, ++lit;
  ASSERT_EQ(lit, 1);
  fltest::writeText(dir.file("lights.json"), lights.dump());
  std::string out;
  EXPECT_EQ(
      fltest::runCommand(
          fltest::hostTool() + " render " + dir.file("lights.json") + " " + dir.file("lights") + " --frames 0-0", out),
      0)
      << out;
  EXPECT_EQ(hostLines(out),
            std::vector<std::string>{"flarion-host: layer \"Key Spot\", intensity: expression failed: Error: dim"});
}

// A distinct failing text on every one-dimensional stream of the node-graph example's effects that
// has none (27 of them are read by frame 0): the first 20 that fail are named a line each, then one
// line counts the others.
TEST(FlarionHostExpressions, ManyFailingTextsGiveBoundedLines) {
  fltest::TempDir dir;
  std::ifstream in(fltest::sourcePath("examples/scene.json"));
  nlohmann::json failing = nlohmann::json::parse(in);
  int streams = 0;
  for (auto& item : failing["items"]) {
    if (!item.contains("layers")) continue;
    for (auto& layer : item["layers"]) {
      if (!layer.contains("effects")) continue;
      for (auto& effect : layer["effects"]) {
        if (!effect.contains("params")) continue;
        for (auto& param : effect["params"])
          if (param["type"] == "oneD" && !param.contains("expression"))
            param["expression"] = "throw new Error('number " + std::to_string(++streams) + "')";
      }
    }
  }
  ASSERT_GT(streams, 21);
  const Rendered r = renderFrames(dir, "failing", failing.dump(), 0);
  EXPECT_EQ(r.status, 0);
  ASSERT_EQ(r.said.size(), 21u);
  const std::regex named(
      "flarion-host: layer \"[^\"]+\", effect [0-9]+ \"[^\"]+\", parameter [0-9]+ \"[^\"]+\": "
      "expression failed: Error: number [0-9]+");
  for (std::size_t i = 0; i < 20; ++i) EXPECT_TRUE(std::regex_match(r.said[i], named)) << r.said[i];
  std::smatch count;
  ASSERT_TRUE(std::regex_match(r.said[20], count,
                               std::regex("flarion-host: ([0-9]+) more expressions failed in this run; only the "
                                          "first 20 are named")))
      << r.said[20];
  EXPECT_GE(std::stoi(count[1]), 1);
  EXPECT_LE(std::stoi(count[1]) + 20, streams);
}

// Texts that take buffers without end, in loops or in straight code, under an address-space limit
// of 4,000,000 KiB (some 1.3 GiB more than the render's own at two threads with the expression
// engine started): each is stopped at the memory bound, before the process reserves much past it
// (the typed arrays' loop reserved 21 GB and made the host's next allocation fail; buffers in
// straight code reached no measure at all), reported once and switched off. A buffer that would
// take the engine past the bound is refused before it is made, one of nearly 2 GiB too. So are
// texts whose memory is taken inside single steps of the engine, between two of its checks:
// strings of 2^29 characters joined by `+` made whole as map keys eight times (8.4 GB without a
// bound where the engine allocates), compared four times, and two of 2^28 compared as the last
// step (each evaluation held twice the bound and gave its value), stopped where the engine
// allocates. The frames are the clean twin's.
TEST(FlarionHostExpressions, MemoryHogsRenderUnderAnAddressSpaceLimit) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "the sanitizers reserve terabytes of address space for their shadow memory";
#endif
  fltest::TempDir dir;
  const std::string limit = "ulimit -v 4000000 && exec ";
  const Rendered clean = renderFrames(dir, "clean", example().dump(), 2, limit);
  ASSERT_EQ(clean.status, 0);
  std::string forty = "var a0=new ArrayBuffer(1<<26)";  // 64 MiB each, 2.5 GiB in all
  for (int i = 1; i < 40; ++i) forty += ",a" + std::to_string(i) + "=new ArrayBuffer(1<<26)";
  std::string keys = "var s='x';for(var i=0;i<29;i++)s+=s;var m=new Map();";
  for (const char c : std::string("abcdefgh")) keys += "m.set(s+'" + std::string(1, c) + "',1);";
  std::string comparisons = "var s='x';for(var i=0;i<28;i++)s+=s;var r=0;";
  for (int i = 0; i < 4; ++i) comparisons += "r+=((s+'a')==(s+'b'))?1:0;";
  const std::string texts[] = {
      "var a=[];for(;;)a.push(new ArrayBuffer(1<<24));0",
      "var k=[];for(;;)k.push(new Float64Array(1<<22))",
      "var a=new ArrayBuffer(2**31-1),b=new ArrayBuffer(2**31-1),c=new ArrayBuffer(2**31-1),"
      "d=new ArrayBuffer(2**31-1);value",
      forty + ";value",
      keys + "m.size",
      comparisons + "r",
      "var s='x'.repeat(1<<18),t='x'.repeat(1<<18);for(var i=0;i<10;i++){s=s+s;t=t+t;}(s==t)?1:0",
  };
  int n = 0;
  for (const std::string& text : texts) {
    const Rendered r = renderFrames(dir, "hog" + std::to_string(n++), expressionProject("", text), 2, limit);
    EXPECT_EQ(r.status, 0) << text;
    EXPECT_EQ(r.frames, clean.frames) << text;
    EXPECT_EQ(r.said, std::vector<std::string>{kOriginZLine + "expression stopped: the expression held more than 256 "
                                                              "MiB; switched off for the rest of the run"})
        << text;
  }
}

// Texts near the bound: 224 MiB made whole at once, then 1,200 strings of 32 KiB made whole and kept
// in straight code, then new objects written into 1,800 older ones, whose record of such writes
// (tables the engine cannot do without) grows past the bound; and an evaluation that made 200 MiB
// in a loop and then 2,500 such strings in straight code, holding 280 MiB at its most, though
// nothing once it returned. Each is stopped, reported once and switched off, and the frames
// are the clean twin's (the first ended the process of SIGSEGV, the second gave its value at every
// evaluation).
TEST(FlarionHostExpressions, TextsNearTheBoundAreStoppedNotEnded) {
  fltest::TempDir dir;
  const Rendered clean = renderFrames(dir, "clean", example().dump(), 1);
  ASSERT_EQ(clean.status, 0);
  const auto pieces = [](int n) {
    std::string all;
    for (int i = 0; i < n; ++i) {
      const std::string k = "k" + std::to_string(i);
      all += "var " + k + "=s+" + std::to_string(i) + ";" + k + "<'y';";
    }
    return all;
  };
  std::string writes;
  for (int i = 0; i < 1800; ++i) writes += "objs[" + std::to_string(i) + "].p={};";
  const std::string texts[] = {
      "var objs=[];for(var i=0;i<1800;i++)objs.push({a:1});for(var j=0;j<300000;j++)({b:j});var s='x'.repeat(32000);"
      "var x='x'.repeat(1<<18),r=x,r2,r3;for(var i=0;i<9;i++){if(i==8)r2=r;if(i==7)r3=r;r+=r;}var "
      "big=r+r2+r3;big<'y';" +
          pieces(1200) + writes + "value",
      "var a=[],s='x'.repeat(32000);for(var i=0;i<6400;i++){a.push(s+i);a[i]<'y';}" + pieces(2500) + "value",
  };
  int n = 0;
  for (const std::string& text : texts) {
    const Rendered r = renderFrames(dir, "near" + std::to_string(n++), expressionProject("", text), 1);
    EXPECT_EQ(r.status, 0) << n;
    EXPECT_EQ(r.frames, clean.frames) << n;
    // Stopped for its memory or, on a busy machine or under a sanitizer, for its time first (its
    // 64 KiB are compiled twice, once to measure what compiling them takes): never ended.
    const std::string held = "expression stopped: the expression held more than 256 MiB",
                      slow = "expression stopped after 1 s of processor time",
                      off = "; switched off for the rest of the run";
    EXPECT_TRUE(r.said == std::vector<std::string>{kOriginZLine + held + off} ||
                r.said == std::vector<std::string>{kOriginZLine + slow + off})
        << n << ": " << (r.said.empty() ? "" : r.said.front());
  }
}

// A text of nearly 64 KB (2,000 declarations, then a sum worth 100) on Origin Z gives 100 in each
// of eight renders run at once: making it ready to run, counted with its evaluation, takes a small
// part of the second.
TEST(FlarionHostExpressions, ALongHonestTextUnderLoad) {
  fltest::TempDir dir;
  std::string text;
  for (int i = 0; i < 2000; ++i) text += "var v" + std::to_string(1000 + i) + " = 0.0625; //ok\n";
  for (int i = 0; i < 1600; ++i) text += (i ? "+v" : "v") + std::to_string(1000 + i);
  ASSERT_GT(text.size(), 58000u);
  ASSERT_LT(text.size(), 65536u);
  const std::vector<uint32_t> hundred = render(dir, "hundred", expressionProject("", "100"), "3");
  ASSERT_FALSE(hundred.empty());
  ASSERT_NE(render(dir, "clean", example().dump(), "3"), hundred);  // Origin Z is not 100 before
  fltest::writeText(dir.file("long.json"), expressionProject("", text));
  std::vector<std::thread> renders;
  std::vector<std::string> printed(8);
  std::vector<int> status(8, -1);
  for (int i = 0; i < 8; ++i)
    renders.emplace_back([&, i] {
      status[std::size_t(i)] = fltest::runCommand(fltest::hostTool() + " render " + dir.file("long.json") + " " +
                                                      dir.file("long" + std::to_string(i)) + " --frames 3-3",
                                                  printed[std::size_t(i)]);
    });
  for (std::thread& t : renders) t.join();
  for (int i = 0; i < 8; ++i) {
    EXPECT_EQ(status[std::size_t(i)], 0) << printed[std::size_t(i)];
    int w = 0, h = 0;
    EXPECT_EQ(fltest::readImage(dir.file("long" + std::to_string(i) + "/frame_0003.png"), w, h), hundred) << i;
  }
}

}  // namespace
