#include "host/effect.h"

#include "host/checkout.h"
#include "host/custom_ui.h"
#include "host/host.h"

namespace host {
namespace {

// Any thread may ask, many at once: the switch is atomic and the log locks.
PF_Err abortCallback(PF_ProgPtr) { return Host::current().abort.ask() ? PF_Interrupt_CANCEL : PF_Err_NONE; }

}  // namespace

Effect::Effect(Host& host, const Module& module) : host_(host), module_(module) {
  in_.utils = host_.utils();
  in_.pica_basicP = host_.basicSuite();
  in_.inter.register_ui = registerUiCallback;
  in_.effect_ref = this;
  in_.appl_id = PF_APPL_ID_AFTER_EFFECTS;
  in_.version = PF_SpecVersion{13, 28};
  in_.time_scale = 2400000;
  in_.time_step = 100000;
  in_.local_time_step = 100000;
  in_.downsample_x = in_.downsample_y = PF_RationalScale{1, 1};
  in_.pixel_aspect_ratio = PF_RationalScale{1, 1};
  in_.inter.add_param = addParamCallback;
  in_.inter.checkout_param = checkoutParamCallback;
  in_.inter.checkin_param = checkinParamCallback;
  in_.inter.abort = abortCallback;
}

Effect::~Effect() { params_.clear(); }

PF_Err Effect::call(PF_Cmd cmd, void* extra, PF_ParamDef** params, PF_LayerDef* output) {
  out_ = PF_OutData{};
  PF_InData in = in_;
  host_.calls.add("cmd " + std::to_string(cmd));
  // A general plug-in has no effect entry: it answers no effect command.
  if (!module_.effectMain()) return PF_Err_INVALID_CALLBACK;
  const PF_Err err = module_.effectMain()(cmd, &in, &out_, params, output, extra);
  if (cmd == PF_Cmd_GLOBAL_SETUP && err == PF_Err_NONE) {
    globalFlags_ = out_.out_flags;
    globalFlags2_ = out_.out_flags2;
    version_ = out_.my_version;
  }
  return err;
}

}  // namespace host
