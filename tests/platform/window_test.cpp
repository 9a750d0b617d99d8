// The desktop layer: what it asks of the window stand-in the process offers, and what it
// answers when there is none.
#include <gtest/gtest.h>

#include <cmath>

#include "host/host.h"
#include "platform/window.h"

namespace {

TEST(DesktopWindow, WithoutAStandInThereIsNoMenu) {
  ASSERT_FALSE(host::Host::exists());
  EXPECT_EQ(fl::showPopupMenu({"One", "Two"}, 0, 0), -2);
  EXPECT_EQ(fl::desktopDoubleClickMs(), 0u);
  const int64_t a = fl::steadyNowNs();
  EXPECT_LE(a, fl::steadyNowNs());
}

TEST(DesktopWindow, MenuPlacedByTheWindowsDpi) {
  host::Host h;
  h.window.cursorX = 100;
  h.window.cursorY = 50;
  struct Case {
    uint32_t dpi;
    float dx, dy;
    int32_t x, y;
  };
  const Case cases[] = {
      {96, -9, 18, 91, 68},   {144, -9, 18, 86, 77},   // 1.5 times: -13.5 and 27 rounded away from 0
      {500, -9, 18, 91, 68},  {0, -9, 18, 91, 68},     // outside 72..480 the scale is 1
      {96, 400, 18, 100, 50}, {96, NAN, 18, 100, 50},  // too far or not a number: at the pointer
  };
  for (const Case& c : cases) {
    h.window.dpi = c.dpi;
    h.window.answerMenu({1, nullptr});
    EXPECT_EQ(fl::showPopupMenu({"One", "Two"}, c.dx, c.dy), 1);
    EXPECT_EQ(h.window.menus().back().x, c.x) << c.dpi << " " << c.dx;
    EXPECT_EQ(h.window.menus().back().y, c.y) << c.dpi << " " << c.dx;
  }
  EXPECT_EQ(h.window.menus().back().items, (std::vector<std::string>{"One", "Two"}));
  // Dismissed, not made, or no window of this thread.
  h.window.answerMenu({-1, nullptr});
  EXPECT_EQ(fl::showPopupMenu({"One"}, 0, 0), -1);
  h.window.answerMenu({-2, nullptr});
  EXPECT_EQ(fl::showPopupMenu({"One"}, 0, 0), -2);
  h.window.hasWindow = false;
  EXPECT_EQ(fl::showPopupMenu({"One"}, 0, 0), -2);

  h.window.doubleClickMs = 700;
  EXPECT_EQ(fl::desktopDoubleClickMs(), 700u);
  const int64_t t = fl::steadyNowNs();
  h.window.wait(25);
  EXPECT_EQ(fl::steadyNowNs() - t, 25000000);
}

}  // namespace
