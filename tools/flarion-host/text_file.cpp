/*
 * Gathers the whole text in memory first, so a refusal or a failed stream returns before
 * `file.write` is called.
 */
#include "tools/flarion-host/text_file.h"

#include <cstdlib>

namespace flhost {

bool writePrinted(host::NewFile& file, const std::function<std::string(std::FILE*)>& print, std::string& error) {
  char* data = nullptr;
  std::size_t size = 0;
  std::FILE* memory = ::open_memstream(&data, &size);
  if (!memory) {
    error = file.path() + ": no memory for the text";
    return false;
  }
  const std::string refused = print(memory);
  bool held = !std::ferror(memory);
  // `fclose` stands left of `&&` so that it runs even after a stream error; the buffer stays ours
  // to free.
  held = std::fclose(memory) == 0 && held;  // sets data and size
  const std::string text = held && data && refused.empty() ? std::string(data, size) : std::string();
  std::free(data);
  // Tested before `held`, so when both went wrong the caller gets the reason from `print`.
  if (!refused.empty()) {
    error = refused;
    return false;
  }
  if (!held) {
    error = file.path() + ": no memory for the text";
    return false;
  }
  return file.write(text, error);
}

}  // namespace flhost
