/*
 * Fills one Snapshot in stages, each building on fields an earlier one set: times and settings
 * first, then sizes and the input checkout, then the node graph, cameras, lights and masks, then
 * the optional layers and texture slots. The hash comes last, since it is taken over the filled
 * snapshot. Without the suites or the instance's identity the same path goes on with a default
 * camera and the layer's size as the composition's. A failed input checkout ends the call; a
 * failed HDRI, obstruction or Z buffer checkout just leaves that layer's flag false for smart
 * render.
 */
#include "effect/smart_pre_render.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>

#include "effect/cache_path.h"
#include "effect/frame_cache_hash.h"
#include "effect/frame_layers.h"
#include "effect/time_base.h"
#include "hostapi/host_time.h"
#include "hostapi/param_handles.h"
#include "hostapi/suite_set.h"
#include "pf_params.h"
#include "scene/camera.h"
#include "scene/gather.h"
#include "scene/lights.h"
#include "scene/masks.h"
#include "scene/node_effects.h"
#include "scene/main_settings.h"
#include "tables/main_table.h"
#include "tables/param_rows.h"

namespace fl {
namespace {

// Checkout ids of the layers smart render fetches again.
constexpr int32_t kInputCheckout = 0, kHdriCheckout = 1, kObstructionCheckout = 2, kZBufferCheckout = 3,
                  kFirstSlotCheckout = 16;
constexpr double kUnknownLayerDuration = 10;  // seconds
constexpr int32_t kWholeLayer = 30000;  // request edge for layers read whole

struct FrameTimes {
  int32_t step = 1;     // the host's time step, 1 for 0
  uint32_t scale = 30;  // the host's time scale, 30 for 0
  double t = 0;         // the frame time in seconds
  double frameDuration = 1.0 / 30.0;
};

// The frame duration comes from the local time step, or from the plain step when that is 0. Its
// sign is dropped, so a step of -1001 at scale 30000 gives 0.0334 s; a length outside 0.00001 to
// 10 s, or a zero step or scale, keeps 1/30 s.
FrameTimes frameTimes(const PF_InData& in) {
  FrameTimes f;
  f.step = in.time_step ? in.time_step : 1;
  f.scale = in.time_scale ? in.time_scale : 30;
  f.t = double(in.current_time) / double(f.scale);
  const int32_t local = in.local_time_step ? in.local_time_step : in.time_step;
  if (local != 0 && in.time_scale != 0) {
    const double d = std::fabs(double(local)) / double(in.time_scale);
    if (d > 1e-5 && d < 10.0) f.frameDuration = d;
  }
  return f;
}

// A zero denominator, or a ratio that is not positive and finite, counts as 1: smart render
// divides by these factors, so 0 must not get through. 1 over 2 gives 0.5.
float ratio(const PF_RationalScale& r) {
  const double v = r.den == 0 ? 1.0 : double(r.num) / double(r.den);
  return v > 0 && std::isfinite(v) ? float(v) : 1.0f;
}

// The product in single precision, as the host sizes its worlds: 1/3 is stored a little above a
// third, and in double 1920 x 1/3 would round up to 641 instead of the host's 640.
int32_t outputEdge(float downsample, float layerEdge) {
  const float product = downsample * layerEdge;
  // A partly covered pixel still counts, so 1081 at one half gives 540.5 and then 541. The clamp
  // comes before the cast because converting a double beyond int32 is undefined.
  return int32_t(std::clamp(std::ceil(double(product)), 0.0, 2147483647.0));
}

// Keeps the host's other request fields but replaces its rectangle by a full one from 0, 0, so
// that the area asked of a layer does not shrink with the region the host wants drawn.
PF_RenderRequest requestFor(const PF_RenderRequest& host, int32_t width, int32_t height) {
  PF_RenderRequest r = host;
  r.rect = PF_Rect{0, 0, width, height};
  r.preserve_rgb_of_zero_alpha = 0;
  return r;
}

// `index` is the layer parameter, `id` the number smart render later uses to fetch the pixels; two
// checkouts of a frame must not share an id. `answer` is written on failure too, so look at the
// returned error before using it.
PF_Err checkout(PF_InData* in, PF_PreRenderExtra* extra, int32_t index, int32_t id, const PF_RenderRequest& request,
                const FrameTimes& f, PF_CheckoutResult* answer = nullptr) {
  PF_CheckoutResult result{};
  const PF_Err err =
      extra->cb->checkout_layer(in->effect_ref, index, id, &request, in->current_time, f.step, f.scale, &result);
  if (answer) *answer = result;
  return err;
}

// The composition's size through its item; false when the host does not give a positive one.
bool compDimensions(SuiteSet& suites, const InstanceId& id, float size[2]) {
  AEGP_ItemH item = nullptr;
  A_long w = 0, h = 0;
  if (!id.comp || suites.comp->AEGP_GetItemFromComp(id.comp, &item) != A_Err_NONE || !item) return false;
  if (!suites.item->AEGP_GetItemDimensions || suites.item->AEGP_GetItemDimensions(item, &w, &h) != A_Err_NONE)
    return false;
  if (w <= 0 || h <= 0) return false;
  size[0] = float(w);
  size[1] = float(h);
  return true;
}

// The layer's duration in seconds, at least one frame; 10 s when the host does not say.
double layerDuration(SuiteSet& suites, const InstanceId& id, const FrameTimes& f) {
  A_Time duration{};
  if (suites.layer->AEGP_GetLayerDuration(id.layer, AEGP_LTimeMode_LayerTime, &duration) != A_Err_NONE ||
      duration.scale == 0)
    return kUnknownLayerDuration;
  return std::max(toSeconds(duration.value, duration.scale), f.frameDuration);
}

// The clip masks, leaving out those a path Emitter emits along; none when a path Emitter emits
// along every mask.
void readClipMasks(SuiteSet& suites, const InstanceId& id, double t, Snapshot& s) {
  std::vector<int32_t> excluded;
  bool emitterOnAllMasks = false;
  for (const SystemWiring& row : s.systems) {
    if (row.emitter < 0 || std::size_t(row.emitter) >= s.emitters.size()) continue;
    const NodeSnapshot& emitter = s.emitters[std::size_t(row.emitter)];
    if (!isPathEmitter(emitter)) continue;
    if (emitter.pathId != 0)
      excluded.push_back(emitter.pathId);
    else
      emitterOnAllMasks = true;
  }
  // About three quarters of an output pixel on the axis with the finer resolution: 0.75 at full
  // resolution, 1.5 at one half. The floor of 0.01 keeps the spacing at 75 or less.
  const double spacing = 0.75 / std::max({double(s.downsample[1]), double(s.downsample[0]), 0.01});
  readMasks(suites, id, t, excluded, emitterOnAllMasks, &s.masks, spacing);
}

// One camera per sample; with depth of field every camera carries the lens of the middle one.
void readCameras(SuiteSet& suites, const InstanceId& id, const MotionSamples& samples, Snapshot& s) {
  for (int32_t i = 0; i < samples.count; ++i) {
    s.cameraTimes.push_back(samples.times[i]);
    s.cameras.push_back(readCamera(suites, id, samples.times[i], s.compSize[0], s.compSize[1]));
  }
  if (s.cameras.empty() || !s.settings.cameraDof) return;
  const int32_t j = std::max(0, std::min(samples.middle, int32_t(s.cameras.size()) - 1));
  // A copy, so that reading the lens leaves the middle camera alone until the loop. The loop
  // copies the lens fields only; each camera keeps what else it read at its own sample time.
  Camera lens = s.cameras[std::size_t(j)];
  readCameraLens(suites, id, samples.times[j], lens);
  for (Camera& c : s.cameras) {
    c.dofOn = lens.dofOn;
    c.focusDistance = lens.focusDistance;
    c.aperture = lens.aperture;
    c.blurLevel = lens.blurLevel;
    c.irisBlades = lens.irisBlades;
    c.irisRotation = lens.irisRotation;
    c.irisRoundness = lens.irisRoundness;
    c.irisAspect = lens.irisAspect;
  }
}

// "Cache Path" at the frame, with the host's own step and scale; empty when unreadable.
std::string cachePathAt(PF_InData* in) {
  if (!in->inter.checkout_param) return {};
  PF_ParamDef def{};
  if (in->inter.checkout_param(in->effect_ref, paramIndex(MainParam::CachePath), in->current_time, in->time_step,
                               in->time_scale, &def) != PF_Err_NONE)
    return {};
  std::string text;
  // The type is checked before the union member is read, and the text is taken into a string
  // before the check-in ends the loan of the parameter's value.
  if (def.param_type == PF_Param_ARBITRARY_DATA) text = readTextHandle(in, def.u.arb_d.value);
  if (in->inter.checkin_param) in->inter.checkin_param(in->effect_ref, &def);
  return text;
}

}  // namespace

int32_t remapHostTime(double seconds, uint32_t scale) {
  const double v = std::round(double(scale) * seconds);
  // Tested first because std::clamp lets NaN through and casting it would be undefined. An
  // ordinary 1.5 s at scale 30 gives 45.
  if (std::isnan(v)) return 0;
  return int32_t(std::clamp(v, -2e9, 2e9));
}

void deleteSnapshot(void* data) { delete static_cast<Snapshot*>(data); }

PF_Err SmartPreRender(PF_InData* in, PF_PreRenderExtra* extra) {
  if (!in || !extra || !extra->input || !extra->output || !extra->cb || !extra->cb->checkout_layer)
    return PF_Err_BAD_CALLBACK_PARAM;
  auto snapshot = std::make_unique<Snapshot>();  // ours until the host takes it at the end
  Snapshot& s = *snapshot;
  const FrameTimes f = frameTimes(*in);
  s.time = f.t;
  s.frameDuration = f.frameDuration;
  readMainSettings(in, in->current_time, f.step, f.scale, &s.settings);

  s.downsample[0] = ratio(in->downsample_x);
  s.downsample[1] = ratio(in->downsample_y);
  // An edge below 2 counts as 1, so that a later division by the size cannot meet 0. A width of
  // 1920 at one half then gives an output width of 960.
  s.layerSize[0] = in->width < 2 ? 1.0f : float(in->width);
  s.layerSize[1] = in->height < 2 ? 1.0f : float(in->height);
  const int32_t outW = outputEdge(s.downsample[0], s.layerSize[0]);
  const int32_t outH = outputEdge(s.downsample[1], s.layerSize[1]);
  s.outputRect[2] = outW;
  s.outputRect[3] = outH;

  const PF_RenderRequest& asked = extra->input->output_request;
  const PF_RenderRequest inputRequest = requestFor(asked, outW, outH);
  // The one checkout whose error ends the call; the early return frees the snapshot through its
  // unique_ptr.
  if (const PF_Err err = checkout(in, extra, 0, kInputCheckout, inputRequest, f)) return err;

  PF_PreRenderOutput& out = *extra->output;
  // The asked rectangle cut to the output. Right and bottom are held at or beyond left and top, so
  // a request from 100 to 200 on an output 50 wide becomes 100 to 100, empty rather than inverted.
  out.result_rect.left = std::max(asked.rect.left, 0);
  out.result_rect.top = std::max(asked.rect.top, 0);
  out.result_rect.right = std::max(std::min(asked.rect.right, outW), out.result_rect.left);
  out.result_rect.bottom = std::max(std::min(asked.rect.bottom, outH), out.result_rect.top);
  out.max_result_rect = PF_Rect{0, 0, outW, outH};
  out.solid = 0;
  out.flags = 0;

  SuiteSet suites(in);
  InstanceId id;
  const bool hasSuites = suites.complete() && suites.readInstanceId(id, true);
  double duration = kUnknownLayerDuration;
  if (hasSuites) {
    duration = layerDuration(suites, id, f);
    compDimensions(suites, id, s.compSize);  // a size the host does not give leaves 1920 x 1080
  } else {
    s.compSize[0] = s.layerSize[0], s.compSize[1] = s.layerSize[1];
  }

  const TimeBase timeBase = makeTimeBase(s.settings, f.frameDuration);
  // Each reading of the Time parameter is kept with the time it was made for. Smart render answers
  // its time map from these pairs instead of reading the parameter again.
  const MotionSamples samples = makeMotionSamples(f.t, timeBase, s.settings, [&](double x) {
    const double v = paramValueAt(in, paramIndex(MainParam::Time), remapHostTime(x, f.scale), f.step, f.scale, 0.0);
    s.remapTimes.push_back(x);
    s.remapValues.push_back(v);
    return v;
  });
  s.cacheParameters = s.settings.cacheParameters;

  if (hasSuites) {
    GatherRequest request;
    request.time = f.t;
    request.layerDuration = duration;
    request.linkLayersExpression = s.settings.linkLayersExpression;
    request.simulationOn = s.settings.simulation == 0;
    request.timeBase = timeBase;
    request.samples = samples;
    FrameSchedule schedule;
    GatherStats stats;
    // Comes before readClipMasks, which walks the systems and emitters gathered here, and before
    // hasLayerSource and resolveTextureSlots, which take the snapshot it fills.
    gatherNodes(suites, id, request, s, schedule, stats);  // without a layer the graph stays empty
    readCameras(suites, id, samples, s);
    readLights(suites, id, f.t, &s.lights);
    s.instanceKey = instanceKey(id);
    if (s.settings.clipToLayerMasks) readClipMasks(suites, id, f.t, s);
  } else {
    s.cameraTimes.push_back(f.t);
    s.cameras.push_back(defaultCamera(s.compSize[0], s.compSize[1]));
    s.instanceKey = kUnknownInstanceKey;
  }
  // Only read here: the State button makes the folders it writes to.
  s.cacheFileBase = usableCacheFileBase(cacheFileBase(cachePathAt(in), s.instanceKey), CacheUse::Read);

  if (hasSuites && s.settings.hdriOn && layerParamToLayer(suites, id, paramIndex(MainParam::HdriSource), f.t))
    s.hdriCheckedOut = checkout(in, extra, paramIndex(MainParam::HdriSource), kHdriCheckout,
                                requestFor(asked, kWholeLayer, kWholeLayer), f) == PF_Err_NONE;
  if (hasSuites) {
    // Smart render needs the obstruction layer's place in the world to read it.
    AEGP_LayerH obstruction = layerParamToLayer(suites, id, paramIndex(MainParam::Obstruction), f.t);
    if (obstruction && layerToWorld(suites, obstruction, layerToCompTime(suites, id, f.t), s.obstructionMatrix,
                                    s.obstructionTranslation))
      s.obstructionCheckedOut = checkout(in, extra, paramIndex(MainParam::Obstruction), kObstructionCheckout,
                                         requestFor(asked, kWholeLayer, kWholeLayer), f) == PF_Err_NONE;
  }
  if (hasSuites && layerParamToLayer(suites, id, paramIndex(MainParam::ZBufferLayer), f.t))
    s.zBufferCheckedOut =
        checkout(in, extra, paramIndex(MainParam::ZBufferLayer), kZBufferCheckout, inputRequest, f) == PF_Err_NONE;

  s.layerSource = hasLayerSource(s);

  TextureSlotHost slots;
  slots.hasSuites = hasSuites;
  const int32_t firstSlot = paramIndex(MainParam::TextureSlot1);
  // 0 stands for an empty slot as well as for a layer whose id the host does not give.
  slots.slotLayerId = [&](int32_t c) -> int32_t {
    AEGP_LayerH layer = layerParamToLayer(suites, id, firstSlot + c, f.t);
    AEGP_LayerIDVal layerId = 0;
    if (!layer || suites.layer->AEGP_GetLayerID(layer, &layerId) != A_Err_NONE) return 0;
    return int32_t(layerId);
  };
  // Slot `c` uses id 16 + c, which smart render repeats when it fetches the pixels. The announced
  // size is stored because smart render accepts a slot's layer only at exactly that size.
  slots.checkOut = [&](int32_t c) {
    PF_CheckoutResult result{};
    if (checkout(in, extra, firstSlot + c, kFirstSlotCheckout + c, requestFor(asked, kWholeLayer, kWholeLayer), f,
                 &result) != PF_Err_NONE)
      return false;
    const PF_Rect& r = result.result_rect;
    // Subtracted in 64 bits, since the edges may lie further apart than int32 can hold; an
    // inverted rectangle gives 0.
    s.textureSlotSizes[c][0] = int32_t(std::clamp(int64_t(r.right) - r.left, int64_t(0), int64_t(INT32_MAX)));
    s.textureSlotSizes[c][1] = int32_t(std::clamp(int64_t(r.bottom) - r.top, int64_t(0), int64_t(INT32_MAX)));
    return true;
  };
  resolveTextureSlots(s, slots);

  const PF_GPU_Framework gpu = extra->input->what_gpu;
  s.gpuAllowed = s.settings.renderer2d == 0 && extra->input->gpu_data &&
                 (gpu == PF_GPU_Framework_OPENCL || gpu == PF_GPU_Framework_METAL || gpu == PF_GPU_Framework_CUDA);
  if (s.gpuAllowed) out.flags |= PF_RenderOutputFlag_GPU_RENDER_POSSIBLE;

  const uint64_t hash = frameCacheHash(s);
  uint8_t bytes[8];
  // Lowest byte first by shifting, so the bytes do not depend on the machine's byte order: a hash
  // of 0x0102 gives 2, 1 and six zeros.
  for (int i = 0; i < 8; ++i) bytes[i] = uint8_t(hash >> (8 * i));
  if (extra->cb->GuidMixInPtr) extra->cb->GuidMixInPtr(in->effect_ref, sizeof bytes, bytes);

  // Ownership passes to the host here, so no step that can fail may follow.
  out.pre_render_data = snapshot.release();
  out.delete_pre_render_data_func = deleteSnapshot;
  return PF_Err_NONE;
}

}  // namespace fl
