// The one undo history that scripts' edits (reverts) and the suites' edits (whole copies) share.
#include "host/undo.h"

#include <gtest/gtest.h>

namespace {

// A change as a script makes it: sets the viewer comp and records how to put the old one back.
void scriptSet(host::UndoHistory& u, host::Project& p, int32_t comp) {
  u.recordChange("setComp", [old = p.viewerComp](host::Project& q) { q.viewerComp = old; });
  p.viewerComp = comp;
}
// A change as a suite makes it: announced before, undone by the copy taken then.
void suiteSet(host::UndoHistory& u, host::Project& p, int32_t comp) {
  u.willChange("Set", p);
  p.viewerComp = comp;
}

TEST(UndoHistory, ScriptAndSuiteChangesInOneGroupUndoTogether) {
  host::UndoHistory u;
  host::Project p;
  p.viewerComp = 1;
  u.beginGroup("Flarion: outer");
  scriptSet(u, p, 2);
  u.beginGroup("inner");  // folds into the outer group
  suiteSet(u, p, 3);
  scriptSet(u, p, 4);
  suiteSet(u, p, 5);
  u.endGroup();
  u.endGroup();
  scriptSet(u, p, 6);  // outside any group: a step of its own
  EXPECT_EQ(u.steps(), (std::vector<std::string>{"Flarion: outer", "setComp"}));
  ASSERT_TRUE(u.undo(p));
  EXPECT_EQ(p.viewerComp, 5);
  ASSERT_TRUE(u.undo(p));
  EXPECT_EQ(p.viewerComp, 1);
  EXPECT_FALSE(u.undo(p));
}

TEST(UndoHistory, EmptyGroupsLeaveNoStepAndUndoClosesAnOpenGroup) {
  host::UndoHistory u;
  host::Project p;
  u.endGroup();  // without a begin: ignored
  u.beginGroup("nothing");
  u.endGroup();
  EXPECT_TRUE(u.steps().empty());
  u.beginGroup("open");
  suiteSet(u, p, 7);
  u.beginGroup("inner");
  EXPECT_EQ(u.openGroups(), 2);
  ASSERT_TRUE(u.undo(p));
  EXPECT_EQ(p.viewerComp, 0);
  EXPECT_EQ(u.openGroups(), 0);
  scriptSet(u, p, 8);  // a new step, not the undone group's
  EXPECT_EQ(u.steps(), std::vector<std::string>{"setComp"});
}

TEST(UndoHistory, KeepsTheNewestSteps) {
  host::UndoHistory u;
  host::Project p;
  for (int32_t i = 1; i <= int32_t(host::UndoHistory::kMaxSteps) + 5; ++i) suiteSet(u, p, i);
  EXPECT_EQ(u.steps().size(), host::UndoHistory::kMaxSteps);
  while (u.undo(p)) {
  }
  EXPECT_EQ(p.viewerComp, 5);  // the first five steps went
}

}  // namespace
