/*
 * Converts between UTF-8 bytes, code points and UTF-16 units. Decoding checks the lead byte, then
 * its continuation bytes, and on failure skips just one byte so that valid text after it survives.
 * The UTF-16 path joins surrogate pairs into code points and hands them to encodeUtf8().
 */
#include "panel/utf.h"

namespace fl::panel {

constexpr int32_t kReplacement = 0xFFFD;

std::vector<int32_t> decodeUtf8(std::string_view text) {
  std::vector<int32_t> out;
  // Enough for any input, as each byte yields at most one code point.
  out.reserve(text.size());
  const auto byte = [&text](size_t i) { return uint32_t(uint8_t(text[i])); };
  for (size_t i = 0; i < text.size();) {
    const uint32_t lead = byte(i);
    size_t extra;
    uint32_t cp;
    if (lead < 0x80) {
      out.push_back(int32_t(lead));
      ++i;
      continue;
    } else if (lead >= 0xC0 && lead <= 0xDF) {
      extra = 1, cp = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
      extra = 2, cp = lead & 0x0F;
    } else if (lead >= 0xF0 && lead <= 0xF7) {
      extra = 3, cp = lead & 0x07;
    } else {
      // A continuation byte without a lead, or a byte from 0xF8 up.
      out.push_back(kReplacement);
      ++i;
      continue;
    }
    // The last continuation byte must lie inside the text; a sequence cut off at the end fails
    // here.
    bool ok = i + extra < text.size();
    for (size_t k = 1; ok && k <= extra; ++k) {
      const uint32_t b = byte(i + k);
      ok = b >= 0x80 && b <= 0xBF;
      // E2 82 AC builds up as 0x2, 0x82, 0x20AC.
      cp = cp << 6 | (b & 0x3F);
    }
    if (ok) {
      out.push_back(int32_t(cp));  // overlong forms and surrogates pass as they are
      i += extra + 1;
    } else {
      out.push_back(kReplacement);
      ++i;  // resume right after the lead byte
    }
  }
  return out;
}

std::string encodeUtf8(const std::vector<int32_t>& codePoints) {
  std::string out;
  out.reserve(codePoints.size());
  for (int32_t v : codePoints) {
    const uint32_t cp = uint32_t(v);
    if (cp < 0x80) {
      out.push_back(char(cp));
    } else if (cp < 0x800) {
      out.push_back(char(0xC0 | cp >> 6));
      out.push_back(char(0x80 | (cp & 0x3F)));
    } else if (cp <= 0xFFFF) {
      out.push_back(char(0xE0 | cp >> 12));
      out.push_back(char(0x80 | (cp >> 6 & 0x3F)));
      out.push_back(char(0x80 | (cp & 0x3F)));
    } else {
      out.push_back(char(0xF0 | (cp >> 18 & 0x07)));
      out.push_back(char(0x80 | (cp >> 12 & 0x3F)));
      out.push_back(char(0x80 | (cp >> 6 & 0x3F)));
      out.push_back(char(0x80 | (cp & 0x3F)));
    }
  }
  return out;
}

// A null pointer gives an empty string.
std::string utf16ToUtf8(const uint16_t* units, size_t count) {
  std::vector<int32_t> cps;
  for (size_t i = 0; units != nullptr && i < count && units[i] != 0; ++i) {
    const uint32_t u = units[i];
    if (u >= 0xD800 && u <= 0xDBFF && i + 1 < count && units[i + 1] >= 0xDC00 && units[i + 1] <= 0xDFFF) {
      // D83D DE00 gives 0xF400 + 0x200 + 0x10000 = 0x1F600.
      cps.push_back(int32_t((u - 0xD800) * 1024 + (uint32_t(units[i + 1]) - 0xDC00) + 0x10000));
      ++i;
    } else if (u >= 0xD800 && u <= 0xDFFF) {
      // A lone surrogate uses up only itself, so the next unit is still read.
      cps.push_back(kReplacement);
    } else {
      cps.push_back(int32_t(u));
    }
  }
  return encodeUtf8(cps);
}

}  // namespace fl::panel
