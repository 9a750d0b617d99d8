#include "host/picture_header.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

namespace host {
namespace {

const std::string kNotFound = "no PNG or JPEG header found";

// After a skip past the piece, what is read next is most often one chunk's or segment's header
// before another skip: a small piece then, so that a file of many long segments does not cost a
// whole piece a segment against the reading bound (a mebibyte would be 256 of them).
constexpr std::size_t kAfterSkip = 128;

// The file from its start, a small piece at a time, at most kHeaderReadBytes of it read; skips
// move past bytes without reading them.
struct Scan {
  int fd = -1;
  uint64_t next = 0;  // where the next piece starts in the file
  uint64_t read = 0;  // bytes read in this scan
  std::size_t held = 0, at = 0;
  bool failed = false;
  int error = 0;         // errno of the read that failed
  bool skipped = false;  // the last skip left the piece
  unsigned char piece[4096];

  // The next byte, or -1 at the file's end, past the reading bound or when it cannot be read.
  int byte() {
    if (at == held) {
      const uint64_t room = kHeaderReadBytes - std::min(read, kHeaderReadBytes);
      const std::size_t most = skipped ? kAfterSkip : sizeof piece;
      ssize_t n = 0;
      if (room > 0) {
        do n = ::pread(fd, piece, std::size_t(std::min<uint64_t>(most, room)), off_t(next));
        while (n < 0 && errno == EINTR);
      }
      if (n < 0) failed = true, error = errno;
      if (n <= 0) return -1;
      next += uint64_t(n), read += uint64_t(n);
      held = std::size_t(n), at = 0;
      skipped = false;
    }
    return piece[at++];
  }

  // `n` bytes into `out`; false when the file ends before them.
  bool bytes(unsigned char* out, std::size_t n) {
    for (std::size_t k = 0; k < n; ++k) {
      const int b = byte();
      if (b < 0) return false;
      out[k] = static_cast<unsigned char>(b);
    }
    return true;
  }

  void skip(uint64_t n) {
    if (n <= held - at) {
      at += std::size_t(n);
      return;
    }
    next += n - (held - at);
    held = at = 0;
    skipped = true;
  }

  bool bounded() const { return read >= kHeaderReadBytes; }
};

uint32_t bigEndian32(const unsigned char* b) {
  return uint32_t(b[0]) << 24 | uint32_t(b[1]) << 16 | uint32_t(b[2]) << 8 | uint32_t(b[3]);
}
uint32_t bigEndian16(const unsigned char* b) { return uint32_t(b[0]) << 8 | uint32_t(b[1]); }

// Why a scan found no header where the file ended or its reading bound was reached.
std::string endedAt(const Scan& scan, const std::string& what) {
  return scan.bounded() ? kNotFound + " in the " + std::to_string(kHeaderReadBytes >> 20) + " MiB a header scan reads"
                        : what;
}

// The PNG whose signature has been read: its IHDR, which comes first, and for a palette picture
// its PLTE before the image data.
std::optional<PictureHeader> pngHeader(Scan& scan, std::string& why) {
  unsigned char h[8 + 13];
  if (!scan.bytes(h, sizeof h)) return why = endedAt(scan, "its PNG header is cut short"), std::nullopt;
  if (bigEndian32(h) != 13 || std::memcmp(h + 4, "IHDR", 4) != 0)
    return why = "its PNG header is damaged (the first chunk is not a header of 13 bytes)", std::nullopt;
  const unsigned char* d = h + 8;
  const uint32_t width = bigEndian32(d), height = bigEndian32(d + 4);
  const int depth = d[8], colour = d[9];
  if (width == 0 || height == 0 || width > 0x7FFFFFFFu || height > 0x7FFFFFFFu)
    return why = "its PNG header is damaged (a size of " + std::to_string(width) + " x " + std::to_string(height) + ")",
           std::nullopt;
  bool defined = false;
  switch (colour) {
    case 0: defined = depth == 1 || depth == 2 || depth == 4 || depth == 8 || depth == 16; break;
    case 3: defined = depth == 1 || depth == 2 || depth == 4 || depth == 8; break;
    case 2:
    case 4:
    case 6: defined = depth == 8 || depth == 16; break;
    default: break;
  }
  if (!defined)
    return why = "its PNG header is damaged (colour type " + std::to_string(colour) + " at " + std::to_string(depth) +
                 " bits, which PNG does not define)",
           std::nullopt;
  if (d[10] != 0 || d[11] != 0 || d[12] > 1)
    return why = "its PNG header is damaged (a compression, filter or interlace method PNG does not define)",
           std::nullopt;
  const PictureHeader header{int32_t(width), int32_t(height), depth == 16};
  scan.skip(4);  // the header's CRC
  // A palette's entries are what its pixels are: without them the picture has no colours.
  for (unsigned char c[8]; colour == 3;) {  // chunk by chunk until the palette
    if (!scan.bytes(c, sizeof c)) return why = endedAt(scan, "a palette PNG without its palette (PLTE)"), std::nullopt;
    if (std::memcmp(c + 4, "PLTE", 4) == 0) break;
    if (std::memcmp(c + 4, "IDAT", 4) == 0 || std::memcmp(c + 4, "IEND", 4) == 0)
      return why = "a palette PNG without its palette (no PLTE before its image data)", std::nullopt;
    scan.skip(uint64_t(bigEndian32(c)) + 4);
  }
  return header;
}

// The JPEG whose start marker has been read: its frame header, the segments before it passed
// over, and the bytes between segments too, as the decoder passes them.
std::optional<PictureHeader> jpegHeader(Scan& scan, std::string& why) {
  for (;;) {
    int m = scan.byte();
    if (m >= 0 && m != 0xFF) continue;
    while (m == 0xFF) m = scan.byte();
    if (m < 0) return why = endedAt(scan, "a JPEG that ends before its frame header"), std::nullopt;
    if (m == 0x00 || m == 0x01 || (m >= 0xD0 && m <= 0xD7)) continue;  // a stuffed byte, markers without a length
    if (m == 0xD8 || m == 0xD9 || m == 0xDA)
      return why = "its JPEG frame header is missing (a start, end or scan marker comes before it)", std::nullopt;
    if (m >= 0xC3 && m <= 0xCF && m != 0xC4 && m != 0xC8 && m != 0xCC) {
      char kind[5];
      std::snprintf(kind, sizeof kind, "%02X", unsigned(m));
      return why = std::string("a lossless, hierarchical or arithmetic-coded JPEG (frame type 0x") + kind +
                   "), which is not read",
             std::nullopt;
    }
    unsigned char length[2];
    if (!scan.bytes(length, 2)) return why = endedAt(scan, "a JPEG that ends before its frame header"), std::nullopt;
    const uint32_t size = bigEndian16(length);
    if (size < 2) return why = "its JPEG data is damaged (a segment shorter than its length)", std::nullopt;
    if (m != 0xC0 && m != 0xC1 && m != 0xC2) {
      scan.skip(size - 2);
      continue;
    }
    // Baseline, extended or progressive, Huffman-coded: precision, height, width, components.
    if (size < 8)
      return why = "its JPEG frame header is damaged (a length of " + std::to_string(size) + ", too short)",
             std::nullopt;
    unsigned char f[6 + 3 * 255];
    if (!scan.bytes(f, 6)) return why = endedAt(scan, "its JPEG frame header is cut short"), std::nullopt;
    const int components = f[5];
    if (f[0] != 8) return why = "a JPEG of " + std::to_string(f[0]) + " bits a sample; only 8 are read", std::nullopt;
    const uint32_t height = bigEndian16(f + 1), width = bigEndian16(f + 3);
    if (height == 0) return why = "a JPEG whose height follows its first scan, which is not read", std::nullopt;
    if (width == 0) return why = "its JPEG frame header is damaged (a width of 0)", std::nullopt;
    if (components != 1 && components != 3 && components != 4)
      return why = "a JPEG of " + std::to_string(components) + " components; grey, colour and CMYK are read",
             std::nullopt;
    if (size != 8 + 3 * uint32_t(components) || !scan.bytes(f + 6, 3 * std::size_t(components)))
      return why = "its JPEG frame header is damaged (its length)", std::nullopt;
    for (int k = 0; k < components; ++k) {
      const int h = f[6 + 3 * k + 1] >> 4, v = f[6 + 3 * k + 1] & 15;
      if (h < 1 || h > 4 || v < 1 || v > 4)
        return why = "its JPEG frame header is damaged (a sampling factor not 1 to 4)", std::nullopt;
    }
    return PictureHeader{int32_t(width), int32_t(height), false};
  }
}

}  // namespace

ReadResult readPictureHeader(const std::string& path, std::size_t limit, std::optional<PictureHeader>& header,
                             std::string& why) {
  header.reset();
  why.clear();
  RegularFile file;
  if (const ReadResult opened = openRegular(path, limit, file); opened != ReadResult::Ok) {
    if (file.error) why = std::strerror(file.error);
    return opened;
  }
  const auto scan = std::make_unique<Scan>();
  scan->fd = file.fd;
  static constexpr unsigned char kPng[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  unsigned char start[8] = {};
  std::size_t got = 0;
  for (int b; got < sizeof start && (b = scan->byte()) >= 0;) start[got++] = static_cast<unsigned char>(b);
  if (got == sizeof start && std::memcmp(start, kPng, sizeof kPng) == 0) {
    header = pngHeader(*scan, why);
  } else if (got >= 2 && start[0] == 0xFF && start[1] == 0xD8) {
    scan->at = 2;  // the bytes after the start marker read again from the piece
    header = jpegHeader(*scan, why);
  } else {
    why = kNotFound;
  }
  if (scan->failed) return header.reset(), why = std::strerror(scan->error), ReadResult::CannotRead;
  return ReadResult::Ok;
}

}  // namespace host
