/*
 * Reduces an environment image to nine irradiance coefficients a channel by summing weighted
 * samples over the sphere, and builds the matrix that takes world directions into that image's
 * space. The basis order and axes used in the sum are a contract with whatever evaluates the
 * coefficients.
 */
#include "render/environment_sh.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

namespace fl {
namespace {

constexpr double kPi = 3.14159265358979323846;

}  // namespace

bool imagePresent(const ImageView& image) {
  // The product is taken in 64 bits so that a huge width cannot overflow it.
  return image.pixels && image.width >= 1 && image.height >= 1 && int64_t(image.stride) >= 4 * int64_t(image.width);
}

void projectEnvironmentSH(const ImageView& image, float sh[27]) {
  std::fill(sh, sh + 27, 0.0f);
  if (!imagePresent(image)) return;
  const int32_t w = image.width, h = image.height;
  // One sample per A rows and C columns, at the middle of each step: about 128 x 256 samples.
  const int32_t A = std::max(h / 128, 1), C = std::max(w / 256, 1);
  // Angles one sample spans: 512 rows give A = 4 and a rowSpan of pi / 128. Times the sine of the
  // polar angle they make the sample's solid angle, so the crowded rows near the poles count less.
  const double rowSpan = A * kPi / h, colSpan = C * 2 * kPi / w;
  double sum[9][3] = {};
  for (int32_t i = A / 2; i < h; i += A) {
    const double t = (i + 0.5) / h * kPi;
    const double st = std::sin(t), y = std::cos(t);
    const float* row = image.pixels + ptrdiff_t(i) * image.stride;
    for (int32_t j = C / 2; j < w; j += C) {
      // Longitude runs from -pi to pi: the middle of the image faces +z, and the part right of it
      // turns towards +x.
      const double p = (j + 0.5) / w * 2 * kPi - kPi;
      const double x = st * std::sin(p), z = st * std::cos(p);
      const double weight = st * rowSpan * colSpan;
      const float* px = row + ptrdiff_t(j) * 4;
      // A negative or non-finite alpha drops the sample; one above 1 is not cut.
      const double a = std::isfinite(px[3]) ? std::max(double(px[3]), 0.0) : 0.0;
      // Stored blue, green, red; summed red, green, blue.
      double c[3];
      for (int ch = 0; ch < 3; ++ch) c[ch] = std::isfinite(px[2 - ch]) ? double(px[2 - ch]) * a * weight : 0.0;
      const double basis[9] = {0.282095,
                               0.488603 * y,
                               0.488603 * z,
                               0.488603 * x,
                               1.092548 * x * y,
                               1.092548 * y * z,
                               0.315392 * (3 * z * z - 1),
                               1.092548 * x * z,
                               0.546274 * (x * x - y * y)};
      for (int k = 0; k < 9; ++k)
        for (int ch = 0; ch < 3; ++ch) sum[k][ch] += basis[k] * c[ch];
    }
  }
  // The cosine lobe's bands, divided by pi: irradiance.
  const double lobe[9] = {1.0, 2.0 / 3, 2.0 / 3, 2.0 / 3, 0.25, 0.25, 0.25, 0.25, 0.25};
  // An image of ones gives sh[0] of about 3.545 (0.282095 x 4 pi); multiplied by that basis
  // constant again, it returns 1.
  for (int k = 0; k < 9; ++k)
    for (int ch = 0; ch < 3; ++ch) sh[3 * k + ch] = float(sum[k][ch] * lobe[k]);
}

void environmentRotation(double xDeg, double yDeg, double zDeg, float rows[9]) {
  // An angle that is not finite counts as no turn, which keeps NaN out of the matrix.
  auto radians = [](double d) { return std::isfinite(d) ? d * kPi / 180 : 0.0; };
  const double X = radians(xDeg), Y = radians(yDeg), Z = radians(zDeg);
  const double cX = std::cos(X), sX = std::sin(X), cY = std::cos(Y), sY = std::sin(Y), cZ = std::cos(Z),
               sZ = std::sin(Z);
  // With z = 90 alone the rows are (0, 1, 0), (-1, 0, 0), (0, 0, 1), so world +y becomes +x.
  const double m[9] = {cZ * cY,
                       sZ * cY,
                       -sY,
                       sY * cZ * sX - sZ * cX,
                       sY * sZ * sX + cZ * cX,
                       cY * sX,
                       sY * cZ * cX + sZ * sX,
                       sY * sZ * cX - sX * cZ,
                       cY * cX};
  for (int k = 0; k < 9; ++k) rows[k] = float(m[k]);
}

}  // namespace fl
