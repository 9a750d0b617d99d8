#include "host/png_decode.h"

#include <png.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <span>

namespace host {
namespace {

// Adam7's passes: the first column and row of each and the steps between them. A picture that is
// not interlaced is one pass over every pixel.
struct Pass {
  int64_t x0, y0, dx, dy;
};
constexpr Pass kAdam7[7] = {{0, 0, 8, 8}, {4, 0, 8, 8}, {0, 4, 4, 8}, {2, 0, 4, 4},
                            {0, 2, 2, 4}, {1, 0, 2, 2}, {0, 1, 1, 2}};
constexpr Pass kWhole{0, 0, 1, 1};

// How many of `size` columns or rows a pass holds that starts at `first`, `step` apart.
int64_t spanOf(int64_t size, int64_t first, int64_t step) {
  return size > first ? (size - first + step - 1) / step : 0;
}

// The file is read in pieces of this size.
constexpr std::size_t kPiece = 65536;

// The chunks besides the image data that reach the decoder are short (a palette at most 768
// bytes); the decoder would hold a longer one whole before refusing it.
constexpr uint32_t kMaxSmallChunk = 1024;

// What the decoder's callbacks share: plain data, since a decoding error leaves them by longjmp.
struct Decoding {
  PictureHeader header;
  bool interlaced = false;
  std::size_t pixelBytes = 4;       // four channels of 8 or 16 bits
  unsigned char* pixels = nullptr;  // from malloc, as PictureFree frees it
  int64_t rowsLeft = -1;            // of every pass, once the header is read
  bool damaged = false;             // the decoder warned before the last row
  char why[200] = {};
};

Decoding& decodingOf(png_structp png) { return *static_cast<Decoding*>(png_get_progressive_ptr(png)); }

[[noreturn]] void onError(png_structp png, png_const_charp message) {
  auto* d = static_cast<Decoding*>(png_get_error_ptr(png));
  std::snprintf(d->why, sizeof d->why, "%s", message);
  png_longjmp(png, 1);
}

// What the decoder passes over (a damaged ancillary chunk, data past the last row) changes no
// pixel and is not reported; before the last row, the image data is damaged (the decoder ends
// the stream at an error in it), which the refusal says.
void onWarning(png_structp png, png_const_charp) {
  auto* d = static_cast<Decoding*>(png_get_error_ptr(png));
  if (d->rowsLeft > 0) d->damaged = true;
}

void onHeader(png_structp png, png_infop info) {
  Decoding& d = decodingOf(png);
  png_uint_32 width = 0, height = 0;
  int depth = 0, colour = 0, interlace = 0;
  png_get_IHDR(png, info, &width, &height, &depth, &colour, &interlace, nullptr, nullptr);
  // The file may have been replaced since its header was read: nothing is allocated for another.
  if (width != png_uint_32(d.header.width) || height != png_uint_32(d.header.height) || (depth == 16) != d.header.deep)
    png_error(png, "its header changed since it was read");
  // Red, green, blue and alpha whatever the kind, as stb_image gave them: palette entries and
  // grey expanded (grey below 8 bits scaled to 8), the tRNS colour transparent, opaque where the
  // file has no alpha, 16 bits in the host's order.
  png_set_expand(png);
  png_set_gray_to_rgb(png);
  png_set_filler(png, 0xFFFF, PNG_FILLER_AFTER);
  if (depth == 16 && std::endian::native == std::endian::little) png_set_swap(png);
  png_read_update_info(png, info);
  d.pixelBytes = depth == 16 ? 8 : 4;
  if (png_get_channels(png, info) != 4 || png_get_rowbytes(png, info) != std::size_t(width) * d.pixelBytes)
    png_error(png, "decoded to an unexpected layout");
  // Interlaced rows are placed here, not by the decoder, which hands each pass's rows once: the
  // picture is whole when they have all come.
  d.interlaced = interlace != PNG_INTERLACE_NONE;
  d.rowsLeft = 0;
  for (const Pass& p : d.interlaced ? std::span<const Pass>(kAdam7) : std::span<const Pass>(&kWhole, 1))
    if (spanOf(width, p.x0, p.dx) > 0) d.rowsLeft += spanOf(height, p.y0, p.dy);
  d.pixels = static_cast<unsigned char*>(std::malloc(std::size_t(width) * height * d.pixelBytes));
  if (!d.pixels) png_error(png, "outofmem");
}

void onRow(png_structp png, png_bytep row, png_uint_32 number, int pass) {
  Decoding& d = decodingOf(png);
  if (!row || d.rowsLeft <= 0) return;
  if (pass < 0 || pass >= (d.interlaced ? 7 : 1)) png_error(png, "a row of no pass");
  const Pass& p = d.interlaced ? kAdam7[pass] : kWhole;
  const int64_t width = d.header.width;
  if (number >= spanOf(d.header.height, p.y0, p.dy)) png_error(png, "a row past the picture");
  const std::size_t size = d.pixelBytes;
  unsigned char* to = d.pixels + std::size_t((p.y0 + int64_t(number) * p.dy) * width + p.x0) * size;
  const int64_t n = spanOf(width, p.x0, p.dx);
  if (p.dx == 1)
    std::memcpy(to, row, std::size_t(n) * size);
  else
    for (int64_t i = 0; i < n; ++i) std::memcpy(to + std::size_t(i * p.dx) * size, row + std::size_t(i) * size, size);
  --d.rowsLeft;
}

uint32_t bigEndian32(const unsigned char* b) {
  return uint32_t(b[0]) << 24 | uint32_t(b[1]) << 16 | uint32_t(b[2]) << 8 | uint32_t(b[3]);
}

// The file read from its start in pieces, none of its bytes from `limit` on.
struct Reading {
  int fd = -1;
  std::size_t limit = 0;
  uint64_t at = 0;       // where the next piece starts in the file
  std::size_t held = 0;  // bytes in `piece`
  ReadResult result = ReadResult::Ok;
  int error = 0;  // errno of the read that failed
  unsigned char piece[kPiece];

  // The held bytes from `from` on moved to the piece's start and more read after them; false at
  // the file's end, when it cannot be read, or when it goes on past the limit (it has grown
  // since its size was taken).
  bool refill(std::size_t from) {
    held -= from;
    std::memmove(piece, piece + from, held);
    ssize_t n = 0;
    if (at < limit) {
      do n = ::pread(fd, piece + held, std::size_t(std::min<uint64_t>(kPiece - held, limit - at)), off_t(at));
      while (n < 0 && errno == EINTR);
    } else {
      unsigned char past = 0;
      do n = ::pread(fd, &past, 1, off_t(limit));
      while (n < 0 && errno == EINTR);
      if (n > 0) result = ReadResult::TooLarge, n = 0;
    }
    if (n < 0) result = ReadResult::CannotRead, error = errno;
    if (n <= 0) return false;
    held += std::size_t(n), at += uint64_t(n);
    return true;
  }
};

// Why the reading stops at a chunk: the file says it ends there, or the chunk is refused.
enum class Stop { No, End, Refused };

// The chunk whose header starts at `h`: how many bytes of it, header and CRC included, go to the
// decoder (`hand`) or are passed over (`skip`), or why it ends the reading.
Stop chunkAt(const unsigned char* h, Decoding& d, uint64_t& hand, uint64_t& skip) {
  const uint64_t size = uint64_t(bigEndian32(h)) + 12;
  char type[5] = {};
  std::memcpy(type, h + 4, 4);
  if (std::strcmp(type, "IDAT") == 0) return hand = size, Stop::No;
  if (std::strcmp(type, "IEND") == 0) return Stop::End;
  if (std::strcmp(type, "IHDR") != 0 && std::strcmp(type, "PLTE") != 0) {
    // A critical chunk changes how the picture is read: one not known is refused, as the
    // format asks. Ancillary ones but the transparency are skipped.
    if (!(type[0] & 0x20)) {
      for (int k = 0; k < 4; ++k)  // said as text
        if (!std::isalpha(static_cast<unsigned char>(type[k]))) type[k] = '?';
      std::snprintf(d.why, sizeof d.why, "a critical chunk not known (%s)", type);
      return Stop::Refused;
    }
    if (std::strcmp(type, "tRNS") != 0) return skip = size, Stop::No;
  }
  if (size - 12 > kMaxSmallChunk) {
    std::snprintf(d.why, sizeof d.why, "a %s chunk of %u bytes", type, unsigned(size - 12));
    return Stop::Refused;
  }
  return hand = size, Stop::No;
}

// The signature and the chunks the picture needs handed to the decoder, a piece of the file at a
// time, until its last row is decoded; the others passed over, those that run past the piece
// unread. What a piece holds for the decoder is gathered at its start and handed in one call:
// past the last row the decoder inflates at most one row more of it, then ends the stream, and
// no piece after it is read. Runs under the decoder's setjmp: nothing here has a destructor to
// be left out.
void feed(png_structp png, png_infop info, Decoding& d, Reading& file) {
  uint64_t hand = 8, skip = 0;  // bytes still to hand over (the signature first) or pass over
  Stop stop = Stop::No;
  for (std::size_t from = 0; d.rowsLeft != 0;) {
    if (stop == Stop::Refused) return;
    if (stop == Stop::End || !file.refill(from)) {
      if (file.result == ReadResult::Ok)
        std::snprintf(d.why, sizeof d.why, "its image data %s", d.damaged ? "is damaged" : "ends before its last row");
      return;
    }
    std::size_t gathered = 0;
    for (from = 0; from < file.held && stop == Stop::No;) {
      const std::size_t left = file.held - from;
      if (hand > 0) {
        const std::size_t n = std::size_t(std::min<uint64_t>(hand, left));
        if (gathered != from) std::memmove(file.piece + gathered, file.piece + from, n);
        gathered += n, from += n, hand -= n;
      } else if (skip > 0) {
        if (skip > left) file.at += skip - left;
        from += std::size_t(std::min<uint64_t>(skip, left)), skip = 0;
      } else if (left < 8) {
        break;  // a chunk's header cut by the piece's end, read again at the next piece's start
      } else {
        stop = chunkAt(file.piece + from, d, hand, skip);
      }
    }
    png_process_data(png, info, file.piece, gathered);
  }
}

// The decoder run over the file, stopped by an error with the reason in `d`.
void run(png_structp png, png_infop info, Decoding& d, Reading& file) {
  if (setjmp(png_jmpbuf(png))) return;
  // Leniencies stb_image had, kept so that the files it read still read: neither chunk CRCs nor
  // the image data's Adler-32 are checked, and a compressed stream may use a larger window than
  // its header declares. Where the two differ over what the format does not allow otherwise (a
  // CgBI chunk, a palette index past the palette's end, say), libpng's reading stands.
  png_set_crc_action(png, PNG_CRC_QUIET_USE, PNG_CRC_QUIET_USE);
  png_set_option(png, PNG_MAXIMUM_INFLATE_WINDOW, PNG_OPTION_ON);
  png_set_option(png, PNG_IGNORE_ADLER32, PNG_OPTION_ON);
  png_set_user_limits(png, 0x7FFFFFFF, 0x7FFFFFFF);  // the caller has checked the header's size
  png_set_progressive_read_fn(png, &d, onHeader, onRow, nullptr);
  feed(png, info, d, file);
}

}  // namespace

ReadResult decodePng(const RegularFile& file, std::size_t limit, const PictureHeader& header, DecodedPicture& pixels,
                     std::string& why) {
  pixels.reset();
  Decoding d;
  d.header = header;
  const auto reading = std::make_unique<Reading>();  // its piece kept off the stack of whichever thread reads
  reading->fd = file.fd;
  reading->limit = limit;
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &d, onError, onWarning);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  if (!info) {
    png_destroy_read_struct(&png, nullptr, nullptr);
    why = "outofmem";
    return ReadResult::Ok;
  }
  run(png, info, d, *reading);
  png_destroy_read_struct(&png, &info, nullptr);
  // An error in what the decoder was handed after the last row changes no pixel.
  if (d.rowsLeft == 0) {
    pixels.reset(d.pixels);
    return ReadResult::Ok;
  }
  std::free(d.pixels);
  if (reading->result == ReadResult::CannotRead) why = std::strerror(reading->error);
  if (reading->result != ReadResult::Ok) return reading->result;
  why = d.why;
  return ReadResult::Ok;
}

}  // namespace host
