/*
 * Turns the scene's particles into a 3D grid of density, colour and light. planVolumeGrid comes
 * first and only measures: it settles bounds, cell size and counts, and leaves `cells` at 0 when
 * there is nothing to draw. fillVolumeGrid must then get that plan with the same particles; it
 * adds each one to the cells within its radius, picks the key light and calls sweepLight, which
 * needs the finished densities. A cell is five floats: density, three colour sums weighted by
 * density, and the light arriving there; x runs fastest.
 */
#include "render/volume_grid.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace fl {
namespace {

// Planning and splatting share this test, so the bounds cover every particle that is splatted. A
// NaN opacity or size fails the comparisons; an infinite size passes, but then the bounds are
// infinite and no grid is made.
bool counts(const RenderParticle& p) {
  return p.opacity > 0 && p.size > 0 && std::isfinite(p.position[0]) && std::isfinite(p.position[1]) &&
         std::isfinite(p.position[2]);
}

// Cells along an extent: the float ceiling, at least 2. Extents and cell are finite here and
// the ratio at most a few hundred.
int32_t cellsAlong(float extent, float cell) { return std::max(int32_t(std::ceil(extent / cell)), 2); }

// A unit direction, or (0, -1, 0) when it has no usable length.
void unitOrDown(double x, double y, double z, float* L) {
  const double len = std::sqrt(x * x + y * y + z * z);
  // Negated so that a NaN length also takes the fallback.
  if (!(len > 1e-12) || !std::isfinite(len)) {
    L[0] = 0, L[1] = -1, L[2] = 0;
    return;
  }
  L[0] = float(x / len), L[1] = float(y / len), L[2] = float(z / len);
}

// Along the key light, slice after slice, each cell takes its predecessor's transmission
// times what the predecessor's density lets through.
void sweepLight(const float* L, float c, const int32_t* n, float* grid) {
  // A is the axis the light follows most closely, so one slice forward moves it at most one cell
  // along the other two. Ties go to the lower axis.
  const int A = std::fabs(L[2]) > std::max(std::fabs(L[0]), std::fabs(L[1])) ? 2
                : std::fabs(L[1]) > std::fabs(L[0])                        ? 1
                                                                           : 0;
  const float k = std::fabs(L[A]);
  const int step = L[A] >= 0 ? 1 : -1;
  // Distance the light covers within one slice: for L = (0.6, 0, 0.8) it is c / 0.8 = 1.25 c.
  const float absorb = c / std::max(k, 0.2f);
  const int B = (A + 1) % 3, C = (A + 2) % 3;
  // The predecessor's coordinate along the two other axes, rounded half away from zero.
  std::vector<int32_t> prev[3];
  for (int a : {B, C}) {
    prev[a].resize(size_t(n[a]));
    const float shift = L[a] / k;
    // With the same L the shift along x is 0.75, so cell 5 looks back to 4.25 and takes 4. A
    // result may fall outside the grid, which the sweep checks for.
    for (int32_t i = 0; i < n[a]; ++i) prev[a][size_t(i)] = int32_t(std::round(float(i) - shift));
  }
  const int64_t stride[3] = {1, n[0], int64_t(n[0]) * n[1]};
  for (int32_t j = 0; j < n[A]; ++j) {
    // Slices are visited in the direction of the light, since each one reads the light already
    // stored in slice `ps`.
    const int32_t s = step > 0 ? j : n[A] - 1 - j;
    const int32_t ps = s - step;
    for (int32_t v = 0; v < n[C]; ++v) {
      const int32_t pv = prev[C][size_t(v)];
      const bool vIn = pv >= 0 && pv < n[C];
      for (int32_t u = 0; u < n[B]; ++u) {
        float* cell = grid + 5 * (s * stride[A] + u * stride[B] + v * stride[C]);
        // Full light stays for the first slice and wherever the predecessor lies outside the grid.
        float t = 1.0f;
        const int32_t pu = prev[B][size_t(u)];
        if (j > 0 && vIn && pu >= 0 && pu < n[B]) {
          const float* p = grid + 5 * (ps * stride[A] + pu * stride[B] + pv * stride[C]);
          t = std::exp(-p[0] * absorb) * p[4];
        }
        cell[4] = t;
      }
    }
  }
}

}  // namespace

VolumeGridPlan planVolumeGrid(const RenderInput& in, const QualityPreset& q) {
  VolumeGridPlan plan;
  if (!in.particles) return plan;
  constexpr float inf = std::numeric_limits<float>::infinity();
  float lo[3] = {inf, inf, inf}, hi[3] = {-inf, -inf, -inf};
  bool any = false;
  for (const ParticleSystem& sys : in.particles->systems)
    for (const RenderParticle& p : sys.particles) {
      if (!counts(p)) continue;
      any = true;
      const float r = p.size / 2;
      for (int a = 0; a < 3; ++a) {
        lo[a] = std::min(lo[a], p.position[a] - r);
        hi[a] = std::max(hi[a], p.position[a] + r);
      }
    }
  if (!any) return plan;
  float ext[3];
  // A side is at least 1 unit, so a flat or tiny cloud still gives a positive cell size.
  for (int a = 0; a < 3; ++a) ext[a] = std::max(hi[a] - lo[a], 1.0f);
  const float longest = std::max({ext[0], ext[1], ext[2]});

  const double quality = std::isfinite(in.settings.volumeQuality) ? in.settings.volumeQuality : 100.0;
  // Cells wanted along the longest side. With a volumeFactor of 1, quality 50 gives 50 x 0.96 + 32
  // = 80 and quality 100 gives 128; a negative quality counts as 0.
  const double v = double(q.volumeFactor) * (quality < 0 ? 32.0 : std::min(quality, 100.0) * 0.96 + 32.0);
  const double cells = v < 8 ? 8.0 : std::min(v, 192.0);
  float c = float(double(longest) / cells);
  // A bound beyond the float range leaves extents or cell infinite: no grid rather than an
  // undefined conversion.
  if (!std::isfinite(longest) || !std::isfinite(c) || !(c > 0)) return plan;
  int32_t* n = plan.n;
  auto count = [&] {
    for (int a = 0; a < 3; ++a) n[a] = cellsAlong(ext[a], c);
  };
  count();
  // Coarsens until the total fits. A cube 192 cells wide has 7,077,888, too many; one step leaves
  // about 167 a side, still too many, and a second leaves 146, or 3,112,136.
  while (int64_t(n[0]) * n[1] * n[2] > kVolumeMaxCells) {
    c *= 1.15f;
    count();
  }
  std::copy(lo, lo + 3, plan.lo);
  std::copy(hi, hi + 3, plan.hi);
  plan.cell = c;
  plan.cells = uint64_t(n[0]) * uint64_t(n[1]) * uint64_t(n[2]);
  return plan;
}

void fillVolumeGrid(const VolumeGridPlan& plan, const RenderInput& in, FLFrame& f, float* grid) {
  if (plan.cells == 0) return;
  const float c = plan.cell;
  const int32_t* n = plan.n;
  const float* lo = plan.lo;
  const float* hi = plan.hi;
  const int64_t rowStride = n[0], sliceStride = int64_t(n[0]) * n[1];
  for (const ParticleSystem& sys : in.particles->systems)
    for (const RenderParticle& p : sys.particles) {
      if (!counts(p)) continue;
      // A particle smaller than the grid can resolve is widened to 0.75 of a cell, which also
      // keeps sigma above 0.
      const float R = std::max(p.size / 2, 0.75f * c);
      const float sigma = R / 2;
      // 2.5066 is the square root of 2 pi, so density summed along a line through the centre comes
      // to about 2.3 x opacity at whatever radius; a widened particle gets a lower peak. Cutting
      // off at R, two sigma, loses a little of it.
      const float peak = (p.opacity * 2.3f) / (sigma * 2.5066f);
      const float inv2s2 = 1.0f / (2 * sigma * sigma);
      int32_t from[3], to[3];
      bool empty = false;
      for (int a = 0; a < 3; ++a) {
        const float l = std::trunc((p.position[a] - R - lo[a]) / c);
        const float h = std::trunc((p.position[a] + R - lo[a]) / c);
        // Clamped as floats before the conversion, so a distant value cannot overflow the integer.
        // A range wholly outside ends up with `from` at n or `to` at -1, and counts as empty.
        from[a] = int32_t(std::clamp(l, 0.0f, float(n[a])));
        to[a] = int32_t(std::clamp(h, -1.0f, float(n[a] - 1)));
        empty = empty || !(from[a] <= to[a]);
      }
      if (empty) continue;
      const float R2 = R * R;
      for (int32_t iz = from[2]; iz <= to[2]; ++iz) {
        const float dz = (float(iz) + 0.5f) * c + lo[2] - p.position[2];
        for (int32_t iy = from[1]; iy <= to[1]; ++iy) {
          const float dy = (float(iy) + 0.5f) * c + lo[1] - p.position[1];
          const float dyz = dy * dy + dz * dz;
          if (dyz > R2) continue;
          float* row = grid + 5 * (iz * sliceStride + iy * rowStride);
          for (int32_t ix = from[0]; ix <= to[0]; ++ix) {
            const float dx = (float(ix) + 0.5f) * c + lo[0] - p.position[0];
            const float d2 = dx * dx + dyz;
            if (d2 > R2) continue;
            const float w = std::exp(-d2 * inv2s2) * peak;
            float* cell = row + 5 * ix;
            cell[0] += w;
            cell[1] += p.color[0] * w;
            cell[2] += p.color[1] * w;
            cell[3] += p.color[2] * w;
          }
        }
      }
    }

  float L[3];
  const Light* key = nullptr;
  // The first light whose kind is not 3 is the key; later ones have no part in the grid.
  for (const Light& l : in.lights)
    if (l.kind != 3) {
      key = &l;
      break;
    }
  if (key) {
    // Kind 0 shines along its own direction; other kinds shine from their position towards the
    // centre of the bounds, one direction for the whole grid.
    if (key->kind == 0)
      unitOrDown(key->direction.x, key->direction.y, key->direction.z, L);
    else
      unitOrDown((double(lo[0]) + hi[0]) / 2 - key->position.x, (double(lo[1]) + hi[1]) / 2 - key->position.y,
                 (double(lo[2]) + hi[2]) / 2 - key->position.z, L);
    f.volLight[0] = key->color.x * key->intensity;
    f.volLight[1] = key->color.y * key->intensity;
    f.volLight[2] = key->color.z * key->intensity;
  } else {
    L[0] = 0.35f, L[1] = 0.55f, L[2] = 0.75f;
    f.volLight[0] = f.volLight[1] = f.volLight[2] = 0.8f;
  }
  sweepLight(L, c, n, grid);

  // Reached only with a grid: an empty plan returns at the top and leaves the frame's fields
  // untouched.
  f.volOn = 1;
  f.volNx = n[0], f.volNy = n[1], f.volNz = n[2];
  for (int a = 0; a < 3; ++a) {
    f.volMin[a] = lo[a];
    f.volCell[a] = c;
    f.volAmbient[a] = f.ambient[a] + 0.15f;
  }
  // March step in cells: quality 0 gives 1.5, 100 gives 0.5, and 120 or more stops at 0.3. A
  // non-finite quality acts as 100, as it does in planVolumeGrid.
  const double stepFactor =
      std::isfinite(in.settings.volumeQuality) ? std::clamp(1.5 - in.settings.volumeQuality / 100.0, 0.3, 1.5) : 0.5;
  f.volStep = c * float(stepFactor);
  f.volDensityScale = 1.0f;
}

}  // namespace fl
