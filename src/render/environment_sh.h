// The environment image seen by diffuse surfaces: its irradiance as nine spherical-harmonic
// coefficients a channel, and the rotation that turns world directions into the image's space.
#pragma once
#include "scene/layer_image.h"

namespace fl {

// Whether an image can be read: pixels, both sides at least 1 and rows of at least 4 floats a
// pixel. Anything else counts as no image.
bool imagePresent(const ImageView& image);

// Irradiance of a latitude-longitude image (row 0 at the top, y up), already convolved with
// the cosine lobe: coefficient k of red, green, blue at sh[3k], sh[3k + 1], sh[3k + 2]. Large
// images are sampled on a grid of about 128 rows by 256 columns. All 27 values are 0 for an
// absent image; a pixel's colour counts times its alpha, and values that are not finite count 0.
void projectEnvironmentSH(const ImageView& image, float sh[27]);

// World to environment rotation by rows: the transpose of Rz(z) Ry(y) Rx(x), angles in degrees.
void environmentRotation(double xDeg, double yDeg, double zDeg, float rows[9]);

}  // namespace fl
