// A layer's own pixels as the host hands them to the first effect on the layer: a solid
// of its colour, or footage read from an image file, as a 32-bit float world of the
// source's size.
#pragma once
#include <memory>
#include <string>

#include "host/project.h"
#include "host/worlds.h"

namespace host {

// An image file (PNG or JPEG) as footage is read: a regular file of at most 1 GB holding a
// picture of at most 2^26 pixels, as a 32-bit float world. Null with a reason otherwise.
std::unique_ptr<World> imageFilePixels(const std::string& path, std::string& error);

// Null with a reason when the layer has no such source or the file cannot be read.
std::unique_ptr<World> layerSourcePixels(const Project& project, const Layer& layer, std::string& error);

// Whether the layer's source is a solid (one colour everywhere).
bool layerIsSolid(const Project& project, const Layer& layer);

// The layer's size in pixels: its solid's or comp's, its footage's from the file's header; a
// layer without a source of known size (or whose file cannot be read) covers its comp.
void layerSize(const Project& project, const Comp& comp, const Layer& layer, int32_t& width, int32_t& height);

}  // namespace host
