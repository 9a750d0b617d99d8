// An effect module applied to a layer of the host's project. The instance's effect_ref is
// bound to one effect of the project, so the AEGP suites can answer for it: its layer, its
// comp, its place among the layer's effects (which follows the effect when effects move).
#pragma once
#include <cstdint>
#include <memory>
#include <string>

#include "host/effect.h"
#include "host/project.h"

namespace host {

class Host;

class EffectInstance {
 public:
  // Binds to the effect at `effectIndex` on the layer; its match name must be the module's.
  // Null with a reason when the place does not exist or holds another effect.
  static std::unique_ptr<EffectInstance> bind(Host& host, const Module& module, int32_t compId, int32_t layerId,
                                              int32_t effectIndex, std::string& error);
  // Adds an effect with the module's match name below the layer's effects and binds to it.
  static std::unique_ptr<EffectInstance> apply(Host& host, const Module& module, int32_t compId, int32_t layerId,
                                               std::string& error);
  ~EffectInstance();
  EffectInstance(const EffectInstance&) = delete;
  EffectInstance& operator=(const EffectInstance&) = delete;

  Effect& effect() { return effect_; }
  PF_ProgPtr effectRef() { return effect_.inData().effect_ref; }
  int64_t uid() const { return uid_; }
  // Where the effect is now; false once it has left the project.
  bool place(EffectPlace& out) const;

 private:
  EffectInstance(Host& host, const Module& module, int64_t uid);
  Host& host_;
  Effect effect_;
  int64_t uid_;
};

}  // namespace host
