// UTF-16 of the host's UTF-8 texts, for the calls that hand out wide strings, and back.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace host {

// Malformed bytes become U+FFFD; characters above U+FFFF become surrogate pairs.
std::u16string utf16Of(const std::string& utf8);
// A zero-terminated UTF-16 text handed in by a plug-in, read at most `limit` units; a lone
// surrogate becomes U+FFFD.
std::string utf8Of(const uint16_t* utf16, std::size_t limit = 4096);
// The whole of a UTF-16 text, zero units included; a lone surrogate becomes U+FFFD and sets
// `lone` when given.
std::string utf8OfWhole(std::u16string_view utf16, bool* lone = nullptr);

}  // namespace host
