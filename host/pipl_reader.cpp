#include "host/pipl_reader.h"

#include <elf.h>

#include <cstdio>
#include <cstring>
#include <filesystem>

#include "host/bounded_read.h"
#include "pipl.h"

namespace host {
namespace {

uint32_t le32(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }
uint16_t le16(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }
uint32_t code(const char (&s)[5]) {
  return uint32_t(uint8_t(s[0])) << 24 | uint32_t(uint8_t(s[1])) << 16 | uint32_t(uint8_t(s[2])) << 8 | uint8_t(s[3]);
}

}  // namespace

uint32_t PiplProperty::u32() const { return data.size() >= 4 ? le32(data.data()) : 0; }
uint16_t PiplProperty::u16(std::size_t at) const { return data.size() >= at + 2 ? le16(data.data() + at) : 0; }
std::string PiplProperty::text() const {
  if (data.empty()) return {};
  const std::size_t n = std::min<std::size_t>(data[0], data.size() - 1);
  return std::string(reinterpret_cast<const char*>(data.data() + 1), n);
}

const PiplProperty* Pipl::find(const char (&key)[5]) const {
  for (const auto& p : properties)
    if (p.key == code(key)) return &p;
  return nullptr;
}

std::string fourCCText(uint32_t c) {
  std::string s(4, ' ');
  for (int i = 0; i < 4; ++i) s[i] = char((c >> (24 - 8 * i)) & 0xFF);
  return s;
}

std::optional<std::vector<uint8_t>> readElfSection(const std::string& path, const std::string& section,
                                                   std::string& error) {
  std::error_code ec;
  if (std::filesystem::is_directory(path, ec)) {
    error = path + " is a folder, not a module";
    return std::nullopt;
  }
  // Read up to a bound, a regular file only: a FIFO or a device is refused, not waited on or read forever.
  std::string bytes;
  switch (readUpTo(path, std::size_t(1) << 30, bytes)) {
    case ReadResult::CannotOpen: error = "cannot open " + path; return std::nullopt;
    case ReadResult::CannotRead: error = "cannot read " + path; return std::nullopt;
    case ReadResult::NotAFile: error = path + " is not a regular file, not a module"; return std::nullopt;
    case ReadResult::TooLarge: error = path + " is larger than 1 GB, not a module"; return std::nullopt;
    case ReadResult::Ok: break;
  }
  if (bytes.empty()) {
    error = path + " is an empty file, not a module";
    return std::nullopt;
  }
  const std::vector<uint8_t> file(bytes.begin(), bytes.end());
  if (file.size() < sizeof(Elf64_Ehdr) || std::memcmp(file.data(), ELFMAG, SELFMAG) != 0 ||
      file[EI_CLASS] != ELFCLASS64) {
    error = path + " is not a 64-bit ELF file";
    return std::nullopt;
  }
  Elf64_Ehdr eh;
  std::memcpy(&eh, file.data(), sizeof eh);
  const uint64_t tableEnd = eh.e_shoff + uint64_t(eh.e_shnum) * sizeof(Elf64_Shdr);
  if (eh.e_shentsize != sizeof(Elf64_Shdr) || eh.e_shoff == 0 || tableEnd > file.size() ||
      eh.e_shstrndx >= eh.e_shnum) {
    error = path + ": damaged section table";
    return std::nullopt;
  }
  auto header = [&](std::size_t i) {
    Elf64_Shdr sh;
    std::memcpy(&sh, file.data() + eh.e_shoff + i * sizeof(Elf64_Shdr), sizeof sh);
    return sh;
  };
  const Elf64_Shdr names = header(eh.e_shstrndx);
  if (names.sh_offset + names.sh_size > file.size()) {
    error = path + ": damaged section names";
    return std::nullopt;
  }
  for (std::size_t i = 0; i < eh.e_shnum; ++i) {
    const Elf64_Shdr sh = header(i);
    if (sh.sh_name >= names.sh_size) continue;
    const char* name = reinterpret_cast<const char*>(file.data() + names.sh_offset + sh.sh_name);
    const std::size_t room = names.sh_size - sh.sh_name;
    if (strnlen(name, room) == room || section != name) continue;
    if (sh.sh_type == SHT_NOBITS || sh.sh_offset + sh.sh_size > file.size()) {
      error = path + ": section " + section + " has no data";
      return std::nullopt;
    }
    return std::vector<uint8_t>(file.begin() + long(sh.sh_offset), file.begin() + long(sh.sh_offset + sh.sh_size));
  }
  error = path + " has no property list (section " + section + ")";
  return std::nullopt;
}

std::optional<Pipl> decodePipl(const std::vector<uint8_t>& b, std::string& error) {
  if (b.size() < 10 || le16(b.data()) != 1) {
    error = "property list: bad header";
    return std::nullopt;
  }
  const uint32_t count = le32(b.data() + 6);
  Pipl pipl;
  std::size_t at = 10;
  for (uint32_t i = 0; i < count; ++i) {
    if (b.size() - at < 16) {
      error = "property list: property " + std::to_string(i) + " cut short";
      return std::nullopt;
    }
    PiplProperty p;
    p.vendor = le32(&b[at]);
    p.key = le32(&b[at + 4]);
    p.id = le32(&b[at + 8]);
    const uint64_t len = le32(&b[at + 12]);
    const uint64_t padded = (len + 3) & ~uint64_t(3);
    at += 16;
    if (padded > b.size() - at) {
      error = "property list: data of '" + fourCCText(p.key) + "' runs past the end";
      return std::nullopt;
    }
    p.data.assign(b.begin() + long(at), b.begin() + long(at + len));
    at += padded;
    pipl.properties.push_back(std::move(p));
  }
  return pipl;
}

std::optional<Pipl> readPipl(const std::string& modulePath, std::string& error) {
  auto bytes = readElfSection(modulePath, FL_PIPL_SECTION, error);
  if (!bytes) return std::nullopt;
  return decodePipl(*bytes, error);
}

std::string describePipl(const Pipl& pipl) {
  std::string out;
  char line[512];
  for (const auto& p : pipl.properties) {
    const std::string key = fourCCText(p.key);
    std::string value;
    if (key == "kind") {
      value = "'" + fourCCText(p.u32()) + "'";
    } else if (key == "ePVR" || key == "eSVR") {
      value = std::to_string(p.u16(0)) + "." + std::to_string(p.u16(2));
    } else if (key == "eINF") {
      value = std::to_string(p.u16());
    } else if (key == "eVER" || key == "eGLO" || key == "eGL2") {
      std::snprintf(line, sizeof line, "0x%08X", p.u32());
      value = line;
    } else if (key == "aeFL") {
      value = std::to_string(p.u32());
    } else {
      value = "\"" + p.text() + "\"";
    }
    std::snprintf(line, sizeof line, "  %s %s %s\n", fourCCText(p.vendor).c_str(), key.c_str(), value.c_str());
    out += line;
  }
  return out;
}

}  // namespace host
