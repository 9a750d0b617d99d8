// What a test asks of the fixture effect through PF_Cmd_COMPLETELY_GENERAL.
#pragma once
#include <cstdint>
#include <optional>
#include <vector>

#include "hostapi/suite_set.h"
#include "geometry/path_set.h"
#include "scene/camera.h"
#include "scene/light.h"
#include "scene/mask.h"
#include "scene/gather.h"
#include "scene/node_effects.h"

namespace fixture {

enum Op : int32_t {
  kPluginId = 1,
  kRunScript = 2,
  kShowMessage = 3,
  kInstanceId = 4,   // readInstanceId of this instance
  kFootagePath = 5,  // footagePathOfLayer of layerId in this instance's comp
  kLayerIdAt = 6,    // layerIdAt of this instance's own parameter paramIndex at seconds
  // Cameras (fixture_scene.cpp).
  kCamera = 20,        // readCamera at seconds for compWidth x compHeight, then readCameraLens when withLens
  kCameraStream = 21,  // readCameraStream of layerStream of layer layerId at comp time seconds, from streamValue
  kLayerParam = 22,    // layerParamToLayer of paramIndex at seconds: ok and the layer's id in layerIdValue
  // Masks, lights and outlines (fixture_outlines.cpp); results into the caller's containers.
  kMasks = 30,          // readMasks at seconds with excluded, skip and spacing into masks
  kLights = 31,         // readLights at seconds into lights
  kOutlines = 32,       // readLayerOutlines at seconds with spacing (the subdivision) and pathId into paths; ok
  kSampleOutline = 33,  // checks out path pathId at seconds `repeat` times and samples each into paths with
                        // spacing from budget (in and out), at the call's downsampling
  kPathIdForMask = 34,  // pathIdForMask of pathId with pathCount into result
  // Node effects and node reading (fixture_nodes.cpp).
  kNodeEffects = 40,  // findNodeEffects as if this instance stood at ownIndex (unless keepOwnIndex) into
                      // nodeEffects (references cleared), ok; a last AEGP_GetLayerNumEffects
                      // separates the disposals of the search from the release of the list
  kLayerToComp = 41,  // layerToCompTime of seconds, without the layer when noLayer, into streamValue
  kGather = 42,       // gatherNodes for this instance with *gather into *snapshot, *schedule, *stats; ok
  kStreamAt = 43,     // streamValueAt of parameter paramIndex of the layer's effect effectIndex at seconds
                      // for dims values, values prefilled by the caller; ok
  kKeyTimes = 44,     // keyframeTimes of layer stream layerStream of layer layerId into *times; ok
  kLayerToWorld = 45, // fl::layerToWorld of layer layerId (0: a null layer) at comp time seconds into
                      // matrix (nine, then three); ok
  kPathPoints = 46    // sampleLayerPath of layer layerId with frame duration seconds into *points;
                      // ok when not null
};

struct Request {
  int32_t op = 0;
  const char* text = nullptr;   // script or message
  bool wantResult = true;       // pass result and error strings to the runner
  bool wantOwnIndex = true;     // kInstanceId
  int32_t layerId = 0;          // kFootagePath
  int32_t paramIndex = 0;       // kLayerIdAt
  double seconds = 0;           // kLayerIdAt
  // answers
  int32_t pluginId = 0;
  bool ok = false;
  fl::InstanceId instance;      // kInstanceId, with ok
  uint32_t layerIdValue = 0;    // kLayerIdAt, kLayerParam
  float compWidth = 0, compHeight = 0;  // kCamera
  bool withLens = false;                // kCamera
  fl::Camera camera{};                  // kCamera
  int32_t layerStream = 0;              // kCameraStream
  double streamValue = 0;               // kCameraStream, in and out
  std::vector<int32_t> excluded;        // kMasks
  bool skip = false;                     // kMasks
  double spacing = 0.75;                 // kMasks, kOutlines, kSampleOutline
  int32_t pathId = 0;                    // kOutlines, kSampleOutline, kPathIdForMask
  int32_t pathCount = 0;                 // kPathIdForMask
  int32_t repeat = 1;                    // kSampleOutline
  uint64_t budget = 0;                   // kSampleOutline, in and out
  std::optional<double> scale;           // kSampleOutline: both scale factors instead of the call's downsampling
  int32_t resultId = 0;                  // kPathIdForMask
  int32_t ownIndex = -1;                 // kNodeEffects
  bool keepOwnIndex = false;             // kNodeEffects
  bool noLayer = false;                  // kLayerToComp
  std::vector<fl::NodeEffect>* nodeEffects = nullptr;
  int32_t effectIndex = 0;               // kStreamAt
  int32_t dims = 1;                      // kStreamAt
  double values[4] = {};                 // kStreamAt, in and out
  float matrix[12] = {};                 // kLayerToWorld
  std::vector<double>* times = nullptr;  // kKeyTimes
  std::vector<fl::V3>* points = nullptr; // kPathPoints
  int64_t failAllocation = 0;            // kGather: the nth allocation of the module throws (0: none)
  bool threw = false;                    // kGather: std::bad_alloc left gatherNodes
  int64_t allocations = 0;               // kGather: the module's allocations during the request
  const fl::GatherRequest* gather = nullptr;
  fl::Snapshot* snapshot = nullptr;
  fl::FrameSchedule* schedule = nullptr;
  fl::GatherStats* stats = nullptr;
  std::vector<fl::Mask>* masks = nullptr;
  std::vector<fl::Light>* lights = nullptr;
  fl::PathSet* paths = nullptr;
  char result[1024] = {};       // script result; kFootagePath: the path
  char error[1024] = {};
};

PF_Err sceneRequest(PF_InData* in, Request* r);
PF_Err outlineRequest(PF_InData* in, Request* r);
PF_Err nodeRequest(PF_InData* in, Request* r);
void armAllocationFailure(int64_t nth);
int64_t allocationsSeen();

}  // namespace fixture
