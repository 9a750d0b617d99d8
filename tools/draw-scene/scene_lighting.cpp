/*
 * Turns the lighting parts of a scene's JSON into the structures the renderer takes. Settings are
 * only bound here: addLightingSettings puts readers into the caller's map, and each writes into
 * the settings when its key is read, so the settings must outlive the map. Lights and the HDRI are
 * read at once, into storage the caller owns. A refusal leaves by exception from the point where
 * it is found.
 */
#include "tools/draw-scene/scene_lighting.h"

#include <filesystem>

#include "host/layer_pixels.h"

namespace flhost {

using namespace scene_fields;

namespace {

// The order is the 0-based index stored in the field, so an entry's place matters: "Ray-Traced" is
// 1 for occlusion but 0 for shadows. choiceInto keeps a reference to the list, which must
// therefore outlive the readers.
const std::vector<std::string> kLightTypes = {"Parallel", "Spot", "Point", "Ambient"};
const std::vector<std::string> kFalloffs = {"None", "Smooth", "Inverse Square Clamped"};
const std::vector<std::string> kOcclusionTypes = {"SSAO", "Ray-Traced", "HBAO"};
const std::vector<std::string> kShadowTypes = {"Ray-Traced", "Shadow Mapping"};

auto pointInto(fl::V3& field) {
  return [&field](const json& v, const std::string& w) {
    float p[3];
    floats(v, w, p, 3);
    // Assigned only after all three numbers were read, so a refused point leaves the field as it
    // was.
    field = {p[0], p[1], p[2]};
  };
}

fl::Light readLight(const json& o, const std::string& where) {
  fl::Light l;
  // The readers refer to the local light and are gone before it is returned. A key the object
  // leaves out keeps the default of fl::Light.
  readObject(o, where,
             Readers{
                 {"type", choiceInto(l.kind, kLightTypes)},
                 {"position", pointInto(l.position)},
                 {"direction", pointInto(l.direction)},
                 {"color", pointInto(l.color)},
                 {"intensity", floatInto(l.intensity)},
                 {"coneAngle", floatInto(l.coneAngle)},
                 {"coneFeather", floatInto(l.coneFeather)},
                 {"castsShadows", flagInto(l.castsShadows)},
                 {"shadowDarkness", floatInto(l.shadowDarkness)},
                 {"shadowDiffusion", floatInto(l.shadowDiffusion)},
                 {"falloff", choiceInto(l.falloff, kFalloffs)},
                 {"radius", floatInto(l.radius)},
                 {"falloffDistance", floatInto(l.falloffDistance)},
             });
  return l;
}

}  // namespace

void addLightingSettings(Readers& r, fl::MainSettings& s) {
  // insert keeps a reader already in the map under the same key; it does not replace it.
  r.insert({
      {"hdriOn", flagInto(s.hdriOn)},
      {"hdriColor", colourInto(s.hdriColor)},
      {"hdriRotateX", numberInto(s.hdriRotateX)},
      {"hdriRotateY", numberInto(s.hdriRotateY)},
      {"hdriRotateZ", numberInto(s.hdriRotateZ)},
      {"aoOn", flagInto(s.aoOn)},
      {"aoBlur", flagInto(s.aoBlur)},
      {"aoType", choiceInto(s.aoType, kOcclusionTypes)},
      {"aoRadius", numberInto(s.aoRadius, 0, 10000)},
      {"aoIntensity", numberInto(s.aoIntensity, 0, 1000)},
      {"aoGamma", numberInto(s.aoGamma, 0, 1000)},
      {"aoColor", colourInto(s.aoColor)},
      {"shadowsOn", flagInto(s.shadowsOn)},
      {"shadowType", choiceInto(s.shadowType, kShadowTypes)},
      {"rtShadowSamples", numberInto(s.rtShadowSamples, 1, 64)},
      {"shadowThreshold", numberInto(s.shadowThreshold, 0, 100)},
      {"shadowSoftness", numberInto(s.shadowSoftness, 0, 100)},
      {"sssOn", flagInto(s.sssOn)},
      {"sssColor", colourInto(s.sssColor)},
      {"sssRadius", numberInto(s.sssRadius, 0, 10000)},
  });
}

void readLights(const json& v, const std::string& where, std::vector<fl::Light>& out) {
  if (!v.is_array()) fail(where, "expected a list of lights");
  if (v.size() > kMaxSceneLights) fail(where, "more than " + std::to_string(kMaxSceneLights) + " lights");
  // Cleared only once the list's type and length are accepted, so those refusals leave the old
  // lights in place; a bad light further on leaves the ones read before it. The third light is
  // named with "[2]".
  out.clear();
  for (size_t i = 0; i < v.size(); ++i) out.push_back(readLight(v[i], where + "[" + std::to_string(i) + "]"));
}

void readHdri(const json& v, const std::string& where, const std::string& folder, std::vector<float>& pixels,
              fl::ImageView& view) {
  if (!v.is_string() || v.get<std::string>().empty()) fail(where, "expected a file name");
  const std::string path = (std::filesystem::path(folder) / v.get<std::string>()).string();
  // Decoded once and converted straight into `pixels`: at the footage limit (2^26 pixels) a
  // float copy is 1 GiB.
  host::ImageFile image;
  std::string error;
  if (!host::readImageFile(path, image, error)) fail(where, error);
  const int32_t w = image.width, h = image.height;
  pixels.assign(size_t(w) * size_t(h) * 4, 0.0f);
  host::forEachPixel(image, [&pixels, w](int32_t x, int32_t y, float r, float g, float b, float a) {
    // Four floats a pixel, rows from y = 0 without gaps: in an image 10 wide, x = 2, y = 1 starts
    // at float (10 + 2) * 4 = 48.
    float* out = pixels.data() + (size_t(y) * size_t(w) + size_t(x)) * 4;
    out[0] = b;
    out[1] = g;
    out[2] = r;
    out[3] = a;
  });
  // Made last, because it points into `pixels`: resizing that vector later would leave the view
  // dangling. The row step is in floats, 40 for a width of 10.
  view = fl::ImageView{pixels.data(), w, h, 4 * w, 1.0f};
}

}  // namespace flhost
