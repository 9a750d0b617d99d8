// A layer's own pixels as the host hands them to the first effect on the layer: a solid
// of its colour, or footage read from an image file, as a 32-bit float world of the
// source's size.
#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "host/bounded_read.h"
#include "host/picture_header.h"
#include "host/project.h"
#include "host/worlds.h"

namespace host {

// Decoded pixels: red, green, blue, alpha, rows packed, 8 bits a channel (16 when decoded deep).
struct PictureFree {
  void operator()(void* pixels) const;
};
using DecodedPicture = std::unique_ptr<void, PictureFree>;

// The picture in the file at `path` (opened as openRegular opens a file of at most `limit` bytes)
// whose header was read as `header`, decoded at 16 bits a channel when deep, else at 8. A PNG is
// decoded as it is read and only as far as its header's last row (what follows is inflated at
// most a row further, and read no further than the piece that holds that row), so it costs the
// memory of its header's picture however far its image data would inflate; a JPEG is decoded as
// it is read up to its end marker (jpeg_decode.h). Ok with `pixels` null and the reason in `why`
// when the file's header is another now or the picture cannot be decoded; CannotOpen and
// CannotRead with the system's reason in `why`.
ReadResult decodePictureFile(const std::string& path, std::size_t limit, const PictureHeader& header,
                             DecodedPicture& pixels, std::string& why);

// An image file (PNG or JPEG) as footage is read: a regular file of at most 1 GB holding a
// picture of at most 2^26 pixels (its header checked before it is decoded), decoded at its own
// depth. False with a reason naming the file otherwise, and the system's where the file cannot be
// opened or read: `cannot read "PATH": cannot open (No such file or directory)`.
struct ImageFile {
  int32_t width = 0, height = 0;
  bool deep = false;  // 16 bits a channel, else 8
  DecodedPicture pixels;
};
bool readImageFile(const std::string& path, ImageFile& image, std::string& error);

// Each pixel of `image`, row after row, as put(x, y, red, green, blue, alpha) with floats of 0 to
// 1: a caller that keeps the pixels in its own layout converts them once, with no float copy
// between.
template <class Put>
void forEachPixel(const ImageFile& image, Put&& put) {
  const auto convert = [&](const auto* data, int32_t top) {
    std::vector<float> value(std::size_t(top) + 1);  // v / top for every level v, divided once
    for (int32_t v = 0; v <= top; ++v) value[std::size_t(v)] = float(v) / float(top);
    for (int32_t y = 0; y < image.height; ++y) {
      const auto* s = data + std::size_t(y) * std::size_t(image.width) * 4;
      for (int32_t x = 0; x < image.width; ++x, s += 4) put(x, y, value[s[0]], value[s[1]], value[s[2]], value[s[3]]);
    }
  };
  if (image.deep)
    convert(static_cast<const uint16_t*>(image.pixels.get()), 65535);
  else
    convert(static_cast<const uint8_t*>(image.pixels.get()), 255);
}

// The image file as a 32-bit float world. Null with a reason naming the file when it cannot be
// read as footage.
std::unique_ptr<World> imageFilePixels(const std::string& path, std::string& error);

// Null with a reason when the layer has no such source or the file cannot be read.
std::unique_ptr<World> layerSourcePixels(const Project& project, const Layer& layer, std::string& error);

// Whether the layer's source is a solid (one colour everywhere).
bool layerIsSolid(const Project& project, const Layer& layer);

// The layer's size in pixels: its solid's or comp's, its footage's from the file's header; a layer
// without a source of known size (or whose file cannot be read as footage, as one whose header
// gives more than 2^26 pixels) covers its comp.
void layerSize(const Project& project, const Comp& comp, const Layer& layer, int32_t& width, int32_t& height);

}  // namespace host
