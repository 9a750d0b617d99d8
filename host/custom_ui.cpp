// Custom-UI registration, events, "PF Effect Custom UI Suite" and "PF AE App Suite".
#include "host/custom_ui.h"

#include "host/effect.h"
#include "host/host.h"

namespace host {
namespace {

constexpr uint32_t kContextMagic = 0x46434F4E;  // 'FCON'

Host& H() { return Host::current(); }

PF_Err getDrawingReference(PF_ContextH context, DRAWBOT_DrawRef* drawing) {
  H().calls.add("PF_GetDrawingReference");
  if (!drawing) return PF_Err_BAD_CALLBACK_PARAM;
  *drawing = nullptr;
  if (!context || context->magic != kContextMagic) return PF_Err_BAD_CALLBACK_PARAM;
  if (PF_Err e = H().faults.callFails("PF_GetDrawingReference")) return e;
  // Only a draw event's context has a drawing.
  if (!context->host_ref) return PF_Err_BAD_CALLBACK_PARAM;
  *drawing = drawRef(static_cast<Drawing*>(context->host_ref));
  return PF_Err_NONE;
}

PF_Err appGetBgColor(PF_App_Color* color) {
  H().calls.add("PF_AppGetBgColor");
  if (!color) return PF_Err_BAD_CALLBACK_PARAM;
  if (PF_Err e = H().faults.callFails("PF_AppGetBgColor")) return e;
  *color = H().ui.background;
  return PF_Err_NONE;
}

const PF_EffectCustomUISuite2 customUiSuite{getDrawingReference};
const PFAppSuite1 appSuite{appGetBgColor};

}  // namespace

UiState::UiState() { setTheme(Theme::Dark); }

UiState::~UiState() = default;

void UiState::add(const void* object, char kind, Owned owned) {
  std::lock_guard<std::mutex> lock(mutex_);
  objects_.insert_or_assign(object, Kept{kind, std::move(owned)});
}

bool UiState::hasObject(const void* object, char kind) const {
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = objects_.find(object);
  return it != objects_.end() && it->second.kind == kind;
}

bool UiState::removeObject(const void* object, char kind) {
  Owned gone(nullptr, nullptr);  // freed after the lock is let go
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = objects_.find(object);
  if (it == objects_.end() || it->second.kind != kind) return false;
  gone = std::move(it->second.owned);
  objects_.erase(it);
  return true;
}

void UiState::setTheme(Theme theme) {
  // A light panel (0xE8) and the usual dark one (0x23).
  const uint16_t v = theme == Theme::Light ? 0xE8E8 : 0x2323;
  background = PF_App_Color{v, v, v};
}

void UiState::addRegistration(const UiRegistration& r) {
  std::lock_guard<std::mutex> lock(mutex_);
  registrations_.push_back(r);
}

std::vector<UiRegistration> UiState::registrations() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return registrations_;
}

PF_EventExtra makeEvent(PF_EventType type, int32_t paramIndex, PF_Rect frame, int32_t horizOffset, PF_EffectArea area) {
  PF_EventExtra e{};
  e.e_type = type;
  e.effect_win.index = paramIndex;
  e.effect_win.area = area;
  e.effect_win.current_frame = frame;
  e.effect_win.horiz_offset = horizOffset;
  if (type == PF_Event_DRAW) e.u.draw.update_rect = frame;
  return e;
}

PF_EventExtra makeClick(int32_t paramIndex, PF_Rect frame, PF_Point at, int32_t horizOffset) {
  PF_EventExtra e = makeEvent(PF_Event_DO_CLICK, paramIndex, frame, horizOffset);
  e.u.do_click.screen_point = at;
  e.u.do_click.num_clicks = 1;
  return e;
}

PF_EventExtra makeCursor(int32_t paramIndex, PF_Rect frame, PF_Point at, int32_t horizOffset) {
  PF_EventExtra e = makeEvent(PF_Event_ADJUST_CURSOR, paramIndex, frame, horizOffset);
  e.u.adjust_cursor.screen_point = at;
  e.u.adjust_cursor.set_cursor = PF_Cursor_HOST_DEFAULT;
  return e;
}

EventContext::EventContext(Canvas* canvas) : context_{kContextMagic, PF_Window_EFFECT, nullptr} {
  if (canvas) drawing_ = std::make_unique<Drawing>(*canvas);
  context_.host_ref = drawing_.get();
}

EventContext::~EventContext() { context_.magic = 0; }

PF_Err sendEvent(Effect& effect, PF_EventExtra& event, Canvas* canvas) {
  EventContext context(event.e_type == PF_Event_DRAW ? canvas : nullptr);
  event.contextH = context.handle();
  const PF_Err err = effect.call(PF_Cmd_EVENT, &event);
  event.contextH = nullptr;
  return err;
}

PF_Err registerUiCallback(PF_ProgPtr effectRef, PF_CustomUIInfo* info) {
  H().calls.add("register_ui events=" + std::to_string(info ? info->events : -1));
  if (!info) return PF_Err_BAD_CALLBACK_PARAM;
  if (PF_Err e = H().faults.callFails("register_ui")) return e;
  H().ui.addRegistration(UiRegistration{effectRef, *info});
  return PF_Err_NONE;
}

void installCustomUiSuites(Host& host) {
  host.suites.add(kPFEffectCustomUISuite, kPFEffectCustomUISuiteVersion2, &customUiSuite);
  host.suites.add(kPFAppSuite, kPFAppSuiteVersion1, &appSuite);
}

}  // namespace host
