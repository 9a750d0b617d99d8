/*
 * Fills the frame record's texture, obstruction and z-buffer fields from the render input. A layer
 * that is switched off, absent or malformed is skipped without an error, while a texture image too
 * large for its offsets throws. The output size must be in the record before setFrameLayers runs,
 * and placeZBuffer has to come after it, since both write the z-buffer scale.
 */
#include "render/layer_inputs.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <string>

#include "platform/log.h"
#include "render/texture_pack.h"

namespace fl {
namespace {

// A view the renderers can read rows of: a stride below a row would read past its buffer.
bool rowsFit(const ImageView& v, const char* layer) {
  if (int64_t(v.stride) >= 4 * int64_t(v.width)) return true;
  logLine("%s layer left out: row stride %d floats is below 4 x width %d", layer, v.stride, v.width);
  return false;
}

// Height is not tested here; the callers check it themselves.
bool present(const ImageView& v) { return v.pixels && v.width >= 1; }

// Converting a double outside the int32_t range is undefined, so it is clamped first.
int32_t clampToInt(double v) { return int32_t(std::clamp(v, -2147483648.0, 2147483647.0)); }

void setObstruction(const RenderInput& in, FLFrame& f) {
  const ImageView& o = in.obstruction;
  // The early returns here and below leave the record untouched, so obsOn keeps the value it came
  // with.
  if (!in.obstructionOn || !present(o) || o.height < 1 || !rowsFit(o, "obstruction")) return;
  const float* m = in.obstructionMatrix;
  float N[9];
  bool ok = false;
  invert3x3(m, N, &ok);
  if (!ok) return;
  // The floor of 1e-6 keeps the divisions by s finite for a zero or negative scale.
  const float s = std::isfinite(o.scale) ? std::max(o.scale, 1e-6f) : 1.0f;
  const float* t = m + 9;
  // Two rows of the inverse map a world point P to N (P - t) / s in the layer's plane. With an
  // identity matrix, t = (10, 0, 0) and s = 2, row 0 is 0.5, 0, 0, -5, and x = 14 lands at 2.
  for (int r = 0; r < 2; ++r) {
    const float* row = N + 3 * r;
    for (int c = 0; c < 3; ++c) f.obsInv[4 * r + c] = row[c] / s;
    f.obsInv[4 * r + 3] = -(row[0] * t[0] + row[1] * t[1] + row[2] * t[2]) / s;
  }
  // The plane's normal: the layer's x axis across its y axis, or its z axis when those two are
  // (nearly) parallel.
  float n[3] = {m[3] * m[7] - m[6] * m[4], m[6] * m[1] - m[0] * m[7], m[0] * m[4] - m[3] * m[1]};
  const float len = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
  if (len > 1e-9f) {
    // A length that overflowed to infinity cannot normalise the vector, so a fixed unit normal is
    // used. A NaN length fails the test above and goes on to the z axis.
    if (std::isfinite(len)) {
      for (float& v : n) v /= len;
    } else {
      n[0] = 0, n[1] = -1, n[2] = 0;
    }
  } else {
    const float z[3] = {m[2], m[5], m[8]};
    const float zl = std::sqrt(z[0] * z[0] + z[1] * z[1] + z[2] * z[2]);
    if (zl > 1e-12f && std::isfinite(zl)) {
      for (int i = 0; i < 3; ++i) n[i] = z[i] / zl;
    } else {
      n[0] = 0, n[1] = 0, n[2] = 1;
    }
  }
  std::copy(n, n + 3, f.obsN);
  // The translation t lies on the plane, so the plane's points P satisfy n . P = obsD.
  f.obsD = n[0] * t[0] + n[1] * t[1] + n[2] * t[2];
  f.obsOn = 1;
  f.obsW = o.width;
  f.obsH = o.height;
  f.obsPitch = o.stride;
}

void setZBuffer(const RenderInput& in, FLFrame& f) {
  const ImageView& z = in.zBuffer;
  if (!in.zBufferOn || !present(z) || z.height < 1 || !rowsFit(z, "z-buffer")) return;
  f.zbOn = 1;
  f.zbW = z.width;
  f.zbH = z.height;
  f.zbPitch = z.stride;
  f.zbBlack = float(in.settings.zMapBlack);
  f.zbWhite = float(in.settings.zMapWhite);
  // Spreads the z-buffer over the whole output: 960 columns for an output of 1920 give 0.5.
  f.zbScaleX = float(f.zbW) / float(f.outW);
  f.zbScaleY = float(f.zbH) / float(f.outH);
}

}  // namespace

// Inverts a row-major matrix as its adjugate over the determinant. A determinant that is not
// finite or is within 1e-20 of zero gives the identity and sets *ok to false. The results are
// computed before out is written, so out may be m itself; ok may be null.
void invert3x3(const float m[9], float out[9], bool* ok) {
  const float det =
      m[0] * (m[4] * m[8] - m[5] * m[7]) + m[1] * (m[5] * m[6] - m[3] * m[8]) + m[2] * (m[3] * m[7] - m[4] * m[6]);
  if (!std::isfinite(det) || !(std::fabs(det) > 1e-20f)) {
    const float identity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    std::copy(identity, identity + 9, out);
    if (ok) *ok = false;
    return;
  }
  const float adj[9] = {m[4] * m[8] - m[5] * m[7], m[2] * m[7] - m[1] * m[8], m[1] * m[5] - m[2] * m[4],
                        m[5] * m[6] - m[3] * m[8], m[0] * m[8] - m[2] * m[6], m[2] * m[3] - m[0] * m[5],
                        m[3] * m[7] - m[4] * m[6], m[1] * m[6] - m[0] * m[7], m[0] * m[4] - m[1] * m[3]};
  for (int i = 0; i < 9; ++i) out[i] = adj[i] / det;
  if (ok) *ok = true;
}

void setFrameTextures(const RenderInput& in, bool anyTexture, bool needMips, const RenderLimits& limits, FLFrame& f,
                      bool& textureMips) {
  std::vector<TextureSize> sizes;
  for (size_t k = 0; k < in.textures.size() && k < FL_MAX_TEX; ++k)
    sizes.push_back({in.textures[k].width, in.textures[k].height});
  const uint64_t floats = textureLayout(f, sizes, needMips && anyTexture);
  // Reads the fields after textureLayout has run, so the order of these two lines matters.
  f.texOn = anyTexture && f.nTex > 0 && f.texW > 0 && f.texH > 0 ? 1 : 0;
  // Only an image that is packed and read must fit the 32-bit texel offsets; one no particle
  // reads stays off and costs nothing.
  if (f.texOn && floats > limits.maxWords) {
    // The max keeps a negative result from turning into a huge index.
    const int32_t k = std::max(textureBeyond(sizes, needMips, limits.maxWords), 0);
    const std::string& name = in.textures[size_t(k)].name;
    throw std::length_error("render build: texture image beyond 32-bit offsets from " +
                            (name.empty() ? "texture " + std::to_string(k) : name) + " (" +
                            std::to_string(sizes[size_t(k)].width) + " x " + std::to_string(sizes[size_t(k)].height) +
                            (needMips ? " with mip levels)" : ")"));
  }
  textureMips = f.texOn == 1 && needMips;
}

void setFrameLayers(const RenderInput& in, FLFrame& f) {
  setObstruction(in, f);
  setZBuffer(in, f);
}

void placeZBuffer(FLFrame& f, int32_t outOriginX, int32_t outOriginY, int32_t layerW, int32_t layerH, int32_t zbW,
                  int32_t zbH, int32_t zbOriginX, int32_t zbOriginY) {
  // Equal sizes need no scaling, and a layer size below 1 would divide by zero further down. The
  // offset is then a plain difference, taken in doubles because two int32_t values can overflow.
  if (layerW < 1 || layerH < 1 || (zbW == layerW && zbH == layerH)) {
    f.zbScaleX = f.zbScaleY = 1;
    f.zbOffX = clampToInt(double(outOriginX) - double(zbOriginX));
    f.zbOffY = clampToInt(double(outOriginY) - double(zbOriginY));
    return;
  }
  f.zbScaleX = float(zbW) / float(layerW);
  f.zbScaleY = float(zbH) / float(layerH);
  // The output origin is scaled and rounded to a z-buffer pixel, halves upwards, before the
  // z-buffer's own origin is taken off: origin 101 at scale 0.5 gives 51, and less an origin of 20
  // leaves 31.
  f.zbOffX = clampToInt(std::floor(double(outOriginX) * double(f.zbScaleX) + 0.5) - double(zbOriginX));
  f.zbOffY = clampToInt(std::floor(double(outOriginY) * double(f.zbScaleY) + 0.5) - double(zbOriginY));
}

}  // namespace fl
