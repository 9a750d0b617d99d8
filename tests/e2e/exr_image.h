// Reading back the float OpenEXR images the command line writes.
#pragma once
#include <ImfChannelList.h>
#include <ImfFrameBuffer.h>
#include <ImfHeader.h>
#include <ImfInputFile.h>

#include <cstddef>
#include <string>
#include <vector>

namespace fltest {

// Red, green, blue and alpha floats, pixel after pixel, row after row; empty with w = h = 0
// when a channel is missing or not float.
inline std::vector<float> readExr(const std::string& path, int& w, int& h) {
  w = h = 0;
  Imf::InputFile file(path.c_str());
  const Imath::Box2i win = file.header().dataWindow();
  const int fw = win.max.x - win.min.x + 1, fh = win.max.y - win.min.y + 1;
  std::vector<float> rgba(std::size_t(fw) * std::size_t(fh) * 4);
  Imf::FrameBuffer buffer;
  const char* names[4] = {"R", "G", "B", "A"};
  for (int c = 0; c < 4; ++c) {
    const Imf::Channel* channel = file.header().channels().findChannel(names[c]);
    if (!channel || channel->type != Imf::FLOAT) return {};
    buffer.insert(names[c], Imf::Slice(Imf::FLOAT, reinterpret_cast<char*>(rgba.data() + c), 16, 16 * std::size_t(fw)));
  }
  file.setFrameBuffer(buffer);
  file.readPixels(win.min.y, win.max.y);
  w = fw, h = fh;
  return rgba;
}

}  // namespace fltest
