// Decoding a JPEG file with the system's libjpeg-turbo as it is read, at a cost that follows its
// header: the decoder checks its tables, scans past what an encoder makes are refused, and what
// the decoder says goes into the refusal, never to standard error.
#pragma once
#include <cstddef>
#include <string>

#include "host/bounded_read.h"
#include "host/layer_pixels.h"

namespace host {

// The scans a JPEG may have: each costs a pass over the picture's blocks however few bytes it
// has, and encoders make about ten (libjpeg's progressive script: 10 for colour, 6 for grey).
inline constexpr int kMaxJpegScans = 256;

// The decoder's own memory at most: the coefficients a progressive picture of 2^26 pixels in
// four full-size components holds take 512 MiB (a few percent more for blocks cut at its edges),
// the rest is a few rows.
inline constexpr long kMaxJpegMemory = 640L << 20;

// The JPEG picture in `file`, read from its start, decoded as decodePictureFile decodes it: red,
// green and blue from grey, YCbCr, RGB (components named R, G, B, or an Adobe marker's transform
// 0 without a JFIF marker), CMYK and YCCK (an Adobe marker's transform 0 and 2, the values
// stored inverted, each colour times its black) and four components otherwise (YCbCr, the
// fourth passed over), opaque. Integer inverse DCT, fancy upsampling, no block smoothing. The
// file is read in 64 KiB pieces up to its end marker, no byte from `limit` on: TooLarge when
// the picture needs one and the file holds it. Ok with `pixels` null and the reason in `why`
// when the picture cannot be decoded: the decoder's error, damaged data (a warning that a
// pixel would change, an end before the end marker), more than kMaxJpegScans scans. CannotRead
// comes with the system's reason in `why`.
ReadResult decodeJpeg(const RegularFile& file, std::size_t limit, const PictureHeader& header, DecodedPicture& pixels,
                      std::string& why);

}  // namespace host
