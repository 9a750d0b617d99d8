/*
 * Reads the node effects of one layer into a GraphSnapshot and carries edits of that graph back to
 * the host. readGraph chooses the layer and readLayerGraph fills the snapshot. Edits of an
 * existing node go through openNodeEffect, which finds the effect again from the snapshot's ids
 * and the node's index and kind, as no layer or effect handle is kept between calls. The wiring
 * numbers are read and written through withWiring. Two tables, kind by installed key and key by
 * kind, are shared state that spares repeated name lookups.
 */
#include "panel/ae_host.h"

#include "panel/graph_rules.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <limits>
#include <utility>

#include "platform/shell.h"
#include "platform/text.h"
#include "tables/node_kind.h"

namespace fl::panel {
namespace {

constexpr int32_t kMain = int32_t(NodeKind::Main);
constexpr int kMaxProjectItems = 1000000;
constexpr A_u_long kMaxSelectionItems = 10000;
constexpr int kMaxInstalledSteps = 100000;
constexpr int kMaxParentSteps = 6;
constexpr std::size_t kMaxNameUnits = 4096;
constexpr const char* kEffectParade = "ADBE Effect Parade";

// The wiring parameter index of a kind; anything else is read as a Particle.
int32_t wiringIndex(int32_t kind, int32_t which) {
  // An unknown kind would have no parameter layout to index, so one is chosen before the offset is
  // added.
  const NodeKind k = isNodeKind(kind) ? NodeKind(kind) : NodeKind::Particle;
  // `which` is an offset from the kind's node id parameter; callers here use 0 to 3.
  return nodeIdParamIndex(k) + which;
}

// The nearest whole number in the int32 range; not a number reads as 0.
int32_t nearestInt(double v) {
  // A NaN would fail both range tests below and reach the integer cast, whose result is then
  // undefined.
  if (std::isnan(v)) return 0;
  const double r = std::round(v);
  // The limits are compared as doubles before the cast, for the same reason. 2.5 gives 3, -2.5
  // gives -3 and 3e9 gives 2147483647.
  if (r <= double(std::numeric_limits<int32_t>::min())) return std::numeric_limits<int32_t>::min();
  if (r >= double(std::numeric_limits<int32_t>::max())) return std::numeric_limits<int32_t>::max();
  return int32_t(r);
}

// Owners of the references the host hands out, so every path disposes them.
struct EffectRef {
  const PanelSuites& s;
  AEGP_EffectRefH h = nullptr;
  ~EffectRef() {
    if (h) s.effect->AEGP_DisposeEffect(h);
  }
};

struct StreamRef {
  const PanelSuites& s;
  AEGP_StreamRefH h = nullptr;
  ~StreamRef() {
    if (h) s.stream->AEGP_DisposeStream(h);
  }
  // Passes the reference to the caller and leaves null behind, so the destructor does not dispose
  // it as well.
  AEGP_StreamRefH release() { return std::exchange(h, nullptr); }
};

// Wiring values live at layer time 0, before expressions.
constexpr A_Time kTimeZero{0, 100};

}  // namespace

// The graph methods use these suites without further null tests, so this has to hold before any of
// them runs. beginUndo, endUndo and requestIdle test the utility suite on their own.
bool PanelSuites::complete() const {
  return item && comp && layer && effect && stream && dynamicStream && collection && utility && memory && command &&
         registerSuite && workspacePanel && project;
}

// Takes over the handle and frees it even when it cannot be measured or locked, so a caller must
// not touch it afterwards. A null handle gives an empty string.
std::string AeHost::utf16HandleToString(AEGP_MemHandle h) {
  if (!h) return {};
  std::u16string text;
  void* p = nullptr;
  AEGP_MemSize size = 0;
  if (s_.memory->AEGP_GetMemHandleSize(h, &size) == A_Err_NONE &&
      s_.memory->AEGP_LockMemHandle(h, &p) == A_Err_NONE && p) {
    const char16_t* units = static_cast<const char16_t*>(p);
    // The text ends at a zero unit, at the handle's size or at 4096 units, whichever comes first.
    // A 20-byte handle is read for 10 units at most, even without a terminator.
    const std::size_t limit = std::min<std::size_t>(kMaxNameUnits, std::size_t(size / sizeof(char16_t)));
    for (std::size_t i = 0; i < limit && units[i] != 0; ++i) text.push_back(units[i]);
    s_.memory->AEGP_UnlockMemHandle(h);
  }
  s_.memory->AEGP_FreeMemHandle(h);
  return toUtf8(text);
}

int32_t AeHost::kindOfInstalledEffect(AEGP_InstalledEffectKey key) {
  const auto it = kindByKey_.find(key);
  if (it != kindByKey_.end()) return it->second;
  A_char name[AEGP_MAX_EFFECT_MATCH_NAME_SIZE] = {};
  if (s_.effect->AEGP_GetEffectMatchName(key, name) != A_Err_NONE) return 0;  // not kept: may work next time
  name[sizeof name - 1] = 0;
  const int32_t kind = int32_t(nodeKindOf(name));
  // Effects that are not nodes are remembered too, so a successful name lookup is not repeated for
  // the same installed key.
  kindByKey_[key] = kind;
  return kind;
}

// `index` counts from 0, unlike the node indices in a snapshot. 0 is returned when the host cannot
// supply the effect or its key.
int32_t AeHost::effectKindAt(AEGP_LayerH layer, int32_t index) {
  EffectRef e{s_};
  AEGP_InstalledEffectKey key = AEGP_InstalledEffectKey_NONE;
  if (s_.effect->AEGP_GetLayerEffectByIndex(s_.pluginId, layer, index, &e.h) != A_Err_NONE || !e.h) return 0;
  if (s_.effect->AEGP_GetInstalledKeyFromLayerEffect(e.h, &key) != A_Err_NONE) return 0;
  return kindOfInstalledEffect(key);
}

// Finds the stream that stands for the effect itself, which carries its name and its place in the
// list. It climbs from parameter 1 until the parent is the effect list; the stream just below that
// is the result. The caller owns it and must dispose it; null means that it was not found.
AEGP_StreamRefH AeHost::effectOwnStream(AEGP_EffectRefH effect) {
  StreamRef cur{s_};
  if (s_.stream->AEGP_GetNewEffectStreamByIndex(s_.pluginId, effect, 1, &cur.h) != A_Err_NONE || !cur.h)
    return nullptr;
  // Parameters may sit inside groups, so several steps can be needed. The limit of six ends the
  // climb if the effect list never appears.
  for (int step = 0; step < kMaxParentSteps; ++step) {
    StreamRef parent{s_};
    if (s_.dynamicStream->AEGP_GetNewParentStreamRef(s_.pluginId, cur.h, &parent.h) != A_Err_NONE || !parent.h)
      return nullptr;
    A_char name[AEGP_MAX_STREAM_MATCH_NAME_SIZE] = {};
    if (s_.dynamicStream->AEGP_GetMatchName(parent.h, name) == A_Err_NONE &&
        std::strncmp(name, kEffectParade, sizeof name) == 0)
      return cur.release();
    // The parent becomes the current stream, and the old one is disposed by `parent` at the end of
    // this pass.
    std::swap(cur.h, parent.h);
  }
  return nullptr;
}

AEGP_CompH AeHost::findCompByItemId(int32_t itemId) {
  auto compOf = [&](AEGP_ItemH item) -> AEGP_CompH {
    A_long id = 0;
    AEGP_ItemType type = AEGP_ItemType_NONE;
    AEGP_CompH comp = nullptr;
    // The id is compared first, so the type and the composition are requested only for the
    // matching item.
    if (s_.item->AEGP_GetItemID(item, &id) != A_Err_NONE || id != itemId) return nullptr;
    if (s_.item->AEGP_GetItemType(item, &type) != A_Err_NONE || type != AEGP_ItemType_COMP) return nullptr;
    if (s_.comp->AEGP_GetCompFromItem(item, &comp) != A_Err_NONE) return nullptr;
    return comp;
  };
  AEGP_ItemH active = nullptr;
  // The active item is tried before the project is walked, since it is often the one wanted and a
  // large project takes long to scan.
  if (s_.item->AEGP_GetActiveItem(&active) == A_Err_NONE && active)
    if (AEGP_CompH c = compOf(active)) return c;
  AEGP_ProjectH project = nullptr;
  AEGP_ItemH item = nullptr;
  if (s_.project->AEGP_GetProjectByIndex(0, &project) != A_Err_NONE ||
      s_.item->AEGP_GetFirstProjItem(project, &item) != A_Err_NONE)
    return nullptr;
  // The walk ends at the last item, at a host error or after a million items, so a list that never
  // ends cannot hang the panel.
  for (int n = 0; item && n < kMaxProjectItems; ++n) {
    if (AEGP_CompH c = compOf(item)) return c;
    AEGP_ItemH next = nullptr;
    if (s_.item->AEGP_GetNextProjItem(project, item, &next) != A_Err_NONE) return nullptr;
    item = next;
  }
  return nullptr;
}

// Either list may be null when the caller has no use for it. When the selection cannot be read,
// both stay as they were.
void AeHost::collectSelection(AEGP_CompH comp, std::vector<AEGP_LayerH>* layers, std::vector<SelectedEffect>* effects) {
  AEGP_Collection2H c = nullptr;
  if (s_.comp->AEGP_GetNewCollectionFromCompSelection(s_.pluginId, comp, &c) != A_Err_NONE || !c) return;
  A_u_long count = 0;
  if (s_.collection->AEGP_GetCollectionNumItems(c, &count) == A_Err_NONE) {
    for (A_u_long i = 0; i < std::min(count, kMaxSelectionItems); ++i) {
      AEGP_CollectionItemV2 item{};
      if (s_.collection->AEGP_GetCollectionItemByIndex(c, i, &item) != A_Err_NONE) continue;
      if (item.type == AEGP_CollectionItemType_LAYER && layers) layers->push_back(item.u.layer.layerH);
      AEGP_LayerIDVal id = 0;
      // An effect is noted by layer id and zero-based index instead of a handle, so the entry
      // stays meaningful after the collection is disposed.
      if (item.type == AEGP_CollectionItemType_EFFECT && effects &&
          s_.layer->AEGP_GetLayerID(item.u.effect.layerH, &id) == A_Err_NONE)
        effects->push_back({int32_t(id), int32_t(item.u.effect.index)});
    }
  }
  s_.collection->AEGP_DisposeCollection(c);
}

AEGP_LayerH AeHost::layerById(AEGP_CompH comp, int32_t layerId) {
  AEGP_LayerH layer = nullptr;
  // The null test lets callers pass the result of findCompByItemId straight in. Ids of 0 and below
  // count as no layer.
  if (!comp || layerId <= 0 ||
      s_.layer->AEGP_GetLayerFromLayerID(comp, AEGP_LayerIDVal(layerId), &layer) != A_Err_NONE)
    return nullptr;
  return layer;
}

bool AeHost::hasMainEffect(AEGP_LayerH layer) {
  A_long n = 0;
  if (!layer || s_.effect->AEGP_GetLayerNumEffects(layer, &n) != A_Err_NONE) return false;
  for (A_long i = 0; i < n; ++i)
    if (effectKindAt(layer, i) == kMain) return true;
  return false;
}

// Opens one wiring parameter, reads its value and hands both to `use`, whose answer becomes the
// result. The stream and the value are valid only during that call, so `use` must not keep them.
// False also covers a host that refused either step, in which case `use` never ran.
bool AeHost::withWiring(AEGP_EffectRefH effect, int32_t kind, int32_t which,
                        const std::function<bool(AEGP_StreamRefH, AEGP_StreamValue2&)>& use) {
  StreamRef stream{s_};
  if (s_.stream->AEGP_GetNewEffectStreamByIndex(s_.pluginId, effect, wiringIndex(kind, which), &stream.h) !=
      A_Err_NONE)
    return false;
  AEGP_StreamValue2 v{};
  if (s_.stream->AEGP_GetNewStreamValue(s_.pluginId, stream.h, AEGP_LTimeMode_LayerTime, &kTimeZero, 1, &v) !=
      A_Err_NONE)
    return false;
  // Declared after the stream, so it is destroyed first: the value is disposed while its stream
  // still exists.
  struct Value {
    const PanelSuites& s;
    AEGP_StreamValue2& v;
    ~Value() { s.stream->AEGP_DisposeStreamValue(&v); }
  } held{s_, v};
  return use(stream.h, v);
}

// `value` is left alone on failure, so callers give it a default beforehand.
bool AeHost::readWiring(AEGP_EffectRefH effect, int32_t kind, int32_t which, double& value) {
  return withWiring(effect, kind, which, [&](AEGP_StreamRefH, AEGP_StreamValue2& v) {
    value = v.val.one_d;
    return true;
  });
}

// Writes only a value that differs (or a current value that is not a number).
bool AeHost::writeWiring(AEGP_EffectRefH effect, int32_t kind, int32_t which, double value) {
  return withWiring(effect, kind, which, [&](AEGP_StreamRefH stream, AEGP_StreamValue2& v) {
    if (v.val.one_d == value && !std::isnan(v.val.one_d)) return true;
    // The new number goes into a copy, so `v` stays as the host filled it until withWiring
    // disposes it.
    AEGP_StreamValue2 write = v;
    write.val.one_d = value;
    return s_.stream->AEGP_SetStreamValue(s_.pluginId, stream, &write) == A_Err_NONE;
  });
}

int32_t AeHost::nodeIdOf(AEGP_EffectRefH effect, int32_t kind) {
  double v = 0;
  // Ids are stored as floating-point parameter values, so they are rounded: 2.9999 reads as 3. An
  // unreadable id is 0.
  return readWiring(effect, kind, int32_t(WiringParam::NodeId), v) ? nearestInt(v) : 0;
}

int32_t AeHost::readLayerGraph(AEGP_CompH comp, AEGP_ItemH compItem, AEGP_LayerH layer, GraphSnapshot& out,
                               const std::vector<SelectedEffect>& selected) {
  // The snapshot counts as valid from here on; a name, flag or number that cannot be read falls
  // back to a default and does not fail the whole read.
  out.valid = true;
  AEGP_ItemH ownItem = nullptr;
  if (s_.comp->AEGP_GetItemFromComp(comp, &ownItem) != A_Err_NONE) ownItem = nullptr;
  A_long compId = 0;
  if (ownItem && s_.item->AEGP_GetItemID(ownItem, &compId) == A_Err_NONE) out.compId = compId;
  // The locked path of readGraph passes no item, so the composition's own item supplies the name
  // there. The id always comes from the composition's own item.
  AEGP_ItemH item = compItem ? compItem : ownItem;
  AEGP_LayerIDVal layerId = 0;
  if (s_.layer->AEGP_GetLayerID(layer, &layerId) == A_Err_NONE) out.layerId = int32_t(layerId);
  AEGP_MemHandle name = nullptr;
  if (item && s_.item->AEGP_GetItemName(s_.pluginId, item, &name) == A_Err_NONE) out.compName = utf16HandleToString(name);
  AEGP_MemHandle layerName = nullptr, sourceName = nullptr;
  if (s_.layer->AEGP_GetLayerName(s_.pluginId, layer, &layerName, &sourceName) == A_Err_NONE) {
    out.layerName = utf16HandleToString(layerName);
    // The source name is converted even when the layer has a name of its own, because the
    // conversion is also what frees its handle.
    const std::string source = utf16HandleToString(sourceName);
    if (out.layerName.empty()) out.layerName = source;
  }

  A_long n = 0;
  if (s_.effect->AEGP_GetLayerNumEffects(layer, &n) != A_Err_NONE) n = 0;
  std::vector<int32_t> kinds;
  // Exactly one kind is stored for each effect, failed lookups included, so the indices from
  // graphMembers fit both this list and the layer.
  for (A_long i = 0; i < n; ++i) kinds.push_back(effectKindAt(layer, i));
  const GraphMembers members = graphMembers(kinds);
  out.mainIndex = members.mainIndex;
  for (int32_t i : members.members) {
    EffectRef e{s_};
    if (s_.effect->AEGP_GetLayerEffectByIndex(s_.pluginId, layer, i, &e.h) != A_Err_NONE || !e.h) continue;
    GraphNode node;
    node.kind = kinds[std::size_t(i)];
    // Node indices count from 1, as in scripts, while the effect calls here count from 0.
    node.index = i + 1;
    AEGP_EffectFlags flags = 0;
    // If the flags cannot be read, the node is shown as on.
    node.on = s_.effect->AEGP_GetEffectFlags(e.h, &flags) != A_Err_NONE || (flags & AEGP_EffectFlags_ACTIVE) != 0;
    StreamRef own{s_, effectOwnStream(e.h)};
    AEGP_MemHandle nameH = nullptr;
    if (own.h && s_.stream->AEGP_GetStreamName(s_.pluginId, own.h, 0, &nameH) == A_Err_NONE)
      node.name = utf16HandleToString(nameH);
    // An effect without a readable name is shown under the name of its kind.
    if (node.name.empty()) node.name = nodeKindName(node.kind);
    double v[4] = {0, 0, 0, 0};
    // Each number falls back to 0 separately, so one unreadable parameter does not spoil the other
    // three.
    for (int32_t w = 0; w < 4; ++w)
      if (!readWiring(e.h, node.kind, w, v[w])) v[w] = 0;
    node.nodeId = nearestInt(v[int32_t(WiringParam::NodeId)]);
    node.inputId = nearestInt(v[int32_t(WiringParam::InputId)]);
    node.panelX = v[int32_t(WiringParam::PanelX)];
    node.panelY = v[int32_t(WiringParam::PanelY)];
    out.nodes.push_back(std::move(node));
  }

  // Only effects of this layer count, turned into 1-based indices to match the nodes. Selected
  // effects 4, 1 and 4 become 2 and 5, with 2 as the first selected.
  for (const SelectedEffect& e : selected)
    if (e.layerId == out.layerId) out.selected.push_back(e.index + 1);
  // unique removes only neighbouring repeats, so the sort has to come first. It also makes the
  // front element the lowest index.
  std::sort(out.selected.begin(), out.selected.end());
  out.selected.erase(std::unique(out.selected.begin(), out.selected.end()), out.selected.end());
  out.firstSelected = out.selected.empty() ? 0 : out.selected.front();
  return 0;
}

// Looks for a layer in a fixed order: the locked one, then the first selected layer of the active
// composition with a main effect, then the remembered one. It returns 1 only when suites are
// missing. 0 does not mean that a graph was found, which is for `out.valid` to say.
int32_t AeHost::readGraph(const LayerRef* locked, const LayerRef* remembered, GraphSnapshot& out) {
  out = GraphSnapshot{};
  if (!s_.complete()) return 1;
  std::vector<SelectedEffect> effects;
  // A locked layer is used even if another composition is active. If it is gone or has lost its
  // main effect, the search goes on as if nothing were locked.
  if (locked && locked->isSet()) {
    AEGP_CompH comp = findCompByItemId(locked->compId);
    AEGP_LayerH layer = layerById(comp, locked->layerId);
    if (layer && hasMainEffect(layer)) {
      collectSelection(comp, nullptr, &effects);
      return readLayerGraph(comp, nullptr, layer, out, effects);
    }
  }
  AEGP_ItemH active = nullptr;
  AEGP_ItemType type = AEGP_ItemType_NONE;
  AEGP_CompH comp = nullptr;
  if (s_.item->AEGP_GetActiveItem(&active) != A_Err_NONE || !active ||
      s_.item->AEGP_GetItemType(active, &type) != A_Err_NONE || type != AEGP_ItemType_COMP ||
      s_.comp->AEGP_GetCompFromItem(active, &comp) != A_Err_NONE || !comp)
    return 0;
  AEGP_MemHandle name = nullptr;
  // Filled in before a layer is found, so the snapshot names the active composition even when it
  // holds no graph.
  if (s_.item->AEGP_GetItemName(s_.pluginId, active, &name) == A_Err_NONE) out.compName = utf16HandleToString(name);
  std::vector<AEGP_LayerH> layers;
  collectSelection(comp, &layers, &effects);
  for (AEGP_LayerH layer : layers)
    if (hasMainEffect(layer)) return readLayerGraph(comp, active, layer, out, effects);
  A_long activeId = 0;
  // The remembered layer counts only while its own composition is active, because its layer id is
  // looked up in the active one.
  if (remembered && remembered->isSet() && s_.item->AEGP_GetItemID(active, &activeId) == A_Err_NONE &&
      activeId == remembered->compId) {
    AEGP_LayerH layer = layerById(comp, remembered->layerId);
    if (layer && hasMainEffect(layer)) return readLayerGraph(comp, active, layer, out, effects);
  }
  return 0;
}

void AeHost::beginUndo(const std::string& name) {
  if (s_.utility) s_.utility->AEGP_StartUndoGroup(name.c_str());
}

void AeHost::endUndo() {
  if (s_.utility) s_.utility->AEGP_EndUndoGroup();
}

// Turns a node of a snapshot back into a live effect. On success the caller owns the reference; on
// failure `effect` is null. The layer may have changed since the snapshot was taken, so each part
// of the address is checked again.
bool AeHost::openNodeEffect(const GraphSnapshot& s, const NodeRef& node, AEGP_EffectRefH& effect) {
  effect = nullptr;
  if (!s_.complete() || !isNodeKind(node.kind)) return false;
  AEGP_LayerH layer = layerById(findCompByItemId(s.compId), s.layerId);
  A_long n = 0;
  if (!layer || s_.effect->AEGP_GetLayerNumEffects(layer, &n) != A_Err_NONE) return false;
  if (node.index < 1 || node.index > n) return false;
  EffectRef e{s_};
  AEGP_InstalledEffectKey key = AEGP_InstalledEffectKey_NONE;
  if (s_.effect->AEGP_GetLayerEffectByIndex(s_.pluginId, layer, node.index - 1, &e.h) != A_Err_NONE || !e.h ||
      s_.effect->AEGP_GetInstalledKeyFromLayerEffect(e.h, &key) != A_Err_NONE ||
      kindOfInstalledEffect(key) != node.kind)
    return false;
  effect = std::exchange(e.h, nullptr);
  return true;
}

bool AeHost::setNodeParam(const GraphSnapshot& s, const NodeRef& node, int32_t which, double value) {
  // Values outside 0 to 3 would reach past the wiring parameters into the node's other settings.
  if (which < 0 || which > 3) return false;
  EffectRef e{s_};
  if (!openNodeEffect(s, node, e.h)) return false;
  return writeWiring(e.h, node.kind, which, value);
}

// Returns the 1-based position of the effect with this kind and node id, or 0. The host's own
// index for the added effect is tried first; a scan of the layer is the fallback.
int32_t AeHost::findNodeEffectById(AEGP_LayerH layer, AEGP_EffectRefH added, int32_t kind, int32_t nodeId,
                                   int32_t expected) {
  A_long n = 0;
  if (s_.effect->AEGP_GetLayerNumEffects(layer, &n) != A_Err_NONE) return 0;
  auto carries = [&](A_long i) {
    if (i < 0 || i >= n || effectKindAt(layer, i) != kind) return false;
    EffectRef e{s_};
    return s_.effect->AEGP_GetLayerEffectByIndex(s_.pluginId, layer, i, &e.h) == A_Err_NONE && e.h &&
           nodeIdOf(e.h, kind) == nodeId;
  };
  A_long c = -1;
  {
    StreamRef own{s_, effectOwnStream(added)};
    if (!own.h || s_.dynamicStream->AEGP_GetStreamIndexInParent(own.h, &c) != A_Err_NONE) c = -1;
  }
  // The index is tried as zero-based and then as one-based, and is trusted only if the effect
  // there carries the id. For c = 3, a match at effect index 3 gives position 4, and one at index
  // 2 gives position 3.
  if (c >= 0) {
    if (carries(c)) return c + 1;
    if (carries(c - 1)) return c;
  }
  int32_t best = 0;
  for (A_long i = 0; i < n; ++i) {
    if (!carries(i)) continue;
    const int32_t at = i + 1;
    // Several effects can carry the same id, so the one nearest to the expected place wins.
    // Matches at 2 and 6 with 5 expected give 6; on a tie the lower position stays. The
    // subtraction is done in 64 bits so it cannot overflow.
    if (best == 0 || std::abs(int64_t(at) - expected) < std::abs(int64_t(best) - expected)) best = at;
  }
  return best;
}

int32_t AeHost::addNode(const GraphSnapshot& s, int32_t kind, int32_t position, const double values[4]) {
  if (!s_.complete() || !isNodeKind(kind)) return 0;
  if (!keyByKind_.count(kind)) {
    AEGP_InstalledEffectKey key = AEGP_InstalledEffectKey_NONE;
    // One walk over the installed effects records the keys of all node kinds it meets, so later
    // additions of those kinds skip it.
    for (int step = 0; step < kMaxInstalledSteps; ++step) {
      AEGP_InstalledEffectKey next = AEGP_InstalledEffectKey_NONE;
      if (s_.effect->AEGP_GetNextInstalledEffect(key, &next) != A_Err_NONE || next == AEGP_InstalledEffectKey_NONE)
        break;
      key = next;
      const int32_t k = kindOfInstalledEffect(key);
      // The first installed effect of a kind is the one used; later ones do not replace it.
      if (isNodeKind(k) && !keyByKind_.count(k)) keyByKind_[k] = key;
    }
  }
  const auto key = keyByKind_.find(kind);
  AEGP_LayerH layer = layerById(findCompByItemId(s.compId), s.layerId);
  if (key == keyByKind_.end() || !layer) return 0;
  EffectRef added{s_};
  if (s_.effect->AEGP_ApplyEffect(s_.pluginId, layer, key->second, &added.h) != A_Err_NONE || !added.h) return 0;
  // The values go in before the search below, which recognises the new effect by its node id.
  for (int32_t w = 0; w < 4; ++w) writeWiring(added.h, kind, w, values[w]);
  A_long n = 0;
  if (s_.effect->AEGP_GetLayerNumEffects(layer, &n) != A_Err_NONE) n = 1;
  // The new effect is already part of n. With four effects, a requested position of 9 becomes 4
  // and 0 becomes 1.
  const int32_t target = std::clamp<int32_t>(position, 1, std::max<int32_t>(1, n));
  const int32_t nodeId = nearestInt(values[int32_t(WiringParam::NodeId)]);
  int32_t found = findNodeEffectById(layer, added.h, kind, nodeId, target);
  if (found != target) {
    // The reorder call counts from 0. Its result is not relied on: the search that follows reports
    // where the effect really is.
    s_.effect->AEGP_ReorderEffect(added.h, target - 1);
    found = findNodeEffectById(layer, added.h, kind, nodeId, target);
  }
  // 0 is reserved for a node that was not added, so an effect that was added but cannot be located
  // is reported at its target position.
  return found != 0 ? found : target;
}

bool AeHost::deleteNode(const GraphSnapshot& s, const NodeRef& node) {
  EffectRef e{s_};
  // Deleting the effect does not release the reference to it, so EffectRef still disposes that
  // afterwards.
  return openNodeEffect(s, node, e.h) && s_.effect->AEGP_DeleteLayerEffect(e.h) == A_Err_NONE;
}

bool AeHost::setNodeEnabled(const GraphSnapshot& s, const NodeRef& node, bool on) {
  EffectRef e{s_};
  // The first flag argument is a mask, so only the active bit changes and the effect's other flags
  // stay as they are.
  return openNodeEffect(s, node, e.h) &&
         s_.effect->AEGP_SetEffectFlags(e.h, AEGP_EffectFlags_ACTIVE, on ? AEGP_EffectFlags_ACTIVE : 0) == A_Err_NONE;
}

void AeHost::selectNode(const GraphSnapshot& s, const GraphNode& node) { selectNodes(s, {node}); }

// Replaces the effect selection on the layer with these nodes by running a script in the host. An
// empty list only deselects.
void AeHost::selectNodes(const GraphSnapshot& s, const std::vector<GraphNode>& nodes) {
  if (!s_.complete()) return;
  AEGP_LayerH layer = layerById(findCompByItemId(s.compId), s.layerId);
  // The host's index counts from 0 and the script's from 1, hence the + 1 where it is inserted
  // below.
  A_long layerIndex = 0;
  if (!layer || s_.layer->AEGP_GetLayerIndex(layer, &layerIndex) != A_Err_NONE) return;
  // Finds the layer by id (by its index when the id is not found), deselects its effects.
  char head[640];
  std::snprintf(head, sizeof head,
                "(function(){var c=app.project.itemByID(%ld);if(!(c&&c instanceof CompItem))return;"
                "var l=null,k;for(k=1;k<=c.numLayers&&!l;k++){try{if(c.layer(k).id===%ld)l=c.layer(k);}catch(e){}}"
                "if(!l&&%ld<=c.numLayers)l=c.layer(%ld);if(!l)return;"
                "var fx=l.property('ADBE Effect Parade');if(!fx)return;"
                "for(k=1;k<=fx.numProperties;k++)fx.property(k).selected=false;",
                long(s.compId), long(s.layerId), long(layerIndex) + 1, long(layerIndex) + 1);
  std::string script = head;
  for (const GraphNode& n : nodes) {
    char line[96];
    // The range test skips an index that no longer exists, so the remaining nodes are still
    // selected. With two of the longest possible integers the text is 72 characters, which fits
    // the buffer.
    std::snprintf(line, sizeof line, "if(%d<=fx.numProperties)fx.property(%d).selected=true;", n.index, n.index);
    script += line;
  }
  script += "})();";
  AEGP_MemHandle result = nullptr, error = nullptr;
  s_.utility->AEGP_ExecuteScript(s_.pluginId, script.c_str(), 0, &result, &error);
  // Both handles belong to the caller after the script has run, so each one that was returned is
  // freed.
  if (result) s_.memory->AEGP_FreeMemHandle(result);
  if (error) s_.memory->AEGP_FreeMemHandle(error);
  // Moved only now, because the script call above used the string's own buffer.
  lastScript_ = std::move(script);
}

void AeHost::openUrl(const std::string& address) { shellOpen(address.c_str()); }

void AeHost::requestIdle() {
  // The entry itself is tested as well as the suite, so a host without it makes this a no-op.
  if (s_.utility && s_.utility->AEGP_CauseIdleRoutinesToBeCalled) s_.utility->AEGP_CauseIdleRoutinesToBeCalled();
}

}  // namespace fl::panel
