// The births of a frame's particle systems for the direct computation and the step-wise
// simulation: an Emitter-fed row emits through an Emitter state of its own, kept to the end of
// the frame, the rows an Auxiliary feeds through one emission
// graph, made at the first such row and kept to the end of the frame.
#pragma once
#include <cstdint>
#include <memory>
#include <vector>

#include "emission/emission_graph.h"
#include "emission/emitter_state.h"
#include "scene/layer_image.h"
#include "sim/simulate.h"

namespace fl {

class FrameBirths {
 public:
  // The references must outlive the object; `referenceTime` is the frame's reference sample.
  FrameBirths(const ParamSource& source, const std::vector<SystemWiring>& wiring, const TimeBase& timeBase,
              const LayerImage& layer, double referenceTime, uint64_t budget, AbortTest abort);
  ~FrameBirths();
  FrameBirths(const FrameBirths&) = delete;
  FrameBirths& operator=(const FrameBirths&) = delete;

  // The births as the direct computation asks for them; valid while this object lives.
  Emission emission();

 private:
  void emitterRow(const SystemWiring& row, EmitterBirths& out);
  void auxiliaryRow(int64_t row, AuxiliaryBirths& out);

  const ParamSource& source_;
  const std::vector<SystemWiring>& wiring_;
  TimeBase timeBase_;
  const LayerImage& layer_;
  double referenceTime_;
  int64_t budget_;
  AbortTest abort_;
  std::vector<std::unique_ptr<EmitterState>> emitters_;  // one per row asked for
  std::unique_ptr<EmissionGraph> graph_;
};

// The remapped time of the frame's middle motion sample, where the emission graph is made.
double referenceSampleTime(const MotionSamples& samples);

// simulateSystems with the births of the scene's own Emitters and Auxiliary nodes.
void simulateFrameSystems(const ParamSource& source, const std::vector<SystemWiring>& wiring, const TimeBase& timeBase,
                          const MotionSamples& samples, const LayerImage& layer, FrameParticles& out, uint64_t budget,
                          const AbortTest& abort, const std::vector<int64_t>* rows);

}  // namespace fl
