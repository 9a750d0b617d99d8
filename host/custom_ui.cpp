// Custom-UI registration, events, "PF Effect Custom UI Suite" and "PF AE App Suite".
#include "host/custom_ui.h"

#include "host/effect.h"
#include "host/host.h"

namespace host {
namespace {

// Answers the custom-UI callbacks a plug-in makes, keeps the panel state those answers come from,
// and builds and delivers UI events. sendEvent moves the desktop pointer, wraps the canvas in an
// EventContext and hands the record to the effect; while that call runs, getDrawingReference turns
// the context's host_ref into a drawing reference. The callbacks log first, reject null arguments
// next and then ask H().faults whether to fail, so a null argument is reported even when a failure
// is set up. One mutex guards the object registry and the registrations; the colours and the
// picker script are outside it.
constexpr uint32_t kContextMagic = 0x46434F4E;  // 'FCON'

Host& H() { return Host::current(); }

// The output is set to null before the context is checked, so every later failure leaves the
// caller with a null reference and not a stale one.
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

PF_Err appGetColor(PF_App_ColorType type, PF_App_Color* color) {
  H().calls.add("PF_AppGetColor " + std::to_string(type));
  if (!color) return PF_Err_BAD_CALLBACK_PARAM;
  if (PF_Err e = H().faults.callFails("PF_AppGetColor")) return e;
  if (type != PF_App_Color_TEXT) return PF_Err_BAD_CALLBACK_PARAM;  // the only one the host keeps
  *color = H().ui.textColor;
  return PF_Err_NONE;
}

// Any context with the right mark will do, with or without a drawing. A call with a rectangle is
// logged with its edges but leaves the invalidations counter as it was.
PF_Err invalidateRect(PF_ContextH context, const PF_Rect* rect) {
  H().calls.add(rect ? "PF_InvalidateRect " + std::to_string(rect->left) + " " + std::to_string(rect->top) + " " +
                           std::to_string(rect->right) + " " + std::to_string(rect->bottom)
                     : std::string("PF_InvalidateRect whole"));
  if (!context || context->magic != kContextMagic) return PF_Err_BAD_CALLBACK_PARAM;
  if (PF_Err e = H().faults.callFails("PF_InvalidateRect")) return e;
  if (!rect) ++H().ui.invalidations;
  return PF_Err_NONE;
}

PF_Err colorPicker(const char* title, const PF_PixelFloat* sample, uint8_t useWorkingSpace, PF_PixelFloat* result) {
  H().calls.add(std::string("PF_AppColorPickerDialog \"") + (title ? title : "") + "\" ws=" +
                std::to_string(int(useWorkingSpace)));
  if (!sample || !result) return PF_Err_BAD_CALLBACK_PARAM;
  if (PF_Err e = H().faults.callFails("PF_AppColorPickerDialog")) return e;
  // Recorded before the answer is taken, so a cancelled picker still shows up in pickers. A call
  // stopped above by a null argument or a fault does not.
  H().ui.pickers.push_back({title ? title : "", *sample});
  UiState::PickerAnswer a = H().ui.nextPickerAnswer();
  // Runs before the answer is looked at, so it happens for a cancel as well. No lock is held here,
  // so the function may call back into UiState. On a cancel *result is not written.
  if (a.whileOpen) a.whileOpen();
  if (!a.ok) return PF_Interrupt_CANCEL;
  *result = PF_PixelFloat{1.0f, a.red, a.green, a.blue};
  return PF_Err_NONE;
}

const PF_EffectCustomUISuite2 customUiSuite{getDrawingReference};
const PFAppSuite1 appSuite{appGetBgColor, appGetColor, invalidateRect, colorPicker};

}  // namespace

UiState::UiState() { setTheme(Theme::Dark); }

UiState::~UiState() = default;

// An address already in the map gets the new kind and owner, and an object owned by the old entry
// is freed by the assignment.
void UiState::add(const void* object, char kind, Owned owned) {
  std::lock_guard<std::mutex> lock(mutex_);
  objects_.insert_or_assign(object, Kept{kind, std::move(owned)});
}

// Both the address and the kind must match, so a pen passed where a brush is expected is refused.
// The pointer serves as a map key and is not read through.
bool UiState::hasObject(const void* object, char kind) const {
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = objects_.find(object);
  return it != objects_.end() && it->second.kind == kind;
}

// A kind that does not match leaves the entry alone, which lets releaseObject try one kind after
// another on the same address.
bool UiState::removeObject(const void* object, char kind) {
  Owned gone(nullptr, nullptr);  // freed after the lock is let go
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = objects_.find(object);
  if (it == objects_.end() || it->second.kind != kind) return false;
  gone = std::move(it->second.owned);
  objects_.erase(it);
  return true;
}

// Each 16-bit value is a byte written twice, which keeps the exact fraction: 0x2323 / 0xFFFF
// equals 0x23 / 0xFF, so the colour survives a reduction to 8 bits.
void UiState::setTheme(Theme theme) {
  // A light panel (0xE8) and the usual dark one (0x23), with dark and light text.
  const uint16_t v = theme == Theme::Light ? 0xE8E8 : 0x2323;
  const uint16_t t = theme == Theme::Light ? 0x2020 : 0xC2C2;
  background = PF_App_Color{v, v, v};
  textColor = PF_App_Color{t, t, t};
}

UiState::PickerAnswer UiState::nextPickerAnswer() {
  // The default answer has ok == false, so colorPicker reports a cancel once the script has run
  // out.
  if (pickerAnswers_.empty()) return {};
  PickerAnswer a = std::move(pickerAnswers_.front());
  pickerAnswers_.pop_front();
  return a;
}

void UiState::addRegistration(const UiRegistration& r) {
  std::lock_guard<std::mutex> lock(mutex_);
  registrations_.push_back(r);
}

// Returns a copy made under the lock, so the caller can walk it while more registrations arrive.
std::vector<UiRegistration> UiState::registrations() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return registrations_;
}

// Fields not set here stay zero. A draw event asks for its whole frame to be redrawn; makeClick
// and makeCursor build on this and fill in their own part of e.u.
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

// The cursor starts as the host default, so a handler that sets nothing leaves that value to be
// read back.
PF_EventExtra makeCursor(int32_t paramIndex, PF_Rect frame, PF_Point at, int32_t horizOffset) {
  PF_EventExtra e = makeEvent(PF_Event_ADJUST_CURSOR, paramIndex, frame, horizOffset);
  e.u.adjust_cursor.screen_point = at;
  e.u.adjust_cursor.set_cursor = PF_Cursor_HOST_DEFAULT;
  return e;
}

UiWindow::UiWindow() : context{kContextMagic, PF_Window_EFFECT, nullptr, {}} {}

UiWindow::~UiWindow() { context.magic = 0; }

// With no canvas this stores null in host_ref, which is how getDrawingReference recognises an
// event that may not draw. A window passed in is borrowed and must outlive this object.
EventContext::EventContext(Canvas* canvas, UiWindow* window) {
  if (!window) own_ = std::make_unique<UiWindow>();
  window_ = window ? window : own_.get();
  if (canvas) drawing_ = std::make_unique<Drawing>(*canvas);
  window_->context.host_ref = drawing_.get();
}

// A borrowed window lives on after the event, so its link is cut here, before the drawing_ member
// is destroyed.
EventContext::~EventContext() { window_->context.host_ref = nullptr; }

PF_Err sendEvent(Effect& effect, PF_EventExtra& event, Canvas* canvas, UiWindow* window, PF_ParamDef** params) {
  // A drag keeps its pointer position in do_click, the same as a click.
  if (event.e_type == PF_Event_DO_CLICK || event.e_type == PF_Event_DRAG) {
    H().window.cursorX = event.u.do_click.screen_point.h;
    H().window.cursorY = event.u.do_click.screen_point.v;
  } else if (event.e_type == PF_Event_ADJUST_CURSOR) {
    H().window.cursorX = event.u.adjust_cursor.screen_point.h;
    H().window.cursorY = event.u.adjust_cursor.screen_point.v;
  }
  // Must stay alive across the call below: the handle and the drawing both belong to it.
  EventContext context(event.e_type == PF_Event_DRAW ? canvas : nullptr, window);
  event.contextH = context.handle();
  const PF_Err err = effect.call(PF_Cmd_EVENT, &event, params);
  // The context may belong to a window that ends with this function, so the caller's record must
  // not keep its address.
  event.contextH = nullptr;
  return err;
}

// A null info is logged as events=-1 and then refused. The info is copied, and repeated
// registrations pile up in order without replacing earlier ones.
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
