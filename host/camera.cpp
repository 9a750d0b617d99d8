/*
 * Resolves a camera layer's streams and builds the view from them. A fixed table decides which
 * stream numbers and names exist, and a stream the project leaves out gets a default worked out
 * from the comp's size. The view code reads its values through that same fallback, so a layer with
 * few stored streams still yields a full view. No state is kept between calls.
 */
#include "host/camera.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>
#include <string>

#include "host/rotation.h"

namespace host {
namespace {

// Numbers as the layer stream calls take them; a camera's point of interest is its anchor point.
constexpr CameraStreamInfo kStreams[] = {
    {0, "pointOfInterest", StreamType::ThreeDSpatial},
    {1, "position", StreamType::ThreeDSpatial},
    {3, "rotationZ", StreamType::OneD},
    {8, "rotationX", StreamType::OneD},
    {9, "rotationY", StreamType::OneD},
    {10, "orientation", StreamType::ThreeD},
    {11, "zoom", StreamType::OneD},
    {12, "depthOfField", StreamType::OneD},
    {13, "focusDistance", StreamType::OneD},
    {14, "aperture", StreamType::OneD},
    {15, "blurLevel", StreamType::OneD},
    {32, "irisShape", StreamType::OneD},
    {33, "irisRotation", StreamType::OneD},
    {34, "irisRoundness", StreamType::OneD},
    {35, "irisAspectRatio", StreamType::OneD},
};

enum : int32_t { kPointOfInterest = 0, kPosition = 1, kRotZ = 3, kRotX = 8, kRotY = 9, kOrientation = 10, kZoom = 11 };

using rot::V3;
using rot::M3;
using rot::identity;
using rot::mul;
using rot::rotation;
using rot::aim;

// Numbers without a case, such as the rotations, start at zero. In a 1920 x 1080 comp the zoom is
// about 2666.67, so the position is (960, 540, -2666.67) and the point of interest (960, 540, 0).
StreamValue defaultValue(const Comp& c, int32_t number) {
  const double w = c.width, h = c.height, zoom = defaultZoom(c);
  switch (number) {
    case kPointOfInterest: return {w / 2, h / 2, 0, 0};
    case kPosition: return {w / 2, h / 2, -zoom, 0};
    case kZoom:
    case 13: return {zoom, 0, 0, 0};     // focus distance: on the comp's plane
    case 14: return {25, 0, 0, 0};       // aperture in pixels
    case 15: return {100, 0, 0, 0};      // blur level, percent
    case 32: return {1, 0, 0, 0};        // iris shape: the first item
    case 35: return {1, 0, 0, 0};        // iris aspect ratio
  }
  return {};
}

V3 value3(const Comp& c, const Layer& l, int32_t number, double layerTime) {
  Stream s;
  cameraStream(c, l, number, s);
  const StreamValue v = valueAt(s, layerTime);
  return {v[0], v[1], v[2]};
}

double value1(const Comp& c, const Layer& l, int32_t number, double layerTime) {
  return value3(c, l, number, layerTime)[0];
}

// `r` is for column vectors, with the camera's axes in its columns; the view wants them in rows,
// hence the swapped indices: r[0][2], the x part of the z axis, lands in matrix[2][0].
CameraView viewOf(const M3& r, const V3& position, double zoom) {
  CameraView v{};
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 3; ++j) v.matrix[i][j] = r[j][i];  // row i is the camera's axis i
    v.matrix[i][3] = 0;
    v.matrix[3][i] = position[std::size_t(i)];
  }
  v.matrix[3][3] = 1;
  v.zoom = zoom;
  return v;
}

}  // namespace

const CameraStreamInfo* cameraStreamInfo(int32_t number) {
  for (const CameraStreamInfo& s : kStreams)
    if (s.number == number) return &s;
  return nullptr;
}

const CameraStreamInfo* cameraStreamNamed(const std::string& name) {
  for (const CameraStreamInfo& s : kStreams)
    if (name == s.name) return &s;
  return nullptr;
}

double defaultZoom(const Comp& c) { return 50.0 * c.width / 36.0; }

// `out` is untouched on false. A stored stream is taken whole, its own type included.
bool cameraStream(const Comp& c, const Layer& l, int32_t number, Stream& out) {
  const CameraStreamInfo* info = cameraStreamInfo(number);
  if (l.objectType != ObjectType::Camera || !info) return false;
  auto it = l.camera.streams.find(number);
  if (it != l.camera.streams.end()) {
    out = it->second;
  } else {
    out = Stream{};
    out.type = info->type;
    out.value = defaultValue(c, number);
  }
  return true;
}

// The first match in list order wins. The end is exclusive: a camera at 2 lasting 3 holds 2 but
// not 5, so one starting at 5 takes over cleanly. The pointer is into the comp's own layers.
const Layer* activeCamera(const Comp& c, double t) {
  for (const Layer& l : c.layers)
    if (l.objectType == ObjectType::Camera && t >= l.inPoint && t < l.inPoint + l.duration) return &l;
  return nullptr;
}

CameraView defaultCameraView(const Comp& c) {
  const double zoom = defaultZoom(c);
  return viewOf(identity(), V3{c.width / 2.0, c.height / 2.0, -zoom}, zoom);
}

CameraView cameraViewAt(const Comp& c, const Layer& camera, double compTime) {
  // Streams are sampled in layer time: with an offset of 2, comp time 5 reads them at 3.
  const double t = compTime - camera.timeOffset;
  const V3 position = value3(c, camera, kPosition, t);
  const M3 aimed = camera.camera.twoNode ? aim(position, value3(c, camera, kPointOfInterest, t)) : identity();
  const V3 o = value3(c, camera, kOrientation, t);
  // The order matters: each factor on the right turns about axes the ones to its left have already
  // turned.
  const M3 turned = mul(aimed, mul(rotation(o[0], o[1], o[2]),
                                   rotation(value1(c, camera, kRotX, t), value1(c, camera, kRotY, t),
                                            value1(c, camera, kRotZ, t))));
  return viewOf(turned, position, value1(c, camera, kZoom, t));
}

}  // namespace host
