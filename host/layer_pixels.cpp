#include "host/layer_pixels.h"

#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "host/jpeg_decode.h"
#include "host/png_decode.h"

namespace host {
namespace {

// Images beyond this many pixels are refused rather than allocated.
constexpr int64_t kMaxPixels = int64_t(1) << 26;

// Footage files are read only when regular files (a FIFO named as footage would block the render),
// and up to a size.
constexpr std::size_t kMaxFootageBytes = std::size_t(1) << 30;

// Why a footage file could not be read, for a result other than Ok; `system` the system's reason
// the readers give with CannotOpen and CannotRead.
std::string readError(const std::string& path, ReadResult result, const std::string& system) {
  switch (result) {
    case ReadResult::Ok: break;
    case ReadResult::CannotOpen: return "cannot read \"" + path + "\": cannot open (" + system + ")";
    case ReadResult::NotAFile: return "cannot read \"" + path + "\": not a regular file";
    case ReadResult::CannotRead: return "cannot read \"" + path + "\": a read failed (" + system + ")";
    case ReadResult::TooLarge: return "\"" + path + "\" is larger than " + std::to_string(kMaxFootageBytes >> 20) + " MB";
  }
  return "cannot read \"" + path + "\"";
}

// The header of footage that can be read as far as its header tells: a regular file within the
// size limit whose picture is within the pixel limit; false with the reason naming the file.
bool footageHeader(const std::string& path, PictureHeader& header, std::string& error) {
  // The header's size first: a small file may claim a picture far larger than memory.
  std::optional<PictureHeader> found;
  std::string why;
  if (const ReadResult r = readPictureHeader(path, kMaxFootageBytes, found, why); r != ReadResult::Ok) {
    error = readError(path, r, why);
    return false;
  }
  if (!found) {
    error = "cannot read \"" + path + "\": " + why;
    return false;
  }
  header = *found;
  if (header.width <= 0 || header.height <= 0 || int64_t(header.width) * header.height > kMaxPixels) {
    error = "\"" + path + "\" is too large (" + std::to_string(header.width) + " x " + std::to_string(header.height) +
            ", more than " + std::to_string(kMaxPixels) + " pixels)";
    return false;
  }
  return true;
}

PF_PixelFloat* pixel(World& w, int32_t x, int32_t y) { return reinterpret_cast<PF_PixelFloat*>(w.row(y)) + x; }

}  // namespace

void PictureFree::operator()(void* pixels) const { std::free(pixels); }  // the decoders allocate with malloc

ReadResult decodePictureFile(const std::string& path, std::size_t limit, const PictureHeader& header,
                             DecodedPicture& pixels, std::string& why) {
  pixels.reset();
  RegularFile file;
  if (const ReadResult opened = openRegular(path, limit, file); opened != ReadResult::Ok) {
    if (file.error) why = std::strerror(file.error);
    return opened;
  }
  // A PNG is decoded as it is read, only as far as its header's rows: its image data could
  // inflate a thousand times past its file. A JPEG's decoding takes what its header gives.
  static constexpr unsigned char kPngSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  unsigned char signature[8] = {};
  if (::pread(file.fd, signature, sizeof signature, 0) == ssize_t(sizeof signature) &&
      std::memcmp(signature, kPngSignature, sizeof signature) == 0)
    return decodePng(file, limit, header, pixels, why);
  return decodeJpeg(file, limit, header, pixels, why);
}

bool layerIsSolid(const Project& project, const Layer& layer) {
  const Item* item = findItem(project, layer.source);
  return item && item->type == ItemType::Solid;
}

void layerSize(const Project& project, const Comp& comp, const Layer& layer, int32_t& width, int32_t& height) {
  width = comp.width;
  height = comp.height;
  const Item* item = findItem(project, layer.source);
  if (!item) return;
  PictureHeader picture;
  std::string unread;  // footage that cannot be read leaves the layer the comp's size
  if (item->type == ItemType::Solid) {
    width = item->solid.width;
    height = item->solid.height;
  } else if (item->type == ItemType::Comp) {
    width = item->comp.width;
    height = item->comp.height;
  } else if (footageHeader(item->footage.path, picture, unread)) {
    width = picture.width;
    height = picture.height;
  }
}

bool readImageFile(const std::string& path, ImageFile& image, std::string& error) {
  image.pixels.reset();
  PictureHeader header;
  if (!footageHeader(path, header, error)) return false;
  // Decoded at the file's own depth: 8-bit pictures (and JPEG) take half the memory they would
  // at 16 bits, and v / 255 is the float v x 257 / 65535 is.
  std::string why;
  if (const ReadResult r = decodePictureFile(path, kMaxFootageBytes, header, image.pixels, why); r != ReadResult::Ok) {
    error = readError(path, r, why);
    return false;
  }
  if (!image.pixels) {
    error = "cannot read \"" + path + "\": " + why;
    return false;
  }
  image.width = header.width;
  image.height = header.height;
  image.deep = header.deep;
  return true;
}

std::unique_ptr<World> imageFilePixels(const std::string& path, std::string& error) {
  ImageFile image;
  if (!readImageFile(path, image, error)) return nullptr;
  auto w = std::make_unique<World>(image.width, image.height, 32);
  forEachPixel(image, [&w](int32_t x, int32_t y, float r, float g, float b, float a) {
    *pixel(*w, x, y) = PF_PixelFloat{a, r, g, b};
  });
  return w;
}

std::unique_ptr<World> layerSourcePixels(const Project& project, const Layer& layer, std::string& error) {
  const Item* item = findItem(project, layer.source);
  if (!item) {
    error = "layer " + std::to_string(layer.id) + " has no source";
    return nullptr;
  }
  if (item->type == ItemType::Solid) {
    const Solid& s = item->solid;
    if (s.width <= 0 || s.height <= 0 || int64_t(s.width) * s.height > kMaxPixels) {
      error = "solid " + std::to_string(item->id) + " has an unusable size";
      return nullptr;
    }
    auto w = std::make_unique<World>(s.width, s.height, 32);
    const PF_PixelFloat p{float(s.color[3]), float(s.color[0]), float(s.color[1]), float(s.color[2])};
    for (int32_t y = 0; y < s.height; ++y)
      for (int32_t x = 0; x < s.width; ++x) *pixel(*w, x, y) = p;
    return w;
  }
  if (item->type == ItemType::Footage) return imageFilePixels(item->footage.path, error);
  error = "its source is a comp (item " + std::to_string(item->id) + "), which this host does not render";
  return nullptr;
}

}  // namespace host
