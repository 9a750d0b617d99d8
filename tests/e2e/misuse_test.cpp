// flarion-host misused as a hostile user would: folders, empty files and foreign files where
// modules, projects and models belong, and values that are cut, empty, out of range or not
// listed. Every verb answers with what was wrong and its status, never an abort.
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/stat.h>

#include <filesystem>

#include "e2e/unwritable_folder.h"
#include "support/support.h"

namespace {

// A red solid in a comp of 8 x 6 at 25 frames per second for one second: frames 0 to 24.
std::string misuseProject(const std::string& comp = R"("width": 8, "height": 6, "frameRate": 25, "duration": 1)",
                          const std::string& layer = "") {
  return R"({ "version": 1, "items": [
    { "id": 2, "type": "solid", "width": 4, "height": 3, "color": [1, 0, 0, 1] },
    { "id": 3, "type": "comp", )" + comp + R"(, "layers": [ { "id": 1, "source": 2 )" + layer + " } ] } ] }";
}

struct Case {
  std::string args;  // after the tool, shell-quoted where needed
  int status;
  std::string message;
};

// Each case's command line, after `prefix` (a command that runs the tool, or variables).
void runCases(const std::vector<Case>& cases, const std::string& prefix = "") {
  for (const Case& c : cases) {
    std::string out;
    const int status = fltest::runCommand(prefix + fltest::hostTool() + " " + c.args, out);
    EXPECT_EQ(status, c.status) << c.args << "\n" << out;
    EXPECT_NE(out.find(c.message), std::string::npos) << c.args << "\nwanted: " << c.message << "\n   got: " << out;
    EXPECT_EQ(out.find("terminate called"), std::string::npos) << c.args << "\n" << out;
    EXPECT_EQ(out.find("Sanitizer"), std::string::npos) << c.args << "\n" << out;
  }
}

TEST(FlarionHostMisuse, FilesThatAreNotWhatTheVerbReads) {
  fltest::TempDir dir;
  fltest::ScopedEnv tmp("TMPDIR", dir.path());
  const std::string folder = dir.path(), out = dir.file("out");
  fltest::writeText(dir.file("empty.so"), "");
  fltest::writeText(dir.file("text.so"), "hello");
  const std::string foreign = fltest::hostTool();  // an ELF file, but not one of our modules
  const std::string fifo = dir.file("fifo");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0666), 0);
  runCases({
      {"info " + folder, 1, folder + " is a folder, not a module"},
      {"params " + folder, 1, folder + " is a folder, not a module"},
      {"controls " + folder + " " + out, 1, folder + " is a folder, not a module"},
      {"info " + dir.file("empty.so"), 1, dir.file("empty.so") + " is an empty file, not a module"},
      {"params /dev/null", 1, "/dev/null is not a regular file, not a module"},
      {"controls " + dir.file("text.so") + " " + out, 1, dir.file("text.so") + " is not a 64-bit ELF file"},
      {"info " + foreign, 1, foreign + " has no property list"},
      {"params " + foreign, 1, foreign + " has no property list"},
      {"render " + folder + " " + out, 1, folder + ": is a folder, not a project file"},
      {"render /dev/null " + out, 1, "/dev/null: not a regular file, not a project file"},
      {"render " + dir.file("empty.so") + " " + out, 1, dir.file("empty.so") + ": the file is empty"},
      {"render " + dir.file("text.so") + " " + out, 1, dir.file("text.so") + ": not a JSON text"},
      {"prerender " + folder, 1, folder + ": is a folder, not a project file"},
      {"prerender /dev/null", 1, "/dev/null: not a regular file, not a project file"},
      {"script " + folder + " " + dir.file("text.so"), 1, folder + ": is a folder, not a project file"},
      {"objinfo " + folder, 1, folder + ": is a folder, not a model file"},
      {"objinfo /dev/null", 1, "/dev/null: not a regular file"},
      {"objinfo " + dir.file("empty.so"), 1, dir.file("empty.so") + ": the file is empty"},
      {"draw " + folder + " " + dir.file("d.png"), 1, folder + ": is a folder, not a scene file"},
      {"draw /dev/null " + dir.file("d.png"), 1, "/dev/null: not a regular file, not a scene file"},
      // A device or a FIFO is refused before anything is read: never read without end, never waited on.
      {"draw /dev/zero " + dir.file("d.png"), 1, "/dev/zero: not a regular file, not a scene file"},
      {"render " + fifo + " " + out, 1, fifo + ": not a regular file, not a project file"},
      {"prerender " + fifo, 1, fifo + ": not a regular file, not a project file"},
      {"script " + fifo + " " + dir.file("text.so"), 1, fifo + ": not a regular file, not a project file"},
      {"draw " + fifo + " " + dir.file("d.png"), 1, fifo + ": not a regular file, not a scene file"},
      {"info " + fifo, 1, fifo + " is not a regular file, not a module"},
  });
}

TEST(FlarionHostMisuse, ValuesAreReadWholeAndRangeChecked) {
  fltest::TempDir dir;
  fltest::ScopedEnv tmp("TMPDIR", dir.path());
  const std::string p = dir.file("p.json"), out = dir.file("out");
  fltest::writeText(p, misuseProject());
  const std::string render = "render " + p + " " + out + " ";
  const std::string module = fltest::pluginPath("Flarion");
  const std::string outlines = "outlines " + p + " " + out + " ";
  const std::string draw =
      "draw " + fltest::sourcePath("examples/draw/bokeh.json") + " " + dir.file("d.png") + " ";
  runCases({
      // 2^32 + 2 once rendered comp 2.
      {render + "--comp 4294967298", 2, "--comp 4294967298: must be a whole number from 1 to 2147483647"},
      {render + "--comp 0", 2, "--comp 0: must be a whole number from 1 to 2147483647"},
      {render + "--comp -3", 2, "--comp \"-3\": expected a whole number"},
      {render + "--comp ' 3'", 2, "--comp \" 3\": expected a whole number"},
      {render + "--comp 3x", 2, "--comp \"3x\": expected a whole number"},
      {render + "--comp ''", 2, "--comp needs a value"},
      {render + "--comp", 2, "--comp needs a value"},
      {render + "--comp 3 --comp 3", 2, "--comp is given twice"},
      {render + "--comp 2", 1, p + ": item 2 is not a comp"},
      {render + "--comp 9", 1, p + ": no item with id 9"},
      {render + "--frames 3-", 2, "--frames \"3-\": expected A or A-B"},
      {render + "--frames -3", 2, "--frames \"-3\": expected A or A-B"},
      {render + "--frames ' 1'", 2, "--frames \" 1\": expected A or A-B"},
      {render + "--frames 1-' 2'", 2, "--frames \"1- 2\": expected A or A-B"},
      {render + "--frames 1-2-3", 2, "--frames \"1-2-3\": expected A or A-B"},
      {render + "--frames 4-2", 2, "--frames 4-2: the last frame comes before the first"},
      {render + "--frames 25", 2, "--frames 25-25: comp 3 has frames 0 to 24"},
      {render + "--frames 0-2147483647", 2, "--frames 0-2147483647: comp 3 has frames 0 to 24"},
      {render + "--frames 9223372036854775807", 2, "--frames \"9223372036854775807\": expected A or A-B"},
      {render + "--frames 4294967296", 2, "--frames \"4294967296\": expected A or A-B"},
      {render + "--plugins ''", 2, "--plugins needs a value"},
      {render + "--plugin x", 2, "unknown option \"--plugin\""},
      // press once cut its layer id to 32 bits and answered every slip with the usage alone.
      {"press " + p + " --layer 4294967297 --button reset", 2, "--layer 4294967297: must be a whole number from 1"},
      {"press " + p + " --layer 1 --button reset --layer 1", 2, "--layer is given twice"},
      {"press " + p + " --layer 1 --button push", 2, "--button takes reset, browse, state, clear or preset"},
      {"press " + p + " --layer 1", 2, "--button is needed"},
      {"press " + p + " --layer 1 --effect 2", 2, "--param is needed"},
      {"press " + p + " --layer 1 --effect 2 --param 3 --button reset", 2, "--button and --effect do not go together"},
      {"press " + p + " --layer 1 --effect 0 --param 3", 2, "--effect 0: must be a whole number from 1"},
      {"press " + p + " --layer 1 --button", 2, "--button needs a value"},
      // A dialog answer is a UTF-8 path: one that is not was once dropped without a word.
      {"press " + p + " --layer 1 --button browse --answer /tmp/caf\xe9", 2, "--answer is not UTF-8 text"},
      {"press " + p + " --layer 1 --effect 1 --param 2 --answer /tmp/\xc3", 2, "--answer is not UTF-8 text"},
      // The time limit of a verb's scripts: whole seconds from 1 to a day.
      {"script " + p + " " + p + " --timeout 0", 2, "--timeout 0: must be a whole number from 1 to 86400"},
      {"script " + p + " " + p + " --timeout 1.5", 2, "--timeout \"1.5\": expected a whole number from 1 to 86400"},
      {"script " + p + " " + p + " --timeout 86401", 2, "--timeout 86401: must be a whole number from 1 to 86400"},
      {"script " + p + " " + p + " --timeout", 2, "--timeout needs a value"},
      {"press " + p + " --layer 1 --button reset --timeout -1", 2, "--timeout \"-1\": expected a whole number"},
      {"press " + p + " --layer 1 --button reset --timeout 2 --timeout 2", 2, "--timeout is given twice"},
      {"render '' " + out, 2, "the project path is empty"},
      {"render " + p + " ''", 2, "the output folder is empty"},
      {"controls " + module + " " + out + " --scale 1.5", 2, "--scale \"1.5\": must be 1 or 2"},
      {"controls " + module + " " + out + " --scale 0.5", 2, "--scale \"0.5\": must be 1 or 2"},
      {"controls " + module + " " + out + " --scale ''", 2, "--scale \"\": must be 1 or 2"},
      {"controls " + module + " " + out + " --theme ''", 2, "--theme \"\": must be light or dark"},
      {"controls " + module + " '' --scale 1", 2, "the output folder is empty"},
      {"controls " + module + " " + out + " --scale", 2, "--scale needs a value"},
      {"controls " + module + " " + out + " --size 2", 2, "unknown option \"--size\""},
      // Once the last of them won, silently.
      {"controls " + module + " " + out + " --scale 1 --scale 2", 2, "--scale is given twice"},
      {"controls " + module + " " + out + " --theme dark --scale 1 --theme light", 2, "--theme is given twice"},
      // 2^32 + 1 and "2x" once passed as 1 and 2 threads.
      {draw + "--threads 4294967297", 2, "--threads 4294967297: must be a whole number from 1 to 256"},
      {draw + "--threads 2x", 2, "--threads \"2x\": expected a whole number from 1 to 256"},
      {draw + "--threads ' 2'", 2, "--threads \" 2\": expected a whole number"},
      {draw + "--threads 0", 2, "--threads 0: must be a whole number from 1 to 256"},
      {draw + "--threads", 2, "--threads needs a value"},
      // The output's name chooses its format: any other name once got PNG bytes.
      {"draw " + fltest::sourcePath("examples/draw/bokeh.json") + " " + dir.file("d.jpg"), 2,
       "\"" + dir.file("d.jpg") + "\": the output image's name must end in .png or .exr"},
      // outlines reads its values as render does.
      {outlines + "--frame 4294967296", 2, "--frame 4294967296: must be a whole number from 0 to 2147483647"},
      {outlines + "--frame ' 1'", 2, "--frame \" 1\": expected a whole number"},
      {outlines + "--frame +1", 2, "--frame \"+1\": expected a whole number"},
      {outlines + "--frame 25", 2, "--frame 25: comp 3 has frames 0 to 24"},
      {outlines + "--frame 1 --frame 2", 2, "--frame is given twice"},
      {outlines + "--frame ''", 2, "--frame needs a value"},
      {outlines + "--comp 3", 2, "--frame is needed"},
      {outlines + "--frame 1 --comp 4294967299", 2, "--comp 4294967299: must be a whole number from 1 to 2147483647"},
      {outlines + "--frame 1 --downsample 2x", 2, "--downsample \"2x\": expected a whole number from 1 to 64"},
      {outlines + "--frame 1 --downsample 65", 2, "--downsample 65: must be a whole number from 1 to 64"},
      {outlines + "--frame 1 --scale 2", 2, "unknown option \"--scale\""},
      {outlines + "--frame 1 --comp 2", 1, p + ": item 2 is not a comp"},
      {outlines + "--frame 1 --comp 9", 1, p + ": no item with id 9"},
      {outlines + "--frame 1 --plugins " + dir.file("none"), 1,
       "plug-in folder \"" + dir.file("none") + "\" does not exist"},
      {"info", 2, "info: wrong arguments"},
      {"params " + module + " --refuse", 2, "params: wrong arguments"},
      {"paint " + module, 2, "unknown verb \"paint\""},
  });
  EXPECT_FALSE(std::filesystem::exists(dir.file("d.jpg")));
  // The last frame of the comp renders, and the loop stops there.
  std::string text;
  ASSERT_EQ(fltest::runCommand(fltest::hostTool() + " " + render + "--frames 23-24", text), 0) << text;
  EXPECT_NE(text.find("frame_0024.png"), std::string::npos) << text;
  EXPECT_FALSE(std::filesystem::exists(dir.file("out/frame_0025.png")));
}

// The verbs that open a project's effects check the values the project gives them.
TEST(FlarionHostMisuse, EffectValuesAreChecked) {
  fltest::TempDir dir;
  fltest::ScopedEnv tmp("TMPDIR", dir.path());
  const std::string p = dir.file("p.json"), out = dir.file("out");
  // The main effect's first parameter carries no data; a colour there is refused with its place.
  fltest::writeText(p, misuseProject(R"("width": 8, "height": 6, "frameRate": 25, "duration": 1)",
                                     R"(, "effects": [{"matchName": "VXFL Flarion", "params": [
                                   {"type": "color", "value": [0, 0, 0, 1]}]}])"));
  const std::string message =
      p + ": items[1].layers[0].effects[0].params[0].type: \"\" (index 1) is without data; expected \"noData\"";
  runCases({
      {"render " + p + " " + out, 1, message},
      {"outlines " + p + " " + out + " --frame 0", 1, message},
  });
}

// A comp the loader accepts is one render can render; past the limits the message names the
// file, the field and the limit.
TEST(FlarionHostMisuse, CompsWithinWhatRenderCanRender) {
  fltest::TempDir dir;
  fltest::ScopedEnv tmp("TMPDIR", dir.path());
  const std::string p = dir.file("p.json");
  const struct {
    std::string project;
    int status;
    std::string message;
  } cases[] = {
      {misuseProject(R"("width": 30000, "height": 30000, "frameRate": 25, "duration": 1)"), 1,
       p + ": items[1].height: width x height is 30000 x 30000, more than 67108864 pixels"},
      {misuseProject(R"("width": 8192, "height": 8193, "frameRate": 25, "duration": 1)"), 1,
       p + ": items[1].height: width x height is 8192 x 8193, more than 67108864 pixels"},
      {misuseProject(R"("width": 8, "height": 6, "frameRate": 25, "duration": 1000)"), 1,
       p + ": items[1].duration: must be at least 0 and at most 894"},
      // A layer so far off in time that its effects could not be told its time.
      {misuseProject(R"("width": 8, "height": 6, "frameRate": 25, "duration": 1)",
                     R"(, "timeOffset": -1e10, "effects": [{"matchName": "VXFL Force"}])"),
       1, "frame 0: layer 1 is at layer time 10000000000.000000 s, beyond what the host's 32-bit times count"},
      // A comp of no duration still has its first frame.
      {misuseProject(R"("width": 8, "height": 6, "frameRate": 25, "duration": 0)"), 0, "frame_0000.png"},
  };
  for (const auto& c : cases) {
    fltest::writeText(p, c.project);
    std::string out;
    EXPECT_EQ(fltest::runCommand(fltest::hostTool() + " render " + p + " " + dir.file("out"), out), c.status) << out;
    EXPECT_NE(out.find(c.message), std::string::npos) << "wanted: " << c.message << "\n   got: " << out;
  }
  // Footage whose header claims a picture of 256 million pixels (2 GB to decode) is refused
  // before it is decoded.
  const unsigned char png[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n', 0, 0, 0, 13, 'I', 'H', 'D', 'R',
                               0, 0, 0x3E, 0x80, 0, 0, 0x3E, 0x80, 8, 6, 0, 0, 0, 0, 0, 0, 0,
                               0, 0, 0, 0, 'I', 'E', 'N', 'D', 0xAE, 0x42, 0x60, 0x82};
  fltest::writeText(dir.file("huge.png"), std::string(reinterpret_cast<const char*>(png), sizeof png));
  fltest::writeText(p, R"({ "version": 1, "items": [ { "id": 1, "type": "footage", "path": ")" + dir.file("huge.png") +
                           R"(" }, { "id": 3, "type": "comp", "width": 8, "height": 6, "frameRate": 25, "duration": 1,
                           "layers": [ { "id": 1, "source": 1 } ] } ] })");
  {
    std::string out;
    EXPECT_EQ(fltest::runCommand(fltest::hostTool() + " render " + p + " " + dir.file("out"), out), 1);
    EXPECT_NE(out.find("huge.png\" is too large (16000 x 16000, more than 67108864 pixels)"), std::string::npos) << out;
  }
  // Footage a JPEG whose Huffman table lists more codes than a table holds is refused with its
  // file named.
  fltest::writeText(dir.file("overlong.jpg"), fltest::jpegOfAnOverlongHuffmanTable());
  fltest::writeText(p, R"({ "version": 1, "items": [ { "id": 1, "type": "footage", "path": ")" +
                           dir.file("overlong.jpg") +
                           R"(" }, { "id": 3, "type": "comp", "width": 8, "height": 6, "frameRate": 25, "duration": 1,
                           "layers": [ { "id": 1, "source": 1 } ] } ] })");
  {
    std::string out;
    EXPECT_EQ(fltest::runCommand(fltest::hostTool() + " render " + p + " " + dir.file("out"), out), 1);
    EXPECT_NE(out.find("cannot read \"" + dir.file("overlong.jpg") + "\": Bogus Huffman table definition"),
              std::string::npos)
        << out;
  }
  // Footage that is a FIFO or a folder is refused at once, not waited on.
  ASSERT_EQ(::mkfifo(dir.file("fifo.png").c_str(), 0600), 0);
  std::filesystem::create_directory(dir.file("folder.png"));
  for (const char* name : {"fifo.png", "folder.png"}) {
    SCOPED_TRACE(name);
    fltest::writeText(p, R"({ "version": 1, "items": [ { "id": 1, "type": "footage", "path": ")" + dir.file(name) +
                             R"(" }, { "id": 3, "type": "comp", "width": 8, "height": 6, "frameRate": 25, "duration": 1,
                             "layers": [ { "id": 1, "source": 1 } ] } ] })");
    std::string out;
    EXPECT_EQ(fltest::runCommand("timeout 20 " + fltest::hostTool() + " render " + p + " " + dir.file("out"), out), 1);
    EXPECT_NE(out.find(name + std::string("\": not a regular file")), std::string::npos) << out;
  }
  const std::string solid = R"({ "version": 1, "items": [
    { "id": 2, "type": "solid", "width": 30000, "height": 3000 } ] })";
  fltest::writeText(p, solid);
  std::string out;
  EXPECT_EQ(fltest::runCommand(fltest::hostTool() + " render " + p + " " + dir.file("out"), out), 1);
  EXPECT_NE(out.find(p + ": items[0].height: width x height is 30000 x 3000, more than 67108864 pixels"),
            std::string::npos)
      << out;
}

// Every value here is refused from the command line alone: the project, scene and module named
// do not exist, so a verb that loaded them first would answer 1 for the missing file.
TEST(FlarionHostMisuse, CommandLinesRefusedBeforeAnythingLoads) {
  fltest::TempDir dir;
  fltest::ScopedEnv tmp("TMPDIR", dir.path());
  const std::string p = dir.file("missing.json"), out = dir.file("out"), scene = dir.file("missing-scene.json"),
                    module = dir.file("missing.so"), png = dir.file("d.png");
  const std::string unknown = "unknown option \"--bogus\"";
  runCases({
      // An option no verb knows, to each reader of options (render's walk stands for the verbs
      // that share it).
      {"info " + module + " --bogus 1", 2, "info: wrong arguments"},
      {"params " + module + " --bogus 1", 2, "params: wrong arguments"},
      {"objinfo " + p + " --bogus 1", 2, "objinfo: wrong arguments"},
      {"controls " + module + " " + out + " --bogus 1", 2, unknown},
      {"render " + p + " " + out + " --bogus 1", 2, unknown},
      {"draw " + scene + " " + png + " --bogus 1", 2, "flarion-host draw: " + unknown},
      {"press " + p + " --layer 1 --button reset --bogus 1", 2, unknown},
      // An option given twice, switches as well as values: draw once took the last, render and
      // graph called the second switch unknown.
      {"render " + p + " " + out + " --exr --exr", 2, "--exr is given twice"},
      {"graph " + p + " --lock --lock", 2, "--lock is given twice"},
      {"simulate " + p + " " + out + " --save-states --save-states", 2, "--save-states is given twice"},
      {"draw " + scene + " " + png + " --threads 2 --threads 2", 2, "--threads is given twice"},
      {"draw " + scene + " " + png + " --gpu opencl --gpu opencl", 2, "--gpu is given twice"},
      {"params " + module + " --refuse-all --refuse-all", 2, "params: wrong arguments"},
      {"controls " + module + " " + out + " --scale 1 --scale 1", 2, "--scale is given twice"},
      // An empty value is no value: press once took an empty dialog answer, the verbs without
      // options an empty path, as a file that failed to load.
      {"press " + p + " --layer 1 --button browse --answer ''", 2, "--answer needs a value"},
      {"info ''", 2, "info: wrong arguments"},
      {"params ''", 2, "params: wrong arguments"},
      {"objinfo ''", 2, "objinfo: wrong arguments"},
      {"draw '' " + png, 2, "a scene file and an output image are needed"},
      {"draw " + scene + " ''", 2, "a scene file and an output image are needed"},
      {"script " + p + " ''", 2, "a project and a script file are needed"},
      {"render " + p + " ''", 2, "the output folder is empty"},
      {"graph ''", 2, "the project path is missing"},
      // press takes a main effect's button or a node effect's parameter: --param alone once
      // pressed the main effect's parameter, whatever it was.
      {"press " + p + " --layer 1 --param 3", 2, "--param needs --effect"},
      {"press " + p + " --layer 1 --button reset --param 3", 2, "--button and --param do not go together"},
      {"press " + p + " --layer 1 --effect 2 --button reset", 2, "--button and --effect do not go together"},
      // A panel is locked on a layer: --lock alone was once passed over.
      {"graph " + p + " --lock", 2, "--lock needs --layer"},
  });
}

// --threads N narrows the process to N of the processors it may use: more than it may use is a
// value out of range (2, before anything loads; render said so only once the plug-ins and the
// project were loaded, simulate said 1); a system that refuses the narrowing is a failure (1).
TEST(FlarionHostMisuse, ThreadsBeyondTheProcessorsOrRefused) {
  fltest::TempDir dir;
  fltest::ScopedEnv tmp("TMPDIR", dir.path());
  const std::string p = dir.file("missing.json"), out = dir.file("out");
  cpu_set_t set;
  CPU_ZERO(&set);
  ASSERT_EQ(sched_getaffinity(0, sizeof set, &set), 0);
  int first = 0;
  while (!CPU_ISSET(first, &set)) ++first;
  runCases(
      {
          {"render " + p + " " + out + " --threads 2", 2, "--threads 2: this process may use 1 processor\nusage:"},
          {"simulate " + p + " " + out + " --threads 2", 2, "--threads 2: this process may use 1 processor\nusage:"},
          {"render " + p + " " + out + " --threads 1", 1, p},
          {"simulate " + p + " " + out + " --threads 1", 1, p},
      },
      "taskset -c " + std::to_string(first) + " ");
  // The sanitizers' runtime need not come first for a library preloaded before it.
  const std::string preload = fltest::binaryPath("test-preload/refuse_affinity.so");
  const std::string refused =
      "env ASAN_OPTIONS=\"${ASAN_OPTIONS:+$ASAN_OPTIONS:}verify_asan_link_order=0\" LD_PRELOAD=" + preload + " ";
  const std::string message = "cannot narrow the process to 1 processor: Operation not permitted";
  runCases(
      {
          {"render " + p + " " + out + " --threads 1", 1, "flarion-host render: " + message},
          {"simulate " + p + " " + out + " --threads 1", 1, "flarion-host simulate: " + message},
      },
      refused);
  // A failure, not a command line refused: no usage.
  std::string text;
  fltest::runCommand(refused + fltest::hostTool() + " render " + p + " " + out + " --threads 1", text);
  EXPECT_EQ(text.find("usage:"), std::string::npos) << text;
}

// What only the project or the module tells: a frame beyond the comp and a parameter the effect
// does not have are values out of range (2); an events file with a line no verb reads is a file
// that is not one (1).
TEST(FlarionHostMisuse, ValuesTheProjectRules) {
  fltest::TempDir dir;
  fltest::ScopedEnv tmp("TMPDIR", dir.path());
  const std::string p = dir.file("p.json"), out = dir.file("out"), events = dir.file("bad.events");
  fltest::writeText(p, misuseProject(R"("width": 8, "height": 6, "frameRate": 25, "duration": 1)",
                                     R"(, "effects": [{"matchName": "VXFL Flarion"}])"));
  fltest::writeText(events, "bogus\n");
  const std::string frames = "comp 3 has frames 0 to 24";
  runCases({
      {"births " + p + " " + out + " --frames 25", 2, frames},
      {"prerender " + p + " --frames 25", 2, frames},
      {"simulate " + p + " " + out + " --frames 25", 2, frames},
      {"snapshot " + p + " --frame 25", 2, "--frame 25: " + frames},
      // The hashed frames too: those past the comp were once hashed without a word.
      {"snapshot " + p + " --frame 0 --hash-frames 23-25", 2, "--hash-frames 23-25: " + frames},
      // press once answered 1 for a parameter past the effect's and 2 for one that is not a
      // button; controls 2 for either.
      {"press " + p + " --layer 1 --effect 1 --param 999", 2, "effect 1 has no parameter 999"},
      {"controls " + fltest::pluginPath("Force") + " " + out + " --param 999", 2,
       "--param 999 is not a curve or gradient row"},
      // controls once answered 2 for an events file panel answers 1 for.
      {"controls " + fltest::pluginPath("Force") + " " + out + " --param 3 --events " + events, 1,
       events + ":1: unknown event \"bogus\""},
      {"panel " + p + " " + out + " --script " + events, 1, events + ":1: unknown event \"bogus\""},
  });
}

// controls, like panel, checks its parameter and reads its whole event script before it writes
// anything: it once made the output folder first, and played the events before a bad line.
TEST(FlarionHostMisuse, ControlsWritesNothingBeforeARefusal) {
  fltest::TempDir dir;
  fltest::ScopedEnv tmp("TMPDIR", dir.path());
  const std::string force = fltest::pluginPath("Force"), out = dir.file("out");
  fltest::writeText(dir.file("late.events"), "draw\nclick 150 80\nbogus\n");
  const std::string controls = "controls " + force + " " + out + " ";
  const std::string transform = fltest::pluginPath("Transform");
  runCases({
      // A node effect without a curve or gradient editor has nothing of its own to draw.
      {"controls " + transform + " " + out, 1,
       transform + " (Transform) has no curve or gradient editor: it draws none of its controls itself"},
      {controls + "--param 999", 2, "--param 999 is not a curve or gradient row of Force"},
      {controls + "--param 3 --events " + dir.file("none.events"), 1,
       "cannot read the event script \"" + dir.file("none.events") + "\""},
      {controls + "--param 3 --events " + dir.file("late.events"), 1,
       dir.file("late.events") + ":3: unknown event \"bogus\""},
  });
  EXPECT_FALSE(std::filesystem::exists(out));
  std::string text;
  EXPECT_EQ(
      fltest::runCommand(fltest::hostTool() + " " + controls + "--param 3 --events " + dir.file("late.events"), text),
      1);
  EXPECT_EQ(text.find("frame "), std::string::npos) << text;
  EXPECT_EQ(text.find("draw ->"), std::string::npos) << text;
}

// Standard output that cannot be written fails every verb that prints, with the system's reason:
// each once answered 0 with nothing said, a snapshot cut short in a file as a success.
TEST(FlarionHostMisuse, StandardOutputThatCannotBeWrittenFails) {
  fltest::TempDir dir;
  fltest::ScopedEnv tmp("TMPDIR", dir.path());
  const std::string p = dir.file("p.json"), out = dir.file("out");
  fltest::writeText(p, misuseProject(R"("width": 8, "height": 6, "frameRate": 25, "duration": 1)",
                                     R"(, "effects": [{"matchName": "VXFL Flarion"}])"));
  fltest::writeText(dir.file("s.jsx"), "'a result'");
  const std::string flarion = fltest::pluginPath("Flarion");
  const std::pair<std::string, std::string> verbs[] = {
      {"info", flarion},
      {"params", flarion},
      {"controls", flarion + " " + out + "/controls --scale 1 --theme dark"},
      {"objinfo", fltest::sourcePath("examples/cube.obj")},
      {"render", p + " " + out + "/render"},
      {"draw", fltest::examplePath("draw/zdepth.json") + " " + out + "/draw.png"},
      {"outlines", p + " " + out + "/outlines --frame 0"},
      {"press", p + " --layer 1 --button reset"},  // prints the effect's message
      {"script", p + " " + dir.file("s.jsx")},
      {"snapshot", p + " --frame 0"},
      {"prerender", p},
      {"births", p + " " + out + "/births"},
      {"simulate", p + " " + out + "/simulate"},
      {"graph", p},
      {"panel", p + " " + out + "/panel"},
  };
  std::vector<Case> cases;
  for (const auto& [verb, args] : verbs)
    cases.push_back({verb + " " + args + " >/dev/full; }", 1,
                     "flarion-host " + verb + ": cannot write standard output: No space left on device\n"});
  runCases(cases, "{ ");
  // Printed in full where it can go.
  std::string text;
  ASSERT_EQ(fltest::runCommand(fltest::hostTool() + " snapshot " + p + " --frame 0 2>/dev/null", text), 0) << text;
  EXPECT_EQ(text.back(), '\n');
  EXPECT_EQ(text.find("cannot write"), std::string::npos);
}

// A file that cannot be opened or a folder that cannot be made or written is said with the
// system's reason, and a layer the project does not have is said to be missing, not to lack the
// effect.
TEST(FlarionHostMisuse, FailuresSayTheSystemsReason) {
  fltest::TempDir dir;
  fltest::ScopedEnv tmp("TMPDIR", dir.path());
  const std::string p = dir.file("p.json"), none = dir.file("none"), under = dir.file("file/out");
  fltest::writeText(p, misuseProject(R"("width": 8, "height": 6, "frameRate": 25, "duration": 1)",
                                     R"(, "effects": [{"matchName": "VXFL Flarion"}])"));
  fltest::writeText(dir.file("plain.json"), misuseProject());
  fltest::writeText(dir.file("file"), "");
  const std::string missing = "No such file or directory",
                    folder = "cannot make the output folder \"" + under + "\": Not a directory";
  runCases({
      {"render " + none + " " + dir.file("out"), 1, none + ": cannot open (" + missing + ")"},
      {"info " + none, 1, "cannot open " + none + " (" + missing + ")"},
      {"script " + p + " " + none, 1, "cannot read " + none + ": " + missing},
      {"draw " + none + " " + dir.file("d.png"), 1, "cannot read " + none + ": " + missing},
      {"controls " + fltest::pluginPath("Force") + " " + dir.file("out") + " --param 3 --events " + none, 1,
       "cannot read the event script \"" + none + "\": " + missing},
      {"panel " + p + " " + dir.file("out") + " --script " + none, 1,
       "cannot read the events file \"" + none + "\": " + missing},
      {"render " + p + " " + under, 1, folder},
      {"births " + p + " " + under, 1, folder},
      {"simulate " + p + " " + under, 1, folder},
      {"outlines " + p + " " + under + " --frame 0", 1, folder},
      {"panel " + p + " " + under, 1, folder},
      {"controls " + fltest::pluginPath("Force") + " " + under, 1, folder},
      {"draw " + fltest::examplePath("draw/zdepth.json") + " " + under + ".png", 1,
       under + ".png: cannot write (Not a directory)"},
      {"press " + p + " --layer 99 --button reset", 1, p + ": no comp has a layer 99"},
      {"press " + p + " --layer 99 --effect 1 --param 1", 1, p + ": no comp has a layer 99"},
      {"press " + dir.file("plain.json") + " --layer 1 --button reset", 1, "layer 1 has no VXFL Flarion"},
      {"births " + p + " " + dir.file("births") + " --layer 99", 1,
       p + ": comp 3 has no layer 99 (its layers: 1 \"\")"},
      {"simulate " + p + " " + dir.file("simulate") + " --layer 99", 1,
       p + ": comp 3 has no layer 99 (its layers: 1 \"\")"},
      {"prerender " + p + " --layer 99", 1, p + ": comp 3 has no layer 99 (its layers: 1 \"\")"},
  });
  // Said before the output folder is made.
  EXPECT_FALSE(std::filesystem::exists(dir.file("births")));
  EXPECT_FALSE(std::filesystem::exists(dir.file("simulate")));
  // A folder that is there and takes no file, found out before the panel opens or the controls are
  // drawn: each once failed file by file.
  const std::string reason = fltest::whyUnwritable(), unwritable = fltest::kUnwritableFolder;
  if (reason.empty()) GTEST_SKIP() << unwritable << " takes files here";
  const std::string refused = "cannot write in the output folder \"" + unwritable + "\": " + reason;
  runCases({
      {"panel " + p + " " + unwritable, 1, refused},
      {"controls " + fltest::pluginPath("Force") + " " + unwritable, 1, refused},
  });
}

}  // namespace
