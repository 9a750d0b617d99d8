// flarion-host render of the main-effect example with hostile expressions on the Emitter's Origin
// beside a reader on its Origin Z: each renders the same frames as its clean twin, where Origin
// has no expression (a text that never ends is stopped and the value before it used; one that
// changes a built-in or the host's own globals changes nothing the reader computes). A stopped
// text is switched off for the run and reported once; an honest text of nearly 64 KB gives its
// value in renders run at once.
#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <string>
#include <thread>

#include <nlohmann/json.hpp>

#include "e2e/png_image.h"
#include "support/support.h"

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

TEST(FlarionHostExpressions, HostileNeighboursRenderAsTheCleanTwin) {
  fltest::TempDir dir;
  const std::string reader = "value+40*Math.sin(time)+thisComp.layer(1).position[0]*0+[1,2].map(function(x){return x})[1]";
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
  EXPECT_TRUE(std::regex_search(printed, std::regex("effect [0-9]+ \"[^\"]+\", parameter [0-9]+ \"[^\"]+\": expression")))
      << printed;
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
