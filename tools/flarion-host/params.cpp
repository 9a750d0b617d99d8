/*
 * Loads an effect module into the headless host, runs its global and parameter set-up, and prints
 * one table row for each parameter it added. params drives this and takes the rows from the
 * effect's parameter store, with typeName and describeDefault turning the type and the default
 * into text. The exit status is 0 only if loading and set-up succeed and the host reports nothing
 * left behind.
 */
#include <cstdio>
#include <string>

#include "host/arbitrary.h"
#include "host/effect.h"
#include "host/host.h"
#include "host/module.h"
#include "tools/flarion-host/verbs.h"

namespace flhost {
namespace {

// A type not listed here still gets its row, marked "?".
const char* typeName(PF_ParamType t) {
  switch (t) {
    case PF_Param_LAYER: return "LAYER";
    case PF_Param_ANGLE: return "ANGLE";
    case PF_Param_CHECKBOX: return "CHECKBOX";
    case PF_Param_COLOR: return "COLOR";
    case PF_Param_POINT: return "POINT";
    case PF_Param_POPUP: return "POPUP";
    case PF_Param_NO_DATA: return "NO_DATA";
    case PF_Param_FLOAT_SLIDER: return "FLOAT_SLIDER";
    case PF_Param_ARBITRARY_DATA: return "ARBITRARY_DATA";
    case PF_Param_PATH: return "PATH";
    case PF_Param_GROUP_START: return "GROUP_START";
    case PF_Param_GROUP_END: return "GROUP_END";
    case PF_Param_BUTTON: return "BUTTON";
    default: return "?";
  }
}

// Every argument travels as a double, so `f` may use only floating-point conversions; whole
// numbers are printed with %.0f. Values the format does not use are ignored, and text beyond 255
// characters is cut.
std::string format(const char* f, double a, double b = 0, double c = 0, double d = 0, double e = 0, double g = 0) {
  char buf[256];
  std::snprintf(buf, sizeof buf, f, a, b, c, d, e, g);
  return buf;
}

std::string describeDefault(host::Effect& effect, int32_t index) {
  const host::Param& p = effect.params().at(index);
  const PF_ParamDefUnion& u = p.def.u;
  switch (p.def.param_type) {
    case PF_Param_LAYER:
      return u.ld.dephault == PF_LayerDefault_MYSELF ? "this layer" : "none";
    case PF_Param_FLOAT_SLIDER:
      return format("%.9g (valid %.9g..%.9g, slider %.9g..%.9g, precision %.0f)", u.fs_d.dephault, u.fs_d.valid_min,
                    u.fs_d.valid_max, u.fs_d.slider_min, u.fs_d.slider_max, u.fs_d.precision);
    case PF_Param_ANGLE:
      // Angles are 16.16 fixed point, so 5898240 / 65536 prints as 90 degrees; point coordinates
      // below are scaled the same way.
      return format("%.9g degrees", u.ad.dephault / 65536.0);
    case PF_Param_CHECKBOX:
      return std::string(u.bd.dephault ? "on" : "off") + (u.bd.value != u.bd.dephault ? " (old projects: off)" : "") +
             " \"" + p.text + "\"";
    case PF_Param_POPUP:
      return format("%.0f of %.0f", u.pd.dephault, u.pd.num_choices) + " \"" + p.text + "\"";
    case PF_Param_COLOR: {
      char buf[32];
      // Red 255, green 128, blue 0 prints as #FF8000; alpha follows in decimal.
      std::snprintf(buf, sizeof buf, "#%02X%02X%02X alpha %d", u.cd.dephault.red, u.cd.dephault.green,
                    u.cd.dephault.blue, u.cd.dephault.alpha);
      return buf;
    }
    case PF_Param_POINT:
      return format("(%.9g, %.9g)", u.td.x_dephault / 65536.0, u.td.y_dephault / 65536.0);
    case PF_Param_BUTTON:
      return "\"" + p.text + "\"";
    case PF_Param_PATH:
      return format("path %.0f", u.path_d.dephault);
    case PF_Param_ARBITRARY_DATA: {
      std::string text;
      std::vector<uint8_t> flat;
      // Arbitrary data is opaque to the host, so the effect itself has to print and flatten it,
      // which is why this function needs a live effect. The flat form is made only to report its
      // size.
      const PF_Err e1 = host::arb::print(effect, u.arb_d.id, u.arb_d.dephault, text);
      const PF_Err e2 = host::arb::flatten(effect, u.arb_d.id, u.arb_d.dephault, flat);
      // If both calls fail, the error from printing is the one shown.
      if (e1 || e2) return format("(error %.0f)", e1 ? e1 : e2);
      return "\"" + text + "\" (" + std::to_string(flat.size()) + " bytes)";
    }
    default:
      return "-";
  }
}

}  // namespace

int params(const char* modulePath, bool refuseAll) {
  host::Host h;
  std::string error;
  auto module = host::Module::load(modulePath, error);
  if (!module) {
    std::fprintf(stderr, "flarion-host: %s\n", error.c_str());
    return 1;
  }
  if (module->generalEntry()) {
    std::fprintf(stderr, "flarion-host: %s is a general plug-in, not an effect: it has no parameters\n", modulePath);
    return 1;
  }
  int status = 0;
  {
    host::Effect effect(h, *module);
    // Flips on each added parameter: the first try is refused, the next accepted, the one after
    // refused again. This counts on the effect answering every refusal with exactly one further
    // add.
    bool refusedLast = false;
    if (refuseAll)  // each row is refused once, so the effect adds its stand-in
      effect.params().refuse = [&](const PF_ParamDef&) -> PF_Err {
        refusedLast = !refusedLast;
        return refusedLast ? PF_Err_UNRECOGNIZED_PARAM_TYPE : PF_Err_NONE;
      };
    PF_Err err = effect.call(PF_Cmd_GLOBAL_SETUP);
    // Skipped when global set-up fails; the table is still printed with whatever the store holds,
    // and the status becomes 1.
    if (!err) err = effect.call(PF_Cmd_PARAMS_SETUP);
    // The hook refers to refusedLast, which is destroyed before `effect`, so it must not stay
    // installed.
    effect.params().refuse = nullptr;
    const host::ParamStore& store = effect.params();
    std::printf("%s\n", module->path().c_str());
    std::printf("parameter set-up result %d; declared %d parameters, added %d (index 0 is the input layer)\n", err,
                effect.out().num_params, store.size());
    std::printf("%5s  %-33s %-15s %7s  %-6s  %-8s  %s\n", "index", "name", "host type", "disk id", "flags",
                "ui flags", "default");
    for (int32_t i = 1; i < store.size(); ++i) {
      const host::Param& p = store.at(i);
      // The strings built for c_str() live until the whole printf call ends, so the pointers hold
      // while it prints.
      std::printf("%5d  %-33s %-15s %7d  0x%04X  0x%04X    %s%s\n", i, ("\"" + std::string(p.def.name) + "\"").c_str(),
                  typeName(p.def.param_type), p.def.uu.id, unsigned(p.def.flags), unsigned(p.def.ui_flags),
                  describeDefault(effect, i).c_str(),
                  p.refusals ? ("  [stand-in after " + std::to_string(p.refusals) + " refusal]").c_str() : "");
    }
    status = err == PF_Err_NONE ? 0 : 1;
  }
  // Asked only after the block above has destroyed the effect, so that what it still held while
  // alive is not counted as left behind. Leaks turn even a successful set-up into status 1.
  if (const std::string leaks = h.leaks(); !leaks.empty()) {
    std::fprintf(stderr, "flarion-host: left behind: %s\n", leaks.c_str());
    status = 1;
  }
  return status;
}

}  // namespace flhost
