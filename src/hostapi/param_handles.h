// Stored forms moved in and out of host memory handles. Every maker gives null when the
// host cannot allocate or lock; the caller turns that into the out-of-memory code.
#pragma once
#include <cstddef>
#include <string>

#include "values/curve.h"
#include "pf_effect.h"

namespace fl {

// A handle of exactly 8 + n bytes holding the text blob of `text`.
PF_Handle newTextHandle(PF_InData* in, const std::string& text);
// A handle holding `bytes` as they are.
PF_Handle newBlobHandle(PF_InData* in, const void* bytes, std::size_t length);
// 528 bytes holding the flat form.
PF_Handle newCurveHandle(PF_InData* in, const Curve& c);
PF_Handle newGradientHandle(PF_InData* in, const Gradient& g);

// The text of a text-blob handle; empty for a null, short, unlockable or damaged handle.
std::string readTextHandle(PF_InData* in, PF_Handle h);

}  // namespace fl
