/*
 * Turns the particles and Replica faces of each system into the draw items of one frame. Values
 * shared by the frame and by a system are worked out first; each particle is then projected
 * through the reference camera, clipped, faded and given its motion samples, and its type picks
 * the path. Sprite types end in addSpriteItem, while Face and Model particles and Replica faces
 * become ray-traced instances. All results are appended to one ItemSink, and instances refer to
 * transforms and items by the list sizes at that moment, so the order of the appends matters.
 * Orientation comes from the functions of render/orientation.h.
 */
#include "render/particle_items.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <stdexcept>

#include "geometry/basis.h"
#include "render/orientation.h"

namespace fl {
namespace {

// A finite value, or the fallback.
double finiteOr(double v, double fallback) { return std::isfinite(v) ? v : fallback; }

// Compared directly with the node's particleType, so the order is part of the data. A value
// outside the list falls to the default case in Loop::particle and draws no shape.
enum ParticleType { kCircle = 0, kRectangle, kCloud, kTexture, kFace, kModel, kFadedSphere, kFeatheredSphere };

// Per frame, before the first system.
struct FrameValues {
  // Camera depths, none negative once frameValues has run. A fade of 0 means a hard edge at that
  // distance.
  double nearDist, farDist, nearFade, farFade;
  bool fogOn, fog2d;
  // The range is at least 0.001, so it can be divided by; the opacity is a fraction from 0 to 1,
  // not a percentage.
  double fogStart, fogRange, fogOpacity;
  // Stays null when no light qualifies; shadowItem then uses a fixed diagonal direction.
  const Light* shadowLight = nullptr;
  // Points into the RenderInput's cameras, which must stay in place while the frame is built.
  const Camera* ref = nullptr;
  int32_t cameraCount = 0;
};

// Per system, from its Particle node's parameters.
struct SystemValues {
  int32_t type;
  // Whether the radius shrinks with depth. Face and Model ignore the Ignore Perspective setting.
  bool perspective;
  int32_t blend;
  float feather;
  int32_t circles;
  OrientSettings orient;
  int32_t texIndex;  // -1: no texture layer
  bool hasTexture;
  float cardAspect;   // a card's height over width
  int32_t instKind;   // Face and Model: the instance's shape
  int32_t meshIndex;  // FL_IT_MESH: its model in the build's meshes; else -1
  float boundFactor;  // world radius over the half size
};

// Needs at least one camera; addFrameParticles returns earlier when there is none.
FrameValues frameValues(const RenderInput& in, const FLFrame& frame) {
  const MainSettings& s = in.settings;
  FrameValues v;
  // The finite test must come before the max: std::max with a NaN as its first argument returns
  // the NaN, which would then pass every clipping comparison.
  v.nearDist = std::max(finiteOr(s.clipMinDistance, 0), 0.0);
  v.farDist = std::max(finiteOr(s.clipMaxDistance, 1e9), 0.0);
  v.nearFade = std::max(finiteOr(s.clipMinFade, 0), 0.0);
  v.farFade = std::max(finiteOr(s.clipMaxFade, 0), 0.0);
  v.fogOn = s.fogOn;
  v.fog2d = s.fog2dShading;
  v.fogStart = finiteOr(s.fogStart, 0);
  // An end at or before the start gives a step instead of a ramp: start 500 and end 200 give a
  // range of 0.001, so the fog reaches its full opacity just behind 500.
  v.fogRange = std::max(finiteOr(s.fogEnd, 0) - v.fogStart, 0.001);
  v.fogOpacity = std::clamp(finiteOr(s.fogOpacity, 0), 0.0, 100.0) / 100.0;
  // The first light in list order whose kind is not 3 casts the shadows of every system.
  for (const Light& l : in.lights)
    if (l.kind != 3) {
      v.shadowLight = &l;
      break;
    }
  v.cameraCount = int32_t(in.cameras.size());
  // The clamp lets a single camera serve whatever reference sample the frame names.
  v.ref = &in.cameras[size_t(std::min(frame.refSample, v.cameraCount - 1))];
  return v;
}

// The shape of a Face or Model system's instances. A model in use is listed once in `meshes`,
// whether or not a particle of the system is drawn.
void instanceShape(const RenderInput& in, const ParticleSystem& sys, std::vector<const Mesh*>& meshes,
                   SystemValues& v) {
  const ParticleParams& p = sys.particle;
  // A cube is the fallback for anything below that does not resolve: a missing or tiny mesh, or a
  // primitive number out of range.
  v.instKind = FL_IT_CUBE;
  v.meshIndex = -1;
  // Just above the square root of 3, the distance from the centre of a cube of half size 1 to its
  // corner. A flat Face needs only the square root of 2, rounded up likewise, so the radius still
  // covers the corners.
  v.boundFactor = 1.7321f;
  if (v.type == kFace) {
    v.instKind = FL_IT_QUAD;
    v.boundFactor = 1.4143f;
    return;
  }
  if (v.type != kModel) return;
  enum { kPrimitive = 0, kLayerObj = 1, kFileObj = 2 };
  if (p.modelSource == kLayerObj || p.modelSource == kFileObj) {
    const int32_t pi = sys.particleIndex;
    const Mesh* m = pi >= 0 && size_t(pi) < in.particleMeshes.size() ? in.particleMeshes[size_t(pi)] : nullptr;
    if (m && m->indices.size() >= 3) {  // else a cube
      // The index is taken before the push: when the mesh is not found, at is the end, and end
      // minus begin is the place the push will fill. Two systems with the same mesh share one
      // entry.
      const auto at = std::find(meshes.begin(), meshes.end(), m);
      v.meshIndex = int32_t(at - meshes.begin());
      if (at == meshes.end()) meshes.push_back(m);
      v.instKind = FL_IT_MESH;
    }
    return;
  }
  static constexpr int32_t kPrimitives[4] = {FL_IT_SPHERE, FL_IT_CUBE, FL_IT_CYLINDER, FL_IT_PYRAMID};
  if (p.primitive >= 0 && p.primitive < 4) v.instKind = kPrimitives[p.primitive];
}

SystemValues systemValues(const RenderInput& in, const ParticleSystem& sys, int32_t cloudCircleCap,
                          std::vector<const Mesh*>& meshes) {
  const ParticleParams& p = sys.particle;
  SystemValues v;
  v.type = p.particleType;
  v.perspective = v.type == kFace || v.type == kModel || !p.ignorePerspective;
  v.blend = std::clamp(p.blendMode, 0, 4);
  v.feather = float(std::clamp(finiteOr(p.feather, 0) / 100.0, 0.0, 1.0));
  // Rounded to a whole number, then limited by the caller's cap: 12.6 becomes 13, and a cap of 8
  // makes it 8. A cap of 0 still leaves one circle.
  const double circles =
      std::isfinite(p.cloudCircles) ? double(std::lround(std::clamp(p.cloudCircles, 1.0, 1000.0))) : 10.0;
  v.circles = std::max(std::min(int32_t(circles), cloudCircleCap), 1);
  v.orient = orientSettings(sys);
  v.texIndex = -1;
  v.hasTexture = false;
  float texAspect = 1.0f;
  const int32_t pi = sys.particleIndex;
  // A negative slot means the particle node has no texture; the card then stays square and
  // texIndex stays -1.
  if (pi >= 0 && size_t(pi) < in.particleTextureSlot.size() && in.particleTextureSlot[size_t(pi)] >= 0) {
    const int32_t e = in.particleTextureSlot[size_t(pi)];
    v.texIndex = e;
    v.hasTexture = true;
    // A texture of no height still gets a sliver of a card; a broken aspect reads as square.
    if (size_t(e) < in.textures.size() && std::isfinite(in.textures[size_t(e)].aspect))
      texAspect = std::max(in.textures[size_t(e)].aspect, 0.001f);
  }
  v.cardAspect = p.textureRatio ? texAspect : 1.0f;
  // Reads v.type, so it must follow the assignment above.
  instanceShape(in, sys, meshes, v);
  return v;
}

// One instance's screen box and depth range over its corners as they are projected.
struct InstanceBounds {
  // The box starts inside out, so the first projected corner sets both ends, and minX still being
  // above maxX tells finish that no corner arrived.
  float minX = 1e30f, minY = 1e30f, maxX = -1e30f, maxY = -1e30f;
  float zmin = 1e30f, zmax = -1e30f;
  bool unbounded = false;

  void grow(const Camera& c, const V3& q, const FLFrame& frame) {
    const float qp[3] = {q.x, q.y, q.z};
    const Projected s = projectPoint(c, qp, frame);
    // One corner without a usable projection makes the screen extent unknown, so finish widens the
    // box to the whole output instead of trusting the remaining corners.
    if (!s.usable) {
      unbounded = true;
      return;
    }
    minX = std::min(minX, s.x);
    minY = std::min(minY, s.y);
    maxX = std::max(maxX, s.x);
    maxY = std::max(maxY, s.y);
    zmin = std::min(zmin, s.z);
    zmax = std::max(zmax, s.z);
  }
  // False when no corner was projected: nothing to draw.
  bool finish(const FLFrame& frame) {
    if (unbounded) {
      minX = minY = 0;
      maxX = float(frame.outW);
      maxY = float(frame.outH);
    }
    return minX <= maxX;
  }
  float dof(const FLFrame& frame) const {
    // Reached when every corner was unusable: the box is then the whole output, but there is no
    // depth to blur by.
    if (zmin > zmax) return 0.0f;
    return std::max(std::fabs(dofCircle(frame, zmin)), std::fabs(dofCircle(frame, zmax)));
  }
};

// The world direction of object axis c. With rows stored one after another, column 2 is elements
// 2, 5 and 8.
V3 column(const Mat3& m, int c) { return {m[size_t(c)], m[size_t(3 + c)], m[size_t(6 + c)]}; }

// The map from a pixel's offset to card coordinates (s, t) in [-1, 1]² for a card whose corners
// (-1, -1), (1, -1), (1, 1), (-1, 1) lie at the offsets q[0..3]: the inverse of the projective
// map from the card onto the quad, scaled so that its largest entry is 1 and its last positive.
// False when the quad is degenerate (edge-on, or collapsed to a point or a line).
bool cardMap(const double (&q)[4][2], float (&h)[9]) {
  const double x0 = q[0][0], y0 = q[0][1], x1 = q[1][0], y1 = q[1][1];
  const double x2 = q[2][0], y2 = q[2][1], x3 = q[3][0], y3 = q[3][1];
  // From the unit square: (m, n) goes to ((a m + b n + x0) / w, (d m + e n + y0) / w), w = g m + i n + 1.
  const double sx = x0 - x1 + x2 - x3, sy = y0 - y1 + y2 - y3;
  double a, b, d, e, g, i;
  // Both sums vanish when the quad is a parallelogram, as a card seen square on is. The map is
  // then affine, and the general branch is not needed.
  if (std::fabs(sx) < 1e-9 && std::fabs(sy) < 1e-9) {
    g = i = 0;
    a = x1 - x0, b = x3 - x0, d = y1 - y0, e = y3 - y0;
  } else {
    const double den = (x1 - x2) * (y3 - y2) - (y1 - y2) * (x3 - x2);
    // Zero when the two edges meeting at the third corner are parallel. Written as a negated
    // comparison so that a NaN is rejected too.
    if (!(std::fabs(den) > 1e-12)) return false;
    g = ((y3 - y2) * sx - (x3 - x2) * sy) / den;
    i = ((x1 - x2) * sy - (y1 - y2) * sx) / den;
    a = x1 - x0 + g * x1, b = x3 - x0 + i * x3, d = y1 - y0 + g * y1, e = y3 - y0 + i * y3;
  }
  // The same map from card coordinates: m = (s + 1) / 2, n = (t + 1) / 2.
  const double F[9] = {a / 2, b / 2, (a + b) / 2 + x0, d / 2, e / 2, (d + e) / 2 + y0, g / 2, i / 2, (g + i) / 2 + 1};
  const double det =
      F[0] * (F[4] * F[8] - F[5] * F[7]) - F[1] * (F[3] * F[8] - F[5] * F[6]) + F[2] * (F[3] * F[7] - F[4] * F[6]);
  if (!std::isfinite(det) || !(std::fabs(det) > 1e-12)) return false;
  // The adjugate serves as the inverse because a projective map is unchanged by a common factor,
  // so dividing by det is needless. For corners at (-2, -2) to (2, 2), F is diag(2, 2, 1), the
  // adjugate diag(2, 2, 4) and h diag(0.5, 0.5, 1): the offset (2, 0) maps to s = 1.
  const double adj[9] = {F[4] * F[8] - F[5] * F[7], F[2] * F[7] - F[1] * F[8], F[1] * F[5] - F[2] * F[4],
                         F[5] * F[6] - F[3] * F[8], F[0] * F[8] - F[2] * F[6], F[2] * F[3] - F[0] * F[5],
                         F[3] * F[7] - F[4] * F[6], F[1] * F[6] - F[0] * F[7], F[0] * F[4] - F[1] * F[3]};
  double largest = 0;
  for (double v : adj) largest = std::max(largest, std::fabs(v));
  if (!(largest > 0) || !std::isfinite(largest)) return false;
  // A negative last entry flips the sign of the whole matrix, which leaves the map itself alone
  // but makes the divisor positive at the card's centre, where the offset is zero.
  const double scale = adj[8] < 0 ? -largest : largest;
  for (int k = 0; k < 9; ++k) h[k] = float(adj[k] / scale);
  return true;
}

// A card of half sides hw x hh turned by theta in the image plane: its map, radius and angle.
void turnInPlane(FLItem& it, float theta, float hw, float hh) {
  // The map rotates the offset back by theta and divides by the half sides. With theta at 90
  // degrees and hw = 10, the offset (0, 10) gives s = 1. Both half sides must be above zero, which
  // the callers ensure with a floor.
  const float c = std::cos(theta), s = std::sin(theta);
  const float h[9] = {c / hw, s / hw, 0, -s / hh, c / hh, 0, 0, 0, 1};
  std::memcpy(it.h, h, sizeof h);
  it.brad = std::sqrt(hw * hw + hh * hh);
  it.rot = theta;
}

// Holds references only, so the input, frame, frame values and sink must outlive it. Its methods
// keep no state between particles except what they append to the sink.
struct Loop {
  const RenderInput& in;
  const FLFrame& frame;
  const FrameValues& fv;
  ItemSink& sink;

  // The last camera stands in for samples beyond the list.
  const Camera& camera(int32_t k) const { return in.cameras[size_t(std::min(k, fv.cameraCount - 1))]; }

  // The fields every sprite item of a particle shares.
  FLItem common(const RenderParticle& p, const ParticleScreen& ps, int32_t blend) const {
    FLItem it;
    // Clears every field, so a path only has to set those that concern it.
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
    // The 64 sample bits are split over two words: sample 40 is bit 8 of aliveHi.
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

  // dx and dy are the item's centre minus the particle's own screen position, zero for a shape
  // centred on the particle. They must agree with it.x and it.y.
  void add(const FLItem& it, float dx, float dy, const ParticleScreen& ps) {
    addSpriteItem(frame, it, dx, dy, ps, sink.motion, sink.items, sink.needMips);
  }

  // The shadow is a soft sprite at the point reached by going shadowDistance from the particle
  // along the light's direction. It is built from the particle's common item, with position,
  // colour, depth, fog and blur then replaced.
  void shadowItem(const ParticleSystem& sys, const RenderParticle& p, const ParticleScreen& ps) {
    const ParticleParams& pp = sys.particle;
    float dir[3] = {0.57735026f, 0.57735026f, 0.57735026f};
    if (fv.shadowLight) {
      const Light& l = *fv.shadowLight;
      float v[3];
      // Kind 0 sends the same direction to all particles; for other kinds it runs from the light's
      // position to the particle.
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
    // How far the direction runs along the third column of the camera's rotation. A negative value
    // puts the shadow on the near side of the particle, which selects the front opacity and lowers
    // the depth below instead of raising it.
    const float c = dir[0] * R[2] + dir[1] * R[5] + dir[2] * R[8];
    FLItem it = common(p, ps, pp.preserveTransparency && !pp.shadowOnly ? FL_BL_TINT : FL_BL_NORMAL);
    // The extra step keeps particle and shadow from sharing a depth when the distance is 0: a size
    // of 100 gives 2 units, a size of 10 gives the minimum of 0.5.
    it.depth = (D > 0 ? s.z : ps.depth) + (c < 0 ? -1.0f : 1.0f) * std::max(0.02f * p.size, 0.5f);
    // A percentage of the particle's screen radius: 150 with a radius of 20 pixels gives 30.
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
    // Uses the shadow's own depth, so it must come after it.depth is set; the value copied by
    // common belongs to the particle.
    it.dof = dofCircle(frame, it.depth);
    add(it, it.x - ps.sx, it.y - ps.sy, ps);
  }

  void cloud(const ParticleSystem& sys, const SystemValues& sv, const RenderParticle& p, const ParticleScreen& ps) {
    const ParticleParams& pp = sys.particle;
    const float aspect = std::isfinite(pp.cloudAspect) ? float(std::clamp(pp.cloudAspect / 100.0, 0.05, 20.0)) : 1.5f;
    const float density = std::isfinite(pp.cloudDensity) ? float(std::clamp(pp.cloudDensity / 100.0, 0.0, 1.0)) : 0.66f;
    // Depends only on the system's and the particle's seeds, so a cloud keeps its arrangement from
    // frame to frame. Each circle hashes its own index, so raising the count adds circles without
    // moving the earlier ones.
    const uint32_t h = hashStep(particleHash(sys.seed, p.seed), 0x5AE0237Au);
    for (int32_t j = 0; j < sv.circles; ++j) {
      const uint32_t u = particleHash(h, uint32_t(j));
      const float theta = 6.2831855f * unitRandom(u, 0x1D81F5CEu);
      // The square root spreads the circles evenly over the disc's area: a random 0.25 gives
      // distance 0.5, and the disc of that radius holds a quarter of the area.
      const float d = std::sqrt(unitRandom(u, 0xBBB96F87u));
      const float r3 = unitRandom(u, 0x59F0E940u);
      const float dx = std::cos(theta) * d * ps.radius * 0.65f * aspect;
      const float dy = std::sin(theta) * d * ps.radius * 0.65f;
      FLItem it = common(p, ps, sv.blend);
      it.x = ps.sx + dx;
      it.y = ps.sy + dy;
      // Spreads the circles over a hundredth of a unit of depth, which gives overlapping ones
      // distinct depths. The same random number sets the radius, so larger circles lie slightly
      // farther back.
      it.depth = ps.depth + (r3 - 0.5f) * 0.01f;
      it.rad = (0.35f + 0.3f * r3) * ps.radius;
      it.ca = density * ps.opacity;
      it.aspect = 1.0f;
      // Even with the feather setting at 0, a cloud's circles keep a feather of 0.35.
      it.feather = 0.35f + 0.65f * sv.feather;
      it.kind = FL_IT_CIRCLE;
      add(it, dx, dy, ps);
    }
  }

  // A Rectangle: a square turned in the image plane by its motion or the Transform nodes, the
  // frame of a Replica copy and its own Z rotation.
  void rectangleCard(const ParticleSystem&, const SystemValues& sv, const RenderParticle& p, const ParticleScreen& ps,
                     FLItem it) {
    const OrientSettings& o = sv.orient;
    const int32_t k = frame.refSample;
    float base = 0.0f;
    // The motion angle counts only when the up axis is not Z and the motion shows on screen.
    // Otherwise transformAngle overwrites base, so nothing the failed call left there is used.
    if (!(o.upAxis != kUpZ && motionScreenAngle(p, ps, o, *fv.ref, frame, base))) base = transformAngle(o, k);
    base = orientAngle(o, p, base, k, o.upAxis);
    const float theta = base + (p.rotation[2] != 0 ? p.rotation[2] * 0.017453292f : 0.0f);
    // The map is built for at least half a pixel to avoid dividing by a vanishing side, while
    // it.rad below keeps the true radius.
    const float r = std::max(std::max(ps.radius, 0.5f), 1e-6f);
    turnInPlane(it, theta, r, r);
    it.rad = ps.radius;
    it.aspect = 1.0f;
    it.kind = FL_IT_RECT;
    it.tex = 0;
    add(it, 0.0f, 0.0f, ps);
  }

  // A Texture card turned in the image plane ("Limit To 2D"), or a rectangle oriented in 3D and
  // seen in perspective.
  void textureCard(const ParticleSystem& sys, const SystemValues& sv, const RenderParticle& p, const ParticleScreen& ps,
                   FLItem it) {
    const OrientSettings& o = sv.orient;
    // p.age is a fraction of the life, so the product is in seconds: a life of 4 at age 0.25 is 1
    // second.
    const std::array<double, 3> angles = randomRotation(o, p, double(p.life) * double(p.age));
    it.kind = FL_IT_TEXTURE;
    it.tex = sv.texIndex;
    it.aspect = sv.cardAspect;
    // A flat card can turn only about the view axis, so the X and Y angles are dropped.
    if (o.limitTo2D)
      flatTextureCard(sv, p, ps, angles[2], it);
    else
      spatialTextureCard(sys, sv, p, ps, angles, it);
  }

  void flatTextureCard(const SystemValues& sv, const RenderParticle& p, const ParticleScreen& ps, double angleZ,
                       FLItem& it) {
    const OrientSettings& o = sv.orient;
    const int32_t k = frame.refSample;
    float base = 0.0f;
    // Unlike a Rectangle, the card follows its motion by the orientTo setting, not by the up axis.
    if (!(o.orientTo == kOrientMotion && motionScreenAngle(p, ps, o, *fv.ref, frame, base)))
      base = transformAngle(o, k);
    base = orientAngle(o, p, base, k, o.upAxis);
    const float theta = base + toFloat(angleZ * 3.14159265358979323846 / 180.0);
    const float hx = std::max(ps.radius, 0.5f), hy = hx * sv.cardAspect;
    turnInPlane(it, theta, std::max(hx, 1e-6f), std::max(hy, 1e-6f));
    it.rad = ps.radius;
    // The anchor is the card point that sits on the particle.
    const float c = std::cos(theta), s = std::sin(theta);
    // An anchor of 0.5 gives no shift. An anchor of (0, 0.5) gives px = -hx and, at theta 0, dx =
    // hx: the card moves right until the middle of its left edge sits on the particle.
    const float px = (2.0f * o.anchor[0] - 1.0f) * hx, py = (2.0f * o.anchor[1] - 1.0f) * hy;
    const float dx = -(c * px - s * py), dy = -(c * py + s * px);
    it.x = ps.sx + dx;
    it.y = ps.sy + dy;
    add(it, dx, dy, ps);
  }

  void spatialTextureCard(const ParticleSystem& sys, const SystemValues& sv, const RenderParticle& p,
                          const ParticleScreen& ps, const std::array<double, 3>& angles, FLItem& it) {
    const OrientSettings& o = sv.orient;
    const Camera& ref = *fv.ref;
    const Mat3 m = turnByAngles(orient3D(o, p, ref, true, frame.refSample), angles);
    // The first two columns of the turned frame are the card's width and height directions in the
    // world.
    const V3 u{m[0], m[3], m[6]}, v{m[1], m[4], m[7]};
    const float hx = p.size / 2, hy = hx * sv.cardAspect;
    const V3 pos{p.position[0], p.position[1], p.position[2]};
    const V3 centre = pos - ((2.0f * o.anchor[0] - 1.0f) * hx * u + (2.0f * o.anchor[1] - 1.0f) * hy * v);
    const V3 U = hx * u, V = hy * v;
    // The order must be that of cardMap's corners: (-1, -1), (1, -1), (1, 1), (-1, 1).
    const V3 corners[4] = {centre - U - V, centre + U - V, centre + U + V, centre - U + V};
    const float cp[3] = {centre.x, centre.y, centre.z};
    const Projected c = projectPoint(ref, cp, frame);
    if (!c.usable) return;
    // Ignore Perspective keeps the card's screen size at every depth; its shape still follows
    // its orientation.
    const float k = sys.particle.ignorePerspective ? ps.depth / std::max(ref.zoom, 1e-6f) : 1.0f;
    // Corners are offsets from the projected card centre, which becomes the item's position. The
    // factor k undoes the perspective scale: with zoom 1000 and depth 2000 the projection halves
    // the card and k = 2 restores it.
    double q[4][2];
    for (int i = 0; i < 4; ++i) {
      const float pp[3] = {corners[i].x, corners[i].y, corners[i].z};
      const Projected s = projectPoint(ref, pp, frame);
      if (!s.usable) return;
      q[i][0] = double(k * (s.x - c.x));
      q[i][1] = double(k * (s.y - c.y));
    }
    // The centre's offset is scaled by the same k as the corners, so the anchor point stays on the
    // particle.
    it.x = ps.sx + k * (c.x - ps.sx);
    it.y = ps.sy + k * (c.y - ps.sy);
    // A card seen edge-on has no map and is not drawn.
    if (!cardMap(q, it.h)) return;
    it.rad = float(0.5 * std::max(std::hypot(q[1][0] - q[0][0], q[1][1] - q[0][1]),
                                  std::hypot(q[3][0] - q[0][0], q[3][1] - q[0][1])));
    double brad = 0;
    // The farthest corner gives a circle about the centre that holds the whole quad, which
    // perspective can make lopsided.
    for (const auto& corner : q) brad = std::max(brad, std::hypot(corner[0], corner[1]));
    it.brad = float(brad);
    it.rot = 0.0f;
    add(it, it.x - ps.sx, it.y - ps.sy, ps);
  }

  // Clipping by distance and its fades at a camera depth: false when clipped, else the fade.
  bool clipFade(double depth, double& fade) const {
    if (depth < fv.nearDist || depth > fv.farDist) return false;
    // The two ramps multiply where they overlap. With a near distance of 100 and a near fade of
    // 50, depth 125 gives 0.5; at exactly 100 the fade is 0 and the result is false.
    fade = (fv.nearFade > 0 && depth < fv.nearDist + fv.nearFade ? (depth - fv.nearDist) / fv.nearFade : 1.0) *
           (fv.farFade > 0 && depth > fv.farDist - fv.farFade ? (fv.farDist - depth) / fv.farFade : 1.0);
    if (fade < 0) return false;
    fade = std::min(fade, 1.0);
    return fade > 0;
  }

  // Appends one stored sample of an instance: the world-to-object map by rows, then the world
  // position of the object's origin.
  void pushTransform(const float (&map)[9], const V3& origin) {
    // Tested before anything is inserted, so a throw leaves the list as it was. Each sample takes
    // 12 floats.
    if (sink.xforms.size() + 12 > sink.maxWords)
      throw std::length_error("render build: instance transforms beyond 32-bit offsets");
    sink.xforms.insert(sink.xforms.end(), map, map + 9);
    sink.xforms.insert(sink.xforms.end(), {origin.x, origin.y, origin.z});
  }

  // The instance and its item, once its transforms are stored.
  void pushInstance(FLInst in, FLItem it, const InstanceBounds& b) {
    // Item and instance point at each other, so both indices are read before either push.
    in.item = int32_t(sink.items.size());
    it.inst = int32_t(sink.insts.size());
    // Widens the box by the blur's reach and two pixels: a dofExt of 1.5 and a dof of 4 give 8
    // pixels on each side.
    const float e = frame.dofExt * it.dof + 2.0f;
    sink.insts.push_back(in);
    sink.items.push_back({it, b.minX - e, b.minY - e, b.maxX + e, b.maxY + e});
  }

  // A Face or Model particle as a ray-traced 3D instance.
  void addParticleInstance(const ParticleSystem&, const SystemValues& sv, const RenderParticle& p,
                           const ParticleScreen& ps, const std::vector<V3>& positions) {
    sink.anyInst = true;
    const OrientSettings& o = sv.orient;
    const int32_t ref = frame.refSample, n = ps.sampleCount;  // several only with a whole run of positions
    // For a vanishing size the inverse scale is 0 instead of a huge number, which makes the stored
    // maps all zero.
    const float s = p.size / 2, is = s > 1e-6f ? 1.0f / s : 0.0f;
    const bool model = sv.type == kModel;
    Mat3 M;
    V3 off{0, 0, 0};  // the anchor's offset in object space
    if (model) {
      M = particleAngle(o, p, *fv.ref, double(p.life) * double(p.age), ref);
      off = {s * (2 * o.anchor[0] - 1), s * (2 * o.anchor[1] - 1), 0};
    } else {
      const float vl =
          std::sqrt(p.velocity[0] * p.velocity[0] + p.velocity[1] * p.velocity[1] + p.velocity[2] * p.velocity[2]);
      // A Face is framed by its velocity when it moves faster than 0.001, else by the Transform
      // nodes. Its Replica frame is applied next and its own rotation last, so that rotation acts
      // about the already turned axes.
      Mat3 B = vl > 0.001f ? basisFromDirection(p.velocity, o.upAxis) : transformAt(o, ref);
      B = pathFrame(o, p, B, ref);
      M = p.rotation[0] != 0 || p.rotation[1] != 0 || p.rotation[2] != 0
              ? turnByAngles(B, {double(p.rotation[0]), double(p.rotation[1]), double(p.rotation[2])})
              : B;
    }
    const V3 pos{p.position[0], p.position[1], p.position[2]};
    const auto turn = [](const Mat3& R, const V3& v) {
      return v.x * column(R, 0) + v.y * column(R, 1) + v.z * column(R, 2);
    };
    // Placing the object's origin here brings the rotated anchor offset back onto the particle's
    // position.
    const V3 cref = pos - turn(M, off);
    FLInst inst{};
    inst.xf = int32_t(sink.xforms.size());
    inst.nxf = n;
    InstanceBounds b;
    for (int32_t k = 0; k < n; ++k) {
      Mat3 R = M;
      // A Model keeps spinning during the shutter, so each sample gets the rotation for its own
      // time, held within the particle's life. A Face uses one rotation for all samples.
      if (model && n > 1) {
        const double t =
            k < int32_t(in.simTimes.size()) ? in.simTimes[size_t(k)] - p.birthTime : double(p.life) * p.age;
        R = particleAngle(o, p, camera(k), std::clamp(std::isfinite(t) ? t : 0.0, 0.0, double(p.life)), k);
      }
      // Indexing is valid because particle() sets a count above 1 only after checking that the
      // whole run lies inside the positions.
      const V3 pk = n == 1 ? pos : positions[size_t(p.firstSample) + size_t(k)];
      const V3 ck = pk - turn(R, off);
      // The transposed rotation times 1 / s undoes a turn and a scale by s. For size 20, s is 10,
      // and a point 10 units from the centre along the first axis maps to 1.
      const float map[9] = {R[0] * is, R[3] * is, R[6] * is, R[1] * is, R[4] * is,
                            R[7] * is, R[2] * is, R[5] * is, R[8] * is};
      pushTransform(map, ck);
      // The transform is stored before this test: a sample's place is its index times 12 from
      // inst.xf, so skipping a dead one would shift the rest. Dead samples only stay out of the
      // bounds.
      if (n > 1 && !((p.aliveMask >> k) & 1u)) continue;
      const Camera& cam = n == 1 ? *fv.ref : camera(k);
      for (int corner = 0; corner < 8; ++corner) {
        if (!model && corner >= 4) break;  // a Face is flat
        // The bits of corner choose the signs: corner 5 is (s, -s, s). A Face stops after four
        // corners, all with z = 0.
        const V3 q{corner & 1 ? s : -s, corner & 2 ? s : -s, model ? (corner & 4 ? s : -s) : 0.0f};
        b.grow(cam, ck + turn(R, q), frame);
      }
    }
    if (!b.finish(frame)) return;
    inst.r = p.color[0];
    inst.g = p.color[1];
    inst.b = p.color[2];
    inst.a = ps.opacity;
    inst.kind = sv.instKind;
    inst.cx = cref.x;
    inst.cy = cref.y;
    inst.cz = cref.z;
    inst.wrad = sv.boundFactor * s;
    inst.mesh = sv.meshIndex;
    FLItem it = common(p, ps, sv.blend);
    it.dof = b.dof(frame);
    // Taken from the projected box, not from ps.radius, so it follows the shape's rotation and
    // motion.
    it.rad = 0.5f * std::max(b.maxX - b.minX, b.maxY - b.minY);
    it.aspect = 1.0f;
    it.feather = sv.feather;
    it.kind = sv.instKind;
    pushInstance(inst, it, b);
  }

  // The system's Replica faces as triangle instances whose object corners (-1, -1, 0),
  // (1, -1, 0) and (-1, 1, 0) land on the face's corners.
  void addReplicaFaces(const ParticleSystem& sys, const SystemValues& sv, const std::vector<V3>& positions) {
    const int32_t camCount = frame.camCount;
    for (const ReplicaQuad& f : sys.quads) {
      if (!(f.opacity > 0)) continue;
      // A run holds three corners for each camera, in camera order: 4 cameras starting at 10 need
      // 22 positions. Without a full run the stored vertices serve as a single sample.
      const bool hasRun =
          camCount > 1 && f.firstSample >= 0 && size_t(f.firstSample) + 3 * size_t(camCount) <= positions.size();
      const int32_t n = hasRun ? camCount : 1;
      const V3 P[3] = {{f.vertices[0][0], f.vertices[0][1], f.vertices[0][2]},
                       {f.vertices[1][0], f.vertices[1][1], f.vertices[1][2]},
                       {f.vertices[2][0], f.vertices[2][1], f.vertices[2][2]}};
      const V3 sum = P[0] + P[1] + P[2];
      // The centroid stands for the whole face in clipping, fading and fog, so a face is kept or
      // dropped as one.
      const V3 G{sum.x / 3.0f, sum.y / 3.0f, sum.z / 3.0f};
      const float gp[3] = {G.x, G.y, G.z};
      const Projected g = projectPoint(*fv.ref, gp, frame);
      double fade;
      if (!g.usable || !clipFade(g.z, fade)) continue;
      const float ca = float(fade * f.opacity);
      const int32_t kref = std::min(frame.refSample, n - 1);
      FLInst in{};
      in.xf = int32_t(sink.xforms.size());
      in.nxf = n;
      float radius = 0.0f;
      InstanceBounds b;
      for (int32_t k = 0; k < n; ++k) {
        V3 Q[3] = {P[0], P[1], P[2]};
        if (n > 1)
          for (int i = 0; i < 3; ++i) Q[i] = positions[size_t(f.firstSample) + 3 * size_t(k) + size_t(i)];
        // The object corners (1, -1, 0) and (-1, 1, 0) have the origin as their midpoint, so the
        // origin lies midway between Q[1] and Q[2].
        const V3 ck = 0.5f * (Q[1] + Q[2]);
        float map[9] = {};
        faceMap(Q, map);
        pushTransform(map, ck);
        // Centre and bounding radius describe the reference sample only, though a transform is
        // stored for every sample.
        if (k == kref) {
          in.cx = ck.x;
          in.cy = ck.y;
          in.cz = ck.z;
          for (const V3& q : Q) radius = std::max(radius, length(q - ck));
        }
        if (n > 1 && !((f.sampleMask >> k) & 1u)) continue;
        const Camera& cam = n == 1 ? *fv.ref : camera(k);
        for (const V3& q : Q) b.grow(cam, q, frame);
      }
      if (!b.finish(frame)) continue;
      sink.anyInst = true;
      FLItem it;
      std::memset(&it, 0, sizeof it);
      it.x = g.x;
      it.y = g.y;
      it.depth = g.z;
      it.rad = 0.5f * std::max(b.maxX - b.minX, b.maxY - b.minY);
      it.cr = in.r = f.color[0];
      it.cg = in.g = f.color[1];
      it.cb = in.b = f.color[2];
      it.ca = in.a = ca;
      it.aspect = 1.0f;
      it.kind = in.kind = FL_IT_TRI;
      it.blend = sv.blend;
      it.mb = -1;
      it.mbn = n;
      it.aliveLo = n > 1 ? uint32_t(f.sampleMask) : 1u;
      it.aliveHi = n > 1 ? uint32_t(f.sampleMask >> 32) : 0u;
      it.wx = G.x;
      it.wy = G.y;
      it.wz = G.z;
      if (fv.fogOn) it.fog = float(std::clamp((double(g.z) - fv.fogStart) / fv.fogRange, 0.0, 1.0) * fv.fogOpacity);
      it.wrad = in.wrad = std::max(radius, 0.001f);
      it.dof = b.dof(frame);
      in.mesh = -1;
      pushInstance(in, it, b);
    }
  }

  // The world-to-object map of a face: the inverse of the map with columns e1 / 2, e2 / 2 and
  // the unit normal. All zero for a degenerate face, which no ray then hits.
  static void faceMap(const V3 (&Q)[3], float (&map)[9]) {
    // The caller passes a zeroed map, so each early return here leaves the all-zero result.
    for (const V3& q : Q)
      if (!(std::isfinite(q.x) && std::isfinite(q.y) && std::isfinite(q.z))) return;
    const V3 e1 = Q[1] - Q[0], e2 = Q[2] - Q[0], nrm = cross(e1, e2);
    // Measured in double because squaring large float components could overflow: 1e25 squared is
    // beyond a float's range.
    const double nl = length(D3{double(nrm.x), double(nrm.y), double(nrm.z)});
    if (!(nl > 1e-12)) return;
    // The edges are halved because the object's corners are 2 apart: an edge 10 long gives a
    // column of length 5, so walking along it covers 10 / 5 = 2 object units.
    const double c[3][3] = {{e1.x / 2.0, e2.x / 2.0, nrm.x / nl},
                            {e1.y / 2.0, e2.y / 2.0, nrm.y / nl},
                            {e1.z / 2.0, e2.z / 2.0, nrm.z / nl}};  // A by rows
    const double det = c[0][0] * (c[1][1] * c[2][2] - c[1][2] * c[2][1]) -
                       c[0][1] * (c[1][0] * c[2][2] - c[1][2] * c[2][0]) +
                       c[0][2] * (c[1][0] * c[2][1] - c[1][1] * c[2][0]);
    if (!std::isfinite(det) || !(std::fabs(det) > 1e-20)) return;
    const double inv[9] = {(c[1][1] * c[2][2] - c[1][2] * c[2][1]) / det, (c[0][2] * c[2][1] - c[0][1] * c[2][2]) / det,
                           (c[0][1] * c[1][2] - c[0][2] * c[1][1]) / det, (c[1][2] * c[2][0] - c[1][0] * c[2][2]) / det,
                           (c[0][0] * c[2][2] - c[0][2] * c[2][0]) / det, (c[0][2] * c[1][0] - c[0][0] * c[1][2]) / det,
                           (c[1][0] * c[2][1] - c[1][1] * c[2][0]) / det, (c[0][1] * c[2][0] - c[0][0] * c[2][1]) / det,
                           (c[0][0] * c[1][1] - c[0][1] * c[1][0]) / det};
    for (int i = 0; i < 9; ++i) map[i] = toFloat(inv[i]);
  }

  void particle(const ParticleSystem& sys, const SystemValues& sv, const RenderParticle& p,
                const std::vector<V3>& positions) {
    // The negated test also drops a NaN size or opacity.
    if (!(p.size > 0 && p.opacity > 0)) return;
    const Camera& ref = *fv.ref;
    const Projected c = projectPoint(ref, p.position, frame);
    if (!c.usable) return;
    ParticleScreen ps;
    ps.sx = c.x;
    ps.sy = c.y;
    ps.depth = c.z;
    const double depth = c.z;
    double fade;
    if (!clipFade(depth, fade)) return;
    // Half the size in output pixels. With size 40, zoom 1000 and depth 2000 this is 20 * 0.5 = 10
    // times dsx; without perspective it is 20 times dsx. The usable projection and the clipping
    // come first because of the division by depth.
    ps.radius = p.size * 0.5f * (sv.perspective ? ref.zoom / ps.depth : 1.0f) * frame.dsx;

    // Motion samples: only when the particle owns a whole run of positions.
    const int32_t n = frame.camCount;
    // Both the start and the end of the run are checked here, and addParticleInstance relies on
    // it. The comparison is made in size_t, after the negative start has been ruled out.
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
        // A sample counts only if its camera can project it and the particle was alive then. The
        // others hold the reference position as a filler, with their alive bit clear and without
        // widening the box.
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
      // A particle seen in no sample is dropped before its shadow is made.
      if (ps.alive == 0) return;
    } else {
      ps.sampleCount = 1;
      ps.alive = 1;
    }

    ps.fog = 0.0f;
    // Sprites take fog only with the 2D shading setting, while Face and Model take it whenever fog
    // is on.
    if (fv.fogOn && (sv.type == kFace || sv.type == kModel || fv.fog2d))
      ps.fog = float(std::clamp((depth - fv.fogStart) / fv.fogRange, 0.0, 1.0) * fv.fogOpacity);
    ps.opacity = float(fade * p.opacity);
    // Must follow the opacity and the motion samples, which the shadow shares, and come before the
    // shadowOnly return.
    if (sys.particle.shadowOn) shadowItem(sys, p, ps);
    if (sys.particle.shadowOnly) return;
    if (sv.type == kFace || sv.type == kModel) {
      addParticleInstance(sys, sv, p, ps, positions);
      return;
    }
    // Only sprites need this: instances returned above and take their blur from the depth range of
    // their corners.
    ps.dof = dofCircle(frame, ps.depth);
    FLItem it = common(p, ps, sv.blend);
    it.rad = ps.radius;
    it.aspect = 1.0f;
    it.feather = sv.feather;
    switch (sv.type) {
      case kCircle: it.kind = FL_IT_CIRCLE; break;
      case kFadedSphere: it.kind = FL_IT_FADED; break;
      case kFeatheredSphere:
        // A feathered sphere keeps a soft edge of at least 0.15 whatever the setting.
        it.kind = FL_IT_FEATHERED;
        it.feather = std::max(sv.feather, 0.15f);
        break;
      case kCloud: cloud(sys, sv, p, ps); return;
      case kRectangle: rectangleCard(sys, sv, p, ps, it); return;
      case kTexture:
        if (sv.hasTexture) sink.anyTexture = true;
        textureCard(sys, sv, p, ps, it);
        return;
      default: return;
    }
    add(it, 0.0f, 0.0f, ps);
  }
};

}  // namespace

// Appends to the sink without clearing it. Systems are handled in list order, each with its
// particles before its Replica faces.
void addFrameParticles(const RenderInput& in, const FLFrame& frame, int32_t cloudCircleCap, ItemSink& sink) {
  if (!in.particles || in.cameras.empty()) return;
  const FrameValues fv = frameValues(in, frame);
  Loop loop{in, frame, fv, sink};
  for (const ParticleSystem& sys : in.particles->systems) {
    // Worked out even for a system with no particles, since its faces need the blend mode and its
    // mesh must be listed.
    const SystemValues sv = systemValues(in, sys, cloudCircleCap, sink.meshes);
    for (const RenderParticle& p : sys.particles) loop.particle(sys, sv, p, in.particles->positions);
    loop.addReplicaFaces(sys, sv, in.particles->positions);
  }
}

}  // namespace fl
