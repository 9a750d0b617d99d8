/*
 * Describes the effect's controls as constant data: small helpers each fill one ParamSpec for a
 * kind of control, and the table lists their results in panel order. A row has two separate
 * numbers, its place in the list and its id for the disk. Groups are not nested objects but pairs
 * of start and end rows, so whatever stands between the two belongs to the group.
 */
#include "effect/main_params.h"

namespace fl {
namespace {

// The helpers fill ParamSpec by position: kind, name, id, valid minimum and maximum, slider
// minimum and maximum, default, precision, flags, text, colour. A change to that field order has
// to reach each helper and also the banner and Cache Path rows, which are written out by hand.
constexpr ParamSpec group(const char* name, int32_t id) {
  return {kParamGroupStart, name, id, 0, 0, 0, 0, 0, 0, kParamCollapsed, nullptr, {}};
}
// An end row needs an id of its own, so a group uses two: Loop starts with 9 and ends with 13.
constexpr ParamSpec groupEnd(int32_t id) { return {kParamGroupEnd, "", id, 0, 0, 0, 0, 0, 0, 0, nullptr, {}}; }
constexpr ParamSpec checkbox(const char* name, int32_t id, bool on, uint32_t flags = 0) {
  return {kParamCheckbox, name, id, 0, 0, 0, 0, on ? 1.0 : 0.0, 0, flags, "On", {}};
}
// The valid range bounds the value itself, the slider range only what dragging reaches: the
// Ambient Occlusion radius accepts 0 to 10000 while its slider spans 0 to 100.
constexpr ParamSpec slider(const char* name, int32_t id, double validMin, double validMax, double sliderMin,
                           double sliderMax, double dflt, int16_t precision, uint32_t flags = 0) {
  return {kParamFloat, name, id, validMin, validMax, sliderMin, sliderMax, dflt, precision, flags, nullptr, {}};
}
// The default is the 1-based item.
constexpr ParamSpec popup(const char* name, int32_t id, int choice, const char* items, uint32_t flags = 0) {
  // The items are one string split at the bars. Quality's default of 4 is High; an item inserted
  // before it would shift the meaning of numbers already saved.
  return {kParamPopup, name, id, 0, 0, 0, 0, double(choice), 0, flags, items, {}};
}
constexpr ParamSpec colour(const char* name, int32_t id, float r, float g, float b) {
  return {kParamColor, name, id, 0, 0, 0, 0, 0, 0, 0, nullptr, {r, g, b, 0}};
}
constexpr ParamSpec angle(const char* name, int32_t id) {
  return {kParamAngle, name, id, 0, 0, 0, 0, 0, 0, 0, nullptr, {}};
}
constexpr ParamSpec layer(const char* name, int32_t id, uint32_t flags = 0) {
  return {kParamLayer, name, id, 0, 0, 0, 0, 0, 0, flags, nullptr, {}};
}
constexpr ParamSpec button(const char* name, int32_t id, const char* label) {
  // Supervision makes the host report a press to the effect. The label takes the text field that a
  // popup uses for its items.
  return {kParamButton, name, id, 0, 0, 0, 0, 0, 0, kParamSupervise, label, {}};
}

constexpr uint32_t kHidden = kParamInvisible;
constexpr double kTime = 100000;

}  // namespace

// The numbers in the row comments are positions, counted from 1. They part from the ids where rows
// were inserted: Clip to Layer Masks at 9 puts later positions one past their ids, and the four
// Depth of Field rows make that five, so Shadow Type has id 41 at position 46. Ids 1 to 110 are
// all in use, and renumbering would attach saved values to the wrong control. The group opened by
// id 6 closes only at id 80, so Loop through Cache Folder nest inside it.
const ParamSpec kMainParams[kMainParamCount] = {
    {kParamNoData, "", 1, 0, 0, 0, 0, 0, 0, 0, nullptr, {}},  // 1: the banner
    group("Time Remapping", 2),
    checkbox("On/Off", 3, false),
    slider("Time (sec)", 4, -kTime, kTime, 0, 100, 0, 1),
    groupEnd(5),
    group("Render Settings", 6),
    popup("Quality", 7, 4, "Draft|Low|Medium|High|Extreme"),
    popup("Render Output", 8, 1, "Render|Ambient Occlusion|Z Depth|Shadows|Volumetric"),
    checkbox("Clip to Layer Masks", 110, true, kParamOldProjectsOff),  // 9: added after the first release
    group("Loop", 9),  // 10
    checkbox("Checkbox", 10, false),
    slider("Loop Start (sec)", 11, -kTime, kTime, 0, 100, 0, 1),
    slider("Loop Duration (sec)", 12, 0.05, kTime, 0, 100, 50, 1),
    groupEnd(13),
    group("HDRI", 14),  // 15
    checkbox("On/Off", 15, false),
    layer("HDRI Source", 16),
    colour("Color", 17, 0, 0, 0),
    angle("Rotate X", 18),
    angle("Rotate Y", 19),
    angle("Rotate Z", 20),
    groupEnd(21),
    group("Ambient Occlusion", 22),  // 23
    checkbox("On/Off", 23, false),
    checkbox("AO Blur", 24, false),
    popup("Type", 25, 2, "SSAO|Ray-Traced|HBAO"),
    slider("Radius", 26, 0, 10000, 0, 100, 50, 1),
    slider("Intensity", 27, 0, 1000, 0, 100, 50, 1),
    slider("Gamma", 28, 0, 1000, 0, 100, 50, 1),
    colour("Color", 29, 0, 0, 0),
    groupEnd(30),
    group("Motion Blur", 31),  // 32
    checkbox("On/Off", 32, false),
    checkbox("Subframe Sample", 33, true),
    slider("Shutter Angle", 34, 0, 720, 0, 720, 180, 3),
    slider("Shutter Phase", 35, -720, 720, -180, 180, 0, 3),
    slider("Sample Per Frame", 36, 2, 64, 2, 64, 10, 1),
    slider("Gain", 37, 0, 100, 0, 100, 0, 3),
    groupEnd(38),
    group("Depth of Field", 106),  // 40: added later, hence the late disk ids
    checkbox("Camera DOF", 107, true),
    slider("Blur Amount", 108, 0, 1000, 0, 200, 100, 1),
    groupEnd(109),
    group("Shadows", 39),  // 44
    checkbox("On/Off", 40, false),
    popup("Shadow Type", 41, 1, "Ray-Traced|Shadow Mapping", kParamSupervise),
    slider("RT Shadows Samples", 42, 1, 64, 1, 32, 5, 1),
    slider("Threshold", 43, 0, 100, 0, 100, 100, 1, kParamDisabled),  // the default type is Ray-Traced
    slider("Softness", 44, 0, 100, 0, 100, 100, 1, kParamDisabled),
    groupEnd(45),
    group("Volumetric Render", 46),  // 51
    slider("Volume Quality", 47, 0, 100, 0, 100, 100, 1),
    groupEnd(48),
    group("Subsurface Scattering", 49),  // 54
    checkbox("On/Off", 50, false),
    colour("Color", 51, 0, 0, 0),
    slider("Radius", 52, 0, 10000, 0, 500, 100, 1),
    groupEnd(53),
    group("Fog", 54),  // 59
    checkbox("2D Shading", 55, false),
    checkbox("On/Off", 56, false),
    slider("Opacity", 57, 0, 100, 0, 100, 50, 1),
    colour("Color", 58, 1, 1, 1),
    slider("Start", 59, 0, 1000000, 0, 5000, 100, 1),
    slider("End", 60, 0, 1000000, 0, 100000, 15000, 1),
    groupEnd(61),
    group("Z Buffer", 62),  // 67
    layer("Obstruction", 63),
    layer("Z Buffer", 64),
    slider("Z map to black", 65, 0, 1000000, 0, 20000, 15000, 1),
    slider("Z map to white", 66, 0, 1000000, 0, 20000, 0, 1),
    groupEnd(67),
    group("Clipping", 68),  // 73
    slider("Min Distance", 69, 0, 1000000, 0, 1000, 50, 1),
    slider("Min Fade", 70, 0, 1000000, 0, 1000, 50, 1),
    slider("Max Distance", 71, 0, 1000000, 0, 20000, 10000, 1),
    slider("Max Fade", 72, 0, 1000000, 0, 5000, 50, 1),
    groupEnd(73),
    group("Cache Folder", 74),  // 79
    button("Reset", 75, "Reset"),
    button("Show", 76, "Browse"),
    groupEnd(77),
    popup("2D Renderer", 78, 1, "GPU|CPU"),  // 83
    popup("Volume Cache", 79, 1, "Off"),
    groupEnd(80),  // 85: ends "Render Settings"
    group("Physics", 81),  // 86
    popup("Simulation", 82, 2, "On|Off"),
    popup("Sim Quality", 83, 3, "Low|Medium|High|Extreme"),
    checkbox("Auto Cache", 84, true),
    slider("Gravity", 85, -10000, 10000, 0, 100, 0, 1, kHidden),
    slider("World Scale", 86, 0.01, 10000, 1, 100, 50, 1),
    slider("Margin Threshold", 87, 0, 1000, 0, 100, 50, 1),
    button("State", 88, "Save"),
    button("Clear State", 89, "Purge"),
    groupEnd(90),
    group("Advanced", 91),  // 96
    button("Preset", 92, "Save"),
    slider("Cache Limit (GB)", 93, 0, 1024, 0, 16, 0.2, 1),
    checkbox("Cache Parameters", 94, true),
    slider("Link Layers Expression", 95, 0, 100, 0, 100, 1, 1),
    groupEnd(96),
    {kParamText, "Cache Path", 97, 0, 0, 0, 0, 0, 0, kParamNoTimeVary | kHidden, nullptr, {}},  // 102
    layer("Texture Slot 1", 98, kHidden),  // 103
    layer("Texture Slot 2", 99, kHidden),
    layer("Texture Slot 3", 100, kHidden),
    layer("Texture Slot 4", 101, kHidden),
    layer("Texture Slot 5", 102, kHidden),
    layer("Texture Slot 6", 103, kHidden),
    layer("Texture Slot 7", 104, kHidden),
    layer("Texture Slot 8", 105, kHidden),
};

}  // namespace fl
