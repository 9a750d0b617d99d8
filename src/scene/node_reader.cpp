/*
 * Reads the parameters of one node effect from the host into its snapshot. For each numeric track,
 * readNodeEffect opens a stream and stores its value at the frame time; a stream that varies over
 * time is instead handed on, still open, through the read context. The node ids are then taken
 * from the tracks just filled, and the path, particle and curve data follow from the node's kind.
 * NodeStream owns the host's stream reference, so a stream that is not handed on closes at the end
 * of its scope.
 */
#include "scene/node_reader.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

#include "geometry/mesh_cache.h"
#include "geometry/vec.h"
#include "hostapi/host_time.h"
#include "platform/log.h"
#include "scene/finite_float.h"
#include "tables/emitter_table.h"
#include "tables/node_kind.h"
#include "tables/particle_table.h"
#include "tables/auxiliary_table.h"
#include "tables/force_table.h"
#include "tables/motion_path_table.h"
#include "tables/replica_table.h"
#include "tables/turbulence_table.h"
#include "values/stored_forms.h"

namespace fl {
namespace {

// These are 1-based popup items, to be compared with what readPopup returns and not with the
// 0-based codes of the evaluated records.
constexpr int32_t kModelType = 6;        // "Particle Type": Model
constexpr int32_t kModelFromLayer = 2;   // "Model Source": Layer (OBJ)
constexpr int32_t kModelFromFile = 3;    // "Model Source": File (OBJ)

// A stream of an effect parameter, with its type; null stream when the host gives none.
std::unique_ptr<NodeStream> openStream(SuiteSet& suites, AEGP_EffectRefH effect, int32_t index) {
  // The returned object is never null, only the stream inside it may be. When the type cannot be
  // read it stays NO_DATA, which the value readers reject.
  auto s = std::make_unique<NodeStream>();
  s->suites = &suites;
  AEGP_StreamRefH h = nullptr;
  if (suites.stream->AEGP_GetNewEffectStreamByIndex(suites.pluginId, effect, index, &h) != A_Err_NONE) h = nullptr;
  s->stream = h;
  AEGP_StreamType type = AEGP_StreamType_NO_DATA;
  if (h && suites.stream->AEGP_GetStreamType(h, &type) == A_Err_NONE) s->type = type;
  return s;
}

// A failed query counts as no expression.
bool hasEnabledExpression(SuiteSet& suites, AEGP_StreamRefH h) {
  A_Boolean on = 0;
  return suites.stream->AEGP_GetExpressionState(suites.pluginId, h, &on) == A_Err_NONE && on;
}

// A popup's 1-based item at the frame time; 1 when it cannot be read.
int32_t readPopup(SuiteSet& suites, AEGP_EffectRefH effect, int32_t index, double time) {
  std::unique_ptr<NodeStream> s = openStream(suites, effect, index);
  double v[4] = {1, 0, 0, 0};
  if (!streamValueAt(*s, time, 1, v)) return 1;
  // NaN gives 1, like a failed read. There is no upper limit, so callers compare with exact items
  // instead of indexing by the result.
  return roundToInt32(v[0], 1);
}

// The Emitter's "Path" as a mask id; 0 for anything but a mask-id stream.
int32_t readPathId(SuiteSet& suites, AEGP_EffectRefH effect, double time) {
  std::unique_ptr<NodeStream> s = openStream(suites, effect, paramIndex(EmitterParam::Path));
  // The value is a union, so the type has to be known before mask_id is read from it.
  if (!s->stream || s->type != AEGP_StreamType_MASK_ID) return 0;
  AEGP_StreamValue2 v{};
  const A_Time t = toHostTime(time, kTimeScale);
  if (suites.stream->AEGP_GetNewStreamValue(suites.pluginId, s->stream, AEGP_LTimeMode_LayerTime, &t, 0, &v) !=
      A_Err_NONE)
    return 0;
  // Copied out first, because the value is given back to the host on the next line.
  const uint32_t id = v.val.mask_id;
  suites.stream->AEGP_DisposeStreamValue(&v);
  // An id above the signed 32-bit range gives 0 instead of turning negative.
  return id <= 0x7FFFFFFFu ? int32_t(id) : 0;
}

// The texture layer is read for each particle type, but the mesh only for Model particles. A
// failure leaves objError set and the mesh empty, and does not stop the rest of the node from
// being read.
void readParticleFields(ReadContext& ctx, NodeSnapshot& node, AEGP_EffectRefH effect) {
  SuiteSet& suites = ctx.suites;
  node.textureLayerId = int32_t(suites.layerIdAt(effect, paramIndex(ParticleParam::Texture), ctx.time));
  // The test for 0 keeps "no layer" from matching an instance whose own layer id is 0.
  node.textureIsOwnLayer = node.textureLayerId != 0 && node.textureLayerId == ctx.instance.layerId;
  if (readPopup(suites, effect, paramIndex(ParticleParam::ParticleType), ctx.time) != kModelType) return;
  const int32_t source = readPopup(suites, effect, paramIndex(ParticleParam::ModelSource), ctx.time);
  if (source == kModelFromFile) {
    std::unique_ptr<NodeStream> s = openStream(suites, effect, paramIndex(ParticleParam::ObjPath));
    std::vector<uint8_t> bytes;
    if (readArbitraryBytes(*s, bytes)) node.objPath = parseTextBlob(bytes.data(), bytes.size());
  } else if (source == kModelFromLayer) {
    const uint32_t id = suites.layerIdAt(effect, paramIndex(ParticleParam::ObjLayer), ctx.time);
    // No chosen layer is not an error: the path and the message both stay empty. A chosen layer
    // without a file path does set the message.
    if (id != 0) {
      node.objPath = suites.footagePathOfLayer(ctx.instance.comp, int32_t(id));
      if (node.objPath.empty()) node.objError = "the OBJ Layer is not a file (an .obj imported as a 3D model layer)";
    }
  }
  if (node.objPath.empty()) return;
  std::string message;
  node.mesh = loadMesh(node.objPath, &message);
  if (!node.mesh) {
    node.objError = message;
    logLine("OBJ %s: %s", node.objPath.c_str(), message.c_str());
  }
}

// One byte buffer serves all the reads of the node and is overwritten by each. A curve that cannot
// be read keeps what the snapshot already holds.
void readCurves(SuiteSet& suites, NodeSnapshot& node, AEGP_EffectRefH effect) {
  std::vector<uint8_t> bytes;
  auto curve = [&](auto param, Curve& out) { readNodeCurve(suites, effect, bytes, paramIndex(param), out); };
  auto gradient = [&](auto param, Gradient& out) { readNodeGradient(suites, effect, bytes, paramIndex(param), out); };
  switch (NodeKind(node.kind)) {
    case NodeKind::Emitter:
      curve(EmitterParam::SpeedOverLife, node.emitterCurves.speedOverLife);
      curve(EmitterParam::MoveWithEmitter, node.emitterCurves.moveWithEmitter);
      break;
    case NodeKind::Particle: {
      ParticleCurves& c = node.particleCurves;
      gradient(ParticleParam::ColorGradient, c.colorGradient);
      curve(ParticleParam::SizeOverLife, c.sizeOverLife);
      curve(ParticleParam::OpacityOverLife, c.opacityOverLife);
      gradient(ParticleParam::PathColor, c.pathColor);
      curve(ParticleParam::ColorMixPathLife, c.colorMix);
      curve(ParticleParam::PathSize, c.pathSize);
      curve(ParticleParam::PathOpacity, c.pathOpacity);
      curve(ParticleParam::RotationOverLife, c.rotationOverLife);
      break;
    }
    case NodeKind::Auxiliary: curve(AuxiliaryParam::SpeedOverLife, node.auxiliaryCurve); break;
    case NodeKind::Turbulence: curve(TurbulenceParam::TurbulenceOverLife, node.turbulenceCurve); break;
    case NodeKind::MotionPath: curve(MotionPathParam::FollowOverLife, node.pathShape.followOverLife); break;
    case NodeKind::Replica: {
      ReplicaCurves& c = node.replicaCurves;
      gradient(ReplicaParam::Color, c.color);
      curve(ReplicaParam::ColorMixPathLife, c.colorMixPathLife);
      curve(ReplicaParam::Size, c.size);
      curve(ReplicaParam::Opacity, c.opacity);
      curve(ReplicaParam::EmitterSizeOverPath, c.emitterSizeOverPath);
      curve(ReplicaParam::ReplicatesOverLife, c.replicatesOverLife);
      curve(ReplicaParam::TrimReplicatesOverLife, c.trimReplicatesOverLife);
      break;
    }
    case NodeKind::Transform: break;
    case NodeKind::Force:
    case NodeKind::None:
    case NodeKind::Main: curve(ForceParam::WindAndSpinOverLife, node.forceCurve); break;  // any other kind is a Force
  }
}

}  // namespace

// Uses the suite set through a plain pointer, so streams that were handed on must be destroyed
// before the suite set is.
NodeStream::~NodeStream() {
  if (stream && suites && suites->stream) suites->stream->AEGP_DisposeStream(stream);
}

// NaN is sorted out first because clamp would let it through, and the clamp comes before the cast
// because converting an out-of-range double is undefined. So 2.5 gives 3, -2.5 gives -3 and 1e12
// gives 2147483647.
int32_t roundToInt32(double v, int32_t nanValue) {
  if (std::isnan(v)) return nanValue;
  const double r = std::round(std::clamp(v, -2147483648.0, 2147483647.0));
  return int32_t(r);
}

// Writes at most `dims` components, and no more than the stream has; the others keep the caller's
// values, so callers fill `out` with fallbacks first. A two-component stream read with dims 3
// leaves out[2] alone. On false nothing is written.
bool streamValueAt(NodeStream& s, double layerSeconds, int32_t dims, double out[4]) {
  if (!s.stream || !s.suites || !s.suites->stream) return false;
  // Counts attempts, including those that the type check or the host then turns down.
  ++s.reads;
  // Relies on the order of the host's enum, where the spatial, plain and colour types form one run
  // from ThreeD_SPATIAL to COLOR.
  if (s.type < AEGP_StreamType_ThreeD_SPATIAL || s.type > AEGP_StreamType_COLOR) return false;
  const AEGP_StreamSuite9& st = *s.suites->stream.get();
  AEGP_StreamValue2 v{};
  const A_Time t = toHostTime(layerSeconds, kTimeScale);
  if (st.AEGP_GetNewStreamValue(s.suites->pluginId, s.stream, AEGP_LTimeMode_LayerTime, &t, 0, &v) != A_Err_NONE)
    return false;
  switch (s.type) {
    case AEGP_StreamType_ThreeD_SPATIAL:
    case AEGP_StreamType_ThreeD:
      out[0] = v.val.three_d.x;
      if (dims >= 2) out[1] = v.val.three_d.y;
      if (dims >= 3) out[2] = v.val.three_d.z;
      break;
    case AEGP_StreamType_TwoD_SPATIAL:
    case AEGP_StreamType_TwoD:
      out[0] = v.val.two_d.x;
      if (dims >= 2) out[1] = v.val.two_d.y;
      break;
    case AEGP_StreamType_OneD: out[0] = v.val.one_d; break;
    // Alpha is not passed on, so out[3] stays as the caller set it.
    case AEGP_StreamType_COLOR:
      out[0] = v.val.color.red;
      if (dims >= 2) out[1] = v.val.color.green;
      if (dims >= 3) out[2] = v.val.color.blue;
      break;
  }
  st.AEGP_DisposeStreamValue(&v);
  return true;
}

// Adds the comp times of the first and last key. False means that an expression is on, so the keys
// do not bound the changes; a stream without keys gives true and adds nothing. With a single key
// its time is added twice.
bool keyframeTimes(KeyTimesContext& ctx, AEGP_StreamRefH stream) {
  if (hasEnabledExpression(ctx.suites, stream)) return false;
  A_long n = 0;
  if (ctx.keys.AEGP_GetStreamNumKFs(stream, &n) != A_Err_NONE || n <= 0) return true;
  for (A_long k : {A_long(0), A_long(n - 1)}) {
    A_Time t{0, 0};
    // A time with scale 0 is skipped, since seconds are value divided by scale.
    if (ctx.keys.AEGP_GetKeyframeTime(stream, k, AEGP_LTimeMode_CompTime, &t) == A_Err_NONE && t.scale != 0)
      ctx.times.push_back(toSeconds(t.value, t.scale));
  }
  return true;
}

// Copies the host's data at layer time 0, so changes over time are not seen. On false `bytes` is
// untouched, and an empty handle counts as false too.
bool readArbitraryBytes(NodeStream& s, std::vector<uint8_t>& bytes) {
  if (!s.stream || s.type != AEGP_StreamType_ARB || !s.suites || !s.suites->stream || !s.suites->in) return false;
  const AEGP_StreamSuite9& st = *s.suites->stream.get();
  AEGP_StreamValue2 v{};
  const A_Time zero{0, 1};
  if (st.AEGP_GetNewStreamValue(s.suites->pluginId, s.stream, AEGP_LTimeMode_LayerTime, &zero, 0, &v) != A_Err_NONE)
    return false;
  bool read = false;
  const PF_UtilCallbacks* utils = s.suites->in->utils;
  if (v.val.arbH && utils) {
    const uint64_t size = utils->host_get_handle_size(v.val.arbH);
    void* p = utils->host_lock_handle(v.val.arbH);
    if (p) {
      if (size != 0) {
        bytes.assign(static_cast<const uint8_t*>(p), static_cast<const uint8_t*>(p) + size);
        read = true;
      }
      // The copy is complete by now; the pointer from the lock must not be used after this.
      utils->host_unlock_handle(v.val.arbH);
    }
  }
  st.AEGP_DisposeStreamValue(&v);
  return read;
}

void readNodeCurve(SuiteSet& suites, AEGP_EffectRefH effect, std::vector<uint8_t>& scratch, int32_t index,
                   Curve& out) {
  std::unique_ptr<NodeStream> s = openStream(suites, effect, index);
  if (!readArbitraryBytes(*s, scratch)) return;
  // Decoding goes into a local that starts as a constant 1, so bytes that fail to decode cannot
  // leave `out` half written.
  Curve c{};
  setCurveConstant(c, 1.0f);
  if (curveFromBytes(scratch.data(), scratch.size(), c)) out = c;
}

void readNodeGradient(SuiteSet& suites, AEGP_EffectRefH effect, std::vector<uint8_t>& scratch, int32_t index,
                      Gradient& out) {
  std::unique_ptr<NodeStream> s = openStream(suites, effect, index);
  if (!readArbitraryBytes(*s, scratch)) return;
  Gradient g{};
  if (gradientFromBytes(scratch.data(), scratch.size(), g)) out = g;
}

// Splits the host's matrix into a 3x3 part and a translation. False before the matrix arrives
// leaves both outputs untouched; false for a translation that is not finite comes after both were
// written.
bool layerToWorld(SuiteSet& suites, AEGP_LayerH layer, double compSeconds, float out[9], float translation[3]) {
  if (!layer || !suites.layer) return false;
  A_Matrix4 m{};
  const A_Time t = toHostTime(compSeconds, kTimeScale);
  if (suites.layer->AEGP_GetLayerToWorldXform(layer, &t, &m) != A_Err_NONE) return false;
  // The host keeps the translation in row 3, so vectors multiply from the left; swapping the
  // indices gives the form for column vectors. For example mat[0][1] lands in out[3].
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c) out[r * 3 + c] = toFloat(m.mat[c][r]);
  bool finite = true;
  for (int i = 0; i < 3; ++i) {
    translation[i] = toFloat(m.mat[3][i]);
    float f = 0;
    finite = finiteFloat(m.mat[3][i], f) && finite;
  }
  return finite;
}

void readNodeEffect(ReadContext& ctx, NodeSnapshot& node, AEGP_EffectRefH effect) {
  SuiteSet& suites = ctx.suites;
  const int32_t nodeIdIndex = nodeIdParamIndex(NodeKind(node.kind));
  const int32_t inputIdIndex = nodeIdIndex + 1;
  // Starts at 1 because parameter 0 of an effect is its input layer, not a value.
  for (int32_t j = 1; j < int32_t(node.tracks.size()); ++j) {
    Track& track = node.tracks[std::size_t(j)];
    if (track.dims == 0) continue;
    std::unique_ptr<NodeStream> s = openStream(suites, effect, j);
    if (!s->stream) continue;
    ++ctx.stats.streamsRead;
    // Seeded with the current defaults, so components that the stream does not supply survive the
    // copy back.
    double v[4] = {track.defaults[0], track.defaults[1], track.defaults[2], track.defaults[3]};
    if (streamValueAt(*s, ctx.time, track.dims, v)) std::memcpy(track.defaults, v, sizeof v);
    // The two ids are taken at the frame time and never marked as animated, even when they carry
    // keys.
    if (j == nodeIdIndex || j == inputIdIndex) continue;
    A_Boolean varies = 0;
    if (suites.stream->AEGP_IsStreamTimevarying(s->stream, &varies) != A_Err_NONE || !varies) continue;
    track.animated = true;
    track.expression = hasEnabledExpression(suites, s->stream);
    // For an animated track the stored value becomes the one at layer time 0. A track with default
    // 10, value 25 at the frame and 5 at time 0 goes from 10 to 25 to 5; if the second read fails,
    // 25 stays.
    if (streamValueAt(*s, 0.0, track.dims, v)) std::memcpy(track.defaults, v, sizeof v);
    ++ctx.stats.animated;
    // Keeps the address of the node, so the snapshot must not move while the entry is in use. The
    // stream's ownership leaves `s` here, which makes this the last step of the loop.
    ctx.animated.push_back(AnimatedStream{&node, j, std::move(s)});
  }
  const auto first = [&](int32_t j) {
    return j < int32_t(node.tracks.size()) ? node.tracks[std::size_t(j)].defaults[0] : 0.0;
  };
  // Must come after the loop, which put the ids into the tracks. An index past the last track and
  // a NaN both give 0.
  node.nodeId = roundToInt32(first(nodeIdIndex), 0);
  node.inputId = roundToInt32(first(inputIdIndex), 0);
  if (node.kind == int32_t(NodeKind::Emitter)) node.pathId = readPathId(suites, effect, ctx.time);
  if (node.kind == int32_t(NodeKind::Particle)) readParticleFields(ctx, node, effect);
  readCurves(suites, node, effect);
}

}  // namespace fl
