// Scene capture asks for the comp's camera once per motion sample, up to 64 times a frame:
// camera matrices through the suites per second, for a two-node camera with keyed position.
#include <benchmark/benchmark.h>

#include "aegp_scene.h"
#include "host/host.h"

namespace {

// One 10-second comp with the camera at layer index 0 and the effect at index 1, an order
// BM_CameraMatrix relies on. The structs are copied as they are nested, so uids are assigned last,
// on the project's own copies.
host::Project cameraProject() {
  host::Item comp;
  comp.id = 1;
  comp.type = host::ItemType::Comp;
  comp.comp.width = 1920;
  comp.comp.height = 1080;
  comp.comp.duration = 10;
  host::Layer camera;
  camera.id = 1;
  camera.objectType = host::ObjectType::Camera;
  camera.duration = 10;
  host::Stream position;
  position.type = host::StreamType::ThreeDSpatial;
  // Keys lie 0.2 s apart, from 0 to 9.8 s, so most sampled times fall between two keys and need
  // interpolation.
  for (int k = 0; k < 50; ++k)
    position.keys.push_back({k * 0.2, {960.0 + k, 540.0 - k, -2666.0 + 10 * k, 0}, host::Interp::Linear});
  camera.camera.streams[1] = position;
  host::Layer effectLayer;
  effectLayer.id = 2;
  effectLayer.duration = 10;
  host::LayerEffect e;
  e.matchName = "VXFL Flarion";
  effectLayer.effects.push_back(e);
  comp.comp.layers = {camera, effectLayer};
  host::Project p;
  p.items.push_back(comp);
  host::assignEffectUids(p);
  return p;
}

void BM_CameraMatrix(benchmark::State& state) {
  host::Host h;
  h.project = cameraProject();
  int token = 0;
  // The address of token stands in for the effect reference: the binding ties it to the uid of the
  // effect on layer index 1, and both camera calls below pass the same address.
  h.bindings.bind(&token, h.project.items[0].comp.layers[1].effects[0].uid);
  const void* p = nullptr;
  h.basicSuite()->AcquireSuite(kAEGPPFInterfaceSuite, 1, &p);
  const auto* pfi = static_cast<const AEGP_PFInterfaceSuite1*>(p);
  int32_t sample = 0;
  for (auto _ : state) {
    // A step is 37500 / 2400000 = 1/64 s, and 640 steps cover the 10 seconds: sample 639 is at
    // 9.984 s, then the time wraps to 0.
    const A_Time t{(sample++ % 640) * 37500, 2400000};
    AEGP_LayerH camera = nullptr;
    pfi->AEGP_GetEffectCamera(&token, &t, &camera);
    A_Matrix4 m;
    A_FpLong zoom = 0;
    A_short w = 0, hgt = 0;
    pfi->AEGP_GetEffectCameraMatrix(&token, &t, &m, &zoom, &w, &hgt);
    benchmark::DoNotOptimize(m.mat[3][2]);
  }
  state.SetItemsProcessed(int64_t(state.iterations()));
  h.basicSuite()->ReleaseSuite(kAEGPPFInterfaceSuite, 1);
}
BENCHMARK(BM_CameraMatrix);

}  // namespace
