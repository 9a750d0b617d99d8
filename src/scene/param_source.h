// How emission, dynamics, replicas and transforms read one frame's scene: node values at any
// time inside the sampled range, curves, modifier targets, seeds and hashes. The snapshot is
// the one implementation; readers depend only on this interface.
//
// Emitter, Particle and Auxiliary indices are node indices; Force, Turbulence, Motion Path,
// Transform and Replica indices are positions in the list of switched-on nodes of the kind.
// An index out of range reads the record's defaults (listed per read), never another node.
#pragma once
#include <cstdint>
#include <vector>

#include "scene/light.h"
#include "scene/main_settings.h"
#include "scene/node_params.h"
#include "scene/node_snapshot.h"
#include "scene/time_base.h"

namespace fl {

struct PathSet;

// One particle system of the graph. Indices are into the kind's node vector.
struct SystemWiring {
  int32_t emitter = -1;          // the Emitter feeding the system; -1 when an Auxiliary does
  int32_t particle = -1;         // the Particle node of the system
  int32_t auxiliary = -1;        // the Auxiliary feeding the Particle directly; -1 for an Emitter
  int32_t auxiliarySource = -1;  // the Particle node that Auxiliary emits from; -1 for an Emitter
  bool operator==(const SystemWiring&) const = default;
};

class ParamSource {
 public:
  virtual ~ParamSource() = default;

  virtual int32_t emitterCount() const = 0;
  virtual int32_t particleCount() const = 0;
  virtual void emitterAt(int32_t index, double time, EmitterParams* out) const = 0;
  // Out of range: Speed Over Life constant 1, Move With Emitter constant 0.
  virtual void emitterCurves(int32_t index, EmitterCurves* out) const = 0;
  // "Particles Per Second" is not animated; true out of range.
  virtual bool emitterRateIsConstant(int32_t index) const = 0;
  virtual void particleAt(int32_t index, double time, ParticleParams* out) const = 0;
  // Out of range: gradients black to white, curves constant 1.
  virtual void particleCurves(int32_t index, ParticleCurves* out) const = 0;
  // Largest life of the node's particles, seconds; 0 out of range.
  virtual double particleMaxLife(int32_t index) const = 0;
  // The frame's own settings, whatever the time.
  virtual void settingsAt(double time, MainSettings* out) const = 0;
  // Lights of the sampled frame nearest the time; empty without sampled lights.
  virtual void lightsAt(double time, std::vector<Light>* out) const = 0;
  // The Emitter's outline at the sampled frame nearest the time; null without one.
  virtual const PathSet* emitterOutlineAt(int32_t index, double time) const = 0;

  virtual int32_t forceCount() const = 0;
  virtual void forceAt(int32_t index, double time, ForceParams* out) const = 0;  // all zero out of range
  virtual void forceCurve(int32_t index, Curve* out) const = 0;                  // constant 1 out of range
  virtual int32_t forceTarget(int32_t index) const = 0;  // Particle node acted on; -1 every system
  virtual uint32_t forceSeed(int32_t index) const = 0;   // 1 out of range

  virtual int32_t auxiliaryCount() const = 0;  // every Auxiliary node, on or off
  virtual void auxiliaryAt(int32_t index, double time, AuxiliaryParams* out) const = 0;
  virtual void auxiliaryCurve(int32_t index, Curve* out) const = 0;
  virtual bool auxiliaryRateIsConstant(int32_t index) const = 0;

  virtual int32_t turbulenceCount() const = 0;
  virtual void turbulenceAt(int32_t index, double time, TurbulenceParams* out) const = 0;
  virtual void turbulenceCurve(int32_t index, Curve* out) const = 0;
  virtual int32_t turbulenceTarget(int32_t index) const = 0;
  virtual uint32_t turbulenceSeed(int32_t index) const = 0;

  virtual int32_t pathNodeCount() const = 0;
  // 1 when "Particles Start" is "At the Emitter" at the time, else 0.
  virtual void pathNodeStartsAtEmitter(int32_t index, double time, int32_t* out) const = 0;
  // The Follow Over Life curve and a shared reference to the path points (null out of range).
  virtual void pathNodeShape(int32_t index, PathNodeShape* out) const = 0;
  virtual int32_t pathNodeTarget(int32_t index) const = 0;

  virtual int32_t transformCount() const = 0;
  virtual void transformAt(int32_t index, double time, TransformParams* out) const = 0;
  virtual int32_t transformTarget(int32_t index) const = 0;
  // The recorded layer-to-world matrix (3 x 3, then the translation) nearest the time; false
  // without a layer or samples.
  virtual bool transformLayerMatrixAt(int32_t index, double time, float out[12]) const = 0;

  virtual int32_t replicaCount() const = 0;
  virtual void replicaAt(int32_t index, double time, ReplicaParams* out) const = 0;
  virtual void replicaCurves(int32_t index, ReplicaCurves* out) const = 0;
  virtual int32_t replicaTarget(int32_t index) const = 0;

  // Structure and static values of the nodes that drive emission.
  virtual uint64_t graphHash() const = 0;
  // Everything that drives emission from `firstFrame` up to `frame` - 1, mixed with the graph
  // hash. Safe to call from several threads at once.
  virtual uint64_t frameHash(int64_t frame, const TimeBase& timeBase, int64_t firstFrame) const = 0;
};

}  // namespace fl
