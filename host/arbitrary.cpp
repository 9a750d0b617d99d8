/*
 * Carries out operations on arbitrary-data parameters by sending requests to the effect, which
 * alone knows what its values contain. The small wrappers in arb each fill one request and return
 * the effect's error unchanged, with results coming back through pointers placed in the request.
 * The functions above them take handles from the instance's ParamStore and hand new ones to it,
 * for text and for saving and loading. Saved values are plain byte vectors, which encodeSaved and
 * decodeSaved turn into one byte stream and back.
 */
#include "host/arbitrary.h"

#include <cstring>

#include "host/effect.h"

namespace host {
namespace arb {

PF_Err call(Effect& e, PF_ArbParamsExtra& request) { return e.call(PF_Cmd_ARBITRARY_CALLBACK, &request); }

namespace {
// which_function tells the effect which member of the union u is in use, so each wrapper must fill
// the member that matches its selector.
PF_ArbParamsExtra request(PF_FunctionSelector f, int16_t id) {
  PF_ArbParamsExtra r{};
  r.which_function = f;
  r.id = id;
  return r;
}
}  // namespace

PF_Err newValue(Effect& e, int16_t id, PF_Handle* out) {
  PF_ArbParamsExtra r = request(PF_Arbitrary_NEW_FUNC, id);
  r.u.new_func_params.arbPH = out;
  return call(e, r);
}

PF_Err dispose(Effect& e, int16_t id, PF_Handle h) {
  PF_ArbParamsExtra r = request(PF_Arbitrary_DISPOSE_FUNC, id);
  r.u.dispose_func_params.arbH = h;
  return call(e, r);
}

PF_Err copy(Effect& e, int16_t id, PF_Handle src, PF_Handle* out) {
  PF_ArbParamsExtra r = request(PF_Arbitrary_COPY_FUNC, id);
  r.u.copy_func_params.src_arbH = src;
  r.u.copy_func_params.dst_arbPH = out;
  return call(e, r);
}

PF_Err flatSize(Effect& e, int16_t id, PF_Handle h, uint32_t* size) {
  PF_ArbParamsExtra r = request(PF_Arbitrary_FLAT_SIZE_FUNC, id);
  r.u.flat_size_func_params.arbH = h;
  r.u.flat_size_func_params.flat_data_sizePLu = size;
  return call(e, r);
}

// If the size request fails, bytes keeps its old content; if the flatten request fails, it has
// already been resized and overwritten.
PF_Err flatten(Effect& e, int16_t id, PF_Handle h, std::vector<uint8_t>& bytes) {
  uint32_t size = 0;
  if (const PF_Err err = flatSize(e, id, h, &size)) return err;
  bytes.assign(size, 0);
  PF_ArbParamsExtra r = request(PF_Arbitrary_FLATTEN_FUNC, id);
  r.u.flatten_func_params.arbH = h;
  r.u.flatten_func_params.buf_sizeLu = size;
  r.u.flatten_func_params.flat_dataPV = bytes.data();
  return call(e, r);
}

PF_Err unflatten(Effect& e, int16_t id, const void* bytes, uint32_t size, PF_Handle* out) {
  PF_ArbParamsExtra r = request(PF_Arbitrary_UNFLATTEN_FUNC, id);
  r.u.unflatten_func_params.buf_sizeLu = size;
  r.u.unflatten_func_params.flat_dataPV = bytes;
  r.u.unflatten_func_params.arbPH = out;
  return call(e, r);
}

// The position t goes to the effect as given, without clamping.
PF_Err interpolate(Effect& e, int16_t id, PF_Handle left, PF_Handle right, double t, PF_Handle* out) {
  PF_ArbParamsExtra r = request(PF_Arbitrary_INTERP_FUNC, id);
  r.u.interp_func_params.left_arbH = left;
  r.u.interp_func_params.right_arbH = right;
  r.u.interp_func_params.tF = t;
  r.u.interp_func_params.interpPH = out;
  return call(e, r);
}

PF_Err compare(Effect& e, int16_t id, PF_Handle a, PF_Handle b, PF_ArbCompareResult* result) {
  PF_ArbParamsExtra r = request(PF_Arbitrary_COMPARE_FUNC, id);
  r.u.compare_func_params.a_arbH = a;
  r.u.compare_func_params.b_arbH = b;
  r.u.compare_func_params.compareP = result;
  return call(e, r);
}

PF_Err print(Effect& e, int16_t id, PF_Handle h, std::string& text) {
  A_u_long size = 0;
  PF_ArbParamsExtra r = request(PF_Arbitrary_PRINT_SIZE_FUNC, id);
  r.u.print_size_func_params.arbH = h;
  r.u.print_size_func_params.print_sizePLu = &size;
  if (const PF_Err err = call(e, r)) return err;
  // The extra byte stays 0 as long as the effect keeps to the size it is told: for a size of 5 the
  // buffer has 6 bytes, so the text is terminated even if the effect writes no 0.
  std::vector<char> buf(size + 1, 0);
  // The request is built afresh because printing uses another member of the union than the size
  // request did.
  r = request(PF_Arbitrary_PRINT_FUNC, id);
  r.u.print_func_params.arbH = h;
  r.u.print_func_params.print_sizeLu = size;
  r.u.print_func_params.print_bufferPC = buf.data();
  const PF_Err err = call(e, r);
  // The text ends at the first 0 in the buffer, and it is assigned even when the print request
  // returned an error.
  text = buf.data();
  return err;
}

PF_Err scan(Effect& e, int16_t id, const std::string& text, PF_Handle* out) {
  PF_ArbParamsExtra r = request(PF_Arbitrary_SCAN_FUNC, id);
  r.u.scan_func_params.bufPC = text.data();
  r.u.scan_func_params.bytes_to_scanLu = A_u_long(text.size());
  r.u.scan_func_params.arbPH = out;
  return call(e, r);
}

}  // namespace arb

PF_Err printParamValue(Effect& e, int32_t index, std::string& text) {
  ParamStore& store = e.params();
  // This check must come first, since u.arb_d is meaningful only for an arbitrary-data parameter.
  if (!store.isArbitrary(index)) return PF_Err_INVALID_INDEX;
  return arb::print(e, store.at(index).def.u.arb_d.id, store.arbValue(index), text);
}

PF_Err scanParamValue(Effect& e, int32_t index, const std::string& text) {
  ParamStore& store = e.params();
  if (!store.isArbitrary(index)) return PF_Err_INVALID_INDEX;
  // The text is read into a new handle first, so the store is not touched unless the effect
  // accepted it.
  PF_Handle h = nullptr;
  if (const PF_Err err = arb::scan(e, store.at(index).def.u.arb_d.id, text, &h)) return err;
  return store.setArbValue(index, h);
}

// A parameter is added to out only once its value and all its keyframes are flattened. After an
// error, out holds the complete parameters before the failing one.
PF_Err saveArbitraryValues(Effect& e, std::vector<SavedArbitrary>& out) {
  out.clear();
  ParamStore& store = e.params();
  // Starts at 1 because parameter 0 is the effect's input layer.
  for (int32_t i = 1; i < store.size(); ++i) {
    if (!store.isArbitrary(i)) continue;
    const Param& p = store.at(i);
    const int16_t id = p.def.u.arb_d.id;
    SavedArbitrary s;
    s.index = i;
    // Two ids are in play: arb_d.id is what the effect receives with each request, while uu.id is
    // the disk id that loading matches on.
    s.diskId = p.def.uu.id;
    if (const PF_Err err = arb::flatten(e, id, store.arbValue(i), s.value)) return err;
    for (const ParamKey& k : p.keys) {
      SavedKey key;
      key.seconds = k.seconds;
      if (const PF_Err err = arb::flatten(e, id, k.value.arb_d.value, key.bytes)) return err;
      s.keys.push_back(std::move(key));
    }
    out.push_back(std::move(s));
  }
  return PF_Err_NONE;
}

PF_Err loadArbitraryValues(Effect& e, const std::vector<SavedArbitrary>& saved) {
  ParamStore& store = e.params();
  for (const SavedArbitrary& s : saved) {
    // The saved index is not consulted, so a parameter that has moved in the list is still found.
    const int32_t index = store.indexOfDiskId(s.diskId);
    if (!store.isArbitrary(index)) continue;
    const int16_t id = store.at(index).def.u.arb_d.id;
    PF_Handle value = nullptr;
    // Unflattening comes before any change to the store, so an error here leaves this parameter's
    // old value and keyframes in place.
    if (const PF_Err err = arb::unflatten(e, id, s.value.data(), uint32_t(s.value.size()), &value)) return err;
    store.setArbValue(index, value);
    store.clearKeys(index);
    for (const SavedKey& k : s.keys) {
      PF_Handle h = nullptr;
      // By now the value is replaced and the old keyframes are cleared, so an error here leaves
      // the new value with the keyframes restored so far.
      if (const PF_Err err = arb::unflatten(e, id, k.bytes.data(), uint32_t(k.bytes.size()), &h)) return err;
      store.setArbKey(index, k.seconds, h);
    }
  }
  return PF_Err_NONE;
}

namespace {

// Writes the lowest byte first whatever the machine's byte order: 0x01020304 becomes 04 03 02 01.
void put32(std::vector<uint8_t>& out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(uint8_t(v >> (8 * i)));
}

// The length goes in front, so three bytes of data take seven.
void putBytes(std::vector<uint8_t>& out, const std::vector<uint8_t>& b) {
  put32(out, uint32_t(b.size()));
  out.insert(out.end(), b.begin(), b.end());
}

// Reads what put32 and putBytes wrote. The position never passes the end of the input, which keeps
// in.size() - at from wrapping around. The input is held by reference and must outlive the reader.
struct Reader {
  const std::vector<uint8_t>& in;
  std::size_t at = 0;
  bool get32(uint32_t& v) {
    if (in.size() - at < 4) return false;
    v = 0;
    for (int i = 0; i < 4; ++i) v |= uint32_t(in[at + i]) << (8 * i);
    at += 4;
    return true;
  }
  bool getBytes(std::vector<uint8_t>& b) {
    uint32_t n;
    // The length is compared with what is left before anything is copied, so a wild length cannot
    // cause a huge allocation. On failure the position may already be past the length, so the
    // reader should then be given up.
    if (!get32(n) || in.size() - at < n) return false;
    b.assign(in.begin() + std::ptrdiff_t(at), in.begin() + std::ptrdiff_t(at + n));
    at += n;
    return true;
  }
};

}  // namespace

// Layout: a parameter count, then for each one its index, disk id, value, keyframe count and
// keyframes. One parameter with a 2-byte value and no keyframes takes 4 + 4 + 4 + (4 + 2) + 4 = 22
// bytes.
std::vector<uint8_t> encodeSaved(const std::vector<SavedArbitrary>& saved) {
  std::vector<uint8_t> out;
  put32(out, uint32_t(saved.size()));
  for (const SavedArbitrary& s : saved) {
    put32(out, uint32_t(s.index));
    put32(out, uint32_t(s.diskId));
    putBytes(out, s.value);
    put32(out, uint32_t(s.keys.size()));
    for (const SavedKey& k : s.keys) {
      uint64_t bits;
      // The time is stored as the raw bits of the double, low half first, so it comes back
      // exactly.
      std::memcpy(&bits, &k.seconds, 8);
      put32(out, uint32_t(bits));
      put32(out, uint32_t(bits >> 32));
      putBytes(out, k.bytes);
    }
  }
  return out;
}

// Everything is decoded into a local list, so saved keeps its old content whenever the answer is
// false.
bool decodeSaved(const std::vector<uint8_t>& bytes, std::vector<SavedArbitrary>& saved) {
  Reader r{bytes};
  std::vector<SavedArbitrary> out;
  uint32_t n;
  if (!r.get32(n)) return false;
  // The count is not used to reserve memory; one that is too large simply fails at the first read
  // past the end.
  for (uint32_t i = 0; i < n; ++i) {
    SavedArbitrary s;
    uint32_t index, diskId, keys;
    if (!r.get32(index) || !r.get32(diskId) || !r.getBytes(s.value) || !r.get32(keys)) return false;
    s.index = int32_t(index);
    s.diskId = int32_t(diskId);
    for (uint32_t k = 0; k < keys; ++k) {
      uint32_t lo, hi;
      SavedKey key;
      if (!r.get32(lo) || !r.get32(hi) || !r.getBytes(key.bytes)) return false;
      const uint64_t bits = uint64_t(lo) | (uint64_t(hi) << 32);
      std::memcpy(&key.seconds, &bits, 8);
      s.keys.push_back(std::move(key));
    }
    out.push_back(std::move(s));
  }
  // Bytes left over after the last parameter make the input inconsistent as well.
  if (r.at != bytes.size()) return false;
  saved = std::move(out);
  return true;
}

}  // namespace host
