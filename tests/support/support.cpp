/*
 * Finds the build's modules, tools and fixtures, gives tests folders and environment values that
 * undo themselves, runs shell commands, and makes image files for the readers under test. Paths
 * hang on the build and source roots, with two environment variables able to redirect the plugin
 * and fixture folders. Ordinary PNGs go to disk through libpng; the unusual PNGs and the JPEGs are
 * returned as strings, put together from pngChunk and jpegSegment so that lengths and checksums
 * agree with their contents. ScopedEnv changes the whole process, so commands run while one is
 * alive inherit its value.
 */
#include "support/support.h"

#include "support/build_paths.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <png.h>
#include <sched.h>
#include <sys/stat.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#pragma GCC diagnostic ignored "-Wunused-parameter"
#pragma GCC diagnostic ignored "-Wsign-compare"
#define STB_IMAGE_WRITE_STATIC
#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb/stb_image_write.h>
#pragma GCC diagnostic pop

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace fltest {
namespace fs = std::filesystem;

// A variable set to an empty string counts as unset.
static std::string envOr(const char* name, const std::string& fallback) {
  const char* v = std::getenv(name);
  return (v && *v) ? v : fallback;
}

std::string pluginFolder() { return envOr("FL_PLUGIN_DIR", built::kPluginDir); }
std::string pluginPath(const std::string& name) { return pluginFolder() + "/" + name + ".so"; }
std::string testPluginPath(const std::string& name) { return binaryPath("test-plugins/" + name + ".so"); }
std::string fixturePath(const std::string& name) { return envOr("FL_FIXTURES", sourcePath("tests/fixtures")) + "/" + name; }
std::string binaryPath(const std::string& relative) { return std::string(built::kBinaryDir) + "/" + relative; }
std::string sourcePath(const std::string& relative) { return std::string(built::kSourceDir) + "/" + relative; }
std::string examplePath(const std::string& name) { return sourcePath("examples/" + name); }
std::string hostTool() { return binaryPath("tools/flarion-host/flarion-host"); }

TempDir::TempDir() {
  // mkdtemp writes the chosen name over the six X's, hence the mutable string. The parent follows
  // TMPDIR, so a TempDir made while a ScopedEnv redirects that variable lands inside the
  // redirected folder.
  std::string tmpl = (fs::temp_directory_path() / "fltest-XXXXXX").string();
  if (!mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
  path_ = tmpl;
}

TempDir::~TempDir() {
  std::error_code ec;
  // The error_code overload reports a failed removal without throwing, which matters in a
  // destructor.
  fs::remove_all(path_, ec);
}

ScopedEnv::ScopedEnv(const char* name, const std::string& value) : name_(name) {
  // The old value is copied before setenv, which may invalidate the pointer getenv gave. had_
  // tells a variable that was empty from one that was unset, so the destructor can restore either
  // state.
  const char* old = std::getenv(name);
  had_ = old != nullptr;
  if (had_) old_ = old;
  setenv(name, value.c_str(), 1);
}

ScopedEnv::~ScopedEnv() {
  if (had_)
    setenv(name_.c_str(), old_.c_str(), 1);
  else
    unsetenv(name_.c_str());
}

// The dynamic loader hands back a library it already has open when asked for the same file, so a
// copy under another path is what gets globals of its own. Reusing a name in the same folder
// overwrites the earlier copy.
std::string freshCopy(const std::string& modulePath, const TempDir& dir, const std::string& name) {
  const std::string target = dir.file(name);
  fs::copy_file(modulePath, target, fs::copy_options::overwrite_existing);
  return target;
}

// A file that cannot be opened reads as an empty string, the same as an empty file.
std::string readText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

void writeText(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary);
  out << text;
}

std::vector<std::string> readLines(const std::string& path) {
  std::ifstream in(path);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// Takes the log's name first with symbolic links, then with a FIFO, and calls writeLine each time.
// The links must not be followed, and the FIFO must not hold the caller up. A failed ASSERT leaves
// the function early.
void expectLogNameTakenIsLeftAlone(const TempDir& dir, const std::function<void()>& writeLine) {
  const std::string log = dir.file("Flarion.log"), mine = dir.file("mine"), none = dir.file("none");
  const std::string kept(0x200001, 'm');
  writeText(mine, kept);
  // `mine` exists and must keep its content; `none` does not, so its link dangles, and opening it
  // for creation would bring the target into being.
  for (const std::string& target : {mine, none}) {
    fs::remove(log);
    ASSERT_EQ(::symlink(target.c_str(), log.c_str()), 0);
    writeLine();
  }
  // Compared inside EXPECT_TRUE so that a failure does not print two strings of 2 MiB.
  EXPECT_TRUE(readText(mine) == kept) << "the file a link led to was written or emptied";
  EXPECT_FALSE(fs::exists(none));

  fs::remove(log);
  ASSERT_EQ(::mkfifo(log.c_str(), 0666), 0);
  std::atomic<bool> done{false};
  // Opening a FIFO for writing blocks until a reader comes, so the call runs on its own thread and
  // this one can time it.
  std::thread writer([&] {
    writeLine();
    done = true;
  });
  for (int i = 0; i < 1000 && !done; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  const bool waited = !done;
  if (waited) {  // let it go: a reader opens the FIFO and empties it
    // Without a reader the join below might not return. O_NONBLOCK lets this open succeed even
    // when no writer is there yet.
    const int reader = ::open(log.c_str(), O_RDONLY | O_NONBLOCK);
    while (!done) {
      char sink[256];
      if (::read(reader, sink, sizeof sink) <= 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ::close(reader);
  }
  writer.join();
  EXPECT_FALSE(waited) << "the log waited on a FIFO for 10 s";
  fs::remove(log);
}

// Counts the processors this process may run on: pinned to two of sixteen, it returns 2. If the
// mask cannot be read, 1.
int usableProcessors() {
  cpu_set_t set;
  CPU_ZERO(&set);
  return sched_getaffinity(0, sizeof set, &set) == 0 ? CPU_COUNT(&set) : 1;
}

int runCommand(const std::string& command, std::string& output) {
  output.clear();
  // The appended redirection binds to the last command only: in "a; b" it catches b's standard
  // error, not a's. runCommandMeasured redirects the shell itself, so it catches both.
  FILE* p = popen((command + " 2>&1").c_str(), "r");
  if (!p) return -1;
  char buf[4096];
  while (std::size_t n = std::fread(buf, 1, sizeof buf, p)) output.append(buf, n);
  const int status = pclose(p);
  // A shell ended by a signal has no exit code and gives -1, like a failed popen.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

int runCommandMeasured(const std::string& command, std::string& output, long& maxResidentKiB) {
  output.clear();
  maxResidentKiB = 0;
  int pipeEnds[2];
  if (pipe(pipeEnds) != 0) return -1;
  const pid_t child = fork();
  if (child < 0) return -1;
  if (child == 0) {
    dup2(pipeEnds[1], 1);
    dup2(pipeEnds[1], 2);
    close(pipeEnds[0]);
    close(pipeEnds[1]);
    execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char*>(nullptr));
    // Reached only if execl fails. _exit skips the parent's exit handlers and buffered output,
    // which fork duplicated; 127 is also the shell's code for a command not found.
    _exit(127);
  }
  // While the parent held this end open, read would not report the end of the output.
  close(pipeEnds[1]);
  char buf[4096];
  // Drained before the wait: a child facing a full pipe would block and not exit.
  for (ssize_t n; (n = read(pipeEnds[0], buf, sizeof buf)) != 0;)
    if (n > 0) output.append(buf, std::size_t(n));
    else if (errno != EINTR) break;
  close(pipeEnds[0]);
  int status = 0;
  rusage usage{};
  // The shell's usage includes the children it waited for: the command's largest process.
  if (wait4(child, &status, 0, &usage) != child) return -1;
  // Linux gives ru_maxrss in KiB, so no conversion is needed.
  maxResidentKiB = usage.ru_maxrss;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

namespace {

// A width x height PNG (8 bits RGBA) whose rows `row` gives, one at a time.
void writePngRows(const std::string& path, int32_t width, int32_t height,
                  const std::function<const png_byte*(int32_t y)>& row) {
  FILE* file = std::fopen(path.c_str(), "wb");
  if (!file) throw std::runtime_error("cannot write " + path);
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  // libpng reports errors by jumping back here, where setjmp then returns non-zero. The structs
  // and the file are released before the exception leaves.
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    std::fclose(file);
    throw std::runtime_error("cannot write " + path);
  }
  png_init_io(png, file);
  png_set_IHDR(png, info, png_uint_32(width), png_uint_32(height), 8, PNG_COLOR_TYPE_RGB_ALPHA, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_NONE);  // small or of one colour: nothing to gain
  png_write_info(png, info);
  for (int32_t y = 0; y < height; ++y) png_write_row(png, row(y));
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  // Buffered bytes may reach the disk only now, so a full disk can show up here first.
  if (std::fclose(file) != 0) throw std::runtime_error("cannot write " + path);
}

}  // namespace

void writeSolidPng(const std::string& path, int32_t width, int32_t height, const uint8_t rgba[4]) {
  std::vector<png_byte> row(std::size_t(width) * 4);
  // One row serves the whole image. Byte 6 takes rgba[2], the blue of the second pixel.
  for (std::size_t x = 0; x < row.size(); ++x) row[x] = rgba[x % 4];
  writePngRows(path, width, height, [&](int32_t) { return row.data(); });
}

void writePng(const std::string& path, int32_t width, int32_t height, const std::vector<uint8_t>& rgba) {
  // `rgba` must hold width * height * 4 bytes; in an image 10 pixels wide, row 2 starts at byte
  // 80.
  writePngRows(path, width, height, [&](int32_t y) { return rgba.data() + std::size_t(y) * std::size_t(width) * 4; });
}

namespace {

void bigEndian(std::string& to, uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) to += char((v >> shift) & 0xFF);
}

}  // namespace

// Takes the four-letter type and the data joined. The length counts the data alone, hence the
// minus 4, while the CRC covers both: "IEND" gets length 0 and a CRC over its four letters.
std::string pngChunk(const std::string& typeAndData) {
  std::string c;
  bigEndian(c, uint32_t(typeAndData.size() - 4));
  c += typeAndData;
  bigEndian(c, uint32_t(crc32(0, reinterpret_cast<const Bytef*>(typeAndData.data()), uInt(typeAndData.size()))));
  return c;
}

namespace {

std::string pngIhdr(int32_t width, int32_t height, const std::string& depthAndColour) {
  std::string ihdr = "IHDR";
  bigEndian(ihdr, uint32_t(width));
  bigEndian(ihdr, uint32_t(height));
  // The explicit length 3 is needed, as a literal that starts with a null would otherwise make an
  // empty string.
  return pngChunk(ihdr + depthAndColour + std::string("\x00\x00\x00", 3));  // deflate, no filter, not interlaced
}

}  // namespace

// There is no IDAT, so even huge dimensions take only a few dozen bytes.
std::string pngHeaderOnly(int32_t width, int32_t height) {
  return kPngSignature + pngIhdr(width, height, std::string("\x08\x06", 2)) + pngChunk("IEND");  // 8 bits, RGBA
}

std::string palettePngAfterText(int32_t width, int32_t height, const uint8_t rgb[3], std::size_t textBytes) {
  // Every pixel is palette entry 0: each row its filter byte (none), then a zero a pixel.
  const std::string rows(std::size_t(height) * (std::size_t(width) + 1), '\0');
  uLongf packedSize = compressBound(uLong(rows.size()));
  std::string packed(packedSize, '\0');
  if (compress(reinterpret_cast<Bytef*>(packed.data()), &packedSize, reinterpret_cast<const Bytef*>(rows.data()),
               uLong(rows.size())) != Z_OK)
    throw std::runtime_error("cannot compress a PNG's rows");
  // compressBound gave an upper limit; compress has replaced it with the size really written.
  packed.resize(packedSize);
  return kPngSignature + pngIhdr(width, height, std::string("\x08\x03", 2)) +  // 8 bits, palette
         pngChunk("tEXt" + std::string("Comment\0", 8) + std::string(textBytes, 'x')) +
         pngChunk("PLTE" + std::string(reinterpret_cast<const char*>(rgb), 3)) + pngChunk("IDAT" + packed) +
         pngChunk("IEND");
}

// The header promises one RGB pixel, a row of 4 bytes, but the stream inflates to `inflated`
// bytes, the rest zeros. Input goes in pieces of at most 1 MiB, so the full size is not held in
// memory: 3000000 is fed as 4, 1048576, 1048576 and 902844.
std::string pngInflatingPastItsRow(const uint8_t rgb[3], std::size_t inflated) {
  z_stream z{};
  if (deflateInit(&z, Z_BEST_COMPRESSION) != Z_OK) throw std::runtime_error("cannot compress a PNG's rows");
  std::vector<Bytef> zeros(std::size_t(1) << 20, 0), out(std::size_t(1) << 16);
  const Bytef row[4] = {0, rgb[0], rgb[1], rgb[2]};  // no filter, one pixel
  std::string packed;
  for (std::size_t done = 0; done < inflated;) {
    const Bytef* from = done == 0 ? row : zeros.data();
    const std::size_t n = std::min(done == 0 ? sizeof row : zeros.size(), inflated - done);
    done += n;
    z.next_in = const_cast<Bytef*>(from);
    z.avail_in = uInt(n);
    // A full output buffer may mean deflate has more to give, so it is called again until room is
    // left. `done` already counts this piece, so Z_FINISH falls on the last one.
    do {
      z.next_out = out.data();
      z.avail_out = uInt(out.size());
      deflate(&z, done == inflated ? Z_FINISH : Z_NO_FLUSH);
      packed.append(reinterpret_cast<const char*>(out.data()), out.size() - z.avail_out);
    } while (z.avail_out == 0);
  }
  deflateEnd(&z);
  return kPngSignature + pngIhdr(1, 1, std::string("\x08\x02", 2)) + pngChunk("IDAT" + packed) +  // 8 bits, RGB
         pngChunk("IEND");
}

std::string jpegAfterMetadata(int32_t width, int32_t height, const uint8_t rgb[3], int segments) {
  std::vector<uint8_t> pixels;
  for (int32_t k = 0; k < width * height; ++k) pixels.insert(pixels.end(), rgb, rgb + 3);
  std::string jpeg;
  // stb delivers the file in pieces, so each is appended. The lambda captures nothing, which lets
  // it serve as a C callback; the string travels through the void pointer.
  const auto append = [](void* to, void* data, int size) {
    static_cast<std::string*>(to)->append(static_cast<char*>(data), std::size_t(size));
  };
  if (!stbi_write_jpg_to_func(append, &jpeg, width, height, 3, pixels.data(), 100) || jpeg.size() < 2)
    throw std::runtime_error("cannot write a JPEG");
  // Each an APP1 segment of the most a segment holds: its marker, its length (65535, counting
  // the length's own two bytes), then 65533 bytes.
  std::string metadata;
  for (int k = 0; k < segments; ++k) metadata += std::string("\xFF\xE1\xFF\xFF", 4) + std::string(65533, 'm');
  return jpeg.insert(2, metadata);  // after the start-of-image marker
}

// The length field counts itself but not the marker: a payload of 300 bytes gives 302, written 01
// 2E. The largest payload is thus 65533 bytes.
std::string jpegSegment(uint8_t marker, const std::string& payload) {
  const std::size_t length = payload.size() + 2;
  if (length > 0xFFFF) throw std::runtime_error("a JPEG segment of more than 65535 bytes");
  return std::string{'\xFF', char(marker), char(length >> 8), char(length & 0xFF)} + payload;
}

std::string jpegOfAnOverlongHuffmanTable() {
  std::string counts(16, '\0');  // codes of each length, 1 to 16 bits
  // 250 codes at each of four lengths make 1000, matched by the 1000 symbol bytes below, though a
  // byte can name only 256 different symbols. The segment's own length is consistent with them.
  for (int bits = 10; bits <= 13; ++bits) counts[std::size_t(bits - 1)] = char(250);
  const std::string frame("\x08\x00\x08\x00\x08\x01\x01\x11\x00", 9);  // 8 bits, 8 x 8, one component
  const std::string oneCode = std::string("\x01", 1) + std::string(15, '\0') + std::string(1, '\0');
  const std::string scan("\x01\x01\x00\x00\x3F\x00", 6);  // component 1, tables 0, coefficients 0 to 63
  return std::string("\xFF\xD8", 2) + jpegSegment(0xC0, frame) +
         jpegSegment(0xC4, std::string(1, '\0') + counts + std::string(1000, '\x7F')) +          // DC table 0
         jpegSegment(0xC4, "\x10" + oneCode) + jpegSegment(0xDA, scan) + std::string(8, '\0') +  // AC table 0
         std::string("\xFF\xD9", 2);
}

// Bits go out highest first. A full byte of FF is followed by 00, so that a decoder does not take
// it for a marker. After put(0, 1) and put(0x3FFF, 14), bytes_ holds 7F and seven ones wait;
// done() adds an eighth, giving 7F FF 00.
void JpegBits::put(uint32_t value, int bits) {
  for (int k = bits - 1; k >= 0; --k) {
    held_ = (held_ << 1) | ((value >> k) & 1), ++count_;
    if (count_ == 8) {
      bytes_ += char(held_);
      if (held_ == 0xFF) bytes_ += '\0';
      held_ = count_ = 0;
    }
  }
}

std::string JpegBits::done() {
  while (count_ != 0) put(1, 1);
  return bytes_;
}

// Builds a progressive JPEG: one scan of DC differences, then the same AC scan `scans` - 1 times.
// Each AC scan is a few bytes yet spans all blocks, so decoding work grows much faster than the
// file. `side` is meant to be a multiple of 8, as blocks are counted by whole division.
std::string jpegOfManyScans(int32_t side, int scans) {
  const std::size_t blocks = std::size_t(side / 8) * std::size_t(side / 8);
  const std::string oneCode = std::string("\x01", 1) + std::string(15, '\0');  // one code, of one bit
  std::string frame("\x08", 1);
  frame += {char(side >> 8), char(side & 0xFF), char(side >> 8), char(side & 0xFF)};
  frame += std::string("\x01\x01\x11\x00", 4);  // one component: 1, sampled 1 x 1, table 0
  JpegBits dc;
  for (std::size_t k = 0; k < blocks; ++k) dc.put(0, 1);  // a difference of 0 a block
  JpegBits ac;
  // Rounded up, since one run covers 32767 blocks: a side of 2048 has 65536 blocks, two runs cover
  // 65534, so a third is written.
  for (std::size_t k = 0; k < (blocks + 32766) / 32767; ++k) ac.put(0, 1), ac.put(0x3FFF, 14);  // runs of 2^14 + 16383
  const std::string acScan = jpegSegment(0xDA, std::string("\x01\x01\x00\x01\x3F\x00", 6)) + ac.done();
  std::string jpeg = std::string("\xFF\xD8", 2) + jpegSegment(0xDB, std::string(1, '\0') + std::string(64, '\x01')) +
                     jpegSegment(0xC2, frame) + jpegSegment(0xC4, std::string(1, '\0') + oneCode + '\0') +
                     jpegSegment(0xC4, "\x10" + oneCode + '\xE0') +  // AC: the one code an end-of-block run
                     jpegSegment(0xDA, std::string("\x01\x01\x00\x00\x00\x00", 6)) + dc.done();
  // Starts at 1 because the DC scan is already the first.
  for (int k = 1; k < scans; ++k) jpeg += acScan;
  return jpeg + std::string("\xFF\xD9", 2);
}

}  // namespace fltest
