// Project files: the JSON form of host::Project (docs/project-file.md).
#pragma once
#include <set>
#include <stdexcept>
#include <string>

#include "host/project.h"

namespace host {

class NewFile;

// A file that cannot be read as a project. The message names the place, e.g.
// "items[2].layers[0].effects[1].matchName: unknown effect "VXFL Nothing"".
class ProjectError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The match names of the effects installed in this host: the deliverables it is built with.
std::set<std::string> installedEffects();

// Reads a project from JSON text; `knownEffects` are the match names an effect may have.
// Throws ProjectError. Effects get fresh uids in file order.
Project parseProject(const std::string& text, const std::set<std::string>& knownEffects);
// The same for a file; the message starts with the path.
Project loadProjectFile(const std::string& path, const std::set<std::string>& knownEffects);

// The JSON text of a project: parseProject of it gives back the same model.
std::string projectJson(const Project& p);
// Saves the project over `path`, only when its text loads again with the reader and the effects
// (`knownEffects`) that will load it: a new file is written beside it and renamed into place.
// Throws ProjectError with the reason otherwise, leaving the file byte for byte as it was.
void saveProjectFile(const Project& p, const std::string& path, const std::set<std::string>& knownEffects);
// The same written into `file`, beside its target, for the caller to put in place.
void writeProjectFile(const Project& p, NewFile& file, const std::set<std::string>& knownEffects);

}  // namespace host
