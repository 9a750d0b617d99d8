/*
 * Holds the forces that act on a particle system as one track per force node and evaluates them
 * for single particles. build and extend fill the tracks and then run analyse, whose flags sum up
 * which effects occur and whether the motion has a closed form. acceleration, apply and spin take
 * arrays with one ForceValues per track, in track order. Randomness comes from hashes of seeds, so
 * a particle gets the same draw on each call.
 */
#include "sim/force_set.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "sim/particle_hash.h"

namespace fl {
namespace {

// These go into particleHash as its last argument, so gravity and spin draw different random
// numbers for the same particle and node.
constexpr uint32_t kGravityUse = 0x025539C4u;
constexpr uint32_t kSpinUse = 0xF90641FEu;

double finiteOr0(double v) { return std::isfinite(v) ? v : 0.0; }

bool finite(const D3& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

}  // namespace

void ForceValues::read(const ParamSource& src, int32_t node, double time, ForceValues& out) {
  ForceParams p;
  src.forceAt(node, time, &p);
  out.v[Gravity] = p.gravity;
  out.v[GravityRandom] = p.gravityRandom;
  out.v[WindX] = p.wind.x;
  out.v[WindY] = p.wind.y;
  out.v[WindZ] = p.wind.z;
  out.v[Spin] = p.spin;
  out.v[SpinFrequency] = p.spinFrequency;
  out.v[SpinResist] = p.spinResist;
  out.v[AirDensity] = p.airDensity;
}

// Non-finite values pass through here and are zeroed only where they are used.
ForceValues ForceValues::lerp(const ForceValues& a, const ForceValues& b, double f) {
  ForceValues r;
  for (int i = 0; i < Count; ++i) r.v[i] = a.v[i] + (b.v[i] - a.v[i]) * f;
  return r;
}

// A NaN entry makes two sets unequal, even when a set is compared with itself.
bool ForceValues::operator==(const ForceValues& o) const {
  for (int i = 0; i < Count; ++i)
    if (!(v[i] == o.v[i])) return false;
  return true;
}

bool curveIsConstant(const Curve& c) {
  if (c.count < 2 || c.count > kMaxCurvePoints) return true;  // read as the default constant
  for (int32_t i = 1; i < c.count; ++i)
    if (!(c.y[i] == c.y[0])) return false;
  // Equal heights are not enough on a smooth curve: a nonzero tangent still bends it between its
  // points.
  if (!c.linear)
    for (int32_t i = 0; i < c.count; ++i)
      if (c.hasTangent[i] && c.tangent[i] != 0.0f) return false;
  return true;
}

std::vector<int32_t> forceNodesFor(const ParamSource& src, int32_t particleIndex) {
  return nodesActingOn(
      particleIndex, [&] { return src.forceCount(); }, [&](int32_t i) { return src.forceTarget(i); });
}

double worldFactorOf(double worldScale) {
  // The usual scale of 50 gives 100, and a non-finite scale counts as 50.
  return 2.0 * std::clamp(std::isfinite(worldScale) ? worldScale : 50.0, 0.0, 100000.0);
}

// analyse reads the tracks, so it has to come after buildTracks.
void ForceSet::build(const ParamSource& src, const std::vector<int32_t>& nodes, double t0, double t1,
                     const TimeBase& timeBase, double factor) {
  worldFactor = std::isfinite(factor) && factor > 0 ? factor : 100.0;
  buildTracks(src, nodes, t0, t1, timeBase);
  analyse();
}

void ForceSet::extend(double t0, double t1) {
  if (extendTracks(t0, t1)) analyse();
}

// Starts the flags afresh and scans every stored frame, so one frame with an effect is enough to
// set its flag.
void ForceSet::analyse() {
  accelerates = drag = spins = randomGravity = 0;
  closedForm = 1;
  for (const ForceTrack& track : tracks) {
    if (track.animated) closedForm = 0;
    const bool constantCurve = curveIsConstant(track.curve);
    for (const ForceValues& r : track.frames) {
      const auto v = [&](int i) { return finiteOr0(r.v[i]); };
      const bool wind = v(ForceValues::WindX) != 0 || v(ForceValues::WindY) != 0 || v(ForceValues::WindZ) != 0;
      const bool air = v(ForceValues::AirDensity) > 0;
      if (air) drag = 1;
      if (wind || air || v(ForceValues::Gravity) != 0) accelerates = 1;
      if (v(ForceValues::Spin) > 0) spins = 1;
      if (v(ForceValues::GravityRandom) > 0) randomGravity = 1;
      // Wind is multiplied by the curve over the particle's age, so a varying curve means the
      // acceleration is not constant.
      if (wind && !constantCurve) closedForm = 0;
    }
  }
  // Drag depends on the current velocity, which rules out the closed form. Spin does not, as it is
  // added as a separate offset.
  if (drag) closedForm = 0;
}

// Drag is returned as a rate in d and not applied, because this method does not know the velocity;
// apply does that.
void ForceSet::acceleration(const ForceValues* values, double normalisedAge, uint32_t systemSeed, uint32_t particleSeed,
                            D3& a, double& d) const {
  a = {0, 0, 0};
  d = 0;
  for (size_t i = 0; i < tracks.size(); ++i) {
    const ForceTrack& track = tracks[i];
    const auto v = [&](int k) { return finiteOr0(values[i].v[k]); };
    const double g = std::clamp(v(ForceValues::Gravity), -1e6, 1e6);
    if (g != 0) {
      const double m = std::clamp(v(ForceValues::GravityRandom) / 100.0, 0.0, 1.0);
      double r = 0;
      if (m > 0) {
        const uint32_t h = particleHash(track.seed, systemSeed, particleSeed, kGravityUse);
        // The top 24 bits give a number from 0 up to but not including 1, spread here to -1..1.
        // With a randomness of 50 the gravity factor lies between 0.5 and 1.5.
        r = 2.0 * (double(h >> 8) * 0x1p-24) - 1.0;
      }
      // Gravity is a percentage of 9.81: 100 at a world factor of 100 adds 981.
      a.y += (1.0 + m * r) * (g / 100.0) * 9.81 * worldFactor;
    }
    const D3 wind{v(ForceValues::WindX), v(ForceValues::WindY), v(ForceValues::WindZ)};
    if (wind.x != 0 || wind.y != 0 || wind.z != 0) {
      // Wind does not use the world factor: a wind of 20 with the curve at 1 adds 200.
      const double w = double(evalCurve(track.prepared, toFloat(normalisedAge))) * 10.0;
      a.x += w * std::clamp(wind.x, -1e6, 1e6);
      a.y += w * std::clamp(wind.y, -1e6, 1e6);
      a.z += w * std::clamp(wind.z, -1e6, 1e6);
    }
    d += std::clamp(v(ForceValues::AirDensity), 0.0, 1e6) * 0.05;
  }
  // The drag of all nodes adds up before the cap; a density of 100 contributes 5.
  d = std::min(d, 200.0);
  if (!finite(a)) a = {0, 0, 0};
}

D3 ForceSet::apply(const ForceValues* values, double normalisedAge, uint32_t systemSeed, uint32_t particleSeed,
                   D3 velocity) const {
  D3 a;
  double d;
  acceleration(values, normalisedAge, systemSeed, particleSeed, a, d);
  if (d > 0) a = a - velocity * d;
  return finite(a) ? a : D3{0, 0, 0};
}

// Adds a circling motion to offset and velocity without changing what they already hold.
void ForceSet::spin(const ForceValues* now, const ForceValues* atBirth, double age, double life, uint32_t systemSeed,
                    uint32_t particleSeed, D3& offset, D3& velocity) const {
  constexpr double kTwoPi = 2.0 * std::numbers::pi;
  if (!std::isfinite(life)) life = 1;
  if (life <= 1e-6) life = 1e-6;
  if (!std::isfinite(age)) age = 0;
  const double t = std::clamp(age, 0.0, life), x = t / life;
  D3 off{0, 0, 0}, vel{0, 0, 0};
  for (size_t i = 0; i < tracks.size(); ++i) {
    const ForceTrack& track = tracks[i];
    const double s = std::clamp(finiteOr0(now[i].v[ForceValues::Spin]), 0.0, 1e5);
    if (!(s > 0)) continue;
    const double birthFrequency = finiteOr0(atBirth[i].v[ForceValues::SpinFrequency]);
    // The frequency is the one at birth, so animating it does not make the phase of a living
    // particle jump. A value of 30 gives 2 turns a second, and the cap of 1190 gives 60.
    const double f = birthFrequency < 0 ? 0.5 : std::min(birthFrequency, 1190.0) / 20.0 + 0.5;
    const double omega = kTwoPi * f, tau = 0.25 / f;
    const double k = std::clamp(finiteOr0(now[i].v[ForceValues::SpinResist]), 0.0, 1e5) * 0.02;

    const double c = evalCurve(track.prepared, float(x));
    const double lo = std::max(x - 1.0 / 512.0, 0.0), hi = std::min(x + 1.0 / 512.0, 1.0);
    // Slope of the curve per second: the step is narrowed at both ends of life, and dividing by
    // life converts from normalised age.
    const double slope =
        lo < hi ? (double(evalCurve(track.prepared, float(hi))) - evalCurve(track.prepared, float(lo))) / ((hi - lo) * life)
                : 0.0;
    const double rise = 1.0 - std::exp(-t / tau), decay = std::exp(-k * t);
    // The radius starts at 0, grows with time constant tau and shrinks with resistance k. rate is
    // its time derivative by the product rule, with s and k held constant, so the two lines must
    // change together.
    const double radius = s * c * rise * decay;
    const double rate = s * decay * (c * std::exp(-t / tau) / tau + slope * rise - k * c * rise);

    const uint32_t h = particleHash(track.seed, systemSeed, particleSeed, kSpinUse);
    // A uniform height z and a uniform angle phi give an axis spread evenly over the sphere.
    const double z = 2.0 * (double(h >> 8) * 0x1p-24) - 1.0;
    const double phi = kTwoPi * unit24(h + 1), theta0 = kTwoPi * unit24(h + 2);
    const double ring = std::sqrt(std::max(1.0 - z * z, 0.0));
    const D3 axis{ring * std::cos(phi), ring * std::sin(phi), z};
    // The reference must not be nearly parallel to the axis, or the cross product would vanish;
    // near the poles x replaces z.
    const D3 ref = std::fabs(z) < 0.9 ? D3{0, 0, 1} : D3{1, 0, 0};
    D3 b1 = cross(ref, axis);
    const double len = length(b1);
    b1 = len > 1e-12 && std::isfinite(len) ? b1 * (1.0 / len) : D3{0, -1, 0};
    const D3 b2 = cross(axis, b1);

    const double theta = omega * t + theta0;
    const D3 around = b1 * std::cos(theta) + b2 * std::sin(theta);
    const D3 along = b1 * -std::sin(theta) + b2 * std::cos(theta);
    // around points outwards and along points in the direction of turning, so the velocity is the
    // radius change plus radius times omega.
    off = off + around * radius;
    vel = vel + around * rate + along * (radius * omega);
  }
  // The test is on the total, so one non-finite node drops the spin of all nodes, and offset and
  // velocity change together or not at all.
  if (!finite(off) || !finite(vel)) return;  // a non-finite spin adds nothing
  offset = offset + off;
  velocity = velocity + vel;
}

}  // namespace fl
