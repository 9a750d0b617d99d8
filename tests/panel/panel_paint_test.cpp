// Painting: layouts worked by hand from the panel's rules, and pixel probes on canvases painted
// from states reached through the view's own operations on AeHost over the headless host.
#include <gtest/gtest.h>

#include <cmath>

#include "node_kinds.h"
#include "panel/canvas.h"
#include "panel/font.h"
#include "panel/logo.h"
#include "panel/panel_geometry.h"
#include "panel/panel_paint.h"
#include "panel/panel_view.h"
#include "panel_fixture.h"
#include "pixel_words.h"

namespace fl::panel {
namespace {

using namespace fltest::kinds;

using fltest::grey;
using fltest::rgb;

TEST(PanelLayout, NoLayerLogoAndHint) {
  const Image& logo = decodeLogo();
  ASSERT_EQ(logo.width, 760);
  // 400 x 500: d = 314, e = 428 x 314 / 760 = 176.83, top = (500 - 33 - 176.83 - 40) / 2 + 33 = 158.08
  const NoLayerLayout tall = layoutNoLayer(400, 500, logo);
  EXPECT_FLOAT_EQ(tall.d, 314);
  EXPECT_NEAR(tall.e, 176.83, 0.01);
  EXPECT_EQ(tall.logoX, 62);
  EXPECT_EQ(tall.logoY, 158);
  EXPECT_EQ(tall.baseline, 363);
  // 400 x 250: e = 250 - 123 = 127, d = 760 x 127 / 428 = 225.51, top = 25 + 33
  const NoLayerLayout low = layoutNoLayer(400, 250, logo);
  EXPECT_FLOAT_EQ(low.e, 127);
  EXPECT_NEAR(low.d, 225.51, 0.01);
  EXPECT_EQ(low.logoX, 106);
  EXPECT_EQ(low.logoY, 58);
  EXPECT_EQ(low.baseline, 213);
  // An empty logo has no size, and the hint still finds its place.
  const NoLayerLayout none = layoutNoLayer(400, 500, Image{});
  EXPECT_EQ(none.e, 0);
  EXPECT_EQ(none.baseline, nearest((500 - 33 - 40) * 0.5f + 33 + 28));
}

TEST(PanelLayout, ToolbarTipAndHelpCard) {
  PanelView v(nullptr);
  v.width = 400;
  v.height = 500;
  EXPECT_EQ(v.toolbarTipRect().w, 0);  // nothing hovered
  v.hoveredButton = 0;
  const float t = nearest(semiboldFont().measure(13.5f, 1, "Emitter"));
  RectF r = v.toolbarTipRect();
  EXPECT_EQ(r.x, 41);
  EXPECT_EQ(r.y, 40);  // 33 + 6.5 = 39.5 -> 40
  EXPECT_EQ(r.w, t + 21);
  EXPECT_EQ(r.h, 23);
  v.hoveredButton = 7;
  EXPECT_EQ(v.toolbarTipRect().y, 299);  // 33 + 259 + 6.5 = 298.5 -> 299
  v.height = 300;
  EXPECT_EQ(v.toolbarTipRect().y, 275);  // h - 25
  v.helpOpen = true;
  EXPECT_EQ(v.toolbarTipRect().w, 0);

  v.width = 500;
  v.height = 800;
  const float g = 428.0f * 396 / 760;  // 223.01
  // The help text at 396 px, size 13, counted from the face's advances by hand: 21 lines.
  const float lines = float(wrapText(regularFont(), kHelpText, 396).size());
  ASSERT_EQ(lines, 21);
  RectF card = layoutHelpCard(v);
  EXPECT_EQ(card.x, 40);
  EXPECT_EQ(card.w, 420);
  const float full = g + 48 + 18 * lines + 52;
  ASSERT_LE(full, 776);
  EXPECT_FLOAT_EQ(card.h, full);
  // Short: the logo gives up its height before the text does.
  v.height = 600;
  card = layoutHelpCard(v);
  EXPECT_FLOAT_EQ(card.h, full - std::min(full - 576, g));
  // 223.01 + 48 + 378 + 52 = 701.01 does not fit 576: the logo gives up 125.01 and the card is 576.
  EXPECT_NEAR(full, 701.01, 0.01);
  EXPECT_FLOAT_EQ(card.h, 576);
  EXPECT_EQ(card.y, 12);
  const HelpLogo lg = helpLogoSize(card, size_t(lines), decodeLogo());
  EXPECT_NEAR(lg.h, std::max(0.0f, card.h - (18 * lines + 100)), 1e-3);
  EXPECT_NEAR(lg.h, 98, 1e-3);  // 576 - (378 + 100)
  EXPECT_NEAR(lg.w, 174.02, 0.01);  // 760 x 98 / 428
}

TEST(PanelLayout, WrapTextAndTheCompNameLimit) {
  const PanelFont& f = regularFont();
  EXPECT_EQ(wrapText(f, "a  b", 1000), std::vector<std::string>{"a  b"});
  // Two blanks give an empty word: it is kept inside a line, and starts (then yields) an empty one.
  EXPECT_EQ(wrapText(f, "a  b", 1), (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(wrapText(f, "Supercalifragilistic", 10), std::vector<std::string>{"Supercalifragilistic"});
  EXPECT_EQ(wrapText(f, "x\n\ny", 1000), (std::vector<std::string>{"x", "", "y"}));
  EXPECT_EQ(wrapText(f, "", 1000), std::vector<std::string>{""});
  // min(c, max(40, m - (b + 36) - min(0.6 m, n))) + 0.5
  EXPECT_FLOAT_EQ(compNameLimit(100, 5, 50, 200), 100.5f);  // 200 - 41 - 50 = 109 leaves c whole
  EXPECT_FLOAT_EQ(compNameLimit(300, 5, 50, 200), 109.5f);
  EXPECT_FLOAT_EQ(compNameLimit(300, 5, 500, 200), 40.5f);  // 200 - 41 - 120 = 39 -> 40
}

TEST(PanelLayout, NodeNamesNarrowThenElide) {
  PanelFont& f = semiboldFont();
  const float all = regularFont().measure(13, 1, "all");
  const NodeNameLayout plain = nodeNameLayout("Emitter", false);
  EXPECT_FLOAT_EQ(plain.widthScale, 0.87f);
  EXPECT_FLOAT_EQ(plain.limit, 104);
  EXPECT_FLOAT_EQ(nodeNameLayout("Force", true).limit, 104 - 6 - all);
  // Somewhat too wide: narrowed until it just fits.
  std::string mid;
  for (const char* name : {"Particle sparks", "Particles sparks", "Glowing sparks", "Sparks and dust"})
    if (const float w = f.measure(19, 0.87f, name); w > 104 && w * 0.74f / 0.87f < 104) mid = name;
  ASSERT_FALSE(mid.empty());
  const float wide = f.measure(19, 0.87f, mid);
  const NodeNameLayout narrowed = nodeNameLayout(mid, false);
  EXPECT_NEAR(narrowed.widthScale, 104 * 0.87f / wide, 1e-6);
  EXPECT_NEAR(f.measure(19, narrowed.widthScale, mid), 104, 0.01);
  EXPECT_EQ(elideText(f, 19, narrowed.widthScale, mid, narrowed.limit), mid);
  // Far too wide: 0.74, then elided.
  const std::string longName = "Trail sparks from the auxiliary emitter";
  const NodeNameLayout floor = nodeNameLayout(longName, false);
  EXPECT_FLOAT_EQ(floor.widthScale, 0.74f);
  const std::string shown = elideText(f, 19, 0.74f, longName, floor.limit);
  EXPECT_EQ(shown.substr(shown.size() - 3), "\xE2\x80\xA6");
  EXPECT_LE(f.measure(19, 0.74f, shown), 104);
}

class PanelPaintTest : public fltest::PanelHostFixture {
 protected:
  void SetUp() override {
    PanelHostFixture::SetUp();
    view = std::make_unique<PanelView>(ae.get());
    view->width = 560;
    view->height = 400;
    host::setSelected(h.project, layer(1), true);
    addEffect(1, M);
  }
  // Emitter over Particle on one vertical line (x 245); Force to the right (wire at y 278).
  void graph(bool forceOn = true) {
    addEffect(1, E, {1, 0, 130, 92});
    addEffect(1, P, {2, 1, 130, 228});
    addEffect(1, F, {3, 2, 346, 228}, forceOn);
    view->reload();
  }
  Canvas painted(float scale = 1) const {
    Canvas c;
    c.resize(int32_t(view->width * scale), int32_t(view->height * scale), scale);
    view->paint(c);
    return c;
  }
  std::unique_ptr<PanelView> view;
};

TEST_F(PanelPaintTest, GraphColours) {
  graph();
  Canvas c = painted();
  EXPECT_EQ(c.pixel(500, 380), grey(12));   // background
  EXPECT_EQ(c.pixel(310, 130), grey(25));   // box fill
  EXPECT_EQ(c.pixel(200, 125), grey(52));   // outline, width 1
  EXPECT_EQ(c.pixel(200, 126), grey(25));
  // Wires at scale 2, where a width of 1 covers two device columns fully: the Emitter's wire
  // runs at device x 490, the Force's at device y 556.
  c = painted(2);
  EXPECT_EQ(c.pixel(489, 420), grey(200));
  EXPECT_EQ(c.pixel(712, 555), grey(165));

  view->mouseMove(245, 210, 0);  // over the Emitter's wire
  ASSERT_EQ(view->hoveredWire, 0);
  c = painted(2);
  EXPECT_EQ(c.pixel(489, 420), rgb(229, 72, 77));

  view->mouseDown(300, 140, 0, 1);  // the Emitter, selected
  view->mouseUp(300, 140, 0);
  c = painted();
  EXPECT_EQ(c.pixel(200, 125), grey(250));
  EXPECT_EQ(c.pixel(200, 126), grey(250));  // width 2
  EXPECT_EQ(c.pixel(200, 127), grey(25));
  view->pendingActions.clear();
}

TEST_F(PanelPaintTest, DropTargetAndRefusedTarget) {
  graph();
  view->mouseDown(200, 152, 0, 1);  // the Emitter's output band
  view->mouseMove(300, 280, 0);     // over the Particle
  Canvas c = painted();
  EXPECT_EQ(c.pixel(200, 261), rgb(64, 150, 243));
  view->mouseMove(470, 285, 0);  // over the Force: refused
  c = painted();
  EXPECT_EQ(c.pixel(470, 261), grey(52));
  EXPECT_EQ(c.pixel(200, 261), grey(52));
  view->cancelGesture();
}

TEST_F(PanelPaintTest, ModifierWireOffAndTheLock) {
  graph(false);
  Canvas c = painted(2);
  EXPECT_EQ(c.pixel(712, 555), grey(105));
  // The lock's right leg ends at 18.2 open and 20.2 locked (round ends of 0.8): device row 39
  // (logical 19.75) is lit only when locked; the left leg shows the colour.
  EXPECT_EQ(c.pixel(23, 39), grey(12));
  EXPECT_EQ(c.pixel(10, 37), grey(200));
  view->mouseDown(8, 15, 0, 1);
  ASSERT_TRUE(view->locked);
  c = painted(2);
  EXPECT_EQ(c.pixel(23, 39), grey(200));
}

TEST_F(PanelPaintTest, WithoutAGraphAndWhenNarrow) {
  host::setSelected(h.project, layer(1), false);
  view->reload();
  ASSERT_FALSE(view->snapshot.valid);
  Canvas c = painted(2);
  EXPECT_EQ(c.pixel(10, 37), grey(80));  // the lock dimmed
  view->width = 30;
  c = painted(1);
  EXPECT_EQ(c.width, 30);
  EXPECT_EQ(c.pixel(25, 3), grey(19));  // the header still drawn
  EXPECT_EQ(c.pixel(2, 34), grey(47));  // the toolbar's first button's top line
}

TEST_F(PanelPaintTest, PaintingIsDeterministic) {
  graph();
  view->mouseMove(245, 210, 0);
  const Canvas a = painted(1.5f), b = painted(1.5f);
  EXPECT_EQ(a.pixels, b.pixels);
}

}  // namespace
}  // namespace fl::panel
