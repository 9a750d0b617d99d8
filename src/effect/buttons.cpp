/*
 * Carries out what the user sets off by changing a parameter of the main effect. userChangedParam
 * reads the stored cache text (a folder and a counter) and branches on the changed index. Browse,
 * reset and clear write the text back with the counter one higher, so the stored value differs
 * even when the folder is the same; saving states and the preset leave it alone. Simulation states
 * are found by a key made from the effect instance, in memory as well as on disk. The dialog and
 * the preset save run as scripts put together here as strings.
 */
#include "effect/buttons.h"

#include "effect/cache_path.h"
#include "effect/main_params.h"
#include "effect/road_memory_pool.h"
#include "hostapi/registration.h"
#include "hostapi/script.h"
#include "hostapi/suite_set.h"
#include "platform/files.h"
#include "platform/log.h"
#include "platform/text.h"
#include "scene/node_effects.h"
#include "sim/state_cache.h"
#include "sim/state_files.h"
#include "tables/main_table.h"
#include "tables/param_rows.h"

namespace fl {
namespace {

constexpr int32_t kReset = paramIndex(MainParam::Reset);
constexpr int32_t kBrowse = paramIndex(MainParam::Show);
constexpr int32_t kState = paramIndex(MainParam::State);
constexpr int32_t kClearState = paramIndex(MainParam::ClearState);
constexpr int32_t kShadowType = paramIndex(MainParam::ShadowType);
constexpr int32_t kPreset = paramIndex(MainParam::Preset);

constexpr char kNothingSimulated[] =
    "No simulated frames in memory.\rFrames are simulated (and kept for Save) only while particles collide - "
    "collisions come with Physics nodes. Until then every frame is computed directly, Force nodes included.";

// The instance's key, or "unknown" without all suites or an identity.
std::string keyOfInstance(PF_InData* in) {
  // Callers need no error path: whatever goes wrong, they get a usable key, but all instances that
  // cannot be identified share it.
  SuiteSet suites(in);
  InstanceId id;
  if (suites.complete() && suites.readInstanceId(id, true)) return instanceKey(id);
  return kUnknownInstanceKey;
}

// "Preset": has the host save an animation preset of this effect and its node effects, in a
// task that runs after this command returns (the host cannot save a preset inside it).
void schedulePresetSave(PF_InData* in) {
  SuiteSet suites(in);
  InstanceId id;
  if (!suites.complete() || !suites.readInstanceId(id, true) || !id.layer) return;
  // Without our own place the selection would start at effect 0, which the scheduled script
  // cannot select after clearing the user's selection.
  if (id.ownIndex < 0) {
    logLine("Preset: the effect's place in its layer's effect stack is unknown, no preset saved");
    return;
  }
  NodeEffectsHolder nodes;
  findNodeEffects(suites, id, nodes.list);
  // Indices count from 0 here and from 1 in scripts: the effect at 2 with a node effect at 4 gives
  // {3, 5}.
  std::vector<int32_t> ids{id.ownIndex + 1};
  for (const NodeEffect& n : nodes.list.effects) ids.push_back(n.index + 1);
  const std::string script = presetScript(id.compItemId, id.layerIndex, ids);
  // scheduleTask takes its code as a string, so the whole script is quoted once more. It runs
  // once, after 50 milliseconds; false means no repeat. The outcome of the save itself is not seen
  // here.
  runScript(in, "app.scheduleTask(" + jsonQuote(script) + ",50,false);", nullptr, nullptr);
}

}  // namespace

// The menu command works on the current selection, so the script first deselects every layer of
// the comp and every effect of the layer, then selects the wanted ones. Positions {3, 5} become
// "ids=[3,5]"; a position past the end of the stack, which may have shrunk since scheduling, is
// skipped. The comp is opened in a viewer before the command runs.
std::string presetScript(int32_t compItemId, int32_t layerIndex, const std::vector<int32_t>& effectPositions) {
  std::string ids;
  for (const int32_t p : effectPositions) ids += (ids.empty() ? "" : ",") + std::to_string(p);
  return "(function(){var c=app.project.itemByID(" + std::to_string(compItemId) +
         ");if(!c)return 'no comp';var l=c.layer(" + std::to_string(layerIndex + 1) +
         ");var fx=l.property('ADBE Effect Parade');for(var i=1;i<=c.numLayers;i++){c.layer(i).selected=false;}"
         "l.selected=true;for(var j=1;j<=fx.numProperties;j++){fx.property(j).selected=false;}var ids=[" +
         ids +
         "];for(var k=0;k<ids.length;k++){if(ids[k]<=fx.numProperties)fx.property(ids[k]).selected=true;}"
         "c.openInViewer();var id=app.findMenuCommandId('Save Animation Preset...');if(!id)id=3075;"
         "app.executeCommand(id);return 'ok';})();";
}

// The folder goes through jsonQuote because quotes or backslashes in a path would otherwise break
// the script's string.
std::string browseScript(const std::string& currentFolder) {
  return "(function(){var f=Folder.selectDialog(\"Choose the Flarion cache folder\",new Folder(" +
         jsonQuote(currentFolder) + "));return f?f.fsName:\"\";})();";
}

std::string saveStatesMessage(int32_t saved, int32_t failed, const std::string& base) {
  // Needs both counts to be zero: with 0 saved and 3 failed the user still sees the folder and the
  // number of failures.
  if (saved == 0 && failed == 0) return kNothingSimulated;
  std::string m = std::to_string(saved) + " simulation states saved to\r" + base;
  if (failed > 0) m += "\r(" + std::to_string(failed) + " could not be written)";
  return m;
}

std::string purgeStatesMessage(int32_t removed) {
  return "Simulation cache cleared (" + std::to_string(removed) + " saved states removed).";
}

PF_Err userChangedParam(PF_InData* in, PF_OutData* out, PF_ParamDef* params[], int32_t changedIndex) {
  // Handled before the cache text is read, since this change touches neither the folder nor the
  // counter.
  if (changedIndex == kShadowType) {
    UpdateParamsUI(in, params);
    return PF_Err_NONE;
  }
  const std::string text = readCachePathParam(in, params);
  const CachePathText current = parseCachePath(text);
  const uint32_t next = current.counter + 1;  // wraps as the stored 32-bit counter does
  switch (changedIndex) {
    case kBrowse: {
      const std::string folder = cacheFolder(text);
      // The folder is made before its path goes into the dialog script. The default one, which an
      // empty text also means, must be made as a private folder.
      if (isDefaultCacheFolder(current.folder))
        prepareDefaultCacheFolder();
      else
        makeDirectories(folder);
      std::string chosen;
      // A cancelled dialog yields an empty string. It must not be stored, because an empty folder
      // means the default.
      if (runScript(in, browseScript(folder), &chosen, nullptr) && !chosen.empty())
        writeCachePathParam(in, params, cachePathText(chosen, next));
      return PF_Err_NONE;
    }
    case kReset:
      // The default is stored as an empty folder, not as its path: with next = 5 the text is a
      // newline and "5". The message asks cacheFolder for the real path.
      writeCachePathParam(in, params, cachePathText("", next));
      showMessage(in, out, "Cache folder reset to the default:\r" + cacheFolder(""));
      return PF_Err_NONE;
    case kClearState: {
      const std::string key = keyOfInstance(in);
      // Both memory stores are emptied as well as the disk, or old states would still be found
      // under this key. Read access is enough for the purge: it does not create a default folder
      // merely to empty it.
      SimStateCache::instance().forget(key);
      RoadMemoryPool::instance().forget(key);
      const int32_t removed = purgeSavedStates(usableCacheFileBase(cacheFileBase(text, key), CacheUse::Read));
      writeCachePathParam(in, params, cachePathText(current.folder, next));
      showMessage(in, out, purgeStatesMessage(removed));
      return PF_Err_NONE;
    }
    case kState: {
      const std::string key = keyOfInstance(in);
      const std::string base = cacheFileBase(text, key);
      const std::vector<HashedState> states = SimStateCache::instance().currentStates(key);
      int32_t failed = 0;
      // With no states the write path is not asked for, so no folder is created and the message
      // explains why nothing was saved.
      const int32_t saved =
          states.empty() ? 0 : saveStates(usableCacheFileBase(base, CacheUse::Write), states, &failed);
      showMessage(in, out, saveStatesMessage(saved, failed, base));
      return PF_Err_NONE;
    }
    case kPreset: schedulePresetSave(in); return PF_Err_NONE;
    default: return PF_Err_NONE;
  }
}

}  // namespace fl
