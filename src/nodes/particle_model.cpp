/*
 * Lets the user pick a model file for a node, keeps its path in an arbitrary-data parameter, and
 * test-parses the model so that a bad one is reported at once. chooseObjFile runs the whole chain:
 * dialog script, stored path, button label, check. particleParamChanged and particleParamsUpdate
 * reuse the same pieces when a parameter changes or the UI refreshes. The stored path is the
 * shared state and is read afresh from the parameters each time, so it has to be written before
 * the label is rebuilt. The parsed mesh is dropped after the check; only its triangle count
 * matters here.
 */
#include "nodes/particle_model.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

#include "geometry/mesh.h"
#include "hostapi/registration.h"
#include "hostapi/param_handles.h"
#include "hostapi/script.h"
#include "hostapi/suite_set.h"
#include "hostapi/suites.h"
#include "nodes/texture_slots.h"
#include "pf_param_utils.h"
#include "platform/files.h"
#include "platform/text.h"
#include "tables/particle_table.h"
#include "values/stored_forms.h"

namespace fl {
namespace {

using P = ParticleParam;
constexpr int32_t kModelType = 6;  // Particle Type "Model"
constexpr int32_t kSourceLayer = 2, kSourceFile = 3;
constexpr uint64_t kMaxModelBytes = uint64_t(1) << 30;
constexpr std::size_t kMaxLabel = 31;

// The type is compared before the definition is handed out, so callers read the union member that
// matches it. A null array, a null entry and a wrong type all give null.
const PF_ParamDef* param(PF_ParamDef* params[], P name, int32_t type) {
  const PF_ParamDef* d = params ? params[paramIndex(name)] : nullptr;
  return d && d->param_type == type ? d : nullptr;
}

// 0 stands for a popup that cannot be read; it equals none of the choices tested in this code (6,
// 2 and 3).
int32_t popupValue(PF_ParamDef* params[], P name) {
  const PF_ParamDef* d = param(params, name, PF_Param_POPUP);
  return d ? d->u.pd.value : 0;
}

// The "OBJ Path" parameter when it holds arbitrary data with a handle.
PF_ParamDef* objPathParam(PF_ParamDef* params[]) {
  PF_ParamDef* d = params ? params[paramIndex(P::ObjPath)] : nullptr;
  return d && d->param_type == PF_Param_ARBITRARY_DATA ? d : nullptr;
}

std::string storedPath(PF_InData* in, PF_ParamDef* params[]) {
  const PF_ParamDef* d = objPathParam(params);
  return d ? readTextHandle(in, d->u.arb_d.value) : std::string();
}

bool endsWithObj(const std::string& path) {
  // Without this test a path under four characters would make the start of the substring wrap
  // around. A path that is just ".obj" passes.
  if (path.size() <= 3) return false;
  std::string tail = path.substr(path.size() - 4);
  // Only A to Z are lowered, by hand, so the locale has no say: "Ship.OBJ" ends in ".obj" here.
  for (char& c : tail)
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
  return tail == ".obj";
}

// Writes the text blob of `path` into the handle, resized to fit; false when the host refused.
bool storeText(PF_InData* in, PF_Handle& h, const std::string& path) {
  PF_UtilCallbacks* u = in->utils;
  // All four callbacks are tested before the first is used, so a host that lacks one leaves the
  // handle untouched.
  if (!u || !u->host_get_handle_size || !u->host_resize_handle || !u->host_lock_handle || !u->host_unlock_handle)
    return false;
  // The blob is the header followed by the path's bytes with no terminator; the length field
  // records where the text ends. A 10-byte path needs the header size plus 10.
  const uint64_t size = sizeof(TextBlob) + path.size();
  // The resize comes before the lock and may replace the handle. `h` is a reference to the
  // parameter's own field, so a replacement lands there directly.
  if (u->host_get_handle_size(h) != size && u->host_resize_handle(size, &h) != PF_Err_NONE) return false;
  auto* p = static_cast<uint8_t*>(u->host_lock_handle(h));
  if (!p) return false;
  TextBlob head;
  std::memcpy(head.magic, "PFLS", 4);
  head.length = uint32_t(path.size());
  // The header is built locally and copied as bytes, which asks nothing of the block's alignment.
  std::memcpy(p, &head, sizeof head);
  if (!path.empty()) std::memcpy(p + sizeof head, path.data(), path.size());
  u->host_unlock_handle(h);
  return true;
}

}  // namespace

std::string fileNameOf(const std::string& path) {
  // Either separator counts, whichever comes last: "a\b/ship.obj" gives "ship.obj", and a path
  // that ends in a separator gives "".
  const std::size_t slash = path.find_last_of("/\\");
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string objButtonLabel(const std::string& storedPath) {
  if (storedPath.empty()) return "OBJ File";
  const std::string label = "OBJ: " + fileNameOf(storedPath);
  // "OBJ: " takes 5 bytes, so a file name of up to 26 bytes is shown whole.
  return label.size() <= kMaxLabel ? label : cutUtf8(label, kMaxLabel - 1) + "~";
}

std::string objDialogScript(const std::string& stored) {
  // On Windows the dialog takes its filter as a string, elsewhere as a function, which must let
  // folders through or the user could not browse into them. jsonQuote turns the path into a script
  // literal, so backslashes and quotes in it survive. A cancelled dialog yields null, which
  // becomes ''.
  return "(function(){var p='Choose an OBJ model',flt=($.os.indexOf('Windows')>=0)?'OBJ models:*.obj,All files:*.*'"
         ":function(f){return (f instanceof Folder)||/\\.obj$/i.test(f.name);};var c=new File(" +
         jsonQuote(stored) +
         "),f=null;f=(c.exists)?c.openDlg(p,flt,false):File.openDialog(p,flt,false);return f?f.fsName:'';})();";
}

int64_t readObjFile(const std::string& path, std::string& error) {
  uint64_t size = 0;
  int64_t mtime = 0;
  if (!statRegularFile(path, size, mtime)) {
    error = "file not found";
    return 0;
  }
  // The size is tested before the read, so an oversized file never reaches memory. Exactly
  // 1,073,741,824 bytes is still accepted.
  if (size > kMaxModelBytes) {
    error = "the file is larger than 1 GB";
    return 0;
  }
  std::vector<uint8_t> bytes;
  if (!readWholeFile(path, bytes)) {
    const int why = errno;  // before the message's text is allocated
    error = std::string("the file could not be read (") + std::strerror(why) + ")";
    return 0;
  }
  Mesh mesh;  // freed on return: nothing is kept here
  if (!parseObj(reinterpret_cast<const char*>(bytes.data()), int64_t(bytes.size()), mesh, &error)) return 0;
  // Three indices make a triangle, so 36 indices give 12. loadObjModel takes 0 as failure.
  return int64_t(mesh.indices.size() / 3);
}

void loadObjModel(PF_InData* in, PF_OutData* out, const std::string& path) {
  if (path.empty()) return;
  std::string error;
  if (readObjFile(path, error) == 0)
    showMessage(in, out,
                "Could not load the model " + fileNameOf(path) + ": " + error +
                    ".\rModel particles show as cubes until it loads.");
}

void checkObjLayer(PF_InData* in, PF_OutData* out) {
  SuiteSet s(in);
  InstanceId id;
  if (!s.complete() || !s.readInstanceId(id, false)) return;
  AEGP_EffectRefH effect = nullptr;
  if (s.pfInterface->AEGP_GetNewEffectForEffect(s.pluginId, in->effect_ref, &effect) != A_Err_NONE || !effect) return;
  const uint32_t layer = s.layerIdAt(effect, paramIndex(P::ObjLayer), 0);
  // The reference is needed for one read only; disposing it here leaves the returns below with
  // nothing to clean up.
  s.effect->AEGP_DisposeEffect(effect);
  if (layer == 0) return;
  const std::string path = s.footagePathOfLayer(id.comp, int32_t(layer));
  if (endsWithObj(path)) {
    loadObjModel(in, out, path);
    return;
  }
  showMessage(in, out,
              std::string("The OBJ Layer needs an .obj file imported as a 3D model layer") +
                  (path.empty() ? "." : " (this layer's file is " + fileNameOf(path) + ").") +
                  "\rModel particles show as cubes until then.");
}

void updateObjButtonLabel(PF_InData* in, PF_ParamDef* params[]) {
  const ScopedSuite<PF_ParamUtilsSuite3> utils(in, kPFParamUtilsSuite, kPFParamUtilsSuiteVersion3);
  const PF_ParamDef* button = params ? params[paramIndex(P::ObjFile)] : nullptr;
  if (!utils || !utils->PF_UpdateParamUI || !button) return;
  const std::string label = objButtonLabel(storedPath(in, params));
  // The name field may fill its array without a terminator, hence strnlen. Equal labels stop here,
  // which spares the host a UI update on every refresh.
  if (label == std::string(button->name, strnlen(button->name, sizeof button->name))) return;
  PF_ParamDef copy = *button;
  // Only a copy is edited. Clearing the field first removes the tail of a longer old label and
  // guarantees the terminator, as at most size - 1 bytes are copied.
  std::memset(copy.name, 0, sizeof copy.name);
  std::memcpy(copy.name, label.data(), std::min(label.size(), sizeof copy.name - 1));
  utils->PF_UpdateParamUI(in->effect_ref, paramIndex(P::ObjFile), &copy);
}

void chooseObjFile(PF_InData* in, PF_OutData* out, PF_ParamDef* params[]) {
  const std::string stored = storedPath(in, params);
  std::string chosen, error;
  if (!runScript(in, objDialogScript(stored), &chosen, &error)) {
    showMessage(in, out, "Could not open the file dialog: " + error);
    return;
  }
  // A cancelled dialog and the same file picked again both end here, with no change flagged and no
  // second check.
  if (chosen.empty() || chosen == stored) return;
  PF_ParamDef* path = objPathParam(params);
  // A write the host refuses leaves the stored path as it was; the model is checked anyway.
  if (path && path->u.arb_d.value && storeText(in, path->u.arb_d.value, chosen)) {
    // The flag tells the host that the value was changed. The label update has to follow
    // storeText, because it reads the path back from the parameter.
    path->uu.change_flags = PF_ChangeFlag_CHANGED_VALUE;
    updateObjButtonLabel(in, params);
    if (out) out->out_flags |= PF_OutFlag_REFRESH_UI;
  }
  loadObjModel(in, out, chosen);
}

void particleParamChanged(PF_InData* in, PF_OutData* out, PF_ParamDef* params[], int32_t changed) {
  const bool typeOrSource = changed == paramIndex(P::ParticleType) || changed == paramIndex(P::ModelSource);
  // `true` lets the slots be written directly during a parameter change; particleParamsUpdate
  // passes false and leaves the writing to the scheduled script.
  if (changed == paramIndex(P::ParticleType) || changed == paramIndex(P::Texture)) syncTextureSlots(in, true);
  if (changed == paramIndex(P::ObjLayer)) checkObjLayer(in, out);
  // The model is checked on a type or source change only while the type is "Model". A change of
  // the OBJ Layer itself is checked above whatever the type is.
  if (typeOrSource && popupValue(params, P::ParticleType) == kModelType) {
    const int32_t source = popupValue(params, P::ModelSource);
    if (source == kSourceLayer)
      checkObjLayer(in, out);
    else if (source == kSourceFile)
      loadObjModel(in, out, storedPath(in, params));
  }
}

void particleParamsUpdate(PF_InData* in, PF_ParamDef* params[]) {
  updateObjButtonLabel(in, params);
  syncTextureSlots(in, false);
}

}  // namespace fl
