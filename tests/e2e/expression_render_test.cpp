// flarion-host render of the main-effect example with hostile expressions on the Emitter's Origin
// beside a reader on its Origin Z: each renders the same frames as its clean twin, where Origin
// has no expression (a text that never ends is stopped and the value before it used; one that
// changes a built-in or the host's own globals changes nothing the reader computes).
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include <nlohmann/json.hpp>

#include "e2e/png_image.h"
#include "support/support.h"

namespace {

// The example with these expressions on the Emitter's Origin and Origin Z ("" for none).
std::string expressionProject(const std::string& origin, const std::string& originZ) {
  std::ifstream in(fltest::sourcePath("examples/main-effect.json"));
  nlohmann::json p = nlohmann::json::parse(in);
  for (auto& item : p["items"])
    if (item["type"] == "comp")
      for (auto& effect : item["layers"][0]["effects"])
        if (effect["matchName"] == "VXFL Emitter") {
          if (!origin.empty()) effect["params"][4]["expression"] = origin;
          if (!originZ.empty()) effect["params"][5]["expression"] = originZ;
        }
  return p.dump();
}

std::vector<uint32_t> render(const fltest::TempDir& dir, const std::string& name, const std::string& text,
                             const std::string& frame) {
  fltest::writeText(dir.file(name + ".json"), text);
  std::string out;
  EXPECT_EQ(fltest::runCommand(fltest::hostTool() + " render " + dir.file(name + ".json") + " " + dir.file(name) +
                                   " --frames " + frame + "-" + frame,
                               out),
            0)
      << out;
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

}  // namespace
