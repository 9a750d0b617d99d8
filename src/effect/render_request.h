// What smart render hands the frame build besides the snapshot: copies of the snapshot's
// values the stages read, the host's images of the frame, and three callables (the time map,
// the camera at a time, the abort test). Filled once per render, then only read.
#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "geometry/mesh.h"
#include "pf_effect.h"
#include "scene/camera.h"
#include "scene/layer_image.h"
#include "scene/light.h"
#include "scene/main_settings.h"
#include "scene/mask.h"
#include "scene/param_source.h"

namespace fl {

inline constexpr int64_t kParticleBudget = 4000000;

struct RenderRequest {
  double time = 0;           // seconds
  double frameDuration = 0;  // seconds
  MainSettings settings;
  std::function<double(double)> timeMap;
  std::function<Camera(double)> cameraAt;
  std::vector<Light> lights;
  std::vector<SystemWiring> systems;
  int32_t outputWidth = 0, outputHeight = 0;
  float downsample[2] = {1, 1};
  float origin[2] = {0, 0};  // the output world's origin over the downsample
  float compSize[2] = {1920, 1080};
  ImageView hdri, obstruction, zBuffer;
  float obstructionMatrix[12] = {1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0};  // 3 x 3 by rows, then the translation
  bool obstructionOn = false, zBufferOn = false;
  std::vector<TextureInfo> textures;
  std::vector<int32_t> particleTextureSlot;
  std::vector<const Mesh*> particleMeshes;  // kept alive by the snapshot
  std::vector<Mask> masks;
  uint64_t layerContentHash = 0;
  std::string instanceKey;
  std::string cacheFileBase;
  int64_t particleBudget = kParticleBudget;
  std::function<bool()> aborted;
};

// The value read at the sampled time nearest t (the first on a tie); 0 for an empty table.
double nearestRemappedTime(const std::vector<double>& times, const std::vector<double>& values, double t);

// The camera of the sampled time nearest t (the first on a tie); the default camera of the comp
// when there is none.
Camera nearestCamera(const std::vector<double>& times, const std::vector<Camera>& cameras, float compWidth,
                     float compHeight, double t);

// True when the host's abort callback answers non-zero; false without a callback.
bool hostAbortRequested(const PF_InData* in);

}  // namespace fl
