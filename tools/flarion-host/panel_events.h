// The events file of `flarion-host panel`: one event a line, read whole and checked before any
// of them is played (docs/panel-events.md).
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace flhost {

enum class PanelEventKind {
  Size,         // a, b: client width and height in device pixels
  Dpi,          // a: dots per inch
  Move,         // a, b: client point; mods
  Press,        // left button down
  Release,      // left button up
  DoubleClick,  // left button double-click
  RightPress,
  RightRelease,
  Wheel,   // a: signed delta (120 a notch); mods (Shift only)
  HWheel,  // a: signed delta
  Key,     // a: the key's code
  CaptureLost,
  Leave,
  Idle,
  Advance,  // a: milliseconds
  Menu,
  Front,
  Behind,
  Undo,
  Paint,  // name: the PNG's name without ".png"
};

// Modifier keys held with a pointer or wheel event.
inline constexpr uint32_t kEventShift = 1, kEventCtrl = 2, kEventAlt = 4;

struct PanelEvent {
  PanelEventKind kind = PanelEventKind::Idle;
  int32_t a = 0, b = 0;
  uint32_t mods = 0;
  std::string name;
  int32_t line = 0;  // 1-based line of the file
};

// The name the last frame is written under; no paint event may take it.
inline constexpr const char* kLastFrameName = "last";

// The events of a file's text, or false with "PATH:LINE: reason" in `why` for the first line that
// is not an event: a control byte or an overlong word (never echoed), an unknown word, a
// missing, extra or malformed argument, a number out of its range, or a paint name that is not a
// plain file name (or is taken already).
bool parsePanelEvents(const std::string& path, const std::string& text, std::vector<PanelEvent>& out,
                      std::string& why);

// Reads and parses the file at `path` (a regular file of at most 1 MiB); false with the reason.
bool readPanelEvents(const std::string& path, std::vector<PanelEvent>& out, std::string& why);

}  // namespace flhost
