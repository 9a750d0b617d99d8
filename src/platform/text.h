// Conversions between UTF-8 (the text inside the system) and UTF-16 (drawing text,
// script quoting), and the quoting of a string as a script literal.
#pragma once
#include <string>

namespace fl {

// Malformed UTF-8 becomes U+FFFD, one per maximal invalid subsequence, and decoding
// resumes at the first byte that did not belong to it.
std::u16string toUtf16(const std::string& utf8);

// A high surrogate combines only with a following low surrogate; a lone surrogate is
// encoded on its own.
std::string toUtf8(const std::u16string& utf16);

// A double-quoted literal that JSON and the host's scripting language both read back
// to the same text: non-ASCII and control characters as \uXXXX escapes.
std::string jsonQuote(const std::string& utf8);

}  // namespace fl
