/*
 * Formats a printf-style message, prefixes the local time and appends the result to a size-limited
 * file in the temporary folder. Formatting uses stack buffers of the calling thread, so the mutex
 * is held only for the append.
 */
#include "platform/log.h"

#include <cstdarg>
#include <cstdio>
#include <ctime>
#include <mutex>

#include "platform/files.h"

namespace fl {
namespace {
std::mutex logMutex;
}  // namespace

void appendToLog(const std::string& line) {
  appendRegularFile(joinPath(tempFolderUtf8(), "Flarion.log"), line.data(), line.size(), kLogSizeLimit);
}

void logLine(const char* format, ...) {
  char message[2048];
  va_list args;
  va_start(args, format);
  // Text beyond 2047 bytes is cut off.
  std::vsnprintf(message, sizeof message, format, args);
  va_end(args);

  char stamp[32];
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  std::strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M:%S", &local);

  std::lock_guard<std::mutex> lock(logMutex);
  appendToLog(std::string(stamp) + " " + message + "\n");
}

}  // namespace fl
