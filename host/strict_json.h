// JSON texts that users write by hand (project files, draw scenes), read with the guarantees the
// JSON library's own parse lacks: bounded nesting, a key given once per object, a bounded
// number of keys, every refusal with the place it was found.
#pragma once
#include <cstddef>
#include <stdexcept>
#include <string>

#include <nlohmann/json.hpp>

namespace host {

using StrictJson = nlohmann::ordered_json;

// What a text was refused for: `place` is the path to the value ("items[0].id"; empty for the
// whole text), `why` the reason.
class StrictJsonError : public std::runtime_error {
 public:
  StrictJsonError(std::string place, std::string why);
  std::string place, why;
};

struct StrictJsonLimits {
  std::size_t maxDepth = 64;  // containers open at once, the root counted
  std::size_t maxKeys = 64;   // keys in one object
};

// The value of a text whose root is an object. A UTF-8 byte-order mark before it is skipped,
// as the library does. Throws StrictJsonError.
StrictJson parseStrictJson(const std::string& text, const StrictJsonLimits& limits = {});

// "place.key" as a message shows it: control characters escaped, so that a message stays one
// readable line and a zero byte cannot end it early, and a key longer than a name would be cut
// with its length given, so that a huge key is never echoed whole.
std::string keyPlace(const std::string& place, const std::string& key);
std::string indexPlace(const std::string& place, std::size_t i);

}  // namespace host
