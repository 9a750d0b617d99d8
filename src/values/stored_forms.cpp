/*
 * Converts curves and gradients to and from a fixed 528-byte block and a line of text, and takes
 * the text out of a length-prefixed blob. The writers bound their loops to the arrays but store
 * the count as it is. The readers check the head first, fill a local value, normalise it and
 * assign it to the caller's object last, so a failed read changes nothing there.
 */
#include "values/stored_forms.h"

#include <bit>
#include <charconv>
#include <cstring>
#include <locale>
#include <sstream>

namespace fl {

static_assert(std::endian::native == std::endian::little, "stored forms are written in the machine's byte order");

namespace {

// Writes a float as the C library's %.9g does, in no locale.
void appendFloat(std::string& s, float v) {
  // The longest output, such as -1.17549435e-38, is 15 characters, so 32 bytes always suffice and
  // the error code needs no check.
  char buf[32];
  const auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::general, 9);
  s.push_back(' ');
  s.append(buf, r.ptr);
}

void appendInt(std::string& s, long v) {
  s.push_back(' ');
  s += std::to_string(v);
}

// Reads the head "WORD version linear count"; end of text after it is allowed.
bool scanHead(std::istringstream& in, const char* word, int& linear, int& count) {
  // The locale stays on the caller's stream, so the point values read after the head also take a
  // full stop as decimal mark whatever the global locale.
  in.imbue(std::locale::classic());
  std::string w;
  int version = 0;
  in >> w >> version >> linear >> count;
  // A number that ends the text sets only the end-of-file bit, so "FL-CURVE 1 0 2" passes here and
  // fails at its first point.
  if (in.fail() || in.bad()) return false;
  return w == word && version == 1 && count >= 2 && count <= kMaxCurvePoints;
}

}  // namespace

void flattenCurve(const Curve& c, uint8_t (&out)[kFlatSize]) {
  // Zeroed first, so the slots past the last point are written as zeros and equal curves give
  // equal bytes.
  FlatCurve f{};
  std::memcpy(f.magic, "FLCV", 4);
  f.version = kFlatVersion;
  // A count of 40 is stored as 40 with 32 points behind it, and -1 as 4294967295; unflattenCurve
  // refuses both.
  f.count = uint32_t(c.count);
  f.linear = uint32_t(c.linear);
  const int32_t n = c.count < 0 ? 0 : (c.count > kMaxCurvePoints ? kMaxCurvePoints : c.count);
  for (int32_t i = 0; i < n; ++i)
    f.points[i] = {c.x[i], c.y[i], c.tangent[i], c.hasTangent[i] ? 1.0f : 0.0f};
  std::memcpy(out, &f, kFlatSize);
}

bool unflattenCurve(const void* bytes, std::size_t size, Curve& out) {
  if (!bytes || size < kFlatSize) return false;
  FlatCurve f;
  // Copied into a local because the caller's bytes need not be aligned for a FlatCurve.
  std::memcpy(&f, bytes, kFlatSize);
  if (std::memcmp(f.magic, "FLCV", 4) != 0 || f.version != kFlatVersion) return false;
  // Tested while unsigned, before the cast, so a huge count cannot turn negative; the loop below
  // relies on this bound.
  if (f.count < 2 || f.count > uint32_t(kMaxCurvePoints)) return false;
  Curve c;
  c.count = int32_t(f.count);
  c.linear = f.linear ? 1 : 0;
  for (int32_t i = 0; i < c.count; ++i) {
    c.x[i] = f.points[i].x;
    c.y[i] = f.points[i].y;
    c.tangent[i] = f.points[i].tangent;
    c.hasTangent[i] = f.points[i].hasTangent != 0.0f ? 1 : 0;
  }
  normalizeCurve(c);
  out = c;
  return true;
}

void flattenGradient(const Gradient& g, uint8_t (&out)[kFlatSize]) {
  FlatGradient f{};
  std::memcpy(f.magic, "FLGR", 4);
  f.version = kFlatVersion;
  f.count = uint32_t(g.count);
  f.linear = uint32_t(g.linear);
  const int32_t n = g.count < 0 ? 0 : (g.count > kMaxCurvePoints ? kMaxCurvePoints : g.count);
  for (int32_t i = 0; i < n; ++i) f.stops[i] = {g.pos[i], g.r[i], g.g[i], g.b[i]};
  std::memcpy(out, &f, kFlatSize);
}

bool unflattenGradient(const void* bytes, std::size_t size, Gradient& out) {
  if (!bytes || size < kFlatSize) return false;
  FlatGradient f;
  std::memcpy(&f, bytes, kFlatSize);
  // Curve and gradient blocks have the same size and version, so only the magic tells them apart.
  if (std::memcmp(f.magic, "FLGR", 4) != 0 || f.version != kFlatVersion) return false;
  if (f.count < 2 || f.count > uint32_t(kMaxCurvePoints)) return false;
  Gradient g;
  g.count = int32_t(f.count);
  g.linear = f.linear ? 1 : 0;
  for (int32_t i = 0; i < g.count; ++i) {
    g.pos[i] = f.stops[i].pos;
    g.r[i] = f.stops[i].r;
    g.g[i] = f.stops[i].g;
    g.b[i] = f.stops[i].b;
  }
  normalizeGradient(g);
  out = g;
  return true;
}

std::string printCurve(const Curve& c) {
  const int32_t n = c.count < 0 ? 0 : (c.count > kMaxCurvePoints ? kMaxCurvePoints : c.count);
  std::string s = "FL-CURVE 1";
  appendInt(s, c.linear);
  // The count is printed unbounded too: a curve with one point prints, but scanCurve refuses it.
  appendInt(s, c.count);
  for (int32_t i = 0; i < n; ++i) {
    appendFloat(s, c.x[i]);
    appendFloat(s, c.y[i]);
    appendInt(s, c.hasTangent[i] ? 1 : 0);
    appendFloat(s, c.tangent[i]);
  }
  return s;
}

std::string printGradient(const Gradient& g) {
  const int32_t n = g.count < 0 ? 0 : (g.count > kMaxCurvePoints ? kMaxCurvePoints : g.count);
  std::string s = "FL-GRADIENT 1";
  appendInt(s, g.linear);
  appendInt(s, g.count);
  for (int32_t i = 0; i < n; ++i) {
    appendFloat(s, g.pos[i]);
    appendFloat(s, g.r[i]);
    appendFloat(s, g.g[i]);
    appendFloat(s, g.b[i]);
  }
  return s;
}

bool scanCurve(const std::string& text, Curve& out) {
  std::istringstream in(text);
  int linear = 0, count = 0;
  if (!scanHead(in, "FL-CURVE", linear, count)) return false;
  Curve c;
  c.count = count;
  c.linear = linear ? 1 : 0;
  for (int i = 0; i < count; ++i) {
    int has = 0;
    in >> c.x[i] >> c.y[i] >> has >> c.tangent[i];
    if (in.fail() || in.bad()) return false;
    c.hasTangent[i] = has ? 1 : 0;
  }
  normalizeCurve(c);
  out = c;
  return true;
}

bool scanGradient(const std::string& text, Gradient& out) {
  std::istringstream in(text);
  int linear = 0, count = 0;
  if (!scanHead(in, "FL-GRADIENT", linear, count)) return false;
  Gradient g;
  g.count = count;
  g.linear = linear ? 1 : 0;
  for (int i = 0; i < count; ++i) {
    in >> g.pos[i] >> g.r[i] >> g.g[i] >> g.b[i];
    if (in.fail() || in.bad()) return false;
  }
  normalizeGradient(g);
  out = g;
  return true;
}

std::string parseTextBlob(const void* bytes, std::size_t size) {
  if (!bytes || size < sizeof(TextBlob)) return {};
  TextBlob head;
  std::memcpy(&head, bytes, sizeof head);
  if (std::memcmp(head.magic, "PFLS", 4) != 0) return {};
  // Compared against what is left after the head, so a length near 2^32 cannot wrap.
  if (head.length > size - sizeof(TextBlob)) return {};
  // Built from pointer and length, so zero bytes inside the text are kept. A blob of length 0
  // gives the same empty string as a refused one.
  return std::string(static_cast<const char*>(bytes) + sizeof(TextBlob), head.length);
}

}  // namespace fl
