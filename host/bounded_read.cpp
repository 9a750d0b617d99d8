#include "host/bounded_read.h"

#include <fstream>

namespace host {

ReadResult readUpTo(const std::string& path, std::size_t limit, std::string& bytes) {
  bytes.clear();
  std::ifstream in(path, std::ios::binary);
  if (!in) return ReadResult::CannotOpen;
  char piece[65536];
  while (in.read(piece, sizeof piece) || in.gcount() > 0) {
    bytes.append(piece, std::size_t(in.gcount()));
    if (bytes.size() > limit) return ReadResult::TooLarge;
  }
  return in.bad() ? ReadResult::CannotRead : ReadResult::Ok;
}

}  // namespace host
