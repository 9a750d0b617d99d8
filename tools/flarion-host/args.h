// Reading command-line values: whole, range-checked, never cut short.
#pragma once
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "host/bounded_read.h"
#include "host/effect_instance.h"
#include "host/host.h"
#include "host/project.h"
#include "host/project_open.h"

namespace flhost {

// The plug-in folder beside the tool in the build tree, or FL_PLUGIN_DIR.
std::string defaultPluginFolder();

// The frames of a comp, which frame options count from 0: a comp of D seconds at R frames per
// second has ceil(D x R) of them, and always its first.
int64_t frameCount(const host::Comp& c);

// A decimal whole number of digits alone (no sign, blanks or other characters) from lo to hi.
// False with the reason in `why`, naming the option.
bool readWhole(const std::string& option, const std::string& text, int64_t lo, int64_t hi, int64_t& out,
               std::string& why);
// The same with an optional leading '-' (no '+', blanks or other characters).
bool readInteger(const std::string& option, const std::string& text, int64_t lo, int64_t hi, int64_t& out,
                 std::string& why);

// A frame range "A" or "A-B" (whole numbers from 0 to the int32 range, A at most B); false with
// the reason in `why`, naming the option.
bool readFrames(const std::string& option, const std::string& text, int64_t& first, int64_t& last, std::string& why);

// Sets the effect's current time to a layer time of layer `layerId`, in the effect's time scale;
// false with the reason when that time is beyond what the host's 32-bit times count.
bool setLayerTime(PF_InData& in, double layerTime, int32_t layerId, std::string& error);

// Walks the "--key value" pairs from argv[first] on: each key one of `keys`, given once, with
// a value that is not empty; `take` reads the value (false, with `why` set, refuses it). False
// with the reason in `why`.
bool readOptions(int argc, char** argv, int first, std::initializer_list<const char*> keys,
                 const std::function<bool(const std::string& key, const std::string& value)>& take, std::string& why);

// Takes the switches, options without a value, out of argv[first] on: each of `switches` may be
// given once and sets its flag. The other words, argv[0] to argv[first - 1] among them, go to
// `rest` in their order, for readOptions. False with the reason in `why`.
bool takeSwitches(int argc, char** argv, int first, std::initializer_list<std::pair<const char*, bool*>> switches,
                  std::vector<char*>& rest, std::string& why);

// Failing expressions reported on standard error, each text once: the first 20 a line each, then
// one line with the count of the others when the host goes.
void reportExpressionsOnStderr(host::Host& h);

// Loads the plug-in folder and then the project (checked against the effects the folder and the
// host know) into `h`; false after printing why (a status 1 failure). Expressions that fail later
// are reported on standard error (reportExpressionsOnStderr), and so is footage of a layer an
// effect checks out that cannot be read (host::UnreadFootage).
bool loadProjectForVerb(const std::string& project, const std::string& pluginFolder, host::Host& h,
                        host::PluginFolder& plugins);

// Every effect of the loaded project opened (host::openEffects) into `opened` and set up as render
// sets them up, as when the project opens: their sequence set-up, then the scripts it scheduled (a
// bare main effect gets its first Emitter and Particle), and the effects opened again when a
// script ran, so that those it added are opened with the rest. False after printing why (a status
// 1 failure). A set-up script that fails is named on standard error and clears `setUp`: the verb
// does its work with the effects as they are and ends with status 1.
bool openEffectsForVerb(const std::string& verb, host::Host& h, const host::PluginFolder& plugins,
                        const std::string& project, std::vector<std::unique_ptr<host::EffectInstance>>& opened,
                        bool& setUp);

// A file the command line names, read as host::readUpTo reads it (a regular file of at most `limit`
// bytes, never waited on), and its result; when that is not Ok, the reason in `why`: the system's
// (errno), or what the file is.
host::ReadResult readNamedFile(const std::string& path, std::size_t limit, std::string& text, std::string& why);

// Makes the output folder and its parents as needed and checks that a file can be made in it;
// false after printing why, with the system's reason.
bool makeOutputFolder(const std::string& dir);

// The comp that --comp names (0: the project's first comp); null after printing why.
const host::Item* compForVerb(const host::Project& p, const std::string& projectPath, int64_t compId);

// A layer as the verbs name it in what they say: `layer 1 "Shapes"` (its name fit for one line).
std::string layerName(const host::Layer& layer);

// What a comp without the layer --layer names is told: `comp 2 has no layer 99 (its layers: 1
// "Shapes", 2 "Title")`, the first few of its layers listed.
std::string noSuchLayer(const host::Item& comp, int64_t layerId);

// A comp of a project opened for a verb: the plug-in folder (before the effects, which it
// outlives), the comp's item, and every effect of the project set up with its values.
struct OpenComp {
  host::PluginFolder plugins;
  const host::Item* item = nullptr;
  std::vector<std::unique_ptr<host::EffectInstance>> effects;
  std::map<int64_t, host::EffectInstance*> byUid;
  bool setUp = true;  // false when a set-up script failed (openEffectsForVerb): the verb ends with 1
};

// Opens the plug-in folder and the project (loadProjectForVerb), the comp --comp names
// (compForVerb), checks that `lastFrame` lies in it and that the comp has the layer `layerId`
// (when not 0; a status 1 failure, noSuchLayer) and, for a verb that writes into `outDir`
// (not empty), makes that folder (makeOutputFolder), then opens every effect of the project with
// its values, checked, and sets them up as render does (openEffectsForVerb). 0, or after printing
// why the status to end with: 2 for a frame beyond the comp (the message names the option as
// given, `frameText`), else 1.
int openCompForVerb(const std::string& verb, const char* usage, const std::string& project,
                    const std::string& pluginFolder, int64_t compId, int64_t layerId, const std::string& frameText,
                    int64_t lastFrame, const std::string& outDir, host::Host& h, OpenComp& out);

// Narrows the process to its first n processors (the option --threads N). 0, or after printing
// why the status to end with: 2 when the process may use fewer (a value out of range, with the
// verb's usage), 1 when the system refuses to read or narrow them.
int useProcessors(const std::string& verb, const char* usage, int64_t n);

}  // namespace flhost
