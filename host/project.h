// The host's project: items, comps, layers, effects and their parameter streams.
// Plain records the suites read as views; times are seconds, layer times on a layer's clock
// (comp time = layer time + timeOffset).
#pragma once
#include <array>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

namespace host {

// Where each record of a vector sits by its id, so that look-ups by id take constant time in
// comps of many layers. It is no part of the value of what holds it: a copy starts empty and
// all compare equal. A place is checked against the record found there, and a record not where
// the index says is found by a scan that builds the index again, so edits that add, remove or
// move records need not tell it. Look-ups may come from several threads.
class IdIndex {
 public:
  IdIndex() = default;
  IdIndex(const IdIndex&) {}
  IdIndex& operator=(const IdIndex&) {
    std::lock_guard lock(mutex_);
    at_.clear();
    return *this;
  }
  bool operator==(const IdIndex&) const { return true; }

  // The place of the first record with this id in `records`; -1 when none has it.
  template <class T>
  int64_t find(const std::vector<T>& records, int32_t id) const {
    std::lock_guard lock(mutex_);
    if (const auto it = at_.find(id); it != at_.end() && it->second < records.size() && records[it->second].id == id)
      return int64_t(it->second);
    for (std::size_t i = 0; i < records.size(); ++i)
      if (records[i].id == id) {
        at_.clear();
        at_.reserve(records.size());
        for (std::size_t k = 0; k < records.size(); ++k) at_.emplace(records[k].id, k);  // the first of an id
        return int64_t(i);
      }
    return -1;
  }

 private:
  mutable std::mutex mutex_;
  mutable std::unordered_map<int32_t, std::size_t> at_;
};

// Codes equal the host interface's item, object and stream types.
enum class ItemType : int32_t { Comp = 2, Solid = 3, Footage = 4 };
enum class ObjectType : int32_t { AV = 0, Light = 1, Camera = 2, Text = 3 };
enum class StreamType : int32_t {
  NoData = 0,
  ThreeDSpatial = 1,
  ThreeD = 2,
  TwoDSpatial = 3,
  TwoD = 4,
  OneD = 5,
  Color = 6,
  Arbitrary = 7,  // an effect's own data (curves, gradients, texts), flattened by the effect
  LayerId = 9,
  MaskId = 10
};
enum class Interp : int32_t { Linear, Hold };

// Up to four numbers, as many as the stream type has (color: red, green, blue, alpha;
// a layer or mask id: one whole number, 0 for none).
using StreamValue = std::array<double, 4>;

struct Keyframe {
  double time = 0;  // layer time
  StreamValue value{};
  Interp out = Interp::Linear;  // how the segment after this key moves
  std::vector<uint8_t> data{};  // arbitrary data: the flattened value
  bool operator==(const Keyframe&) const = default;
};

// The longest expression text a stream carries, in bytes.
inline constexpr std::size_t kMaxExpressionBytes = std::size_t(64) << 10;

struct Stream {
  StreamType type = StreamType::OneD;
  StreamValue value{};          // the value when there are no keyframes
  std::vector<Keyframe> keys;   // strictly increasing times
  std::vector<uint8_t> data{};  // arbitrary data: the flattened value when there are no keyframes
  std::string expression{};     // run over the value above when enabled (host/expressions.h)
  bool expressionEnabled = false;
  bool operator==(const Stream&) const = default;
};

struct LayerEffect {
  std::string matchName;
  std::string name;  // the name the user gave it; empty: the deliverable's (see effectName)
  bool active = true;
  std::vector<Stream> params;  // params[i] is parameter index i + 1 (index 0 is the input layer)
  int64_t uid = 0;             // the host's own key, stable while effects move; not saved
  bool selected = false;       // in the effect controls, set by scripts; not saved
  int64_t selectedAt = 0;      // the project's selection clock when it was selected; not saved
  bool operator==(const LayerEffect&) const = default;
};

// A camera layer's own streams by the host's layer stream number (AEGP_LayerStream); a stream
// left out has its default (host/camera.h).
struct CameraLayer {
  bool twoNode = true;  // aims at its point of interest; a one-node camera turns by its rotations alone
  std::map<int32_t, Stream> streams;
  bool operator==(const CameraLayer&) const = default;
};

// One vertex of a mask outline, layer pixels: the point and its in and out tangents, both
// relative to the point (zero tangents make straight segments).
struct MaskVertex {
  double x = 0, y = 0;
  double inX = 0, inY = 0;
  double outX = 0, outY = 0;
  bool operator==(const MaskVertex&) const = default;
};

struct OutlineKey {
  double time = 0;  // layer time
  std::vector<MaskVertex> vertices;
  bool operator==(const OutlineKey&) const = default;
};

// A mask's Bezier outline: the vertices, or keys of vertex lists (keys with equal vertex counts
// move vertex by vertex, others hold until the next key).
struct MaskOutline {
  bool closed = true;
  std::vector<MaskVertex> vertices;  // when there are no keys
  std::vector<OutlineKey> keys;      // strictly increasing times
  bool operator==(const MaskOutline&) const = default;
};

struct Mask {
  uint32_t id = 0;      // unique in its layer, never 0
  uint32_t pathId = 0;  // the id the effect's path calls know it by; 0: the mask id
  int32_t mode = 1;     // 0 none, 1 add ... 7
  bool inverted = false;
  int32_t featherFalloff = 0;  // 0 smooth, 1 linear
  Stream opacity{StreamType::OneD, {100, 0, 0, 0}, {}, {}};
  Stream feather{StreamType::TwoD, {0, 0, 0, 0}, {}, {}};
  Stream expansion{StreamType::OneD, {0, 0, 0, 0}, {}, {}};
  MaskOutline outline;
  bool operator==(const Mask&) const = default;
};

// The id the effect's path calls know a mask by: unique among the masks of its layer.
inline uint32_t pathIdOf(const Mask& m) { return m.pathId != 0 ? m.pathId : m.id; }

// A light layer's kind and own streams by the host's layer stream number (host/light.h); a
// stream left out has a new light's value. With a point of interest (number 0) the light
// aims its z axis at it, as a two-node camera does.
struct LightLayer {
  int32_t type = 2;  // 0 parallel, 1 spot, 2 point, 3 ambient
  std::map<int32_t, Stream> streams;
  bool operator==(const LightLayer&) const = default;
};

struct TextKey {
  double time = 0;  // layer time
  std::string text;
  bool operator==(const TextKey&) const = default;
};

// A text layer: source text (keys hold), font, size (keyable) and where the baseline starts.
struct TextLayer {
  std::string text;            // when there are no keys
  std::vector<TextKey> keys;   // strictly increasing times
  std::string fontFamily;      // found through fontconfig, when no file is given
  std::string fontFile;        // absolute once loaded (a file's relative path is resolved)
  Stream size{StreamType::OneD, {72, 0, 0, 0}, {}, {}};  // pixels per em
  double baselineX = 0, baselineY = 0;                     // layer pixels
  bool operator==(const TextLayer&) const = default;
};

struct Layer {
  int32_t id = 0;  // unique within its comp, never 0
  std::string name;
  ObjectType objectType = ObjectType::AV;
  int32_t source = 0;  // item id, 0 for none
  double inPoint = 0;  // comp time
  double duration = 0;
  double timeOffset = 0;
  int32_t parent = 0;  // layer id in the same comp, 0 for none
  bool threeD = false;
  int32_t label = 0;    // the label colour, 0 none, 1 to 16
  bool enabled = true;  // the video switch
  std::vector<LayerEffect> effects;  // in order, first on top
  CameraLayer camera;                // camera layers only
  // Anchor point, position, scale, rotations and orientation by layer stream number
  // (host/layer_xform.h); cameras keep their own rule.
  std::map<int32_t, Stream> transform;
  LightLayer light;                  // light layers only
  std::vector<Mask> masks;           // first on top
  TextLayer text;                    // text layers only
  bool selected = false;             // in its comp, set by scripts; not saved
  int64_t selectedAt = 0;            // the project's selection clock when it was selected; not saved
  bool operator==(const Layer&) const = default;
};

struct Footage {
  std::string path;  // UTF-8, any characters
  bool operator==(const Footage&) const = default;
};

struct Solid {
  int32_t width = 0, height = 0;
  std::array<double, 4> color{0, 0, 0, 1};  // red, green, blue, alpha
  bool operator==(const Solid&) const = default;
};

struct Comp {
  int32_t width = 0, height = 0;
  double pixelAspect = 1;
  double frameRate = 30;
  double duration = 0;
  std::vector<Layer> layers;  // index 0 on top
  IdIndex layerIndex;         // where each layer id sits in `layers`
  bool operator==(const Comp&) const = default;
};

// One record per item; only the part that matches the type is in use.
struct Item {
  int32_t id = 0;  // unique in the project, never 0
  ItemType type = ItemType::Footage;
  std::string name;
  Footage footage;
  Solid solid;
  Comp comp;
  bool operator==(const Item&) const = default;
};

struct Project {
  std::vector<Item> items;
  IdIndex itemIndex;  // where each item id sits in `items`
  int64_t nextEffectUid = 1;
  int32_t viewerComp = 0;  // the comp item shown in the viewer, 0 for none; not saved
  int64_t selectionClock = 0;  // counts selections, so a comp's selection keeps its order; not saved
  bool operator==(const Project&) const = default;
};

// Where an effect sits now.
struct EffectPlace {
  int32_t compId = 0;
  int32_t layerId = 0;
  int32_t effectIndex = -1;
  bool operator==(const EffectPlace&) const = default;
};

Item* findItem(Project& p, int32_t id);
const Item* findItem(const Project& p, int32_t id);
const Comp* findComp(const Project& p, int32_t id);
Comp* findComp(Project& p, int32_t id);
const Layer* findLayer(const Comp& c, int32_t layerId);
Layer* findLayer(Comp& c, int32_t layerId);
int32_t layerIndexOf(const Comp& c, int32_t layerId);  // -1 when absent
// The effect with this uid anywhere in the project; false when there is none.
bool findEffect(const Project& p, int64_t uid, EffectPlace& place);
const LayerEffect* effectAt(const Project& p, const EffectPlace& place);

// Selects or deselects; a newly selected layer or effect comes last in its comp's selection order.
void setSelected(Project& p, Layer& l, bool on);
void setSelected(Project& p, LayerEffect& e, bool on);

// The name an effect shows and its own stream is named by: its own, else the deliverable's
// ("VXFL Emitter" shows "Emitter").
std::string effectName(const LayerEffect& e);

// Gives the next uid to an effect that has none yet (after loading or adding).
void assignEffectUids(Project& p);

// Number of values a stream type carries (0 for no data).
int valueCount(StreamType t);
// Layer and mask ids never blend: their keyframes hold.
bool interpolates(StreamType t);

// The stream's value at a layer time: before the first key the first, after the last the
// last, between keys linear or held by the earlier key's out interpolation.
StreamValue valueAt(const Stream& s, double layerTime);

}  // namespace host
