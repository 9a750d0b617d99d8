// A comp that holds more than one main effect, for the verbs that write a file per main effect:
// a 200 x 100 white solid at 10 frames a second for one second, with two main effects on layer 1
// (at places 0 and 3 of its stack) and one on layer 2, each over its own Point Emitter and
// Particle, the Emitters at 10, 20 and 30 particles a second.
#pragma once
#include <string>

namespace fltest {

struct MainEffectOfComp {
  int layer, effect, rate;
};

inline constexpr MainEffectOfComp kThreeMainEffects[] = {{1, 0, 10}, {1, 3, 20}, {2, 0, 30}};

inline std::string threeMainEffectsProject() {
  const auto nodes = [](int rate) {
    return R"({"matchName": "VXFL Emitter", "params": [{"type": "oneD", "value": 1}, {"type": "oneD", "value": 1},
        {"type": "oneD", "value": 1}, {"type": "oneD", "value": )" +
           std::to_string(rate) + R"(}]}, {"matchName": "VXFL Particle"})";
  };
  return R"({"version": 1, "items": [
    {"id": 1, "type": "solid", "name": "S", "width": 200, "height": 100, "color": [1, 1, 1, 1]},
    {"id": 2, "type": "comp", "name": "C", "width": 200, "height": 100, "frameRate": 10, "duration": 1, "layers": [
      {"id": 1, "name": "two", "source": 1, "effects": [{"matchName": "VXFL Flarion"}, )" +
         nodes(10) + R"(, {"matchName": "VXFL Flarion"}, )" + nodes(20) + R"(]},
      {"id": 2, "name": "one", "source": 1, "effects": [{"matchName": "VXFL Flarion"}, )" +
         nodes(30) + "]}]}]}";
}

}  // namespace fltest
