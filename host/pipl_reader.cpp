/*
 * Pulls a plug-in property list out of a module's ELF section and turns it into records, without
 * running any of the module's code. readPipl chains the steps: readElfSection finds the section
 * through the ELF header, section table and name table, and decodePipl splits its bytes into
 * properties. Each of these reports failure as nullopt with the reason in the caller's error
 * string. describePipl prints a decoded list, choosing by key how the raw data is read.
 */
#include "host/pipl_reader.h"

#include <elf.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "host/bounded_read.h"
#include "pipl.h"

namespace host {
namespace {

uint32_t le32(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }
uint16_t le16(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }
// Packs the first character into the top byte, so "kind" becomes 0x6B696E64. Keys in the list are
// read little-endian, so the same key lies in the file as the bytes d, n, i, k.
uint32_t code(const char (&s)[5]) {
  return uint32_t(uint8_t(s[0])) << 24 | uint32_t(uint8_t(s[1])) << 16 | uint32_t(uint8_t(s[2])) << 8 | uint8_t(s[3]);
}

// A module file opened without blocking, as a regular file of at most 1 GB, read by ranges.
struct ModuleFile {
  int fd = -1;
  uint64_t size = 0;
  ReadResult status = ReadResult::Ok;

  // The checks run on the open descriptor, not the path, so they hold for the very file that is
  // read later. O_NONBLOCK keeps the open from waiting on a FIFO with no writer. Unless every
  // check passes, size stays 0 and status says why.
  explicit ModuleFile(const std::string& path) : fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC)) {
    struct stat st{};
    if (fd < 0)
      status = ReadResult::CannotOpen;
    else if (::fstat(fd, &st) != 0)
      status = ReadResult::CannotRead;
    else if (!S_ISREG(st.st_mode))
      status = ReadResult::NotAFile;
    else if (uint64_t(st.st_size) > kModuleLimit)
      status = ReadResult::TooLarge;
    else
      size = uint64_t(st.st_size);
  }
  ~ModuleFile() {
    if (fd >= 0) ::close(fd);
  }
  // A copy would close the same descriptor a second time.
  ModuleFile(const ModuleFile&) = delete;
  ModuleFile& operator=(const ModuleFile&) = delete;

  // False when [offset, offset + n) is not all inside the file or cannot be read.
  bool read(uint64_t offset, void* to, std::size_t n) const {
    // Written as a subtraction because offset + n, taken from a damaged file, could wrap round and
    // pass.
    if (offset > size || n > size - offset) return false;
    auto* at = static_cast<char*>(to);
    while (n > 0) {
      // pread may return fewer bytes than asked, so the loop goes on from where it stopped. A
      // return of 0 means the file has shrunk since its size was taken, and counts as failure.
      const ssize_t got = ::pread(fd, at, n, off_t(offset));
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) return false;
      at += got;
      offset += uint64_t(got);
      n -= std::size_t(got);
    }
    return true;
  }

  static constexpr uint64_t kModuleLimit = uint64_t(1) << 30;
};

}  // namespace

uint32_t PiplProperty::u32() const { return data.size() >= 4 ? le32(data.data()) : 0; }
// Data too short for the field reads as 0, the same as a stored 0.
uint16_t PiplProperty::u16(std::size_t at) const { return data.size() >= at + 2 ? le16(data.data() + at) : 0; }
std::string PiplProperty::text() const {
  if (data.empty()) return {};
  // The length byte is held to what is there: a length of 10 in 4 bytes of data gives 3
  // characters.
  const std::size_t n = std::min<std::size_t>(data[0], data.size() - 1);
  return std::string(reinterpret_cast<const char*>(data.data() + 1), n);
}

// With duplicate keys the first one wins. The pointer is into properties, so it lasts only while
// that vector is unchanged.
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
  // Only the headers, the section names and the one section are read: a module with debug
  // information runs to tens of megabytes, and every process that loads the deliverables reads
  // each of them here. A regular file only: a FIFO or a device is refused, not waited on.
  const ModuleFile file(path);
  // Saved at once, before building a message can change errno. It means something only for
  // CannotOpen and CannotRead, where a system call failed.
  const int openError = errno;
  switch (file.status) {
    case ReadResult::CannotOpen:
      error = "cannot open " + path + " (" + std::strerror(openError) + ")";
      return std::nullopt;
    case ReadResult::CannotRead:
      error = "cannot read " + path + " (" + std::strerror(openError) + ")";
      return std::nullopt;
    case ReadResult::NotAFile: error = path + " is not a regular file, not a module"; return std::nullopt;
    case ReadResult::TooLarge: error = path + " is larger than 1 GB, not a module"; return std::nullopt;
    case ReadResult::Ok: break;
  }
  if (file.size == 0) {
    error = path + " is an empty file, not a module";
    return std::nullopt;
  }
  Elf64_Ehdr eh;
  // The read comes first, so a file shorter than the header is refused before any field of eh is
  // looked at.
  if (!file.read(0, &eh, sizeof eh) || std::memcmp(eh.e_ident, ELFMAG, SELFMAG) != 0 ||
      eh.e_ident[EI_CLASS] != ELFCLASS64) {
    error = path + " is not a 64-bit ELF file";
    return std::nullopt;
  }
  // e_shnum is a 16-bit field, so even a damaged count asks for about 4 MB at most.
  std::vector<Elf64_Shdr> headers(eh.e_shnum);
  // Entries are read as an array of Elf64_Shdr, so the file's entry size must match exactly. The
  // index test also refuses a table of no sections.
  if (eh.e_shentsize != sizeof(Elf64_Shdr) || eh.e_shoff == 0 || eh.e_shstrndx >= eh.e_shnum ||
      !file.read(eh.e_shoff, headers.data(), headers.size() * sizeof(Elf64_Shdr))) {
    error = path + ": damaged section table";
    return std::nullopt;
  }
  const Elf64_Shdr& names = headers[eh.e_shstrndx];
  // The size is compared with the file's before allocating, or a damaged header could ask for any
  // amount of memory.
  std::vector<char> nameBytes(names.sh_size <= file.size ? std::size_t(names.sh_size) : 0);
  if (names.sh_size > file.size || !file.read(names.sh_offset, nameBytes.data(), nameBytes.size())) {
    error = path + ": damaged section names";
    return std::nullopt;
  }
  for (const Elf64_Shdr& sh : headers) {
    if (sh.sh_name >= nameBytes.size()) continue;
    const char* name = nameBytes.data() + sh.sh_name;
    const std::size_t room = nameBytes.size() - sh.sh_name;
    // A name must end with a NUL inside the table; strnlen equal to room means it does not, and
    // comparing it would read past the buffer.
    if (strnlen(name, room) == room || section != name) continue;
    std::vector<uint8_t> bytes(sh.sh_size <= file.size ? std::size_t(sh.sh_size) : 0);
    // A SHT_NOBITS section has a size but takes up no bytes in the file, so its offset leads to
    // unrelated data.
    if (sh.sh_type == SHT_NOBITS || sh.sh_size > file.size || !file.read(sh.sh_offset, bytes.data(), bytes.size())) {
      error = path + ": section " + section + " has no data";
      return std::nullopt;
    }
    return bytes;
  }
  error = path + " has no property list (section " + section + ")";
  return std::nullopt;
}

std::optional<Pipl> decodePipl(const std::vector<uint8_t>& b, std::string& error) {
  // The header is 10 bytes: a 16-bit version that must be 1, four bytes not looked at here, and
  // the 32-bit property count at offset 6.
  if (b.size() < 10 || le16(b.data()) != 1) {
    error = "property list: bad header";
    return std::nullopt;
  }
  const uint32_t count = le32(b.data() + 6);
  Pipl pipl;
  std::size_t at = 10;
  for (uint32_t i = 0; i < count; ++i) {
    // at never passes b.size(), since each step below is checked before it is taken, so this
    // subtraction cannot wrap.
    if (b.size() - at < 16) {
      error = "property list: property " + std::to_string(i) + " cut short";
      return std::nullopt;
    }
    PiplProperty p;
    p.vendor = le32(&b[at]);
    p.key = le32(&b[at + 4]);
    p.id = le32(&b[at + 8]);
    const uint64_t len = le32(&b[at + 12]);
    // Data is padded to a multiple of 4: a length of 5 takes up 8 bytes. In 64 bits the rounding
    // cannot overflow even for the largest 32-bit length.
    const uint64_t padded = (len + 3) & ~uint64_t(3);
    at += 16;
    if (padded > b.size() - at) {
      error = "property list: data of '" + fourCCText(p.key) + "' runs past the end";
      return std::nullopt;
    }
    // Only the len real bytes are kept, while at moves on by the padded size. The padding must be
    // present even after the last property.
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
      // Two 16-bit halves, major first: the bytes 2, 0, 1, 0 print as 2.1.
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
    // A text value is at most 255 characters, so the line fits its buffer.
    std::snprintf(line, sizeof line, "  %s %s %s\n", fourCCText(p.vendor).c_str(), key.c_str(), value.c_str());
    out += line;
  }
  return out;
}

}  // namespace host
