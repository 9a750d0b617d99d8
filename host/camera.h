// Camera layers of the project: their streams with defaults, which camera a comp is seen
// through at a time, and where that camera stands.
//
// Comp space has x to the right, y down and z into the screen. A camera looks along its own
// +z axis with +x to the right of the picture and +y down, so an unturned camera at
// (w / 2, h / 2, -zoom) looks straight at the comp's plane z = 0 and sees it whole.
#pragma once
#include <cstdint>
#include <string>

#include "host/project.h"

namespace host {

// One stream a camera layer has: its number (AEGP_LayerStream), its name in project files
// and its type.
struct CameraStreamInfo {
  int32_t number;
  const char* name;
  StreamType type;
};

// Null for a number or a name a camera lacks.
const CameraStreamInfo* cameraStreamInfo(int32_t number);
const CameraStreamInfo* cameraStreamNamed(const std::string& name);

// A new camera's zoom in a comp: a 50 mm lens on a 36 mm wide film back.
double defaultZoom(const Comp& c);

// The camera layer's stream, or the stream's default when the project leaves it out. False
// when the layer is no camera or a camera has no stream of that number.
bool cameraStream(const Comp& c, const Layer& l, int32_t number, Stream& out);

// The topmost camera layer whose time span [inPoint, inPoint + duration) holds the comp time;
// null when there is none.
const Layer* activeCamera(const Comp& c, double compTime);

// Where a camera stands, for row vectors: world = local x M. Rows 0..2 are the camera's x, y
// and z axes in comp space, row 3 its position, column 3 (0, 0, 0, 1). `zoom` is the distance
// from the camera to its image plane.
struct CameraView {
  double matrix[4][4];
  double zoom;
};

// A comp seen without a camera layer: unturned, at (w / 2, h / 2, -defaultZoom).
CameraView defaultCameraView(const Comp& c);

// The camera layer at a comp time. A two-node camera first aims its z axis at its point of
// interest, keeping its x axis level (no y component); then, for either kind, the orientation
// and then the X, Y, Z rotations turn it about its own axes, each as Rz x Ry x Rx of angles in
// degrees for column vectors. A two-node camera standing on its point of interest aims along +z.
CameraView cameraViewAt(const Comp& c, const Layer& camera, double compTime);

}  // namespace host
