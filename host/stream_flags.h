// The dynamic-stream flags of effect parameters (hidden, disabled, ...), per effect and
// parameter index. The host keeps them beside the project, not in it: project files do not
// save them, since the effects set them again whenever the host asks them to update their
// controls. Every set is recorded with its undoable argument.
#pragma once
#include <cstdint>
#include <map>
#include <mutex>
#include <utility>
#include <vector>

namespace host {

class StreamFlags {
 public:
  struct Set {
    int64_t effectUid;
    int32_t paramIndex;
    int32_t flag;
    bool undoable;
    bool on;
  };

  int32_t get(int64_t effectUid, int32_t paramIndex) const;
  void set(int64_t effectUid, int32_t paramIndex, int32_t flag, bool undoable, bool on);
  std::vector<Set> sets() const;
  void clearSets();
  void clear();  // flags and record

 private:
  mutable std::mutex mutex_;
  std::map<std::pair<int64_t, int32_t>, int32_t> flags_;
  std::vector<Set> sets_;
};

}  // namespace host
