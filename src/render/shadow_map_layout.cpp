/*
 * Derives the frame's shadow settings and places depth maps one after another in the work buffer.
 * setShadowSettings must run first, because layoutShadowMaps reads its switches from the frame
 * record. Each map gets a view matrix from lookAlong, a scale that depends on the light's type,
 * and an offset; the running offset is returned as the buffer's new end.
 */
#include "render/shadow_map_layout.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <stdexcept>

#include "geometry/vec.h"

namespace fl {
namespace {

constexpr int32_t kParallel = 0, kPoint = 2;
constexpr double kPi = 3.14159265358979323846;
// tan(46 degrees): a point light's six faces reach a little beyond 45 so neighbours overlap.
constexpr double kPointFaceTan = 1.0355303137905694;

// The view from `eye` along `f`, rows (right, up, forward) with their translations.
void lookAlong(D3 f, D3 eye, float m[12]) {
  // The helper axis must not be parallel to `f`, or the cross product vanishes and its
  // normalisation divides by zero.
  const D3 h = std::fabs(f.x) < 0.9 ? D3{1, 0, 0} : D3{0, 1, 0};
  D3 r = cross(h, f);
  r = r * (1.0 / length(r));
  const D3 u = cross(f, r);
  const D3 rows[3] = {r, u, f};
  for (int k = 0; k < 3; ++k) {
    m[4 * k + 0] = float(rows[k].x);
    m[4 * k + 1] = float(rows[k].y);
    m[4 * k + 2] = float(rows[k].z);
    // The negated dot product moves `eye` to the origin of the view.
    m[4 * k + 3] = float(-dot(rows[k], eye));
  }
}

}  // namespace

void setShadowSettings(const MainSettings& s, const QualityPreset& q, bool anyInst, bool anyShadowLight, FLFrame& f) {
  f.shadowsOn = s.shadowsOn && anyInst && anyShadowLight ? 1 : 0;
  f.shadowType = s.shadowType == 1 ? 1 : 0;
  const double samples = std::isfinite(s.rtShadowSamples) ? s.rtShadowSamples : 5.0;
  // Rounded after scaling and at least 1: a setting of 5 at factor 0.4 gives 2 samples.
  f.rtSamples = int32_t(std::max(1L, std::lround(double(q.rtShadowFactor) * std::max(samples, 1.0))));
  const double threshold = std::isfinite(s.shadowThreshold) ? s.shadowThreshold : 100.0;
  // A threshold of 0 still leaves a bias of 0.5; 100 gives 4.5.
  f.smBias = float(std::max(threshold, 0.0) / 100 * 4 + 0.5);
  const double softness = std::isfinite(s.shadowSoftness) ? s.shadowSoftness : 100.0;
  f.smSoftness = float(std::max(softness, 0.0) / 100 * 3);
}

uint64_t layoutShadowMaps(std::vector<FLLight>& lights, const FLBVHNode* root, const QualityPreset& q,
                          uint64_t firstOffset, const RenderLimits& limits, FLFrame& f) {
  f.nSm = 0;
  if (!f.shadowsOn || f.shadowType != 1 || !root || lights.empty()) return firstOffset;
  const D3 bmin{root->bmin[0], root->bmin[1], root->bmin[2]}, bmax{root->bmax[0], root->bmax[1], root->bmax[2]};
  const D3 centre = (bmin + bmax) * 0.5;
  // The root box's diagonal plus a margin of 2. A diagonal of 98 gives 100: a parallel light's eye
  // then sits 100 behind the centre, and the box lies at depths 51 to 149, all in front of it.
  const double reach = length(bmax - bmin) + 2;
  const int32_t res = std::max(q.shadowMapRes, 1);
  const D3 faces[6] = {{1, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, -1, 0}, {0, 0, 1}, {0, 0, -1}};
  uint64_t offset = firstOffset;
  int32_t n = 0;
  for (FLLight& l : lights) {
    if (!l.shadows) continue;
    const bool point = l.type == kPoint, parallel = l.type == kParallel;
    const int32_t need = point ? 6 : 1;
    // Tested before anything is written for this light, so a point light never ends up with only
    // some of its six faces.
    if (n + need > FL_MAX_SMAPS) break;
    l.sm = n;
    l.smCount = need;
    const int32_t side = point ? std::min(res, 1024) : res;
    const uint64_t texels = uint64_t(side) * uint64_t(side);
    for (int32_t k = 0; k < need; ++k) {
      FLShadowMap& m = f.smap[n + k];
      std::memset(&m, 0, sizeof m);
      D3 dir = faces[k];
      if (!point) {
        dir = D3{l.dx, l.dy, l.dz};
        const double len = length(dir);
        // A zero or non-finite direction falls back to (0, -1, 0), as lookAlong needs a unit
        // vector.
        dir = len > 1e-12 && std::isfinite(len) ? dir * (1.0 / len) : D3{0, -1, 0};
      }
      lookAlong(dir, parallel ? centre - dir * reach : D3{l.px, l.py, l.pz}, m.m);
      m.cx = m.cy = float(side) / 2;
      m.res = side;
      // Checked before the offset is narrowed to 32 bits on the next line.
      if (offset + texels > limits.maxWords) throw std::length_error("render build: shadow maps beyond 32-bit offsets");
      m.offset = int32_t(offset);
      offset += texels;
      if (parallel) {
        m.orthoScale = float(side / reach);
      } else if (point) {
        m.focal = float(side / 2.0 / kPointFaceTan);
      } else {
        // The full cone plus 4 degrees of margin, capped at 170 because the tangent of half the
        // angle grows without bound towards 180. A cosOuter of 0.5 gives 120 + 4 = 124 degrees.
        const double view = std::min(2 * std::acos(std::clamp(double(l.cosOuter), -1.0, 1.0)) * 180 / kPi + 4, 170.0);
        m.focal = float(side / 2.0 / std::tan(view / 2 * kPi / 180));
      }
    }
    n += need;
  }
  f.nSm = n;
  return offset;
}

}  // namespace fl
