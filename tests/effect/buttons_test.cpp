// The main effect's buttons pressed through the host: the cache-path text they write, the
// messages they show, the Browse dialog script run by the host's script engine, and the saved
// states they purge under the instance's key.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstring>
#include <filesystem>

#include "effect/buttons.h"
#include "effect/cache_path.h"
#include "host/effect_instance.h"
#include "host/effect_values.h"
#include "host/project_file.h"
#include "host/user_changed.h"
#include "sim/state_files.h"
#include "support/hosted_module.h"
#include "tables/main_table.h"
#include "tables/param_rows.h"
#include "values/stored_forms.h"

namespace {

namespace fs = std::filesystem;

constexpr int32_t kCachePath = fl::paramIndex(fl::MainParam::CachePath);
constexpr int32_t kReset = fl::paramIndex(fl::MainParam::Reset);
constexpr int32_t kBrowse = fl::paramIndex(fl::MainParam::Show);
constexpr int32_t kState = fl::paramIndex(fl::MainParam::State);
constexpr int32_t kClearState = fl::paramIndex(fl::MainParam::ClearState);
constexpr int32_t kShadowType = fl::paramIndex(fl::MainParam::ShadowType);
constexpr int32_t kPreset = fl::paramIndex(fl::MainParam::Preset);

const char* kProject = R"({"version": 1, "items": [
  {"id": 4, "type": "comp", "name": "C", "width": 320, "height": 200, "frameRate": 25, "duration": 8, "layers": [
    {"id": 9, "name": "fx", "effects": [{"matchName": "VXFL Flarion"}]}]}]})";

struct Buttons : ::testing::Test {
  fltest::HostedModule hosted{fltest::pluginPath("Flarion")};
  host::Host& host = hosted.host;
  std::unique_ptr<host::EffectInstance> bound;
  std::unique_ptr<host::Effect> loose;  // on no layer: the instance cannot be identified

  void SetUp() override { host.project = host::parseProject(kProject, host::installedEffects()); }
  void TearDown() override {
    bound.reset();
    loose.reset();
    EXPECT_EQ(host.leaks(), "");
  }

  host::Effect& boundEffect() {
    std::string error;
    bound = host::EffectInstance::bind(host, *hosted.module, 4, 9, 0, error);
    EXPECT_TRUE(bound) << error;
    setUp(bound->effect());
    EXPECT_EQ(host::loadEffectValues(*bound), PF_Err_NONE);
    return bound->effect();
  }
  host::Effect& looseEffect() {
    loose = std::make_unique<host::Effect>(host, *hosted.module);
    setUp(*loose);
    return *loose;
  }
  static void setUp(host::Effect& e) {
    EXPECT_EQ(e.call(PF_Cmd_GLOBAL_SETUP), PF_Err_NONE);
    EXPECT_EQ(e.call(PF_Cmd_PARAMS_SETUP), PF_Err_NONE);
  }

  void setCachePath(host::Effect& e, const std::string& text) {
    PF_Handle h = host.memory.newHandle(8 + text.size());
    auto* p = static_cast<uint8_t*>(host.memory.lock(h));
    const uint32_t n = uint32_t(text.size());
    std::memcpy(p, "PFLS", 4);
    std::memcpy(p + 4, &n, 4);
    std::memcpy(p + 8, text.data(), text.size());
    host.memory.unlock(h);
    ASSERT_EQ(e.params().setArbValue(kCachePath, h), PF_Err_NONE);
  }
  std::string cachePath(host::Effect& e) {
    PF_Handle h = e.params().arbValue(kCachePath);
    auto* p = static_cast<const uint8_t*>(host.memory.lock(h));
    const std::string text = fl::parseTextBlob(p, host.memory.size(h));
    host.memory.unlock(h);
    return text;
  }
  std::string press(host::Effect& e, int32_t index) {
    std::string message = "not set";
    EXPECT_EQ(host::userChangedParam(e, index, 0.0, &message), PF_Err_NONE);
    return message;
  }
  std::string defaultFolder() const { return hosted.dir.path() + "/Veltrix_Flarion_Cache"; }
};

TEST_F(Buttons, CachePathWritesTable) {
  struct Case {
    std::string before;
    int32_t button;
    std::string after;
  } cases[] = {
      {"", kReset, "\n1"},
      {"/a/b", kReset, "\n1"},
      {"/x\nabc", kReset, "\n1"},
      {"/x\n4294967295", kReset, "\n0"},
      {"/x\n4294967296", kReset, "\n0"},  // saturates as a 32-bit strtoul does
      {"/x\n-1", kReset, "\n0"},
      {"/x\n  7", kReset, "\n8"},
  };
  host::Effect& e = looseEffect();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.before);
    setCachePath(e, c.before);
    const std::string message = press(e, c.button);
    EXPECT_EQ(cachePath(e), c.after);
    EXPECT_EQ(message, "Cache folder reset to the default:\r" + defaultFolder());
  }
}

TEST_F(Buttons, ClearStatePurgesTheInstancesFiles) {
  host::Effect& e = boundEffect();
  const std::string folder = hosted.dir.file("cache");
  const std::string base = folder + "/FL_c4_l9_e0";
  auto state = std::make_shared<fl::SimState>();
  state->particles.resize(2);
  ASSERT_EQ(fl::saveStates(base, {{1, state}, {2, state}}, nullptr), 2);  // frame 0 twice, two hashes
  setCachePath(e, folder + "\n41");
  EXPECT_EQ(press(e, kClearState), "Simulation cache cleared (2 saved states removed).");
  EXPECT_EQ(cachePath(e), folder + "\n42");
  EXPECT_FALSE(fs::exists(base));
  EXPECT_EQ(press(e, kClearState), "Simulation cache cleared (0 saved states removed).");
  EXPECT_EQ(cachePath(e), folder + "\n43");
}

TEST_F(Buttons, UnidentifiedInstanceUsesTheUnknownBase) {
  host::Effect& e = looseEffect();
  const std::string folder = hosted.dir.file("cache");
  auto state = std::make_shared<fl::SimState>();
  ASSERT_EQ(fl::saveStates(folder + "/FL_unknown", {{5, state}}, nullptr), 1);
  setCachePath(e, folder);
  EXPECT_EQ(press(e, kClearState), "Simulation cache cleared (1 saved states removed).");
  EXPECT_EQ(cachePath(e), folder + "\n1");
}

// The default folder's name in the shared temporary folder taken first by a link (to a folder
// with states of the same key), or, in a default folder an older version left open to all, the
// instance's name taken by a link: Clear State deletes nothing through it, whether the Cache Path
// is empty or names the default folder, Browse leaves it, and the log says why.
TEST_F(Buttons, DefaultCacheFolderThatIsALinkIsNotUsed) {
  host::Effect& e = boundEffect();
  const std::string theirs = hosted.dir.file("theirs");
  auto state = std::make_shared<fl::SimState>();
  ASSERT_EQ(fl::saveStates(theirs + "/FL_c4_l9_e0", {{1, state}, {2, state}}, nullptr), 2);
  const std::string instance = defaultFolder() + "/FL_c4_l9_e0";
  struct Layout {
    std::string link, to;
  };
  const Layout layouts[] = {{defaultFolder(), theirs}, {instance, theirs + "/FL_c4_l9_e0"}};
  for (const Layout& l : layouts)
    for (const std::string& folder : {std::string(), defaultFolder(), defaultFolder() + "/"}) {
      SCOPED_TRACE(l.link + " with the Cache Path " + folder);
      fs::remove_all(defaultFolder());
      if (l.link == instance) {
        ASSERT_EQ(::mkdir(defaultFolder().c_str(), 0700), 0);
        ASSERT_EQ(::chmod(defaultFolder().c_str(), 0777), 0);
      }
      fs::create_directory_symlink(l.to, l.link);
      setCachePath(e, folder + "\n5");
      EXPECT_EQ(press(e, kClearState), "Simulation cache cleared (0 saved states removed).");
      EXPECT_EQ(fl::readStateIndex(theirs + "/FL_c4_l9_e0").size(), 2u);
      host.scriptModel.answerDialogs({std::nullopt});
      EXPECT_EQ(press(e, kBrowse), "");
      EXPECT_TRUE(fs::is_symlink(l.link));
      struct stat st{};
      if (l.link == instance) {  // ours: closed to others
        ASSERT_EQ(::lstat(defaultFolder().c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0700u);
      }
    }
  const std::string log = fltest::readText(hosted.dir.file("Flarion.log"));
  for (const Layout& l : layouts)
    EXPECT_NE(log.find("cache folder: " + l.link + " is a symbolic link; no states are saved or loaded there"),
              std::string::npos)
        << log;
}

TEST_F(Buttons, StateWithNothingSimulated) {
  host::Effect& e = boundEffect();
  setCachePath(e, hosted.dir.file("cache"));
  const std::string message = press(e, kState);
  EXPECT_EQ(message.rfind("No simulated frames in memory.\rFrames are simulated", 0), 0u) << message;
  EXPECT_EQ(cachePath(e), hosted.dir.file("cache"));  // Save writes no parameter
  EXPECT_FALSE(fs::exists(hosted.dir.file("cache")));
}

TEST_F(Buttons, BrowseRunsTheDialogScript) {
  host::Effect& e = boundEffect();
  host.scriptModel.answerDialogs({std::string("/chosen/folder"), std::nullopt});
  setCachePath(e, "\n6");
  EXPECT_EQ(press(e, kBrowse), "");
  EXPECT_EQ(cachePath(e), "/chosen/folder\n7");
  const std::string expected =
      "(function(){var f=Folder.selectDialog(\"Choose the Flarion cache folder\",new Folder(\"" + defaultFolder() +
      "\"));return f?f.fsName:\"\";})();";
  EXPECT_EQ(host.scripts.lastText(), expected);
  ASSERT_EQ(host.scriptModel.dialogs().size(), 1u);
  EXPECT_EQ(host.scriptModel.dialogs()[0].prompt, "Choose the Flarion cache folder");
  EXPECT_EQ(host.scriptModel.dialogs()[0].folder, defaultFolder());
  EXPECT_TRUE(fs::is_directory(defaultFolder()));  // made before the dialog opens there

  // Cancelled: the dialog opens in the chosen folder and nothing changes.
  EXPECT_EQ(press(e, kBrowse), "");
  EXPECT_EQ(cachePath(e), "/chosen/folder\n7");
  EXPECT_EQ(host.scriptModel.dialogs().back().folder, "/chosen/folder");
}

// The folder goes into the script as a quoted literal: quotes, backslashes, line separators and
// other non-ASCII text open the dialog at that very folder and cannot add a statement.
TEST_F(Buttons, BrowseQuotesTheFolderItPutsInTheScript) {
  host::Effect& e = boundEffect();
  const std::string folder = hosted.dir.path() + "/q\"u\\o'te \xC3\xA9 \xE2\x80\xA8\t\");app.executeCommand(7);(\"";
  host.scriptModel.answerDialogs({std::nullopt});
  setCachePath(e, folder + "\n2");
  EXPECT_EQ(press(e, kBrowse), "");
  ASSERT_EQ(host.scriptModel.dialogs().size(), 1u);
  EXPECT_EQ(host.scriptModel.dialogs()[0].folder, folder);
  EXPECT_TRUE(host.scriptModel.executedCommands().empty());
  EXPECT_EQ(cachePath(e), folder + "\n2");
}

TEST_F(Buttons, ShadowTypeOnlyUpdatesTheRows) {
  host::Effect& e = boundEffect();
  setCachePath(e, "/x\n3");
  // "Shadow Mapping": the ray-tracing rows turn off, the shadow-map rows on.
  host.project.items[0].comp.layers[0].effects[0].params.at(std::size_t(kShadowType - 1)).value[0] = 2;
  host.calls.clear();
  EXPECT_EQ(press(e, kShadowType), "");
  EXPECT_EQ(cachePath(e), "/x\n3");
  EXPECT_GT(host.calls.count("PF_UpdateParamUI"), 0);
  EXPECT_EQ(host.calls.count("AEGP_"), 0);
  // Another button-less index reads the text and changes nothing.
  EXPECT_EQ(press(e, kCachePath), "");
  EXPECT_EQ(cachePath(e), "/x\n3");
}

// The preset task: the instance is on the comp's second layer, first in its stack with its two
// node effects after it; a node effect on another layer is not the instance's.
TEST_F(Buttons, PresetSchedulesTheSaveOfTheEffectAndItsNodes) {
  host.project = host::parseProject(R"({"version": 1, "items": [
    {"id": 4, "type": "comp", "name": "C", "width": 320, "height": 200, "frameRate": 25, "duration": 8, "layers": [
      {"id": 3, "name": "other", "effects": [{"matchName": "VXFL Force"}]},
      {"id": 9, "name": "fx", "effects": [{"matchName": "VXFL Flarion"}, {"matchName": "VXFL Emitter"},
                                          {"matchName": "VXFL Particle"}]}]}]})",
                                    host::installedEffects());
  host::Effect& e = boundEffect();
  setCachePath(e, "/x\n3");
  EXPECT_EQ(press(e, kPreset), "");
  EXPECT_EQ(cachePath(e), "/x\n3");  // the preset writes no parameter
  const std::string expected =
      "(function(){var c=app.project.itemByID(4);if(!c)return 'no comp';var l=c.layer(2);"
      "var fx=l.property('ADBE Effect Parade');for(var i=1;i<=c.numLayers;i++){c.layer(i).selected=false;}"
      "l.selected=true;for(var j=1;j<=fx.numProperties;j++){fx.property(j).selected=false;}var ids=[1,2,3];"
      "for(var k=0;k<ids.length;k++){if(ids[k]<=fx.numProperties)fx.property(ids[k]).selected=true;}"
      "c.openInViewer();var id=app.findMenuCommandId('Save Animation Preset...');if(!id)id=3075;"
      "app.executeCommand(id);return 'ok';})();";
  const std::vector<host::ScheduledTask> tasks = host.scriptModel.pending();
  ASSERT_EQ(tasks.size(), 1u);
  EXPECT_EQ(tasks[0].text, expected);
  EXPECT_EQ(tasks[0].delayMs, 50);
  EXPECT_FALSE(tasks[0].repeat);
  EXPECT_TRUE(host.scriptModel.executedCommands().empty());  // nothing runs inside the command

  // The task, run by the host after the command: the user's selection is replaced by this
  // effect and its nodes, and the host's command for the name runs (3075 when it has none).
  host::Comp& comp = host.project.items[0].comp;
  comp.layers[0].selected = true;
  comp.layers[0].effects[0].selected = true;
  for (const int32_t found : {0, 2231}) {
    SCOPED_TRACE(found);
    if (found) host.scriptModel.addMenuCommand("Save Animation Preset...", found);
    if (found) {
      ASSERT_EQ(press(e, kPreset), "");
    }
    std::vector<host::ScriptOutcome> ran;
    host::drainScheduledTasks(host, [&ran](const host::ScriptOutcome& o) { ran.push_back(o); });
    ASSERT_EQ(ran.size(), 1u);
    EXPECT_TRUE(ran[0].ok) << ran[0].error;
    EXPECT_EQ(ran[0].result, "ok");
    const host::ExecutedCommand command = host.scriptModel.executed().back();
    EXPECT_EQ(command.id, found ? found : 3075);
    EXPECT_EQ(command.viewerComp, 4);
    EXPECT_EQ(command.selectedLayers, (std::vector<int32_t>{9}));
    // The other layer's effect keeps its own selection; the script only clears the instance's layer.
    EXPECT_EQ(command.selectedEffects,
              (std::vector<host::EffectPlace>{{4, 3, 0}, {4, 9, 0}, {4, 9, 1}, {4, 9, 2}}));
  }
}

// Without its own place in the stack the task would select effect 0, which does not exist:
// nothing is scheduled and the log says why.
TEST_F(Buttons, PresetWithoutOwnIndexSchedulesNothing) {
  host::Effect& e = boundEffect();
  host.faults.failCall("AEGP_GetNewParentStreamRef", A_Err_GENERIC);
  const std::size_t scriptsBefore = host.scripts.runCount();
  EXPECT_EQ(press(e, kPreset), "");
  EXPECT_TRUE(host.scriptModel.pending().empty());
  EXPECT_EQ(host.scripts.runCount(), scriptsBefore);
  const auto lines = fltest::readLines(hosted.dir.file("Flarion.log"));
  ASSERT_FALSE(lines.empty());
  EXPECT_NE(lines.back().find("Preset: the effect's place in its layer's effect stack is unknown"), std::string::npos)
      << lines.back();
  // An instance on no layer schedules nothing either.
  EXPECT_EQ(press(looseEffect(), kPreset), "");
  EXPECT_TRUE(host.scriptModel.pending().empty());
}

TEST(ButtonMessages, SaveAndPurge) {
  EXPECT_EQ(fl::saveStatesMessage(3, 1, "/c/FL_k"), "3 simulation states saved to\r/c/FL_k\r(1 could not be written)");
  EXPECT_EQ(fl::saveStatesMessage(2, 0, "/c/FL_k"), "2 simulation states saved to\r/c/FL_k");
  EXPECT_EQ(fl::saveStatesMessage(0, 2, "/c/FL_k"), "0 simulation states saved to\r/c/FL_k\r(2 could not be written)");
  EXPECT_EQ(fl::saveStatesMessage(0, 0, "/c").rfind("No simulated frames in memory.", 0), 0u);
  EXPECT_EQ(fl::purgeStatesMessage(5), "Simulation cache cleared (5 saved states removed).");
}

TEST(CachePath, FolderAndBase) {
  fltest::TempDir dir;
  fltest::ScopedEnv tmp("TMPDIR", dir.path());
  EXPECT_EQ(fl::cacheFolder(""), dir.path() + "/Veltrix_Flarion_Cache");
  EXPECT_EQ(fl::cacheFolder("\n12"), dir.path() + "/Veltrix_Flarion_Cache");
  EXPECT_EQ(fl::cacheFolder("/a/b\n12"), "/a/b");
  EXPECT_EQ(fl::cacheFolder("/a/b"), "/a/b");
  EXPECT_EQ(fl::cacheFileBase("/a/b/\n1", "c1_l2_e0"), "/a/b/FL_c1_l2_e0");
  EXPECT_EQ(fl::cacheFileBase("", "unknown"), dir.path() + "/Veltrix_Flarion_Cache/FL_unknown");
  // Where states go: in the default folder, left empty or named by its path, both it and the
  // instance's folder private to this user, made only to be written to; a chosen folder as it is.
  const std::string cache = dir.path() + "/Veltrix_Flarion_Cache";
  for (const std::string& folder : {std::string(), cache, cache + "/", dir.path() + "//Veltrix_Flarion_Cache/."}) {
    SCOPED_TRACE(folder);
    EXPECT_TRUE(fl::isDefaultCacheFolder(folder));
    fs::remove_all(cache);
    const std::string base = fl::cacheFileBase(folder + "\n3", "k");
    EXPECT_EQ(fl::usableCacheFileBase(base, fl::CacheUse::Read), base);
    EXPECT_FALSE(fs::exists(cache));
    EXPECT_EQ(fl::usableCacheFileBase(base, fl::CacheUse::Write), base);
    for (const std::string& made : {cache, cache + "/FL_k"}) {
      struct stat st{};
      ASSERT_EQ(::lstat(made.c_str(), &st), 0);
      EXPECT_TRUE(S_ISDIR(st.st_mode));
      EXPECT_EQ(st.st_mode & 0777, 0700u);
    }
  }
  for (const std::string& folder : {cache + "/sub", cache + "2", dir.path()})
    EXPECT_FALSE(fl::isDefaultCacheFolder(folder)) << folder;
  EXPECT_EQ(fl::usableCacheFileBase("/a/b/FL_k", fl::CacheUse::Write), "/a/b/FL_k");
  EXPECT_FALSE(fs::exists("/a/b"));
  fs::remove_all(cache);
  fltest::writeText(cache, "");
  for (const fl::CacheUse use : {fl::CacheUse::Read, fl::CacheUse::Write}) {
    EXPECT_EQ(fl::usableCacheFileBase(fl::cacheFileBase("", "k"), use), "");
    EXPECT_EQ(fl::usableCacheFileBase("/a/b/FL_k", use), "/a/b/FL_k");
    EXPECT_EQ(fl::usableCacheFileBase("", use), "");
  }
  EXPECT_EQ(fl::parseCachePath("/a\n41").counter, 41u);
  EXPECT_EQ(fl::parseCachePath("/a").counter, 0u);
  EXPECT_EQ(fl::parseCachePath("/a\n").counter, 0u);
}

}  // namespace
