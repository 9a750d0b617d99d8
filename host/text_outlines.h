// A text layer's glyph outlines from its real font (FreeType, the family found through
// fontconfig): one closed outline per glyph contour, quadratic pieces raised exactly to
// cubics, in full-resolution layer pixels with y down.
#pragma once
#include <string>
#include <vector>

#include "host/bezier.h"
#include "host/project.h"

namespace host {

// The source text at a layer time: keys hold until the next.
std::string textAt(const TextLayer& t, double layerTime);

// The outlines at a layer time. The pen starts at the baseline start and moves by each glyph's
// advance; a line feed starts a new line 1.2 sizes lower. False with a reason when the font
// cannot be found or read.
bool textOutlines(const TextLayer& t, double layerTime, std::vector<PathOutline>& out, std::string& error);

}  // namespace host
