// A small effect built from the support library, so tests can load two different
// deliverables and reach the library's services through a real module.
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#include "hostapi/drawbot_suites.h"
#include "hostapi/entry.h"
#include "hostapi/pipl.h"
#include "hostapi/registration.h"
#include "hostapi/script.h"
#include "hostapi/suite_set.h"
#include "modules/fixture_effect.h"

namespace {
// Lets tests reach the support library through a loadable effect. EffectMain answers the set-up
// commands itself and passes PF_Cmd_COMPLETELY_GENERAL to general, which picks a service by the
// request's op, or hands scene, outline and node ops to their own handlers, and the answers go
// back into the caller's Request. Exceptions end in EffectMain as error codes, so none crosses
// into the host. The identity here feeds the deliverable, the about box and the reported flags.
constexpr fl::PluginIdentity kFixtureIdentity{"Fixture", "VXFL Fixture", fl::kCategory, fl::kEntryName,
                                              fl::kEffectKind, 13, 28, 8, fl::kVersionText, fl::kPackedVersion,
                                              0x2, 0x400, fl::kSupportUrl};

// strncpy writes no terminator when the text fills the space, so the last byte is set by hand. A
// 2000-byte text is cut to its first 1023 bytes, even in the middle of a UTF-8 character.
void copyOut(char (&dst)[1024], const std::string& s) {
  std::strncpy(dst, s.c_str(), sizeof dst - 1);
  dst[sizeof dst - 1] = 0;
}

// The return value only says whether the op was known; a service that fails reports it in the
// request.
PF_Err general(PF_InData* in, PF_OutData* out, fixture::Request* r) {
  switch (r->op) {
    case fixture::kPluginId:
      r->pluginId = fl::pluginId(in);
      return PF_Err_NONE;
    case fixture::kRunScript: {
      std::string result = r->result, error = r->error;  // what the caller's strings held before
      // Without wantResult the runner gets null pointers, and the two strings are copied back as
      // they came.
      r->ok = r->wantResult ? fl::runScript(in, r->text, &result, &error) : fl::runScript(in, r->text, nullptr, nullptr);
      copyOut(r->result, result);
      copyOut(r->error, error);
      return PF_Err_NONE;
    }
    case fixture::kShowMessage:
      fl::showMessage(in, out, r->text);
      return PF_Err_NONE;
    case fixture::kInstanceId: {
      fl::SuiteSet suites(in);
      r->ok = suites.readInstanceId(r->instance, r->wantOwnIndex);
      return PF_Err_NONE;
    }
    case fixture::kFootagePath: {
      fl::SuiteSet suites(in);
      fl::InstanceId id;
      // The result can be ignored: a failed read leaves comp null, for which the path is empty.
      // The own index is not needed here.
      suites.readInstanceId(id, false);
      copyOut(r->result, suites.footagePathOfLayer(id.comp, r->layerId));
      return PF_Err_NONE;
    }
    case fixture::kLayerIdAt: {
      fl::SuiteSet suites(in);
      // The answer for each step below that fails.
      r->layerIdValue = 0;
      // Only with both suites, so the handle is never left behind.
      if (suites.pfInterface && suites.effect) {
        AEGP_EffectRefH self = nullptr;
        if (suites.pfInterface->AEGP_GetNewEffectForEffect(suites.pluginId, in->effect_ref, &self) == A_Err_NONE &&
            self) {
          // The handle has to stay alive until the parameter is read, so it is disposed of
          // afterwards.
          r->layerIdValue = suites.layerIdAt(self, r->paramIndex, r->seconds);
          suites.effect->AEGP_DisposeEffect(self);
        }
      }
      return PF_Err_NONE;
    }
    case fixture::kCamera:
    case fixture::kCameraStream:
    case fixture::kLayerParam:
      return fixture::sceneRequest(in, r);
    case fixture::kMasks:
    case fixture::kLights:
    case fixture::kOutlines:
    case fixture::kSampleOutline:
    case fixture::kPathIdForMask:
      return fixture::outlineRequest(in, r);
    case fixture::kNodeEffects:
    case fixture::kLayerToComp:
    case fixture::kGather:
    case fixture::kStreamAt:
    case fixture::kKeyTimes:
    case fixture::kLayerToWorld:
    case fixture::kPathPoints:
      return fixture::nodeRequest(in, r);
  }
  return PF_Err_BAD_CALLBACK_PARAM;
}
}  // namespace

FL_EFFECT_DELIVERABLE(kFixtureIdentity);

extern "C" __attribute__((visibility("default"))) PF_Err EffectMain(PF_Cmd cmd, PF_InData* in, PF_OutData* out,
                                                                    PF_ParamDef**, PF_LayerDef*, void* extra) {
  try {
    switch (cmd) {
      case PF_Cmd_ABOUT:
        fl::showAbout(in, out, kFixtureIdentity.effectName);
        return PF_Err_NONE;
      case PF_Cmd_GLOBAL_SETUP:
        out->out_flags = int32_t(kFixtureIdentity.outFlags);
        out->out_flags2 = int32_t(kFixtureIdentity.outFlags2);
        fl::registerPlugin(in);
        return PF_Err_NONE;
      case PF_Cmd_PARAMS_SETUP:
        // Only the input layer; the custom UI is asked for so tests can refuse it.
        out->num_params = 1;
        // Returned as it is, so a refused registration becomes the result of the whole command.
        return fl::registerCustomUI(in);
      case PF_Cmd_SEQUENCE_SETUP:
        // A set-up that schedules a failing script, for the verbs that must say so.
        if (std::getenv("FL_FIXTURE_FAILING_SETUP"))
          fl::runScript(in, "app.scheduleTask(\"throw new Error('the fixture\\\\'s set-up task')\",0,false);", nullptr,
                        nullptr);
        return PF_Err_NONE;
      case PF_Cmd_COMPLETELY_GENERAL:
        // The host passes extra through untyped, so the caller must have given a fixture::Request.
        return general(in, out, static_cast<fixture::Request*>(extra));
      default:
        return PF_Err_NONE;
    }
  } catch (const std::bad_alloc&) {
    // Caught ahead of the general handler, so that running out of memory keeps its own code.
    return PF_Err_OUT_OF_MEMORY;
  } catch (...) {
    return PF_Err_INTERNAL_STRUCT_DAMAGED;
  }
}
