// A thin recorder between the panel's view and AeHost: notes the calls the view makes (and can
// make one throw); every call reaches the real host.
#pragma once
#include <cstdio>
#include <new>
#include <string>
#include <vector>

#include "panel/panel_host.h"

namespace fl::panel {

// Calls are noted as one line of text each, before being forwarded, so a test can compare the
// exact sequence. readGraph, selectNode and requestIdle pass through without a line, so throwOn
// cannot stop them.
class Recorder : public PanelHost {
 public:
  explicit Recorder(PanelHost& real) : real_(real) {}
  std::vector<std::string> log;
  // Matched as a prefix of the noted line: "enable" stops "enable 3 off". While empty, nothing
  // throws.
  std::string throwOn;  // the call that throws instead of reaching the host

  int32_t readGraph(const LayerRef* locked, const LayerRef* remembered, GraphSnapshot& out) override {
    return real_.readGraph(locked, remembered, out);
  }
  void beginUndo(const std::string& name) override {
    note("begin " + name);
    real_.beginUndo(name);
  }
  void endUndo() override {
    note("end");
    real_.endUndo();
  }
  bool setNodeParam(const GraphSnapshot& s, const NodeRef& n, int32_t which, double value) override {
    note("param " + std::to_string(n.index) + " " + std::to_string(which) + " " + number(value));
    return real_.setNodeParam(s, n, which, value);
  }
  int32_t addNode(const GraphSnapshot& s, int32_t kind, int32_t position, const double v[4]) override {
    note("add " + std::to_string(kind) + " at " + std::to_string(position) + " " + number(v[0]) + " " + number(v[1]) +
         " " + number(v[2]) + " " + number(v[3]));
    return real_.addNode(s, kind, position, v);
  }
  bool deleteNode(const GraphSnapshot& s, const NodeRef& n) override {
    note("delete " + std::to_string(n.index));
    return real_.deleteNode(s, n);
  }
  bool setNodeEnabled(const GraphSnapshot& s, const NodeRef& n, bool on) override {
    note("enable " + std::to_string(n.index) + (on ? " on" : " off"));
    return real_.setNodeEnabled(s, n, on);
  }
  void selectNode(const GraphSnapshot& s, const GraphNode& n) override { real_.selectNode(s, n); }
  void selectNodes(const GraphSnapshot& s, const std::vector<GraphNode>& nodes) override {
    // Indices keep the list's order, so a test can check which node comes last; an empty list
    // gives just "select".
    std::string line = "select";
    for (const GraphNode& n : nodes) line += " " + std::to_string(n.index);
    note(line);
    real_.selectNodes(s, nodes);
  }
  // Only noted, not forwarded, so no address is opened from a test.
  void openUrl(const std::string& address) override { note("open " + address); }
  void requestIdle() override { real_.requestIdle(); }

 private:
  static std::string number(double v) {
    char buf[64];
    // Six significant digits without trailing zeros: 136.0 gives "136" and 1e30 gives "1e+30".
    std::snprintf(buf, sizeof buf, "%g", v);
    return buf;
  }
  void note(const std::string& line) {
    // Logged before the check, so a call that throws still leaves its line although the real host
    // never receives it.
    log.push_back(line);
    if (!throwOn.empty() && line.rfind(throwOn, 0) == 0) throw std::bad_alloc();
  }
  // Not owned: the real host must outlive the recorder.
  PanelHost& real_;
};

}  // namespace fl::panel
