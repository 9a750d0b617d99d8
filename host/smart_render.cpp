#include "host/smart_render.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <memory>
#include <string>

#include "host/host.h"
#include "host/layer_pixels.h"

namespace host {
namespace {

// The render in progress on this thread: the callbacks find their worlds here.
struct RenderContext {
  PF_ProgPtr effectRef = nullptr;
  const InputLayer* layer = nullptr;
  PreRender* preRender = nullptr;
  bool preRendering = false;  // pre-render's callbacks answer only during pre-render
  PF_EffectWorld* input = nullptr;
  PF_EffectWorld* output = nullptr;
  bool gpu = false;  // a GPU render hands out device worlds on this device
  uint32_t deviceIndex = 0;
  // The other layers checked out during the render, by checkout id (in host memory or on the
  // device); what the effect did not check in goes when the render call returns.
  struct Checkout {
    std::unique_ptr<World> pixels;
    std::unique_ptr<GpuWorld> device;
    PF_EffectWorld* def() { return device ? device->def() : pixels->def(); }
  };
  std::map<int32_t, Checkout> layers;
  ~RenderContext() {
    if (!layers.empty() && Host::exists()) Host::current().counts.add("layer pixels", -int(layers.size()));
  }
};
thread_local RenderContext* current = nullptr;

class Scope {
 public:
  explicit Scope(RenderContext& c) : saved_(current) { current = &c; }
  ~Scope() { current = saved_; }

 private:
  RenderContext* saved_;
};

PF_Rect intersect(const PF_Rect& a, const PF_Rect& b) {
  PF_Rect r{std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right),
            std::min(a.bottom, b.bottom)};
  if (r.right <= r.left || r.bottom <= r.top) r = PF_Rect{0, 0, 0, 0};
  return r;
}

// The part of a layer's source that pre-render announced for a request (the source's own size
// clipped to the request), as its own world placed at its origin in the layer; the source itself
// when it lies whole in the request, null when nothing of it does.
std::unique_ptr<World> cropToRequest(std::unique_ptr<World> source, const PF_Rect& request) {
  const PF_Rect r = intersect(request, PF_Rect{0, 0, source->width(), source->height()});
  if (r.left == 0 && r.top == 0 && r.right == source->width() && r.bottom == source->height()) return source;
  if (r.right <= r.left) return nullptr;
  auto part = std::make_unique<World>(r.right - r.left, r.bottom - r.top, source->bytesPerPixel() * 2);
  const std::size_t rowBytes = std::size_t(part->width()) * std::size_t(part->bytesPerPixel());
  for (int32_t y = 0; y < part->height(); ++y)
    std::memcpy(part->row(y), source->row(r.top + y) + std::size_t(r.left) * std::size_t(source->bytesPerPixel()),
                rowBytes);
  part->def()->origin_x = r.left;
  part->def()->origin_y = r.top;
  return part;
}

// The layer a layer parameter of a bound instance names at a layer time, with its comp; null
// when the instance is not bound or the parameter names no layer of its comp.
const Layer* layerParamLayer(PF_ProgPtr ref, int32_t index, double seconds, const Comp*& comp) {
  Host& h = Host::current();
  EffectPlace place;
  if (index < 1 || !findEffect(h.project, h.bindings.uidOf(ref), place)) return nullptr;
  const LayerEffect* fx = effectAt(h.project, place);
  comp = findComp(h.project, place.compId);
  if (!fx || !comp || std::size_t(index) > fx->params.size()) return nullptr;
  const Stream& s = fx->params[std::size_t(index - 1)];
  if (s.type != StreamType::LayerId) return nullptr;
  const double id = valueAt(s, seconds)[0];
  return std::isfinite(id) && id >= 1 && id <= 2147483647.0 ? findLayer(*comp, int32_t(id)) : nullptr;
}

// The size of the layer a layer parameter names at a layer time; false as above.
bool layerParamSize(PF_ProgPtr ref, int32_t index, double seconds, PF_Rect& size) {
  Host& h = Host::current();
  const Comp* comp = nullptr;
  const Layer* layer = layerParamLayer(ref, index, seconds, comp);
  if (!layer) return false;
  // Footage announces the size in its file's header, so the effect knows it before the pixels.
  int32_t w = 0, hgt = 0;
  layerSize(h.project, *comp, *layer, w, hgt);
  size = PF_Rect{0, 0, w, hgt};
  return true;
}

PF_Err guidMixIn(PF_ProgPtr ref, uint32_t size, const void* bytes) {
  Host& h = Host::current();
  h.calls.add("GuidMixInPtr " + std::to_string(size));
  if (!current || !current->preRendering || ref != current->effectRef || (size && !bytes))
    return PF_Err_BAD_CALLBACK_PARAM;
  if (const PF_Err e = h.faults.callFails("GuidMixInPtr")) return e;
  const auto* p = static_cast<const uint8_t*>(bytes);
  current->preRender->guidMixes.emplace_back(p, p + size);
  return PF_Err_NONE;
}

PF_Err checkoutLayer(PF_ProgPtr ref, int32_t index, int32_t checkoutId, const PF_RenderRequest* req, int32_t time,
                     int32_t timeStep, uint32_t timeScale, PF_CheckoutResult* result) {
  Host& h = Host::current();
  h.calls.add("checkout_layer " + std::to_string(index) + " " + std::to_string(checkoutId));
  if (!current || !current->preRendering || ref != current->effectRef || !req || !result)
    return PF_Err_BAD_CALLBACK_PARAM;
  if (const PF_Err e = h.faults.callFails("checkout_layer")) return e;
  PF_Rect whole{0, 0, current->layer->width, current->layer->height};
  if (index != 0 && !layerParamSize(ref, index, timeScale ? double(time) / double(timeScale) : 0.0, whole))
    return PF_Err_INVALID_INDEX;
  current->preRender->checkouts.push_back({index, checkoutId, *req, time, timeStep, timeScale});
  *result = PF_CheckoutResult{};
  result->result_rect = intersect(req->rect, whole);
  result->max_result_rect = whole;
  result->par = PF_RationalScale{1, 1};
  result->solid = current->layer->solid ? 1 : 0;
  result->ref_width = current->layer->width;
  result->ref_height = current->layer->height;
  return PF_Err_NONE;
}

PF_Err checkoutLayerPixels(PF_ProgPtr ref, int32_t checkoutId, PF_EffectWorld** pixels) {
  Host& h = Host::current();
  h.calls.add("checkout_layer_pixels " + std::to_string(checkoutId));
  if (!pixels) return PF_Err_BAD_CALLBACK_PARAM;
  *pixels = nullptr;
  if (!current || ref != current->effectRef) return PF_Err_BAD_CALLBACK_PARAM;
  if (const PF_Err e = h.faults.callFails("checkout_layer_pixels")) return e;
  if (checkoutId == 0) {
    *pixels = current->input;
    return PF_Err_NONE;
  }
  // Another layer: the one pre-render checked out under this id, as its source's pixels.
  if (auto it = current->layers.find(checkoutId); it != current->layers.end()) {
    *pixels = it->second.def();
    return PF_Err_NONE;
  }
  const LayerCheckout* asked = nullptr;
  if (current->preRender)
    for (const LayerCheckout& c : current->preRender->checkouts)
      if (c.checkoutId == checkoutId) asked = &c;
  if (!asked) return PF_Err_BAD_CALLBACK_PARAM;
  const Comp* comp = nullptr;
  const double seconds = asked->timeScale ? double(asked->time) / double(asked->timeScale) : 0.0;
  const Layer* layer = layerParamLayer(ref, asked->index, seconds, comp);
  std::string error;
  RenderContext::Checkout checkout{layer ? layerSourcePixels(h.project, *layer, error) : nullptr, nullptr};
  // A source that cannot be given (footage that cannot be read, a comp, which this host does not
  // render) comes as no pixels, as a layer without them does, but is said.
  if (const Item* item = layer && !checkout.pixels ? findItem(h.project, layer->source) : nullptr)
    h.unreadFootage.failed(layer->name,
                           item->type == ItemType::Footage ? "file " + item->footage.path : "item " + std::to_string(item->id),
                           error);
  if (checkout.pixels) checkout.pixels = cropToRequest(std::move(checkout.pixels), asked->request.rect);
  if (!checkout.pixels) return PF_Err_NONE;  // a layer without pixels: null
  if (current->gpu && !(checkout.device = toDevice(h, current->deviceIndex, *checkout.pixels, error)))
    return PF_Err_OUT_OF_MEMORY;
  h.counts.add("layer pixels");
  *pixels = checkout.def();
  current->layers[checkoutId] = std::move(checkout);
  return PF_Err_NONE;
}

PF_Err checkinLayerPixels(PF_ProgPtr ref, int32_t checkoutId) {
  Host& h = Host::current();
  h.calls.add("checkin_layer_pixels");
  if (!current || ref != current->effectRef) return PF_Err_BAD_CALLBACK_PARAM;
  if (current->layers.erase(checkoutId)) h.counts.add("layer pixels", -1);
  return PF_Err_NONE;
}

PF_Err checkoutOutput(PF_ProgPtr ref, PF_EffectWorld** output) {
  Host& h = Host::current();
  h.calls.add("checkout_output");
  if (!output) return PF_Err_BAD_CALLBACK_PARAM;
  *output = nullptr;
  if (!current || ref != current->effectRef) return PF_Err_BAD_CALLBACK_PARAM;
  if (const PF_Err e = h.faults.callFails("checkout_output")) return e;
  *output = current->output;
  return PF_Err_NONE;
}

PF_PreRenderCallbacks preRenderCallbacks{checkoutLayer, guidMixIn};

// Takes the effect's pre-render data into the record; the host counts it live until freed.
void ownPreRenderData(PreRender& r) {
  void* data = r.output.pre_render_data;
  auto deleter = r.output.delete_pre_render_data_func;
  if (!data) return;
  Host::current().counts.add("pre-render data");
  r.data = std::shared_ptr<void>(data, [deleter](void* d) {
    if (deleter) deleter(d);
    if (Host::exists()) Host::current().counts.add("pre-render data", -1);
  });
}
PF_SmartRenderCallbacks renderCallbacks{checkoutLayerPixels, checkinLayerPixels, checkoutOutput};

PF_Err render(Effect& effect, PF_Cmd cmd, PF_SmartRenderInput& input, PF_EffectWorld* in, PF_EffectWorld* out,
              PreRender* preRender) {
  // The data is the host's again after this render; it is freed when the call returns.
  std::shared_ptr<void> data;
  if (preRender) std::swap(data, preRender->data);
  input.pre_render_data = data.get();
  RenderContext c;
  c.effectRef = effect.inData().effect_ref;
  c.preRender = preRender;
  c.gpu = cmd == PF_Cmd_SMART_RENDER_GPU;
  c.deviceIndex = input.device_index;
  c.input = in;
  c.output = out;
  PF_SmartRenderExtra extra{&input, &renderCallbacks};
  Scope scope(c);
  return effect.call(cmd, &extra, nullptr, out);
}

int16_t bitDepthOf(const PF_EffectWorld* world) {
  PF_PixelFormat f;
  if (!world || !worldFormat(world, f)) return 8;
  return f == PF_PixelFormat_ARGB32 ? 8 : f == PF_PixelFormat_ARGB64 ? 16 : 32;
}

}  // namespace

PF_Err smartPreRender(Effect& effect, const PF_RenderRequest& request, const InputLayer& layer, PreRender& result,
                      PF_GPU_Framework framework, uint32_t deviceIndex, const void* gpuData) {
  result = PreRender{};
  result.input.output_request = request;
  result.input.bitdepth = 32;
  result.input.what_gpu = framework;
  result.input.device_index = deviceIndex;
  result.input.gpu_data = gpuData;
  RenderContext c;
  c.effectRef = effect.inData().effect_ref;
  c.layer = &layer;
  c.preRender = &result;
  c.preRendering = true;
  PF_PreRenderExtra extra{&result.input, &result.output, &preRenderCallbacks};
  Scope scope(c);
  const PF_Err err = effect.call(PF_Cmd_SMART_PRE_RENDER, &extra);
  ownPreRenderData(result);
  return err;
}

PF_Err smartRender(Effect& effect, PF_EffectWorld* input, PF_EffectWorld* output, PreRender* preRender) {
  PF_SmartRenderInput in{};
  in.bitdepth = bitDepthOf(output);
  if (output) in.output_request.rect = PF_Rect{0, 0, output->width, output->height};
  return render(effect, PF_Cmd_SMART_RENDER, in, input, output, preRender);
}

PF_Err smartRenderGpu(Effect& effect, PF_GPU_Framework framework, uint32_t deviceIndex, const void* gpuData,
                      PF_EffectWorld* input, PF_EffectWorld* output, PreRender* preRender) {
  PF_SmartRenderInput in{};
  in.bitdepth = 32;
  in.what_gpu = framework;
  in.device_index = deviceIndex;
  in.gpu_data = gpuData;
  if (output) in.output_request.rect = PF_Rect{0, 0, output->width, output->height};
  return render(effect, PF_Cmd_SMART_RENDER_GPU, in, input, output, preRender);
}

PF_Err gpuDeviceSetup(Effect& effect, PF_GPU_Framework framework, uint32_t deviceIndex, void*& gpuData,
                      int32_t& outFlags2) {
  PF_GPUDeviceSetupInput input{framework, deviceIndex};
  PF_GPUDeviceSetupOutput output{};
  PF_GPUDeviceSetupExtra extra{&input, &output};
  const PF_Err err = effect.call(PF_Cmd_GPU_DEVICE_SETUP, &extra);
  gpuData = output.gpu_data;
  outFlags2 = effect.out().out_flags2;
  return err;
}

PF_Err gpuDeviceSetdown(Effect& effect, PF_GPU_Framework framework, uint32_t deviceIndex, void* gpuData) {
  PF_GPUDeviceSetdownInput input{gpuData, framework, deviceIndex};
  PF_GPUDeviceSetdownExtra extra{&input};
  return effect.call(PF_Cmd_GPU_DEVICE_SETDOWN, &extra);
}

}  // namespace host
