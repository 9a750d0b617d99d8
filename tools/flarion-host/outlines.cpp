// flarion-host outlines: what the main effect reads of its layer at one frame (clip masks,
// emission outlines of all masks and of each mask, text outlines, lights), drawn over the
// layer's own pixels into a PNG per main effect, with the counts printed.
#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <limits>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "host/effect_instance.h"
#include "host/host.h"
#include "host/layer_xform.h"
#include "host/project_file.h"
#include "host/project_open.h"
#include "host/replace_file.h"
#include "scene/layer_outlines.h"
#include "scene/lights.h"
#include "scene/masks.h"
#include "tools/flarion-host/args.h"
#include "tools/flarion-host/files_after_output.h"
#include "tools/flarion-host/pre_render.h"
#include "tools/flarion-host/verbs.h"

namespace flhost {
namespace {

// Compared with each layer effect's match name; effects with another name are passed over.
constexpr const char* kMainEffect = "VXFL Flarion";
constexpr const char* kUsage =
    "usage: flarion-host outlines PROJECT OUTDIR --frame N [--comp ID] [--downsample D] [--plugins DIR]\n";

// The defaults double as "not given": a compId of 0 and a frame of -1 lie below the smallest
// values the parser asks for, 1 and 0.
struct Options {
  std::string project, outDir, plugins;
  int64_t compId = 0;
  int64_t frame = -1;
  int64_t downsample = 1;
};

// False with the reason when the command line is not one outlines takes.
bool parse(int argc, char** argv, Options& o, std::string& why) {
  if (argc < 2) {
    why = "a project and an output folder are needed";
    return false;
  }
  o.project = argv[0];
  o.outDir = argv[1];
  if (o.project.empty() || o.outDir.empty()) {
    why = o.project.empty() ? "the project path is empty" : "the output folder is empty";
    return false;
  }
  // Set before the options are read, so that --plugins replaces it.
  o.plugins = defaultPluginFolder();
  const bool ok = readOptions(argc, argv, 2, {"--frame", "--comp", "--downsample", "--plugins"},
                              [&](const std::string& key, const std::string& value) {
                                if (key == "--plugins") {
                                  o.plugins = value;
                                  return true;
                                }
                                const int64_t top = key == "--downsample" ? 64 : std::numeric_limits<int32_t>::max();
                                // One call serves three numeric options: this picks the field to
                                // fill, and the bounds follow the key. Frames count from 0, while
                                // comp and downsample start at 1; the downsample later becomes a
                                // denominator and must not be 0.
                                int64_t& out = key == "--frame" ? o.frame : key == "--comp" ? o.compId : o.downsample;
                                return readWhole(key, value, key == "--frame" ? 0 : 1, top, out, why);
                              },
                              why);
  if (!ok) return false;
  // The frame is still -1 only when the option was absent, as its lower bound is 0.
  if (o.frame < 0) why = "--frame is needed";
  return o.frame >= 0;
}

// What one main effect reads at the frame.
struct Reading {
  std::vector<fl::Mask> masks;
  fl::PathSet all;                          // every mask, or the text
  // Mask ID with that mask's outlines, in the layer's mask order. These are printed, not drawn.
  std::vector<std::pair<uint32_t, fl::PathSet>> perMask;
  std::vector<fl::Light> lights;
  bool text = false;                        // `all` holds the text's outlines
};

std::size_t pointCount(const fl::PathSet& s) {
  std::size_t n = 0;
  for (const auto& p : s.paths) n += p.size();
  return n;
}

// Gathers everything for one effect through the suites reached from its PF_InData. The layer
// itself supplies only the list of masks to ask for and the text flag. layerTime is in the layer's
// time, not the comp's.
Reading read(PF_InData* in, double layerTime, const host::Layer& layer) {
  Reading r;
  fl::SuiteSet suites(in);
  fl::InstanceId id;
  suites.readInstanceId(id, false);
  // Shared by the clip masks and both kinds of outline reading, so their point counts can be
  // compared.
  const double spacing = 0.75;
  fl::readMasks(suites, id, layerTime, {}, false, &r.masks, spacing);
  // The final 0 asks for the layer as a whole; the loop below passes a mask's own ID there to get
  // that mask alone.
  fl::readLayerOutlines(suites, id, layerTime, &r.all, spacing, 0);
  // Masks take precedence: a text layer that has a mask is labelled as masks, not as text.
  r.text = layer.masks.empty() && layer.objectType == host::ObjectType::Text;
  for (const host::Mask& m : layer.masks) {
    fl::PathSet one;
    fl::readLayerOutlines(suites, id, layerTime, &one, spacing, int32_t(m.id));
    r.perMask.emplace_back(m.id, std::move(one));
  }
  fl::readLights(suites, id, layerTime, &r.lights);
  return r;
}

// The canvas: the layer's own pixels (a dark grey plate of the comp's size for a layer without them).
cairo_surface_t* canvas(const LayerPixels& pixels) {
  const float* const bgra = pixels.image.image.pixels;
  const int w = int(pixels.image.width), h = int(pixels.image.height);
  cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
  // Cairo returns an error surface here, not null. It is handed on as it is: drawing on it has no
  // effect, and the caller still has to destroy it.
  if (cairo_surface_status(s) != CAIRO_STATUS_SUCCESS) return s;
  // Cairo needs a flush before its pixels are written directly and a mark_dirty afterwards, or it
  // may work from stale content.
  cairo_surface_flush(s);
  unsigned char* data = cairo_image_surface_get_data(s);
  const int stride = cairo_image_surface_get_stride(s);
  // Values that are not finite become 0 before the clamp, since NaN would pass through it and
  // cannot be rounded. So 0.5 gives 128, 1.7 gives 255 and infinity gives 0.
  auto byte = [](float v) { return uint32_t(std::lround(std::clamp(std::isfinite(v) ? v : 0.0f, 0.0f, 1.0f) * 255)); };
  for (int y = 0; y < h; ++y) {
    // Surface rows are stepped by Cairo's stride in bytes, which may be wider than the picture;
    // source rows are packed, four floats a pixel.
    auto* row = reinterpret_cast<uint32_t*>(data + std::size_t(y) * std::size_t(stride));
    const float* src = bgra ? bgra + std::size_t(y) * std::size_t(w) * 4 : nullptr;
    for (int x = 0; x < w; ++x) {
      // The source stores blue first, so indices 2, 1, 0 give red, green, blue. Without pixels
      // 0.12 is used for all three, which becomes 31.
      const float c[3] = {src ? src[x * 4 + 2] : 0.12f, src ? src[x * 4 + 1] : 0.12f, src ? src[x * 4] : 0.12f};
      // Alpha is forced to full and the source's alpha is not read, so the premultiplied format
      // needs no multiplication.
      row[x] = 0xFF000000u | (byte(c[0]) << 16) | (byte(c[1]) << 8) | byte(c[2]);
    }
  }
  cairo_surface_mark_dirty(s);
  return s;
}

// Strokes each path translucent and sets solid dots of radius dot on it. Points are used directly
// as surface pixels, so the caller must pass them in the layer's own space.
void drawPaths(cairo_t* cr, const fl::PathSet& s, double r, double g, double b, double dot) {
  for (std::size_t i = 0; i < s.paths.size(); ++i) {
    const auto& p = s.paths[i];
    cairo_set_source_rgba(cr, r, g, b, 0.6);
    cairo_set_line_width(cr, 1);
    for (std::size_t k = 0; k < p.size(); ++k)
      (k == 0 ? cairo_move_to : cairo_line_to)(cr, p[k].x, p[k].y);
    // The closed list may be shorter than the path list; a path without an entry is drawn open.
    if (i < s.closed.size() && s.closed[i]) cairo_close_path(cr);
    cairo_stroke(cr);
    cairo_set_source_rgb(cr, r, g, b);
    for (std::size_t k = 0; k < p.size(); k += 8) {  // every eighth point, so the spacing shows
      cairo_arc(cr, p[k].x, p[k].y, dot, 0, 2 * M_PI);
      // Filling also clears the current path, so the next arc is not joined to this one by a line.
      cairo_fill(cr);
    }
  }
}

// Comp space to the layer's own pixels through the inverse of its layer-to-world placement.
bool toLayer(const host::LayerMatrix& m, const double world[3], bool isPoint, double out[3]) {
  const double (*a)[4] = m.m;
  // Determinant of the upper left 3x3 part, which holds rotation and scale; row 3 holds the
  // translation.
  const double det = a[0][0] * (a[1][1] * a[2][2] - a[1][2] * a[2][1]) -
                     a[0][1] * (a[1][0] * a[2][2] - a[1][2] * a[2][0]) +
                     a[0][2] * (a[1][0] * a[2][1] - a[1][1] * a[2][0]);
  // Written as a negated comparison so that a NaN determinant is refused along with one near zero.
  // out is left untouched then.
  if (!(std::fabs(det) > 1e-12)) return false;
  double v[3];
  // A point loses the translation first; a direction has none to lose.
  for (int j = 0; j < 3; ++j) v[j] = world[j] - (isPoint ? a[3][j] : 0);
  // Row vectors: world = p x A, so p = v x inverse(A), by Cramer's rule per component.
  for (int i = 0; i < 3; ++i) {
    double b[3][3];
    // With row vectors the unknowns weight the rows, so v replaces row i, not a column. For a
    // scale of 2 moved by (100, 50, 0), the world point (300, 250, 0) gives v = (200, 200, 0); for
    // i = 0 the determinant is 800, and 800 / 8 gives x = 100.
    for (int r = 0; r < 3; ++r)
      for (int c = 0; c < 3; ++c) b[r][c] = r == i ? v[c] : a[r][c];
    out[i] = (b[0][0] * (b[1][1] * b[2][2] - b[1][2] * b[2][1]) - b[0][1] * (b[1][0] * b[2][2] - b[1][2] * b[2][0]) +
              b[0][2] * (b[1][0] * b[2][1] - b[1][1] * b[2][0])) /
             det;
  }
  return true;
}

// Marks each light where its position falls in the layer's x and y; the depth is dropped. A
// placement that cannot be inverted leaves all lights undrawn, though they are still printed.
void drawLights(cairo_t* cr, const std::vector<fl::Light>& lights, const host::LayerMatrix& placement) {
  static const char* kKinds[] = {"parallel", "spot", "point", "ambient"};
  cairo_select_font_face(cr, "DejaVu Sans", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_BOLD);
  cairo_set_font_size(cr, 14);
  for (const fl::Light& l : lights) {
    const double pw[3] = {l.position.x, l.position.y, l.position.z}, dw[3] = {l.direction.x, l.direction.y, l.direction.z};
    double p[3], d[3];
    if (!toLayer(placement, pw, true, p) || !toLayer(placement, dw, false, d)) continue;
    cairo_set_source_rgb(cr, 0.8, 0.6, 1.0);
    cairo_arc(cr, p[0], p[1], 7, 0, 2 * M_PI);
    cairo_fill(cr);
    const double flat = std::hypot(d[0], d[1]);
    cairo_set_line_width(cr, 2);
    if (flat > 1e-6 && l.kind != 2 && l.kind != 3) {  // the direction within the layer's plane
      // The line shortens as the light turns out of the plane. A direction of (3, 0, 4) has 3 / 5
      // = 0.6 in the plane, plus 0.25 gives 0.85, so 51 pixels; one within the plane is capped at
      // 60, and one almost square to it keeps about 15.
      const double len = 60 * std::min(1.0, flat / std::max(1e-9, std::hypot(flat, d[2])) + 0.25);
      cairo_move_to(cr, p[0], p[1]);
      cairo_line_to(cr, p[0] + d[0] / flat * len, p[1] + d[1] / flat * len);
      cairo_stroke(cr);
    }
    if (l.kind == 1 || l.kind == 0) {  // aimed into or out of the picture: a ring
      cairo_arc(cr, p[0], p[1], 12, 0, 2 * M_PI);
      cairo_stroke(cr);
    }
    cairo_move_to(cr, p[0] + 14, p[1] - 10);
    // The clamp keeps the index inside the table: a kind beyond it takes the nearest name.
    cairo_show_text(cr, kKinds[std::clamp(l.kind, 0, 3)]);
  }
}

// These colours repeat by hand the ones passed to drawPaths and set in drawLights; a change has to
// be made in both places.
void legend(cairo_t* cr) {
  const struct {
    const char* text;
    double r, g, b;
  } rows[] = {{"clip masks", 1.0, 0.25, 0.3}, {"emission outlines", 0.2, 0.85, 1.0}, {"text outlines", 1.0, 0.9, 0.3},
              {"lights", 0.8, 0.6, 1.0}};
  cairo_select_font_face(cr, "DejaVu Sans", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
  cairo_set_font_size(cr, 13);
  double y = 20;
  for (const auto& row : rows) {
    cairo_set_source_rgb(cr, row.r, row.g, row.b);
    cairo_rectangle(cr, 12, y - 9, 10, 10);
    cairo_fill(cr);
    cairo_move_to(cr, 28, y);
    cairo_show_text(cr, row.text);
    y += 18;
  }
}

// effectIndex counts from 0 in the layer's effect list and also appears in the picture's name,
// which ties the printed block to its file.
void printReading(const Reading& r, int32_t layerId, std::size_t effectIndex) {
  std::printf("layer %d effect %zu:\n", int(layerId), effectIndex);
  std::printf("  clip masks: %zu", r.masks.size());
  for (const fl::Mask& m : r.masks) std::printf(" [mode %d, %zu points]", int(m.mode), m.points.size());
  std::printf("\n  %s: %zu paths, %zu points\n", r.text ? "text outlines" : "all masks", r.all.paths.size(),
              pointCount(r.all));
  for (const auto& [id, set] : r.perMask)
    std::printf("  mask %u: %zu paths, %zu points\n", id, set.paths.size(), pointCount(set));
  std::printf("  lights: %zu\n", r.lights.size());
}

}  // namespace

// Opens the project at the frame, then reads, prints and draws each main effect in turn. A failure
// on one effect sets the status and the loop goes on with the next. Leaks are checked last, once
// the effects are gone.
int outlines(int argc, char** argv) {
  Options o;
  std::string why;
  if (!parse(argc, argv, o, why)) {
    std::fprintf(stderr, "flarion-host outlines: %s\n%s", why.c_str(), kUsage);
    return 2;
  }
  // Declared before opened, so the host is destroyed after the effects opened on it.
  host::Host h;
  OpenComp opened;
  if (const int status = openCompForVerb("outlines", kUsage, o.project, o.plugins, o.compId, 0,
                                         "--frame " + std::to_string(o.frame), o.frame, o.outDir, h, opened))
    return status;
  const host::Item* compItem = opened.item;
  const std::map<int64_t, host::EffectInstance*>& instances = opened.byUid;
  // Seconds from the comp's start: frame 48 at 24 frames a second is 2.
  const double compTime = double(o.frame) / compItem->comp.frameRate;
  int status = 0, drawn = 0;
  for (const host::Layer& layer : compItem->comp.layers)
    for (std::size_t e = 0; e < layer.effects.size(); ++e) {
      if (layer.effects[e].matchName != kMainEffect) continue;
      // A reference to the instance's own data, so the downsample set next is what the readers
      // see. A missing uid makes at() throw, which ends the verb.
      PF_InData& in = instances.at(layer.effects[e].uid)->effect().inData();
      in.downsample_x = in.downsample_y = PF_RationalScale{1, uint32_t(o.downsample)};
      // The layer's own pixels first: a layer whose footage cannot be read fails as render fails it.
      LayerPixels pixels;
      std::string error;
      if (!layerPixels(h.project, compItem->comp, layer, pixels, error)) {
        std::fprintf(stderr, "frame %lld: %s\n", static_cast<long long>(o.frame), error.c_str());
        status = 1;
        continue;
      }
      // A layer offset by 0.5 seconds is read at 1.5 when the comp is at 2.
      const double layerTime = compTime - layer.timeOffset;
      const Reading r = read(&in, layerTime, layer);
      printReading(r, layer.id, e);

      cairo_surface_t* surface = canvas(pixels);
      cairo_t* cr = cairo_create(surface);
      // Clip masks under the emission outlines, so both show where they share a mask.
      for (const fl::Mask& m : r.masks) {
        // Each clip mask is wrapped as a set of one closed path so drawPaths can take it. Its
        // larger dots stay visible around the smaller ones drawn over them.
        fl::PathSet clip;
        clip.paths = {m.points};
        clip.closed = {1};
        drawPaths(cr, clip, 1.0, 0.25, 0.3, 3.2);
      }
      drawPaths(cr, r.all, r.text ? 1.0 : 0.2, r.text ? 0.9 : 0.85, r.text ? 0.3 : 1.0, 1.4);
      legend(cr);
      // The placement is taken at the comp's time, unlike the readings above, which use the
      // layer's.
      drawLights(cr, r.lights, host::layerToWorld(compItem->comp, layer, compTime));
      cairo_destroy(cr);
      char name[96];
      // Layer, effect index and frame keep the names apart, as in outlines_l3_e0_f48.png. Even the
      // longest numbers fit in 96 characters.
      std::snprintf(name, sizeof name, "outlines_l%d_e%zu_f%lld.png", int(layer.id), e, static_cast<long long>(o.frame));
      host::NewFile file((std::filesystem::path(o.outDir) / name).string());
      if (!host::writePng(surface, file, error)) {
        std::fprintf(stderr, "flarion-host outlines: %s\n", error.c_str());
        status = 1;
      } else {
        std::printf("  %s\n", file.path().c_str());
        ++drawn;
        // The picture takes its final name only here, after its line was printed, so lost output
        // does not leave a finished file behind.
        if (!putInPlaceAfterOutput("outlines", {&file})) status = 1;
      }
      cairo_surface_destroy(surface);
    }
  // The status test keeps this message for a comp without the effect; when pixels or a write
  // failed, the reason has already been printed.
  if (drawn == 0 && status == 0) {
    std::fprintf(stderr, "%s: no \"%s\" effect in comp %d\n", o.project.c_str(), kMainEffect, int(compItem->id));
    status = 1;
  }
  if (!opened.setUp) status = 1;
  // The effects' own handles (parameter values) go with them; what stays after is left behind.
  opened.byUid.clear();
  opened.effects.clear();
  if (!h.leaks().empty()) {
    std::fprintf(stderr, "handles left behind: %s\n", h.leaks().c_str());
    status = 1;
  }
  return status;
}

}  // namespace flhost
