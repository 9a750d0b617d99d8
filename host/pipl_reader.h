// Reads a deliverable's plug-in property list from its file, without loading it.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace host {

struct PiplProperty {
  uint32_t vendor = 0;
  uint32_t key = 0;
  uint32_t id = 0;
  std::vector<uint8_t> data;

  uint32_t u32() const;
  uint16_t u16(std::size_t at = 0) const;
  std::string text() const;  // a string with a leading length byte
};

struct Pipl {
  std::vector<PiplProperty> properties;
  const PiplProperty* find(const char (&key)[5]) const;
};

std::string fourCCText(uint32_t code);

// The bytes of a named section of an ELF file; nullopt with a reason on failure.
std::optional<std::vector<uint8_t>> readElfSection(const std::string& path, const std::string& section,
                                                   std::string& error);

// Decodes the list; refuses truncated or inconsistent data with a reason.
std::optional<Pipl> decodePipl(const std::vector<uint8_t>& bytes, std::string& error);

std::optional<Pipl> readPipl(const std::string& modulePath, std::string& error);

// One line per property, values decoded by key.
std::string describePipl(const Pipl& pipl);

}  // namespace host
