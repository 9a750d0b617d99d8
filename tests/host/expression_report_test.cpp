// What the host says of failing stream expressions, on the Emitter's Origin Z of the main-effect
// example: each failure reported once per text and run, with the place a time stop names and the
// first line of the engine's message, bounded; the stream keeps its value before. A text that
// holds too much memory is stopped, blamed like a text that takes too much time (on the
// evaluation that took the memory, not on an honest text that only read it), reported once and
// switched off for the run.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/host.h"
#include "host/layer_xform.h"
#include "host/project_file.h"
#include "support/support.h"

namespace {

constexpr int kEmitterOriginZ = 5;  // by its place in the Emitter's list
const std::string kOriginZPlace = "layer \"Particles\", effect 2 \"Emitter\", parameter 6";
const std::string kPositionPlace = "layer \"Particles\", position";

class ExpressionReports : public ::testing::Test {
 protected:
  void SetUp() override {
    h.project = host::loadProjectFile(fltest::fixturePath("../../examples/main-effect.json"), host::installedEffects());
    comp = host::findComp(h.project, 2);
    ASSERT_NE(comp, nullptr);
    layer = host::findLayer(*comp, 1);
    ASSERT_NE(layer, nullptr);
    ASSERT_EQ(layer->effects.at(1).matchName, "VXFL Emitter");
    h.expressions.reportFailuresTo([this](const std::string& line) { reports.push_back(line); });
  }
  host::Stream& originZ() { return layer->effects.at(1).params.at(kEmitterOriginZ); }
  void setOriginZ(const std::string& text) {
    originZ().expression = text;
    originZ().expressionEnabled = !text.empty();
  }
  double evalOriginZ(double t = 1) { return h.expressions.evaluate(*comp, *layer, originZ(), t)[0]; }
  // The layer's position, made its own stream to carry an expression.
  host::Stream& position(const std::string& text) {
    const int32_t number = host::transformStreamNamed("position")->number;
    host::Stream& s = layer->transform[number] = host::transformStream(*layer, number);
    s.expression = text;
    s.expressionEnabled = true;
    return s;
  }
  std::string lastError() const {
    const auto e = h.expressions.errors();
    return e.empty() ? "" : e.back();
  }

  std::vector<std::string> reports;  // before the host, which holds the function that fills it
  host::Host h;
  host::Comp* comp = nullptr;
  host::Layer* layer = nullptr;
};

// Each kind of failure gives one line, whatever the number of evaluations: a typo, a throw, the
// bounded built-ins' refusal, a result of the wrong shape or not finite, and a cycle.
TEST_F(ExpressionReports, EachFailingTextReportedOnce) {
  setOriginZ("");
  const double before = evalOriginZ();
  struct Case {
    const char* text;
    const char* message;
  };
  const Case cases[] = {
      {"Math.sine(time)", "TypeError: Math.sine is not a function"},
      {"throw new Error('boom')", "Error: boom"},
      {"var s='a'.repeat(1<<18);s.lastIndexOf(s.slice(1<<17)+'b')",
       "RangeError: a search for 131073 characters in 262144: more than the 268435456 comparisons an expression may "
       "ask of one call"},
      {"undefinedThing+1", "ReferenceError: undefinedThing is not defined"},
      {"'a'+value", "the result is not a number"},
      {"value/0", "the result is not finite"},
      {"throw 7", "7"},
  };
  for (const Case& c : cases) {
    reports.clear();
    setOriginZ(c.text);
    for (int frame = 0; frame < 3; ++frame) EXPECT_EQ(evalOriginZ(frame / 25.0), before) << c.text;
    EXPECT_EQ(reports, std::vector<std::string>{kOriginZPlace + ": expression failed: " + c.message}) << c.text;
  }
  // The position read from its own expression: the inner evaluation fails, the outer goes on with
  // the value before.
  reports.clear();
  host::Stream& p = position("thisLayer.position");
  for (int frame = 0; frame < 3; ++frame) h.expressions.evaluate(*comp, *layer, p, frame / 25.0);
  EXPECT_EQ(reports, std::vector<std::string>{kPositionPlace + ": expression failed: a cycle, its stream is read "
                                                               "while it is evaluated"});
}

// A text failing at each of 2,000 evaluations, on two streams, is reported once, at the first
// place it failed; every failure is still recorded. Another text failing on the same stream is
// reported on its own.
TEST_F(ExpressionReports, OneLineForThousandsOfEvaluations) {
  const std::string text = "throw new RangeError('over')";
  setOriginZ(text);
  host::Stream& p = position(text);
  h.expressions.clearErrors();
  for (int i = 0; i < 1000; ++i) {
    evalOriginZ(i / 25.0);
    h.expressions.evaluate(*comp, *layer, p, i / 25.0);
  }
  EXPECT_EQ(h.expressions.errorCount(), 2000);
  EXPECT_EQ(reports, std::vector<std::string>{kOriginZPlace + ": expression failed: RangeError: over"});
  setOriginZ("throw new RangeError('under')");
  evalOriginZ();
  ASSERT_EQ(reports.size(), 2u);
  EXPECT_EQ(reports[1], kOriginZPlace + ": expression failed: RangeError: under");
}

// The message as reported: its first line only, at most 160 bytes of it (cut at a character's
// start, "..." after), and no control characters (each shown as "?").
TEST_F(ExpressionReports, TheMessageIsItsFirstLineBounded) {
  const std::string prefix = kOriginZPlace + ": expression failed: ";
  struct Case {
    const char* text;
    std::string message;
  };
  const Case cases[] = {
      {"throw new Error('first\\nsecond')", "Error: first"},
      {"throw 'carriage\\rreturn'", "carriage"},
      {"throw 'a\\u2028b'", "a"},  // a line separator ends the line too
      {"throw '\\x1b[2Jred\\tbell\\x07'", "?[2Jred?bell?"},
      {"throw 'c1\\u009b2J\\u00a0nbsp'", "c1?2J\u00a0nbsp"},  // a C1 control character, then a space that is not
      {"throw 'x'.repeat(5000)", std::string(160, 'x') + "..."},
      // 159 bytes, then a character of two: cut before it.
      {"throw 'x'.repeat(159)+'\\u00e9'.repeat(10)", std::string(159, 'x') + "..."},
      {"throw 'x'.repeat(158)+'\\u00e9'", std::string(158, 'x') + "\xc3\xa9"},
  };
  for (const Case& c : cases) {
    reports.clear();
    setOriginZ(c.text);
    evalOriginZ();
    EXPECT_EQ(reports, std::vector<std::string>{prefix + c.message}) << c.text;
  }
}

// A text that holds too much memory, read by an honest text: the stop is the hog's, which is
// reported once and switched off; the reader fails that one evaluation and is not reported, and
// gives its value on the next (the position keeps its value before). A test's lower bound of
// 64 MiB, passed by 8 MiB at a time.
TEST_F(ExpressionReports, AMemoryStopIsTheHogsNotItsReaders) {
  h.bounds.expressionMemoryBytes = std::size_t(64) << 20;
  setOriginZ("");
  const double before = evalOriginZ();
  host::Stream& p = position("var k=[];for(;;)k.push(new Float64Array(1<<20));value");
  const double x = p.value[0];
  setOriginZ("thisLayer.position[0]+1000");
  h.expressions.clearErrors();
  EXPECT_EQ(evalOriginZ(), before);
  EXPECT_EQ(evalOriginZ(), x + 1000) << lastError();
  EXPECT_EQ(evalOriginZ(2), x + 1000) << lastError();
  const std::vector<std::string> errors = h.expressions.errors();
  ASSERT_EQ(errors.size(), 4u);
  const std::string stop = "stopped: the expression held more than 64 MiB";
  EXPECT_EQ(errors[0], kPositionPlace + ": " + stop);
  EXPECT_EQ(errors[1], kOriginZPlace + ": " + stop + " (in the expression of " + kPositionPlace + ")");
  EXPECT_EQ(errors[2], kPositionPlace + ": switched off in this run, " + stop);
  EXPECT_EQ(errors[3], kPositionPlace + ": switched off in this run, " + stop);
  EXPECT_EQ(reports, std::vector<std::string>{kPositionPlace + ": expression " + stop +
                                              "; switched off for the rest of the run"});
}

// A hog that reads an honest text at every step, the honest text itself working through a few
// mebibytes each time: the stop is the hog's wherever it came, and the honest text keeps working.
TEST_F(ExpressionReports, AHogThatReadsAnHonestTextTakesTheStop) {
  h.bounds.expressionMemoryBytes = std::size_t(64) << 20;
  setOriginZ("");
  const double before = evalOriginZ();
  host::Stream& p = position("for(var i=0;i<8;i++)new Float64Array(1<<16);[value[0]+1,value[1],value[2]]");
  const double x = p.value[0];
  setOriginZ("var k=[];for(;;){k.push(new Float64Array(1<<20));thisLayer.position[0]}");
  h.expressions.clearErrors();
  EXPECT_EQ(evalOriginZ(), before);
  EXPECT_EQ(evalOriginZ(), before);
  const std::string stop = "stopped: the expression held more than 64 MiB";
  EXPECT_EQ(lastError(), kOriginZPlace + ": switched off in this run, " + stop);
  EXPECT_EQ(reports, std::vector<std::string>{kOriginZPlace + ": expression " + stop +
                                              "; switched off for the rest of the run"});
  EXPECT_EQ(h.expressions.evaluate(*comp, *layer, p, 1)[0], x + 1) << lastError();
  setOriginZ("thisLayer.position[0]+1000");
  EXPECT_EQ(evalOriginZ(), x + 1 + 1000) << lastError();
}

}  // namespace
