// The effect-controls panel as custom UIs see it: its scale and colours, what the
// drawing supplier answers, custom-UI registrations, and events sent to an effect.
#pragma once
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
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
  void setTheme(Theme theme);

  // The supplier's pixel-layout answers.
  bool supportsBGRA = true, prefersBGRA = true, supportsARGB = false, prefersARGB = false;
  // Removes (or restores) the four layout queries from the supplier suite.
  void setLayoutQueriesPresent(bool present);
  DRAWBOT_SupplierSuite1 supplierSuite{};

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
};

// The context the host hands out with one event; it has a drawing when made with a
// canvas (draw events).
class EventContext {
 public:
  explicit EventContext(Canvas* canvas = nullptr);
  ~EventContext();
  EventContext(const EventContext&) = delete;
  EventContext& operator=(const EventContext&) = delete;
  PF_ContextH handle() { return &context_; }

 private:
  PF_Context context_;
  std::unique_ptr<Drawing> drawing_;
};

// An event record for a row of the effect controls.
PF_EventExtra makeEvent(PF_EventType type, int32_t paramIndex, PF_Rect frame, int32_t horizOffset = 0,
                        PF_EffectArea area = PF_EA_CONTROL);
PF_EventExtra makeClick(int32_t paramIndex, PF_Rect frame, PF_Point at, int32_t horizOffset = 0);
PF_EventExtra makeCursor(int32_t paramIndex, PF_Rect frame, PF_Point at, int32_t horizOffset = 0);

// Sends PF_Cmd_EVENT. A draw event with a canvas draws into it; other events and draws
// without a canvas get a context that has no drawing.
PF_Err sendEvent(Effect& effect, PF_EventExtra& event, Canvas* canvas = nullptr);

// The register_ui callback of PF_InData::inter.
PF_Err registerUiCallback(PF_ProgPtr effectRef, PF_CustomUIInfo* info);

// "PF Effect Custom UI Suite" and "PF AE App Suite".
void installCustomUiSuites(Host& host);

}  // namespace host
