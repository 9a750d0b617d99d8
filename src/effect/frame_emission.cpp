#include "effect/frame_emission.h"

namespace fl {

Emission frameEmission(const Snapshot&, const RenderRequest&, const LayerImage&, const TimeBase&,
                       const MotionSamples&) {
  // Filled by the emitters (EmitterState: init, then emitFrame per frame, for the Emitter-fed
  // rows) and by the emission graph (EmissionGraph, created at the first Auxiliary-fed row with
  // the reference sample time, the budget and request.aborted). Until they are here every row
  // gives a system without particles.
  return {};
}

}  // namespace fl
