// What the curve and gradient editors remember between events, shared by every instance of
// the node effect in the process and touched only under the editor lock: the selected point
// or stop per view and parameter, and the stamps that tell the views apart.
#pragma once
#include <atomic>
#include <compare>
#include <cstdint>
#include <map>
#include <mutex>
#include <utility>

namespace fl {

// The tag in the high half of a view's plug-in state word, "FLCX".
inline constexpr uint32_t kContextTag = 0x464C4358;
inline constexpr int32_t kMaxContextStamp = 0x7FFFFFFF;
// Beyond this many remembered selections the memory starts over.
inline constexpr std::size_t kMaxSelections = 4096;

struct SelectionKey {
  int32_t stamp;    // the view; 0 holds the last selection made in any view
  int32_t ordinal;  // the node build
  int32_t param;
  auto operator<=>(const SelectionKey&) const = default;
};

// The last click on any editor, to tell a double click.
struct ClickMemory {
  int64_t timeNs = 0;
  int32_t ordinal = 0, param = 0;
  int32_t x = 0, y = 0;
  bool valid = false;
  int32_t added = -1;  // the point or stop that click added
};

struct EditorMemory {
  std::map<SelectionKey, int32_t> selection;
  int32_t lastStamp = 0;  // the stamp handed out last
  // The width of the host's label column per {ordinal, parameter}, learnt on draws.
  std::map<std::pair<int32_t, int32_t>, float> labelWidths;
  ClickMemory lastClick;
  uint32_t presetCycle = 0;  // the preset a click applies when no menu can be shown
};

// The view's stamp from its state word. A word without the tag gets the next stamp (1 after
// the largest) written into it, and `fresh` tells so.
int32_t contextStamp(EditorMemory& m, uint64_t& stateWord, bool& fresh);

// Sets the selection of the view and of stamp 0 (-1 deselects).
void rememberSelection(EditorMemory& m, int32_t stamp, int32_t ordinal, int32_t param, int32_t selected);
// The view's selection, -1 for none; a view stamped in this very event shows stamp 0's.
int32_t selectedIndex(const EditorMemory& m, int32_t stamp, int32_t ordinal, int32_t param, bool fresh);

// The process-wide memory and the lock that guards it.
EditorMemory& editorMemory();
std::mutex& editorMutex();

// Around a modal menu or dialog the lock is let go, so events that arrive meanwhile can be
// answered; the count of modal waits is read before the lock at the start of every event.
void releaseEditorLock();
// Takes the lock back; `shown` stores the time of this close (steady clock, nanoseconds).
void retakeEditorLock(bool shown);
int32_t modalWaits();
// When the lock was last taken back after a menu or dialog that was shown; 0 before any.
int64_t lastModalCloseNs();

// The lock let go for the life of a modal menu or dialog, taken back when it ends, also when
// it ends in an exception: a lock or count left behind would shut every editor out.
class ModalWait {
 public:
  ModalWait() { releaseEditorLock(); }
  ~ModalWait() { retakeEditorLock(shown); }
  ModalWait(const ModalWait&) = delete;
  ModalWait& operator=(const ModalWait&) = delete;
  bool shown = false;  // set when the menu or dialog was really shown
};

}  // namespace fl
