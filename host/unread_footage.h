// The source of a layer an effect checks out that cannot be given (footage that cannot be read, a
// comp, which this host does not render): the effect goes without the layer's pixels, as without a
// layer that has none, and the failure is reported once per source per run, not silently dropped.
#pragma once
#include <functional>
#include <mutex>
#include <set>
#include <string>

namespace host {

class UnreadFootage {
 public:
  // Where each file is reported, once per run (the command-line verbs print it on standard
  // error): "layer "<name>" (checked out by an effect): <why>; the effect goes without its
  // pixels", the layer's name shown fit for a line and bounded, as is `why`. By default nowhere.
  void reportTo(std::function<void(const std::string&)> report);

  // The source of layer `layerName` (`source`: "file PATH" for footage, else "item ID") could
  // not be given, for `why` (which names the file or the layer).
  void failed(const std::string& layerName, const std::string& source, const std::string& why);

 private:
  std::mutex mutex_;
  std::set<std::string> reported_;  // sources
  std::function<void(const std::string&)> report_;
};

}  // namespace host
