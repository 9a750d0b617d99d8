// A layer's own pixels as the host hands them to the first effect on the layer: a solid
// of its colour, or footage read from an image file, as a 32-bit float world of the
// source's size.
#pragma once
#include <memory>
#include <string>

#include "host/project.h"
#include "host/worlds.h"

namespace host {

// Null with a reason when the layer has no such source or the file cannot be read.
std::unique_ptr<World> layerSourcePixels(const Project& project, const Layer& layer, std::string& error);

// Whether the layer's source is a solid (one colour everywhere).
bool layerIsSolid(const Project& project, const Layer& layer);

}  // namespace host
