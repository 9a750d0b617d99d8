/*
 * Encodes interleaved RGBA floats as an OpenEXR image in memory and hands the bytes to a NewFile,
 * turning exceptions into a false return with a reason.
 */
#include "tools/flarion-host/exr_file.h"

#include <ImfChannelList.h>
#include <ImfFrameBuffer.h>
#include <ImfHeader.h>
#include <ImfOutputFile.h>
#include <ImfStdIO.h>

#include <exception>

namespace flhost {

bool writeExr(const std::vector<float>& frame, int32_t w, int32_t h, host::NewFile& file, std::string& error) {
  try {
    Imf::Header header(w, h);
    const char* names[4] = {"R", "G", "B", "A"};
    for (const char* n : names) header.channels().insert(n, Imf::Channel(Imf::FLOAT));
    // Encoded in memory, then written beside the name like every picture the host writes.
    Imf::StdOSStream bytes;
    {
      // The inner scope destroys the OutputFile before bytes.str() is read, because its destructor
      // completes the line offset table.
      Imf::OutputFile image(bytes, header);
      Imf::FrameBuffer buffer;
      // All four channels share one array, each starting one float further on. For w = 100 the
      // strides are 16 and 1600 bytes.
      const size_t xStride = 4 * sizeof(float), yStride = xStride * size_t(w);
      for (int c = 0; c < 4; ++c)
        buffer.insert(names[c], Imf::Slice(Imf::FLOAT, const_cast<char*>(reinterpret_cast<const char*>(frame.data() + c)),
                                           xStride, yStride));
      image.setFrameBuffer(buffer);
      image.writePixels(h);
    }
    return file.write(bytes.str(), error);
  } catch (const std::exception& e) {
    error = file.path() + ": " + e.what();
    return false;
  }
}

}  // namespace flhost
