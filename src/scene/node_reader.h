// Reading one node effect from the host into its record: every parameter at the frame time,
// which ones vary (their streams are kept for sampling), the wiring ids, curves and gradients
// stored as arbitrary data, and the few fields of its kind. Also the small stream readers the
// snapshot assembly uses again when it samples, and the layer-to-world reader.
#pragma once
#include <cstdint>
#include <memory>
#include <vector>

#include "hostapi/suite_set.h"
#include "scene/node_snapshot.h"

namespace fl {

// One host stream of one node-effect parameter; disposes its stream when it goes.
struct NodeStream {
  SuiteSet* suites = nullptr;
  AEGP_StreamRefH stream = nullptr;
  int32_t type = 0;   // AEGP_StreamType, 0 when unknown
  int32_t reads = 0;  // value reads made through it
  NodeStream() = default;
  NodeStream(const NodeStream&) = delete;
  NodeStream& operator=(const NodeStream&) = delete;
  ~NodeStream();
};

// One animated parameter of a node, with the stream it is sampled through.
struct AnimatedStream {
  NodeSnapshot* node = nullptr;  // inside the snapshot's node vector, which is not resized meanwhile
  int32_t param = 0;             // effect parameter index, the track index
  std::unique_ptr<NodeStream> stream;
};

// What a capture counts; nothing reads it but tests and tools.
struct GatherStats {
  int64_t streamsRead = 0;    // parameter streams opened
  int64_t animated = 0;       // of them, animated
  int64_t valueReads = 0;     // value reads through sampled streams
  int64_t layersSampled = 0;  // path and Transform layers asked of the host
};

struct ReadContext {
  SuiteSet& suites;
  double time;  // the frame time on the instance's layer, seconds
  std::vector<AnimatedStream>& animated;
  GatherStats& stats;
  const InstanceId& instance;
};

// Fills `node` (made by its kind's constructor) from its effect and appends its animated
// parameters to the context's list.
void readNodeEffect(ReadContext& ctx, NodeSnapshot& node, AEGP_EffectRefH effect);

// Up to `dims` values of the stream at a layer time (expressions applied) into `out`; entries
// not written keep what the caller put there. False without a stream, when the host refuses,
// or for a type other than 1 to 6.
bool streamValueAt(NodeStream& s, double layerSeconds, int32_t dims, double out[4]);

// Appends the stream's first and last key times in comp seconds (one key: twice); false, with
// nothing appended, when the stream has an enabled expression.
struct KeyTimesContext {
  SuiteSet& suites;
  const AEGP_KeyframeSuite3& keys;
  std::vector<double>& times;
};
bool keyframeTimes(KeyTimesContext& ctx, AEGP_StreamRefH stream);

// The bytes of an arbitrary-data stream at time 0; true when at least one byte was read.
bool readArbitraryBytes(NodeStream& s, std::vector<uint8_t>& bytes);

// The curve or gradient stored in parameter `index` of `effect`; `out` stays as it was when
// anything fails.
void readNodeCurve(SuiteSet& suites, AEGP_EffectRefH effect, std::vector<uint8_t>& scratch, int32_t index, Curve& out);
void readNodeGradient(SuiteSet& suites, AEGP_EffectRefH effect, std::vector<uint8_t>& scratch, int32_t index,
                      Gradient& out);

// The layer's layer-to-world transform at a comp time: rows of the 3 x 3 part for column
// vectors, then the translation. False for a null layer (nothing written), a refused call, or
// a translation that is not finite as a float (both written once the host answered).
bool layerToWorld(SuiteSet& suites, AEGP_LayerH layer, double compSeconds, float out[9], float translation[3]);

// A value read as a whole number: nearest, halves away from zero, clamped to the int32 range
// first; NaN gives `nanValue`.
int32_t roundToInt32(double v, int32_t nanValue);

}  // namespace fl
