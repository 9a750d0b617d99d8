/*
 * Formatted text goes from panelLog's fixed buffer to appendLogLine, which puts a local time stamp
 * in front and hands the finished line to appendToLog in a single call. Both places that shorten
 * text go through utf8Cut, so valid UTF-8 is not left with half a character. A formatting error or
 * an unsuitable temporary folder drops the line without telling the caller.
 */
#include "panel/panel_log.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>

#include "platform/files.h"
#include "platform/log.h"
#include "platform/text.h"

namespace fl::panel {

std::size_t utf8Cut(const char* text, std::size_t length, std::size_t maxBytes) {
  const std::size_t n = length < maxBytes ? length : maxBytes;
  // Find the start of the last character kept; drop it when its bytes do not all fit.
  std::size_t start = n;
  while (start > 0 && n - start < 4 && (static_cast<unsigned char>(text[start - 1]) & 0xC0) == 0x80) --start;
  if (start == 0) return n;
  const unsigned char lead = static_cast<unsigned char>(text[start - 1]);
  const std::size_t need = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
  // For "aé" (61 C3 A9) and maxBytes 2, the lead C3 needs 2 bytes but only 1 fits, so the result
  // is 1.
  return n - (start - 1) < need ? start - 1 : n;
}

void appendLogLine(const char* text) {
  const std::size_t units = toUtf16(tempFolderUtf8()).size();
  if (units == 0 || units > kLogFolderLimit) return;
  const std::time_t now = std::time(nullptr);
  std::tm t{};
  localtime_r(&now, &t);
  char stamp[64];
  std::snprintf(stamp, sizeof stamp, "%04u-%02u-%02u %02u:%02u:%02u panel: ", unsigned(t.tm_year + 1900),
                unsigned(t.tm_mon + 1), unsigned(t.tm_mday), unsigned(t.tm_hour), unsigned(t.tm_min),
                unsigned(t.tm_sec));
  std::string line = stamp;
  if (text) {
    // The stamp takes 27 bytes, which leaves 1,370 for the text.
    const std::size_t room = kLogLineLimit > line.size() ? kLogLineLimit - line.size() : 0;
    line.append(text, utf8Cut(text, std::strlen(text), room));
  }
  line += "\r\n";
  appendToLog(line);
}

void panelLog(const char* format, ...) {
  char line[1024];
  va_list args;
  va_start(args, format);
  const int n = std::vsnprintf(line, sizeof line, format, args);
  va_end(args);
  // A negative count means formatting failed, so the buffer's content cannot be relied on.
  if (n < 0) return;
  // A cut by the buffer may have split the last character.
  if (std::size_t(n) >= sizeof line) line[utf8Cut(line, sizeof line - 1, sizeof line - 1)] = 0;
  appendLogLine(line);
}

}  // namespace fl::panel
