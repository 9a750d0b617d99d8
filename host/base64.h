// Base64 (RFC 4648, with padding): how project files hold bytes.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace host {

std::string base64Encode(const std::vector<uint8_t>& bytes);
// False for anything but canonical base64: other characters, a wrong length or padding,
// or bits left over in the last character.
bool base64Decode(const std::string& text, std::vector<uint8_t>& bytes);

}  // namespace host
