// The AEGP suites scene capture and the main effect's commands need, held for one host
// call, and what they tell about the effect instance making the call.
#pragma once
#include <cstdint>
#include <string>

#include "aegp_scene.h"
#include "hostapi/suites.h"

namespace fl {

// One effect instance on its layer. Handles are null and numbers 0 until read; the own
// index stays -1 when it was not asked for or could not be found.
struct InstanceId {
  AEGP_LayerH layer = nullptr;
  AEGP_CompH comp = nullptr;
  int32_t ownIndex = -1;    // 0-based among the layer's effects
  int32_t effectCount = 0;  // effects on the layer
  int32_t compItemId = 0;
  int32_t layerId = 0;
  int32_t layerIndex = 0;   // 0 is the top layer
  int32_t objectType = 0;   // AEGP_ObjectType
};

// Acquires the seven suites in field order and releases them in reverse. A suite the host
// refuses stays null; each user checks the pointers it needs.
class SuiteSet {
 public:
  explicit SuiteSet(PF_InData* in);
  SuiteSet(const SuiteSet&) = delete;
  SuiteSet& operator=(const SuiteSet&) = delete;

  PF_InData* in;
  int32_t pluginId;
  ScopedSuite<AEGP_PFInterfaceSuite1> pfInterface;
  ScopedSuite<AEGP_EffectSuite4> effect;
  ScopedSuite<AEGP_StreamSuite9> stream;
  ScopedSuite<AEGP_DynamicStreamSuite5> dynamicStream;
  ScopedSuite<AEGP_LayerSuite14> layer;
  ScopedSuite<AEGP_CompSuite15> comp;
  ScopedSuite<AEGP_ItemSuite13> item;

  bool complete() const;

  // Fills `id` for the calling effect. False only when a suite is missing or the host
  // cannot give the effect's layer; later steps that fail leave their fields at reset.
  bool readInstanceId(InstanceId& id, bool wantOwnIndex);

  // The main file path (UTF-8) of the footage behind a layer of the comp; empty on any failure.
  std::string footagePathOfLayer(AEGP_CompH comp, int32_t layerId);

  // A layer parameter of an effect at a layer time, as a layer id; 0 on any failure.
  uint32_t layerIdAt(AEGP_EffectRefH effect, int32_t paramIndex, double seconds);
};

}  // namespace fl
