/*
 * Draws one frame from the Snapshot, its steps sharing one SmartRenderJob. SmartRender fetches the
 * input and output worlds; render then reads the output's pixel format to choose the CPU or GPU
 * path, turns the input and other layers into float images or device views, makes the request and
 * builds the frame. The built frame says whether textures are needed, so their layers are read
 * only after it. A GPU frame is tried on the device first; if that fails, its layers are
 * downloaded, the CPU draws it and the result is uploaded.
 */
#include "effect/smart_render.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <stdexcept>
#include <string>
#include <vector>

#include "effect/frame_build.h"
#include "effect/parallel_for.h"
#include "effect/render_request.h"
#include "effect/smart_render_job.h"
#include "hostapi/suites.h"
#include "platform/log.h"
#include "render/cpu_renderer.h"
#include "render/layer_inputs.h"
#include "render/texture_pack.h"
#include "scene/aborted.h"
#include "scene/hash_mix.h"
#include "tables/main_table.h"
#include "tables/param_rows.h"

namespace fl {
namespace {

// These ids must stay equal to the checkout ids of smart pre-render, or the host would hand over a
// different layer or none.
constexpr int32_t kCheckoutHdri = 1, kCheckoutObstruction = 2, kCheckoutZBuffer = 3, kCheckoutTexture0 = 16;

// False when the world's pixel format cannot be read: its depth would only be a guess.
bool readFormat(const PF_WorldSuite2* suite, const PF_EffectWorld* world, PF_PixelFormat& format) {
  return suite && suite->PF_GetPixelFormat && suite->PF_GetPixelFormat(world, &format) == PF_Err_NONE;
}

bool worldDepth(const PF_WorldSuite2* suite, const PF_EffectWorld* world, int32_t& depth) {
  PF_PixelFormat format = PF_PixelFormat_INVALID;
  if (!readFormat(suite, world, format)) return false;
  depth = depthOfFormat(format);
  return true;
}

// The world's pixel depth; false, with a log line, when its format cannot be read.
bool layerDepth(const SmartRenderJob& job, const PF_EffectWorld* world, int32_t& depth) {
  if (worldDepth(job.worlds, world, depth)) return true;
  logLine("layer download failed: %s", "unknown pixel format");
  return false;
}

// A texture as the user knows it: a Texture Slot parameter, or the effect's own layer.
std::string textureName(int32_t slot) {
  if (slot < 0) return "the effect's own layer";
  // The table row lies one below the parameter index: with the first slot at index 40, slot 2 is
  // parameter 42 and row 41.
  return kMainParams[std::size_t(paramIndex(MainParam::TextureSlot1) - 1 + slot)].name;
}

PF_EffectWorld* checkOut(SmartRenderJob& job, int32_t id) {
  PF_EffectWorld* world = nullptr;
  if (job.extra->cb->checkout_layer_pixels(job.in->effect_ref, id, &world) != PF_Err_NONE) return nullptr;
  return world;
}

}  // namespace

// A GPU frame takes the device path. On the CPU an unreadable pixel format clears `world`, so
// makeRequest sees the obstruction or Z buffer as absent.
void readLayer(SmartRenderJob& job, FrameLayer& layer) {
  if (!layer.world) return;
  if (job.gpuFrame) return downloadLayer(job, layer);
  int32_t depth = 8;
  if (!layerDepth(job, layer.world, depth)) {
    layer.world = nullptr;
    return;
  }
  readWorldToFloat(*layer.world, depth, layer.image);
}

namespace {

// The view borrows the image's pixels, so the image must not be resized or destroyed while the
// view is in use. The pitch counts floats, four to a pixel.
ImageView viewOf(const FloatImage& image, float scale) {
  if (image.empty()) return ImageView{};
  return ImageView{image.pixels.data(), image.width, image.height, image.width * 4, scale};
}

// A layer kept on the device: the marker pointer 1 and the device world's size and pitch.
ImageView deviceView(const PF_EffectWorld& world, float scale) {
  // The pointer must not be read through. Dividing `rowbytes` by 4 turns bytes into floats: a row
  // of 30720 bytes has a pitch of 7680.
  return ImageView{reinterpret_cast<const float*>(uintptr_t(1)), world.width, world.height, world.rowbytes / 4, scale};
}

// Texture layers are checked out only when their pixels are packed, after the build has laid
// them out at the sizes pre-render announced: a frame that cannot be packed reads none.
void checkOutLayers(SmartRenderJob& job) {
  const Snapshot& s = *job.snapshot;
  if (s.hdriCheckedOut) job.hdri.world = checkOut(job, kCheckoutHdri);
  if (s.obstructionCheckedOut) job.obstruction.world = checkOut(job, kCheckoutObstruction);
  if (s.zBufferCheckedOut) job.zBuffer.world = checkOut(job, kCheckoutZBuffer);
  readLayer(job, job.hdri);
  if (!job.gpuFrame) {  // a GPU render reads them on the device
    readLayer(job, job.obstruction);
    readLayer(job, job.zBuffer);
  }
}

void makeRequest(SmartRenderJob& job) {
  const Snapshot& s = *job.snapshot;
  RenderRequest& r = job.request;
  r.time = s.time;
  r.frameDuration = s.frameDuration;
  r.settings = s.settings;
  // Both lookups hold copies of the recorded samples, so they need neither the snapshot nor the
  // host when they are called.
  r.timeMap = [times = s.remapTimes, values = s.remapValues](double t) { return nearestRemappedTime(times, values, t); };
  r.cameraAt = [times = s.cameraTimes, cameras = s.cameras, w = s.compSize[0], h = s.compSize[1]](double t) {
    return nearestCamera(times, cameras, w, h, t);
  };
  r.lights = s.lights;
  r.systems = s.systems;
  r.outputWidth = job.output->width;
  r.outputHeight = job.output->height;
  r.downsample[0] = s.downsample[0], r.downsample[1] = s.downsample[1];
  // Output pixels divided by the downsample give full-resolution units: an origin of -100 at one
  // half becomes -200.
  r.origin[0] = float(job.output->origin_x) / s.downsample[0];
  r.origin[1] = float(job.output->origin_y) / s.downsample[1];
  r.compSize[0] = s.compSize[0], r.compSize[1] = s.compSize[1];
  r.hdri = viewOf(job.hdri.image, 1);
  if (const PF_EffectWorld* w = job.obstruction.world) {
    r.obstructionOn = true;
    r.obstruction = job.gpuFrame ? deviceView(*w, 1 / s.downsample[0]) : viewOf(job.obstruction.image, 1 / s.downsample[0]);
  }
  std::memcpy(r.obstructionMatrix, s.obstructionMatrix, sizeof s.obstructionMatrix);
  std::memcpy(r.obstructionMatrix + 9, s.obstructionTranslation, sizeof s.obstructionTranslation);
  if (const PF_EffectWorld* w = job.zBuffer.world) {
    r.zBufferOn = true;
    r.zBuffer = job.gpuFrame ? deviceView(*w, 1) : viewOf(job.zBuffer.image, 1);
  }
  // One entry for each used slot, in the same order and even without a usable size, because
  // gatherTextureLayers pairs the two lists by index.
  for (std::size_t k = 0; k < s.textureSlotsUsed.size(); ++k) {
    const int32_t slot = s.textureSlotsUsed[k];
    TextureInfo info;
    info.name = textureName(slot);
    if (slot >= 0) {
      const int32_t w = s.textureSlotSizes[slot][0], h = s.textureSlotSizes[slot][1];
      if (w >= 1 && h >= 1) {
        info.width = w, info.height = h;
        // Height over width with each edge's downsample undone: 960 x 270 at one half across and
        // one quarter down is 1080 / 1920, or 0.5625.
        info.aspect = (float(h) / s.downsample[1]) / (float(w) / s.downsample[0]);
      }
    } else {
      if (job.input) info.width = s.outputRect[2], info.height = s.outputRect[3];
      info.aspect = s.layerSize[0] > 0 ? s.layerSize[1] / s.layerSize[0] : 1.0f;
    }
    r.textures.push_back(info);
  }
  r.particleTextureSlot = s.particleTextureSlot;
  // Raw pointers: the snapshot keeps the meshes, so it must outlive the request.
  for (const auto& mesh : s.particleMeshes) r.particleMeshes.push_back(mesh.get());
  r.masks = s.masks;
  // Needs the input image already read, so render fills it before calling makeRequest.
  r.layerContentHash = layerContentHash(s, job.inputImage);
  r.instanceKey = s.instanceKey;
  r.cacheFileBase = s.cacheFileBase;
  r.particleBudget = kParticleBudget;
  PF_InData* in = job.in;
  r.aborted = [in] { return hostAbortRequested(in); };
}

// The frame record's layer placements follow the worlds' origins.
void placeLayers(SmartRenderJob& job) {
  FLFrame& f = job.build.frame;
  // Runs after buildFrame, which makes the frame record changed here. Taking the origin off the
  // offsets makes positions count from the world's own corner: with origin_x 20, a position of 50
  // becomes 30.
  if (f.zbOn && job.zBuffer.world) {
    const PF_EffectWorld& z = *job.zBuffer.world;
    placeZBuffer(f, job.output->origin_x, job.output->origin_y, job.snapshot->outputRect[2],
                 job.snapshot->outputRect[3], z.width, z.height, z.origin_x, z.origin_y);
  }
  if (f.obsOn && job.obstruction.world) {
    f.obsInv[3] -= float(job.obstruction.world->origin_x);
    f.obsInv[7] -= float(job.obstruction.world->origin_y);
  }
}

// Whether the layer of texture `slot` (-1: the own layer) came at the size laid out; a log line
// when not, as the frame then shows its cards without it.
bool cameAsLaidOut(int32_t slot, int32_t width, int32_t height, const TextureSize& size) {
  if (width == size.width && height == size.height) return true;
  logLine("%s: its layer came at %d x %d pixels, not the %d x %d pre-render announced; left out of the frame",
          textureName(slot).c_str(), int(width), int(height), int(size.width), int(size.height));
  return false;
}

// Texture slot `slot`'s layer checked out and its pixels written at `rows` (`pitch` floats a row),
// when it has exactly the size laid out; false, its place left empty, otherwise.
bool readTextureLayer(SmartRenderJob& job, int32_t slot, const TextureSize& size, float* rows, std::size_t pitch) {
  const PF_EffectWorld* world = checkOut(job, kCheckoutTexture0 + slot);
  if (!world || !cameAsLaidOut(slot, world->width, world->height, size)) return false;
  if (job.gpuFrame) return downloadRows(job, *world, rows, pitch);
  int32_t depth = 8;
  if (!layerDepth(job, world, depth)) return false;
  copyWorldRegionToFloat(*world, depth, 0, 0, size.width, size.height, rows, int64_t(pitch), 0, 0);
  return true;
}

}  // namespace

bool gatherTextureLayers(SmartRenderJob& job) {
  // Packs once per job. If the device render fails after packing, the CPU render calls this again
  // and gets the first result without reading the layers twice.
  if (job.texturesPacked) return job.textureWidth > 0;
  job.texturesPacked = true;
  const std::vector<int32_t>& slots = job.snapshot->textureSlotsUsed;
  // The sizes the build laid out; pixels only from a layer of exactly that size.
  std::vector<TextureSize> sizes;
  for (std::size_t k = 0; k < slots.size() && k < job.request.textures.size(); ++k)
    sizes.push_back({job.request.textures[k].width, job.request.textures[k].height});
  const auto rows = [&](int32_t k, float* at, std::size_t pitch) {
    const TextureSize& size = sizes[std::size_t(k)];
    if (slots[std::size_t(k)] >= 0) return readTextureLayer(job, slots[std::size_t(k)], size, at, pitch);
    // On a GPU frame the own layer is downloaded up front only when `layerSource` is set;
    // otherwise it is fetched here, on first need.
    if (job.gpuFrame && job.inputImage.empty()) downloadInput(job);
    const FloatImage& own = job.inputImage;
    return !own.empty() && cameAsLaidOut(-1, own.width, own.height, size) && copyTexture(viewOf(own, 1), at, pitch);
  };
  // The pitch counts floats, so a pitch of 8192 means a width of 2048 pixels; 0 means that nothing
  // was packed.
  const int32_t pitch = packTextures(sizes, rows, job.textureImage, job.build.textureMips, &job.textureHeight);
  job.textureWidth = pitch / 4;
  return job.textureWidth > 0;
}

namespace {

// A GPU frame the CPU renders reads its input, obstruction and Z buffer from the device first.
void downloadForCpu(SmartRenderJob& job) {
  if (job.inputImage.empty() && job.input) downloadInput(job);
  downloadLayer(job, job.obstruction);
  downloadLayer(job, job.zBuffer);
  FLFrame& f = job.build.frame;
  // The request described these layers by their device worlds. The downloaded rows lie without
  // gaps, so the pitch becomes four floats a pixel; a layer that could not be downloaded is
  // switched off.
  if (f.obsOn) {
    const FloatImage& o = job.obstruction.image;
    if (o.width < 1) f.obsOn = 0;
    else f.obsW = o.width, f.obsH = o.height, f.obsPitch = o.width * 4;
  }
  if (f.zbOn) {
    const FloatImage& z = job.zBuffer.image;
    if (z.width < 1) f.zbOn = 0;
    else f.zbW = z.width, f.zbH = z.height, f.zbPitch = z.width * 4;
  }
}

PF_Err renderOnCpu(SmartRenderJob& job) {
  const int32_t w = job.output->width, h = job.output->height;
  // Starts as transparent black, and holds at least one pixel so that the buffer is not empty for
  // a world without width or height.
  std::vector<float> out(std::size_t(std::max(w, 1)) * std::size_t(std::max(h, 1)) * 4, 0.0f);
  FLFrame& f = job.build.frame;
  f.outPitch = w * 4;
  // `texOn` is tested first so that a frame without textures checks none out. When packing yields
  // nothing the switch goes off, to match the null texture pointer given to renderCPU.
  const bool texture = f.texOn && gatherTextureLayers(job);
  if (texture) {
    f.texW = job.textureWidth, f.texH = job.textureHeight, f.texPitch = job.textureWidth * 4;
  } else {
    f.texOn = 0;
  }
  const auto imageOrNull = [](const FloatImage& i) { return i.width >= 1 ? i.pixels.data() : nullptr; };
  Pool pool;
  pool.in = job.in;
  renderCPU(job.build, texture ? job.textureImage.data() : nullptr, imageOrNull(job.obstruction.image),
            imageOrNull(job.zBuffer.image), out.data(), pool.make());
  // Checked before any copying, so a partly drawn image does not reach the output world.
  if (pool.aborted) return PF_Interrupt_CANCEL;
  if (job.gpuFrame) return uploadOutput(job, out);
  writeFloatToWorld(out.data(), int64_t(w) * 4, *job.output, job.depth);
  return PF_Err_NONE;
}

PF_Err render(SmartRenderJob& job, bool gpu) {
  ScopedSuite<PF_WorldSuite2> worlds(job.in, kPFWorldSuite, kPFWorldSuiteVersion2);
  ScopedSuite<PF_GPUDeviceSuite1> gpuSuite(job.in, kPFGPUDeviceSuite, kPFGPUDeviceSuiteVersion1);
  // The suites are released when render returns, so the job's pointers to them must not be used
  // afterwards.
  job.worlds = worlds.get();
  job.gpuSuite = gpuSuite.get();
  // A world whose depth cannot be read is not written at a guessed one.
  PF_PixelFormat format = PF_PixelFormat_INVALID;
  if (!readFormat(job.worlds, job.output, format)) return PF_Err_INTERNAL_STRUCT_DAMAGED;
  job.depth = depthOfFormat(format);
  // All four conditions are needed for a device frame; a GPU call that lacks one is refused on the
  // next line rather than treated as a CPU frame.
  job.gpuFrame = format == PF_PixelFormat_GPU_BGRA128 && gpu && job.gpuSuite && job.extra->input->gpu_data;
  if (gpu && !job.gpuFrame) return PF_Err_INTERNAL_STRUCT_DAMAGED;
  if (job.gpuFrame) {
    job.device = static_cast<const GpuDeviceData*>(job.extra->input->gpu_data);
    if (!job.gpuSuite->GetDeviceInfo ||
        job.gpuSuite->GetDeviceInfo(job.in->effect_ref, job.extra->input->device_index, &job.info) != PF_Err_NONE)
      return PF_Err_INTERNAL_STRUCT_DAMAGED;
  }
  const Snapshot& s = *job.snapshot;
  if (job.gpuFrame) {
    // A GPU frame needs the input in main memory this early just when emitters read the layer, for
    // the content hash and the layer handed to the build.
    if (s.layerSource) downloadInput(job);
  } else if (job.input) {
    int32_t inputDepth = 8;
    if (!worldDepth(job.worlds, job.input, inputDepth)) return PF_Err_INTERNAL_STRUCT_DAMAGED;
    sampleWorldToFloat(job.input, inputDepth, s.outputRect[2], s.outputRect[3], job.inputImage);
  }
  job.layer.image = viewOf(job.inputImage, 1 / s.downsample[0]);
  job.layer.width = s.layerSize[0];
  job.layer.height = s.layerSize[1];
  checkOutLayers(job);
  makeRequest(job);
  try {
    buildFrame(s, job.request, job.layer, job.build);
  } catch (const std::length_error& e) {
    logLine("frame not rendered: %s", e.what());  // a frame beyond what the kernels address
    throw;
  }
  if (hostAbortRequested(job.in)) return PF_Interrupt_CANCEL;
  placeLayers(job);
  if (job.gpuFrame) {
    // Without a device context, or when the device render fails, the frame goes on to the CPU path
    // below, which needs its layers in main memory.
    if (job.device->context && renderOnDevice(job)) return PF_Err_NONE;
    downloadForCpu(job);
  }
  return renderOnCpu(job);
}

}  // namespace

// Pixels enter the key just when `layerSource` is set, so repainting a layer that no emitter reads
// keeps the key. An image without width, height or pixels counts as 0 x 0.
uint64_t layerContentHash(const Snapshot& snapshot, const float* pixels, std::size_t count, int32_t width,
                          int32_t height) {
  uint64_t h = 0x655DA7A2BA6CDDCFull;
  mixDouble(h, snapshot.layerSize[0]);
  mixDouble(h, snapshot.layerSize[1]);
  if (snapshot.layerSource) {
    const bool present = width > 0 && height > 0 && count > 0;
    mixU64(h, uint64_t(int64_t(present ? width : 0)));
    mixU64(h, uint64_t(int64_t(present ? height : 0)));
    mixDouble(h, 1.0 / double(snapshot.downsample[0]));
    mixU64(h, hashBytes64(pixels, count * sizeof(float)));
  }
  return finalizeHash(h);
}

uint64_t layerContentHash(const Snapshot& snapshot, const FloatImage& input) {
  return layerContentHash(snapshot, input.pixels.data(), input.pixels.size(), input.width, input.height);
}

PF_Err SmartRender(PF_InData* in, PF_OutData*, PF_SmartRenderExtra* extra, bool gpu) {
  if (!in || !extra || !extra->input || !extra->cb || !extra->cb->checkout_layer_pixels || !extra->cb->checkout_output)
    return PF_Err_BAD_CALLBACK_PARAM;
  SmartRenderJob job;
  job.in = in;
  job.extra = extra;
  if (const PF_Err err = extra->cb->checkout_layer_pixels(in->effect_ref, 0, &job.input)) return err;
  if (const PF_Err err = extra->cb->checkout_output(in->effect_ref, &job.output)) return err;
  if (!job.output) return PF_Err_NONE;
  job.snapshot = static_cast<const Snapshot*>(extra->input->pre_render_data);
  if (!job.snapshot) return PF_Err_INTERNAL_STRUCT_DAMAGED;
  const RenderInFlight counted;
  // A step below may stop the frame by throwing Aborted, which becomes the host's cancel code;
  // other exceptions pass on to the caller.
  try {
    return render(job, gpu);
  } catch (const Aborted&) {
    return PF_Interrupt_CANCEL;
  }
}

}  // namespace fl
