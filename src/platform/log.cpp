#include "platform/log.h"

#include <cstdarg>
#include <cstdio>
#include <ctime>
#include <mutex>
#include <string>

#include "platform/files.h"

namespace fl {
namespace {
std::mutex logMutex;
constexpr long kLogLimit = 0x200000;
}  // namespace

void logLine(const char* format, ...) {
  char message[2048];
  va_list args;
  va_start(args, format);
  std::vsnprintf(message, sizeof message, format, args);
  va_end(args);

  std::lock_guard<std::mutex> lock(logMutex);
  const std::string path = joinPath(tempFolderUtf8(), "Flarion.log");
  FILE* f = openFileUtf8(path, "ab");
  if (!f) return;
  std::fseek(f, 0, SEEK_END);
  if (std::ftell(f) > kLogLimit) {
    std::fclose(f);
    f = openFileUtf8(path, "wb");
    if (!f) return;
  }
  char stamp[32];
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  std::strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M:%S", &local);
  std::fprintf(f, "%s %s\n", stamp, message);
  std::fclose(f);
}

}  // namespace fl
