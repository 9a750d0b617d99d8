/*
 * Holds the process's one editor memory and its mutex, plus two atomics that can be read without
 * that mutex. The stamp from contextStamp is the key under which rememberSelection stores and
 * selectedIndex looks up. A modal wait calls releaseEditorLock, then retakeEditorLock on the same
 * thread.
 */
#include "nodes/editor_state.h"

#include <algorithm>

#include "platform/window.h"

namespace fl {
namespace {

std::atomic<int32_t> gModalWaits{0};
std::atomic<int64_t> gLastModalClose{0};

}  // namespace

int32_t contextStamp(EditorMemory& m, uint64_t& stateWord, bool& fresh) {
  const int32_t stamp = int32_t(stateWord & uint64_t(kMaxContextStamp));
  fresh = uint32_t(stateWord >> 32) != kContextTag || stamp == 0;
  if (!fresh) return stamp;
  // Wraps to 1 because 0 is reserved for the selection shared by all views; a last stamp of 4
  // gives 5.
  m.lastStamp = m.lastStamp >= kMaxContextStamp || m.lastStamp < 0 ? 1 : m.lastStamp + 1;
  stateWord = (uint64_t(kContextTag) << 32) | uint64_t(m.lastStamp);
  return m.lastStamp;
}

void rememberSelection(EditorMemory& m, int32_t stamp, int32_t ordinal, int32_t param, int32_t selected) {
  if (m.selection.size() > kMaxSelections) m.selection.clear();
  m.selection[{stamp, ordinal, param}] = selected;
  m.selection[{0, ordinal, param}] = selected;
}

int32_t selectedIndex(const EditorMemory& m, int32_t stamp, int32_t ordinal, int32_t param, bool fresh) {
  const auto it = m.selection.find({fresh ? 0 : stamp, ordinal, param});
  return it == m.selection.end() ? -1 : it->second;
}

EditorMemory& editorMemory() {
  static EditorMemory memory;
  return memory;
}

std::mutex& editorMutex() {
  static std::mutex mutex;
  return mutex;
}

void releaseEditorLock() {
  // Raised before the unlock, and lowered only after relocking, so whoever gets the mutex during
  // the wait already sees a count above 0.
  gModalWaits.fetch_add(1);
  editorMutex().unlock();
}

void retakeEditorLock(bool shown) {
  editorMutex().lock();
  gModalWaits.fetch_sub(1);
  // 0 stands for "never", so a clock that reads 0 stores 1.
  if (shown) gLastModalClose.store(std::max<int64_t>(steadyNowNs(), 1));
}

int32_t modalWaits() { return gModalWaits.load(); }
int64_t lastModalCloseNs() { return gLastModalClose.load(); }

}  // namespace fl
