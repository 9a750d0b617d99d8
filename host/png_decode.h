// Decoding a PNG file as it is read, with the system's libpng, only as far as its header's rows:
// a small file whose image data would inflate far past them costs no more than its header's
// picture.
#pragma once
#include <cstddef>
#include <string>

#include "host/bounded_read.h"
#include "host/layer_pixels.h"

namespace host {

// The PNG picture in `file`, read from its start, decoded as decodePictureFile decodes it (the
// levels stb_image gave, to the bit). Only the signature and the chunks the picture needs (IHDR,
// PLTE, tRNS, IDAT) go to the decoder, the others are skipped; reading stops with the 64 KiB
// piece of the file in which the header's last row is decoded. No byte from `limit` on is read:
// TooLarge when the picture needs one and the file holds it (it has grown since it was opened).
// Ok with `pixels` null and the reason in `why` when the picture cannot be decoded. CannotRead
// comes with the system's reason in `why`.
ReadResult decodePng(const RegularFile& file, std::size_t limit, const PictureHeader& header, DecodedPicture& pixels,
                     std::string& why);

}  // namespace host
