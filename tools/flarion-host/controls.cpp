/*
 * Has an effect module draw its own custom rows and saves each as a PNG, once per chosen theme and
 * scale, after optionally playing a script of UI events against one of them. The command line and
 * the whole script are checked first; then the module is loaded and taken through global and
 * parameter set-up, which supplies the flags and the parameter list the rows are picked from.
 * Playback and drawing share one host and one effect, so the pictures are drawn from the state the
 * events left behind. The exit status is 2 for a request that cannot be met as written, 1 for a
 * failure on the way and 0 for success.
 */
#include <algorithm>
#include <cctype>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "host/arbitrary.h"
#include "host/custom_ui.h"
#include "host/effect.h"
#include "host/host.h"
#include "host/module.h"
#include "host/user_changed.h"
#include "tools/flarion-host/args.h"
#include "tools/flarion-host/files_after_output.h"
#include "tools/flarion-host/verbs.h"

namespace flhost {
namespace {

// One custom-UI row of the effect controls, in panel pixels.
constexpr int kRowWidth = 340;
constexpr int kRowHeight = 22;

void usageControls() {
  std::fprintf(stderr,
               "usage: flarion-host controls MODULE OUTDIR [--scale 1|2] [--theme light|dark] [--param N "
               "[--events FILE]]\n");
}

// A curve or gradient row of a node effect: 340 pixels wide with the label column in its first
// 100, 150 high as the rows declare, inside a canvas a little higher.
constexpr int kEditorWidth = 340, kEditorHeight = 170;
// The order is left, top, right, bottom, so the control area is 340 - 100 = 240 pixels wide and
// 160 - 10 = 150 high. With a canvas 170 high, 10 pixels stay free above it and 10 below.
constexpr PF_Rect kEditorFrame{100, 10, kEditorWidth, 160};

// A row the effect draws itself: a node effect's curve or gradient editor (arbitrary data, in the
// control area), the main effect's banner (a row of no data, in the name's area).
bool isCustomRow(const PF_ParamDef& d) {
  // Either drawing flag is enough, but an invisible row is never picked, whatever else it is
  // flagged with.
  return (d.ui_flags & (PF_PUI_CONTROL | PF_PUI_TOPIC)) && !(d.ui_flags & PF_PUI_INVISIBLE);
}
// Only these rows carry an arbitrary-data value, which playEvents reads and flattens at its end.
// For that reason controls() accepts no other kind of row for --param.
bool isEditorRow(const PF_ParamDef& d) { return isCustomRow(d) && d.param_type == PF_Param_ARBITRARY_DATA; }

std::string hexWord(uint64_t w) {
  char b[24];
  // "0x", 16 digits and the terminator take 19 bytes, so the buffer has room to spare. The cast
  // matches %llx, as uint64_t is a plain unsigned long on some platforms.
  std::snprintf(b, sizeof b, "0x%016llx", static_cast<unsigned long long>(w));
  return b;
}

// Describes what the effect answered. The members of e.u belong to different event types, so each
// is read only after e_type has been checked. A handled click that asks for a drag and leaves 5 in
// its first continue_refcon reads "handled, drag 0x0000000000000005", with the remaining refcons
// after it.
std::string outcome(const PF_EventExtra& e) {
  std::string out = e.evt_out_flags & PF_EO_HANDLED_EVENT ? "handled" : "not handled";
  if (e.evt_out_flags & PF_EO_UPDATE_NOW) out += ", update now";
  if ((e.e_type == PF_Event_DO_CLICK) && e.u.do_click.send_drag) {
    out += ", drag";
    for (uint64_t w : e.u.do_click.continue_refcon) out += " " + hexWord(w);
  }
  if (e.e_type == PF_Event_ADJUST_CURSOR) out += ", cursor " + std::to_string(e.u.adjust_cursor.set_cursor);
  return out;
}

// One line of an event script, read and checked.
struct UiEvent {
  std::string line;  // without its comment, for the outcome printed
  std::string verb;
  int64_t x = 0, y = 0, value = 0;  // value: wait, dpi, doubleclick or menu
  // A click counts as single unless the line says "double", which makes clicks 2. The word "last"
  // sets last to 1 and is accepted for drags alone.
  int32_t mods = 0, clicks = 1, last = 0;
  bool picked = false;  // picker: a colour, else an error
  double r = 0, g = 0, b = 0;
};

// Reads an event script for one row: one event or setting per line, '#' starts a comment.
//   click X Y [shift] [alt] [double]   drag X Y [shift] [alt] [last]   cursor X Y [shift] [alt]
//   draw   wait MS   menu INDEX|-1|-2   picker R G B | picker error   dpi N   doubleclick MS
// The file is read as the panel's events are, whole before any is played: a regular file of at
// most 1 MiB, lines that may end in CR LF, no other control characters, whole numbers in decimal.
// False after printing why (line and reason).
bool readEvents(const std::string& path, std::vector<UiEvent>& events) {
  constexpr std::size_t kMaxFileBytes = std::size_t(1) << 20;
  // Coordinates must fit 16 bits, -32768 to 32767, so playEvents can narrow them to int32_t
  // without loss. The upper limit also serves for menu indexes.
  constexpr int64_t kMinCoordinate = INT16_MIN, kMaxCoordinate = INT16_MAX;
  constexpr int64_t kMaxMs = 86400000;  // a day
  std::string text, why;
  if (readNamedFile(path, kMaxFileBytes, text, why) != host::ReadResult::Ok) {
    std::fprintf(stderr,
                 "flarion-host: cannot read the event script \"%s\": %s (a regular file of at most 1 MiB is needed)\n",
                 path.c_str(), why.c_str());
    return false;
  }
  int number = 0;
  // Works with or without a final newline. For "draw\nwait 5", 11 bytes long, the first line ends
  // at 4 and the next starts at 5; that one ends at 11, and `at` becomes 12, which stops the loop.
  // A final newline leaves `at` equal to the size, so no extra empty line is read.
  for (std::size_t at = 0; at < text.size();) {
    std::size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(at, end - at);
    at = end + 1;
    // Counted before blank lines are skipped, so the number in a message matches the one a text
    // editor shows.
    ++number;
    // Always returns false, so a check can report and leave readEvents in one statement.
    auto fail = [&](const std::string& why) {
      std::fprintf(stderr, "flarion-host: %s:%d: %s\n", path.c_str(), number, why.c_str());
      return false;
    };
    // Takes off a single CR. A second one, or one inside the line, is refused by the control
    // character check below.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    // Runs before the comment is cut off, so comments are checked too. The cast matters where char
    // is signed: a UTF-8 byte such as 0xC3 would otherwise be negative and be taken for a control
    // character.
    for (const char c : line)
      if ((static_cast<unsigned char>(c) < 0x20 && c != '\t') || c == 0x7f) return fail("a control character");
    // The cut is made at the first '#', even inside a word. Trailing blanks go next, so "click 5 5
    // # start" is kept and later printed as "click 5 5".
    if (const auto hash = line.find('#'); hash != std::string::npos) line.erase(hash);
    while (!line.empty() && std::isspace(static_cast<unsigned char>(line.back()))) line.pop_back();
    std::istringstream words(line);
    UiEvent e;
    e.line = line;
    std::string& verb = e.verb;
    if (!(words >> verb)) continue;
    std::vector<std::string> rest;
    for (std::string w; words >> w;) rest.push_back(w);
    std::string why;
    // Indexes `rest` without a check, so the number of words must be tested before each call. On
    // failure the reason is left in the inner `why`.
    auto whole = [&](std::size_t i, const char* what, int64_t lo, int64_t hi, int64_t& v) {
      return readInteger(verb + " " + what, rest[i], lo, hi, v, why);
    };
    // A colour channel: a finite decimal number, no hexadecimal or other forms.
    auto channel = [&](std::size_t i, double& v) {
      // strtod alone would also take "inf", "nan" and hexadecimal, so the characters are limited
      // first. "1e3" passes, "1e" fails because strtod stops before the "e", and "1e6" fails
      // because the limit itself is excluded.
      if (rest[i].find_first_not_of("0123456789+-.eE") != std::string::npos) return false;
      char* stop = nullptr;
      v = std::strtod(rest[i].c_str(), &stop);
      return stop && *stop == 0 && std::isfinite(v) && std::fabs(v) < 1e6;
    };
    if (verb == "click" || verb == "drag" || verb == "cursor") {
      if (rest.size() < 2) return fail(verb + " needs X and Y");
      if (!whole(0, "x", kMinCoordinate, kMaxCoordinate, e.x) || !whole(1, "y", kMinCoordinate, kMaxCoordinate, e.y))
        return fail(why);
      // The extra words may come in any order, and repeating one changes nothing. "double" after a
      // drag or "last" after a click ends up in the unknown word branch.
      for (std::size_t i = 2; i < rest.size(); ++i) {
        if (rest[i] == "shift")
          e.mods |= PF_Mod_SHIFT_KEY;
        else if (rest[i] == "alt")
          e.mods |= PF_Mod_OPT_ALT_KEY;
        else if (rest[i] == "double" && verb == "click")
          e.clicks = 2;
        else if (rest[i] == "last" && verb == "drag")
          e.last = 1;
        else
          return fail("unknown word \"" + rest[i] + "\"");
      }
    } else if (verb == "draw") {
      // takes nothing
    } else if (verb == "wait" || verb == "dpi" || verb == "doubleclick") {
      if (rest.size() != 1) return fail(verb + " needs one number");
      // The range depends on the verb: 1 to 960 for dpi, so never zero, and 0 to 86400000 for the
      // two times in milliseconds.
      if (!whole(0, verb == "dpi" ? "N" : "MS", verb == "dpi" ? 1 : 0, verb == "dpi" ? 960 : kMaxMs, e.value))
        return fail(why);
    } else if (verb == "menu") {
      if (rest.size() != 1) return fail("menu needs an index, -1 or -2");
      if (!whole(0, "INDEX", -2, kMaxCoordinate, e.value)) return fail(why);
    } else if (verb == "picker") {
      // The word count decides which form is meant. "picker error" leaves picked false, three
      // words must all be valid channels, and two words such as "picker 1 0.5" match neither form
      // and are refused.
      e.picked = rest.size() == 3;
      if (!(rest.size() == 1 && rest[0] == "error") &&
          !(e.picked && channel(0, e.r) && channel(1, e.g) && channel(2, e.b)))
        return fail("picker needs R G B or error");
    } else {
      return fail("unknown event \"" + verb + "\"");
    }
    events.push_back(std::move(e));
  }
  return true;
}

// Plays the events against one row, printing each one's outcome, then the row's value as text
// and its flattened bytes. Drags continue the last click.
void playEvents(host::Host& h, host::Effect& effect, int32_t param, const std::vector<UiEvent>& events) {
  // One window serves the whole script, so whatever is kept in it carries over from one event to
  // the next.
  host::UiWindow window;
  // Zeroed, so a drag that comes before any click is sent with refcons of 0.
  PF_EventExtra lastClick{};
  for (const UiEvent& u : events) {
    // The host keeps its menus and pickers in lists. Remembering their lengths lets the loops at
    // the end of this pass print just the ones this event added.
    const std::size_t menusBefore = h.window.menus().size(), pickersBefore = h.ui.pickers.size();
    if (u.verb == "click" || u.verb == "drag" || u.verb == "cursor") {
      const PF_Point point{int32_t(u.x), int32_t(u.y)};
      PF_EventExtra e{};
      if (u.verb == "cursor") {
        e = host::makeCursor(param, kEditorFrame, point);
        e.u.adjust_cursor.modifiers = u.mods;
      } else if (u.verb == "click") {
        e = host::makeClick(param, kEditorFrame, point);
        e.u.do_click.num_clicks = u.clicks;
        e.u.do_click.modifiers = u.mods;
      } else {
        e = host::makeEvent(PF_Event_DRAG, param, kEditorFrame);
        // The refcons are how an effect hands its drag state from the click to the drags that
        // follow, so they are copied before the event is sent.
        std::copy(std::begin(lastClick.u.do_click.continue_refcon), std::end(lastClick.u.do_click.continue_refcon),
                  std::begin(e.u.do_click.continue_refcon));
        e.u.do_click.screen_point = point;
        e.u.do_click.modifiers = u.mods;
        e.u.do_click.last_time = u.last;
        e.u.do_click.send_drag = 1;
      }
      const PF_Err err = host::sendParamEvent(effect, e, window);
      // Saved after sending, so it holds the refcons the effect wrote while handling the click.
      // Drags do not update it: each drag in a series starts from the click's values, not from
      // those of the drag before.
      if (u.verb == "click") lastClick = e;
      std::printf("%s -> %s%s\n", u.line.c_str(), outcome(e).c_str(),
                  err ? (" (error " + std::to_string(err) + ")").c_str() : "");
    } else if (u.verb == "draw") {
      // A scripted draw lets the effect run its drawing code in mid-script. The canvas is dropped
      // afterwards and no picture is saved; only the outcome is printed.
      host::Canvas canvas(kEditorWidth, kEditorHeight, 1, h.ui.background.red, h.ui.background.green,
                          h.ui.background.blue);
      PF_EventExtra e = host::makeEvent(PF_Event_DRAW, param, kEditorFrame);
      host::sendParamEvent(effect, e, window, &canvas);
      std::printf("draw -> %s\n", outcome(e).c_str());
    } else if (u.verb == "wait") {
      h.window.wait(u.value);
    } else if (u.verb == "dpi") {
      h.window.dpi = uint32_t(u.value);
    } else if (u.verb == "doubleclick") {
      h.window.doubleClickMs = uint32_t(u.value);
    } else if (u.verb == "menu") {
      // The answer has to be set on a line before the click that opens the menu, because that
      // click runs to its end inside sendParamEvent. The same goes for the picker.
      h.window.answerMenu({int32_t(u.value), nullptr});
    } else if (u.verb == "picker") {
      h.ui.answerPicker({u.picked, float(u.r), float(u.g), float(u.b), nullptr});
    }
    for (std::size_t i = menusBefore; i < h.window.menus().size(); ++i) {
      const auto& m = h.window.menus()[i];
      std::printf("  menu at %d,%d:", m.x, m.y);
      for (const std::string& item : m.items) std::printf(" \"%s\"", item.c_str());
      std::printf("\n");
    }
    for (std::size_t i = pickersBefore; i < h.ui.pickers.size(); ++i) {
      const auto& p = h.ui.pickers[i];
      std::printf("  picker \"%s\" sample %g %g %g %g\n", p.title.c_str(), double(p.sample.red), double(p.sample.green),
                  double(p.sample.blue), double(p.sample.alpha));
    }
  }
  std::string value;
  host::printParamValue(effect, param, value);
  std::printf("value %s\n", value.c_str());
  std::vector<uint8_t> flat;
  // Reading u.arb_d is valid because the row is known to hold arbitrary data: controls() checked
  // it against the editor rows.
  const PF_ParamDef& d = effect.params().at(param).def;
  host::arb::flatten(effect, d.u.arb_d.id, effect.params().arbValue(param), flat);
  // Sixteen bytes go on a line. With 20 bytes the loop ends the first line itself and the check
  // after it closes the second, which holds 4; with 32 bytes or none, no extra newline is printed.
  for (std::size_t i = 0; i < flat.size(); ++i) std::printf("%02x%s", flat[i], i % 16 == 15 ? "\n" : " ");
  if (flat.size() % 16) std::printf("\n");
}

}  // namespace

// The arguments start after the verb, so argv[0] is the module and argv[1] the output folder.
// Nothing is loaded until all options have been accepted.
int controls(int argc, char** argv) {
  if (argc < 2) {
    usageControls();
    return 2;
  }
  const std::string modulePath = argv[0], outDir = argv[1];
  // With neither option given, each row yields 2 x 2 = 4 pictures. An option replaces its whole
  // list with a single entry.
  std::vector<double> scales{1.0, 2.0};
  std::vector<host::Theme> themes{host::Theme::Light, host::Theme::Dark};
  bool scaleGiven = false, themeGiven = false;
  // Zero means "not given", which works because --param accepts nothing below 1.
  int64_t onlyParam = 0;
  std::string eventsPath;
  for (int i = 2; i < argc; ++i) {
    const std::string a = argv[i];
    // An option in last place has no value to take, so it skips this branch and reaches the final
    // else, which says that it needs a value.
    if ((a == "--param" || a == "--events") && i + 1 < argc) {
      if ((a == "--param" && onlyParam) || (a == "--events" && !eventsPath.empty())) {
        std::fprintf(stderr, "flarion-host: %s is given twice\n", a.c_str());
        usageControls();
        return 2;
      }
      std::string why;
      if (a == "--events") {
        eventsPath = argv[++i];
        // An empty path has to be refused here, since later code takes an empty eventsPath to mean
        // that no script was asked for.
        if (eventsPath.empty()) {
          std::fprintf(stderr, "flarion-host: --events needs a file\n");
          return 2;
        }
      } else if (!readWhole("--param", argv[++i], 1, 1000, onlyParam, why)) {
        std::fprintf(stderr, "flarion-host: %s\n", why.c_str());
        return 2;
      }
      continue;
    }
    if ((a == "--scale" && scaleGiven) || (a == "--theme" && themeGiven)) {
      std::fprintf(stderr, "flarion-host: %s is given twice\n", a.c_str());
      usageControls();
      return 2;
    }
    scaleGiven = scaleGiven || a == "--scale";
    themeGiven = themeGiven || a == "--theme";
    if (a == "--scale" && i + 1 < argc) {
      const std::string s = argv[++i];
      if (s != "1" && s != "2") {
        std::fprintf(stderr, "flarion-host: --scale \"%s\": must be 1 or 2\n", s.c_str());
        return 2;
      }
      scales = {s == "1" ? 1.0 : 2.0};
    } else if (a == "--theme" && i + 1 < argc) {
      const std::string t = argv[++i];
      if (t == "light")
        themes = {host::Theme::Light};
      else if (t == "dark")
        themes = {host::Theme::Dark};
      else {
        std::fprintf(stderr, "flarion-host: --theme \"%s\": must be light or dark\n", t.c_str());
        return 2;
      }
    } else {
      const bool known = a == "--scale" || a == "--theme" || a == "--param" || a == "--events";
      std::fprintf(stderr, "flarion-host: %s\n",
                   (known ? a + " needs a value" : "unknown option \"" + a + "\"").c_str());
      usageControls();
      return 2;
    }
  }

  // Tested after the loop, so the two options can be given in either order.
  if (!eventsPath.empty() && !onlyParam) {
    std::fprintf(stderr, "flarion-host: --events needs --param\n");
    usageControls();
    return 2;
  }
  if (modulePath.empty() || outDir.empty()) {
    std::fprintf(stderr, "flarion-host: the %s is empty\n", modulePath.empty() ? "module path" : "output folder");
    usageControls();
    return 2;
  }
  // The whole event script is read and checked before the module loads, as the panel's is.
  std::vector<UiEvent> events;
  if (!eventsPath.empty() && !readEvents(eventsPath, events)) return 1;
  // The order of declaration sets the lifetimes: the effect is destroyed first, then the module
  // whose code it calls, and the host last.
  host::Host h;
  std::string error;
  auto module = host::Module::load(modulePath, error);
  if (!module) {
    std::fprintf(stderr, "flarion-host: %s\n", error.c_str());
    return 1;
  }
  if (module->generalEntry()) {
    std::fprintf(stderr, "flarion-host: %s is a general plug-in, not an effect: it has no effect controls\n",
                 modulePath.c_str());
    return 1;
  }
  host::Effect effect(h, *module);
  if (PF_Err err = effect.call(PF_Cmd_GLOBAL_SETUP)) {
    std::fprintf(stderr, "flarion-host: global set-up failed: %d\n", err);
    return 1;
  }
  // The flag is read from the effect's answer to global set-up, so this test cannot come before
  // that call.
  if (!(effect.outFlags() & PF_OutFlag_CUSTOM_UI)) {
    std::fprintf(stderr, "flarion-host: %s draws no custom UI\n", module->registration().name.c_str());
    return 1;
  }
  if (PF_Err err = effect.call(PF_Cmd_PARAMS_SETUP)) {
    std::fprintf(stderr, "flarion-host: parameter set-up failed: %d\n", err);
    return 1;
  }
  // A node effect's custom UIs are its curve and gradient rows, each drawn with its label
  // column; the main effect's is its banner row.
  std::vector<int32_t> editorRows, bannerRows;
  // Starts at 1 because parameter 0 is the input layer in this plug-in interface.
  for (int32_t i = 1; i < effect.params().size(); ++i)
    if (const PF_ParamDef& d = effect.params().at(i).def; isCustomRow(d))
      (isEditorRow(d) ? editorRows : bannerRows).push_back(i);
  // A single editor row is enough to leave the banner rows out of the run altogether.
  const bool editors = !editorRows.empty();
  if (!editors && bannerRows.empty()) {
    std::fprintf(stderr,
                 "flarion-host: %s (%s) has no curve or gradient editor: it draws none of its controls itself\n",
                 modulePath.c_str(), module->registration().name.c_str());
    return 1;
  }
  if (onlyParam) {
    // If the module has banner rows alone, editorRows is empty and every --param value is refused
    // here.
    if (std::find(editorRows.begin(), editorRows.end(), int32_t(onlyParam)) == editorRows.end()) {
      std::fprintf(stderr, "flarion-host: --param %lld is not a curve or gradient row of %s\n",
                   static_cast<long long>(onlyParam), module->registration().name.c_str());
      return 2;
    }
    editorRows = {int32_t(onlyParam)};
  }
  const std::vector<int32_t> rows = editors ? editorRows : bannerRows;
  // Nothing is written before the command line, the module and the event script are known good.
  if (!makeOutputFolder(outDir)) return 1;
  int failures = 0;
  if (!eventsPath.empty()) {
    // Event coordinates share the space of this rectangle, so printing it lets a script's author
    // place clicks inside the control.
    std::printf("frame %d %d %d %d\n", kEditorFrame.left, kEditorFrame.top, kEditorFrame.right, kEditorFrame.bottom);
    // --events demands --param, which has cut the list down to one row, so rows[0] is the row that
    // was asked for.
    playEvents(h, effect, rows[0], events);
  }
  for (host::Theme theme : themes) {
    for (double scale : scales) {
      for (int32_t row : rows) {
        // Has to come before the canvas is made, because setting the theme decides the background
        // colours the canvas is filled with.
        h.ui.setTheme(theme);
        h.ui.scale = scale;
        const int width = editors ? kEditorWidth : kRowWidth, height = editors ? kEditorHeight : kRowHeight;
        host::Canvas canvas(width, height, scale, h.ui.background.red, h.ui.background.green, h.ui.background.blue);
        host::UiWindow window;
        PF_EventExtra event =
            host::makeEvent(PF_Event_DRAW, row, editors ? kEditorFrame : PF_Rect{0, 0, kRowWidth, kRowHeight});
        // Editor rows get their event through the parameter route with a window; banner rows are
        // sent a plain event without one.
        const PF_Err err =
            editors ? host::sendParamEvent(effect, event, window, &canvas) : host::sendEvent(effect, event, &canvas);
        char scaleText[16];
        std::snprintf(scaleText, sizeof scaleText, "%g", scale);
        host::NewFile file(outDir + "/" + module->registration().name + (editors ? "-p" : "-row") +
                           std::to_string(row) + "-" + (theme == host::Theme::Light ? "light" : "dark") + "@" +
                           scaleText + "x.png");
        // A draw that returns no error but is not marked as handled counts as a failure too. The
        // loop goes on, so one bad row does not cost the others their pictures.
        if (err != PF_Err_NONE || !(event.evt_out_flags & PF_EO_HANDLED_EVENT)) {
          std::fprintf(stderr, "flarion-host: draw event not handled (result %d)\n", err);
          ++failures;
          continue;
        }
        if (!canvas.writePng(file, error)) {
          std::fprintf(stderr, "flarion-host: %s\n", error.c_str());
          ++failures;
          continue;
        }
        std::printf("%s %dx%d\n", file.path().c_str(), canvas.pixelWidth(), canvas.pixelHeight());
        // Called for each picture on its own, so those already in place stay there when a later
        // one fails.
        if (!putInPlaceAfterOutput("controls", {&file})) ++failures;
      }
    }
  }
  effect.params().clear();  // the parameters' values are the host's until the effect goes
  // Asked only once the parameters are cleared, since values still held by them could otherwise be
  // reported as left behind.
  if (const std::string leaks = h.leaks(); !leaks.empty()) {
    std::fprintf(stderr, "flarion-host: the effect left behind: %s\n", leaks.c_str());
    ++failures;
  }
  return failures ? 1 : 0;
}

}  // namespace flhost
