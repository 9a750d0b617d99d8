// A project whose main effect draws footage from a texture slot, for the smart render tests on
// the CPU and on the device.
#pragma once
#include <cstdint>
#include <string>

namespace fltest {

// The footage's colour, straight: orange.
inline constexpr uint8_t kFootageOrange[4] = {200, 120, 40, 255};

// Comp 4 of `width` x `height` pixels: layer 9 (a transparent solid) carries the main effect, an
// Emitter at the comp's middle and a Particle node drawing layer 5, footage from the file
// `footage`, on square cards whatever the footage's shape (Texture Ratio, the node's tenth
// parameter, off), so that a strip shows as a square does. The caller puts layer 5 in a slot.
inline std::string slotFootageProject(const std::string& footage, int32_t width, int32_t height) {
  const std::string w = std::to_string(width), h = std::to_string(height);
  return R"({"version": 1, "items": [
    {"id": 2, "type": "solid", "name": "S", "width": )" + w + R"(, "height": )" + h + R"(, "color": [0, 0, 0, 0]},
    {"id": 3, "type": "footage", "name": "F", "path": ")" + footage + R"("},
    {"id": 4, "type": "comp", "name": "C", "width": )" + w + R"(, "height": )" + h +
         R"(, "frameRate": 25, "duration": 8, "layers": [
      {"id": 5, "name": "tex", "source": 3, "enabled": false},
      {"id": 9, "name": "fx", "source": 2, "effects": [{"matchName": "VXFL Flarion"},
        {"matchName": "VXFL Emitter", "params": [{"type": "oneD", "value": 1}, {"type": "oneD", "value": 1},
          {"type": "oneD", "value": 1}, {"type": "oneD", "value": 2000}, {"type": "twoDSpatial", "value": [)" +
         std::to_string(width / 2) + ", " + std::to_string(height / 2) + R"(]}]},
        {"matchName": "VXFL Particle", "params": [{"type": "oneD", "value": 4}, {"type": "layerId", "value": 5},
          {"type": "oneD", "value": 1}, {"type": "oneD", "value": 2}, {"type": "layerId", "value": 0},
          {"type": "noData"}, {"type": "oneD", "value": 2}, {"type": "oneD", "value": 0}, {"type": "noData"},
          {"type": "oneD", "value": 0}]}]}]}]})";
}

}  // namespace fltest
