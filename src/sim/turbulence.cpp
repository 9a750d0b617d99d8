/*
 * Evaluates the turbulence nodes of a particle system as sampled tracks of settings. build or
 * extend fills the tracks and analyse then records whether they can displace or modify anything.
 * For a particle, turbulenceInfluence turns one track's values into a NoiseContext, which holds
 * the strength, noise position and time coordinates, and turbulenceNoise or the scalar channels in
 * modify read the field from it. The `values` arrays passed in hold one entry per track, in track
 * order. Results depend on the seeds and inputs alone, so repeated evaluation gives the same
 * field.
 */
#include "sim/turbulence.h"

#include <algorithm>
#include <cmath>

#include "sim/particle_hash.h"

namespace fl {
namespace {

// The two constants keep the hashes apart: without them the draw for system seed 0 and particle
// seed k would equal the seed of channel k.
constexpr uint32_t kRandomizeUse = 0xA284A72Au;
constexpr uint32_t kChannelUse = 0xA0ED974Au;
constexpr double kCurlScale = 0.3357732858773756;
constexpr double kFlatCurlScale = 0.47483380816714155;

double finiteOr(double v, double fallback) { return std::isfinite(v) ? v : fallback; }
bool finite(V3 v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

// An offset in percent as a factor: -10000 below -1e6, at most 1e4.
double percentFactor(double v) { return std::clamp(finiteOr(v, 0) / 100.0, -1e4, 1e4); }

bool affects(int32_t affected, int32_t what) { return affected == kAffectAll || affected == what; }

// The seed of noise channel k of a track: the particle hash with the track's seed alone.
uint32_t channelSeed(uint32_t trackSeed, uint32_t k) { return particleHash(trackSeed, 0, k, kChannelUse); }

// The seeds of channels first to first + 2, whose sums are taken together.
struct ChannelSeeds {
  uint32_t s[3];
  ChannelSeeds(uint32_t trackSeed, uint32_t first)
      : s{channelSeed(trackSeed, first), channelSeed(trackSeed, first + 1), channelSeed(trackSeed, first + 2)} {}
};

// The two settings add up, so an amplitude of 30 with an offset of -30 gives 0 and the track
// displaces nothing.
double displacementAmplitude(const TurbulenceValues& r) {
  return std::clamp(
      finiteOr(r.v[TurbulenceValues::NoiseAmplitude], 0) + finiteOr(r.v[TurbulenceValues::PositionOffset], 0), -1e7,
      1e7);
}

}  // namespace

void TurbulenceValues::read(const ParamSource& src, int32_t node, double time, TurbulenceValues& out) {
  TurbulenceParams p;
  src.turbulenceAt(node, time, &p);
  out.choice[Type] = p.turbulenceType;
  out.choice[Axis] = p.axis;
  out.choice[Region] = p.region;
  out.choice[Affected] = p.affected;
  // The order must match the enum of TurbulenceValues entry by entry. A missing entry would
  // compile and leave the last one zero.
  const double values[Count] = {p.randomize,       p.origin.x,        p.origin.y,         p.originZ,
                                p.positionOffset,  p.scaleOffset,     p.colorOffset,      p.opacityOffset,
                                p.rotationOffset,  p.noiseScale,      p.noiseLevels,      p.noiseAmplitude,
                                p.noiseFrequency,  p.fractalSpeed,    p.fractalEvolution, p.fractalOffset.x,
                                p.fractalOffset.y, p.fractalOffset.z, p.sphereSize,       p.sphereFeather};
  std::copy(values, values + Count, out.v);
}

TurbulenceValues TurbulenceValues::lerp(const TurbulenceValues& a, const TurbulenceValues& b, double f) {
  TurbulenceValues r = a;  // choices from the earlier frame
  // Between 10 and 20 at f = 0.25 this gives 12.5. Non-finite inputs carry through and are
  // replaced where the values are used.
  for (int i = 0; i < Count; ++i) r.v[i] = a.v[i] + (b.v[i] - a.v[i]) * f;
  return r;
}

// A set holding NaN is unequal even to itself.
bool TurbulenceValues::operator==(const TurbulenceValues& o) const {
  for (int i = 0; i < ChoiceCount; ++i)
    if (choice[i] != o.choice[i]) return false;
  for (int i = 0; i < Count; ++i)
    if (!(v[i] == o.v[i])) return false;
  return true;
}

std::vector<int32_t> turbulenceNodesFor(const ParamSource& src, int32_t particleIndex) {
  return nodesActingOn(
      particleIndex, [&] { return src.turbulenceCount(); }, [&](int32_t i) { return src.turbulenceTarget(i); });
}

void TurbulenceSet::build(const ParamSource& src, const std::vector<int32_t>& nodes, double t0, double t1,
                          const TimeBase& timeBase) {
  // The tracks must be complete before analyse, which scans every frame of them.
  buildTracks(src, nodes, t0, t1, timeBase);
  analyse();
}

void TurbulenceSet::extend(double t0, double t1) {
  if (extendTracks(t0, t1)) analyse();
}

void TurbulenceSet::analyse() {
  // Reset first, since extend runs this again on tracks that have changed. One frame with a
  // non-zero setting is enough to raise a flag for the whole set.
  displaces = modifies = 0;
  for (const TurbulenceTrack& track : tracks)
    for (const TurbulenceValues& r : track.frames) {
      const int32_t a = r.choice[TurbulenceValues::Affected];
      const auto nonZero = [&](int i) { return finiteOr(r.v[i], 0) != 0; };
      if (affects(a, kAffectPosition) && displacementAmplitude(r) != 0) displaces = 1;
      if ((affects(a, kAffectScale) && nonZero(TurbulenceValues::ScaleOffset)) ||
          (affects(a, kAffectColor) && nonZero(TurbulenceValues::ColorOffset)) ||
          (affects(a, kAffectOpacity) && nonZero(TurbulenceValues::OpacityOffset)) ||
          (affects(a, kAffectRotation) && nonZero(TurbulenceValues::RotationOffset)))
        modifies = 1;
    }
}

// Multiplies the age curve, the region falloff and the random reduction into one strength, then
// works out where the noise is read. Returns false once the strength is not positive and finite;
// `ctx` is then incomplete and must not be used.
bool turbulenceInfluence(const TurbulenceSet& set, size_t trackIndex, const TurbulenceValues& r, V3 position,
                         double time, double normalisedAge, uint32_t systemSeed, uint32_t particleSeed,
                         NoiseContext& ctx) {
  using V = TurbulenceValues;
  const TurbulenceTrack& track = set.tracks[trackIndex];
  const auto value = [&](int i, double fallback) { return finiteOr(r.v[i], fallback); };

  const float age = std::isfinite(normalisedAge) ? float(std::clamp(normalisedAge, 0.0, 1.0)) : 0.0f;
  double f = evalCurve(track.prepared, age);
  // Written as !(f > 0) so that NaN is rejected together with zero and negative values.
  if (!(f > 0) || !std::isfinite(f)) return false;

  const int32_t region = r.choice[V::Region];
  if (region == kRegionInsideSphere || region == kRegionOutsideSphere) {
    const double radius = std::isfinite(r.v[V::SphereSize]) ? std::clamp(r.v[V::SphereSize], 0.0, 1e9) : 100.0;
    const D3 d{position.x - value(V::OriginX, 0), position.y - value(V::OriginY, 0), position.z - value(V::OriginZ, 0)};
    const double dist = length(d);
    // Stays 0 for a zero radius or a point outside, so an inside region then has no effect and an
    // outside region has its full effect.
    double l = 0;
    if (radius != 0 && dist < radius) {
      const double feather = value(V::SphereFeather, 100) / 100.0;
      // The feather is the share of the radius over which the effect fades. Radius 100 with
      // feather 50 gives an inner radius of 50.
      const double inner = feather < 0 ? radius : radius * (1.0 - std::clamp(feather, 0.0, 1.0));
      if (dist <= inner) {
        l = 1;
      } else {
        // The divisor is positive because dist lies between inner and radius. With radius 100 and
        // inner 50, a distance of 60 gives v = 0.8 and a smoothed l = 0.64 * 1.4 = 0.896.
        const double v = std::clamp((radius - dist) / (radius - inner), 0.0, 1.0);
        l = v * v * (3.0 - 2.0 * v);
      }
    }
    f *= region == kRegionInsideSphere ? l : 1.0 - l;
    if (!(f > 0) || !std::isfinite(f)) return false;
  }

  const double randomize = std::clamp(value(V::Randomize, 0) / 100.0, 0.0, 1.0);
  if (randomize > 0) {
    const uint32_t h = particleHash(track.seed, systemSeed, particleSeed, kRandomizeUse);
    // The top 24 bits of the hash make a number u in [0, 1), so the strength drops by at most
    // `randomize`: u = 0.5 at 50 percent leaves 0.75. The hash does not involve time, so a
    // particle keeps its reduction from frame to frame.
    f *= 1.0 - double(h >> 8) * 0x1p-24 * randomize;
    if (!(f > 0) || !std::isfinite(f)) return false;
  }

  const double scale = value(V::NoiseScale, 100), frequency = value(V::NoiseFrequency, 15);
  // Cell size in position units: scale 100 and frequency 15 give 300, and frequency 30 gives 150.
  // The values for tiny settings continue the formulas at their limits (0.1 gives 0.3, 0.01 gives
  // 1500), and the lower bound of 0.5 keeps the division below away from zero.
  const double cell = std::clamp((scale < 0.1 ? 0.3 : std::min(scale, 1e6) / 100.0 * 300.0) *
                                     (frequency < 0.01 ? 1500.0 : 15.0 / std::min(frequency, 1e6)),
                                 0.5, 1e8);
  const double fractalOffset[3] = {std::clamp(value(V::FractalOffsetX, 0), -1e9, 1e9),
                                   std::clamp(value(V::FractalOffsetY, 0), -1e9, 1e9),
                                   std::clamp(value(V::FractalOffsetZ, 0), -1e9, 1e9)};
  const double p[3] = {position.x, position.y, position.z};
  for (int i = 0; i < 3; ++i) {
    ctx.position[i] = (p[i] - fractalOffset[i]) / cell;
    if (!std::isfinite(ctx.position[i])) return false;
  }

  if (!std::isfinite(time)) time = 0;
  const double shift = time - set.loopShifted(time);  // 0 without loop
  const double speed = std::clamp(value(V::FractalSpeed, 0) / 100.0, -1e4, 1e4);
  const double evolution = std::clamp(value(V::FractalEvolution, 0) / 100.0, -1e7, 1e7);
  // time - shift is the time folded into the loop, or the plain time without one.
  ctx.w1 = (time - shift) * speed + evolution;
  ctx.k1 = 1;
  ctx.k2 = 0;
  ctx.w2 = 0;
  // At speed 0 both time coordinates would be the same, and blending would only make the noise
  // stronger in the middle of the loop.
  if (set.loop && speed != 0) {
    const double period = double(set.loopLength) * set.dt;
    // Progress through the loop, from 0 to 1. An empty period gives 0, which leaves the second
    // noise unused.
    const double h = period > 0 ? std::clamp((time - shift - double(set.loopStart) * set.dt) / period, 0.0, 1.0) : 0.0;
    // One period earlier than w1. At the loop's end h is 1 and only this coordinate counts; it
    // then equals w1 at the loop's start, so the field joins without a jump.
    ctx.w2 = evolution + speed * (time - shift - period);
    // Dividing by the norm makes the squares of the weights sum to 1, which keeps the noise about
    // equally strong through the blend. Halfway both weights are about 0.707. The norm cannot be
    // 0, as h and 1 - h are not both 0.
    const double norm = std::sqrt(h * h + (1.0 - h) * (1.0 - h));
    ctx.k1 = (1.0 - h) / norm;
    ctx.k2 = h / norm;
  }
  ctx.octaves = octavesOf(r.v[V::NoiseLevels]);
  ctx.factor = f;
  return true;
}

// Writes all three components, with zeros where the type gives none. A type outside the enum is
// treated as Normal.
void turbulenceNoise(int32_t type, int32_t axis, const NoiseContext& ctx, double w, uint32_t seed, double out[3]) {
  out[0] = out[1] = out[2] = 0;
  switch (type) {
    case kTurbulenceCurl: {
      double g[3][3];
      // Row c of g is the gradient of channel c, and the outputs are the curl of the three
      // channels taken as a vector field. Such a field has no divergence, so it swirls rather than
      // gathers.
      fbmGradient4x3(ctx.position, w, ChannelSeeds(seed, 0).s, ctx.octaves, g);
      out[0] = (g[2][1] - g[1][2]) * kCurlScale;
      out[1] = (g[0][2] - g[2][0]) * kCurlScale;
      out[2] = (g[1][0] - g[0][1]) * kCurlScale;
      break;
    }
    case kTurbulenceOneAxis:
      // The clamp keeps an unexpected axis inside the output array.
      out[std::clamp(axis, 0, 2)] = fbm4(ctx.position, w, channelSeed(seed, 0), ctx.octaves);
      break;
    case kTurbulenceFlatCurl: {
      double g[3];
      // The gradient of a single channel, turned by a quarter within the plane across the axis.
      // For axis 2 a gradient of (1, 0, 0) gives (0, -kFlatCurlScale, 0).
      fbmGradient4(ctx.position, w, channelSeed(seed, 0), ctx.octaves, g);
      const int32_t a = std::clamp(axis, 0, 2);
      if (a == 0) {
        out[1] = g[2] * kFlatCurlScale;
        out[2] = -g[1] * kFlatCurlScale;
      } else if (a == 1) {
        out[0] = -g[2] * kFlatCurlScale;
        out[2] = g[0] * kFlatCurlScale;
      } else {
        out[0] = g[1] * kFlatCurlScale;
        out[1] = -g[0] * kFlatCurlScale;
      }
      break;
    }
    default:  // Normal
      fbm4x3(ctx.position, w, ChannelSeeds(seed, 0).s, ctx.octaves, out);
      break;
  }
}

// Sums the tracks in double. Each one reads its noise at the undisplaced position, so one track
// does not shift the field another sees.
V3 turbulenceDisplacement(const TurbulenceSet& set, const TurbulenceValues* values, V3 position, double time,
                          double normalisedAge, uint32_t systemSeed, uint32_t particleSeed) {
  D3 sum{0, 0, 0};
  for (size_t i = 0; i < set.tracks.size(); ++i) {
    const TurbulenceValues& r = values[i];
    if (!affects(r.choice[TurbulenceValues::Affected], kAffectPosition)) continue;
    const double m = displacementAmplitude(r);
    // Checked before the influence to avoid noise sums that would be multiplied by 0.
    if (m == 0) continue;
    NoiseContext ctx;
    if (!turbulenceInfluence(set, i, r, position, time, normalisedAge, systemSeed, particleSeed, ctx)) continue;
    const int32_t type = r.choice[TurbulenceValues::Type], axis = r.choice[TurbulenceValues::Axis];
    double n[3];
    turbulenceNoise(type, axis, ctx, ctx.w1, set.tracks[i].seed, n);
    D3 v = D3{n[0], n[1], n[2]} * ctx.k1;
    if (ctx.k2 != 0) {
      turbulenceNoise(type, axis, ctx, ctx.w2, set.tracks[i].seed, n);
      v = v + D3{n[0], n[1], n[2]} * ctx.k2;
    }
    sum = sum + v * (m * ctx.factor);
  }
  const V3 out = toFloat(sum);
  // An overflow gives no displacement at all rather than a particle at infinity.
  return finite(out) ? out : V3{0, 0, 0};
}

void TurbulenceSet::displace(const TurbulenceValues* values, V3 position, V3 velocity, double time,
                             double normalisedAge, double life, uint32_t systemSeed, uint32_t particleSeed,
                             V3& displacement, V3& rate) const {
  displacement = turbulenceDisplacement(*this, values, position, time, normalisedAge, systemSeed, particleSeed);
  rate = {0, 0, 0};
  if (!displaces) return;
  // The rate follows the particle's own path: position, time and age are all moved by 1/240 second
  // to either side.
  const V3 step = finite(velocity) ? velocity * (1.0f / 240.0f) : V3{0, 0, 0};
  // The same 1/240 second as a share of the life; a life of 2 seconds gives 1/480.
  const double ageStep = life > 0 ? 1.0 / (240.0 * life) : 0.0;
  const double agePlus = std::clamp(normalisedAge + ageStep, 0.0, 1.0);
  const double ageMinus = std::clamp(normalisedAge - ageStep, 0.0, 1.0);
  const V3 plus =
      turbulenceDisplacement(*this, values, position + step, time + 1.0 / 240.0, agePlus, systemSeed, particleSeed);
  const V3 minus =
      turbulenceDisplacement(*this, values, position - step, time - 1.0 / 240.0, ageMinus, systemSeed, particleSeed);
  // The two points are 2/240 second apart, hence the factor 120. Both use the same `values`, so
  // changes of the settings over time do not enter the rate.
  rate = (plus - minus) * 120.0f;
  if (!finite(rate)) rate = {0, 0, 0};
}

// Accumulates into `out`, which must start from its defaults: size and opacity factors multiply
// from track to track, colour and rotation add up.
void TurbulenceSet::modify(const TurbulenceValues* values, V3 position, double time, double normalisedAge,
                           uint32_t systemSeed, uint32_t particleSeed, TurbulenceModifiers& out) const {
  using V = TurbulenceValues;
  for (size_t i = 0; i < tracks.size(); ++i) {
    const V& r = values[i];
    const int32_t a = r.choice[V::Affected];
    const double sigma = affects(a, kAffectScale) ? percentFactor(r.v[V::ScaleOffset]) : 0.0;
    const double opacity = affects(a, kAffectOpacity) ? percentFactor(r.v[V::OpacityOffset]) : 0.0;
    const double kappa = affects(a, kAffectColor) ? percentFactor(r.v[V::ColorOffset]) : 0.0;
    // Unlike the other three settings, the rotation offset is used as it stands and not as a
    // percentage.
    const double rho = affects(a, kAffectRotation) ? std::clamp(finiteOr(r.v[V::RotationOffset], 0), -1e7, 1e7) : 0.0;
    if (sigma == 0 && opacity == 0 && kappa == 0 && rho == 0) continue;
    NoiseContext ctx;
    if (!turbulenceInfluence(*this, i, r, position, time, normalisedAge, systemSeed, particleSeed, ctx)) continue;
    const double f = ctx.factor;
    const uint32_t seed = tracks[i].seed;
    // Channels 0 to 2 belong to the displacement, 3 to size, 4 to opacity, 5 to 7 to colour and 8
    // to 10 to rotation. Distinct numbers keep these variations independent; renumbering them
    // changes existing results.
    const auto channel = [&](uint32_t k) {
      const uint32_t s = channelSeed(seed, k);
      double n = ctx.k1 * fbm4(ctx.position, ctx.w1, s, ctx.octaves);
      if (ctx.k2 > 0) n += ctx.k2 * fbm4(ctx.position, ctx.w2, s, ctx.octaves);
      return n;
    };
    // Channels first to first + 2, as channel() gives each.
    const auto channels = [&](uint32_t first, double n[3]) {
      const ChannelSeeds s(seed, first);
      fbm4x3(ctx.position, ctx.w1, s.s, ctx.octaves, n);
      for (int j = 0; j < 3; ++j) n[j] = ctx.k1 * n[j];
      if (ctx.k2 > 0) {
        double m[3];
        fbm4x3(ctx.position, ctx.w2, s.s, ctx.octaves, m);
        for (int j = 0; j < 3; ++j) n[j] += ctx.k2 * m[j];
      }
    };
    // Noise 0.5 with a 50 percent offset at full strength gives a factor of 1.25. The floor of 0
    // stops a strong negative swing from turning the size negative.
    if (sigma != 0) out.sizeFactor = toFloat(out.sizeFactor * std::max(1.0 + channel(3) * sigma * f, 0.0));
    if (opacity != 0) out.opacityFactor = toFloat(out.opacityFactor * std::max(1.0 + channel(4) * opacity * f, 0.0));
    if (kappa != 0) {
      double n[3];
      channels(5, n);
      for (uint32_t j = 0; j < 3; ++j) out.colorAdd[j] = toFloat(out.colorAdd[j] + n[j] * f * kappa);
    }
    if (rho != 0) {
      double n[3];
      channels(8, n);
      for (uint32_t j = 0; j < 3; ++j) out.rotationAdd[j] = toFloat(out.rotationAdd[j] + n[j] * f * rho);
    }
    // Reached only by a track that acts, so apply can leave untouched particles exactly as they
    // were.
    out.active = 1;
  }
}

void TurbulenceModifiers::apply(float& size, float& opacity, float color[3], float rotation[3]) const {
  if (!active) return;
  // A non-finite result keeps the previous value. NaN gets through the max and clamp calls below,
  // so it is caught here.
  const auto set = [](float& target, float value) {
    if (std::isfinite(value)) target = value;
  };
  set(size, std::max(size * sizeFactor, 0.0f));
  set(opacity, std::clamp(opacity * opacityFactor, 0.0f, 1.0f));
  // The upper colour limit is 1 or the colour itself if brighter: 0.9 + 0.3 stops at 1, while 2.5
  // + 0.3 stays at 2.5 instead of being cut to 1. Rotation is not wrapped.
  for (int j = 0; j < 3; ++j) {
    set(color[j], std::clamp(color[j] + colorAdd[j], 0.0f, std::max(color[j], 1.0f)));
    set(rotation[j], rotation[j] + rotationAdd[j]);
  }
}

}  // namespace fl
