// The Huffman tables the JPEG standard gives as typical (its annex K), which a file may leave
// out: motion-JPEG frames code their scans with them and define none.
#pragma once
#include <cstddef>
#include <cstdio>

// After <cstdio>: jpeglib.h needs FILE and size_t declared.
#include <jpeglib.h>

namespace host {

// Puts the standard tables into the decoder's DC and AC slots 0 (luminance) and 1 (chrominance)
// that no segment has filled, as the library does itself for a baseline file only: a progressive
// file's scans then take them too. A table a later segment defines replaces one put here.
void takeStandardHuffmanTables(jpeg_decompress_struct& cinfo);

}  // namespace host
