// "AEGP Layer Suite", "AEGP Comp Suite", "AEGP Item Suite", "AEGP Footage Suite", "AEGP Proj
// Suite" and "AEGP Collection Suite": layers, their comps, clocks and source items, the files
// behind footage, the project's items and a comp's selection.
#include <algorithm>
#include <cmath>
#include <vector>
#include <cstring>
#include <string>

#include "host/aegp_view.h"
#include "host/layer_xform.h"
#include "host/utf16.h"

namespace host::aegp {
namespace {

// The comp comes from the view that found the layer, so a layer handle that no longer resolves is
// a parameter error and leaves a null comp.
A_Err getLayerParentComp(AEGP_LayerH layerH, AEGP_CompH* compPH) {
  if (compPH) *compPH = nullptr;
  if (A_Err e = enter("AEGP_GetLayerParentComp")) return e;
  const LayerView v = layerOf(layerH);
  if (!compPH || !v.layer) return A_Err_PARAMETER;
  *compPH = compHandle(v.compItem->id);
  return A_Err_NONE;
}

// An error leaves 0, a value getLayerFromLayerID refuses, so it cannot be taken for a real layer
// when passed back.
A_Err getLayerID(AEGP_LayerH layerH, AEGP_LayerIDVal* idP) {
  if (idP) *idP = 0;
  if (A_Err e = enter("AEGP_GetLayerID")) return e;
  const LayerView v = layerOf(layerH);
  if (!idP || !v.layer) return A_Err_PARAMETER;
  *idP = AEGP_LayerIDVal(v.layer->id);
  return A_Err_NONE;
}

A_Err getLayerIndex(AEGP_LayerH layerH, A_long* indexP) {
  if (indexP) *indexP = 0;
  if (A_Err e = enter("AEGP_GetLayerIndex")) return e;
  const LayerView v = layerOf(layerH);
  if (!indexP || !v.layer) return A_Err_PARAMETER;
  *indexP = v.index;
  return A_Err_NONE;
}

// The type is converted by its number, so the values of the host's own enum must stay equal to
// those of AEGP_ObjectType.
A_Err getLayerObjectType(AEGP_LayerH layerH, AEGP_ObjectType* typeP) {
  if (typeP) *typeP = AEGP_ObjectType_NONE;
  if (A_Err e = enter("AEGP_GetLayerObjectType")) return e;
  const LayerView v = layerOf(layerH);
  if (!typeP || !v.layer) return A_Err_PARAMETER;
  *typeP = AEGP_ObjectType(v.layer->objectType);
  return A_Err_NONE;
}

A_Err getLayerFromLayerID(AEGP_CompH compH, AEGP_LayerIDVal id, AEGP_LayerH* layerPH) {
  if (layerPH) *layerPH = nullptr;
  if (A_Err e = enter("AEGP_GetLayerFromLayerID")) return e;
  const Item* comp = compItemOf(compH);
  // The id arrives unsigned and is narrowed to int32_t. Values above 0x7FFFFFFF are refused first,
  // since 0x80000001 would turn negative. The layer must also be found in this comp, because the
  // handle is built from the two ids alone.
  if (!layerPH || !comp || id == 0 || id > 0x7FFFFFFFu || !findLayer(comp->comp, int32_t(id))) return A_Err_PARAMETER;
  *layerPH = layerHandle(comp->id, int32_t(id));
  return A_Err_NONE;
}

A_Err getLayerSourceItem(AEGP_LayerH layerH, AEGP_ItemH* itemPH) {
  if (itemPH) *itemPH = nullptr;
  if (A_Err e = enter("AEGP_GetLayerSourceItem")) return e;
  const LayerView v = layerOf(layerH);
  if (!itemPH || !v.layer) return A_Err_PARAMETER;
  // A source of 0 means the layer has no source item, which is a success with a null item and not
  // an error.
  if (v.layer->source != 0) *itemPH = itemHandle(v.layer->source);
  return A_Err_NONE;
}

// The offset is rounded to whole ticks of the caller's scale before it is added. With a scale of
// 30, an offset of 0.5 s is 15 ticks, so layer time 10 becomes comp time 25, still on scale 30.
A_Err convertLayerToCompTime(AEGP_LayerH layerH, const A_Time* layerTimeP, A_Time* compTimeP) {
  if (compTimeP) *compTimeP = A_Time{0, 1};
  if (A_Err e = enter("AEGP_ConvertLayerToCompTime")) return e;
  const LayerView v = layerOf(layerH);
  if (!layerTimeP || !compTimeP || !v.layer || layerTimeP->scale == 0) return A_Err_PARAMETER;
  // On the given scale; a comp time that does not fit it is refused.
  const double value = double(layerTimeP->value) + std::round(v.layer->timeOffset * double(layerTimeP->scale));
  // Written as a negated range test so that a NaN is refused as well; converting a value outside
  // the range to int32_t would be undefined.
  if (!(value >= -2147483648.0 && value <= 2147483647.0)) return A_Err_PARAMETER;
  *compTimeP = A_Time{int32_t(value), layerTimeP->scale};
  return A_Err_NONE;
}

A_Err isVideoActive(AEGP_LayerH layerH, AEGP_LTimeMode mode, const A_Time* timeP, A_Boolean* activeP) {
  if (activeP) *activeP = 0;
  if (A_Err e = enter("AEGP_IsVideoActive")) return e;
  const LayerView v = layerOf(layerH);
  if (!activeP || !timeP || timeP->scale == 0 || !v.layer) return A_Err_PARAMETER;
  if (mode != AEGP_LTimeMode_LayerTime && mode != AEGP_LTimeMode_CompTime) return A_Err_PARAMETER;
  double t = double(timeP->value) / double(timeP->scale);
  // The in point is kept on the comp's clock, so a layer time is shifted onto it before the
  // comparison. The span is half open: with an in point of 1 s and a duration of 2 s the layer is
  // active at 1 s and no longer at 3 s. A disabled layer is inactive at any time.
  if (mode == AEGP_LTimeMode_LayerTime) t += v.layer->timeOffset;
  *activeP = (v.layer->enabled && t >= v.layer->inPoint && t < v.layer->inPoint + v.layer->duration) ? 1 : 0;
  return A_Err_NONE;
}

A_Err getLayerToWorldXform(AEGP_LayerH layerH, const A_Time* compTimeP, A_Matrix4* matrixP) {
  // An error leaves a matrix of zeros, which would collapse points if it were used as a transform.
  if (matrixP) *matrixP = A_Matrix4{};
  if (A_Err e = enter("AEGP_GetLayerToWorldXform")) return e;
  const LayerView v = layerOf(layerH);
  if (!matrixP || !compTimeP || compTimeP->scale == 0 || !v.layer) return A_Err_PARAMETER;
  // The time is passed on in comp seconds; a caller holding a layer time has to convert it first,
  // as convertLayerToCompTime does.
  const LayerMatrix m =
      layerToWorld(v.compItem->comp, *v.layer, double(compTimeP->value) / double(compTimeP->scale));
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c) matrixP->mat[r][c] = m.m[r][c];
  return A_Err_NONE;
}

A_Err getCompLayerByIndex(AEGP_CompH compH, A_long index, AEGP_LayerH* layerPH) {
  if (layerPH) *layerPH = nullptr;
  if (A_Err e = enter("AEGP_GetCompLayerByIndex")) return e;
  const Item* comp = compItemOf(compH);
  // The index counts from 0 in the order of the comp's layer list, so getCompNumLayers gives the
  // first index that is refused.
  if (!layerPH || !comp || index < 0 || std::size_t(index) >= comp->comp.layers.size()) return A_Err_PARAMETER;
  *layerPH = layerHandle(comp->id, comp->comp.layers[std::size_t(index)].id);
  return A_Err_NONE;
}

A_Err getCompNumLayers(AEGP_CompH compH, A_long* numP) {
  if (numP) *numP = 0;
  if (A_Err e = enter("AEGP_GetCompNumLayers")) return e;
  const Item* comp = compItemOf(compH);
  if (!numP || !comp) return A_Err_PARAMETER;
  *numP = A_long(comp->comp.layers.size());
  return A_Err_NONE;
}

// A comp and its project item share one id, so only the kind of handle changes; getCompFromItem
// goes the other way.
A_Err getItemFromComp(AEGP_CompH compH, AEGP_ItemH* itemPH) {
  if (itemPH) *itemPH = nullptr;
  if (A_Err e = enter("AEGP_GetItemFromComp")) return e;
  const Item* comp = compItemOf(compH);
  if (!itemPH || !comp) return A_Err_PARAMETER;
  *itemPH = itemHandle(comp->id);
  return A_Err_NONE;
}

A_Err getItemID(AEGP_ItemH itemH, A_long* idP) {
  if (idP) *idP = 0;
  if (A_Err e = enter("AEGP_GetItemID")) return e;
  const Item* item = itemOf(itemH);
  if (!idP || !item) return A_Err_PARAMETER;
  *idP = item->id;
  return A_Err_NONE;
}

// As with layer types, the item type is converted by number and the two enums must keep matching
// values.
A_Err getItemType(AEGP_ItemH itemH, AEGP_ItemType* typeP) {
  if (typeP) *typeP = AEGP_ItemType_NONE;
  if (A_Err e = enter("AEGP_GetItemType")) return e;
  const Item* item = itemOf(itemH);
  if (!typeP || !item) return A_Err_PARAMETER;
  *typeP = AEGP_ItemType(item->type);
  return A_Err_NONE;
}

// Unlike its neighbours this does not clear the outputs first: on an error the caller's width and
// height keep their former values.
A_Err getItemDimensions(AEGP_ItemH itemH, A_long* widthPL, A_long* heightPL) {
  if (A_Err e = enter("AEGP_GetItemDimensions")) return e;
  const Item* item = itemOf(itemH);
  if (!widthPL || !heightPL || !item) return A_Err_PARAMETER;
  if (item->type == ItemType::Comp) {
    *widthPL = item->comp.width;
    *heightPL = item->comp.height;
  } else if (item->type == ItemType::Solid) {
    *widthPL = item->solid.width;
    *heightPL = item->solid.height;
  } else {
    // Only comps and solids have a size to report here; other types, footage among them, are
    // refused.
    return A_Err_PARAMETER;
  }
  return A_Err_NONE;
}

A_Err getMainFootageFromItem(AEGP_ItemH itemH, AEGP_FootageH* footagePH) {
  if (footagePH) *footagePH = nullptr;
  if (A_Err e = enter("AEGP_GetMainFootageFromItem")) return e;
  const Item* item = itemOf(itemH);
  // An item of another type is an error here, while getCompFromItem answers a non-comp with
  // success and a null handle.
  if (!footagePH || !item || item->type != ItemType::Footage) return A_Err_PARAMETER;
  *footagePH = footageHandle(item->id);
  return A_Err_NONE;
}

A_Err getFootagePath(AEGP_FootageH footageH, A_long frame, A_long fileIndex, AEGP_MemHandle* pathPH) {
  if (pathPH) *pathPH = nullptr;
  if (A_Err e = enter("AEGP_GetFootagePath")) return e;
  int32_t id = 0;
  // The handle yields only an id, so the item is looked up again on each call. One that has left
  // the project gives null, and the type is tested again below for the same reason.
  const Item* item = footageItemId(footageH, id) ? findItem(H().project, id) : nullptr;
  // One file per footage item so far: every frame reads file 0.
  if (!pathPH || !item || item->type != ItemType::Footage || frame < 0 || fileIndex != 0) return A_Err_PARAMETER;
  *pathPH = utf16Handle(item->footage.path, "footage path");
  // A null handle from the conversion is reported as a failed allocation, since the arguments have
  // passed their checks by then.
  return *pathPH ? A_Err_NONE : A_Err_ALLOC;
}

// Seconds on the effects' time scale; false when the count does not fit.
bool hostTime(double seconds, A_Time& out) {
  // At 2,400,000 ticks a second, a frame at 30 fps is 80,000 ticks and one at 30000/1001 fps is
  // exactly 80,080. The 32-bit count reaches about 894 s either side of zero, and longer times
  // fail the range test below.
  const double v = std::round(seconds * 2400000.0);
  // On failure the output is left alone, so callers that preset it to 0 over 1 return that along
  // with their error.
  if (!(v >= -2147483648.0 && v <= 2147483647.0)) return false;
  out = A_Time{int32_t(v), 2400000u};
  return true;
}

A_Err getLayerParent(AEGP_LayerH layerH, AEGP_LayerH* parentPH) {
  if (parentPH) *parentPH = nullptr;
  if (A_Err e = enter("AEGP_GetLayerParent")) return e;
  const LayerView v = layerOf(layerH);
  if (!parentPH || !v.layer) return A_Err_PARAMETER;
  // A parent id that names no layer of this comp is treated like no parent at all: success with a
  // null handle.
  if (v.layer->parent != 0 && findLayer(v.compItem->comp, v.layer->parent))
    *parentPH = layerHandle(v.compItem->id, v.layer->parent);
  return A_Err_NONE;
}

A_Err getLayerInPoint(AEGP_LayerH layerH, AEGP_LTimeMode mode, A_Time* inPointP) {
  if (inPointP) *inPointP = A_Time{0, 1};
  if (A_Err e = enter("AEGP_GetLayerInPoint")) return e;
  const LayerView v = layerOf(layerH);
  if (!inPointP || !v.layer) return A_Err_PARAMETER;
  if (mode != AEGP_LTimeMode_LayerTime && mode != AEGP_LTimeMode_CompTime) return A_Err_PARAMETER;
  // The reverse of the shift in convertLayerToCompTime: an in point of 5 s on the comp's clock
  // with an offset of 2 s is 3 s on the layer's own.
  const double t = mode == AEGP_LTimeMode_CompTime ? v.layer->inPoint : v.layer->inPoint - v.layer->timeOffset;
  return hostTime(t, *inPointP) ? A_Err_NONE : A_Err_PARAMETER;
}

A_Err getLayerDuration(AEGP_LayerH layerH, AEGP_LTimeMode mode, A_Time* durationP) {
  if (durationP) *durationP = A_Time{0, 1};
  if (A_Err e = enter("AEGP_GetLayerDuration")) return e;
  const LayerView v = layerOf(layerH);
  if (!durationP || !v.layer) return A_Err_PARAMETER;
  // The mode does not alter the result, but an unknown one is still refused, as in
  // getLayerInPoint.
  if (mode != AEGP_LTimeMode_LayerTime && mode != AEGP_LTimeMode_CompTime) return A_Err_PARAMETER;
  return hostTime(v.layer->duration, *durationP) ? A_Err_NONE : A_Err_PARAMETER;  // the same on both clocks
}

// Either name may be left out by passing null for its pointer; only a missing layer is a parameter
// error.
A_Err getLayerName(AEGP_PluginID, AEGP_LayerH layerH, AEGP_MemHandle* layerNamePH, AEGP_MemHandle* sourceNamePH) {
  if (layerNamePH) *layerNamePH = nullptr;
  if (sourceNamePH) *sourceNamePH = nullptr;
  if (A_Err e = enter("AEGP_GetLayerName")) return e;
  const LayerView v = layerOf(layerH);
  if (!v.layer) return A_Err_PARAMETER;
  // No source, or one that is no longer in the project, gives null here and an empty source name
  // below.
  const Item* source = v.layer->source ? findItem(H().project, v.layer->source) : nullptr;
  if (layerNamePH && !(*layerNamePH = utf16Handle(v.layer->name, "layer name"))) return A_Err_ALLOC;
  if (sourceNamePH && !(*sourceNamePH = utf16Handle(source ? source->name : "", "source name"))) {
    if (layerNamePH) {
      // If the second name fails, the first is given back and its pointer cleared, so a failed
      // call leaves the caller no handle to free.
      H().memory.free(*layerNamePH);
      *layerNamePH = nullptr;
    }
    return A_Err_ALLOC;
  }
  return A_Err_NONE;
}

A_Err getCompFromItem(AEGP_ItemH itemH, AEGP_CompH* compPH) {
  if (compPH) *compPH = nullptr;
  if (A_Err e = enter("AEGP_GetCompFromItem")) return e;
  const Item* item = itemOf(itemH);
  if (!compPH || !item) return A_Err_PARAMETER;
  // An item that is not a comp is a valid question with a null answer, so the call still succeeds.
  if (item->type == ItemType::Comp) *compPH = compHandle(item->id);
  return A_Err_NONE;
}

// Selected layers and effects of the comp, in the order they were selected.
A_Err getNewCollectionFromCompSelection(AEGP_PluginID, AEGP_CompH compH, AEGP_Collection2H* collectionPH) {
  if (collectionPH) *collectionPH = nullptr;
  if (A_Err e = enter("AEGP_GetNewCollectionFromCompSelection")) return e;
  const Item* comp = compItemOf(compH);
  if (!collectionPH || !comp) return A_Err_PARAMETER;
  // Each entry is paired with its selection stamp, which is needed for sorting and dropped before
  // the collection is made.
  std::vector<std::pair<int64_t, AEGP_CollectionItemV2>> picked;
  for (const Layer& l : comp->comp.layers) {
    const AEGP_LayerH layerH = layerHandle(comp->id, l.id);
    // One item is reused for the layer and its effects. emplace_back stores a copy, so overwriting
    // the type and the union afterwards does not disturb entries already picked.
    AEGP_CollectionItemV2 item{};
    if (l.selected) {
      item.type = AEGP_CollectionItemType_LAYER;
      item.u.layer.layerH = layerH;
      picked.emplace_back(l.selectedAt, item);
    }
    // Effects are examined whether or not their layer is selected, so an effect can be in the
    // collection without its layer.
    for (std::size_t i = 0; i < l.effects.size(); ++i) {
      if (!l.effects[i].selected) continue;
      item.type = AEGP_CollectionItemType_EFFECT;
      item.u.effect.layerH = layerH;
      item.u.effect.index = A_long(i);
      picked.emplace_back(l.effects[i].selectedAt, item);
    }
  }
  // A layer stamped 7 comes after its effect stamped 3. The sort is stable, so equal stamps keep
  // the order of collection: comp order, with a layer ahead of its own effects.
  std::stable_sort(picked.begin(), picked.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<AEGP_CollectionItemV2> items;
  // With nothing selected the list stays empty and a collection is still requested for it, so an
  // empty selection is not an error.
  for (const auto& p : picked) items.push_back(p.second);
  *collectionPH = H().refs.newCollection(std::move(items));
  return A_Err_NONE;
}

A_Err getActiveItem(AEGP_ItemH* itemPH) {
  if (itemPH) *itemPH = nullptr;
  if (A_Err e = enter("AEGP_GetActiveItem")) return e;
  if (!itemPH) return A_Err_PARAMETER;
  // The viewer's comp is kept as an id and may name no item; the answer is then null with success.
  if (findItem(H().project, H().project.viewerComp)) *itemPH = itemHandle(H().project.viewerComp);
  return A_Err_NONE;
}

A_Err getFirstProjItem(AEGP_ProjectH projectH, AEGP_ItemH* itemPH) {
  if (itemPH) *itemPH = nullptr;
  if (A_Err e = enter("AEGP_GetFirstProjItem")) return e;
  if (!itemPH || !isProjectHandle(projectH)) return A_Err_PARAMETER;
  // An empty project is likewise a success with a null item.
  if (!H().project.items.empty()) *itemPH = itemHandle(H().project.items.front().id);
  return A_Err_NONE;
}

A_Err getNextProjItem(AEGP_ProjectH projectH, AEGP_ItemH itemH, AEGP_ItemH* nextPH) {
  if (nextPH) *nextPH = nullptr;
  if (A_Err e = enter("AEGP_GetNextProjItem")) return e;
  int32_t id = 0;
  if (!nextPH || !isProjectHandle(projectH) || !itemId(itemH, id)) return A_Err_PARAMETER;
  const std::vector<Item>& items = H().project.items;
  // The position is found again by id on each call, so the walk keeps no state between calls, at
  // the price of a search through the list for each step.
  for (std::size_t i = 0; i < items.size(); ++i)
    if (items[i].id == id) {
      // The last item succeeds and leaves null, which ends the walk. An id that is not in the list
      // falls out of the loop and is an error instead, so the two endings can be told apart.
      if (i + 1 < items.size()) *nextPH = itemHandle(items[i + 1].id);
      return A_Err_NONE;
    }
  return A_Err_PARAMETER;
}

A_Err getItemName(AEGP_PluginID, AEGP_ItemH itemH, AEGP_MemHandle* namePH) {
  if (namePH) *namePH = nullptr;
  if (A_Err e = enter("AEGP_GetItemName")) return e;
  const Item* item = itemOf(itemH);
  if (!namePH || !item) return A_Err_PARAMETER;
  *namePH = utf16Handle(item->name, "item name");
  return *namePH ? A_Err_NONE : A_Err_ALLOC;
}

A_Err getProjectByIndex(A_long index, AEGP_ProjectH* projectPH) {
  if (projectPH) *projectPH = nullptr;
  if (A_Err e = enter("AEGP_GetProjectByIndex")) return e;
  // The host has a single project, so index 0 is the only one accepted.
  if (!projectPH || index != 0) return A_Err_PARAMETER;
  *projectPH = projectHandle();
  return A_Err_NONE;
}

A_Err getCollectionNumItems(AEGP_Collection2H collectionH, A_u_long* numP) {
  if (numP) *numP = 0;
  if (A_Err e = enter("AEGP_GetCollectionNumItems")) return e;
  // The items are fetched into a local list just to be counted; the count is the first index that
  // getCollectionItemByIndex refuses.
  std::vector<AEGP_CollectionItemV2> items;
  if (!numP || !H().refs.collection(collectionH, items)) return A_Err_PARAMETER;
  *numP = A_u_long(items.size());
  return A_Err_NONE;
}

A_Err getCollectionItemByIndex(AEGP_Collection2H collectionH, A_u_long index, AEGP_CollectionItemV2* itemP) {
  if (itemP) *itemP = AEGP_CollectionItemV2{};
  if (A_Err e = enter("AEGP_GetCollectionItemByIndex")) return e;
  std::vector<AEGP_CollectionItemV2> items;
  // The index is unsigned, so the upper bound is the only one to test, and it is read after the
  // fetch has filled the list.
  if (!itemP || !H().refs.collection(collectionH, items) || index >= items.size()) return A_Err_PARAMETER;
  *itemP = items[index];
  return A_Err_NONE;
}

A_Err disposeCollection(AEGP_Collection2H collectionH) {
  if (A_Err e = enter("AEGP_DisposeCollection")) return e;
  return H().refs.disposeCollection(collectionH) ? A_Err_NONE : A_Err_PARAMETER;
}

// These tables are filled by position: a function added or moved must take the place of its member
// in the suite struct, or callers reach the wrong one wherever the signatures agree.
const AEGP_LayerSuite14 layerSuite{getLayerParentComp, getLayerID,          getLayerIndex,
                                   getLayerObjectType, getLayerFromLayerID, getLayerSourceItem,
                                   convertLayerToCompTime, isVideoActive,       getLayerToWorldXform,
                                   getCompLayerByIndex, getLayerParent,      getLayerInPoint,
                                   getLayerDuration,   getLayerName};
const AEGP_CompSuite15 compSuite{getItemFromComp, getCompNumLayers, getCompFromItem,
                                 getNewCollectionFromCompSelection};
const AEGP_ItemSuite13 itemSuite{getItemID,       getItemType,     getItemDimensions, getActiveItem,
                                 getFirstProjItem, getNextProjItem, getItemName};
const AEGP_ProjSuite9 projSuite{getProjectByIndex};
const AEGP_CollectionSuite2 collectionSuite{getCollectionNumItems, getCollectionItemByIndex, disposeCollection};
const AEGP_FootageSuite11 footageSuite{getMainFootageFromItem, getFootagePath};

}  // namespace

// Registers each table under its name and version. Only addresses are handed over, which works
// because the tables last as long as the program.
void installLayerSuites(Host& host) {
  host.suites.add(kAEGPLayerSuite, kAEGPLayerSuiteVersion14, &layerSuite);
  host.suites.add(kAEGPCompSuite, kAEGPCompSuiteVersion15, &compSuite);
  host.suites.add(kAEGPItemSuite, kAEGPItemSuiteVersion13, &itemSuite);
  host.suites.add(kAEGPFootageSuite, kAEGPFootageSuiteVersion11, &footageSuite);
  host.suites.add(kAEGPProjSuite, kAEGPProjSuiteVersion9, &projSuite);
  host.suites.add(kAEGPCollectionSuite, kAEGPCollectionSuiteVersion2, &collectionSuite);
}

}  // namespace host::aegp
