/*
 * Converts text between UTF-8 and UTF-16 and builds quoted literals from it. Decoding checks each
 * sequence byte by byte and replaces bad input instead of failing, so these functions report no
 * errors. The quoting works on the decoder's UTF-16 units, so malformed bytes reach a literal as
 * the escape of U+FFFD.
 */
#include "platform/text.h"

#include <cstdint>
#include <cstdio>

namespace fl {

std::u16string toUtf16(const std::string& utf8) {
  std::u16string out;
  out.reserve(utf8.size());
  const auto* s = reinterpret_cast<const unsigned char*>(utf8.data());
  const std::size_t n = utf8.size();
  std::size_t i = 0;
  auto put = [&out](char32_t cp) {
    if (cp > 0xFFFF) {
      // 0xD7C0 is 0xD800 less 0x40, which takes off the 0x10000 offset after the shift: U+1F600
      // gives 0x7D + 0xD7C0 = 0xD83D, then 0xDC00 | 0x200 = 0xDE00.
      out.push_back(char16_t((cp >> 10) + 0xD7C0));
      out.push_back(char16_t((cp & 0x3FF) | 0xDC00));
    } else {
      out.push_back(char16_t(cp));
    }
  };
  while (i < n) {
    const unsigned char b = s[i];
    if (b < 0x80) {
      put(b);
      ++i;
      continue;
    }
    int extra;
    char32_t cp;
    unsigned char lo = 0x80, hi = 0xBF;  // allowed range of the second byte
    if (b >= 0xC2 && b <= 0xDF) {
      extra = 1;
      cp = b & 0x1F;
    } else if (b >= 0xE0 && b <= 0xEF) {
      extra = 2;
      cp = b & 0x0F;
      if (b == 0xE0) lo = 0xA0;         // no overlong forms
      if (b == 0xED) hi = 0x9F;         // no surrogates
    } else if (b >= 0xF0 && b <= 0xF4) {
      extra = 3;
      cp = b & 0x07;
      // A smaller second byte would encode a value below U+10000, which has a shorter form.
      if (b == 0xF0) lo = 0x90;
      if (b == 0xF4) hi = 0x8F;         // nothing above U+10FFFF
    } else {
      put(0xFFFD);  // stray continuation byte, overlong lead, or a byte UTF-8 never uses
      ++i;
      continue;
    }
    std::size_t j = i + 1;
    bool ok = true;
    for (int k = 0; k < extra; ++k, ++j) {
      const unsigned char c = j < n ? s[j] : 0;
      const unsigned char min = k == 0 ? lo : 0x80, max = k == 0 ? hi : 0xBF;
      if (j >= n || c < min || c > max) {
        ok = false;
        break;
      }
      cp = (cp << 6) | (c & 0x3F);
    }
    if (ok) {
      put(cp);
      i = j;
    } else {
      put(0xFFFD);
      // j is at least i + 1, so the loop always advances. E2 82 41 gives one U+FFFD, then 'A'.
      i = j;  // resume at the byte that broke the sequence
    }
  }
  return out;
}

std::string toUtf8(const std::u16string& utf16) {
  std::string out;
  out.reserve(utf16.size());
  const std::size_t n = utf16.size();
  for (std::size_t i = 0; i < n; ++i) {
    char32_t cp = utf16[i];
    if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < n && utf16[i + 1] >= 0xDC00 && utf16[i + 1] <= 0xDFFF) {
      // The constant is (0xD800 << 10) + 0xDC00 - 0x10000, removing both surrogate bases at once:
      // D83D DE00 gives 0x1F600.
      cp = (cp << 10) + utf16[i + 1] - 56613888u;
      ++i;
    }
    if (cp < 0x80) {
      out.push_back(char(cp));
    } else if (cp < 0x800) {
      out.push_back(char(0xC0 | (cp >> 6)));
      out.push_back(char(0x80 | (cp & 0x3F)));
    } else if (cp <= 0xFFFF) {
      out.push_back(char(0xE0 | (cp >> 12)));
      out.push_back(char(0x80 | ((cp >> 6) & 0x3F)));
      out.push_back(char(0x80 | (cp & 0x3F)));
    } else {
      out.push_back(char(0xF0 | (cp >> 18)));
      out.push_back(char(0x80 | ((cp >> 12) & 0x3F)));
      out.push_back(char(0x80 | ((cp >> 6) & 0x3F)));
      out.push_back(char(0x80 | (cp & 0x3F)));
    }
  }
  return out;
}

std::string jsonQuote(const std::string& utf8) {
  std::string out = "\"";
  for (char16_t u : toUtf16(utf8)) {
    if (u == u'\\' || u == u'"') {
      out.push_back('\\');
      out.push_back(char(u));
    } else if (u < 32 || u > 126) {
      char esc[8];
      std::snprintf(esc, sizeof esc, "\\u%04X", unsigned(u));
      out += esc;
    } else {
      out.push_back(char(u));
    }
  }
  out.push_back('"');
  return out;
}

}  // namespace fl
