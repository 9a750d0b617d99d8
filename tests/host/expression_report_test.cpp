// What the host says of failing stream expressions, on the Emitter's Origin Z of the main-effect
// example: each failure reported once per text and run, with the place a time stop names (its
// names fit for a line) and the first line of the engine's message, bounded; the stream keeps its
// value before. A text that holds too much memory, buffers counted as they are made, or runs the
// engine out of memory is stopped, blamed like a text that takes too much time (on the evaluation
// that took the memory, not on an honest text that only read it), reported once and switched off
// for the run. An engine that cannot start is reported once.
#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include <alloca.h>
#include <pthread.h>
#include <sys/resource.h>

#include "emitter_fixture.h"

namespace {

constexpr int kEmitterOriginZ = 5;  // by its place in the Emitter's list
const std::string kOriginZPlace = "layer \"Particles\", effect 2 \"Emitter\", parameter 6";
const std::string kPositionPlace = "layer \"Particles\", position";

class ExpressionReports : public EmitterFixture {
 protected:
  void SetUp() override {
    EmitterFixture::SetUp();
    h.expressions.reportFailuresTo([this](const std::string& line) { reports.push_back(line); });
  }
  host::Stream& originZ() { return stream(kEmitterOriginZ); }
  void setOriginZ(const std::string& text) { set(kEmitterOriginZ, text); }
  double evalOriginZ(double t = 1) { return h.expressions.evaluate(*comp, *layer, originZ(), t)[0]; }
  // `text` on Origin Z is stopped for holding more than `held`, keeps the value `before`, is
  // reported once and switched off.
  void expectStopped(const std::string& what, const std::string& text, double before, const std::string& held) {
    reports.clear();
    setOriginZ(text);
    EXPECT_EQ(evalOriginZ(), before) << what;
    EXPECT_EQ(evalOriginZ(2), before) << what;
    EXPECT_EQ(lastError(), kOriginZPlace + ": switched off in this run, stopped: the expression held more than " + held)
        << what;
    EXPECT_EQ(reports, std::vector<std::string>{kOriginZPlace + ": expression stopped: the expression held more than " +
                                                held + "; switched off for the rest of the run"})
        << what;
  }
  // The layer's position, carrying `text`.
  host::Stream& position(const std::string& text) {
    host::Stream& s = positionStream();
    s.expression = text;
    s.expressionEnabled = true;
    return s;
  }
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

const std::string kHeldMoreThan64 = "stopped: the expression held more than 64 MiB";
const std::string kRanOut = "stopped: the expression engine ran out of memory";
const std::string kSwitchedOff = "; switched off for the rest of the run";

// Under a sanitizer the engine is slower, and its allocator takes its memory from space reserved at
// the start, which an address-space limit does not reach.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif

// A text that holds too much memory, read by an honest text: the stop is the hog's, which is
// reported once and switched off; the reader fails that one evaluation and is not reported, and
// gives its value on the next (the position keeps its value before). A test's lower bound of
// 64 MiB, passed by 8 MiB at a time in a loop, or by 128 MiB at once in straight code, before any
// collection: each evaluation's memory counts from its own start.
TEST_F(ExpressionReports, AMemoryStopIsTheHogsNotItsReaders) {
  h.bounds.expressionMemoryBytes = std::size_t(64) << 20;
  setOriginZ("");
  const double before = evalOriginZ();
  for (const char* hog :
       {"var k=[];for(;;)k.push(new Float64Array(1<<20));value", "var a=new Float64Array(1<<24);value"}) {
    reports.clear();
    host::Stream& p = position(hog);
    const double x = p.value[0];
    setOriginZ("thisLayer.position[0]+1000");
    h.expressions.clearErrors();
    EXPECT_EQ(evalOriginZ(), before) << hog;
    EXPECT_EQ(evalOriginZ(), x + 1000) << hog << ": " << lastError();
    EXPECT_EQ(evalOriginZ(2), x + 1000) << hog << ": " << lastError();
    const std::vector<std::string> errors = h.expressions.errors();
    ASSERT_EQ(errors.size(), 4u) << hog;
    EXPECT_EQ(errors[0], kPositionPlace + ": " + kHeldMoreThan64) << hog;
    EXPECT_EQ(errors[1], kOriginZPlace + ": " + kHeldMoreThan64 + " (in the expression of " + kPositionPlace + ")")
        << hog;
    EXPECT_EQ(errors[2], kPositionPlace + ": switched off in this run, " + kHeldMoreThan64) << hog;
    EXPECT_EQ(errors[3], kPositionPlace + ": switched off in this run, " + kHeldMoreThan64) << hog;
    EXPECT_EQ(reports, std::vector<std::string>{kPositionPlace + ": expression " + kHeldMoreThan64 + kSwitchedOff})
        << hog;
  }
}

// A hog that reads an honest text at every step, the honest text itself making and dropping a
// mebibyte each time: the stop is the hog's wherever it came, and the honest text keeps working.
// Few steps of 32 MiB, so that the stop is for memory under the sanitizers too.
TEST_F(ExpressionReports, AHogThatReadsAnHonestTextTakesTheStop) {
  h.bounds.expressionMemoryBytes = std::size_t(64) << 20;
  setOriginZ("");
  const double before = evalOriginZ();
  host::Stream& p = position("for(var i=0;i<4;i++)new Float64Array(1<<15);[value[0]+1,value[1],value[2]]");
  const double x = p.value[0];
  setOriginZ("var k=[];for(;;){k.push(new Float64Array(1<<22));thisLayer.position[0]}");
  h.expressions.clearErrors();
  EXPECT_EQ(evalOriginZ(), before);
  EXPECT_EQ(evalOriginZ(), before);
  EXPECT_EQ(lastError(), kOriginZPlace + ": switched off in this run, " + kHeldMoreThan64);
  EXPECT_EQ(reports, std::vector<std::string>{kOriginZPlace + ": expression " + kHeldMoreThan64 + kSwitchedOff});
  EXPECT_EQ(h.expressions.evaluate(*comp, *layer, p, 1)[0], x + 1) << lastError();
  setOriginZ("thisLayer.position[0]+1000");
  EXPECT_EQ(evalOriginZ(), x + 1 + 1000) << lastError();
}

// Buffers and typed arrays are counted against the bound as they are made, whichever way they are
// made: in straight code, which comes to no interrupt where the engine's memory could be measured,
// a text making more than the test's bound of 32 MiB (nine times 4 MiB) is stopped, reported and
// switched off. One that makes and drops three times the bound, or makes views of one buffer,
// gives its value.
TEST_F(ExpressionReports, BuffersAreCountedAsTheyAreMade) {
  h.bounds.expressionMemoryBytes = std::size_t(32) << 20;
  setOriginZ("");
  const double before = evalOriginZ();
  // `first`, then `n` declarations each holding what `made` makes, then the value.
  const auto straight = [](const std::string& first, int n, const std::string& made) {
    std::string text = first + ";var b0=" + made, all = "b0";
    for (int i = 1; i < n; ++i) text += ",b" + std::to_string(i) + "=" + made, all += ",b" + std::to_string(i);
    return text + ";[" + all + "].length*0+value";
  };
  const std::string a = "var a=new Float64Array(1<<19)";  // 4 MiB
  const std::string buffer = "var a=new ArrayBuffer(4<<20)";
  const std::string noConstructor = ";Object.defineProperty(a,'constructor',{value:undefined})";
  const std::pair<const char*, std::string> stopped[] = {
      {"buffers", straight("", 9, "new ArrayBuffer(4<<20)")},
      {"a buffer's length an object", straight("", 9, "new ArrayBuffer({valueOf(){return 4<<20}})")},
      {"typed arrays", straight("", 9, "new Float64Array(1<<19)")},
      {"big integers", straight("", 9, "new BigInt64Array(1<<19)")},
      {"a subclass", straight("class F extends Float32Array{}", 9, "new F(1<<20)")},
      {"copies of a typed array", straight(a, 9, "new Float64Array(a)")},
      {"slices of a typed array", straight(a, 9, "a.slice()")},
      {"slices of a buffer", straight(buffer, 9, "a.slice(0)")},
      {"slices without a constructor", straight(a + noConstructor, 9, "a.slice()")},
      {"a buffer's slices without a constructor", straight(buffer + noConstructor, 9, "a.slice(0)")},
  };
  for (const auto& [what, text] : stopped) {
    reports.clear();
    setOriginZ(text);
    EXPECT_EQ(evalOriginZ(), before) << what;
    EXPECT_EQ(reports,
              std::vector<std::string>{kOriginZPlace + ": expression stopped: the expression held more than 32 MiB" +
                                       kSwitchedOff})
        << what;
  }
  const std::pair<const char*, double> honest[] = {
      {"for(var i=0;i<24;i++)new Float64Array(1<<19);value+1", before + 1},
      {"var a=new ArrayBuffer(16<<20);for(var i=0;i<16;i++)new Float64Array(a);value+2", before + 2},
      // typed arrays from an array-like, an iterable and an array with its own way of iterating
      {"new Float64Array({length:3,0:1,1:'2',2:{valueOf(){return 3}}}).join()==='1,2,3'?value+3:0", before + 3},
      {"class F extends Float32Array{};var f=new F({length:2,0:7});f instanceof F&&f.join()==='7,NaN'?value+4:0",
       before + 4},
      {"new Float64Array(new Set([4,5])).join()==='4,5'?value+5:0", before + 5},
      {"var a=[1,2];Object.defineProperty(a,Symbol.iterator,{value:function*(){yield 9}});"
       "new Float64Array(a).join()==='9'?value+6:0",
       before + 6},
  };
  reports.clear();
  for (const auto& [text, want] : honest) {
    setOriginZ(text);
    EXPECT_EQ(evalOriginZ(), want) << text << ": " << lastError();
  }
  EXPECT_TRUE(reports.empty()) << reports.front();
}

// `statement` written `n` times in a row, each `#` in it the statement's number.
std::string repeated(const std::string& statement, int n) {
  std::string all;
  for (int i = 0; i < n; ++i) all += std::regex_replace(statement, std::regex("#"), std::to_string(i));
  return all;
}

// One step of the engine that makes a long string whole (a key, a comparison, a conversion) works
// between two of the engine's checks: with the test's bound of 16 MiB, strings of 4 MiB joined by
// `+` and made whole as map keys eight times, compared four times or made numbers eight times in
// straight code, and two strings of 16 MiB compared as the last step, are refused where the engine
// allocates, stopped, reported once and switched off (each gave its value, holding twice the bound
// or more, or was stopped for its time). With a bound of 8 MiB (few bytes, which the thread
// sanitizer's copies make slow): 400 strings of 32 KiB (2^15 characters and a number, a piece of
// 64 KiB) made whole in straight code and kept are refused; texts that make and drop such strings in
// a loop, one and a half times the bound in all, give their values: what the engine frees counts
// wherever it frees it, and what the engine's own triggers leave for later is collected as the count
// nears the bound.
TEST_F(ExpressionReports, AStepsMemoryIsBoundedWhereTheEngineAllocates) {
  h.bounds.expressionMemoryBytes = std::size_t(16) << 20;
  setOriginZ("");
  const double before = evalOriginZ();
  const std::string fourMiB = "var s='1'.repeat(1<<18);for(var i=0;i<4;i++)s+=s;";
  const std::pair<const char*, std::string> stopped[] = {
      {"map keys", fourMiB + "var m=new Map();" + repeated("m.set(s+'#',1);", 8) + "m.size"},
      {"comparisons", fourMiB + "var r=1;" + repeated("r+=((s+'a')==(s+'b'))?1:0;", 4) + "r"},
      {"conversions", fourMiB + "var n=0;" + repeated("n+=+(s+'#')>0?1:0;", 8) + "n"},
      {"a comparison last", "var s='x'.repeat(1<<18),t='x'.repeat(1<<18);for(var i=0;i<6;i++){s=s+s;t=t+t;}(s==t)?1:0"},
  };
  for (const auto& [what, text] : stopped) expectStopped(what, text, before, "16 MiB");
  h.bounds.expressionMemoryBytes = std::size_t(8) << 20;
  expectStopped("pieces of 64 KiB",
                "var s='x';for(var i=0;i<15;i++)s+=s;" + repeated("var k#=s+#;k#<'y';", 400) + "value+1", before,
                "8 MiB");
  const std::string s96KiB = "var s='1'.repeat(96<<10);";
  const std::pair<std::string, double> honest[] = {
      {s96KiB + "var r=0;for(var i=0;i<64;i++)r+=((s+'a')==(s+'b'))?1:0;value+r+1", before + 1},
      {s96KiB + "var m=new Map();for(var i=0;i<128;i++){m.clear();m.set(s+i,1)}value+m.size+1", before + 2},
  };
  reports.clear();
  for (const auto& [text, want] : honest) {
    setOriginZ(text);
    EXPECT_EQ(evalOriginZ(), want) << text << ": " << lastError();
  }
  EXPECT_TRUE(reports.empty()) << reports.front();
}

// Pieces too small to refuse, made in straight code that never comes to one of the engine's
// checks, take the process past the bound all the same: 400 strings of 16 KiB (2^14 characters and
// a number, a piece of 32 KiB) made whole and kept, 12.5 MiB with a bound of 8 MiB. The evaluation
// is stopped as it returns, by what it held at its most, reported once and switched off (it gave
// its value: once it returned its strings were garbage, and a measure then saw none of them). Half
// as many, 6.3 MiB, give their value.
TEST_F(ExpressionReports, WhatAnEvaluationHeldAtItsMostIsBounded) {
  h.bounds.expressionMemoryBytes = std::size_t(8) << 20;
  setOriginZ("");
  const double before = evalOriginZ();
  const std::string pieces = "var s='x';for(var i=0;i<14;i++)s+=s;";
  expectStopped("pieces of 32 KiB", pieces + repeated("var k#=s+#;k#<'y';", 400) + "value+1", before, "8 MiB");
  reports.clear();
  setOriginZ(pieces + repeated("var k#=s+#;k#<'y';", 200) + "value+1");
  EXPECT_EQ(evalOriginZ(), before + 1) << lastError();
  EXPECT_TRUE(reports.empty()) << reports.front();
}

// A text that holds most of the bound and then makes and drops strings in a loop: however near the
// bound what it holds is, a collection is asked for before the count reaches it, so the garbage goes
// before it could be taken for held. With a bound of 64 MiB: 56 and 60 MiB kept in pieces of
// 32 KiB, then 400 strings of 128 KiB made whole and dropped, give their values (past seven eighths
// of the bound the next collection was asked for only past the bound, and the text was stopped).
// Under a sanitizer on a busy machine the text may take its second of processor time first: it is
// then stopped for that, never for its memory.
TEST_F(ExpressionReports, ACollectionComesBeforeTheBoundWhateverIsHeld) {
  h.bounds.expressionMemoryBytes = std::size_t(64) << 20;
  setOriginZ("");
  const double before = evalOriginZ();
  for (const int kept : {1792, 1920}) {
    reports.clear();
    const std::string text = "var p='x'.repeat(1<<14),k=[];for(var i=0;i<" + std::to_string(kept) +
                             ";i++){k.push(p+i);k[i]<'y';}var s='1'.repeat(1<<16),r=0;"
                             "for(var i=0;i<400;i++)r+=(s+i)<'2'?1:0;value+r/400";
    setOriginZ(text);
    const double got = evalOriginZ();
    if (kSanitized && reports == std::vector<std::string>{kOriginZPlace + ": expression stopped after 1 s of "
                                                                          "processor time; switched off for the rest "
                                                                          "of the run"})
      continue;
    EXPECT_EQ(got, before + 1) << kept << ": " << lastError();
    EXPECT_TRUE(reports.empty()) << reports.front();
  }
}

// Writes of new values into older objects fill the engine's record of them, whose tables it cannot
// do without. A text's variables are such an object: 14 MiB made whole at once, then 2,500
// strings of 32 KiB (2^15 characters less some, and a number) made whole and kept in straight code,
// whose variables' record reaches 80 KiB past the bound of 16 MiB, is stopped, reported once and
// switched off (a refused table of that record ended the process, of SIGSEGV). Near the bound
// (14 MiB kept in pieces of 32 KiB), writes of new objects into 20,000 older ones, into their
// elements, their properties after a delete, and as map keys, each give their value or are stopped
// as any text that holds too much; none ends the process.
TEST_F(ExpressionReports, WritesIntoManyObjectsNearTheBound) {
  h.bounds.expressionMemoryBytes = std::size_t(16) << 20;
  setOriginZ("");
  const double before = evalOriginZ();
  expectStopped("variables",
                "var objs=[];for(var i=0;i<1800;i++)objs.push({a:1});for(var j=0;j<300000;j++)({b:j});"
                "var s='x'.repeat(32000);var x='x'.repeat(1<<18),r=x,r2,r3;"
                "for(var i=0;i<6;i++){if(i==5)r2=r;if(i==4)r3=r;r+=r;}var big=r+r2+r3;big<'y';" +
                    repeated("var k#=s+#;k#<'y';", 2500) + "value",
                before, "16 MiB");
  const std::string near =
      "var objs=[];for(var i=0;i<20000;i++)objs.push({a:1});for(var j=0;j<300000;j++)({b:j});"
      "var x='x'.repeat(30000),k=[];for(var i=0;i<KEPT;i++){k.push(x+i);k[i]<'y';}";
  const std::string writes[] = {
      "for(var i=0;i<20000;i++)objs[i][i]={};",
      "for(var i=0;i<20000;i++){objs[i].x=1;delete objs[i].a;objs[i].y={};}",
      "var v={};for(var i=0;i<20000;i++)objs[i].a=v;",
      "for(var i=0;i<20000;i++){objs[i].p={};objs[i].q=[];}",
      "var m=new Map();for(var i=0;i<20000;i++)m.set(objs[i],{});",
  };
  const std::string stop = kOriginZPlace + ": expression stopped: the expression held more than 16 MiB" + kSwitchedOff;
  for (const char* kept : {"400", "440", "470"})
    for (const std::string& w : writes) {
      reports.clear();
      setOriginZ(std::regex_replace(near, std::regex("KEPT"), kept) + w + "value+1");
      const double got = evalOriginZ();
      EXPECT_TRUE(got == before + 1 || (got == before && reports == std::vector<std::string>{stop}))
          << kept << " " << w << ": " << got << ", " << lastError();
    }
}

// Compiling a regular expression allocates what the engine cannot do without, in proportion to
// its pattern. Near the bound of 16 MiB (12.5 to 14.7 MiB kept in pieces of 32 KiB), patterns of 1
// to 14 thousand characters made, compiled and matched in each way a text may (the constructor, a
// literal in eval, a string method with a string, a split, a replacement by a function, matchAll)
// each give their value or are stopped as any text that holds too much; none ends the process (a
// refusal while compiling did, of SIGSEGV). Straight after the bound was passed, a pattern is
// neither compiled nor matched: the evaluation is stopped.
TEST_F(ExpressionReports, RegularExpressionsNearTheBound) {
  h.bounds.expressionMemoryBytes = std::size_t(16) << 20;
  setOriginZ("");
  const double before = evalOriginZ();
  const std::string near = "var x='x'.repeat(30000),k=[];for(var i=0;i<KEPT;i++){k.push(x+i);k[i]<'y';}";
  const std::string uses[] = {
      "new RegExp(P).test('xyz');",
      "eval('/'+P+'/').exec('xyzxyz');",
      "'xyz'.match(P);",
      "'xyzxyz'.split(new RegExp(P)).length;",
      "'xyzxyz'.replace(new RegExp(P,'g'),function(m){return m+m;});",
      "[...'xyzxyz'.matchAll(new RegExp(P,'g'))].length;",
  };
  const std::string stop = kOriginZPlace + ": expression stopped: the expression held more than 16 MiB" + kSwitchedOff;
  for (const char* kept : {"400", "440", "470"})
    for (const char* pattern : {"'(x|y)+z'.repeat(150)", "'(x|y)+z'.repeat(2000)"})
      for (const std::string& use : uses) {
        reports.clear();
        const std::string text = std::regex_replace(near, std::regex("KEPT"), kept) + "var P=" + pattern + ";" +
                                 std::regex_replace(use, std::regex("P"), "P") + "value+1";
        setOriginZ(text);
        const double got = evalOriginZ();
        EXPECT_TRUE(got == before + 1 || (got == before && reports == std::vector<std::string>{stop}))
            << kept << " " << pattern << " " << use << ": " << got << ", " << lastError();
      }
  expectStopped(
      "past the bound",
      "var x='x'.repeat(30000);" + repeated("var k#=x+#;k#<'y';", 600) + "/(x|y)+z/.test('xyz')?value+1:value+2",
      before, "16 MiB");
}

// The address space left to the process, `extra` bytes past what it has mapped, while this lives.
class AddressSpaceLimit {
 public:
  explicit AddressSpaceLimit(std::size_t extra) {
    std::ifstream status("/proc/self/status");
    std::size_t kib = 0;
    for (std::string line; std::getline(status, line);)
      if (line.rfind("VmSize:", 0) == 0) kib = std::stoul(line.substr(7));
    set_ = kib > 0 && getrlimit(RLIMIT_AS, &old_) == 0;
    rlimit limit = old_;
    limit.rlim_cur = (kib << 10) + extra;
    set_ = set_ && limit.rlim_cur < old_.rlim_max && setrlimit(RLIMIT_AS, &limit) == 0;
  }
  ~AddressSpaceLimit() {
    if (set_) setrlimit(RLIMIT_AS, &old_);
  }
  AddressSpaceLimit(const AddressSpaceLimit&) = delete;
  AddressSpaceLimit& operator=(const AddressSpaceLimit&) = delete;
  bool set() const { return set_; }

 private:
  rlimit old_{};
  bool set_ = false;
};

// The engine running out of memory, here under an address-space limit of 96 MiB past what the
// process has mapped: a memory stop like the bound's, put down to the text that took the memory
// (not the honest text reading it), reported once and switched off, its buffers let go as the
// evaluation ends. The same text on Origin Z itself is stopped there.
TEST_F(ExpressionReports, AnEngineOutOfMemoryIsAStop) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "the sanitizers' allocators take their memory from space reserved at the start: the limit "
                  "does not reach them";
#endif
  setOriginZ("value");  // the engine started first, with the room it reserves
  const double before = evalOriginZ();
  const std::string hog = "var k=[];for(;;)k.push(new ArrayBuffer(1<<24))";
  host::Stream& p = position(hog + ";value");
  const double x = p.value[0];
  setOriginZ("thisLayer.position[0]+1000");
  double first = 0;
  {
    const AddressSpaceLimit limit(std::size_t(96) << 20);
    ASSERT_TRUE(limit.set());
    first = evalOriginZ();
  }
  EXPECT_EQ(first, before);
  EXPECT_EQ(evalOriginZ(), x + 1000) << lastError();
  setOriginZ(hog);
  {
    const AddressSpaceLimit limit(std::size_t(96) << 20);
    ASSERT_TRUE(limit.set());
    first = evalOriginZ();
  }
  EXPECT_EQ(first, before);
  EXPECT_EQ(evalOriginZ(), before);
  EXPECT_EQ(lastError(), kOriginZPlace + ": switched off in this run, " + kRanOut);
  EXPECT_EQ(reports, (std::vector<std::string>{kPositionPlace + ": expression " + kRanOut + kSwitchedOff,
                                               kOriginZPlace + ": expression " + kRanOut + kSwitchedOff}));
}

// A buffer or typed array that would take the engine past the bound is refused before it is made:
// 128 MiB asked at once, each way, with a test's bound of 64 MiB, under an address-space limit of
// 96 MiB past what the process has mapped, where making it would run the process out.
TEST_F(ExpressionReports, WhatWouldPassTheBoundIsNotMade) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "the sanitizers' allocators take their memory from space reserved at the start: the limit "
                  "does not reach them";
#endif
  h.bounds.expressionMemoryBytes = std::size_t(64) << 20;
  setOriginZ("value");
  const double before = evalOriginZ();
  const char* texts[] = {
      "var b=new ArrayBuffer(128<<20);value",
      "var b=new ArrayBuffer({valueOf(){return 128<<20}});value",
      "var b=new Float64Array(16<<20);value",
      "var b=new BigUint64Array(16<<20);value",
      "class F extends Float32Array{};var b=new F(32<<20);value",
      "var b=Float64Array.from({length:16<<20});value",
      // from an array-like, which the engine would make whole and fill in one call
      "var b=new Float64Array({length:16<<20});value",
      "var b=new Uint8Array(Object.create(null,{length:{value:128<<20}}));value",
  };
  for (const char* text : texts) {
    reports.clear();
    setOriginZ(text);
    double got = 0;
    {
      const AddressSpaceLimit limit(std::size_t(96) << 20);
      ASSERT_TRUE(limit.set());
      got = evalOriginZ();
    }
    EXPECT_EQ(got, before) << text;
    EXPECT_EQ(reports, std::vector<std::string>{kOriginZPlace + ": expression " + kHeldMoreThan64 + kSwitchedOff})
        << text;
  }
}

// A typed array made from many values converts each where the stop reaches it: 100,000 strings of
// 16,383 two-byte characters made by `+` (spaces and a 1), each made whole (32 KiB) as it becomes a
// number or a BigInt, 3.2 GB in all, which the engine made whole in one call. With a test's bound
// of 16 MiB, under an address-space limit of 96 MiB past what the process has mapped (where it
// reaches), each kind of typed array made from them (as an array, an array with its own way of
// iterating, a generator's values, an array-like, a subclass's argument, a proxy over the array) is
// stopped for its memory, reported once; from 100 such strings each gives its values (1).
TEST_F(ExpressionReports, TypedArraysOfManyValuesStopBetweenThem) {
  h.bounds.expressionMemoryBytes = std::size_t(16) << 20;
  setOriginZ("value");
  const double before = evalOriginZ();
  const char* const kinds[] = {"Int8Array",    "Uint8Array",    "Uint8ClampedArray", "Int16Array",
                               "Uint16Array",  "Int32Array",    "Uint32Array",       "Float32Array",
                               "Float64Array", "BigInt64Array", "BigUint64Array"};
  const char* const sources[] = {
      "new KIND(a)",
      "new KIND(Object.defineProperty(a,Symbol.iterator,{value:function*(){for(var i=0;i<a.length;i++)yield a[i]}}))",
      "new KIND((function*(){yield* a})())",
      "new KIND({length:a.length,__proto__:Object.setPrototypeOf(a,null)})",
      "new (class extends KIND{})(a)",
      "new KIND(new Proxy(a,{}))",
  };
  const std::string stop = kOriginZPlace + ": expression stopped: the expression held more than 16 MiB" + kSwitchedOff;
  for (std::size_t k = 0; k < std::size(kinds); ++k)
    for (const int n : {100000, 100}) {
      const std::string source = std::regex_replace(sources[k % std::size(sources)], std::regex("KIND"), kinds[k]);
      const std::string text = "var h='\\u2000'.repeat(8192),t='\\u2000'.repeat(8190)+'1',a=[];for(var i=0;i<" +
                               std::to_string(n) + ";i++)a.push(h+t);var b=" + source +
                               ";Number(b[0])+Number(b[b.length-1])+value";
      SCOPED_TRACE(text);
      reports.clear();
      setOriginZ(text);
      std::optional<AddressSpaceLimit> limit;
      if (!kSanitized) {  // where the limit reaches the allocator
        ASSERT_TRUE(limit.emplace(std::size_t(96) << 20).set());
      }
      const double got = evalOriginZ();
      limit.reset();
      if (n == 100) {
        EXPECT_EQ(got, before + 2) << lastError();
        EXPECT_TRUE(reports.empty()) << reports.front();
      } else {
        EXPECT_EQ(got, before);
        EXPECT_EQ(reports, std::vector<std::string>{stop});
      }
    }
}

// The names in a place come from the project: each is shown as a message is, a control character
// as "?", and bounded at 100 bytes. A layer name that clears the screen and starts a line of its
// own, one of 5 MB and an effect's name with a carriage return give one short line each.
TEST_F(ExpressionReports, NamesInThePlaceAreFitForALine) {
  struct Case {
    std::string layer, effect;
    std::string shown;  // the place as reported
  };
  const Case cases[] = {
      {"Par\x1b[2J\nflarion-host: done", "", "layer \"Par?[2J?flarion-host: done\", effect 2 \"Emitter\""},
      {std::string(5'000'000, 'n'), "", "layer \"" + std::string(100, 'n') + "...\", effect 2 \"Emitter\""},
      {"a\u2028b\u009bc\xff", "E\rmitter", "layer \"a?b?c?\", effect 2 \"E?mitter\""},
  };
  int n = 0;
  for (const Case& c : cases) {
    reports.clear();
    layer->name = c.layer;
    layer->effects.at(1).name = c.effect;
    setOriginZ("throw 1//" + std::to_string(n++));  // a text of its own each time
    evalOriginZ();
    EXPECT_EQ(reports, std::vector<std::string>{c.shown + ", parameter 6: expression failed: 1"}) << c.shown;
  }
}

// An engine that cannot start on a thread (there, too little of its stack is left) is the host's
// condition: reported once, not for each text that could not run. The thread uses all of its 2 MiB
// stack but 200 KiB before it evaluates, however much a sanitizer keeps at the stack's top: less
// than the engine's margin of an eighth of the stack and what it needs to start.
TEST_F(ExpressionReports, AnEngineThatCannotStartIsReportedOnce) {
  double got[2] = {-1, -1};
  std::function<void()> evaluateTwo = [&] {
    for (int i = 0; i < 2; ++i) {
      setOriginZ("value+" + std::to_string(i + 1));
      got[i] = evalOriginZ();
    }
  };
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, std::size_t(2048) << 10);
  pthread_t thread;
  const int started = pthread_create(
      &thread, &attr,
      [](void* f) -> void* {
        pthread_attr_t own;
        void* low = nullptr;
        std::size_t size = 0;
        if (pthread_getattr_np(pthread_self(), &own) != 0) return nullptr;
        pthread_attr_getstack(&own, &low, &size);
        pthread_attr_destroy(&own);
        const auto here = reinterpret_cast<uintptr_t>(__builtin_frame_address(0));
        constexpr uintptr_t kLeft = 200 << 10;
        if (here < reinterpret_cast<uintptr_t>(low) + kLeft) return nullptr;
        volatile char* used = static_cast<char*>(alloca(here - reinterpret_cast<uintptr_t>(low) - kLeft));
        used[0] = 0;
        (*static_cast<std::function<void()>*>(f))();
        return nullptr;
      },
      &evaluateTwo);
  pthread_attr_destroy(&attr);
  ASSERT_EQ(started, 0);
  pthread_join(thread, nullptr);
  setOriginZ("");
  const double before = evalOriginZ();
  EXPECT_EQ(got[0], before);
  EXPECT_EQ(got[1], before);
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_TRUE(std::regex_match(reports[0], std::regex("expressions not evaluated: too little stack left on this "
                                                      "thread for the expression engine \\([0-9]+ KiB, 128 KiB "
                                                      "needed\\); their streams keep their values before")))
      << reports[0];
}

}  // namespace

// Compiling checks each regular expression's syntax with allocations the engine cannot do without
// (a refusal there ended the process, of SIGSEGV): character classes of `\w` under the i and u
// flags take many times their length. Near the bound of 16 MiB (up to 14 MiB kept in pieces of
// 30,000 characters), code holding such a class given to eval or a Function constructor then, or
// compiled before and called then (a function inside it compiled as it is first called), or code
// that compiles only in eval's place (`new.target`, `super` in a sloppy method beside sloppy-only
// words, `super()`, after a `#!` line), is not
// compiled where it would pass the bound, or is stopped as it returns (a memory stop, reported
// once), and gives its value where it fits. None ends the process.
TEST_F(ExpressionReports, CompilingNearTheBoundIsStoppedNotEnded) {
  h.bounds.expressionMemoryBytes = std::size_t(16) << 20;
  setOriginZ("");
  const double before = evalOriginZ();
  const std::string pattern = "'/['+'\\\\w'.repeat(N)+']/iu'";
  const std::string near = "var x='x'.repeat(30000),k=[];for(var i=0;i<KEPT;i++){k.push(x+i);k[i]<'y';}";
  auto text = [&](std::string s, int n, int kept) {
    s = std::regex_replace(s, std::regex("PATTERN"), pattern);
    s = std::regex_replace(s, std::regex("KEPT"), std::to_string(kept));
    return std::regex_replace(s, std::regex("\\bN\\b"), std::to_string(n));
  };
  const char* const shapes[] = {
      "NEAR value+(eval(PATTERN).test('a')?1:2)",
      "NEAR value+(Function('return '+PATTERN)().test('a')?1:2)",
      "var f=Function('return '+PATTERN);NEAR value+(f().test('a')?1:2)",
      "var f=Function('return function(){return '+PATTERN+'}')();NEAR value+(f().test('a')?1:2)",
      // Code that compiles only where eval stands.
      "NEAR value+(eval('new.target;'+PATTERN).test('a')?1:2)",
      "NEAR value+(({m(){return eval('super.x;'+PATTERN)}}).m().test('a')?1:2)",
      "class A{};class B extends A{constructor(){NEAR var r=(()=>eval('super();'+PATTERN))();this.r=r}};"
      "value+(new B().r.test('a')?1:2)",
      "NEAR var o=Function('p','return {m(){return eval(\"super.x;with({});\"+p)}}')(PATTERN);"
      "value+(o.m().test('a')?1:2)",
      "NEAR var o=Function('p','return {m(){return eval(\"super.x;010;\"+p)}}')(PATTERN);"
      "value+(o.m().test('a')?1:2)",
      "function f(s){return eval(s)};NEAR value+(f('#!\\nnew.target;'+PATTERN).test('a')?1:2)",
      // A regular expression whose exec is not a function is matched by none of its methods.
      "var r=eval(PATTERN);NEAR Object.defineProperty(r,'exec',{value:0});var e;"
      "try{r.test('a')}catch(x){e=x}value+(e instanceof TypeError?1:2)",
      "var r=eval(PATTERN);NEAR Object.setPrototypeOf(r,null);var e;"
      "try{RegExp.prototype.test.call(r,'a')}catch(x){e=x}value+(e instanceof TypeError?1:2)",
      "var r=eval(PATTERN);NEAR Object.defineProperty(r,'exec',{get(){return null}});var e;"
      "try{'a'.replace(r,'b')}catch(x){e=x}value+(e instanceof TypeError?1:2)",
      "var r=eval(PATTERN);NEAR Object.defineProperty(r,'exec',{value:0});var q=/x/,e;"
      "Object.defineProperty(q,'constructor',{value:{[Symbol.species]:function(){return r}}});"
      "try{'b'.split(q)}catch(x){e=x}value+(e instanceof TypeError?1:2)",
      // A slip in the code eval is given, caught, is the text's own.
      "NEAR var e;try{eval('('+PATTERN)}catch(x){e=x}value+(e instanceof SyntaxError?1:2)",
  };
  for (const char* shape : shapes)
    for (const int n : {100, 1000, 3000})
      for (const int kept : {0, 440, 480}) {
        const std::string t = text(std::regex_replace(shape, std::regex("NEAR"), near), n, kept);
        reports.clear();
        setOriginZ(t);
        const double got = evalOriginZ();
        SCOPED_TRACE(t.substr(0, 120));
        if (got == before + 1) {
          EXPECT_TRUE(reports.empty()) << reports.front();
        } else {
          EXPECT_EQ(got, before);
          ASSERT_EQ(reports.size(), 1u);
          EXPECT_NE(reports[0].find("expression stopped"), std::string::npos) << reports[0];
        }
      }
}

// Code that does not compile alone on a slip of its own (not one that only eval's place allows) is
// measured by that compile, not again in other places: eval's compile meets the slip as soon as
// the measure did. A `return` before a class of 1,000 `\w` under the i and u flags (more than the
// test's bound of 4 MiB to compile) fails at once, its SyntaxError the text's to catch, as it
// would in a method's body, where the class would be compiled; after the class, the class is
// compiled before the slip and is stopped.
TEST_F(ExpressionReports, CodeFailingOnItsOwnSlipIsMeasuredByThatCompile) {
  h.bounds.expressionMemoryBytes = std::size_t(4) << 20;
  setOriginZ("");
  const double before = evalOriginZ();
  const std::string pattern = "'/['+'\\\\w'.repeat(1000)+']/iu'";
  setOriginZ("var e;try{eval('return 1;'+" + pattern + ")}catch(x){e=x}value+(e instanceof SyntaxError?1:2)");
  EXPECT_EQ(evalOriginZ(), before + 1) << lastError();
  EXPECT_TRUE(reports.empty()) << reports.front();
  expectStopped("the slip after the class",
                "var e;try{eval(" + pattern + "+';return 1')}catch(x){e=x}value+(e instanceof SyntaxError?1:2)", before,
                "4 MiB");
}

// A measure that fails for too little stack says nothing of what compiling the code takes. Code
// nested 200 arrays deep, then a class of `\w` under the i and u flags, is given to eval, direct or
// not, at the least depth of native calls (valueOf inside valueOf) where that fails:
// the measure, made there with more of the stack than the real compile, is the first to fail. The
// code is then refused with the reason after the engine's error, which the text may catch, and
// nothing is kept of its measure: a class of 1,500 (more than the test's bound of 16 MiB to
// compile) refused there and then given at the top is measured there and stopped, where it was
// compiled unmeasured and a refusal inside the compile ended the process. Under a sanitizer on a
// busy machine the search and the measure may take the second of processor time first.
TEST_F(ExpressionReports, CodeWhoseMeasureRanOutOfStackIsRefused) {
  h.bounds.expressionMemoryBytes = std::size_t(16) << 20;
  setOriginZ("");
  const double before = evalOriginZ();
  for (const char* call : {"eval(c)", "(0,eval)(c)"}) {
    SCOPED_TRACE(call);
    const std::string leastDepth = std::regex_replace(
        "function code(n,tag){return '['.repeat(200)+']'.repeat(200)+';/['+'\\\\w'.repeat(n)+']/iu//CALL'+tag}var r;"
        "function deep(n,c){if(n==0){try{CALL;r=null}catch(e){r=e}return 0}return +{valueOf(){return deep(n-1,c)}}}"
        "function fails(d){r=null;try{deep(d,code(1,d))}catch(e){return true}return r!==null}"
        "var lo=1,hi=1;while(!fails(hi))hi*=2;while(hi-lo>1){var m=(lo+hi)>>1;if(fails(m))hi=m;else lo=m}",
        std::regex("CALL"), call);
    setOriginZ(leastDepth + "deep(hi,code(1,'once'));throw r");
    EXPECT_EQ(evalOriginZ(), before);
    EXPECT_EQ(lastError(), kOriginZPlace +
                               ": EvalError: call to eval() blocked by CSP (what compiling the code takes could not be "
                               "measured: too much recursion)");
    reports.clear();
    setOriginZ(leastDepth + "var c=code(1500,'heavy');deep(hi,c);" + call + ";value");
    EXPECT_EQ(evalOriginZ(), before);
    const std::string forTime = kOriginZPlace + ": expression stopped after 1 s of processor time" + kSwitchedOff;
    if (!kSanitized || reports != std::vector<std::string>{forTime}) {
      const std::string forMemory = ": expression stopped: the expression held more than 16 MiB";
      EXPECT_EQ(reports, std::vector<std::string>{kOriginZPlace + forMemory + kSwitchedOff});
    }
  }
}
