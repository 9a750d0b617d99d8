#include "host/unread_footage.h"

#include "host/shown_text.h"

namespace host {
namespace {

// A layer's name and a reason (a path in it) as shown at most.
constexpr std::size_t kLayerNameBytes = 100, kWhyBytes = 1000;

}  // namespace

void UnreadFootage::reportTo(std::function<void(const std::string&)> report) {
  std::lock_guard<std::mutex> lock(mutex_);
  report_ = std::move(report);
}

void UnreadFootage::failed(const std::string& layerName, const std::string& source, const std::string& why) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (!report_ || !reported_.insert(source).second) return;
  report_("layer \"" + shownText(layerName, kLayerNameBytes) +
          "\" (checked out by an effect): " + shownText(why, kWhyBytes) + "; the effect goes without its pixels");
}

}  // namespace host
