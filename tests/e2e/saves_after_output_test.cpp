// A verb whose standard output cannot be written (/dev/full, or a pipe whose reader has gone)
// ends with status 1 and has saved nothing: press and script leave the project byte for byte as
// it was, panel puts neither its pictures nor its project in its folder, every verb that writes
// an output folder or a picture puts no file there, and simulate saves no state; no new file is
// left beside any of them. The same command with its output going out saves, so each check sees
// the difference.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <string>
#include <vector>

#include "support/support.h"

namespace {

namespace fs = std::filesystem;

// Every file under `folder`, the new files waiting beside their names included.
std::vector<std::string> filesUnder(const std::string& folder) {
  std::vector<std::string> files;
  if (!fs::exists(folder)) return files;
  for (const auto& entry : fs::recursive_directory_iterator(folder))
    if (!entry.is_directory()) files.push_back(entry.path().string());
  return files;
}

// How often `part` is in `text`.
std::size_t countOf(const std::string& text, const std::string& part) {
  std::size_t n = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++n;
  return n;
}

// A pipe whose reading end is closed: a write to its other end, descriptor `fd` of the commands
// run while it lives, fails with EPIPE and raises SIGPIPE, which the commands get at its default
// (this process may have been started with it ignored, which they would inherit).
class ReaderGone {
 public:
  ReaderGone() : oldPipe_(std::signal(SIGPIPE, SIG_DFL)) {
    int ends[2] = {-1, -1};
    if (::pipe2(ends, O_CLOEXEC) != 0) return;
    ::close(ends[0]);
    fd = ends[1];
    ::fcntl(fd, F_SETFD, 0);  // handed to the commands
  }
  ~ReaderGone() {
    if (fd >= 0) ::close(fd);
    std::signal(SIGPIPE, oldPipe_);
  }
  ReaderGone(const ReaderGone&) = delete;
  ReaderGone& operator=(const ReaderGone&) = delete;
  int fd = -1;

 private:
  void (*oldPipe_)(int);
};

TEST(FlarionHostSavesAfterOutput, AVerbWhoseOutputFailsSavesNothing) {
  fltest::TempDir dir;
  fltest::ScopedEnv tmp("TMPDIR", dir.path());  // the states' default cache folder lives here
  fs::create_directory(dir.file("project"));
  const std::string project = dir.file("project/p.json"), script = dir.file("s.jsx");
  const std::string projectText = R"({"version": 1, "items": [
    {"id": 2, "type": "solid", "width": 4, "height": 3, "color": [1, 0, 0, 1]},
    {"id": 3, "type": "comp", "width": 8, "height": 6, "frameRate": 25, "duration": 1, "layers": [
      {"id": 1, "source": 2, "effects": [{"matchName": "VXFL Flarion"}]}]}]})";
  // A script that names the layer and prints the name.
  fltest::writeText(script, "var l=app.project.itemByID(3).layer(1);l.name='renamed';l.name");
  struct Case {
    std::string verb, args;  // OUT in args is the case's own folder
    bool savesProject;       // else it writes under OUT
  };
  const Case cases[] = {
      {"press", project + " --layer 1 --button reset", true},  // prints the effect's message
      {"script", project + " " + script, true},                // prints the script's result
      {"panel", fltest::examplePath("panel.json") + " OUT --script " + fltest::examplePath("panel-connect.events"),
       false},
      {"render", project + " OUT", false},
      {"births", project + " OUT", false},
      {"simulate", fltest::examplePath("simulation.json") + " OUT --frames 0-3 --gravity 100 --save-states", false},
      {"outlines", project + " OUT --frame 0", false},
      {"controls", fltest::pluginPath("Force") + " OUT --scale 1 --theme dark", false},
      {"draw", fltest::examplePath("draw/zdepth.json") + " OUT/d.png", false},
  };
  const std::string cache = dir.file("Veltrix_Flarion_Cache");
  const ReaderGone gone;
  ASSERT_GE(gone.fd, 0);
  ASSERT_LT(gone.fd, 10);  // the shell takes a descriptor of one digit
  const struct {
    std::string redirect, reason;
  } sinks[] = {{">/dev/full", "No space left on device"}, {">&" + std::to_string(gone.fd), "Broken pipe"}};
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.verb);
    fltest::writeText(project, projectText);
    const std::string out = dir.file("out" + std::to_string(n++));
    fs::create_directory(out);
    std::string args = c.args;
    if (const std::size_t at = args.find("OUT"); at != std::string::npos) args.replace(at, 3, out);
    const std::string command = fltest::hostTool() + " " + c.verb + " " + args;
    const std::vector<std::string> cached = filesUnder(cache);
    std::string said;
    for (const auto& sink : sinks) {
      SCOPED_TRACE(sink.redirect);
      EXPECT_EQ(fltest::runCommand("{ " + command + " " + sink.redirect + "; }", said), 1) << said;
      EXPECT_EQ(countOf(said, "flarion-host " + c.verb + ": cannot write standard output: " + sink.reason + "\n"), 1u)
          << said;
      EXPECT_EQ(fltest::readText(project), projectText);
      EXPECT_EQ(filesUnder(dir.file("project")), std::vector<std::string>{project});
      EXPECT_EQ(filesUnder(out), std::vector<std::string>{});
      EXPECT_EQ(filesUnder(cache), cached);
    }

    ASSERT_EQ(fltest::runCommand(command + " >/dev/null", said), 0) << said;
    if (c.savesProject)
      EXPECT_NE(fltest::readText(project), projectText);
    else
      EXPECT_NE(filesUnder(out), std::vector<std::string>{});
  }
  // The states of simulate's stepped frames, saved once its output went out.
  EXPECT_NE(filesUnder(cache), std::vector<std::string>{});
}

}  // namespace
