/*
 * Answers the host's requests on opaque parameter values. arbitraryParamCallback looks up the
 * table row for the request's id, then dispatches on which_function. The row's kind decides how a
 * value is created, loaded, printed or scanned, while copying, comparing and flattening work on
 * the raw handle bytes whatever the kind. Where a request must produce a value, a null handle from
 * the helpers becomes an out-of-memory error. Nothing is remembered between calls.
 */
#include "hostapi/arbitrary.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "hostapi/param_handles.h"
#include "values/stored_forms.h"

namespace fl {
namespace {

// The initial values double as the answer for an id without a row: text, with a level that text
// never reads.
struct Target {
  int32_t kind = kParamText;
  float level = 1.0f;  // the constant level of a curve row
};

// The first row matching both id and an arbitrary kind wins. extra[0] is taken along for every
// kind, but only the curve branches use it as a level.
Target findRow(int16_t id, const ParamSpec* rows, int32_t count) {
  if (rows)
    for (int32_t i = 0; i < count; ++i)
      if (rows[i].diskId == int32_t(id) && isArbitraryKind(rows[i].kind)) return {rows[i].kind, rows[i].extra[0]};
  return {};
}

// A curve starts flat at its row's level, a gradient as preset 0 and text as the empty string.
// unflattenValue falls back to the same values, so keep the two in step.
PF_Handle defaultValue(PF_InData* in, const Target& t) {
  if (t.kind == kParamCurve) {
    Curve c;
    setCurveConstant(c, t.level);
    return newCurveHandle(in, c);
  }
  if (t.kind == kParamGradient) {
    Gradient g;
    setGradientPreset(0, g);
    return newGradientHandle(in, g);
  }
  return newTextHandle(in, std::string());
}

// A new handle holding the bytes of `src`; null when anything cannot be had.
PF_Err copyHandle(PF_InData* in, PF_Handle src, PF_Handle* dst) {
  PF_UtilCallbacks* u = in->utils;
  const uint64_t size = u->host_get_handle_size(src);
  const void* p = u->host_lock_handle(src);
  if (!p) return PF_Err_OUT_OF_MEMORY;
  *dst = newBlobHandle(in, p, std::size_t(size));
  // Unlocked before the result is looked at, so src is released whether or not the new handle
  // could be made.
  u->host_unlock_handle(src);
  return *dst ? PF_Err_NONE : PF_Err_OUT_OF_MEMORY;
}

// Curve or gradient bytes that do not parse are replaced by the row's default instead of raising
// an error, so the only failure left to the caller is a null handle.
PF_Handle unflattenValue(PF_InData* in, const Target& t, const void* bytes, std::size_t size) {
  if (t.kind == kParamCurve) {
    Curve c;
    if (!unflattenCurve(bytes, size, c)) setCurveConstant(c, t.level);
    return newCurveHandle(in, c);
  }
  if (t.kind == kParamGradient) {
    Gradient g;
    if (!unflattenGradient(bytes, size, g)) setGradientPreset(0, g);
    return newGradientHandle(in, g);
  }
  // Text bytes are copied as they are, without parsing. Seven bytes or fewer, or a null pointer,
  // give an empty text; eight is the shortest block kept.
  if (bytes && size > 7) return newBlobHandle(in, bytes, size);
  return newTextHandle(in, std::string());
}

// The bytes in a curve or gradient handle are parsed in place by the same functions that load
// flattened data. A null handle, a failed lock or unparsable bytes print as an empty string, not
// as an error.
std::string printValue(PF_InData* in, const Target& t, PF_Handle h) {
  if (t.kind == kParamText) return readTextHandle(in, h);
  if (!h) return {};
  PF_UtilCallbacks* u = in->utils;
  const uint64_t size = u->host_get_handle_size(h);
  const void* p = u->host_lock_handle(h);
  if (!p) return {};
  std::string text;
  if (t.kind == kParamCurve) {
    Curve c;
    if (unflattenCurve(p, std::size_t(size), c)) text = printCurve(c);
  } else {
    Gradient g;
    if (unflattenGradient(p, std::size_t(size), g)) text = printGradient(g);
  }
  u->host_unlock_handle(h);
  return text;
}

// A null handle counts as size 0, so it equals another null or an empty handle. Otherwise sizes
// and bytes must match exactly. A failed lock is reported as not equal, with no error.
PF_Err compareValues(PF_InData* in, PF_Handle a, PF_Handle b, PF_ArbCompareResult* result) {
  PF_UtilCallbacks* u = in->utils;
  const uint64_t sa = a ? u->host_get_handle_size(a) : 0;
  const uint64_t sb = b ? u->host_get_handle_size(b) : 0;
  bool equal = false;
  if (sa == sb && sa == 0) {
    equal = true;
  } else if (sa == sb) {
    const void* pa = u->host_lock_handle(a);
    // b is locked only once a is, and the unlocks below test each pointer, so every successful
    // lock is undone exactly once.
    const void* pb = pa ? u->host_lock_handle(b) : nullptr;
    equal = pa && pb && std::memcmp(pa, pb, std::size_t(sa)) == 0;
    if (pb) u->host_unlock_handle(b);
    if (pa) u->host_unlock_handle(a);
  }
  *result = equal ? PF_ArbCompare_EQUAL : PF_ArbCompare_NOT_EQUAL;
  return PF_Err_NONE;
}

}  // namespace

PF_Err arbitraryParamCallback(PF_InData* in, PF_OutData*, PF_ParamDef*[], PF_ArbParamsExtra* extra,
                              const ParamSpec* rows, int32_t count) {
  if (!extra) return PF_Err_BAD_CALLBACK_PARAM;
  if (!in || !in->utils) return PF_Err_INVALID_CALLBACK;
  PF_UtilCallbacks* u = in->utils;
  const Target t = findRow(extra->id, rows, count);
  auto& a = extra->u;
  switch (extra->which_function) {
    case PF_Arbitrary_NEW_FUNC: {
      if (!a.new_func_params.arbPH) return PF_Err_BAD_CALLBACK_PARAM;
      *a.new_func_params.arbPH = defaultValue(in, t);
      return *a.new_func_params.arbPH ? PF_Err_NONE : PF_Err_OUT_OF_MEMORY;
    }
    case PF_Arbitrary_DISPOSE_FUNC:
      if (a.dispose_func_params.arbH) u->host_dispose_handle(a.dispose_func_params.arbH);
      return PF_Err_NONE;
    case PF_Arbitrary_COPY_FUNC: {
      PF_Handle* dst = a.copy_func_params.dst_arbPH;
      if (!dst) return PF_Err_BAD_CALLBACK_PARAM;
      *dst = nullptr;
      // Copying a null value succeeds and leaves the destination null.
      if (!a.copy_func_params.src_arbH) return PF_Err_NONE;
      return copyHandle(in, a.copy_func_params.src_arbH, dst);
    }
    case PF_Arbitrary_FLAT_SIZE_FUNC: {
      if (!a.flat_size_func_params.flat_data_sizePLu) return PF_Err_BAD_CALLBACK_PARAM;
      PF_Handle h = a.flat_size_func_params.arbH;
      *a.flat_size_func_params.flat_data_sizePLu = h ? A_u_long(u->host_get_handle_size(h)) : 0;
      return PF_Err_NONE;
    }
    case PF_Arbitrary_FLATTEN_FUNC: {
      PF_Handle h = a.flatten_func_params.arbH;
      if (!h) return PF_Err_NONE;
      const uint64_t size = u->host_get_handle_size(h);
      // Checked before anything is written, so a buffer that is too small stays untouched. An
      // empty value then succeeds even without a buffer.
      if (size > a.flatten_func_params.buf_sizeLu) return PF_Err_INTERNAL_STRUCT_DAMAGED;
      if (size == 0) return PF_Err_NONE;
      if (!a.flatten_func_params.flat_dataPV) return PF_Err_INTERNAL_STRUCT_DAMAGED;
      const void* p = u->host_lock_handle(h);
      if (!p) return PF_Err_OUT_OF_MEMORY;
      std::memcpy(a.flatten_func_params.flat_dataPV, p, std::size_t(size));
      u->host_unlock_handle(h);
      return PF_Err_NONE;
    }
    case PF_Arbitrary_UNFLATTEN_FUNC: {
      PF_Handle* dst = a.unflatten_func_params.arbPH;
      if (!dst) return PF_Err_BAD_CALLBACK_PARAM;
      *dst = unflattenValue(in, t, a.unflatten_func_params.flat_dataPV, a.unflatten_func_params.buf_sizeLu);
      return *dst ? PF_Err_NONE : PF_Err_OUT_OF_MEMORY;
    }
    case PF_Arbitrary_INTERP_FUNC: {
      PF_Handle* dst = a.interp_func_params.interpPH;
      if (!dst) return PF_Err_BAD_CALLBACK_PARAM;
      *dst = nullptr;
      // Values hold between keyframes.
      PF_Handle chosen = a.interp_func_params.tF < 1.0 ? a.interp_func_params.left_arbH : a.interp_func_params.right_arbH;
      // For example, tF 0.99 still copies the left key and 1.0 the right. Unlike in a copy
      // request, a null source is an error here.
      if (!chosen) return PF_Err_OUT_OF_MEMORY;
      return copyHandle(in, chosen, dst);
    }
    case PF_Arbitrary_COMPARE_FUNC:
      if (!a.compare_func_params.compareP) return PF_Err_BAD_CALLBACK_PARAM;
      return compareValues(in, a.compare_func_params.a_arbH, a.compare_func_params.b_arbH,
                           a.compare_func_params.compareP);
    case PF_Arbitrary_PRINT_SIZE_FUNC: {
      if (!a.print_size_func_params.print_sizePLu) return PF_Err_BAD_CALLBACK_PARAM;
      *a.print_size_func_params.print_sizePLu = A_u_long(printValue(in, t, a.print_size_func_params.arbH).size() + 1);
      return PF_Err_NONE;
    }
    case PF_Arbitrary_PRINT_FUNC: {
      // The text is built afresh here and in the size request above, which adds 1 for the
      // terminator.
      const std::string text = printValue(in, t, a.print_func_params.arbH);
      const A_u_long size = a.print_func_params.print_sizeLu;
      char* buf = a.print_func_params.print_bufferPC;
      if (size != 0 && buf) {
        // Longer text is cut to fit: a size of 5 takes four characters and the terminator. The
        // test for 0 above keeps size - 1 from wrapping.
        const std::size_t n = std::min<std::size_t>(text.size(), size - 1);
        std::memcpy(buf, text.data(), n);
        buf[n] = 0;
      }
      return PF_Err_NONE;
    }
    case PF_Arbitrary_SCAN_FUNC: {
      PF_Handle* dst = a.scan_func_params.arbPH;
      if (!dst) return PF_Err_BAD_CALLBACK_PARAM;
      const char* p = a.scan_func_params.bufPC;
      // Built from pointer and length, so the host's buffer need not be null-terminated.
      const std::string text = p ? std::string(p, a.scan_func_params.bytes_to_scanLu) : std::string();
      PF_Handle h = nullptr;
      if (t.kind == kParamCurve) {
        Curve c;
        // Returning here leaves *dst unwritten; it is set only once a handle exists.
        if (!scanCurve(text, c)) return PF_Err_CANNOT_PARSE_KEYFRAME_TEXT;
        h = newCurveHandle(in, c);
      } else if (t.kind == kParamGradient) {
        Gradient g;
        if (!scanGradient(text, g)) return PF_Err_CANNOT_PARSE_KEYFRAME_TEXT;
        h = newGradientHandle(in, g);
      } else {
        h = newTextHandle(in, text);
      }
      if (!h) return PF_Err_OUT_OF_MEMORY;
      *dst = h;
      return PF_Err_NONE;
    }
    // Other requests report success and change nothing.
    default:
      return PF_Err_NONE;
  }
}

}  // namespace fl
