/*
 * Sorts parameter changes by node kind. The Particle's ObjFile and the Emitter's Controller run
 * their own action and return, and the Motion Path answers nothing but its PathNull; other changes
 * go through the node's rule table. A controls update applies the whole table and then the
 * Particle's own step.
 */
#include "nodes/node_actions.h"

#include "nodes/null_controllers.h"
#include "nodes/param_rules.h"
#include "nodes/particle_model.h"
#include "tables/emitter_table.h"
#include "tables/motion_path_table.h"
#include "tables/particle_table.h"

namespace fl {

void nodeParamChanged(const NodeBuild& build, PF_InData* in, PF_OutData* out, PF_ParamDef* params[], int32_t changed) {
  switch (build.kind) {
    case NodeKind::Particle:
      if (changed == paramIndex(ParticleParam::ObjFile)) {
        chooseObjFile(in, out, params);
        return;
      }
      // The shared rules run before the Particle's own reaction, the same order nodeParamsUpdate
      // keeps.
      applyChangedParamRules(nodeRules(build.kind), in, out, params, changed);
      particleParamChanged(in, out, params, changed);
      return;
    case NodeKind::Emitter:
      if (changed == paramIndex(EmitterParam::Controller)) {
        createNullController(build.kind, in, out);
        return;
      }
      break;
    case NodeKind::MotionPath:
      if (changed == paramIndex(MotionPathParam::PathNull)) createNullController(build.kind, in, out);
      return;
    default: break;
  }
  applyChangedParamRules(nodeRules(build.kind), in, out, params, changed);
}

void nodeParamsUpdate(const NodeBuild& build, PF_InData* in, PF_ParamDef* params[]) {
  applyAllParamRules(nodeRules(build.kind), in, params);
  if (build.kind == NodeKind::Particle) particleParamsUpdate(in, params);
}

}  // namespace fl
