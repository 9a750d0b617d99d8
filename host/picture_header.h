// A picture file's header, read without the decoder: only the bytes that lead to the header are
// read, the chunks and segments before it passed over unread, so that a file's size is known
// before anything is allocated for its pixels.
#pragma once
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "host/bounded_read.h"

namespace host {

// A picture's size and depth as its header gives them.
struct PictureHeader {
  int32_t width = 0, height = 0;
  bool deep = false;  // 16 bits a channel
};

// What one header scan reads at most (what it skips is not read): a header follows its metadata
// within a few hundred bytes read, but a file of tiny segments or chunks would otherwise be read
// through at every frame.
inline constexpr uint64_t kHeaderReadBytes = uint64_t(1) << 20;

// The header of the PNG or JPEG picture in the file at `path`, opened as openRegular opens a file
// of at most `limit` bytes: a PNG's IHDR (and for a palette picture, that its PLTE comes before
// its image data), a JPEG's frame header. Ok with `header` empty and the reason in `why` when the
// scan finds none within what it reads (`why` is then "no PNG or JPEG header found ...") or a
// header the decoders do not read: a size of 0 or past 2^31 - 1, a colour type and depth PNG does
// not define, a palette picture without a palette; a JPEG not of 8 bits a sample, not of 1, 3 or
// 4 components, lossless, hierarchical or arithmetic-coded, or whose height follows its scan.
// CannotOpen and CannotRead come with the system's reason in `why` ("Permission denied").
ReadResult readPictureHeader(const std::string& path, std::size_t limit, std::optional<PictureHeader>& header,
                             std::string& why);

}  // namespace host
