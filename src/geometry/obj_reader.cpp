#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <functional>
#include <utility>
#include <vector>

#include "platform/large_array.h"
#include "geometry/mesh.h"
#include "geometry/obj_digits.h"
#include "geometry/obj_reader.h"

namespace fl {
namespace {

// The line feed is not whitespace: it only ends lines.
inline bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\v' || c == '\f' || c == '\r'; }
using objdigits::isDigit;

// 1-based from the start, negative from the end of what was read so far; -1 when invalid.
inline int64_t resolveReference(int64_t v, int64_t n) {
  if (v > 0) return v <= n ? v - 1 : -1;
  if (v < 0) return n + v >= 0 ? n + v : -1;
  return -1;
}

// Open addressing for the rare corners whose vertex already appeared with another normal.
class CornerOverflow {
 public:
  static constexpr uint64_t kEmpty = ~uint64_t(0);

  // The output index of the key, or -1 after making room for it (then set()).
  int32_t* findOrSlot(uint64_t key, bool& found) {
    if ((count_ + 1) * 2 > keys_.size()) grow();
    std::size_t i = slotOf(key);
    for (;;) {
      if (keys_[i] == key) {
        found = true;
        return &values_[i];
      }
      if (keys_[i] == kEmpty) {
        keys_[i] = key;
        ++count_;
        found = false;
        return &values_[i];
      }
      i = (i + 1) & mask_;
    }
  }

 private:
  std::size_t slotOf(uint64_t key) const { return std::size_t((key * 0x9E3779B97F4A7C15ull) >> shift_); }

  void grow() {
    std::vector<uint64_t> oldKeys = std::move(keys_);
    std::vector<int32_t> oldValues = std::move(values_);
    const std::size_t size = oldKeys.empty() ? 1024 : oldKeys.size() * 2;
    keys_.assign(size, kEmpty);
    values_.assign(size, -1);
    mask_ = size - 1;
    shift_ = 64 - unsigned(std::countr_zero(size));
    for (std::size_t j = 0; j < oldKeys.size(); ++j) {
      if (oldKeys[j] == kEmpty) continue;
      std::size_t i = slotOf(oldKeys[j]);
      while (keys_[i] != kEmpty) i = (i + 1) & mask_;
      keys_[i] = oldKeys[j];
      values_[i] = oldValues[j];
    }
  }

  std::vector<uint64_t> keys_;
  std::vector<int32_t> values_;
  std::size_t count_ = 0;
  std::size_t mask_ = 0;
  unsigned shift_ = 64;
};

// Corner de-duplication: one direct slot per file vertex holds the vertex's first normal, which
// is all most models need, and is read in the file's own (mostly local) order; a vertex met
// with further normals goes to the hash table. Output vertices are numbered by first use.
// The slots are sized from the vertex count when the first face needs them (again only where
// faces and vertices alternate), and start as zero: unused.
struct CornerMap {
  struct Slot {
    uint32_t normalKey;     // file normal index + 1, 0 for none
    int32_t outputPlusOne;  // 0 while unused
  };
  LargeArray<Slot> first;
  CornerOverflow overflow;
};

struct ParseState {
  std::vector<float> filePositions;
  std::vector<float> fileNormals;
  std::vector<float>& outPositions;
  std::vector<float>& outNormals;
  std::vector<int32_t>& outIndices;
  std::vector<std::pair<int64_t, int64_t>> corners;
  CornerMap map;
  int64_t& faces;
  bool& allNormals;

  explicit ParseState(ObjTriangles& o)
      : outPositions(o.positions), outNormals(o.normals), outIndices(o.indices), faces(o.faces),
        allNormals(o.allNormals) {}

  int32_t newOutput(int64_t vertex, int64_t normal) {
    const int32_t index = int32_t(outPositions.size() / 3);
    const float* p = &filePositions[std::size_t(vertex) * 3];
    outPositions.push_back(p[0]);
    outPositions.push_back(p[1]);
    outPositions.push_back(p[2]);
    if (allNormals) {  // then this corner has its normal
      const float* q = &fileNormals[std::size_t(normal) * 3];
      outNormals.push_back(q[0]);
      outNormals.push_back(q[1]);
      outNormals.push_back(q[2]);
    }
    return index;
  }

  int32_t outputOf(int64_t vertex, int64_t normal) {
    if (normal < 0 && allNormals) {
      // The model will be shaded flat: no normal of it is needed any more.
      allNormals = false;
      outNormals = std::vector<float>();
    }
    auto& first = map.first;
    if (std::size_t(vertex) >= first.size()) {
      // Every vertex read so far; twice the old size where vertices keep coming between faces.
      LargeArray<CornerMap::Slot> grown(std::max(filePositions.size() / 3, first.size() * 2));
      if (first.size() > 0) std::memcpy(grown.data(), first.data(), first.size() * sizeof(CornerMap::Slot));
      first = std::move(grown);
    }
    const uint32_t normalKey = uint32_t(normal + 1);
    CornerMap::Slot& slot = first[std::size_t(vertex)];
    if (slot.outputPlusOne == 0) {
      const int32_t output = newOutput(vertex, normal);
      slot.normalKey = normalKey;
      slot.outputPlusOne = output + 1;
      return output;
    }
    if (slot.normalKey == normalKey) return slot.outputPlusOne - 1;
    bool found = false;
    int32_t* value = map.overflow.findOrSlot((uint64_t(vertex) << 32) | normalKey, found);
    if (!found) *value = newOutput(vertex, normal);
    return *value;
  }
};

// Floats for the most statements of `bytes` bytes that `text` does, of `perStatement` floats.
std::size_t reserveFor(int64_t text, int64_t perStatement, int64_t bytes) {
  constexpr int64_t kCap = int64_t(3) << 24;
  return std::size_t(std::min<int64_t>(text / bytes * perStatement + perStatement, kCap));
}

// `readable`: where the text's bytes end (the readers may look past the line end up to there).
void readTriple(const char* p, const char* end, const char* readable, std::vector<float>& to) {
  float x, y, z;
  using objdigits::readFloat;
  if (readFloat(p, end, readable, x) && readFloat(p, end, readable, y) && readFloat(p, end, readable, z)) {
    to.push_back(x);
    to.push_back(y);
    to.push_back(z);
  } else {
    to.insert(to.end(), 3, 0.0f);  // keeps the numbering of later statements right
  }
}

// One face statement from just after "f". False when the triangle limit would be passed.
bool readFace(const char* p, const char* end, const char* readable, ParseState& st) {
  if (st.faces++ == 0) {
    // Most files use each vertex with one normal: one output vertex per file vertex.
    reserveLarge(st.outPositions, st.filePositions.size() + 3);
    if (!st.fileNormals.empty()) reserveLarge(st.outNormals, st.filePositions.size() + 3);
  }
  auto& corners = st.corners;
  corners.clear();
  const int64_t vertexCount = int64_t(st.filePositions.size() / 3);
  const int64_t normalCount = int64_t(st.fileNormals.size() / 3);
  const int64_t trianglesMade = int64_t(st.outIndices.size() / 3);
  bool pastLimit = false;
  for (;;) {
    while (p < end && isSpace(*p)) ++p;
    if (p >= end || *p == '#') break;
    int64_t ref = 0;
    if (!objdigits::readReference(p, end, readable, ref)) return true;  // the face is discarded
    const int64_t vertex = resolveReference(ref, vertexCount);
    int64_t normal = -1;
    if (p < end && *p == '/') {
      ++p;
      if (p < end && (*p == '+' || *p == '-')) ++p;
      objdigits::skipDigits(p, end, readable);
      if (p < end && *p == '/') {
        ++p;
        if (objdigits::readReference(p, end, readable, ref)) normal = resolveReference(ref, normalCount);
      }
    }
    while (p < end && !isSpace(*p)) ++p;
    if (vertex < 0) return true;
    // A single huge polygon must not grow the corner list past what the limit allows; the rest
    // of its corners are still read, since one of them may discard the face.
    if (pastLimit) continue;
    corners.emplace_back(vertex, normal);
    pastLimit = int64_t(corners.size()) - 2 + trianglesMade > kMaxMeshTriangles;
  }
  if (pastLimit) return false;
  const std::size_t n = corners.size();
  if (n < 3) return true;
  // Resolving the corners in order numbers the outputs exactly as the fan's first use would.
  const int32_t c0 = st.outputOf(corners[0].first, corners[0].second);
  int32_t previous = st.outputOf(corners[1].first, corners[1].second);
  for (std::size_t i = 2; i < n; ++i) {
    const int32_t current = st.outputOf(corners[i].first, corners[i].second);
    st.outIndices.push_back(c0);
    st.outIndices.push_back(previous);
    st.outIndices.push_back(current);
    previous = current;
  }
  return true;
}

}  // namespace

bool parseObjFloat(const char*& pos, const char* end, float& out) {
  const char* p = pos;
  while (p < end && isSpace(*p)) ++p;
  pos = p;
  if (p >= end) return false;
  bool negative = false;
  if (*p == '-' || *p == '+') {
    negative = *p == '-';
    ++p;
    if (p >= end) return false;
  }
  double value = 0.0;
  bool digits = false;
  while (p < end && isDigit(*p)) {
    value = value * 10.0 + double(*p - '0');
    ++p;
    digits = true;
  }
  if (p < end && *p == '.') {
    ++p;
    double w = 0.1;
    while (p < end && isDigit(*p)) {
      value += double(*p - '0') * w;
      w *= 0.1;
      ++p;
      digits = true;
    }
  }
  if (!digits) return false;
  if (p < end && (*p == 'e' || *p == 'E')) {
    const char* q = p + 1;
    bool negativeExponent = false;
    if (q < end && (*q == '+' || *q == '-')) {
      negativeExponent = *q == '-';
      ++q;
    }
    if (q < end && isDigit(*q)) {
      int exponent = 0;
      do {
        if (exponent < 10000) exponent = exponent * 10 + (*q - '0');
        ++q;
      } while (q < end && isDigit(*q));
      // Zero stays zero however large the exponent (0 x inf would be NaN).
      if (value != 0.0) value *= std::pow(10.0, negativeExponent ? -exponent : exponent);
      p = q;
    }
  }
  pos = p;
  if (!std::isfinite(value) || std::fabs(value) > 1e30) return false;
  out = float(negative ? -value : value);
  return true;
}

namespace {

// The statements of [p, end), which ends at a line end or at the end of the text; `remaining`
// counts the text's bytes from p on. False when the triangle limit is passed.
bool readLines(const char* p, const char* const end, int64_t remaining, ParseState& st) {
  const char* const start = p;
  while (p < end) {
    const char* nl = static_cast<const char*>(std::memchr(p, '\n', std::size_t(end - p)));
    const char* lineEnd = nl ? nl : end;
    const char* s = p;
    while (s < lineEnd && isSpace(*s)) ++s;
    if (lineEnd - s >= 2) {
      if (s[0] == 'v') {
        if (isSpace(s[1]))
          readTriple(s + 1, lineEnd, end, st.filePositions);
        else if (s[1] == 'n' && lineEnd - s >= 3 && isSpace(s[2])) {
          if (st.fileNormals.capacity() == 0)
            reserveLarge(st.fileNormals, reserveFor(std::max<int64_t>(remaining - (s - start), 0), 3, 9));
          readTriple(s + 2, lineEnd, end, st.fileNormals);
        }
      } else if (s[0] == 'f' && isSpace(s[1])) {
        if (!readFace(s + 1, lineEnd, end, st)) return false;
      }
    }
    p = nl ? nl + 1 : end;
  }
  return true;
}

}  // namespace

bool readObjTriangles(const std::function<int64_t(const char*&)>& next, int64_t size, ObjTriangles& out,
                      std::string* message) {
  out = ObjTriangles{};
  ParseState st(out);
  if (size > 0) {
    // Generous reservations: growing by copying costs more than the parse itself, while room
    // that is never written costs only address space. Capped, so a huge file does not ask for
    // absurd amounts up front.
    reserveLarge(st.filePositions, reserveFor(size, 3, 8));  // "v 1 2 3" and its line feed
    reserveLarge(st.outIndices, std::size_t(std::min<int64_t>(size * 3 / 2 + 3, 3 * kMaxMeshTriangles + 3)));
    int64_t offset = 0;
    const char* piece = nullptr;
    for (int64_t count; (count = next(piece)) > 0; offset += count) {
      if (!readLines(piece, piece + count, size - offset, st)) {
        out = ObjTriangles{};
        if (message) *message = "more than 4 million triangles";
        return false;
      }
    }
  }
  if (out.indices.empty()) {
    if (message) *message = out.faces == 0 ? "no faces (f) in the file" : "no usable faces";
    const int64_t faces = out.faces;
    out = ObjTriangles{};
    out.faces = faces;
    return false;
  }
  return true;
}

bool readObjTriangles(const char* data, int64_t size, ObjTriangles& out, std::string* message) {
  bool given = false;
  auto whole = [&](const char*& piece) -> int64_t {
    if (given || !data || size <= 0) return 0;
    given = true;
    piece = data;
    return size;
  };
  return readObjTriangles(whole, data ? size : 0, out, message);
}

}  // namespace fl
