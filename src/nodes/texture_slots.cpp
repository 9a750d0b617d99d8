/*
 * Collects the layers that Particle effects use as textures and places their ids in the slots of
 * the main effect they belong to. syncTextureSlots is the entry: assignTextureSlots reads the
 * effects, asks assignSlots for the new arrangement and writes the slots that differ. When a
 * needed write was not allowed or failed, a scheduled script does the same work, held back by
 * mayScheduleTextureScript, whose table is the only state kept between calls. The script and the
 * C++ code must arrange slots alike, or the next check would still find a difference.
 */
#include "nodes/texture_slots.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <map>
#include <mutex>

#include "hostapi/host_time.h"
#include "hostapi/script.h"
#include "platform/window.h"
#include "platform/log.h"
#include "platform/text.h"
#include "tables/main_table.h"
#include "tables/node_kind.h"
#include "tables/particle_table.h"

namespace fl {
namespace {

constexpr int32_t kMaxEffects = 4096;
constexpr int32_t kFirstSlot = paramIndex(MainParam::TextureSlot1);
constexpr int32_t kFirstSlotDiskId = paramRow<MainParam::TextureSlot1>().diskId;
constexpr int32_t kTextureParam = paramIndex(ParticleParam::Texture);
constexpr int64_t kThrottleNs = int64_t(2) * 1000000000;
// The script addresses parameters by disk id and has Texture's written into its text as '0051'.
// This stops the build when a table edit moves an id or index that the text would not follow.
static_assert(kFirstSlot == 103 && kFirstSlotDiskId == 98 && paramRow<ParticleParam::Texture>().diskId == 51);

bool has(const std::vector<uint32_t>& list, uint32_t v) { return std::find(list.begin(), list.end(), v) != list.end(); }

// The layer's effects, disposed when this ends.
class LayerEffects {
 public:
  LayerEffects(SuiteSet& s, AEGP_LayerH layer) : s_(s) {
    A_long n = 0;
    if (s.effect->AEGP_GetLayerNumEffects(layer, &n) != A_Err_NONE) return;
    // The host's count is forced into 0 to 4096, so a negative or absurd value cannot drive the
    // loop.
    n = std::clamp<A_long>(n, 0, kMaxEffects);
    for (A_long i = 0; i < n; ++i) {
      Entry e;
      // A failed lookup still adds an entry, with a null handle, so positions in the list stay
      // equal to effect indices on the layer. Users of the list must test the handle.
      if (s.effect->AEGP_GetLayerEffectByIndex(s.pluginId, layer, i, &e.handle) != A_Err_NONE) e.handle = nullptr;
      AEGP_InstalledEffectKey key = AEGP_InstalledEffectKey_NONE;
      char name[AEGP_MAX_EFFECT_MATCH_NAME_SIZE] = {};
      if (e.handle && s.effect->AEGP_GetInstalledKeyFromLayerEffect(e.handle, &key) == A_Err_NONE &&
          s.effect->AEGP_GetEffectMatchName(key, name) == A_Err_NONE) {
        // The last byte is forced to zero so that nodeKindOf receives a terminated string even if
        // the name filled the buffer.
        name[sizeof name - 1] = 0;
        e.kind = nodeKindOf(name);
      }
      list.push_back(e);
    }
  }
  ~LayerEffects() {
    for (const Entry& e : list)
      if (e.handle) s_.effect->AEGP_DisposeEffect(e.handle);
  }
  // A copy would dispose the same handles a second time.
  LayerEffects(const LayerEffects&) = delete;
  LayerEffects& operator=(const LayerEffects&) = delete;

  struct Entry {
    AEGP_EffectRefH handle = nullptr;
    NodeKind kind = NodeKind::None;
  };
  std::vector<Entry> list;

 private:
  SuiteSet& s_;
};

// Sets one slot of the main effect: the value read before expressions at layer time 0 with
// its layer id replaced. False on any refusal.
bool writeSlot(SuiteSet& s, AEGP_EffectRefH main, int32_t slot, uint32_t layerId) {
  if (!s.stream->AEGP_SetStreamValue) return false;
  AEGP_StreamRefH stream = nullptr;
  if (s.stream->AEGP_GetNewEffectStreamByIndex(s.pluginId, main, kFirstSlot + slot, &stream) != A_Err_NONE || !stream)
    return false;
  bool ok = false;
  const A_Time t{0, 100};
  AEGP_StreamValue2 value{};
  // The value is read first so that its other fields go back as the host gave them, with only the
  // layer id replaced. It is disposed whether or not the write succeeds, and before the stream it
  // came from.
  if (s.stream->AEGP_GetNewStreamValue(s.pluginId, stream, AEGP_LTimeMode_LayerTime, &t, true, &value) == A_Err_NONE) {
    value.val.layer_id = layerId;
    ok = s.stream->AEGP_SetStreamValue(s.pluginId, stream, &value) == A_Err_NONE;
    s.stream->AEGP_DisposeStreamValue(&value);
  }
  s.stream->AEGP_DisposeStream(stream);
  return ok;
}

}  // namespace

TextureSlots assignSlots(const TextureSlots& current, const std::vector<uint32_t>& wanted) {
  TextureSlots next{};
  for (int32_t k = 0; k < kTextureSlots; ++k) {
    const uint32_t v = current[std::size_t(k)];
    // Only slots below k are searched, so the first of two equal slots survives. Current {5, 5, 7}
    // with wanted {5, 9} keeps 5 in the first slot and frees the other two; 9 then takes the
    // second, giving {5, 9, 0}.
    const bool keptBelow = std::find(next.begin(), next.begin() + k, v) != next.begin() + k;
    if (v != 0 && has(wanted, v) && !keptBelow) next[std::size_t(k)] = v;
  }
  for (uint32_t w : wanted) {
    // This skips kept layers and also repeats within `wanted`, whose first occurrence has been
    // placed by then.
    if (std::find(next.begin(), next.end(), w) != next.end()) continue;
    const auto empty = std::find(next.begin(), next.end(), 0u);
    // With all slots taken, the remaining wanted layers are dropped.
    if (empty == next.end()) break;
    *empty = w;
  }
  return next;
}

int32_t assignTextureSlots(SuiteSet& s, const InstanceId& id, bool apply) {
  // Returning 0 rather than -1 means that syncTextureSlots schedules no script when the suites or
  // the layer are absent.
  if (!s.complete() || !id.layer) return 0;
  const LayerEffects fx(s, id.layer);
  const auto& list = fx.list;
  std::vector<std::size_t> mains;
  for (std::size_t i = 0; i < list.size(); ++i)
    if (list[i].kind == NodeKind::Main && list[i].handle) mains.push_back(i);
  int32_t result = 0;
  for (std::size_t m = 0; m < mains.size(); ++m) {
    // A main effect owns the Particles down to the next one; the first also those above it.
    const std::size_t begin = m == 0 ? 0 : mains[m] + 1;
    // For the effects Particle, Main, Particle, Particle, Main, Particle at 0 to 5, the first main
    // owns 0 to 3 and the second owns 5. The first range includes its own main, which the kind
    // test skips.
    const std::size_t end = m + 1 < mains.size() ? mains[m + 1] : list.size();
    std::vector<uint32_t> wanted;
    for (std::size_t i = begin; i < end; ++i) {
      if (list[i].kind != NodeKind::Particle || !list[i].handle) continue;
      const uint32_t layer = s.layerIdAt(list[i].handle, kTextureParam, 0);
      // The layer itself, empty choices and repeats are left out. The order of discovery is kept,
      // since it decides who gets the free slots and who is cut when there are too many.
      if (layer != 0 && layer != uint32_t(id.layerId) && !has(wanted, layer)) wanted.push_back(layer);
    }
    if (wanted.size() > std::size_t(kTextureSlots)) {
      logLine("%d texture layers on one system: only the first %d are used", int(wanted.size()), kTextureSlots);
      wanted.resize(std::size_t(kTextureSlots));
    }
    AEGP_EffectRefH main = list[mains[m]].handle;
    TextureSlots current{};
    // All current slots are read before any is written, as assignSlots needs the complete old
    // arrangement to keep layers in place.
    for (int32_t k = 0; k < kTextureSlots; ++k) current[std::size_t(k)] = s.layerIdAt(main, kFirstSlot + k, 0);
    const TextureSlots next = assignSlots(current, wanted);
    for (int32_t k = 0; k < kTextureSlots; ++k) {
      if (next[std::size_t(k)] == current[std::size_t(k)]) continue;
      // Once set, -1 stays, even if later slots are written, because one missed write already
      // calls for the script. The loop still goes on to the other slots. With `apply` false any
      // difference gives -1.
      if (!apply || !writeSlot(s, main, k, next[std::size_t(k)]))
        result = -1;
      else if (result == 0)
        result = 1;
    }
  }
  return result;
}

bool mayScheduleTextureScript(int32_t compItemId, int32_t layerId, int64_t nowNs) {
  static std::mutex mutex;
  static std::map<uint64_t, int64_t> last;  // never emptied: one entry per layer ever seen
  // The composition id fills the upper half and the layer id the lower: 2 and 7 give 0x200000007.
  // The casts through uint32_t stop a negative id from spreading its sign into the other half.
  const uint64_t key = (uint64_t(uint32_t(compItemId)) << 32) ^ uint64_t(uint32_t(layerId));
  std::lock_guard lock(mutex);
  const auto it = last.find(key);
  // A refusal does not move the stored time, so repeated calls cannot postpone the script for
  // ever. With calls at 0, 1.5 and 2 seconds, the first and the last are allowed.
  if (it != last.end() && nowNs - it->second < kThrottleNs) return false;
  last[key] = nowNs;
  return true;
}

void syncTextureSlots(PF_InData* in, bool apply) {
  // The host is identified before SuiteSet is built, so Premiere Pro is never asked for these
  // suites.
  if (!in || in->appl_id == PF_APPL_ID_PREMIERE) return;
  SuiteSet s(in);
  InstanceId id;
  if (!s.complete() || !s.readInstanceId(id, false) || !id.layer) return;
  if (assignTextureSlots(s, id, apply) >= 0) return;
  if (!mayScheduleTextureScript(id.compItemId, id.layerId, steadyNowNs())) return;
  // The script is passed as a quoted string because scheduleTask takes source text. It runs once,
  // 20 ms later, outside the current callback.
  runScript(in, "app.scheduleTask(" + jsonQuote(textureSlotScript(id.compItemId, id.layerId)) + ",20,false);",
            nullptr, nullptr);
}

std::string textureSlotScript(int32_t compItemId, int32_t layerId) {
  char head[200];
  std::snprintf(head, sizeof head, "var C=app.project.itemByID(%ld),L=null,id=%ld;", long(compItemId), long(layerId));
  // Disk ids are padded to four digits in the script's parameter names, so slots 0 and 2 are
  // looked up as "-0098" and "-0100".
  const std::string n = std::to_string(kTextureSlots), d = std::to_string(kFirstSlotDiskId);
  // Layer parameters read in a script give layer indices, not ids, so the layer itself is excluded
  // through L.index. Effects count from 1 here, hence ranges that start at 1 and end before n+1.
  // The undo group opens at the first slot that needs a change, so a run that finds nothing to do
  // adds no undo step. Failed reads count as 0 and failed writes are passed over.
  return std::string("(function(){") + head +
         "if(!(C&&C instanceof CompItem))return;for(var k=1;k<=C.numLayers&&!L;k++){try{if(C.layer(k).id===id)"
         "L=C.layer(k);}catch(e){}}if(!L)return;var fx=L.property('ADBE Effect Parade');if(!fx)return;"
         "var MAIN='VXFL Flarion',FL='VXFL Particle',n=fx.numProperties,mains=[],i,j,k2;"
         "function mn(i){try{return fx.property(i).matchName;}catch(e){return '';}}"
         "function P(f,d){try{return f.property(f.matchName+'-'+d);}catch(e){return null;}}"
         "function V(q){try{return q?q.value:0;}catch(e){return 0;}}"
         "function has(a,v){for(var x=0;x<a.length;x++)if(a[x]==v)return true;return false;}"
         "function pad(v){var t=String(v);while(t.length<4)t='0'+t;return t;}"
         "for(i=1;i<=n;i++)if(mn(i)==MAIN)mains.push(i);var undo=false;"
         "for(var m=0;m<mains.length;m++){var own=mains[m],b=m==0?1:own+1,e=m+1<mains.length?mains[m+1]:n+1,"
         "want=[];for(i=b;i<e;i++){if(i==own||mn(i)!=FL)continue;var v=V(P(fx.property(i),'0051'));"
         "if(v&&v!=L.index&&!has(want,v))want.push(v);}if(want.length>" +
         n + ")want=want.slice(0," + n + ");var f=fx.property(own),cur=[],nx=[];for(k2=0;k2<" + n +
         ";k2++)cur.push(V(P(f,pad(" + d +
         "+k2))));for(k2=0;k2<cur.length;k2++){nx.push(cur[k2]&&has(want,cur[k2])&&!has(nx,cur[k2])?cur[k2]:0);}"
         "for(i=0;i<want.length;i++){if(has(nx,want[i]))continue;for(k2=0;k2<nx.length;k2++)if(!nx[k2])"
         "{nx[k2]=want[i];break;}}for(k2=0;k2<nx.length;k2++){if(nx[k2]==cur[k2])continue;var q=P(f,pad(" +
         d +
         "+k2));if(!q)continue;if(!undo){app.beginUndoGroup('Flarion: Texture');undo=true;}"
         "try{q.setValue(nx[k2]);}catch(e){}}}if(undo)app.endUndoGroup();})();";
}

}  // namespace fl
