#include "host/jpeg_decode.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csetjmp>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

// After <cstdio>: jpeglib.h needs FILE and size_t declared.
#include <jerror.h>
#include <jpeglib.h>

#include "host/jpeg_standard_tables.h"

namespace host {
namespace {

// The file is read in pieces of this size.
constexpr std::size_t kPiece = 65536;

// What the decoder and its callbacks share: plain data, since an error leaves them by longjmp.
struct Decoding {
  jpeg_decompress_struct cinfo;
  jpeg_error_mgr errors;
  jpeg_source_mgr source;
  jpeg_progress_mgr progress;
  std::jmp_buf exit;
  PictureHeader header;
  int fd = -1;
  std::size_t limit = 0;
  uint64_t at = 0;  // where the next piece starts in the file
  ReadResult result = ReadResult::Ok;
  int error = 0;          // errno of the read that failed
  bool ended = false;     // the file ended before the decoder read its end marker
  bool inverted = false;  // four components: each colour times black (else 255 less the colour)
  bool done = false;
  bool scanning = false;            // the header is read: the first scan has begun
  unsigned char* pixels = nullptr;  // from malloc, as PictureFree frees it
  char why[JMSG_LENGTH_MAX + 40] = {};
  unsigned char piece[kPiece];
};

Decoding& decodingOf(j_common_ptr cinfo) { return *static_cast<Decoding*>(cinfo->client_data); }
Decoding& decodingOf(j_decompress_ptr cinfo) { return *static_cast<Decoding*>(cinfo->client_data); }

[[noreturn]] void stop(Decoding& d) { std::longjmp(d.exit, 1); }

[[noreturn]] void onError(j_common_ptr cinfo) {
  Decoding& d = decodingOf(cinfo);
  // Past its memory bound the decoder would put its arrays in files, which it cannot.
  if (cinfo->err->msg_code == JERR_NO_BACKING_STORE)
    std::snprintf(d.why, sizeof d.why, "its decoding would take more than %ld MiB", kMaxJpegMemory >> 20);
  else
    (*cinfo->err->format_message)(cinfo, d.why);
  stop(d);
}

// Warnings that change no pixel are passed over: a colour transform or JFIF version not known
// (the colour space is chosen here), a damaged ICC profile (not read), sequential scan parameters
// the decoder ignores, and bytes between segments while the header is read. Once a scan has
// begun, bytes before a marker are entropy-coded data the scan's blocks did not use, whichever
// marker follows (a restart, the end, or the next scan's tables as often as its start): the
// decoder's blocks are not the encoder's, and a valid file has none. That and any other warning
// says the data is damaged or cut: the picture is refused rather than drawn with what the
// decoder made of it.
void onMessage(j_common_ptr cinfo, int level) {
  if (level >= 0) return;  // trace
  Decoding& d = decodingOf(cinfo);
  switch (cinfo->err->msg_code) {
    case JWRN_EXTRANEOUS_DATA:
      if (!d.scanning) return;
      break;
    case JWRN_ADOBE_XFORM:
    case JWRN_JFIF_MAJOR:
    case JWRN_BOGUS_ICC:
    case JWRN_NOT_SEQUENTIAL: return;
    default: break;
  }
  char message[JMSG_LENGTH_MAX] = {};
  (*cinfo->err->format_message)(cinfo, message);
  std::snprintf(d.why, sizeof d.why, "its data is damaged (%s)", message);
  stop(d);
}

void onOutput(j_common_ptr) {}  // nothing is printed: what matters is in the refusal

void onProgress(j_common_ptr cinfo) {
  if (reinterpret_cast<j_decompress_ptr>(cinfo)->input_scan_number <= kMaxJpegScans) return;
  Decoding& d = decodingOf(cinfo);
  std::snprintf(d.why, sizeof d.why, "more than %d scans", kMaxJpegScans);
  stop(d);
}

void onInit(j_decompress_ptr) {}
void onTerm(j_decompress_ptr) {}

// The next piece, none of its bytes from the limit on; at the file's end an end marker, which
// ends the decoder's reading and is noted.
boolean onFill(j_decompress_ptr cinfo) {
  Decoding& d = decodingOf(cinfo);
  ssize_t n = 0;
  if (d.at < d.limit) {
    do n = ::pread(d.fd, d.piece, std::size_t(std::min<uint64_t>(kPiece, d.limit - d.at)), off_t(d.at));
    while (n < 0 && errno == EINTR);
  } else {
    unsigned char past = 0;
    do n = ::pread(d.fd, &past, 1, off_t(d.limit));
    while (n < 0 && errno == EINTR);
    if (n > 0) d.result = ReadResult::TooLarge, stop(d);  // it has grown since its size was taken
  }
  if (n < 0) d.result = ReadResult::CannotRead, d.error = errno, stop(d);
  if (n == 0) {
    d.ended = true;
    d.piece[0] = 0xFF, d.piece[1] = JPEG_EOI;
    n = 2;
  } else {
    d.at += uint64_t(n);
  }
  cinfo->src->next_input_byte = d.piece;
  cinfo->src->bytes_in_buffer = std::size_t(n);
  return TRUE;
}

// Segments the decoder does not need are passed over unread where they run past the piece.
void onSkip(j_decompress_ptr cinfo, long n) {
  if (n <= 0) return;
  jpeg_source_mgr& s = *cinfo->src;
  if (std::size_t(n) <= s.bytes_in_buffer) {
    s.next_input_byte += n, s.bytes_in_buffer -= std::size_t(n);
    return;
  }
  decodingOf(cinfo).at += uint64_t(n) - s.bytes_in_buffer;
  s.bytes_in_buffer = 0;
}

unsigned char blinn(unsigned x, unsigned y) {  // x y / 255, rounded
  const unsigned t = x * y + 128;
  return static_cast<unsigned char>((t + (t >> 8)) >> 8);
}

// The decoder over the file, stopped by an error with the reason in `d`. Runs under the
// decoder's setjmp: nothing here has a destructor to be left out.
void run(Decoding& d) {
  if (setjmp(d.exit)) return;
  jpeg_decompress_struct& cinfo = d.cinfo;
  cinfo.err = jpeg_std_error(&d.errors);
  d.errors.error_exit = onError;
  d.errors.emit_message = onMessage;
  d.errors.output_message = onOutput;
  cinfo.client_data = &d;
  jpeg_create_decompress(&cinfo);
  cinfo.mem->max_memory_to_use = kMaxJpegMemory;
  d.source.init_source = onInit;
  d.source.fill_input_buffer = onFill;
  d.source.skip_input_data = onSkip;
  d.source.resync_to_restart = jpeg_resync_to_restart;
  d.source.term_source = onTerm;
  cinfo.src = &d.source;
  d.progress.progress_monitor = onProgress;
  cinfo.progress = &d.progress;
  jpeg_read_header(&cinfo, TRUE);
  d.scanning = true;
  takeStandardHuffmanTables(cinfo);
  // The file may have been replaced since its header was read: nothing is allocated for another.
  if (cinfo.image_width != JDIMENSION(d.header.width) || cinfo.image_height != JDIMENSION(d.header.height) ||
      d.header.deep) {
    std::snprintf(d.why, sizeof d.why, "its header changed since it was read");
    return;
  }
  // What the components hold, chosen here rather than by the decoder's defaults so that a file
  // reads as it always has: three are RGB when named R, G, B or by an Adobe transform 0 without a
  // JFIF marker, else YCbCr; four are CMYK or YCCK by an Adobe transform 0 or 2, else YCbCr with
  // the fourth passed over.
  const jpeg_component_info* c = cinfo.comp_info;
  const bool adobe0 = cinfo.saw_Adobe_marker && cinfo.Adobe_transform == 0;
  switch (cinfo.num_components) {
    case 1: cinfo.out_color_space = JCS_EXT_RGBA; break;
    case 3:
      cinfo.jpeg_color_space = (c[0].component_id == 'R' && c[1].component_id == 'G' && c[2].component_id == 'B') ||
                                       (adobe0 && !cinfo.saw_JFIF_marker)
                                   ? JCS_RGB
                                   : JCS_YCbCr;
      cinfo.out_color_space = JCS_EXT_RGBA;
      break;
    case 4:
      // YCCK comes as CMYK with the colours inverted (255 less red, ...), as CMYK itself does.
      cinfo.jpeg_color_space = adobe0 ? JCS_CMYK : JCS_YCCK;
      cinfo.out_color_space = JCS_CMYK;
      d.inverted = cinfo.saw_Adobe_marker && (cinfo.Adobe_transform == 0 || cinfo.Adobe_transform == 2);
      break;
    default:
      std::snprintf(d.why, sizeof d.why, "a JPEG of %d components, not grey, colour or CMYK", cinfo.num_components);
      return;
  }
  cinfo.dct_method = JDCT_ISLOW;
  cinfo.do_fancy_upsampling = TRUE;
  cinfo.do_block_smoothing = FALSE;
  jpeg_start_decompress(&cinfo);
  const std::size_t width = cinfo.output_width, height = cinfo.output_height;
  if (cinfo.output_components != 4 || width != std::size_t(d.header.width) || height != std::size_t(d.header.height)) {
    std::snprintf(d.why, sizeof d.why, "decoded to an unexpected layout");
    return;
  }
  d.pixels = static_cast<unsigned char*>(std::malloc(width * height * 4));
  if (!d.pixels) {
    std::snprintf(d.why, sizeof d.why, "out of memory");
    return;
  }
  while (cinfo.output_scanline < cinfo.output_height) {
    JSAMPROW row = d.pixels + std::size_t(cinfo.output_scanline) * width * 4;
    jpeg_read_scanlines(&cinfo, &row, 1);
  }
  // Read on to the end marker: a file cut after its rows' data, or one with a scan too many, is
  // refused as a cut or damaged one is.
  jpeg_finish_decompress(&cinfo);
  if (d.ended) {
    std::snprintf(d.why, sizeof d.why, "its data ends before its end marker");
    return;
  }
  if (cinfo.num_components == 4)
    for (unsigned char *p = d.pixels, *end = d.pixels + width * height * 4; p != end; p += 4) {
      for (int k = 0; k < 3; ++k) p[k] = d.inverted ? blinn(p[k], p[3]) : static_cast<unsigned char>(255 - p[k]);
      p[3] = 255;
    }
  d.done = true;
}

}  // namespace

ReadResult decodeJpeg(const RegularFile& file, std::size_t limit, const PictureHeader& header, DecodedPicture& pixels,
                      std::string& why) {
  pixels.reset();
  const auto d = std::make_unique<Decoding>();  // its piece kept off the stack of whichever thread reads
  d->header = header;
  d->fd = file.fd;
  d->limit = limit;
  run(*d);
  jpeg_destroy_decompress(&d->cinfo);
  if (d->done) {
    pixels.reset(d->pixels);
    return ReadResult::Ok;
  }
  std::free(d->pixels);
  if (d->result == ReadResult::CannotRead) why = std::strerror(d->error);
  if (d->result != ReadResult::Ok) return d->result;
  why = d->why;
  return ReadResult::Ok;
}

}  // namespace host
