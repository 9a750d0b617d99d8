// A spawn becomes a particle at the frame's motion samples without stepping: its path without
// forces in closed form from its birth position, its two velocities and the integral of its
// Speed Over Life curve; particles born on an emitter path travel along it, particles may
// follow their Emitter's later motion, and their look follows the Particle node's curves.
#pragma once
#include <cstdint>

#include "geometry/path_set.h"
#include "scene/param_source.h"
#include "sim/particles.h"
#include "sim/spawn.h"
#include "values/curve.h"

namespace fl {

// The Emitter's frame at each motion sample, for the spawns of one system that follow their
// path or their emitter. Prepared once, read-only afterwards (shared by the workers).
struct BirthContext {
  const ParamSource* source = nullptr;
  int32_t emitterIndex = -1;
  Curve moveCurve;
  uint8_t moveCurveIsZero = 1;
  float layerWidth = 0, layerHeight = 0;
  int32_t sampleCount = 0;
  V3 emitterPosition[kMaxMotionSamples] = {};
  V3 emitterScale[kMaxMotionSamples] = {};
  float emitterRotation[kMaxMotionSamples][9] = {};
  const PathSet* outline[kMaxMotionSamples] = {};

  void prepare(const ParamSource& source, int32_t emitterIndex, const Curve& moveCurve, const TimeBase& timeBase,
               const MotionSamples& samples, float layerWidth, float layerHeight);
};

// Whether a curve stays at or below 1e-6 at x = 0, 1/64, ..., 1 (NaN counts as zero).
bool curveIsZero(const Curve& c);

// Fills `out` and, when `positions` is given and there is more than one sample, one position
// per motion sample. True when the particle is alive at some sample with a finite position.
bool birthParticle(const Spawn& spawn, const float (&speedIntegral)[kCurveIntegralSize], const Curve& speedCurve,
                   const MotionSamples& samples, const ParticleParams& particle, const ParticleCurves& curves,
                   RenderParticle& out, const BirthContext* context, V3* positions, int32_t* displayIndex);

// The curves a birth evaluates, prepared once for all the particles of a system.
struct BirthCurves {
  PreparedCurve speed, pathSize, sizeOverLife, pathOpacity, opacityOverLife, colorMix;
  BirthCurves() = default;
  BirthCurves(const Curve& speedCurve, const ParticleCurves& curves);
};

// The same with the curves prepared (from `speedCurve` and `curves`); the same floats.
bool birthParticle(const Spawn& spawn, const float (&speedIntegral)[kCurveIntegralSize], const BirthCurves& prepared,
                   const MotionSamples& samples, const ParticleParams& particle, const ParticleCurves& curves,
                   RenderParticle& out, const BirthContext* context, V3* positions, int32_t* displayIndex);

// The position at an age before forces.
V3 travelOffset(const Spawn& spawn, const float (&speedIntegral)[kCurveIntegralSize], double age,
                const BirthContext* context, int32_t sampleIndex);

// The particle's anchor at an age: its birth point moved along its path and with its emitter as
// the context holds it at motion sample `sampleIndex`.
V3 pathFollowOffset(const Spawn& spawn, const BirthContext* context, int32_t sampleIndex, double age);

// The same anchor without a context: the Emitter read at the particle's own time.
V3 emitterFollowOffset(const Spawn& spawn, const ParamSource& source, int32_t emitterIndex, const Curve& moveCurve,
                       bool moveCurveIsZero, float layerWidth, float layerHeight, const TimeBase& timeBase, double age);

// The rotation Rz x Ry x Rx of an emitter's angles in degrees (one not finite counts as 0), for
// column vectors, row by row in single precision.
void emitterRotation(double ax, double ay, double az, float rows[9]);

// The particle's point on its emitter path at an age, in outline coordinates centred on the layer.
bool pathPositionAt(const PathSet* pathSet, const Spawn& spawn, double age, float layerWidth, float layerHeight,
                    V3& out);

// Size (pixels), opacity (0..1) and colour at a normalised age.
void birthAppearance(const Spawn& spawn, float normalisedAge, const ParticleParams& particle,
                     const ParticleCurves& curves, float& size, float& opacity, float color[3]);

}  // namespace fl
