// Makes the panel's two embedded faces from the installed Lato faces: the family is renamed to
// "VXFL Panel Sans" (the font licence wants a changed font to carry another name), every other
// name record -- copyright and licence among them -- is kept, a digital signature that the
// change would break is dropped, and the table and whole-file checksums are computed anew.
// Writes both faces as byte arrays into a C++ source, and optionally as .ttf files.
//
//   make_panel_fonts OUT.cpp REGULAR.ttf SEMIBOLD.ttf [TTF_FOLDER]
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

uint32_t rd16(const Bytes& b, size_t o) {
  if (o + 2 > b.size()) throw std::runtime_error("font file too short");
  return uint32_t(b[o]) << 8 | b[o + 1];
}
uint32_t rd32(const Bytes& b, size_t o) { return rd16(b, o) << 16 | rd16(b, o + 2); }
void put16(Bytes& b, uint32_t v) {
  b.push_back(uint8_t(v >> 8));
  b.push_back(uint8_t(v));
}
void put32(Bytes& b, uint32_t v) {
  put16(b, v >> 16);
  put16(b, v & 0xFFFF);
}
void set32(Bytes& b, size_t o, uint32_t v) {
  for (int k = 0; k < 4; ++k) b[o + size_t(k)] = uint8_t(v >> (24 - 8 * k));
}

// The sum of the data as big-endian 32-bit words, the last one padded with zeros.
uint32_t checksum(const Bytes& b, size_t from, size_t len) {
  uint32_t sum = 0;
  for (size_t i = 0; i < len; i += 4) {
    uint32_t w = 0;
    for (size_t k = 0; k < 4; ++k) w = w << 8 | (i + k < len ? b[from + i + k] : 0);
    sum += w;
  }
  return sum;
}

struct Table {
  std::string tag;
  Bytes data;
};

// Name IDs that carry the family: family, unique ID, full name, PostScript name, typographic
// family, compatible full name, WWS family.
bool carriesFamily(uint32_t id) { return id == 1 || id == 3 || id == 4 || id == 6 || id == 16 || id == 18 || id == 21; }

std::string replaceAll(std::string s, const std::string& from, const std::string& to) {
  for (size_t at = s.find(from); at != std::string::npos; at = s.find(from, at + to.size()))
    s.replace(at, from.size(), to);
  return s;
}

// A name string in its record's encoding: UTF-16BE on the Unicode and Windows platforms, one
// byte a character on the Macintosh one. The names we write are ASCII.
std::string decodeName(const Bytes& raw, bool wide) {
  std::string s;
  if (!wide) return std::string(raw.begin(), raw.end());
  for (size_t i = 0; i + 1 < raw.size(); i += 2) s.push_back(raw[i] == 0 && raw[i + 1] < 0x80 ? char(raw[i + 1]) : '?');
  return s;
}
Bytes encodeName(const std::string& s, bool wide) {
  Bytes out;
  for (char c : s) {
    if (wide) out.push_back(0);
    out.push_back(uint8_t(c));
  }
  return out;
}

Bytes renameTable(const Bytes& name) {
  const uint32_t count = rd16(name, 2), storage = rd16(name, 4);
  Bytes records, strings;
  for (uint32_t i = 0; i < count; ++i) {
    const size_t r = 6 + 12 * size_t(i);
    const uint32_t platform = rd16(name, r), id = rd16(name, r + 6);
    const uint32_t len = rd16(name, r + 8), off = rd16(name, r + 10);
    if (storage + off + len > name.size()) throw std::runtime_error("name record outside its table");
    Bytes raw(name.begin() + storage + off, name.begin() + storage + off + len);
    if (carriesFamily(id)) {
      const bool wide = platform == 0 || platform == 3;
      const std::string text = decodeName(raw, wide);
      if (text.find('?') == std::string::npos)
        raw = encodeName(replaceAll(text, "Lato", id == 6 ? "VXFLPanelSans" : "VXFL Panel Sans"), wide);
    }
    for (size_t k = 0; k < 8; ++k) records.push_back(name[r + k]);
    put16(records, uint32_t(raw.size()));
    put16(records, uint32_t(strings.size()));
    strings.insert(strings.end(), raw.begin(), raw.end());
  }
  Bytes out;
  put16(out, 0);  // format 0: no language-tag records
  put16(out, count);
  put16(out, 6 + 12 * count);
  out.insert(out.end(), records.begin(), records.end());
  out.insert(out.end(), strings.begin(), strings.end());
  return out;
}

Bytes renameFace(const Bytes& in) {
  const uint32_t version = rd32(in, 0), numTables = rd16(in, 4);
  if (version != 0x00010000u) throw std::runtime_error("not a TrueType face");
  std::vector<Table> tables;
  for (uint32_t i = 0; i < numTables; ++i) {
    const size_t e = 12 + 16 * size_t(i);
    const uint32_t off = rd32(in, e + 8), len = rd32(in, e + 12);
    if (size_t(off) + len > in.size()) throw std::runtime_error("table outside the file");
    Table t{std::string(in.begin() + long(e), in.begin() + long(e) + 4), Bytes(in.begin() + off, in.begin() + off + len)};
    if (t.tag == "DSIG") continue;
    if (t.tag == "name") t.data = renameTable(t.data);
    if (t.tag == "head") set32(t.data, 8, 0);  // checkSumAdjustment, set below
    tables.push_back(std::move(t));
  }
  const uint32_t n = uint32_t(tables.size());
  uint32_t entrySelector = 0;
  while ((2u << entrySelector) <= n) ++entrySelector;
  const uint32_t searchRange = 16u << entrySelector;
  Bytes out;
  put32(out, version);
  put16(out, n);
  put16(out, searchRange);
  put16(out, entrySelector);
  put16(out, n * 16 - searchRange);
  size_t offset = 12 + 16 * size_t(n), headAt = 0;
  for (const Table& t : tables) {  // the directory, tags in their original (sorted) order
    for (char c : t.tag) out.push_back(uint8_t(c));
    put32(out, checksum(t.data, 0, t.data.size()));
    put32(out, uint32_t(offset));
    put32(out, uint32_t(t.data.size()));
    if (t.tag == "head") headAt = offset;
    offset += (t.data.size() + 3) & ~size_t(3);
  }
  for (const Table& t : tables) {
    out.insert(out.end(), t.data.begin(), t.data.end());
    while (out.size() % 4) out.push_back(0);
  }
  if (headAt == 0) throw std::runtime_error("no head table");
  set32(out, headAt + 8, 0xB1B0AFBAu - checksum(out, 0, out.size()));
  return out;
}

Bytes readFile(const char* path) {
  std::ifstream f(path, std::ios::binary);
  if (!f) throw std::runtime_error(std::string("cannot read ") + path);
  return Bytes(std::istreambuf_iterator<char>(f), {});
}

void writeArray(std::FILE* out, const char* name, const Bytes& b) {
  std::fprintf(out, "extern const unsigned char %s[] = {", name);
  for (size_t i = 0; i < b.size(); ++i) std::fprintf(out, "%s%u,", i % 24 ? "" : "\n", b[i]);
  std::fprintf(out, "\n};\nextern const size_t %sSize = %zu;\n", name, b.size());
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4 && argc != 5) {
    std::fprintf(stderr, "usage: make_panel_fonts OUT.cpp REGULAR.ttf SEMIBOLD.ttf [TTF_FOLDER]\n");
    return 2;
  }
  try {
    const Bytes regular = renameFace(readFile(argv[2])), semibold = renameFace(readFile(argv[3]));
    std::FILE* out = std::fopen(argv[1], "w");
    if (!out) throw std::runtime_error(std::string("cannot write ") + argv[1]);
    std::fprintf(out, "// Made by make_panel_fonts from the installed Lato faces, renamed.\n#include <cstddef>\n");
    std::fprintf(out, "namespace fl::panel {\n");
    writeArray(out, "kRegularFace", regular);
    writeArray(out, "kSemiboldFace", semibold);
    std::fprintf(out, "}  // namespace fl::panel\n");
    if (std::fclose(out) != 0) throw std::runtime_error("cannot finish the source");
    if (argc == 5) {
      for (const auto& [file, bytes] : {std::pair{"/VXFLPanelSans-Regular.ttf", &regular},
                                        std::pair{"/VXFLPanelSans-Semibold.ttf", &semibold}}) {
        std::ofstream f(std::string(argv[4]) + file, std::ios::binary);
        f.write(reinterpret_cast<const char*>(bytes->data()), std::streamsize(bytes->size()));
        if (!f) throw std::runtime_error("cannot write the face files");
      }
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "make_panel_fonts: %s\n", e.what());
    return 1;
  }
  return 0;
}
