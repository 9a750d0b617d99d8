// The Force nodes acting on one Particle node, sampled per frame: gravity (along +Y), wind
// shaped by the node's over-life curve, air drag, and a spin around a per-particle axis.
#pragma once
#include <cstdint>
#include <vector>

#include "geometry/vec.h"
#include "sim/sampled_tracks.h"

namespace fl {

// Gravity, Gravity Random, Wind X, Y, Z, Spin, Spin Frequency, Spin Resist, Air Density.
struct ForceValues {
  enum : int { Gravity, GravityRandom, WindX, WindY, WindZ, Spin, SpinFrequency, SpinResist, AirDensity, Count };
  double v[Count] = {};

  static void read(const ParamSource& src, int32_t node, double time, ForceValues& out);
  static void curve(const ParamSource& src, int32_t node, Curve& out) { src.forceCurve(node, &out); }
  static uint32_t seed(const ParamSource& src, int32_t node) { return src.forceSeed(node); }
  static ForceValues lerp(const ForceValues& a, const ForceValues& b, double f);
  bool operator==(const ForceValues& o) const;
};

using ForceTrack = SampledTrack<ForceValues>;

// A curve that gives the same value at every age: equal y values, and on a smooth curve no
// point with a tangent of its own that is not zero (such a tangent bends it between equal
// points).
bool curveIsConstant(const Curve& c);

struct ForceSet : SampledTracks<ForceValues> {
  double worldFactor = 100;  // scale of gravity: twice the World Scale
  uint8_t accelerates = 0;
  uint8_t drag = 0;
  uint8_t spins = 0;
  uint8_t closedForm = 1;
  uint8_t randomGravity = 0;  // some track varies gravity per particle

  void build(const ParamSource& src, const std::vector<int32_t>& nodes, double t0, double t1, const TimeBase& timeBase,
             double worldFactor);
  void extend(double t0, double t1);
  void analyse();
  void sample(double time, ForceValues* values) const { sampleTracks(time, values); }

  // Summed acceleration and drag coefficient (at most 200) of all tracks.
  void acceleration(const ForceValues* values, double normalisedAge, uint32_t systemSeed, uint32_t particleSeed,
                    D3& acceleration, double& drag) const;
  // Acceleration minus drag times the velocity.
  D3 apply(const ForceValues* values, double normalisedAge, uint32_t systemSeed, uint32_t particleSeed,
           D3 velocity) const;
  // Adds the spin offset and its velocity at an age.
  void spin(const ForceValues* now, const ForceValues* atBirth, double age, double life, uint32_t systemSeed,
            uint32_t particleSeed, D3& offset, D3& velocity) const;
};

std::vector<int32_t> forceNodesFor(const ParamSource& src, int32_t particleIndex);

// The main settings' "World Scale" as the force sets scale gravity with: twice the value, at most
// 200,000; 0 when it is negative and 100 when it is not finite.
double worldFactorOf(double worldScale);

}  // namespace fl
