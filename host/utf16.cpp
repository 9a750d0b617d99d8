/*
 * Converts between UTF-8 and UTF-16 and puts U+FFFD in place of malformed input instead of
 * failing. utf16Of decodes one sequence at a time and checks it before writing units. In the other
 * direction utf8Of gathers units up to the first zero and passes them to utf8OfWhole, which joins
 * surrogate pairs and lets putUtf8 write the bytes.
 */
#include "host/utf16.h"

namespace host {

std::u16string utf16Of(const std::string& utf8) {
  std::u16string out;
  const auto* s = reinterpret_cast<const unsigned char*>(utf8.data());
  const std::size_t n = utf8.size();
  for (std::size_t i = 0; i < n;) {
    const unsigned char b = s[i];
    int extra = 0;
    char32_t cp = 0, min = 0;
    if (b < 0x80) {
      out.push_back(b);
      ++i;
      continue;
    } else if ((b & 0xE0) == 0xC0) {
      // min is the smallest character that needs this length, so an overlong form such as C0 80
      // (0, below 0x80) is refused.
      extra = 1, cp = b & 0x1F, min = 0x80;
    } else if ((b & 0xF0) == 0xE0) {
      extra = 2, cp = b & 0x0F, min = 0x800;
    } else if ((b & 0xF8) == 0xF0) {
      extra = 3, cp = b & 0x07, min = 0x10000;
    } else {
      out.push_back(0xFFFD);
      ++i;
      continue;
    }
    std::size_t j = i + 1;
    for (; j < n && j <= i + std::size_t(extra) && (s[j] & 0xC0) == 0x80; ++j) cp = (cp << 6) | (s[j] & 0x3F);
    if (j != i + 1 + std::size_t(extra) || cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
      out.push_back(0xFFFD);
      // Resumes at the first byte that did not fit, so E2 82 41 gives one U+FFFD and then A.
      i = j;
      continue;
    }
    if (cp > 0xFFFF) {
      // U+1F600 less 0x10000 is 0xF600, which splits into D83D and DE00.
      out.push_back(char16_t(0xD800 + ((cp - 0x10000) >> 10)));
      out.push_back(char16_t(0xDC00 + ((cp - 0x10000) & 0x3FF)));
    } else {
      out.push_back(char16_t(cp));
    }
    i = j;
  }
  return out;
}

namespace {
void putUtf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out.push_back(char(cp));
  } else if (cp < 0x800) {
    out.push_back(char(0xC0 | (cp >> 6)));
    out.push_back(char(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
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
}  // namespace

std::string utf8OfWhole(std::u16string_view s, bool* lone) {
  std::string out;
  for (std::size_t i = 0; i < s.size(); ++i) {
    char32_t cp = s[i];
    if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < s.size() && s[i + 1] >= 0xDC00 && s[i + 1] <= 0xDFFF) {
      cp = 0x10000 + ((cp - 0xD800) << 10) + (s[i + 1] - 0xDC00);
      ++i;
    } else if (cp >= 0xD800 && cp <= 0xDFFF) {
      cp = 0xFFFD;
      if (lone) *lone = true;
    }
    putUtf8(out, cp);
  }
  return out;
}

std::string utf8Of(const uint16_t* s, std::size_t limit) {
  if (!s) return {};
  std::u16string text;
  // The limit is tested before the unit is read; a limit that splits a pair leaves a lone
  // surrogate.
  for (std::size_t i = 0; i < limit && s[i]; ++i) text.push_back(char16_t(s[i]));
  return utf8OfWhole(text);
}

}  // namespace host
