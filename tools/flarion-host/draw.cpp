// flarion-host draw: a particle scene file through the render build and the CPU renderer to
// a PNG (8 bits) or an OpenEXR image (float), without a project or a host.
#include <cmath>
#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "render/cpu_renderer.h"
#include "tools/draw-scene/draw_scene.h"
#include "tools/flarion-host/args.h"
#include "tools/flarion-host/exr_file.h"
#include "tools/flarion-host/parallel_for.h"
#include "tools/flarion-host/png_file.h"
#include "tools/flarion-host/verbs.h"

namespace flhost {

int draw(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: flarion-host draw SCENE.json OUT.png|OUT.exr [--threads N]\n");
    return 2;
  }
  int32_t threads = int32_t(std::max(1u, std::thread::hardware_concurrency()));
  for (int i = 2; i < argc; ++i) {
    if (std::strcmp(argv[i], "--threads") == 0 && i + 1 < argc) {
      // Read whole: "2x" or 2^32 + 1 must not pass as 2 or 1.
      int64_t n = 0;
      std::string why;
      if (!readWhole("--threads", argv[++i], 1, 256, n, why)) {
        std::fprintf(stderr, "draw: %s\n", why.c_str());
        return 2;
      }
      threads = int32_t(n);
    } else {
      std::fprintf(stderr, "draw: %s\n",
                   std::strcmp(argv[i], "--threads") == 0 ? "--threads needs a value"
                                                          : ("unknown argument " + std::string(argv[i])).c_str());
      return 2;
    }
  }
  try {
    const auto scene = loadDrawScene(argv[0]);
    fl::RenderBuild build;
    fl::buildRender(scene->input, build);
    const int32_t w = build.frame.outW, h = build.frame.outH;
    std::vector<float> bgra(size_t(build.frame.outPitch) * size_t(h), 0.0f);
    ThreadedParallelFor parallelFor(threads);
    fl::renderCPU(build, nullptr, nullptr, nullptr, bgra.data(), std::ref(parallelFor));
    // Straight BGRA to premultiplied RGBA.
    std::vector<float> rgba(size_t(w) * size_t(h) * 4);
    for (size_t i = 0; i < size_t(w) * size_t(h); ++i) {
      const float* p = &bgra[i * 4];
      const float a = std::isfinite(p[3]) ? p[3] : 0.0f;
      rgba[i * 4 + 0] = p[2] * a;
      rgba[i * 4 + 1] = p[1] * a;
      rgba[i * 4 + 2] = p[0] * a;
      rgba[i * 4 + 3] = a;
    }
    const std::string out = argv[1];
    std::string error;
    const bool exr = out.size() > 4 && out.compare(out.size() - 4, 4, ".exr") == 0;
    if (exr ? !writeExr(rgba, w, h, out, error) : !writePng(rgba, w, h, out)) {
      std::fprintf(stderr, "draw: cannot write %s%s%s\n", argv[1], error.empty() ? "" : ": ", error.c_str());
      return 1;
    }
    std::printf("%s: %dx%d, %lld items, %lld tile entries%s%s\n", argv[1], w, h, (long long)build.itemCount,
                (long long)build.tileEntryCount, build.warning.empty() ? "" : ", ", build.warning.c_str());
    return 0;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "draw: %s\n", e.what());
    return 1;
  }
}

}  // namespace flhost
