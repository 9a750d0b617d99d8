/*
 * Fills a ReplicaOutput with one particle's copies by one of several layouts chosen from the
 * settings. generateReplicas clears the output, pushes the particle as element 0, settles the
 * offset and the anchor, packs them into a Common and hands that to one layout function. Offset
 * builds each copy from the one before, Corners and Flow walk on step by step, and the others
 * place each copy from its index. Random values are hashes of the seed and an index, so no
 * generator state passes between copies or calls. Each layout tests a copy before pushing it and
 * returns at the first failure, which leaves the earlier copies in place.
 */
#include "sim/replica_generate.h"

#include <algorithm>
#include <cmath>

#include "geometry/basis.h"
#include "sim/hash.h"
#include "sim/noise.h"
#include "sim/node_values.h"
#include "sim/shuffle.h"

namespace fl {
namespace {

constexpr float kIdentity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};

V3 hadamard(const float s[3], V3 v) { return {s[0] * v.x, s[1] * v.y, s[2] * v.z}; }

// The copy draws (k from 0 for the first copy) and the particle's own hash chains.
struct Draws {
  uint32_t v;
  // Hashes the seed with k first and the key second, so one copy can take several unrelated draws
  // by changing the key. Because nothing is advanced, the order in which draws are taken does not
  // matter.
  float copy(uint32_t k, uint32_t key) const { return unit24(stir32(mix32(stir32(v, 0x1D81F5CEu + k * 0x9E3779B9u)), key)); }
  uint32_t particle() const { return mix32(stir32(v, 0x7F4A7C15u)); }
  // Index 0 would give the same hash as particle(), so the callers count j from 1.
  uint32_t turn(uint32_t j) const { return mix32(stir32(v, 0x7F4A7C15u + j * 0x9E3779B9u)); }
};

// Using floor rather than truncation wraps negatives upward as well: -0.25 becomes 0.75.
float frac(float x) { return x - std::floor(x); }

// Mirrors the digits of i in the given base about the point, which spreads successive indices
// evenly. In base 2, 6 is 110 and gives 0 * 0.5 + 1 * 0.25 + 1 * 0.125 = 0.375; index 0 gives 0.
double radicalInverse(uint32_t i, uint32_t base) {
  double result = 0, digit = 1.0 / base;
  while (i > 0) {
    result += double(i % base) * digit;
    i /= base;
    digit /= base;
  }
  return result;
}

// What a layout function needs for one particle. It refers to the settings without owning them, so
// it must not outlive the generateReplicas call that builds it.
struct Common {
  const ReplicaSettings& s;
  V3 p;     // the particle
  V3 o;     // offset, turned along the motion when asked
  V3 a;     // anchor
  int32_t n;
  Draws draws;
  V3 sc() const { return {s.scale[0], s.scale[1], s.scale[2]}; }
};

// Applies the same transform repeatedly: each copy is the previous one scaled and turned about the
// anchor, then moved by the offset. Scale therefore compounds, so a uniform 0.5 gives sizes 0.5,
// 0.25, 0.125.
void offsetType(const Common& c, ReplicaOutput& out) {
  const ReplicaSettings& s = c.s;
  V3 q = c.p;
  float frame[9];
  std::copy(kIdentity, kIdentity + 9, frame);
  float size = 1, fP = 1, fA = 1;
  for (int32_t k = 0; k < c.n; ++k) {
    // A draw of 0.5 gives the same step as averageDistances, since it is doubled. fP shrinks or
    // grows the steps: with a factor of 0.5 they are 1, 0.5, 0.25 offsets.
    const float r = s.averageDistances ? fP : c.draws.copy(uint32_t(k), 0x89681E05u) * 2 * fP;
    float m[9];
    // While the angle factor is still 1 the prepared matrix already is this step's rotation, which
    // saves the trigonometry for each copy.
    if (fA == 1.0f)
      std::copy(s.rotation, s.rotation + 9, m);
    else
      rotationFromDegrees(s.angle[0] * fA, s.angle[1] * fA, s.angle[2] * fA, m);
    const V3 next = c.a + mulMat3(m, hadamard(s.scale, q - c.a)) + c.o * r;
    float nextFrame[9];
    mulMat3(m, frame, nextFrame);
    const float nextSize = size * s.scaleCubeRoot;
    // The next copy would be computed from this one, so a bad value would spread to all that
    // follow.
    if (!finite3(next) || !std::isfinite(nextSize)) return;
    pushReplica(out, next, nextFrame, nextSize, next - q);
    fP *= s.offsetPositionFactor;
    fA *= s.offsetAngleFactor;
    q = next;
    std::copy(nextFrame, nextFrame + 9, frame);
    size = nextSize;
  }
}

void linearType(const Common& c, ReplicaOutput& out) {
  const ReplicaSettings& s = c.s;
  double sums[3] = {0, 0, 0};
  V3 t{0, 0, 0}, last = c.p;
  float fP = 1, fA = 1;
  for (int32_t i = 1; i <= c.n; ++i) {
    for (int axis = 0; axis < 3; ++axis) sums[axis] += double(fA) * s.angle[axis];
    const float r = s.averageDistances ? fP : c.draws.copy(uint32_t(i - 1), 0x89681E05u) * 2 * fP;
    t = t + c.o * r;
    const float fi = float(i);
    // A scale of 0.5 gives 0.5, 0, -0.5: from the third copy on the position is mirrored through
    // the anchor. The size below stops at 0 instead, as it may not turn negative.
    const float si3[3] = {1 + fi * (s.scale[0] - 1), 1 + fi * (s.scale[1] - 1), 1 + fi * (s.scale[2] - 1)};
    const float size = std::max(0.0f, 1 + fi * (s.scaleCubeRoot - 1));
    float ri[9];
    rotationFromDegrees(sums[0], sums[1], sums[2], ri);
    const V3 pos = c.a + mulMat3(ri, hadamard(si3, c.p - c.a)) + t;
    if (!finite3(pos) || !std::isfinite(size)) return;
    pushReplica(out, pos, ri, size, pos - last);
    last = pos;
    fP *= s.offsetPositionFactor;
    fA *= s.offsetAngleFactor;
  }
}

void gridType(const Common& c, uint32_t v, ReplicaOutput& out) {
  const ReplicaSettings& s = c.s;
  const int32_t m = std::min(c.n, s.gridTotal);
  // Centres the grid on the particle: 3 columns sit at -1, 0 and 1 spacings, 4 columns at -1.5 to
  // 1.5.
  const float half[3] = {float(s.gridColumns - 1) / 2, float(s.gridRows - 1) / 2, float(s.gridLayers - 1) / 2};
  for (int32_t i = 0; i < m; ++i) {
    const uint32_t cell = s.averageDistances ? uint32_t(i) : shuffledIndex(uint32_t(i), uint32_t(s.gridTotal), v ^ 0x7E980u);
    // Columns x rows reaches 10^10: a 32-bit product could wrap to 0.
    const uint64_t columns = uint64_t(s.gridColumns), rows = uint64_t(s.gridRows);
    // Cells run along columns, then rows, then layers. With 3 columns and 2 rows, cell 4 is column
    // 1, row 1, layer 0.
    const uint64_t column = cell % columns, row = (cell / columns) % rows, layer = cell / (columns * rows);
    const V3 l{s.scale[0] * s.gridSpacing[0] * (float(column) - half[0]),
               s.scale[1] * s.gridSpacing[1] * (float(row) - half[1]),
               s.scale[2] * s.gridSpacing[2] * (float(layer) - half[2])};
    const V3 d = mulMat3(s.rotation, l);
    if (!finite3(d)) return;
    pushReplica(out, c.p + d, s.rotation, 1, d);
  }
}

void sphereType(const Common& c, ReplicaOutput& out) {
  const ReplicaSettings& s = c.s;
  const float radius = float(finiteClamped(s.params.sphereRadius, 200, -1e7, 1e7));
  for (int32_t i = 1; i <= c.n; ++i) {
    const uint32_t k = uint32_t(i - 1);
    float y, angle;
    if (s.averageDistances) {
      // Equal steps in height cut a sphere into bands of equal area, so the copies cover it
      // evenly. Four copies get y = 0.75, 0.25, -0.25, -0.75, each turned about 137.5 degrees
      // further than the last.
      y = 1 - float(2 * i - 1) / float(c.n);
      angle = float(i) * 2.3999631f;
    } else {
      y = 2 * c.draws.copy(k, 0x50575525u) - 1;
      angle = c.draws.copy(k, 0xEE8ECEDEu) * 6.2831855f;
    }
    // Rounding could push 1 - y * y slightly below zero, and the square root would then be NaN.
    const float w = std::sqrt(std::max(0.0f, 1 - y * y));
    float rr = radius;
    if (s.params.fullSphere) {
      const float f = s.averageDistances ? frac(float(double(i) * 0.6180339887498949 + 0.5)) : c.draws.copy(k, 0x33CEF0B5u);
      // The cube root fills the volume evenly: f = 0.125 gives half the radius, and the ball
      // inside that radius holds an eighth of the volume.
      rr = radius * std::cbrt(f);
    }
    const V3 l{s.scale[0] * rr * w * std::cos(angle), s.scale[1] * rr * y, s.scale[2] * rr * w * std::sin(angle)};
    const V3 d = mulMat3(s.rotation, l);
    if (!finite3(d)) return;
    pushReplica(out, c.p + d, s.rotation, 1, d);
  }
}

V3 normalizedOr(V3 v, V3 fallback) {
  const float l = length(v);
  return std::isfinite(l) && l > 1e-12f ? v * (1 / l) : fallback;
}

// Walks in straight runs and changes direction between them. d is the current step, t the path so
// far, run the copies left before the next turn, and j the number of turns made.
void cornersType(const Common& c, ReplicaOutput& out) {
  const ReplicaSettings& s = c.s;
  if (!(length(c.o) > 1e-6f)) return;
  const double perLine = s.params.copiesPerLine;
  const int32_t runLength =
      std::isfinite(perLine) ? int32_t(std::clamp(std::floor(perLine + 0.5), 1.0, double(kMaxReplicaCopies))) : 1;
  const uint32_t g = c.draws.particle();
  // Adding 1 keeps at least one copy in a random run. With a run length of 5, a draw of 0.5 gives
  // 6 copies.
  int64_t run = s.averageDistances ? runLength : int64_t(float(runLength) * 2 * unit24(stir32(g, 0xDE35C365u))) + 1;
  V3 d = c.o, t{0, 0, 0};
  float fs = 1;
  uint32_t j = 0;
  const int32_t cornerType = s.params.cornerType;
  for (int32_t i = 0; i < c.n; ++i) {
    if (run < 1) {
      ++j;
      const uint32_t gj = c.draws.turn(j);
      const float u = unit24(stir32(gj, 0xFABE27D5u));
      if (cornerType == 1) {  // Straight
        const float dl = length(d);
        const V3 e = std::isfinite(dl) && dl > 1e-12f ? d * (1 / dl) : V3{1, 0, 0};
        // Builds two directions at right angles to the current step, of which q picks one,
        // forwards or backwards. A step nearly along z has no usable cross product with z, so x
        // takes its place.
        V3 w = cross(e, V3{0, 0, 1});
        if (!(length(w) > 1e-4f)) w = cross(e, V3{1, 0, 0});
        w = normalizedOr(w, V3{0, 1, 0});
        const int32_t q = std::min(3, int32_t(4 * u));
        const V3 ew = cross(e, w);
        const V3 dir = q == 0 ? w : q == 1 ? w * -1.0f : q == 2 ? ew : ew * -1.0f;
        d = dir * dl;
      } else {  // Default turns 90 degrees, Diagonal 45, either way
        double a = (cornerType == 2 ? 45.0 : 90.0) * 3.14159265358979323846 / 180.0;
        if (u >= 0.5f) a = -a;
        const float ca = float(std::cos(a)), sa = float(std::sin(a));
        // Turns within the xy plane and leaves z alone: a 90 degree turn takes (10, 0, 0) to (0,
        // 10, 0) or (0, -10, 0).
        d = {d.x * ca - d.y * sa, d.x * sa + d.y * ca, d.z};
      }
      run = s.averageDistances ? runLength : int64_t(2 * unit24(stir32(gj, 0xDE35C365u)) * float(runLength)) + 1;
    }
    t = t + d * fs;
    const V3 off = mulMat3(s.rotation, hadamard(s.scale, t));
    if (!finite3(off)) return;
    --run;
    fs *= s.offsetPositionFactor;
    // The step is passed without the shrinking factor fs, so its direction survives even when the
    // spacing falls to zero.
    pushReplica(out, c.p + off, s.rotation, 1, mulMat3(s.rotation, d));
  }
}

void scatterType(const Common& c, ReplicaOutput& out) {
  const ReplicaSettings& s = c.s;
  const float size[3] = {float(finiteClamped(s.params.scatterSize.x, 400, -1e7, 1e7)),
                         float(finiteClamped(s.params.scatterSize.y, 400, -1e7, 1e7)),
                         float(finiteClamped(s.params.scatterSize.z, 400, -1e7, 1e7))};
  const uint32_t g = c.draws.particle();
  const float o[3] = {unit24(stir32(g, 0x17468C45u)), unit24(stir32(g, 0xB57E05FEu)), unit24(stir32(g, 0x53B57FB7u))};
  for (int32_t i = 1; i <= c.n; ++i) {
    float u[3];
    if (s.averageDistances) {
      // Indices start at 1 because index 0 is 0 in every base. The particle's own shift o, wrapped
      // round the box, keeps particles from sharing one pattern while the spacing stays even.
      u[0] = frac(float(radicalInverse(uint32_t(i), 2)) + o[0]);
      u[1] = frac(float(radicalInverse(uint32_t(i), 3)) + o[1]);
      u[2] = frac(float(radicalInverse(uint32_t(i), 5)) + o[2]);
    } else {
      const uint32_t gi = c.draws.turn(uint32_t(i));
      u[0] = unit24(stir32(gi, 0x17468C45u));
      u[1] = unit24(stir32(gi, 0xB57E05FEu));
      u[2] = unit24(stir32(gi, 0x53B57FB7u));
    }
    const V3 l{s.scale[0] * size[0] * (u[0] - 0.5f), s.scale[1] * size[1] * (u[1] - 0.5f),
               s.scale[2] * size[2] * (u[2] - 0.5f)};
    const V3 d = mulMat3(s.rotation, l);
    if (!finite3(d)) return;
    pushReplica(out, c.p + d, s.rotation, 1, d);
  }
}

// Walks from the particle along the offset, bent at each step by noise sampled at the current
// point. q stays unscaled and unrotated; scale and rotation apply only to the copy pushed, so they
// do not alter the route through the noise.
void flowType(const Common& c, ReplicaOutput& out) {
  const ReplicaSettings& s = c.s;
  const float ell = length(c.o);
  if (!(ell > 1e-6f)) return;
  const V3 d0 = c.o * (1 / ell);
  V3 q = c.p;
  float fP = 1;
  // An offset without depth gets no z noise, which keeps the walk in its plane.
  const bool useZ = std::fabs(c.o.z) >= 1e-6f;
  for (int32_t k = 0; k < c.n; ++k) {
    const double px = double(q.x) / s.flowScale, py = double(q.y) / s.flowScale, pz = double(q.z) / s.flowScale;
    const float nx = float(simplexNoise4(px, py, pz, s.flowEvolution, s.seed, nullptr));
    const float ny = float(simplexNoise4(px, py, pz, s.flowEvolution, s.seed + 1013u, nullptr));
    const float nz = useZ ? float(simplexNoise4(px, py, pz, s.flowEvolution, s.seed + 2029u, nullptr)) : 0.0f;
    const float g = 2 * s.flowStrength;
    // Normalizing means noise changes only the heading, not the step length. If it cancels the
    // offset direction, the walk goes straight on.
    const V3 dir = normalizedOr(d0 + V3{nx, ny, nz} * g, d0);
    const float r = s.averageDistances ? fP : c.draws.copy(uint32_t(k), 0x89681E05u) * 2 * fP;
    const V3 next = q + dir * (r * ell);
    const V3 d = mulMat3(s.rotation, hadamard(s.scale, next - c.p));
    if (!finite3(d)) return;
    fP *= s.offsetPositionFactor;
    pushReplica(out, c.p + d, s.rotation, 1, mulMat3(s.rotation, next - q));
    q = next;
  }
}

void pathType(const Common& c, ReplicaOutput& out) {
  const ReplicaSettings& s = c.s;
  if (!s.pathReady) return;
  const double po = finiteOr(s.params.pathOffset, 100);
  const float f = po < 0 ? 0.0f : float(std::min(po, 100.0) / 100);
  const bool fromParticle = s.params.anchorUse == 1;
  const V3 start{s.pathStart[0], s.pathStart[1], s.pathStart[2]};
  const V3 origin{s.origin[0], s.origin[1], s.origin[2]};
  for (int32_t i = 1; i <= c.n; ++i) {
    // With a path offset of 50, f is 0.5 and five copies stand at 0.1, 0.2, 0.3, 0.4 and 0.5 of
    // the path.
    float u = s.averageDistances ? float(i) * f / float(c.n) : c.draws.copy(uint32_t(i - 1), 0xC1AD5EF5u) * f;
    u = std::min(u, 0.9999999f);
    V3 point{}, tangent{}, normal{};
    if (!s.path.pointAtFraction(u, point, tangent, normal)) return;
    // Either the path is moved so that its start lies on the particle, or it stays in place and is
    // shifted by the particle's distance from the origin.
    const V3 q = fromParticle ? point - start + c.p : point + (c.p - origin);
    const V3 pos = c.a + mulMat3(s.rotation, hadamard(s.scale, q - c.a));
    if (!finite3(pos)) return;
    pushReplica(out, pos, s.rotation, 1, mulMat3(s.rotation, tangent));
  }
}

}  // namespace

// The four arrays are indexed together, so elements should be added only through here; copyCount
// reads the length of positions alone.
void pushReplica(ReplicaOutput& out, V3 position, const float frame[9], float size, V3 step) {
  out.positions.push_back(position);
  std::array<float, 9> f;
  std::copy(frame, frame + 9, f.begin());
  out.frames.push_back(f);
  out.sizes.push_back(size);
  out.steps.push_back(step);
}

void generateReplicas(const ReplicaSettings& settings, V3 particlePosition, V3 particleVelocity, uint32_t seed,
                      int32_t count, ReplicaOutput& out) {
  out.positions.clear();
  out.frames.clear();
  out.sizes.clear();
  out.steps.clear();
  // Comes before the count test, so element 0 exists even when no copies are asked for.
  pushReplica(out, particlePosition, kIdentity, 1, V3{0, 0, 0});
  if (count < 1) return;
  const int32_t n = std::min(count, kMaxReplicaCopies);
  out.positions.reserve(size_t(n) + 1);
  out.frames.reserve(size_t(n) + 1);
  out.sizes.reserve(size_t(n) + 1);
  out.steps.reserve(size_t(n) + 1);
  V3 o{settings.offset[0], settings.offset[1], settings.offset[2]};
  // Below this speed the direction of motion is too uncertain to turn the offset by, so it stays
  // as set.
  if (settings.params.offsetUsing == 1 && length(particleVelocity) > 0.001f) {
    const float vel[3] = {particleVelocity.x, particleVelocity.y, particleVelocity.z};
    const std::array<float, 9> b = basisFromDirection(vel, 0);
    o = mulMat3(b.data(), o);
  }
  const V3 anchor = settings.params.anchorUse == 1 ? particlePosition
                                                    : V3{settings.origin[0], settings.origin[1], settings.origin[2]};
  const Common c{settings, particlePosition, o, anchor, n, Draws{seed}};
  switch (settings.type) {
    case kReplicaOffset: offsetType(c, out); break;
    case kReplicaLinear: linearType(c, out); break;
    case kReplicaGrid: gridType(c, seed, out); break;
    case kReplicaSphere: sphereType(c, out); break;
    case kReplicaCorners: cornersType(c, out); break;
    case kReplicaScatter: scatterType(c, out); break;
    case kReplicaFlow: flowType(c, out); break;
    default: pathType(c, out); break;
  }
}

}  // namespace fl
