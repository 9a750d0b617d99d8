#include "tools/flarion-host/text_file.h"

#include <cstdlib>

#include "host/replace_file.h"

namespace flhost {

bool replaceWithPrinted(const std::string& path, const std::function<std::string(std::FILE*)>& print,
                        std::string& error) {
  char* data = nullptr;
  std::size_t size = 0;
  std::FILE* memory = ::open_memstream(&data, &size);
  if (!memory) {
    error = path + ": no memory for the text";
    return false;
  }
  const std::string refused = print(memory);
  bool held = !std::ferror(memory);
  held = std::fclose(memory) == 0 && held;  // sets data and size
  const std::string text = held && data && refused.empty() ? std::string(data, size) : std::string();
  std::free(data);
  if (!refused.empty()) {
    error = refused;
    return false;
  }
  if (!held) {
    error = path + ": no memory for the text";
    return false;
  }
  return host::replaceFile(path, text, error);
}

}  // namespace flhost
