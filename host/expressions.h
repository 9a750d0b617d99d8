// Expressions on streams: a text run by the host's expression engine (SpiderMonkey) over a
// stream's value at the time asked. What the effects' own scripts write is covered: thisComp.layer(name or index),
// thisLayer, a layer's anchorPoint, position, scale, rotation, xRotation, yRotation, zRotation
// and orientation (also under .transform), name, toWorld(point), plus time (comp seconds),
// value (the value before the expression), Math and plain arithmetic. A throw, a result of the
// wrong shape, a non-finite number or a cycle between streams is an expression error: the
// value before the expression is used and the error recorded. So is an evaluation that runs
// past its time or memory (host/expression_watchdog.h; buffers counted as they are made, one that
// would pass the bound refused) or runs the engine out of memory. A stop is put down to one text, where one
// expression reads another the innermost whose own evaluation took half the limit (of time, or of
// memory grown while it ran), and that text is switched off for the rest of the run (its streams
// keep the value before), as a host does with an expression that failed. Each failing text is
// reported once per run, a stopped one as switched off; a text that failed only because the text
// it read or was read by took a stop is not. Each evaluation sees the same frozen built-ins and its
// own declarations only: nothing one expression does reaches another.
#pragma once
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "host/project.h"

namespace host {

class ExpressionEngine {
 public:
  static constexpr std::size_t kKeptErrors = 256;
  ExpressionEngine() = default;
  ~ExpressionEngine();
  ExpressionEngine(const ExpressionEngine&) = delete;
  ExpressionEngine& operator=(const ExpressionEngine&) = delete;

  // The value of `s`, a stream of layer `l` in comp `c` that stays put while it is evaluated,
  // at a layer time: its expression's result when it has one switched on and it succeeds.
  StreamValue evaluate(const Comp& c, const Layer& l, const Stream& s, double layerTime);

  // Errors recorded (the latest kKeptErrors, oldest first) and how many there were in all.
  std::vector<std::string> errors() const;
  int64_t errorCount() const;
  int64_t evaluations() const;
  void clearErrors();
  // Where each failing text is reported, once per run, with the place of the stream it first
  // failed on (the command-line verbs print it on standard error): "<place>: expression failed:
  // <message>", the first line of the message, at most kReportedBytes of it ("..." after) and
  // control characters shown as "?"; a stop as "<place>: expression stopped ...; switched off
  // for the rest of the run". The names in the place are shown the same way, each bounded. An
  // engine that could not start on the evaluating thread is reported once, as "expressions not
  // evaluated: <why>; ...", not for each text. By default nowhere but the errors.
  static constexpr std::size_t kReportedBytes = 160;
  void reportFailuresTo(std::function<void(const std::string&)> report);

  // For the engine's own native functions.
  struct Frame {
    const Comp* comp;
    double compTime;
  };
  const Frame* frame() const { return frames_.empty() ? nullptr : &frames_.back(); }

 private:
  // Whose a failed evaluation's failure is: its own text's; after a stop of the watch, the text
  // the stop was put down to (this one) or another's; or the host's, whose engine is not there.
  enum class Blame { Own, Stopped, Elsewhere, Host };
  // False with the reason and the blame.
  bool run(const Layer& l, const Stream& s, double layerTime, const StreamValue& before, StreamValue& out,
           std::string& error, Blame& blame);
  void record(std::string error);
  void report(const std::string& text, const std::string& line);  // the text then counts as reported

  // The engine itself is one per thread (the host's expression runtime); this keeps the
  // evaluation state of one host.
  mutable std::recursive_mutex mutex_;
  std::vector<const Stream*> active_;         // streams being evaluated, for cycles
  std::vector<Frame> frames_;
  std::deque<std::string> errors_;
  std::unordered_map<std::string, std::string> switchedOff_;  // texts stopped in this run, and why
  std::unordered_set<std::string> reported_;                  // texts reported in this run
  bool hostReported_ = false;                                 // the engine's absence reported, once for all texts
  std::function<void(const std::string&)> report_;
  int64_t errorCount_ = 0;
  int64_t evaluations_ = 0;
};

// The value of a stream with its expression applied, unless `preExpression`.
StreamValue streamValue(const Comp& c, const Layer& l, const Stream& s, double layerTime, bool preExpression);

}  // namespace host
