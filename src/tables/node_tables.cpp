// The eight node tables. Disk ids that scripts address (the Emitter's origin, angles,
// wiring and controller scales, the Particle's wiring and texture, the Motion Path's
// layer) are fixed; docs/node-tables.md gives how the other ids, the group rows, the
// ranges and the defaults were chosen.
#include "tables/node_tables.h"

#include <string_view>

namespace fl {
namespace {

constexpr double kBig = 1e6;

constexpr ParamSpec make(int32_t kind, const char* name, int32_t id, double vmin, double vmax, double smin, double smax,
                         double def, int16_t precision, uint32_t flags, const char* text, float e0 = 0, float e1 = 0,
                         float e2 = 0) {
  return ParamSpec{kind, name, id, vmin, vmax, smin, smax, def, precision, flags, text, {e0, e1, e2, 0}};
}

constexpr ParamSpec group(const char* name, int32_t id) {
  return make(kParamGroupStart, name, id, 0, 0, 0, 0, 0, 0, kParamCollapsed, nullptr);
}
constexpr ParamSpec groupEnd(int32_t id) { return make(kParamGroupEnd, "", id, 0, 0, 0, 0, 0, 0, 0, nullptr); }

constexpr ParamSpec number(const char* name, int32_t id, double def, double vmin, double vmax, double smin,
                           double smax, int16_t precision = 1, uint32_t flags = 0) {
  return make(kParamFloat, name, id, vmin, vmax, smin, smax, def, precision, flags, nullptr);
}
// A percentage: valid 0..vmax, slider 0..100 (or to vmax when that is smaller).
constexpr ParamSpec percent(const char* name, int32_t id, double def, double vmax = 100, uint32_t flags = 0) {
  return number(name, id, def, 0, vmax, 0, vmax < 100 ? vmax : 100, 1, flags);
}
// A signed percentage such as a scale: valid -vmax..vmax, slider 0..200.
constexpr ParamSpec signedPercent(const char* name, int32_t id, double def, double vmax) {
  return number(name, id, def, -vmax, vmax, 0, 200, 1);
}
constexpr ParamSpec angle(const char* name, int32_t id, uint32_t flags = 0) {
  return make(kParamAngle, name, id, 0, 0, 0, 0, 0, 0, flags, nullptr);
}
constexpr ParamSpec checkbox(const char* name, int32_t id, bool on, uint32_t flags = 0) {
  return make(kParamCheckbox, name, id, 0, 0, 0, 0, on ? 1 : 0, 0, flags, "On");
}
// `item` counts from 1, as the host shows popups.
constexpr ParamSpec popup(const char* name, int32_t id, int item, const char* items, uint32_t flags = 0) {
  return make(kParamPopup, name, id, 0, 0, 0, 0, item, 0, flags, items);
}
constexpr ParamSpec colour(const char* name, int32_t id, float r, float g, float b) {
  return make(kParamColor, name, id, 0, 0, 0, 0, 0, 0, 0, nullptr, r, g, b);
}
// Position in percent of the comp: 50/50 is its centre (960, 540 on a 1920 x 1080 frame).
constexpr ParamSpec point(const char* name, int32_t id, uint32_t flags = 0) {
  return make(kParamPoint, name, id, 0, 0, 0, 0, 50, 0, flags, nullptr, 50);
}
constexpr ParamSpec layer(const char* name, int32_t id, uint32_t flags = 0) {
  return make(kParamLayer, name, id, 0, 0, 0, 0, 0, 0, flags, nullptr);
}
constexpr ParamSpec button(const char* name, int32_t id, const char* label) {
  return make(kParamButton, name, id, 0, 0, 0, 0, 0, 0, kParamSupervise, label);
}
constexpr ParamSpec curve(const char* name, int32_t id, float level) {
  return make(kParamCurve, name, id, 0, 0, 0, 0, 0, 0, 0, nullptr, level);
}
constexpr ParamSpec gradient(const char* name, int32_t id) {
  return make(kParamGradient, name, id, 0, 0, 0, 0, 0, 0, 0, nullptr);
}
constexpr ParamSpec text(const char* name, int32_t id) {
  return make(kParamText, name, id, 0, 0, 0, 0, 0, 0, kParamNoTimeVary | kParamInvisible, nullptr);
}
constexpr ParamSpec path(const char* name, int32_t id) {
  return make(kParamPath, name, id, 0, 0, 0, 0, 0, 0, 0, nullptr);
}
// Hidden numbers: the wiring rows and the Emitter's controller scales. Whether one may
// vary over time follows from its disk id.
constexpr ParamSpec hidden(const char* name, int32_t id, double def, int16_t precision) {
  return make(kParamIdSlider, name, id, -kBig, kBig, 0, 1000, def, precision, kParamInvisible, nullptr);
}

// The four wiring rows at disk ids first .. first + 3.
#define FL_WIRING(first)                                                                 \
  hidden("Node ID", (first), 0, 0), hidden("Input ID", (first) + 1, 0, 0),              \
      hidden("Panel X", (first) + 2, -1, 1), hidden("Panel Y", (first) + 3, -1, 1)

constexpr const char* kDirections = "Uniform|Directional|Bi-Directional|Outwards";
constexpr const char* kTimeSamples = "Normal|10X|Exact";
constexpr const char* kNullLabel = "Create Null Object";

constexpr bool named(const ParamSpec& row, std::string_view name) { return row.name && row.name == name; }

}  // namespace

constexpr ParamSpec emitterParams[kEmitterParamRows] = {
    popup("Type (1.1)", 1, 1,
          "Point|Box|Sphere|Layer|Text and Masks|Grid|Light|Ring|Object|Spline|Layer Path", kParamInvisible),
    popup("Type", 29, 1, "Point|Box|Sphere|Path", kParamSupervise),
    popup("Emitting", 2, 1, "Default|Once|Sequence|Randomizer"),
    number("Particles Per Second", 3, 100, 0, kBig, 0, 1000),
    point("Origin", 4),
    number("Origin Z", 5, 50, -kBig, kBig, -1000, 1000),
    group("Box Properties", 30),  // 7
    number("Size X", 31, 400, 0, kBig, 0, 2000),
    number("Size Y", 32, 400, 0, kBig, 0, 2000),
    number("Size Z", 33, 400, 0, kBig, 0, 2000),
    groupEnd(34),
    group("Sphere Properties", 35),  // 12
    number("Size X", 36, 400, 0, kBig, 0, 2000),
    number("Size Y", 37, 400, 0, kBig, 0, 2000),
    number("Size Z", 38, 400, 0, kBig, 0, 2000),
    groupEnd(39),
    group("Path Properties", 40),  // 17
    path("Path", 41),
    popup("Text / Mask Emit Type", 42, 1, "Volume|Edge|Edge Weighted"),
    number("Path Sample Frame", 43, 0, 0, kBig, 0, 1000, 0),
    number("Path Offset", 44, 0, -kBig, kBig, 0, 100),
    percent("Path Trim", 45, 0),
    percent("Path Trim End", 46, 100),
    percent("Path Emit Range", 47, 100),
    number("Path Subdivide (Pixels)", 48, 1, 0.1, 1000, 0.1, 100),
    curve("Move With Emitter", 49, 0),  // 26
    number("Speed Along Path", 50, 0, -kBig, kBig, -100, 100),
    percent("Speed Randomness", 51, 0),
    groupEnd(52),
    button("Controller", 6, kNullLabel),  // 30
    popup("Origin Time Sample", 7, 1, kTimeSamples),
    number("Speed", 8, 100, 0, kBig, 0, 1000),
    percent("Speed Random", 9, 0, 1000),
    curve("Speed Over Life", 10, 1),  // 34
    percent("Inertia", 11, 50),
    angle("Angle X", 12),
    angle("Angle Y", 13),
    angle("Angle Z", 14),
    popup("Direction", 15, 1, kDirections, kParamSupervise),  // 39
    angle("Orient X", 16, kParamDisabled),
    angle("Orient Y", 17, kParamDisabled),
    angle("Orient Z", 18, kParamDisabled),
    number("Direction Span", 19, 60, 0, 360, 0, 360, 1, kParamDisabled),
    number("Time Offset (frames)", 20, 0, -kBig, kBig, -100, 100),
    number("Random Seed", 21, 50, -kBig, kBig, 0, 100),
    FL_WIRING(22),  // 46 .. 49
    hidden("Controller Scale X", 26, 100, 1),
    hidden("Controller Scale Y", 27, 100, 1),
    hidden("Controller Scale Z", 28, 100, 1),
};

constexpr ParamSpec particleParams[kParticleParamRows] = {
    popup("Particle Type", 1, 1, "Circle|Rectangle|Cloud|Texture|Face|Model|Faded Sphere|Feathered Sphere",
          kParamSupervise),
    layer("Texture", 51, kParamSupervise),
    popup("Model Source", 2, 1, "Primitive|Layer (OBJ)|File (OBJ)", kParamSupervise),
    popup("Primitive", 3, 2, "Sphere|Cube|Cylinder|Pyramid"),
    layer("OBJ Layer", 4, kParamSupervise),
    button("OBJ File", 5, "Choose..."),
    number("Life (sec)", 6, 2, 0, 100000, 0, 10, 2),
    percent("Life Random", 7, 0),
    group("Appearance", 8),  // 9
    checkbox("Texture Ratio", 9, true),
    checkbox("Ignore Perspective", 10, false),
    number("Size (Pixels)", 11, 10, 0, 100000, 0, 200),
    percent("Size Random", 12, 0),
    percent("Opacity", 13, 100),
    percent("Opacity Random", 14, 0),
    popup("Particle Color", 15, 1,
          "Solid|Over Life|Random from Gradient|Loop from Gradient|Color over Path|Mix Life from Path|From Source"),
    colour("Color", 16, 1, 1, 1),
    gradient("Color Gradient", 17),  // 18
    percent("Particle Feather", 18, 0),
    popup("Blending mode", 19, 1, "Normal|Additive|Screen|Overlay|Color Dodge"),
    popup("Up Axis", 20, 3, "X|Y|Z"),
    groupEnd(21),
    group("Rotation Properties", 22),  // 23
    popup("Orient To", 23, 1, "Nothing|Motion|Camera"),
    angle("Angle X", 24),
    angle("Angle Y", 25),
    angle("Angle Z", 26),
    percent("Angle Random", 27, 0),
    popup("Random Limit", 28, 1, "None|Steps|Range", kParamSupervise),  // 29
    number("Limit Angle", 29, 90, 0, kBig, 0, 360, 1, kParamDisabled),
    number("Speed X", 30, 0, -kBig, kBig, -360, 360),
    number("Speed Y", 31, 0, -kBig, kBig, -360, 360),
    number("Speed Z", 32, 0, -kBig, kBig, -360, 360),
    percent("Rotation Speed Random", 33, 0),
    curve("Rotation Over Life", 34, 1),  // 35
    number("Anchor X (Percent)", 35, 50, -100000, 100000, 0, 100),
    number("Anchor Y (Percent)", 36, 50, -100000, 100000, 0, 100),
    checkbox("Limit To 2D", 37, false, kParamSupervise),  // 38
    groupEnd(38),
    group("Over Life", 39),  // 40
    curve("Size", 40, 1),
    curve("Opacity", 41, 1),
    groupEnd(42),
    group("Path Properties", 43),  // 44
    number("Offset", 44, 0, -100000, 100000, 0, 100),
    gradient("Color", 45),  // 46
    curve("Color Mix Path/Life", 46, 1),
    curve("Size", 52, 1),
    curve("Opacity", 53, 1),
    groupEnd(54),
    group("Shadow Properties", 55),  // 51
    checkbox("On/Off", 56, false),
    number("Size", 57, 150, 0, 10000, 0, 400),
    percent("Blur", 58, 100),
    number("Distance", 59, 0, 0, kBig, 0, 200),
    percent("Opacity", 60, 50),
    percent("Front Opacity", 61, 20),
    colour("Color", 62, 0, 0, 0),
    checkbox("Preserve Transparency", 63, true),
    checkbox("Shadow Only", 64, false),
    groupEnd(65),
    group("Cloud Properties", 66),  // 62
    number("Circles", 67, 10, 1, 1000, 1, 100, 0),
    number("Aspect", 68, 150, 5, 2000, 5, 400),
    percent("Density", 69, 66),
    groupEnd(70),
    number("Shift Seed", 71, 0, -1e9, 1e9, 0, 100),
    percent("Birth Chance", 72, 100),
    FL_WIRING(47),  // 69 .. 72
    text("OBJ Path", 73),
};

constexpr ParamSpec forceParams[kForceParamRows] = {
    number("Gravity", 1, 0, -kBig, kBig, -100, 100),
    percent("Gravity Random", 2, 0),
    curve("Wind and Spin Over Life", 3, 1),
    number("Wind X", 4, 0, -kBig, kBig, -100, 100),
    number("Wind Y", 5, 0, -kBig, kBig, -100, 100),
    number("Wind Z", 6, 0, -kBig, kBig, -100, 100),
    number("Spin", 7, 0, 0, 100000, 0, 100),
    number("Spin Frequency", 8, 0, 0, 1190, 0, 10, 2),
    number("Spin Resist", 9, 0, 0, 100000, 0, 100),
    number("Air Density", 10, 0, 0, kBig, 0, 100),
    FL_WIRING(47),
};

constexpr ParamSpec auxiliaryParams[kAuxiliaryParamRows] = {
    popup("Emitting", 1, 1, "Default|Once|At Death", kParamSupervise),
    number("Particles Per Second", 2, 100, 0, kBig, 0, 1000),
    point("Origin XY", 3),
    number("Origin Z", 4, 0, -kBig, kBig, -1000, 1000),
    popup("Origin Time Sample", 5, 1, kTimeSamples),
    number("Speed", 6, 100, 0, kBig, 0, 1000),
    percent("Speed Random", 7, 0, 1000),
    curve("Speed Over Life", 8, 1),
    number("Inertia", 9, 0, -100000, 100000, 0, 100),
    number("Light Size", 10, 0, 0, kBig, 0, 100),
    popup("Direction", 11, 1, kDirections, kParamSupervise),
    angle("Orient X", 12, kParamDisabled),
    angle("Orient Y", 13, kParamDisabled),
    angle("Orient Z", 14, kParamDisabled),
    number("Direction Span", 15, 60, 0, 360, 0, 360, 1, kParamDisabled),
    group("Emission", 16),
    percent("Emit Chance", 17, 100),
    percent("Emit Life Start", 18, 0),
    percent("Emit Life End", 19, 100),
    group("Inherit", 20),
    percent("Life", 21, 0),
    percent("Size", 22, 0),
    percent("Opacity", 23, 0),
    percent("Color", 24, 0),
    groupEnd(25),
    groupEnd(26),
    number("Time Offset (Frames)", 27, 0, -kBig, kBig, -100, 100),
    number("Random Seed", 28, 1000, -kBig, kBig, 0, 10000),
    FL_WIRING(47),
};

constexpr ParamSpec turbulenceParams[kTurbulenceParamRows] = {
    popup("Turbulence Type", 1, 1, "Normal|Curl|One Axis|Flat Curl", kParamSupervise),
    popup("Choose axis", 2, 1, "Axis X|Axis Y|Axis Z", kParamDisabled),
    popup("Turbulence affect", 3, 1, "Infinite|Inside Sphere|Outside Sphere", kParamSupervise),
    popup("Affected Properties", 4, 1, "All|Position|Scale|Color|Opacity|Rotation", kParamSupervise),
    percent("Turbulence Randomize", 5, 0),
    point("Turbulence Origin XY", 6, kParamDisabled),
    number("Turbulence Origin Z", 7, 0, -kBig, kBig, -1000, 1000, 1, kParamDisabled),
    number("Position offset", 8, 0, -1e7, 1e7, -1000, 1000),
    number("Scale offset", 9, 0, -10000, 10000, -100, 100),
    number("Color offset", 10, 0, -10000, 10000, -100, 100),
    number("Opacity offset", 11, 0, -10000, 10000, -100, 100),
    number("Rotation offset", 12, 0, -1e7, 1e7, -360, 360),
    curve("Turbulence Over Life (Percent)", 13, 1),
    number("Noise Scale", 14, 100, 0, kBig, 0, 1000),
    number("Noise Levels", 15, 3, 1, 8, 1, 8, 0),
    number("Noise Amplitude", 16, 50, -1e7, 1e7, 0, 200),
    number("Noise frequency", 17, 15, 0, kBig, 0, 100),
    number("Fractal Speed", 18, 0, -kBig, kBig, -100, 100),
    number("Fractal Evolution", 19, 0, -1e9, 1e9, -100, 100),
    number("Fractal Offset X", 20, 0, -1e9, 1e9, -1000, 1000),
    number("Fractal Offset Y", 21, 0, -1e9, 1e9, -1000, 1000),
    number("Fractal Offset Z", 22, 0, -1e9, 1e9, -1000, 1000),
    number("Sphere size", 23, 100, 0, 1e9, 0, 2000, 1, kParamDisabled),
    percent("Sphere feather", 24, 100, 100, kParamDisabled),
    FL_WIRING(47),
};

constexpr ParamSpec traluneParams[kTraluneParamRows] = {
    layer("Path Layer", 1),
    button("Path Null", 2, kNullLabel),
    popup("Particles Start", 3, 1, "On the Path|At the Emitter"),
    curve("Follow Over Life", 4, 1),
    FL_WIRING(47),
};

constexpr ParamSpec transformParams[kTransformParamRows] = {
    layer("Inherit Motion (Null Layer)", 1),
    point("Anchor XY", 2),
    number("Anchor Z", 3, 0, -1e7, 1e7, -1000, 1000),
    number("Position X", 4, 0, -1e7, 1e7, -1000, 1000),
    number("Position Y", 5, 0, -1e7, 1e7, -1000, 1000),
    number("Position Z", 6, 0, -1e7, 1e7, -1000, 1000),
    angle("Rotation X", 7),
    angle("Rotation Y", 8),
    angle("Rotation Z", 9),
    signedPercent("Scale X", 10, 100, kBig),
    signedPercent("Scale Y", 11, 100, kBig),
    signedPercent("Scale Z", 12, 100, kBig),
    number("Particles Scale", 13, 100, 0, kBig, 0, 200),
    number("Particles Opacity", 14, 100, 0, kBig, 0, 200),
    FL_WIRING(47),
};

constexpr ParamSpec replicaParams[kReplicaParamRows] = {
    popup("Replicate Type", 1, 1, "Offset|Linear|Grid|Sphere|Corners|Scatter|Flow|Path|Spline", kParamSupervise),
    number("Replicates", 2, 60, 0, 1e7, 0, 500, 0),
    number("Density", 3, 100, 0, 1e7, 0, 200),
    point("Origin XY", 4),
    number("Origin Z", 5, 0, -1e7, 1e7, -1000, 1000),
    group("Offset Properties", 6),
    number("Offset X", 7, -30, -1e7, 1e7, -500, 500),
    number("Offset Y", 8, 0, -1e7, 1e7, -500, 500),
    number("Offset Z", 9, 0, -1e7, 1e7, -500, 500),
    angle("Angle X", 10),
    angle("Angle Y", 11),
    angle("Angle Z", 12),
    signedPercent("Scale X", 13, 100, kBig),
    signedPercent("Scale Y", 14, 100, kBig),
    signedPercent("Scale Z", 15, 100, kBig),
    percent("Path Offset", 16, 100),
    checkbox("Orient To Path", 17, false),
    popup("Anchor Use", 18, 1, "Origin|Particle"),
    popup("Offset Using", 19, 1, "XYZ|Motion"),
    groupEnd(20),
    group("Copy Offsets", 21),
    signedPercent("Offset Position", 22, 100, 10000),
    signedPercent("Offset Angle", 23, 100, 10000),
    number("Offset Color", 24, 100, 0, 10000, 0, 200),
    number("Offset Opacity", 25, 100, 0, 10000, 0, 200),
    angle("Inner Angle X", 26),
    angle("Inner Angle Y", 27),
    angle("Inner Angle Z", 28),
    groupEnd(29),
    percent("Original Opacity", 30, 100),
    group("Grid Properties", 31),
    number("Grid Columns", 32, 10, 1, 100000, 1, 100, 0),
    number("Grid Rows", 33, 10, 1, 100000, 1, 100, 0),
    number("Grid Layers", 34, 1, 1, 100000, 1, 100, 0),
    number("Grid Spacing X", 35, 50, -1e7, 1e7, 0, 500),
    number("Grid Spacing Y", 36, 50, -1e7, 1e7, 0, 500),
    number("Grid Spacing Z", 37, 50, -1e7, 1e7, 0, 500),
    checkbox("Full Grid", 38, false),
    groupEnd(39),
    group("Sphere Properties", 40),
    number("Sphere Radius", 41, 200, -1e7, 1e7, 0, 1000),
    checkbox("Full Sphere", 42, false),
    groupEnd(43),
    group("Corner Properties", 44),
    popup("Corner Type", 45, 1, "Default|Straight|Diagonal"),
    number("Copies Per Line", 46, 10, 1, 100000, 1, 100, 0),
    groupEnd(47),
    group("Scatter Properties", 48),
    number("Scatter Size X", 49, 400, -1e7, 1e7, 0, 2000),
    number("Scatter Size Y", 50, 400, -1e7, 1e7, 0, 2000),
    number("Scatter Size Z", 51, 400, -1e7, 1e7, 0, 2000),
    groupEnd(52),
    group("Flow Properties", 53),
    number("Flow Scale", 54, 200, 1, 1e7, 1, 1000),
    number("Flow Strength", 55, 100, 0, 10000, 0, 200),
    number("Flow Evolution", 56, 0, -kBig, kBig, 0, 100),
    groupEnd(57),
    group("Along Path Properties", 58),
    number("Offset", 59, 0, -kBig, kBig, 0, 100),
    checkbox("Apply Original", 60, true),
    gradient("Color", 61),
    curve("Color Mix Path/Life", 62, 0),
    curve("Size", 63, 1),
    curve("Opacity", 64, 1),
    curve("Emitter Size Over Path", 65, 1),
    groupEnd(66),
    group("Age Properties", 67),
    checkbox("Link Age / Copies", 68, false),
    curve("Replicates Over Life", 69, 1),
    percent("Replicates Trim", 70, 0),
    curve("Trim Replicates Over Life", 71, 1),
    groupEnd(72),
    group("Random Properties", 73),
    popup("Random Type", 74, 1, "Default|Accumulate|Per Particle"),
    percent("Replicates Number", 75, 0),
    percent("Replicates Chance", 76, 0),
    number("Emitter Rotation", 77, 0, 0, kBig, 0, 360),
    number("Emitter Position", 78, 0, 0, 1e7, 0, 500),
    percent("Particle Scale", 79, 0),
    percent("Particle Opacity", 80, 0),
    groupEnd(81),
    checkbox("Add faces", 82, false),
    checkbox("Faces Only", 83, false),
    checkbox("Skip Existing", 84, false),
    number("Faces Size", 85, 100, 0, 1000, 0, 200),
    group("Options", 86),
    checkbox("Average distances", 87, true),
    checkbox("Do not rotate", 88, true),
    checkbox("Replicate Last Only", 89, false),
    number("Random Seed", 90, 1000, -1e9, 1e9, 0, 10000, 0),
    checkbox("Reseed", 91, false),
    groupEnd(92),
    FL_WIRING(93),
};

#undef FL_WIRING

// A dropped or added row shifts every later index; these catch it at build time.
static_assert(named(emitterParams[45], "Node ID") && named(emitterParams[51], "Controller Scale Z"));
static_assert(named(particleParams[68], "Node ID") && named(particleParams[72], "OBJ Path"));
static_assert(named(forceParams[10], "Node ID") && named(forceParams[13], "Panel Y"));
static_assert(named(auxiliaryParams[28], "Node ID") && named(auxiliaryParams[31], "Panel Y"));
static_assert(named(turbulenceParams[24], "Node ID") && named(turbulenceParams[27], "Panel Y"));
static_assert(named(traluneParams[4], "Node ID") && named(traluneParams[7], "Panel Y"));
static_assert(named(transformParams[14], "Node ID") && named(transformParams[17], "Panel Y"));
static_assert(named(replicaParams[92], "Node ID") && named(replicaParams[95], "Panel Y"));
static_assert(named(emitterParams[33], "Speed Over Life") && named(emitterParams[25], "Move With Emitter"));
static_assert(named(particleParams[67], "Birth Chance") && named(replicaParams[89], "Random Seed"));

NodeTable nodeTableOf(NodeKind kind) {
  switch (kind) {
    case NodeKind::Emitter: return {emitterParams, kEmitterParamRows};
    case NodeKind::Particle: return {particleParams, kParticleParamRows};
    case NodeKind::Force: return {forceParams, kForceParamRows};
    case NodeKind::Auxiliary: return {auxiliaryParams, kAuxiliaryParamRows};
    case NodeKind::Turbulence: return {turbulenceParams, kTurbulenceParamRows};
    case NodeKind::MotionPath: return {traluneParams, kTraluneParamRows};
    case NodeKind::Transform: return {transformParams, kTransformParamRows};
    case NodeKind::Replica: return {replicaParams, kReplicaParamRows};
    default: return {};
  }
}

}  // namespace fl
