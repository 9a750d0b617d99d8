/*
 * Turns the text of an events file into a list of PanelEvent records, stopping at the first line
 * that fails. readPanelEvents fetches the text under a size cap and hands it to parsePanelEvents,
 * which splits each line into words, looks the first one up in kWords and lets readArgs fill the
 * record as that row's Args value directs. Words are screened by unreadable before a message
 * quotes them. Helpers write the bare reason for a refusal, and the parser puts the path and line
 * number in front.
 */
#include "tools/flarion-host/panel_events.h"

#include <cstdint>
#include <set>

#include "desktop_standin.h"
#include "tools/flarion-host/args.h"

namespace flhost {
namespace {

constexpr std::size_t kMaxFileBytes = std::size_t(1) << 20;
constexpr std::size_t kMaxNameLength = 64;
// No event's word is longer; a longer one is refused before it is echoed in a message.
constexpr std::size_t kMaxWordLength = 256;
constexpr std::size_t kMaxPaints = 1000;  // each writes a picture
// These bounds, -32768 to 32767, serve for wheel deltas as well as for points.
constexpr int64_t kMinCoordinate = INT16_MIN, kMaxCoordinate = INT16_MAX;
constexpr int64_t kMaxClientSize = 4096;
constexpr int64_t kMaxDpi = 960;
// Like the other upper limits, this fits int32_t, which the narrowing in readArgs relies on.
constexpr int64_t kMaxAdvanceMs = 86400000;  // a day

// What follows the event's word.
enum class Args {
  None,
  Size,       // W H
  Number,     // one number (its range by event)
  Point,      // X Y
  PointMods,  // X Y [shift|ctrl|alt...]
  Wheel,      // D [shift]
  Key,
  Name,
};

struct Word {
  const char* word;
  PanelEventKind kind;
  Args args;
};

// Words match exactly, case included, so "Size" is unknown. A new event needs a row here, and a
// new case in readArgs only if no present Args form suits it.
constexpr Word kWords[] = {
    {"size", PanelEventKind::Size, Args::Size},
    {"dpi", PanelEventKind::Dpi, Args::Number},
    {"move", PanelEventKind::Move, Args::PointMods},
    {"press", PanelEventKind::Press, Args::PointMods},
    {"release", PanelEventKind::Release, Args::PointMods},
    {"dblclick", PanelEventKind::DoubleClick, Args::PointMods},
    {"rpress", PanelEventKind::RightPress, Args::Point},
    {"rrelease", PanelEventKind::RightRelease, Args::Point},
    {"wheel", PanelEventKind::Wheel, Args::Wheel},
    {"hwheel", PanelEventKind::HWheel, Args::Number},
    {"key", PanelEventKind::Key, Args::Key},
    {"capture-lost", PanelEventKind::CaptureLost, Args::None},
    {"leave", PanelEventKind::Leave, Args::None},
    {"idle", PanelEventKind::Idle, Args::None},
    {"advance", PanelEventKind::Advance, Args::Number},
    {"menu", PanelEventKind::Menu, Args::None},
    {"front", PanelEventKind::Front, Args::None},
    {"behind", PanelEventKind::Behind, Args::None},
    {"undo", PanelEventKind::Undo, Args::None},
    {"paint", PanelEventKind::Paint, Args::Name},
};

std::vector<std::string> splitWords(const std::string& line) {
  std::vector<std::string> words;
  std::size_t at = 0;
  // Runs of blanks count as one separator and leading ones are skipped: "  move  3 4" gives
  // "move", "3", "4". A blank line gives no words at all.
  while ((at = line.find_first_not_of(" \t", at)) != std::string::npos) {
    const std::size_t end = line.find_first_of(" \t", at);
    words.push_back(line.substr(at, end == std::string::npos ? std::string::npos : end - at));
    // After the last word `end` is npos; a search from npos finds nothing, which ends the loop.
    at = end;
  }
  return words;
}

// Letters give the same code in either case, since "a" is mapped to 'A' (97 - 97 + 65 = 65). 0
// means no such key, so no named key may have the code 0.
int32_t keyCode(const std::string& name) {
  static const std::pair<const char*, int32_t> kNamed[] = {
      {"delete", FL_VK_DELETE}, {"backspace", FL_VK_BACKSPACE}, {"escape", FL_VK_ESCAPE}, {"tab", FL_VK_TAB},
      {"enter", FL_VK_RETURN},  {"space", FL_VK_SPACE},         {"left", FL_VK_LEFT},     {"up", FL_VK_UP},
      {"right", FL_VK_RIGHT},   {"down", FL_VK_DOWN}};
  for (const auto& [n, code] : kNamed)
    if (name == n) return code;
  if (name.size() == 1 && name[0] >= 'a' && name[0] <= 'z') return name[0] - 'a' + 'A';
  if (name.size() == 1 && ((name[0] >= 'A' && name[0] <= 'Z') || (name[0] >= '0' && name[0] <= '9'))) return name[0];
  return 0;
}

// Why a line's words cannot be shown in a message or be an event: a control byte (a NUL would cut
// the message short) or an overlong word; empty when neither.
std::string unreadable(const std::vector<std::string>& words) {
  for (const std::string& word : words) {
    // The cast keeps bytes from 0x80 up, negative where char is signed, from passing for control
    // characters, so UTF-8 text gets through. Tabs never reach this test because splitWords
    // removes them.
    for (const char c : word)
      if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) {
        static const char kHex[] = "0123456789ABCDEF";
        const auto byte = static_cast<unsigned char>(c);
        // The high four bits pick the first digit and the low four the second, so byte 27 reads
        // 0x1B.
        return std::string("a control character (byte 0x") + kHex[byte >> 4] + kHex[byte & 15] + ")";
      }
    if (word.size() > kMaxWordLength)
      return "a word of " + std::to_string(word.size()) + " bytes (at most " + std::to_string(kMaxWordLength) + ")";
  }
  return {};
}

// A plain file name: letters, digits, '-', '_' and '.', not starting with '.', no "..".
bool plainName(const std::string& name, std::string& why) {
  if (name.empty() || name.size() > kMaxNameLength) {
    why = "a paint name has 1 to " + std::to_string(kMaxNameLength) + " characters";
    return false;
  }
  // No slash, backslash or colon passes, so the name cannot carry a directory or a drive.
  for (char c : name)
    if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_' ||
          c == '.')) {
      why = "paint name \"" + name + "\": only letters, digits, '-', '_' and '.' make a file name here";
      return false;
    }
  // Single dots inside are fine: "a.b" passes, while ".a" and "a..b" are refused.
  if (name[0] == '.' || name.find("..") != std::string::npos) {
    why = "paint name \"" + name + "\": not a plain file name (it starts with '.' or holds \"..\")";
    return false;
  }
  return true;
}

// The arguments of one event after its word; false with the reason.
bool readArgs(const Word& w, const std::vector<std::string>& words, PanelEvent& e, std::string& why) {
  // The caller skips lines without words, so words[0] exists. It also judges by whether the reason
  // is empty, so a refusal here has to fill `why`.
  const std::string& word = words[0];
  const std::size_t given = words.size() - 1;
  // Checked before any words[i] is read, as it is what guarantees that the index exists. "size
  // 640" has one argument of two and yields "size: missing argument (size W H)".
  auto count = [&](std::size_t lo, std::size_t hi, const char* form) {
    if (given >= lo && given <= hi) return true;
    why = word + (given < lo ? ": missing argument" : ": too many arguments") + " (" + word + form + ")";
    return false;
  };
  // The cast loses nothing as long as `lo` and `hi` lie within int32_t, which holds for the ranges
  // passed below.
  auto number = [&](std::size_t i, const char* what, int64_t lo, int64_t hi, int32_t& out) {
    int64_t v = 0;
    if (!readInteger(word + " " + what, words[i], lo, hi, v, why)) return false;
    out = int32_t(v);
    return true;
  };
  // Modifier words from words[from] on, each once, from those `allowed`.
  auto mods = [&](std::size_t from, uint32_t allowed) {
    for (std::size_t i = from; i < words.size(); ++i) {
      const std::string& m = words[i];
      // An unknown word gives 0, so the test below refuses it together with a known modifier that
      // this event does not take, such as "ctrl" after a wheel delta.
      const uint32_t bit = m == "shift" ? kEventShift : m == "ctrl" ? kEventCtrl : m == "alt" ? kEventAlt : 0;
      if (!(bit & allowed)) {
        why = word + ": \"" + m + "\" is not a modifier here (" +
              (allowed == kEventShift ? std::string("shift") : std::string("shift, ctrl or alt")) + ")";
        return false;
      }
      // e.mods starts at 0 and gathers one bit per word, so a bit already set means a repeat.
      if (e.mods & bit) {
        why = word + ": " + m + " is given twice";
        return false;
      }
      e.mods |= bit;
    }
    return true;
  };
  switch (w.args) {
    case Args::None:
      return count(0, 0, "");
    case Args::Size:
      return count(2, 2, " W H") && number(1, "width", 1, kMaxClientSize, e.a) &&
             number(2, "height", 1, kMaxClientSize, e.b);
    case Args::Number: {
      struct Range {
        const char* form;
        const char* what;
        int64_t lo, hi;
      };
      // Any Number event other than Dpi and Advance falls through to the signed delta range; a new
      // one with other limits needs its own branch here.
      const Range r = w.kind == PanelEventKind::Dpi       ? Range{" N", "dots per inch", 1, kMaxDpi}
                      : w.kind == PanelEventKind::Advance ? Range{" MS", "milliseconds", 0, kMaxAdvanceMs}
                                                          : Range{" D", "delta", kMinCoordinate, kMaxCoordinate};
      return count(1, 1, r.form) && number(1, r.what, r.lo, r.hi, e.a);
    }
    case Args::Point:
      return count(2, 2, " X Y") && number(1, "x", kMinCoordinate, kMaxCoordinate, e.a) &&
             number(2, "y", kMinCoordinate, kMaxCoordinate, e.b);
    case Args::PointMods:
      // Five is two coordinates plus the three modifiers, each usable once. They may come in any
      // order, although the form lists them in one.
      return count(2, 5, " X Y [shift] [ctrl] [alt]") && number(1, "x", kMinCoordinate, kMaxCoordinate, e.a) &&
             number(2, "y", kMinCoordinate, kMaxCoordinate, e.b) && mods(3, kEventShift | kEventCtrl | kEventAlt);
    case Args::Wheel:
      return count(1, 2, " D [shift]") && number(1, "delta", kMinCoordinate, kMaxCoordinate, e.a) &&
             mods(2, kEventShift);
    case Args::Key:
      if (!count(1, 1, " delete|backspace|escape|NAME")) return false;
      // The assignment is meant: it stores the code and tests it for 0 in one step.
      if (!(e.a = keyCode(words[1]))) {
        why = "key \"" + words[1] +
              "\": not a key (delete, backspace, escape, tab, enter, space, left, right, up, down, a letter or a "
              "digit)";
        return false;
      }
      return true;
    case Args::Name:
      if (!count(1, 1, " NAME") || !plainName(words[1], why)) return false;
      e.name = words[1];
      return true;
  }
  return false;
}

}  // namespace

bool parsePanelEvents(const std::string& path, const std::string& text, std::vector<PanelEvent>& out,
                      std::string& why) {
  // On a refusal `out` still holds the events accepted before the bad line, so callers must go by
  // the result.
  out.clear();
  std::set<std::string> painted;
  int32_t line = 0;
  for (std::size_t at = 0; at < text.size();) {
    std::size_t end = text.find('\n', at);
    // A last line without a newline ends at the text's end; `at` then becomes size + 1 and the
    // loop stops.
    if (end == std::string::npos) end = text.size();
    std::string content = text.substr(at, end - at);
    at = end + 1;
    // Counted before blank and comment lines are skipped, so the number in a message matches the
    // file.
    ++line;
    // Drops the carriage return of a CRLF line end, which would otherwise be refused as a control
    // character.
    if (!content.empty() && content.back() == '\r') content.pop_back();
    const std::vector<std::string> words = splitWords(content);
    // '#' opens a comment only as the first character of the first word; after an event it is read
    // as an argument.
    if (words.empty() || words[0][0] == '#') continue;
    const Word* w = nullptr;
    for (const Word& candidate : kWords)
      if (words[0] == candidate.word) w = &candidate;
    // Comes before the lookup and readArgs, because their messages quote the words as they stand.
    std::string reason = unreadable(words);
    PanelEvent e;
    e.line = line;
    if (reason.empty() && !w) {
      reason = "unknown event \"" + words[0] + "\"";
    } else if (reason.empty()) {
      e.kind = w->kind;
      // The paint checks need the whole file's history, so they sit here and not in readArgs.
      // Inserting first lets a repeat be reported as such, and the 1001st distinct name exceeds
      // the limit.
      if (readArgs(*w, words, e, reason) && e.kind == PanelEventKind::Paint) {
        if (e.name == kLastFrameName)
          reason = std::string("paint name \"") + kLastFrameName + "\" is kept for the last frame";
        else if (!painted.insert(e.name).second)
          reason = "paint name \"" + e.name + "\" is used twice";
        else if (painted.size() > kMaxPaints)
          reason = "more than " + std::to_string(kMaxPaints) + " paint events";
      }
    }
    if (!reason.empty()) {
      why = path + ":" + std::to_string(line) + ": " + reason;
      return false;
    }
    out.push_back(std::move(e));
  }
  return true;
}

bool readPanelEvents(const std::string& path, std::vector<PanelEvent>& out, std::string& why) {
  std::string text, unread;
  // If reading fails, `out` is left as it was; it is cleared only once parsing starts.
  switch (readNamedFile(path, kMaxFileBytes, text, unread)) {
    case host::ReadResult::Ok: return parsePanelEvents(path, text, out, why);
    case host::ReadResult::TooLarge:
      why = path + ": an events file holds at most " + std::to_string(kMaxFileBytes) + " bytes";
      return false;
    default: why = "cannot read the events file \"" + path + "\": " + unread; return false;
  }
}

}  // namespace flhost
