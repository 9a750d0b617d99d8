/*
 * Ties a running effect module to one effect of the project by a uid instead of a position. Both
 * factories look up the layer, make sure the effect has a uid and hand it to the private
 * constructor, which enters effect_ref and uid in the host's bindings until destruction. Later
 * lookups search by uid, so they still find the effect when its index has changed.
 */
#include "host/effect_instance.h"

#include "host/host.h"

namespace host {
namespace {

Layer* layerIn(Host& host, int32_t compId, int32_t layerId, std::string& error) {
  Comp* comp = findComp(host.project, compId);
  if (!comp) {
    error = "no comp with id " + std::to_string(compId);
    return nullptr;
  }
  Layer* layer = findLayer(*comp, layerId);
  if (!layer) error = "no layer with id " + std::to_string(layerId) + " in comp " + std::to_string(compId);
  return layer;
}

}  // namespace

EffectInstance::EffectInstance(Host& host, const Module& module, int64_t uid)
    : host_(host), effect_(host, module), uid_(uid) {
  // effect_ref is the address of effect_, which exists by now because members are built before
  // this body runs.
  host_.bindings.bind(effectRef(), uid_);
}

// This body runs before effect_ is destroyed, so the effect frees its parameter values with the
// ref already unbound.
EffectInstance::~EffectInstance() { host_.bindings.unbind(effectRef()); }

std::unique_ptr<EffectInstance> EffectInstance::bind(Host& host, const Module& module, int32_t compId,
                                                     int32_t layerId, int32_t effectIndex, std::string& error) {
  Layer* layer = layerIn(host, compId, layerId, error);
  if (!layer) return nullptr;
  if (effectIndex < 0 || std::size_t(effectIndex) >= layer->effects.size()) {
    error = "no effect at index " + std::to_string(effectIndex) + " of layer " + std::to_string(layerId);
    return nullptr;
  }
  LayerEffect& e = layer->effects[std::size_t(effectIndex)];
  if (e.matchName != module.registration().matchName) {
    error = "effect " + std::to_string(effectIndex) + " of layer " + std::to_string(layerId) + " is \"" +
            e.matchName + "\", not \"" + module.registration().matchName + "\"";
    return nullptr;
  }
  // A uid of 0 means none was given yet; any other is kept, so binding the same effect twice
  // yields the same uid.
  if (e.uid == 0) e.uid = host.project.nextEffectUid++;
  return std::unique_ptr<EffectInstance>(new EffectInstance(host, module, e.uid));
}

std::unique_ptr<EffectInstance> EffectInstance::apply(Host& host, const Module& module, int32_t compId,
                                                      int32_t layerId, std::string& error) {
  Layer* layer = layerIn(host, compId, layerId, error);
  if (!layer) return nullptr;
  LayerEffect e;
  e.matchName = module.registration().matchName;
  e.uid = host.project.nextEffectUid++;
  layer->effects.push_back(e);
  return std::unique_ptr<EffectInstance>(new EffectInstance(host, module, e.uid));
}

bool EffectInstance::place(EffectPlace& out) const { return findEffect(host_.project, uid_, out); }

}  // namespace host
