// Helpers every test binary shares.
#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <limits>
#include <string>
#include <vector>

namespace fltest {

// The non-finite input every range check is tried with.
inline constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// A built deliverable ("Flarion") or test module ("FixtureEffect").
std::string pluginPath(const std::string& name);
// The folder the product's plug-ins are built into, as the host loads a plug-in folder.
std::string pluginFolder();
std::string testPluginPath(const std::string& name);
std::string fixturePath(const std::string& name);
std::string binaryPath(const std::string& relative);  // inside the build folder
std::string sourcePath(const std::string& relative);  // inside the checkout ("examples/scene.json")
std::string examplePath(const std::string& name);     // an example project ("draw/bokeh.json")
std::string hostTool();                               // the headless host's command line

// A fresh folder, removed with everything in it at the end of the scope.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  const std::string& path() const { return path_; }
  std::string file(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

// Sets an environment variable for the length of a scope.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const std::string& value);
  ~ScopedEnv();

 private:
  std::string name_;
  std::string old_;
  bool had_;
};

// A copy of a module under a new path: loading it gives a fresh instance with its own globals.
std::string freshCopy(const std::string& modulePath, const TempDir& dir, const std::string& name);

std::string readText(const std::string& path);
void writeText(const std::string& path, const std::string& text);
std::vector<std::string> readLines(const std::string& path);

// What every writer of the shared log must withstand, as another user of the shared temporary
// folder could leave it at the log's name "Flarion.log" in `dir` (the caller's TMPDIR): a link
// to a file of ours past the size that empties the log, or to nothing, is not written through,
// and a FIFO is not waited on (released after 10 s, so a writer that waits fails the test
// instead of hanging it). `writeLine` writes one line as the writer under test does.
void expectLogNameTakenIsLeftAlone(const TempDir& dir, const std::function<void()>& writeLine);

// Runs a command line and returns its exit status; output goes to `output`.
int runCommand(const std::string& command, std::string& output);

// Runs a command line as runCommand does; `maxResidentKiB` receives the most memory the
// command's processes held at once (their peak resident set, in KiB).
int runCommandMeasured(const std::string& command, std::string& output, long& maxResidentKiB);

// A width x height PNG (8 bits RGBA) of one colour, written row by row: even 2^26 pixels take a
// row's memory, and the file a few hundred kilobytes.
void writeSolidPng(const std::string& path, int32_t width, int32_t height, const uint8_t rgba[4]);
// A width x height PNG (8 bits RGBA) of the given pixels, rows packed.
void writePng(const std::string& path, int32_t width, int32_t height, const std::vector<uint8_t>& rgba);
// The signature every PNG file starts with.
inline const std::string kPngSignature("\x89PNG\r\n\x1a\n", 8);
// A PNG chunk of `typeAndData` (its four-letter type, then its data): length, type, data, CRC.
std::string pngChunk(const std::string& typeAndData);
// A PNG file's bytes that announce a width x height picture (8 bits RGBA) and hold no pixels:
// its size can be read, its pixels cannot.
std::string pngHeaderOnly(int32_t width, int32_t height);
// A PNG file's bytes: a width x height picture of one colour `rgb`, by a palette of that colour
// alone, whose palette follows a text chunk of `textBytes` bytes of text.
std::string palettePngAfterText(int32_t width, int32_t height, const uint8_t rgb[3], std::size_t textBytes);
// A PNG file's bytes: a 1 x 1 picture of colour `rgb` (8 bits RGB) whose image data goes on past
// its one row with zeros, `inflated` bytes in all once inflated, from about a thousandth of that.
std::string pngInflatingPastItsRow(const uint8_t rgb[3], std::size_t inflated);
// A JPEG file's bytes: a width x height picture of one colour `rgb` (at the best quality, so its
// levels come back within a few), whose frame header follows `segments` metadata segments of
// 64 KB each.
std::string jpegAfterMetadata(int32_t width, int32_t height, const uint8_t rgb[3], int segments);
// A JPEG segment: its marker, its length (counting the length's two bytes), `payload`.
std::string jpegSegment(uint8_t marker, const std::string& payload);
// A 1,078-byte baseline JPEG of 8 x 8 grey whose DC Huffman table lists 1,000 codes (of lengths
// 10 to 13, their values all 0x7F) where a table holds at most 256; a one-code AC table; a scan
// of zeros.
std::string jpegOfAnOverlongHuffmanTable();
// A progressive JPEG of side x side grey (side a multiple of 8) of `scans` scans: one DC scan of
// zeros, then AC scans that each skip every block by runs of 32,767 end-of-blocks (about 75 bytes
// a scan), and its end marker.
std::string jpegOfManyScans(int32_t side, int scans);
// Entropy-coded bits as a JPEG scan holds them: each 0xFF byte followed by a stuffed zero, the
// last byte filled with ones.
class JpegBits {
 public:
  void put(uint32_t value, int bits);  // the low `bits` of `value`, the highest first
  std::string done();

 private:
  std::string bytes_;
  uint32_t held_ = 0;
  int count_ = 0;
};

// The processors this process may run on (flarion-host refuses more --threads than that).
int usableProcessors();

// FNV-1a byte by byte from `h`, as the models' content hash is defined: the reference the
// tests hold the loader's hash against.
inline uint64_t plainFnv1a(uint64_t h, const void* data, std::size_t size) {
  for (std::size_t i = 0; i < size; ++i) {
    h ^= static_cast<const uint8_t*>(data)[i];
    h *= 0x100000001b3ull;
  }
  return h;
}

}  // namespace fltest
