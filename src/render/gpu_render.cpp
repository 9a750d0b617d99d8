#include "render/gpu_render.h"

#include <algorithm>
#include <array>
#include <exception>

#include "gpu/gpu_launch.h"
#include "render/frame_passes.h"

namespace fl {
namespace {

constexpr int32_t kBandRows = 64;
static_assert(kBandRows % FL_GROUP_H == 0, "a composite work-group lies inside one tile");
// The composite waits for the device after every this many bands, so a long frame does not
// hold the queue past the host's watchdog.
constexpr int32_t kBandsPerWait = 8;

bool fail(std::string* error, const char* text) {
  if (error) *error = text;
  return false;
}

// Runs `launch(y0, rows)` over the bands of `height` rows; false at the first failure.
template <class Launch>
bool overBands(int32_t height, const Launch& launch) {
  for (int32_t y0 = 0; y0 < height; y0 += kBandRows)
    if (!launch(y0, std::min(kBandRows, height - y0))) return false;
  return true;
}

// Only the g-buffer, occlusion, blur and shadow-map passes write the work planes, and the
// composite reads only what they wrote: a frame of sprites alone needs no work buffer (7 floats
// a pixel, which the host would allocate and fill for each frame).
bool readsWork(const std::vector<FramePass>& passes) {
  return std::any_of(passes.begin(), passes.end(),
                     [](const FramePass& p) { return p.kind != PassKind::Composite && p.kind != PassKind::Volume; });
}

bool launchPasses(const LaunchTarget& t, const std::vector<FramePass>& passes, void* F, void* A, void* W, void* T,
                  void* OB, void* ZB, void* O) {
  auto over = [&](int32_t kernel, const FramePass& p, auto argsOf) {
    return overBands(p.height, [&](int32_t y0, int32_t rows) {
      const auto args = argsOf(y0);
      return launchKernel(t, kernel, args, p.width, rows);
    });
  };
  auto faw = [&](int32_t y0) { return std::array{bufferArg(F), bufferArg(A), bufferArg(W), intArg(y0)}; };
  for (const FramePass& p : passes) {
    bool ok = true;
    switch (p.kind) {
      case PassKind::Volume:
        ok = over(kKernelVolume, p, [&](int32_t y0) {
          return std::array{bufferArg(F), bufferArg(A), bufferArg(O), intArg(y0)};
        });
        break;
      case PassKind::GBuffer: ok = over(kKernelGBuffer, p, faw); break;
      case PassKind::Occlusion: ok = over(kKernelAo, p, faw); break;
      case PassKind::Blur:
        ok = over(kKernelBlur, p, [&](int32_t y0) {
          return std::array{bufferArg(F), bufferArg(W), intArg(p.arg), intArg(y0)};
        });
        break;
      case PassKind::ShadowMap:
        ok = over(kKernelShadowMap, p, [&](int32_t y0) {
          return std::array{bufferArg(F), bufferArg(A), bufferArg(W), intArg(p.arg), intArg(y0)};
        });
        break;
      case PassKind::Composite: {
        int32_t band = 0;
        ok = overBands(p.height, [&](int32_t y0, int32_t rows) {
          const std::array args{bufferArg(F),  bufferArg(A), bufferArg(T), bufferArg(OB),
                                bufferArg(ZB), bufferArg(W), bufferArg(O), intArg(y0)};
          if (!launchKernel(t, kKernelComposite, args, p.width, rows)) return false;
          return ++band % kBandsPerWait != 0 || syncGpu(t);
        });
        break;
      }
    }
    if (!ok) return false;
  }
  return true;
}

// A layer the frame reads stays on only when its device buffer is there, with that buffer's size.
void keepLayer(int& on, int& w, int& h, int& pitch, const void* buffer, int32_t bw, int32_t bh, int32_t bp) {
  if (on && buffer) {
    w = bw;
    h = bh;
    pitch = bp;
  } else {
    on = 0;
  }
}

bool render(const LaunchTarget& t, RenderBuild& build, const GpuFrameData& d, const DeviceAllocator& allocator) {
  FLFrame& f = build.frame;
  f.outPitch = d.outputPitch;
  // Buffers go back in the reverse order of their taking; each holder runs after the wait
  // below has emptied the queue.
  DeviceBuffer texture, frame, arena, work;
  struct QueueDrain {
    const LaunchTarget& t;
    bool needed = false;
    ~QueueDrain() {
      // On a failure path earlier launches may still run on the queue: the buffers must not
      // go back to the host's allocator (which may hand them to another render) before they
      // end. The wait's own result does not matter here.
      if (needed) {
        std::string ignored;
        syncGpu(LaunchTarget{t.context, t.queue, &ignored});
      }
    }
  } drain{t};
  void* T = nullptr;
  if (f.texOn) {
    if (d.texture && d.textureWidth > 0 && d.textureHeight > 0) {
      const std::size_t bytes = std::size_t(d.textureWidth) * std::size_t(d.textureHeight) * 16;
      texture = DeviceBuffer(allocator, bytes);
      if (!texture) return fail(t.error, "device allocation failed (textures)");
      if (!uploadBuffer(t, texture.get(), d.texture, bytes)) return false;
      T = texture.get();
      f.texW = d.textureWidth;
      f.texH = d.textureHeight;
      f.texPitch = 4 * d.textureWidth;
    } else if (d.input) {
      T = d.input;  // the layer's own input is the only texture: read in place
      f.texW = d.inputWidth;
      f.texH = d.inputHeight;
      f.texPitch = d.inputPitch;
      f.nTex = 1;
      f.texWs[0] = d.inputWidth;
      f.texHs[0] = d.inputHeight;
      f.texMips[0] = 0;
    } else {
      f.texOn = 0;
    }
  }
  keepLayer(f.obsOn, f.obsW, f.obsH, f.obsPitch, d.obstruction, d.obstructionWidth, d.obstructionHeight,
            d.obstructionPitch);
  keepLayer(f.zbOn, f.zbW, f.zbH, f.zbPitch, d.zbuffer, d.zbufferWidth, d.zbufferHeight, d.zbufferPitch);
  const std::size_t arenaBytes = build.arena.size() * sizeof(uint32_t);
  frame = DeviceBuffer(allocator, sizeof(FLFrame));
  arena = DeviceBuffer(allocator, std::max<std::size_t>(arenaBytes, 16));
  const std::vector<FramePass> passes = framePasses(build);
  const std::size_t workBytes = readsWork(passes) ? std::size_t(build.workFloats) * sizeof(float) : 0;
  work = DeviceBuffer(allocator, std::max<std::size_t>(workBytes, 16));
  if (!frame || !arena || !work) return fail(t.error, "device allocation failed");
  if (!uploadBuffer(t, frame.get(), &f, sizeof(FLFrame)) ||
      !uploadBuffer(t, arena.get(), build.arena.data(), arenaBytes))
    return false;
  drain.needed = true;
  if (!launchPasses(t, passes, frame.get(), arena.get(), work.get(), T, f.obsOn ? d.obstruction : nullptr,
                    f.zbOn ? d.zbuffer : nullptr, d.output))
    return false;
  const bool finished = syncGpu(t);
  drain.needed = !finished;
  return finished;
}

}  // namespace

bool renderGPU(GpuContext* context, void* queue, RenderBuild& build, const GpuFrameData& frame,
               const DeviceAllocator& allocator, std::string* error) {
  if (!context || !allocator.allocate || !frame.output) return fail(error, "no device");
  const CudaContextScope scope(context->framework == kGpuCuda ? context->cuContext : nullptr);
  const LaunchTarget target{context, queue, error};
  try {
    return render(target, build, frame, allocator);
  } catch (const std::exception& e) {
    return fail(error, e.what());
  }
}

}  // namespace fl
