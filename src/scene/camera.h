// The comp's camera at one motion sample, and the layers the main effect's layer parameters
// choose. Every read falls back to a stated value when the host refuses: the default camera,
// depth of field off, the caller's value, no layer.
#pragma once
#include <cstdint>

#include "aegp_scene.h"
#include "hostapi/suite_set.h"

namespace fl {

// One camera of one motion sample.
struct Camera {
  float rotation[9];      // row-major, for column vectors: column i is the camera's axis i in comp space
                          // (row i is column i of the host's camera matrix, which is for row vectors)
  float position[3];      // comp units
  float zoom;             // distance from the camera to the image plane
  float frameWidth, frameHeight;  // size of the image plane
  bool dofOn;
  float focusDistance;
  float aperture;
  float blurLevel;        // fraction, 1 = 100 %
  int32_t irisBlades;     // 3..10; 0 for a fast rectangle or an unknown shape
  float irisRotation;     // degrees
  float irisRoundness;    // fraction
  float irisAspect;       // always above 0
};

// The camera a comp of this size is seen through when it has none: unturned, a 50 mm lens on
// a 36 mm film back, standing back from the comp's centre by its zoom.
Camera defaultCamera(float compWidth, float compHeight);

// The comp's active camera at a layer time of the instance's layer, or the default camera.
Camera readCamera(SuiteSet& suites, const InstanceId& instance, double seconds, float compWidth,
                  float compHeight);

// The active camera's depth of field and iris at a layer time. Sets `dofOn` and, only when on,
// the seven lens fields; leaves everything else of `camera` alone.
void readCameraLens(SuiteSet& suites, const InstanceId& instance, double seconds, Camera& camera);

// One scalar stream of a camera layer at a comp time (after expressions); `value` is left as it
// is when anything fails.
void readCameraStream(SuiteSet& suites, AEGP_LayerH camera, int32_t layerStream, const A_Time& compTime,
                      double& value);

// The layer a layer parameter of the calling effect chooses at a layer time; null when none is
// chosen, the parameter is no layer parameter, or the host cannot tell.
AEGP_LayerH layerParamToLayer(SuiteSet& suites, const InstanceId& instance, int32_t paramIndex, double seconds);

}  // namespace fl
