// UTF-16 of the host's UTF-8 texts, for the calls that hand out wide strings.
#pragma once
#include <string>

namespace host {

// Malformed bytes become U+FFFD; characters above U+FFFF become surrogate pairs.
std::u16string utf16Of(const std::string& utf8);

}  // namespace host
