// The same misuse gets the same exit status from every verb: 2 for a command line the verb does
// not take, found before anything is loaded; 1 for a file that is not what the verb reads.
#include <gtest/gtest.h>
#include <sched.h>

#include <string>
#include <vector>

#include "support/support.h"

namespace {

struct StatusCase {
  std::string args;  // after the tool, shell-quoted where needed
  int status;
  std::string says;
};

void expectStatuses(const std::string& prefix, const std::vector<StatusCase>& cases) {
  for (const StatusCase& c : cases) {
    std::string out;
    EXPECT_EQ(fltest::runCommand(prefix + fltest::hostTool() + " " + c.args, out), c.status) << c.args << "\n" << out;
    EXPECT_NE(out.find(c.says), std::string::npos) << c.args << "\nwanted: " << c.says << "\n   got: " << out;
  }
}

// The first processor this process may use, for a child narrowed to it alone.
int firstProcessor() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) == 0)
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu)
      if (CPU_ISSET(cpu, &set)) return cpu;
  return 0;
}

// Every value here is refused from the command line alone: the project, scene and module named
// do not exist, so a verb that loaded them first would answer 1 for the missing file.
TEST(SameMisuseSameStatus, CommandLinesRefusedBeforeAnythingLoads) {
  fltest::TempDir dir;
  fltest::ScopedEnv tmp("TMPDIR", dir.path());
  const std::string p = dir.file("missing.json"), out = dir.file("out"), scene = dir.file("missing-scene.json"),
                    module = dir.file("missing.so"), png = dir.file("d.png");
  const std::string unknown = "unknown option \"--bogus\"";
  expectStatuses(
      "", {
              // An option no verb knows, to each reader of options (render's walk stands for the
              // verbs that share it).
              {"info " + module + " --bogus 1", 2, "info: wrong arguments"},
              {"params " + module + " --bogus 1", 2, "params: wrong arguments"},
              {"objinfo " + p + " --bogus 1", 2, "objinfo: wrong arguments"},
              {"controls " + module + " " + out + " --bogus 1", 2, unknown},
              {"render " + p + " " + out + " --bogus 1", 2, unknown},
              {"draw " + scene + " " + png + " --bogus 1", 2, unknown},
              {"press " + p + " --layer 1 --button reset --bogus 1", 2, unknown},
              // An option given twice, switches as well as values: draw once took the
              // last, render and graph called the second switch unknown.
              {"render " + p + " " + out + " --exr --exr", 2, "--exr is given twice"},
              {"graph " + p + " --lock --lock", 2, "--lock is given twice"},
              {"simulate " + p + " " + out + " --save-states --save-states", 2, "--save-states is given twice"},
              {"draw " + scene + " " + png + " --threads 2 --threads 2", 2, "--threads is given twice"},
              {"draw " + scene + " " + png + " --gpu opencl --gpu opencl", 2, "--gpu is given twice"},
              {"params " + module + " --refuse-all --refuse-all", 2, "params: wrong arguments"},
              {"controls " + module + " " + out + " --scale 1 --scale 1", 2, "--scale is given twice"},
              {"press " + p + " --layer 1 --button reset --layer 1", 2, "--layer is given twice"},
              // An empty value is no value: press once took an empty dialog answer,
              // the verbs without options an empty path, as a file that failed to load.
              {"press " + p + " --layer 1 --button browse --answer ''", 2, "--answer needs a value"},
              {"info ''", 2, "info: wrong arguments"},
              {"params ''", 2, "params: wrong arguments"},
              {"objinfo ''", 2, "objinfo: wrong arguments"},
              {"draw '' " + png, 2, "a scene file and an output image are needed"},
              {"draw " + scene + " ''", 2, "a scene file and an output image are needed"},
              {"script " + p + " ''", 2, "a project and a script file are needed"},
              {"render " + p + " ''", 2, "the output folder is empty"},
              {"graph ''", 2, "the project path is missing"},
              // press takes a main effect's button or a node effect's parameter: --param
              // alone once pressed the main effect's parameter, whatever it was.
              {"press " + p + " --layer 1 --param 3", 2, "--param needs --effect"},
              {"press " + p + " --layer 1 --button reset --param 3", 2, "--button and --param do not go together"},
              {"press " + p + " --layer 1 --effect 2 --button reset", 2, "--button and --effect do not go together"},
          });
  // More threads than the processors the process may use: render said 2 once the plug-ins and
  // the project were loaded, simulate 1 before.
  const std::string oneProcessor = "taskset -c " + std::to_string(firstProcessor()) + " ";
  expectStatuses(oneProcessor,
                 {
                     {"render " + p + " " + out + " --threads 2", 2, "--threads 2: this process may use 1 processor"},
                     {"simulate " + p + " " + out + " --threads 2", 2, "--threads 2: this process may use 1 processor"},
                     {"render " + p + " " + out + " --threads 1", 1, p},
                     {"simulate " + p + " " + out + " --threads 1", 1, p},
                 });
}

// What only the project or the module tells: a frame beyond the comp and a parameter the effect
// does not have are values out of range (2); an events file with a line no verb reads is a file
// that is not one (1).
TEST(SameMisuseSameStatus, ValuesTheProjectRules) {
  fltest::TempDir dir;
  fltest::ScopedEnv tmp("TMPDIR", dir.path());
  const std::string p = dir.file("p.json"), out = dir.file("out"), events = dir.file("bad.events");
  // A comp of 25 frames with a red solid under the main effect.
  fltest::writeText(p, R"({ "version": 1, "items": [
    { "id": 2, "type": "solid", "width": 4, "height": 3, "color": [1, 0, 0, 1] },
    { "id": 3, "type": "comp", "width": 8, "height": 6, "frameRate": 25, "duration": 1, "layers": [
      { "id": 1, "source": 2, "effects": [{"matchName": "VXFL Flarion"}] } ] } ] })");
  fltest::writeText(events, "bogus\n");
  const std::string frames = "comp 3 has frames 0 to 24";
  expectStatuses("", {
                         {"render " + p + " " + out + " --frames 25", 2, frames},
                         {"births " + p + " " + out + " --frames 25", 2, frames},
                         {"prerender " + p + " --frames 25", 2, frames},
                         {"simulate " + p + " " + out + " --frames 25", 2, frames},
                         {"outlines " + p + " " + out + " --frame 25", 2, frames},
                         {"snapshot " + p + " --frame 25", 2, frames},
                         // press once answered 1 for a parameter past the effect's and 2 for one
                         // that is not a button; controls 2 for either.
                         {"press " + p + " --layer 1 --effect 1 --param 999", 2, "effect 1 has no parameter 999"},
                         {"controls " + fltest::pluginPath("Force") + " " + out + " --param 999", 2,
                          "--param 999 is not a curve or gradient row"},
                         // controls once answered 2 for an events file panel answers 1 for.
                         {"controls " + fltest::pluginPath("Force") + " " + out + " --param 3 --events " + events, 1,
                          events + ":1: unknown event \"bogus\""},
                         {"panel " + p + " " + out + " --script " + events, 1, events + ":1: unknown event \"bogus\""},
                     });
}

}  // namespace
