// Expressions on streams: a text run by the host's expression engine (SpiderMonkey) over a
// stream's value at the time asked. What the effects' own scripts write is covered: thisComp.layer(name or index),
// thisLayer, a layer's anchorPoint, position, scale, rotation, xRotation, yRotation, zRotation
// and orientation (also under .transform), name, toWorld(point), plus time (comp seconds),
// value (the value before the expression), Math and plain arithmetic. A throw, a result of the
// wrong shape, a non-finite number or a cycle between streams is an expression error: the
// value before the expression is used and the error recorded. So is an evaluation that runs
// past its time or memory (host/expression_watchdog.h). After a time stop the text it ran (where
// one expression reads another, the innermost whose own evaluation took half the time limit) is
// switched off for the rest of the run (its streams keep the value before), as a host does with
// an expression that failed, and the stop reported once; memory is all the running texts', so a
// memory stop switches none off. Each evaluation sees the same frozen built-ins and its own
// declarations only: nothing one expression does reaches another.
#pragma once
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <unordered_map>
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
  // Where each stop is reported, once per text, with the place of the stream it ran on (the
  // command-line verbs print it on standard error); by default nowhere but the errors.
  void reportStopsTo(std::function<void(const std::string&)> report);

  // For the engine's own native functions.
  struct Frame {
    const Comp* comp;
    double compTime;
  };
  const Frame* frame() const { return frames_.empty() ? nullptr : &frames_.back(); }

 private:
  // False with the reason; `stopped` when a stop of the watch is put down to this text.
  bool run(const Layer& l, const Stream& s, double layerTime, const StreamValue& before, StreamValue& out,
           std::string& error, bool& stopped);
  void record(std::string error);

  // The engine itself is one per thread (the host's expression runtime); this keeps the
  // evaluation state of one host.
  mutable std::recursive_mutex mutex_;
  std::vector<const Stream*> active_;         // streams being evaluated, for cycles
  std::vector<Frame> frames_;
  std::deque<std::string> errors_;
  std::unordered_map<std::string, std::string> switchedOff_;  // texts stopped in this run, and why
  std::function<void(const std::string&)> report_;
  int64_t errorCount_ = 0;
  int64_t evaluations_ = 0;
};

// The value of a stream with its expression applied, unless `preExpression`.
StreamValue streamValue(const Comp& c, const Layer& l, const Stream& s, double layerTime, bool preExpression);

}  // namespace host
