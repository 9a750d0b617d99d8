// The effect-controls panel as custom UIs see it: its scale and colours, what the
// drawing supplier answers, custom-UI registrations, and events sent to an effect.
#pragma once
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "drawbot.h"
#include "host/drawbot_host.h"
#include "pf_custom_ui.h"

namespace host {

class Effect;
class Host;

enum class Theme { Light, Dark };

struct UiRegistration {
  void* effectRef;
  PF_CustomUIInfo info;
};

class UiState {
 public:
  UiState();
  ~UiState();
  UiState(const UiState&) = delete;
  UiState& operator=(const UiState&) = delete;

  // Screen pixels per panel pixel; a canvas made for a draw uses it.
  double scale = 1.0;
  // What the scale query answers when set; otherwise `scale`.
  std::optional<float> reportedScale;
  // The panel background, 16 bits per channel.
  PF_App_Color background{};
  // The text of the panels (application colour 2); set with the background by the theme.
  PF_App_Color textColor{};
  void setTheme(Theme theme);

  // Whole-window redraws the plug-ins asked for (PF_InvalidateRect without a rectangle).
  int64_t invalidations = 0;

  // The colour picker, answered from a script in order: a colour, or an error (also when no
  // answer is left). `whileOpen` runs while the picker is up. Each opening is recorded.
  struct PickerAnswer {
    bool ok = false;
    float red = 0, green = 0, blue = 0;
    std::function<void()> whileOpen;
  };
  struct PickerShown {
    std::string title;
    PF_PixelFloat sample;
  };
  void answerPicker(PickerAnswer a) { pickerAnswers_.push_back(std::move(a)); }
  PickerAnswer nextPickerAnswer();
  std::vector<PickerShown> pickers;

  // The supplier's pixel-layout answers.
  bool supportsBGRA = true, prefersBGRA = true, supportsARGB = false, prefersARGB = false;
  // Removes (or restores) the four layout queries from the supplier suite.
  void setLayoutQueriesPresent(bool present);
  DRAWBOT_SupplierSuite1 supplierSuite{};
  // What the default font size query answers (any float, NaN too).
  float defaultFontSize = 11.0f;
  // Where the clip of a draw starts on the left when set: the window reaches over the label
  // column to the left of the frame.
  std::optional<int32_t> clipLeft;

  void addRegistration(const UiRegistration& r);
  std::vector<UiRegistration> registrations() const;

  // Drawings, images and paths handed to plug-ins, known by address, so a reference
  // coming back is checked without reading through it. Images and paths are owned here:
  // releasing one frees it, and what a plug-in never releases is freed with the host (and
  // counted as a leak until then). A drawing belongs to its event's context.
  template <typename T>
  T* keepObject(std::unique_ptr<T> object, char kind) {
    T* kept = object.get();
    add(kept, kind, Owned(object.release(), [](void* p) { delete static_cast<T*>(p); }));
    return kept;
  }
  void knowObject(const void* object, char kind) { add(object, kind, Owned(nullptr, nullptr)); }
  bool hasObject(const void* object, char kind) const;
  // Forgets the object, freeing it when it is owned here; false when no such object.
  bool removeObject(const void* object, char kind);

 private:
  using Owned = std::unique_ptr<void, void (*)(void*)>;
  struct Kept {
    char kind;
    Owned owned;  // empty for a drawing
  };
  void add(const void* object, char kind, Owned owned);
  mutable std::mutex mutex_;
  std::vector<UiRegistration> registrations_;
  std::map<const void*, Kept> objects_;
  std::deque<PickerAnswer> pickerAnswers_;
};

// One window of the effect controls (a view of an effect instance): its context lives as
// long as the window, and with it the plug-in's state words.
class UiWindow {
 public:
  UiWindow();
  ~UiWindow();
  UiWindow(const UiWindow&) = delete;
  UiWindow& operator=(const UiWindow&) = delete;
  PF_Context context;
};

// The context the host hands out with one event: the window's, or a window of its own for
// this event; it has a drawing when made with a canvas (draw events).
class EventContext {
 public:
  explicit EventContext(Canvas* canvas = nullptr, UiWindow* window = nullptr);
  ~EventContext();
  EventContext(const EventContext&) = delete;
  EventContext& operator=(const EventContext&) = delete;
  PF_ContextH handle() { return &window_->context; }

 private:
  std::unique_ptr<UiWindow> own_;
  UiWindow* window_;
  std::unique_ptr<Drawing> drawing_;
};

// An event record for a row of the effect controls.
PF_EventExtra makeEvent(PF_EventType type, int32_t paramIndex, PF_Rect frame, int32_t horizOffset = 0,
                        PF_EffectArea area = PF_EA_CONTROL);
PF_EventExtra makeClick(int32_t paramIndex, PF_Rect frame, PF_Point at, int32_t horizOffset = 0);
PF_EventExtra makeCursor(int32_t paramIndex, PF_Rect frame, PF_Point at, int32_t horizOffset = 0);

// Sends PF_Cmd_EVENT in the window (a fresh one when null) with the parameter list (may be
// null). A draw event with a canvas draws into it; other events and draws without a canvas
// get a context that has no drawing. The pointer of a click, drag or cursor event becomes the
// desktop's pointer, the control's origin taken as the screen's.
PF_Err sendEvent(Effect& effect, PF_EventExtra& event, Canvas* canvas = nullptr, UiWindow* window = nullptr,
                 PF_ParamDef** params = nullptr);

// The register_ui callback of PF_InData::inter.
PF_Err registerUiCallback(PF_ProgPtr effectRef, PF_CustomUIInfo* info);

// "PF Effect Custom UI Suite" and "PF AE App Suite".
void installCustomUiSuites(Host& host);

}  // namespace host
