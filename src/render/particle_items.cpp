#include "render/particle_items.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace fl {
namespace {

// A finite value, or the fallback.
double finiteOr(double v, double fallback) { return std::isfinite(v) ? v : fallback; }

enum ParticleType { kCircle = 0, kRectangle, kCloud, kTexture, kFace, kModel, kFadedSphere, kFeatheredSphere };

// Per frame, before the first system.
struct FrameValues {
  double nearDist, farDist, nearFade, farFade;
  bool fogOn, fog2d;
  double fogStart, fogRange, fogOpacity;
  const Light* shadowLight = nullptr;
  const Camera* ref = nullptr;
  int32_t cameraCount = 0;
};

// Per system, from its Particle node's parameters.
struct SystemValues {
  int32_t type;
  bool perspective;
  int32_t blend;
  float feather;
  int32_t circles;
};

FrameValues frameValues(const RenderInput& in, const FLFrame& frame) {
  const MainSettings& s = in.settings;
  FrameValues v;
  v.nearDist = std::max(finiteOr(s.clipMinDistance, 0), 0.0);
  v.farDist = std::max(finiteOr(s.clipMaxDistance, 1e9), 0.0);
  v.nearFade = std::max(finiteOr(s.clipMinFade, 0), 0.0);
  v.farFade = std::max(finiteOr(s.clipMaxFade, 0), 0.0);
  v.fogOn = s.fogOn;
  v.fog2d = s.fog2dShading;
  v.fogStart = finiteOr(s.fogStart, 0);
  v.fogRange = std::max(finiteOr(s.fogEnd, 0) - v.fogStart, 0.001);
  v.fogOpacity = std::clamp(finiteOr(s.fogOpacity, 0), 0.0, 100.0) / 100.0;
  for (const Light& l : in.lights)
    if (l.kind != 3) {
      v.shadowLight = &l;
      break;
    }
  v.cameraCount = int32_t(in.cameras.size());
  v.ref = &in.cameras[size_t(std::min(frame.refSample, v.cameraCount - 1))];
  return v;
}

SystemValues systemValues(const ParticleSystem& sys, int32_t cloudCircleCap) {
  const ParticleParams& p = sys.particle;
  SystemValues v;
  v.type = p.particleType;
  v.perspective = v.type == kFace || v.type == kModel || !p.ignorePerspective;
  v.blend = std::clamp(p.blendMode, 0, 4);
  v.feather = float(std::clamp(finiteOr(p.feather, 0) / 100.0, 0.0, 1.0));
  const double circles =
      std::isfinite(p.cloudCircles) ? double(std::lround(std::clamp(p.cloudCircles, 1.0, 1000.0))) : 10.0;
  v.circles = std::max(std::min(int32_t(circles), cloudCircleCap), 1);
  return v;
}

struct Loop {
  const RenderInput& in;
  const FLFrame& frame;
  const FrameValues& fv;
  ItemSink& sink;

  const Camera& camera(int32_t k) const { return in.cameras[size_t(std::min(k, fv.cameraCount - 1))]; }

  // The fields every sprite item of a particle shares.
  FLItem common(const RenderParticle& p, const ParticleScreen& ps, int32_t blend) const {
    FLItem it;
    std::memset(&it, 0, sizeof it);
    it.x = ps.sx;
    it.y = ps.sy;
    it.depth = ps.depth;
    it.cr = p.color[0];
    it.cg = p.color[1];
    it.cb = p.color[2];
    it.ca = ps.opacity;
    it.blend = blend;
    it.mb = -1;
    it.mbn = ps.sampleCount;
    it.aliveLo = uint32_t(ps.alive);
    it.aliveHi = ps.sampleCount > 1 ? uint32_t(ps.alive >> 32) : 0u;
    it.inst = -1;
    it.wx = p.position[0];
    it.wy = p.position[1];
    it.wz = p.position[2];
    it.fog = ps.fog;
    it.wrad = p.size / 2;
    it.dof = ps.dof;
    return it;
  }

  void add(const FLItem& it, float dx, float dy, const ParticleScreen& ps) {
    addSpriteItem(frame, it, dx, dy, ps, sink.motion, sink.items, sink.needMips);
  }

  void shadowItem(const ParticleSystem& sys, const RenderParticle& p, const ParticleScreen& ps) {
    const ParticleParams& pp = sys.particle;
    float dir[3] = {0.57735026f, 0.57735026f, 0.57735026f};
    if (fv.shadowLight) {
      const Light& l = *fv.shadowLight;
      float v[3];
      if (l.kind == 0) {
        v[0] = l.direction.x, v[1] = l.direction.y, v[2] = l.direction.z;
      } else {
        v[0] = p.position[0] - l.position.x, v[1] = p.position[1] - l.position.y, v[2] = p.position[2] - l.position.z;
      }
      const float len = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
      if (len > 1e-12f && std::isfinite(len)) {
        for (int i = 0; i < 3; ++i) dir[i] = v[i] / len;
      } else {
        dir[0] = dir[1] = dir[2] = 1.0f;
      }
    }
    const float D = float(std::max(finiteOr(pp.shadowDistance, 0), 0.0));
    const float q[3] = {p.position[0] + dir[0] * D, p.position[1] + dir[1] * D, p.position[2] + dir[2] * D};
    const Projected s = projectPoint(*fv.ref, q, frame);
    if (!s.usable) return;
    const float* R = fv.ref->rotation;
    const float c = dir[0] * R[2] + dir[1] * R[5] + dir[2] * R[8];
    FLItem it = common(p, ps, pp.preserveTransparency && !pp.shadowOnly ? FL_BL_TINT : FL_BL_NORMAL);
    it.depth = (D > 0 ? s.z : ps.depth) + (c < 0 ? -1.0f : 1.0f) * std::max(0.02f * p.size, 0.5f);
    it.rad = float(std::max(finiteOr(pp.shadowSize, 0), 0.0) / 100.0) * ps.radius;
    it.ca = ps.opacity *
            float(std::clamp(finiteOr(c < 0 ? pp.shadowFrontOpacity : pp.shadowOpacity, 0), 0.0, 100.0) / 100.0);
    if (!(it.ca > 0 && it.rad > 0)) return;
    it.x = s.x;
    it.y = s.y;
    it.cr = pp.shadowColor[0];
    it.cg = pp.shadowColor[1];
    it.cb = pp.shadowColor[2];
    it.aspect = 1.0f;
    it.feather = float(std::clamp(finiteOr(pp.shadowBlur, 0) / 100.0, 0.0, 1.0));
    it.kind = FL_IT_SHADOW;
    it.fog = 0.0f;
    it.dof = dofCircle(frame, it.depth);
    add(it, it.x - ps.sx, it.y - ps.sy, ps);
  }

  void cloud(const ParticleSystem& sys, const SystemValues& sv, const RenderParticle& p, const ParticleScreen& ps) {
    const ParticleParams& pp = sys.particle;
    const float aspect = std::isfinite(pp.cloudAspect) ? float(std::clamp(pp.cloudAspect / 100.0, 0.05, 20.0)) : 1.5f;
    const float density = std::isfinite(pp.cloudDensity) ? float(std::clamp(pp.cloudDensity / 100.0, 0.0, 1.0)) : 0.66f;
    const uint32_t h = hashStep(particleHash(sys.seed, p.seed), 0x5AE0237Au);
    for (int32_t j = 0; j < sv.circles; ++j) {
      const uint32_t u = particleHash(h, uint32_t(j));
      const float theta = 6.2831855f * unitRandom(u, 0x1D81F5CEu);
      const float d = std::sqrt(unitRandom(u, 0xBBB96F87u));
      const float r3 = unitRandom(u, 0x59F0E940u);
      const float dx = std::cos(theta) * d * ps.radius * 0.65f * aspect;
      const float dy = std::sin(theta) * d * ps.radius * 0.65f;
      FLItem it = common(p, ps, sv.blend);
      it.x = ps.sx + dx;
      it.y = ps.sy + dy;
      it.depth = ps.depth + (r3 - 0.5f) * 0.01f;
      it.rad = (0.35f + 0.3f * r3) * ps.radius;
      it.ca = density * ps.opacity;
      it.aspect = 1.0f;
      it.feather = 0.35f + 0.65f * sv.feather;
      it.kind = FL_IT_CIRCLE;
      add(it, dx, dy, ps);
    }
  }

  void particle(const ParticleSystem& sys, const SystemValues& sv, const RenderParticle& p,
                const std::vector<V3>& positions) {
    if (!(p.size > 0 && p.opacity > 0)) return;
    const Camera& ref = *fv.ref;
    const Projected c = projectPoint(ref, p.position, frame);
    if (!c.usable) return;
    ParticleScreen ps;
    ps.sx = c.x;
    ps.sy = c.y;
    ps.depth = c.z;
    const double depth = c.z;
    if (depth < fv.nearDist || depth > fv.farDist) return;
    double fade = (fv.nearFade > 0 && depth < fv.nearDist + fv.nearFade ? (depth - fv.nearDist) / fv.nearFade : 1.0) *
                  (fv.farFade > 0 && depth > fv.farDist - fv.farFade ? (fv.farDist - depth) / fv.farFade : 1.0);
    if (fade < 0) return;
    fade = std::min(fade, 1.0);
    if (fade <= 0) return;
    ps.radius = p.size * 0.5f * (sv.perspective ? ref.zoom / ps.depth : 1.0f) * frame.dsx;

    // Motion samples: only when the particle owns a whole run of positions.
    const int32_t n = frame.camCount;
    const bool hasRun = n >= 2 && p.firstSample >= 0 && size_t(p.firstSample) + size_t(n) <= positions.size();
    ps.sampleBox[0] = ps.sampleBox[2] = ps.sx;
    ps.sampleBox[1] = ps.sampleBox[3] = ps.sy;
    if (hasRun) {
      ps.sampleCount = n;
      ps.alive = 0;
      for (int32_t k = 0; k < n; ++k) {
        const V3& q = positions[size_t(p.firstSample) + size_t(k)];
        const float qp[3] = {q.x, q.y, q.z};
        const Projected s = projectPoint(camera(k), qp, frame);
        if (s.usable && ((p.aliveMask >> k) & 1u)) {
          ps.samples[2 * k] = s.x;
          ps.samples[2 * k + 1] = s.y;
          ps.alive |= uint64_t(1) << k;
          ps.sampleBox[0] = std::min(ps.sampleBox[0], s.x);
          ps.sampleBox[1] = std::min(ps.sampleBox[1], s.y);
          ps.sampleBox[2] = std::max(ps.sampleBox[2], s.x);
          ps.sampleBox[3] = std::max(ps.sampleBox[3], s.y);
        } else {
          ps.samples[2 * k] = ps.sx;
          ps.samples[2 * k + 1] = ps.sy;
        }
      }
      if (ps.alive == 0) return;
    } else {
      ps.sampleCount = 1;
      ps.alive = 1;
    }

    ps.fog = 0.0f;
    if (fv.fogOn && (sv.type == kFace || sv.type == kModel || fv.fog2d))
      ps.fog = float(std::clamp((depth - fv.fogStart) / fv.fogRange, 0.0, 1.0) * fv.fogOpacity);
    ps.opacity = float(fade * p.opacity);
    if (sys.particle.shadowOn) shadowItem(sys, p, ps);
    if (sys.particle.shadowOnly) return;
    // Face and Model particles become ray-traced 3D instances, which come with ray tracing.
    if (sv.type == kFace || sv.type == kModel) return;
    ps.dof = dofCircle(frame, ps.depth);
    FLItem it = common(p, ps, sv.blend);
    it.rad = ps.radius;
    it.aspect = 1.0f;
    it.feather = sv.feather;
    switch (sv.type) {
      case kCircle: it.kind = FL_IT_CIRCLE; break;
      case kFadedSphere: it.kind = FL_IT_FADED; break;
      case kFeatheredSphere:
        it.kind = FL_IT_FEATHERED;
        it.feather = std::max(sv.feather, 0.15f);
        break;
      case kCloud: cloud(sys, sv, p, ps); return;
      // Rectangle and Texture particles become cards, which come with particle orientation.
      default: return;
    }
    add(it, 0.0f, 0.0f, ps);
  }
};

}  // namespace

void addFrameParticles(const RenderInput& in, const FLFrame& frame, int32_t cloudCircleCap, ItemSink& sink) {
  if (!in.particles || in.cameras.empty()) return;
  const FrameValues fv = frameValues(in, frame);
  Loop loop{in, frame, fv, sink};
  for (const ParticleSystem& sys : in.particles->systems) {
    const SystemValues sv = systemValues(sys, cloudCircleCap);
    for (const RenderParticle& p : sys.particles) loop.particle(sys, sv, p, in.particles->positions);
    // Its Replica faces become triangle instances, which come with ray tracing.
  }
}

}  // namespace fl
