#include "host/shown_text.h"

#include <cstdint>
#include <utility>

namespace host {
namespace {

// The character at the start of `s` and its length in bytes; length 0 when `s` does not start
// with a well-formed UTF-8 character.
std::pair<char32_t, std::size_t> leadingChar(std::string_view s) {
  const auto c = uint8_t(s[0]);
  if (c < 0x80) return {c, 1};
  const std::size_t n = c >= 0xF8 ? 0 : c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 0;
  if (n == 0 || s.size() < n) return {0, 0};
  char32_t cp = c & (0x7F >> n);
  for (std::size_t k = 1; k < n; ++k) {
    const auto b = uint8_t(s[k]);
    if ((b & 0xC0) != 0x80) return {0, 0};
    cp = cp << 6 | (b & 0x3F);
  }
  constexpr char32_t kLeast[] = {0, 0, 0x80, 0x800, 0x10000};  // shorter forms are not UTF-8
  if (cp < kLeast[n] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return {0, 0};
  return {cp, n};
}

}  // namespace

std::string shownText(std::string_view text, std::size_t most, bool firstLine) {
  std::string out;
  for (std::size_t i = 0; i < text.size();) {
    const auto [cp, n] = leadingChar(text.substr(i));
    const bool lineBreak = n > 0 && (cp == '\n' || cp == '\r' || cp == 0x2028 || cp == 0x2029);
    if (firstLine && lineBreak) break;
    const bool control = n == 0 || lineBreak || cp < 0x20 || (cp >= 0x7F && cp < 0xA0);
    const std::string_view piece = control ? std::string_view("?") : text.substr(i, n);
    if (out.size() + piece.size() > most) return out + "...";
    out += piece;
    i += n > 0 ? n : 1;
  }
  return out;
}

}  // namespace host
