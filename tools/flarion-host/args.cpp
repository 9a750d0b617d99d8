/*
 * Holds the steps the command-line verbs share: reading options, opening a project with its
 * effects, choosing the comp and layers, and limiting processors. takeSwitches has to run before
 * readOptions, which walks strict pairs and would be put out of step by a word without a value.
 * The option readers hand their reason back in `why`, while the functions that open or prepare
 * things print it themselves. Where a status is returned, 2 means a bad option value and 1 a
 * failure of the work. openCompForVerb chains most of the opening steps in the order they depend
 * on each other.
 */
#include "tools/flarion-host/args.h"

#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <limits>
#include <memory>
#include <mutex>
#include <set>

#include "host/project_file.h"
#include "host/script_model.h"
#include "host/shown_text.h"

namespace flhost {

// An empty FL_PLUGIN_DIR counts as unset. Otherwise three steps up from the executable reach the
// build folder: /b/tools/flarion-host/flarion-host gives /b/plugins.
std::string defaultPluginFolder() {
  if (const char* env = std::getenv("FL_PLUGIN_DIR"); env && *env) return env;
  char exe[4096] = {};
  // readlink writes no terminating zero, so the string below is built from the length n.
  const ssize_t n = ::readlink("/proc/self/exe", exe, sizeof exe - 1);
  // Without the executable's path the name is relative, and so depends on the current folder.
  if (n <= 0) return "plugins";
  // tools/flarion-host/flarion-host inside the build folder, beside plugins/.
  return (std::filesystem::path(std::string(exe, std::size_t(n))).parent_path().parent_path().parent_path() / "plugins")
      .string();
}

int64_t frameCount(const host::Comp& c) {
  const double frames = c.duration * c.frameRate;  // the loader keeps both small
  const double whole = std::round(frames);
  // A product within 1e-6 of a whole number is taken as that number, since ceil would turn
  // rounding noise into an extra frame: 300.0000000001 gives 300, while 300.5 gives 301. A comp of
  // no length still gets 1 below.
  const int64_t n = std::fabs(frames - whole) < 1e-6 ? int64_t(whole) : int64_t(std::ceil(frames));
  return std::max<int64_t>(n, 1);
}

namespace {

// Digits alone, after one "-" when `withSign` allows it, from lo to hi.
bool readDecimal(const std::string& option, const std::string& text, bool withSign, int64_t lo, int64_t hi,
                 int64_t& out, std::string& why) {
  const std::string range = "a whole number from " + std::to_string(lo) + " to " + std::to_string(hi);
  // Skips one permitted minus sign. A text that ends there, empty or "-" alone, has no digits and
  // is refused by the size test.
  const std::size_t start = withSign && !text.empty() && text[0] == '-' ? 1 : 0;
  if (text.size() == start || text.find_first_not_of("0123456789", start) != std::string::npos) {
    why = option + " \"" + text + "\": expected " + range;
    return false;
  }
  int64_t v = 0;
  // The text is known to be digits by now, so what can still fail here is a number too large for
  // int64_t; it gets the range message instead of wrapping.
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
  if (ec != std::errc() || end != text.data() + text.size() || v < lo || v > hi) {
    why = option + " " + text + ": must be " + range;
    return false;
  }
  // Written only on success, so a refused value leaves the caller's default alone.
  out = v;
  return true;
}

}  // namespace

bool readWhole(const std::string& option, const std::string& text, int64_t lo, int64_t hi, int64_t& out,
               std::string& why) {
  return readDecimal(option, text, false, lo, hi, out, why);
}

bool readInteger(const std::string& option, const std::string& text, int64_t lo, int64_t hi, int64_t& out,
                 std::string& why) {
  return readDecimal(option, text, true, lo, hi, out, why);
}

bool readFrames(const std::string& option, const std::string& text, int64_t& first, int64_t& last, std::string& why) {
  // Splits at the first dash: "10-20" gives 10 and 20. "5-" and "-5" leave an empty half and
  // "1-2-3" leaves "2-3", all refused by readWhole. `first` may already be changed when the second
  // half is refused.
  const std::size_t dash = text.find('-');
  const int64_t top = std::numeric_limits<int32_t>::max();
  if (!readWhole(option, text.substr(0, dash), 0, top, first, why) ||
      (dash != std::string::npos && !readWhole(option, text.substr(dash + 1), 0, top, last, why))) {
    // Replaces readWhole's reason, which speaks of one number, with one that shows both accepted
    // forms.
    why = option + " \"" + text + "\": expected A or A-B, whole numbers from 0 to " + std::to_string(top);
    return false;
  }
  if (dash == std::string::npos) last = first;
  if (last < first) {
    why = option + " " + text + ": the last frame comes before the first";
    return false;
  }
  return true;
}

bool setLayerTime(PF_InData& in, double layerTime, int32_t layerId, std::string& error) {
  const double ticks = std::round(layerTime * in.time_scale);
  // Tested before the cast, because converting a double outside the int32_t range is undefined.
  // The negated comparison also refuses NaN, which fails every ordered comparison. With a time
  // scale of 30, 0.5 s becomes 15 ticks.
  if (!(std::fabs(ticks) <= double(std::numeric_limits<int32_t>::max()))) {
    error = "layer " + std::to_string(layerId) + " is at layer time " + std::to_string(layerTime) +
            " s, beyond what the host's 32-bit times count in 1/" + std::to_string(in.time_scale) + " s";
    return false;
  }
  in.current_time = int32_t(ticks);
  return true;
}

bool readOptions(int argc, char** argv, int first, std::initializer_list<const char*> keys,
                 const std::function<bool(const std::string& key, const std::string& value)>& take, std::string& why) {
  std::set<std::string> given;
  // Steps by key and value together, so the word after a key is its value even if it looks like an
  // option. `take` runs during the walk: options before a refused one have already been stored.
  for (int i = first; i < argc; i += 2) {
    const std::string key = argv[i];
    bool known = false;
    for (const char* k : keys) known = known || key == k;
    if (!known) {
      why = "unknown option \"" + key + "\"";
      return false;
    }
    if (!given.insert(key).second) {
      why = key + " is given twice";
      return false;
    }
    // The bound is tested first, so argv[i + 1] is read only when it exists.
    if (i + 1 >= argc || !*argv[i + 1]) {
      why = key + " needs a value";
      return false;
    }
    if (!take(key, argv[i + 1])) return false;
  }
  return true;
}

bool takeSwitches(int argc, char** argv, int first, std::initializer_list<std::pair<const char*, bool*>> switches,
                  std::vector<char*>& rest, std::string& why) {
  // The min keeps the copy inside argv when there are fewer words than `first`. `rest` holds
  // argv's own pointers, not copies of the text.
  rest.assign(argv, argv + std::min(first, argc));
  for (int i = first; i < argc; ++i) {
    const auto s = std::find_if(switches.begin(), switches.end(), [&](const std::pair<const char*, bool*>& k) {
      return std::strcmp(k.first, argv[i]) == 0;
    });
    if (s == switches.end()) {
      rest.push_back(argv[i]);
    } else if (*s->second) {
      why = std::string(s->first) + " is given twice";
      return false;
    } else {
      *s->second = true;
    }
  }
  return true;
}

namespace {

// The lines of failing expressions: the first kNamedExpressions, then only counted. The count is
// printed when the reporter that holds this goes, with the host's expression engine at the end of
// the verb.
class ExpressionLines {
 public:
  static constexpr int64_t kNamedExpressions = 20;
  ExpressionLines() = default;
  ExpressionLines(const ExpressionLines&) = delete;
  ExpressionLines& operator=(const ExpressionLines&) = delete;
  // Runs when the last owner lets go, and stays silent if no line went unnamed. With 23 lines, 20
  // are printed as they come and the count here is 3.
  ~ExpressionLines() {
    if (unnamed_ > 0)
      std::fprintf(stderr, "flarion-host: %lld more expressions failed in this run; only the first %lld are named\n",
                   static_cast<long long>(unnamed_), static_cast<long long>(kNamedExpressions));
  }
  void print(const std::string& line) {
    // Keeps the count and the choice between printing and counting together when expressions fail
    // on several threads.
    std::lock_guard<std::mutex> lock(mutex_);
    if (named_ < kNamedExpressions) {
      ++named_;
      std::fprintf(stderr, "flarion-host: %s\n", line.c_str());
    } else {
      ++unnamed_;
    }
  }

 private:
  std::mutex mutex_;
  int64_t named_ = 0, unnamed_ = 0;
};

}  // namespace

void reportExpressionsOnStderr(host::Host& h) {
  // Shared with the closure because the class cannot be copied. Once this function returns, the
  // reporter's hold keeps it alive, which ties the closing count to the host's lifetime.
  auto lines = std::make_shared<ExpressionLines>();
  h.expressions.reportFailuresTo([lines](const std::string& line) { lines->print(line); });
}

bool loadProjectForVerb(const std::string& project, const std::string& pluginFolder, host::Host& h,
                        host::PluginFolder& plugins) {
  // Both reporters are set before anything is loaded, so nothing reported during loading is
  // missed.
  reportExpressionsOnStderr(h);
  h.unreadFootage.reportTo([](const std::string& line) { std::fprintf(stderr, "flarion-host: %s\n", line.c_str()); });
  std::string why;
  // The folder comes first, because the project is checked against the effects found in it.
  if (!host::loadPluginFolder(pluginFolder, plugins, why)) {
    std::fprintf(stderr, "flarion-host: %s\n", why.c_str());
    return false;
  }
  try {
    h.project = host::loadProjectFile(project, host::knownEffects(plugins));
  } catch (const host::ProjectError& e) {
    std::fprintf(stderr, "%s\n", e.what());
    return false;
  }
  return true;
}

bool openEffectsForVerb(const std::string& verb, host::Host& h, const host::PluginFolder& plugins,
                        const std::string& project, std::vector<std::unique_ptr<host::EffectInstance>>& opened,
                        bool& setUp) {
  try {
    opened = host::openEffects(h, plugins);
    // Every instance is set up before the scheduled scripts are drained below, so the scripts run
    // with all effects ready.
    for (const auto& instance : opened) instance->effect().call(PF_Cmd_SEQUENCE_SETUP);
    const auto told = [&](const host::ScriptOutcome& task) {
      if (task.ok) return;
      const std::string line =
          "flarion-host " + verb + ": a script sequence set-up scheduled failed: " + task.error + "\n";
      std::fwrite(line.data(), 1, line.size(), stderr);  // whole: a zero character does not end it
      // Only cleared here, never set to true, so the caller must start with true. The remaining
      // tasks still run.
      setUp = false;
    };
    // Opening again replaces the instances, and pointers to the earlier ones become invalid. The
    // replacements do not get another sequence set-up here.
    if (host::drainScheduledTasks(h, told) > 0) opened = host::openEffects(h, plugins);
  } catch (const host::ProjectError& e) {
    std::fprintf(stderr, "%s: %s\n", project.c_str(), e.what());
    return false;
  }
  return true;
}

host::ReadResult readNamedFile(const std::string& path, std::size_t limit, std::string& text, std::string& why) {
  const host::ReadResult read = host::readUpTo(path, limit, text);
  // Saved at once, since later library calls may change errno. It is used only for the two results
  // that come from a failed system call.
  const int error = errno;
  switch (read) {
    case host::ReadResult::Ok: break;
    case host::ReadResult::CannotOpen:
    case host::ReadResult::CannotRead: why = std::strerror(error); break;
    case host::ReadResult::NotAFile: why = "not a regular file"; break;
    case host::ReadResult::TooLarge: why = "larger than " + std::to_string(limit) + " bytes"; break;
  }
  return read;
}

bool makeOutputFolder(const std::string& dir) {
  std::error_code made, seen;
  std::filesystem::create_directories(dir, made);
  // The folder's presence decides, not the result of creating it, so one that already exists is
  // accepted. The reason is then taken from the creation, else from this check, else a non-folder
  // holds the name.
  if (!std::filesystem::is_directory(dir, seen)) {
    const std::error_code& why = made ? made : seen;
    std::fprintf(stderr, "flarion-host: cannot make the output folder \"%s\": %s\n", dir.c_str(),
                 why ? why.message().c_str() : "a file that is not a folder is at its name");
    return false;
  }
  // A folder that is there may still refuse files (its permissions, or a file system that takes
  // none, which even root cannot write): a file made and removed in it tells before any work.
  std::string probe = (std::filesystem::path(dir) / ".flarion-host-XXXXXX").string();
  // mkstemp writes the name it chose over the X's in `probe`, which is why unlink can use the same
  // string. It creates a new file and so never touches an existing one.
  const int fd = ::mkstemp(probe.data());
  if (fd < 0) {
    std::fprintf(stderr, "flarion-host: cannot write in the output folder \"%s\": %s\n", dir.c_str(),
                 std::strerror(errno));
    return false;
  }
  ::close(fd);
  if (::unlink(probe.c_str()) != 0) {
    std::fprintf(stderr, "flarion-host: cannot remove \"%s\" from the output folder: %s\n", probe.c_str(),
                 std::strerror(errno));
    return false;
  }
  return true;
}

const host::Item* compForVerb(const host::Project& p, const std::string& projectPath, int64_t compId) {
  const host::Item* found = nullptr;
  for (const host::Item& item : p.items)
    if (compId == 0 ? item.type == host::ItemType::Comp : item.id == compId) {
      found = &item;
      break;
    }
  // The pointer leads into the project's items and holds only while that list is not changed.
  if (found && found->type == host::ItemType::Comp) return found;
  std::fprintf(stderr, "%s: %s\n", projectPath.c_str(),
               !found ? (compId ? "no item with id " + std::to_string(compId) : std::string("no comp")).c_str()
                      : ("item " + std::to_string(compId) + " is not a comp").c_str());
  return nullptr;
}

std::string layerName(const host::Layer& layer) {
  constexpr std::size_t kNameBytes = 100;
  return "layer " + std::to_string(layer.id) + " \"" + host::shownText(layer.name, kNameBytes) + "\"";
}

std::string noSuchLayer(const host::Item& comp, int64_t layerId) {
  constexpr std::size_t kListed = 8, kNameBytes = 40;
  const std::vector<host::Layer>& layers = comp.comp.layers;
  std::string listed;
  for (std::size_t i = 0; i < std::min(layers.size(), kListed); ++i)
    listed +=
        (i ? ", " : "") + std::to_string(layers[i].id) + " \"" + host::shownText(layers[i].name, kNameBytes) + "\"";
  // A comp with 10 layers lists 8 and ends with " and 2 more".
  if (layers.size() > kListed) listed += " and " + std::to_string(layers.size() - kListed) + " more";
  return "comp " + std::to_string(comp.id) + " has no layer " + std::to_string(layerId) +
         (layers.empty() ? " (it has no layers)" : " (its layers: " + listed + ")");
}

int openCompForVerb(const std::string& verb, const char* usage, const std::string& project,
                    const std::string& pluginFolder, int64_t compId, int64_t layerId, const std::string& frameText,
                    int64_t lastFrame, const std::string& outDir, host::Host& h, OpenComp& out) {
  // The project is needed for the comp, and the comp for the frame and layer checks.
  if (!loadProjectForVerb(project, pluginFolder, h, out.plugins)) return 1;
  out.item = compForVerb(h.project, project, compId);
  if (!out.item) return 1;
  // Frames count from 0, so a comp of 300 accepts 299 and refuses 300.
  if (const int64_t count = frameCount(out.item->comp); lastFrame >= count) {
    std::fprintf(stderr, "flarion-host %s: %s: comp %d has frames 0 to %lld\n%s", verb.c_str(), frameText.c_str(),
                 int(out.item->id), static_cast<long long>(count - 1), usage);
    return 2;
  }
  if (layerId && !host::findLayer(out.item->comp, int32_t(layerId))) {
    std::fprintf(stderr, "%s: %s\n", project.c_str(), noSuchLayer(*out.item, layerId).c_str());
    return 1;
  }
  // Comes after the checks on comp, frame and layer, so a mistyped option leaves no folder behind,
  // and before the effects are opened, so an unusable folder is told early.
  if (!outDir.empty() && !makeOutputFolder(outDir)) return 1;
  if (!openEffectsForVerb(verb, h, out.plugins, project, out.effects, out.setUp)) return 1;
  // Filled last, because openEffectsForVerb may replace the instances. The map only borrows them:
  // `effects` owns them.
  for (const auto& instance : out.effects) out.byUid[instance->uid()] = instance.get();
  return 0;
}

int useProcessors(const std::string& verb, const char* usage, int64_t n) {
  auto refuse = [&](int status, const std::string& why) {
    // The usage text follows only a status 2, where the option's value is at fault.
    std::fprintf(stderr, "flarion-host %s: %s\n%s", verb.c_str(), why.c_str(), status == 2 ? usage : "");
    return status;
  };
  auto processors = [](int64_t k) { return std::to_string(k) + (k == 1 ? " processor" : " processors"); };
  cpu_set_t all, chosen;
  CPU_ZERO(&chosen);
  if (sched_getaffinity(0, sizeof all, &all) != 0)
    return refuse(1, std::string("cannot read the processors this process may use: ") + std::strerror(errno));
  int64_t taken = 0;
  // Takes the lowest-numbered processors the process is allowed, which need not start at 0: with
  // 2, 3 and 6 allowed, n = 2 picks 2 and 3, and n = 4 stops at 3 taken and is refused.
  for (int cpu = 0; cpu < CPU_SETSIZE && taken < n; ++cpu)
    if (CPU_ISSET(cpu, &all)) CPU_SET(cpu, &chosen), ++taken;
  if (taken < n) return refuse(2, "--threads " + std::to_string(n) + ": this process may use " + processors(taken));
  // On Linux a pid of 0 means the calling thread, and threads it starts later inherit the set, so
  // this has to run before any worker threads exist.
  if (sched_setaffinity(0, sizeof chosen, &chosen) != 0)
    return refuse(1, "cannot narrow the process to " + processors(n) + ": " + std::strerror(errno));
  return 0;
}

}  // namespace flhost
