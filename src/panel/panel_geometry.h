// Where things are on the panel, in logical pixels: the areas, node boxes and their dots, the
// straight wires between boxes, the toolbar and header buttons and the help card. The hit tests
// and the painting both read these, so what is drawn is what takes the click.
#pragma once
#include <cmath>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "geometry/vec.h"
#include "panel/graph.h"

namespace fl::panel {

class PanelFont;
class PanelView;

constexpr float kHeaderHeight = 33, kToolbarWidth = 38;
constexpr float kBoxWidth = 154, kBoxHeight = 34;
constexpr float kDotReachSquared = 64;  // a dot takes points within 8
constexpr float kWireReach = 4;
constexpr float kButtonTop = 33, kButtonStep = 37, kButtonHeight = 36;
constexpr float kLockWidth = 20, kHeaderButtonHeight = 31;
// The node kinds the eight toolbar buttons add, top to bottom.
constexpr int32_t kToolbarKinds[8] = {1, 2, 4, 8, 16, 32, 64, 128};

// The maker's web address, which the help card's link button shows and opens. A placeholder.
inline constexpr const char* kMakerAddress = "flarion.example";
extern const char* const kHelpText;

struct RectF {
  float x = 0, y = 0, w = 0, h = 0;
  // left <= x < left + width, likewise for y
  bool contains(float px, float py) const { return px >= x && px < x + w && py >= y && py < y + h; }
};

struct NodeBox {
  float left = 0, top = 0, right = 0, bottom = 0;
  bool contains(float x, float y) const { return x >= left && x <= right && y >= top && y <= bottom; }  // edges in
};

NodeBox screenBox(const GraphNode& n, V2 pan);
// Side 0 top, 1 right, 2 bottom, 3 left.
V2 dotPoint(const NodeBox& b, int32_t side);

struct WireSegment {
  V2 start, end;
  int32_t fromSide = 0, toSide = 0;
};
WireSegment wireSegment(const NodeBox& from, const NodeBox& to);
// Distance from p to the segment ab; a segment of no length measures to a.
float segmentDistance(V2 p, V2 a, V2 b);

// The toolbar button under the point, or -1.
int32_t toolbarButtonAt(float x, float y);
RectF lockButton();
// The Help button for a view `width` wide: its left edge is width - 18 - the label's width.
RectF helpButton(float width);
float helpLabelWidth();

RectF layoutHelpCard(const PanelView& view);
RectF okButton(const RectF& card);
RectF linkButton(const RectF& card);

// Lines of `text` at `width` (size 13, width scale 1): paragraphs at line feeds, words at single
// blanks; a word wider than the width stays whole.
std::vector<std::string> wrapText(const PanelFont& font, std::string_view text, float width);

// The nearest integer, halves away from zero, as a float.
inline float nearest(float v) { return float(std::round(double(v))); }

}  // namespace fl::panel
