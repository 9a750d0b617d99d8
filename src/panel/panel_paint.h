// The painting's layouts that tests and the panel's pictures check, and the card button.
#pragma once
#include <cstddef>
#include <string>
#include <string_view>

#include "panel/canvas.h"
#include "panel/panel_geometry.h"

namespace fl::panel {

extern const char* const kToolbarNames[8];

// The state without a layer: the logo's size d x e, its place, and the hint's baseline.
struct NoLayerLayout {
  float d = 0, e = 0, top = 0, logoX = 0, logoY = 0, baseline = 0;
};
NoLayerLayout layoutNoLayer(float width, float height, const Image& logo);

// The help card's logo, shrunk first when the card is short.
struct HelpLogo {
  float w = 0, h = 0;
};
HelpLogo helpLogoSize(const RectF& card, size_t lines, const Image& logo);

// The header's room for the comp name from the widths of the comp name c, "|" b and the layer
// name n, with m the room left of the Help button less 36.
float compNameLimit(float c, float b, float n, float m);

// A node's name: narrowed from width scale 0.87 down to 0.74 to fit its room (104, less 6 and
// the width of "all" on a modifier acting on every system), then elided to it.
struct NodeNameLayout {
  float widthScale = 0.87f;
  float limit = 104;
};
NodeNameLayout nodeNameLayout(const std::string& name, bool showsAll);

// A help card button; returns the label's width.
float drawButton(Canvas& canvas, const RectF& rect, std::string_view text);

}  // namespace fl::panel
