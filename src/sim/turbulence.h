// Turbulence nodes: a 4D noise field over position and an evolving time coordinate, summed over
// octaves, made a vector field by the node's type; it displaces particles and varies their
// size, opacity, colour and rotation.
#pragma once
#include <cstdint>
#include <vector>

#include "geometry/vec.h"
#include "sim/noise.h"
#include "sim/sampled_tracks.h"

namespace fl {

// Four choices (0-based), then the doubles, in the order the node shows them.
struct TurbulenceValues {
  enum : int { Type, Axis, Region, Affected, ChoiceCount };
  enum : int {
    Randomize,
    OriginX,
    OriginY,
    OriginZ,
    PositionOffset,
    ScaleOffset,
    ColorOffset,
    OpacityOffset,
    RotationOffset,
    NoiseScale,
    NoiseLevels,
    NoiseAmplitude,
    NoiseFrequency,
    FractalSpeed,
    FractalEvolution,
    FractalOffsetX,
    FractalOffsetY,
    FractalOffsetZ,
    SphereSize,
    SphereFeather,
    Count
  };
  int32_t choice[ChoiceCount] = {};
  double v[Count] = {};

  static void read(const ParamSource& src, int32_t node, double time, TurbulenceValues& out);
  static void curve(const ParamSource& src, int32_t node, Curve& out) { src.turbulenceCurve(node, &out); }
  static uint32_t seed(const ParamSource& src, int32_t node) { return src.turbulenceSeed(node); }
  static TurbulenceValues lerp(const TurbulenceValues& a, const TurbulenceValues& b, double f);
  bool operator==(const TurbulenceValues& o) const;
};

enum TurbulenceType : int32_t { kTurbulenceNormal, kTurbulenceCurl, kTurbulenceOneAxis, kTurbulenceFlatCurl };
enum TurbulenceRegion : int32_t { kRegionInfinite, kRegionInsideSphere, kRegionOutsideSphere };
enum TurbulenceAffected : int32_t {
  kAffectAll,
  kAffectPosition,
  kAffectScale,
  kAffectColor,
  kAffectOpacity,
  kAffectRotation
};

using TurbulenceTrack = SampledTrack<TurbulenceValues>;

struct TurbulenceModifiers {
  float sizeFactor = 1;
  float opacityFactor = 1;
  float colorAdd[3] = {0, 0, 0};
  float rotationAdd[3] = {0, 0, 0};
  uint8_t active = 0;

  void apply(float& size, float& opacity, float color[3], float rotation[3]) const;
};

// Where one track reads its noise for one particle.
struct NoiseContext {
  double position[3] = {0, 0, 0};  // in noise cells
  double w1 = 0, w2 = 0;           // time coordinates
  double k1 = 1, k2 = 0;           // their weights (the second only across a loop)
  double factor = 0;               // influence
  Octaves octaves;
};

struct TurbulenceSet : SampledTracks<TurbulenceValues> {
  uint8_t displaces = 0;
  uint8_t modifies = 0;

  void build(const ParamSource& src, const std::vector<int32_t>& nodes, double t0, double t1, const TimeBase& timeBase);
  void extend(double t0, double t1);
  void analyse();
  void sample(double time, TurbulenceValues* values) const { sampleTracks(time, values); }
  bool active() const { return !tracks.empty() && (displaces || modifies); }

  // Displacement at the particle and, when the set displaces, its rate by central differences.
  void displace(const TurbulenceValues* values, V3 position, V3 velocity, double time, double normalisedAge,
                double life, uint32_t systemSeed, uint32_t particleSeed, V3& displacement, V3& rate) const;
  void modify(const TurbulenceValues* values, V3 position, double time, double normalisedAge, uint32_t systemSeed,
              uint32_t particleSeed, TurbulenceModifiers& out) const;
};

std::vector<int32_t> turbulenceNodesFor(const ParamSource& src, int32_t particleIndex);

// Whether track `track` of the set acts on the particle, with `context` filled.
bool turbulenceInfluence(const TurbulenceSet& set, size_t track, const TurbulenceValues& values, V3 position,
                         double time, double normalisedAge, uint32_t systemSeed, uint32_t particleSeed,
                         NoiseContext& context);

// The noise vector of a type at time coordinate w; `seed` is the track's.
void turbulenceNoise(int32_t type, int32_t axis, const NoiseContext& context, double w, uint32_t seed, double out[3]);

V3 turbulenceDisplacement(const TurbulenceSet& set, const TurbulenceValues* values, V3 position, double time,
                          double normalisedAge, uint32_t systemSeed, uint32_t particleSeed);

}  // namespace fl
