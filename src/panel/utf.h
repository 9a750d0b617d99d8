// UTF conversions for the panel's texts, which are UTF-8 inside the panel. Malformed input never
// stops a conversion: each bad unit becomes U+FFFD and decoding goes on at the next one.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace fl::panel {

std::vector<int32_t> decodeUtf8(std::string_view text);
std::string encodeUtf8(const std::vector<int32_t>& codePoints);
// Stops at `count` or at the first unit 0 (window and host texts).
std::string utf16ToUtf8(const uint16_t* units, size_t count);

}  // namespace fl::panel
