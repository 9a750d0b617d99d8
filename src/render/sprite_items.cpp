/*
 * Projects points to output pixels, turns depths into blur sizes, and completes sprite items.
 * addSpriteItem stores an item's motion positions, then derives its blur gain, reach and two boxes
 * from them and from the frame's lens values. The frame's camera count and depth of field must
 * therefore be set before items are added.
 */
#include "render/sprite_items.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

#include "gpu/FLKernels.h"

namespace fl {

Projected projectPoint(const Camera& c, const float p[3], const FLFrame& frame) {
  const float* R = c.rotation;
  const float qx = p[0] - c.position[0], qy = p[1] - c.position[1], qz = p[2] - c.position[2];
  Projected r;
  r.z = R[2] * qx + R[5] * qy + R[8] * qz;
  r.x = ((R[0] * qx + R[3] * qy + R[6] * qz) / r.z * c.zoom + frame.compW / 2 - frame.offX) * frame.dsx;
  r.y = ((R[1] * qx + R[4] * qy + R[7] * qz) / r.z * c.zoom + frame.compH / 2 - frame.offY) * frame.dsy;
  r.front = r.z > 0.001f;
  r.usable = r.front && r.z > 1.0f && std::isfinite(r.x) && std::isfinite(r.y);
  return r;
}

float dofCircle(const FLFrame& frame, float depth) {
  if (!frame.dofOn || !(depth > 0.0f)) return 0.0f;
  // With focus 500 and dofK 10000, depth 1000 gives 10 px and depth 250 gives -20 px.
  const float d = (1.0f / frame.dofFocus - 1.0f / depth) * frame.dofK;
  if (!std::isfinite(d) || std::fabs(d) < 0.01f) return 0.0f;
  return std::clamp(d, -frame.dofMax, frame.dofMax);
}

namespace {

bool isCard(int kind) { return kind == FL_IT_RECT || kind == FL_IT_TEXTURE; }

// How much further than sharp the item reaches at its blur.
float blurReach(const FLFrame& frame, const FLItem& it) {
  if (it.dof == 0.0f) return 0.0f;
  const float b = std::fabs(it.dof);
  if (!isCard(it.kind)) return b * frame.dofExt;
  const float pi = 3.14159265f;
  // Area of a regular polygon in the unit circle: four sides give 2, against pi for the full disc.
  // dofRound blends between the two.
  const float ap =
      frame.dofSides >= 3 ? 0.5f * float(frame.dofSides) * std::sin(2.0f * pi / float(frame.dofSides)) : pi;
  const float area = it.dof * it.dof * (ap + (pi - ap) * frame.dofRound);
  // Half the side of a square with the blur's area, padded, then taken to its corner by the root
  // of 2.
  return 1.41422f * (0.5f * std::sqrt(area) + 0.75f) + 0.5f * std::max(it.feather, 0.0f) * it.brad;
}

}  // namespace

void addSpriteItem(const FLFrame& frame, FLItem it, float dx, float dy, const ParticleScreen& screen,
                   std::vector<float>& motion, std::vector<BuildItem>& items, bool& needMips) {
  const bool card = isCard(it.kind);
  it.mb = -1;
  if (screen.sampleCount > 1) {
    it.mb = int32_t(motion.size() / 2);
    // Stores camCount pairs, so the item's mbn must not exceed camCount: the box loop below reads
    // mbn pairs from here.
    for (int32_t k = 0; k < frame.camCount; ++k) {
      motion.push_back(screen.samples[2 * k] + dx);
      motion.push_back(screen.samples[2 * k + 1] + dy);
    }
  }
  if (it.dof != 0.0f && !card) {
    // The kernel's own functions, so the gain is the one the composite expects.
    float re, sw;
    fl_dof_disc(it.kind, it.rad, it.feather, &re, &sw);
    it.dofGain = fl_dof_gain(&frame, re, sw, std::fabs(it.dof));
  }
  if (it.kind == FL_IT_TEXTURE && it.tex >= 0 && std::fabs(it.dof) >= 1.0f) needMips = true;
  const float reach = blurReach(frame, it);

  const float e =
      (card ? it.brad + 1.5f : std::max(std::fabs(it.aspect), 1.0f) * (it.rad + 1.5f) * 1.41422f) + 1.0f + reach;
  float x0 = it.x, y0 = it.y, x1 = it.x, y1 = it.y;
  const bool moves = it.mbn > 1 && it.mb >= 0;
  // Taken only after the pushes above, which can move the vector's storage.
  const float* pairs = moves ? motion.data() + 2 * size_t(it.mb) : nullptr;
  it.still = 0;
  if (moves) {
    bool same = true;
    for (int32_t k = 0; k < it.mbn; ++k) {
      const float px = pairs[2 * k], py = pairs[2 * k + 1];
      x0 = std::min(x0, px);
      y0 = std::min(y0, py);
      x1 = std::max(x1, px);
      y1 = std::max(y1, py);
      // Compares bits, so `still` is set only when all samples are exactly the same position.
      same = same && std::bit_cast<uint32_t>(px) == std::bit_cast<uint32_t>(pairs[0]) &&
             std::bit_cast<uint32_t>(py) == std::bit_cast<uint32_t>(pairs[1]);
    }
    it.still = same ? 1 : 0;
  }
  it.lx0 = x0 - e;
  it.ly0 = y0 - e;
  it.lx1 = x1 + e;
  it.ly1 = y1 + e;
  if (!(it.lx0 <= it.lx1 && it.ly0 <= it.ly1)) {  // a NaN fails too: the whole plane
    it.lx0 = it.ly0 = -3.0e38f;
    it.lx1 = it.ly1 = 3.0e38f;
  }

  // This second box also covers sampleBox, which has no default and must be filled even for a
  // single sample.
  const float t = reach + (card ? it.brad : std::max(it.aspect, 1.0f) * it.rad * 1.42f) + 2.0f;
  BuildItem b;
  b.item = it;
  b.minX = std::min(it.x, screen.sampleBox[0] + dx) - t;
  b.minY = std::min(it.y, screen.sampleBox[1] + dy) - t;
  b.maxX = std::max(it.x, screen.sampleBox[2] + dx) + t;
  b.maxY = std::max(it.y, screen.sampleBox[3] + dy) + t;
  items.push_back(b);
}

}  // namespace fl
