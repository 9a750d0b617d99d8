#include "sim/state_files.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstring>
#include <filesystem>

#include "platform/files.h"
#include "support/support.h"

namespace {

namespace fs = std::filesystem;

std::shared_ptr<fl::SimState> filledState(int64_t frame, std::size_t particles) {
  auto s = std::make_shared<fl::SimState>();
  s->frame = frame;
  for (std::size_t i = 0; i < particles; ++i) {
    fl::SimParticle p;
    p.spawn.id = uint32_t(1000 + i);
    p.spawn.birthTime = 0.25 * double(i);
    p.spawn.emitterOrigin = {1, 2, float(i)};
    p.position[1] = float(i) + 0.5f;
    p.velocity[2] = -3;
    p.age = 0.125f;
    p.emitter = int32_t(i % 2);
    s->particles.push_back(p);
  }
  return s;
}

std::vector<uint8_t> fileBytes(const std::string& path) {
  std::vector<uint8_t> bytes;
  EXPECT_TRUE(fl::readWholeFile(path, bytes)) << path;
  return bytes;
}

void writeBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
  ASSERT_TRUE(fl::writeFileReplace(path, bytes.data(), bytes.size()));
}

// Every frame hash is 100 + frame unless a test changes it.
uint64_t hashNow(int64_t frame) { return uint64_t(100 + frame); }

std::size_t filesIn(const std::string& folder) {
  return std::size_t(std::distance(fs::directory_iterator(folder), fs::directory_iterator()));
}

TEST(StateFiles, RoundTripAndFileLayout) {
  fltest::TempDir dir;
  const std::string folder = dir.file("FL_key");
  const auto s = filledState(12, 3);
  int32_t failed = -1;
  EXPECT_EQ(fl::saveStates(folder, {{112, s}}, &failed), 1);
  EXPECT_EQ(failed, 0);
  EXPECT_EQ(fl::stateFileName(112, 12), "s_0000000000000070_12.fls");
  EXPECT_EQ(fl::stateFileName(0xfedcba9876543210ull, -5), "s_fedcba9876543210_-5.fls");

  const auto bytes = fileBytes(folder + "/s_0000000000000070_12.fls");
  ASSERT_EQ(bytes.size(), 32u + 296u * 3u);
  const uint8_t header[32] = {'F', 'L', 'S', 'T', 5, 0, 0, 0, 0x28, 1, 0, 0, 3, 0, 0, 0,
                              12,  0,   0,   0,   0, 0, 0, 0, 112,  0, 0, 0, 0, 0, 0, 0};
  EXPECT_EQ(std::memcmp(bytes.data(), header, 32), 0);
  EXPECT_EQ(std::memcmp(bytes.data() + 32 + 296, &s->particles[1], 296), 0);
  const uint8_t index[16] = {12, 0, 0, 0, 0, 0, 0, 0, 112, 0, 0, 0, 0, 0, 0, 0};
  const auto idx = fileBytes(folder + "/states.idx");
  ASSERT_EQ(idx.size(), 16u);
  EXPECT_EQ(std::memcmp(idx.data(), index, 16), 0);

  const auto loaded = fl::loadSavedState(folder, hashNow, 20, 0);
  ASSERT_NE(loaded, nullptr);
  EXPECT_EQ(loaded->frame, 12);
  ASSERT_EQ(loaded->particles.size(), 3u);
  EXPECT_EQ(std::memcmp(loaded->particles.data(), s->particles.data(), 3 * 296), 0);
  EXPECT_EQ(fl::loadSavedState(folder, hashNow, 11, 0), nullptr);
  EXPECT_EQ(fl::loadSavedState(
                folder, [](int64_t) { return uint64_t(1); }, 20, 0),
            nullptr);
  EXPECT_EQ(fl::loadSavedState("", hashNow, 20, 0), nullptr);
}

TEST(StateFiles, SavingTwiceWritesNothingAndCountsAll) {
  fltest::TempDir dir;
  const std::string folder = dir.file("FL_key");
  const std::vector<fl::HashedState> states = {
      {101, filledState(1, 1)}, {102, filledState(2, 2)}, {102, filledState(2, 2)}, {0, nullptr}};
  int32_t failed = -1;
  EXPECT_EQ(fl::saveStates(folder, states, &failed), 3);  // the repeat is written once
  EXPECT_EQ(failed, 0);
  EXPECT_EQ(fileBytes(folder + "/states.idx").size(), 32u);
  fs::remove(folder + "/s_0000000000000065_1.fls");  // a listed state is not written again
  EXPECT_EQ(fl::saveStates(folder, states, &failed), 3);
  EXPECT_EQ(failed, 0);
  EXPECT_EQ(fileBytes(folder + "/states.idx").size(), 32u);
  EXPECT_FALSE(fs::exists(folder + "/s_0000000000000065_1.fls"));
}

// What a shared cache folder may hold at the name of the index or of a state file instead of
// what this code wrote: each is opened without blocking and sized before anything is read, so
// load, save and purge return at once, allocate nothing for it and say so in the log.
// A link is never followed, whatever it leads to: a file of someone else's that holds just what
// ours would ("theirs" beside the folder), or nothing yet.
enum class Hostile {
  Fifo,
  DevZero,
  Sparse4GB,
  Folder,
  HeaderPastItsEnd,
  HeaderShortOfItsEnd,
  LinkToTheirs,
  DanglingLink
};

// Where the links lead: beside the instance's folder.
std::string theirs(const std::string& path) { return fs::path(path).parent_path().parent_path() / "theirs"; }

void putHostile(const std::string& path, Hostile kind, const std::vector<uint8_t>& goodState) {
  const std::vector<uint8_t> record = {1, 0, 0, 0, 0, 0, 0, 0, 101, 0, 0, 0, 0, 0, 0, 0};  // an index of frame 1
  fs::remove(path);
  fs::remove(theirs(path));
  switch (kind) {
    case Hostile::Fifo: ASSERT_EQ(::mkfifo(path.c_str(), 0666), 0); break;
    case Hostile::DevZero: fs::create_symlink("/dev/zero", path); break;
    case Hostile::LinkToTheirs:
      writeBytes(theirs(path), goodState.empty() ? record : goodState);
      fs::create_symlink(theirs(path), path);
      break;
    case Hostile::DanglingLink: fs::create_symlink(theirs(path), path); break;
    case Hostile::Sparse4GB:
      fltest::writeText(path, "");
      fs::resize_file(path, uint64_t(4) << 30);
      break;
    case Hostile::Folder: fs::create_directory(path); break;
    case Hostile::HeaderPastItsEnd: {  // the header counts one particle more than the file holds
      auto bytes = goodState;
      bytes[12] = uint8_t(bytes[12] + 1);
      writeBytes(path, bytes);
      break;
    }
    case Hostile::HeaderShortOfItsEnd: {  // a good state, then 4 GB of nothing
      writeBytes(path, goodState);
      fs::resize_file(path, uint64_t(4) << 30);
      break;
    }
  }
}

const Hostile kNotAFile[] = {Hostile::Fifo,   Hostile::DevZero,      Hostile::Sparse4GB,
                             Hostile::Folder, Hostile::LinkToTheirs, Hostile::DanglingLink};
const Hostile kHostile[] = {Hostile::Fifo,         Hostile::DevZero,          Hostile::Sparse4GB,
                            Hostile::Folder,       Hostile::HeaderPastItsEnd, Hostile::HeaderShortOfItsEnd,
                            Hostile::LinkToTheirs, Hostile::DanglingLink};

// What a link leads to is as it was: the same bytes, or still nothing.
void expectTheirsUntouched(const std::string& path, Hostile kind, const std::vector<uint8_t>& before) {
  if (kind == Hostile::LinkToTheirs) {
    EXPECT_EQ(fileBytes(theirs(path)), before);
  }
  if (kind == Hostile::DanglingLink) {
    EXPECT_FALSE(fs::exists(theirs(path)));
  }
}

long maxResidentKb() {
  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

TEST(StateFiles, HostileIndexIsPassedOverByLoadSaveAndPurge) {
  fltest::TempDir dir;
  fltest::ScopedEnv logHere("TMPDIR", dir.path());
  const long residentBefore = maxResidentKb();
  for (const Hostile kind : kNotAFile) {
    SCOPED_TRACE(int(kind));
    const std::string folder = dir.file("FL_" + std::to_string(int(kind)));
    ASSERT_EQ(fl::saveStates(folder, {{102, filledState(2, 1)}}, nullptr), 1);
    const std::string index = folder + "/states.idx";
    putHostile(index, kind, {});
    const fs::file_type type = fs::symlink_status(index).type();
    const std::vector<uint8_t> theirsBefore =
        kind == Hostile::LinkToTheirs ? fileBytes(theirs(index)) : std::vector<uint8_t>();
    fs::remove(dir.file("Flarion.log"));

    EXPECT_EQ(fl::loadSavedState(folder, hashNow, 10, 0), nullptr);
    int32_t failed = -1;
    EXPECT_EQ(fl::saveStates(folder, {{103, filledState(3, 1)}}, &failed), 0);
    EXPECT_EQ(failed, 1);
    EXPECT_FALSE(fs::exists(folder + "/" + fl::stateFileName(103, 3)));  // nothing written beside it
    // Refused, in the log, and left as it was.
    EXPECT_NE(fltest::readText(dir.file("Flarion.log")).find("saved states: " + index), std::string::npos);
    EXPECT_EQ(fs::symlink_status(index).type(), type);
    if (kind == Hostile::Sparse4GB) {
      EXPECT_EQ(fs::file_size(index), uint64_t(4) << 30);
    }
    expectTheirsUntouched(index, kind, theirsBefore);
    // Purge takes the index away whatever it is, but deletes only what a readable one lists.
    EXPECT_EQ(fl::purgeSavedStates(folder), 0);
    EXPECT_TRUE(kind == Hostile::Folder || !fs::exists(fs::symlink_status(index)));
    expectTheirsUntouched(index, kind, theirsBefore);
  }
  // Nothing of the 4 GB files was held in memory.
  EXPECT_LT(maxResidentKb() - residentBefore, 64 * 1024);
}

TEST(StateFiles, HostileStateFileIsPassedOverForTheNextListed) {
  fltest::TempDir dir;
  fltest::ScopedEnv logHere("TMPDIR", dir.path());
  const long residentBefore = maxResidentKb();
  for (const Hostile kind : kHostile) {
    SCOPED_TRACE(int(kind));
    const std::string folder = dir.file("FL_" + std::to_string(int(kind)));
    ASSERT_EQ(fl::saveStates(folder, {{102, filledState(2, 1)}, {104, filledState(4, 2)}}, nullptr), 2);
    const std::string newest = folder + "/" + fl::stateFileName(104, 4);
    putHostile(newest, kind, fileBytes(newest));
    const std::vector<uint8_t> theirsBefore =
        kind == Hostile::LinkToTheirs ? fileBytes(theirs(newest)) : std::vector<uint8_t>();
    fs::remove(dir.file("Flarion.log"));

    const auto loaded = fl::loadSavedState(folder, hashNow, 10, 0);
    ASSERT_NE(loaded, nullptr);
    EXPECT_EQ(loaded->frame, 2);
    EXPECT_NE(fltest::readText(dir.file("Flarion.log")).find("saved states: " + newest), std::string::npos);
    int32_t failed = -1;
    EXPECT_EQ(fl::saveStates(folder, {{104, filledState(4, 2)}, {105, filledState(5, 1)}}, &failed), 2);  // listed, or new
    EXPECT_EQ(failed, 0);
    // A new state over a link replaces the link.
    const std::string overLink = folder + "/" + fl::stateFileName(106, 6);
    fs::create_symlink(theirs(newest), overLink);
    EXPECT_EQ(fl::saveStates(folder, {{106, filledState(6, 1)}}, nullptr), 1);
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(overLink)));
    expectTheirsUntouched(newest, kind, theirsBefore);
    EXPECT_EQ(fl::purgeSavedStates(folder), kind == Hostile::Folder ? 3 : 4);
    expectTheirsUntouched(newest, kind, theirsBefore);
  }
  EXPECT_LT(maxResidentKb() - residentBefore, 64 * 1024);
}

// A state is passed over whole for one particle no simulation can go on from (the next older is
// loaded, as with any invalid file), with a log line naming its file; values that are merely
// large, or at the ends of the tint amount's range, are states like any other.
TEST(StateFiles, UnsoundParticlesArePassedOverWithTheirFile) {
  fltest::TempDir dir;
  fltest::ScopedEnv logHere("TMPDIR", dir.path());
  struct Case {
    const char* what;
    void (*spoil)(fl::SimParticle&);
    const char* logged;  // null: loaded
  };
  const Case cases[] = {
      {"NaN colour", [](fl::SimParticle& p) { p.spawn.color.x = std::nanf(""); }, "a number that is not finite"},
      {"infinite tint", [](fl::SimParticle& p) { p.spawn.tint.y = -INFINITY; }, "a number that is not finite"},
      {"NaN size", [](fl::SimParticle& p) { p.spawn.size = std::nan(""); }, "a number that is not finite"},
      {"infinite emitter time", [](fl::SimParticle& p) { p.spawn.emitterTime = INFINITY; },
       "a number that is not finite"},
      {"NaN rotation", [](fl::SimParticle& p) { p.spawn.followRotation[8] = std::nanf(""); },
       "a number that is not finite"},
      {"infinite random", [](fl::SimParticle& p) { p.spawn.randomC = INFINITY; }, "a number that is not finite"},
      {"NaN velocity", [](fl::SimParticle& p) { p.velocity[1] = std::nanf(""); }, "a number that is not finite"},
      {"tint amount 3e38", [](fl::SimParticle& p) { p.spawn.tintAmount = 3e38f; }, "a tint amount outside 0 to 1"},
      {"tint amount -0.5", [](fl::SimParticle& p) { p.spawn.tintAmount = -0.5f; }, "a tint amount outside 0 to 1"},
      {"tint amount 1, tint 3e38", [](fl::SimParticle& p) { p.spawn.tintAmount = 1, p.spawn.tint.x = 3e38f; }, nullptr},
      {"colour -3e38", [](fl::SimParticle& p) { p.spawn.color.z = -3e38f; }, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string folder = dir.file("FL_key");
    fs::remove_all(folder);
    auto spoilt = filledState(4, 3);
    c.spoil(spoilt->particles[2]);
    ASSERT_EQ(fl::saveStates(folder, {{102, filledState(2, 1)}, {104, spoilt}}, nullptr), 2);
    fs::remove(dir.file("Flarion.log"));
    const auto loaded = fl::loadSavedState(folder, hashNow, 10, 0);
    ASSERT_NE(loaded, nullptr);
    EXPECT_EQ(loaded->frame, c.logged ? 2 : 4);
    const std::string log = fs::exists(dir.file("Flarion.log")) ? fltest::readText(dir.file("Flarion.log")) : "";
    const std::string said = c.logged ? "saved states: " + folder + "/" + fl::stateFileName(104, 4) + " holds " +
                                            c.logged + " in particle 2; passed over\n"
                                      : "";
    EXPECT_EQ(log.substr(std::min<std::size_t>(log.size(), 20)), said);  // after the time stamp
  }
}

// An index of more records than any cache names is passed over whole, not read.
TEST(StateFiles, IndexOfMoreThanAMillionRecords) {
  fltest::TempDir dir;
  const std::string folder = dir.file("FL_key");
  ASSERT_EQ(fl::saveStates(folder, {{102, filledState(2, 1)}}, nullptr), 1);
  fs::resize_file(folder + "/states.idx", (uint64_t(1) << 20) * 16);
  EXPECT_EQ(fl::readStateIndex(folder).size(), std::size_t(1) << 20);
  // A full index takes no more records: saving never makes an index a load would pass over.
  int32_t failed = -1;
  EXPECT_EQ(fl::saveStates(folder, {{104, filledState(4, 2)}}, &failed), 0);
  EXPECT_EQ(failed, 1);
  EXPECT_EQ(fs::file_size(folder + "/states.idx"), (uint64_t(1) << 20) * 16);
  EXPECT_FALSE(fs::exists(folder + "/" + fl::stateFileName(104, 4)));
  EXPECT_EQ(fl::loadSavedState(folder, hashNow, 10, 0)->frame, 2);
  fs::resize_file(folder + "/states.idx", (uint64_t(1) << 20) * 16 + 16);
  EXPECT_TRUE(fl::readStateIndex(folder).empty());
  EXPECT_EQ(fl::loadSavedState(folder, hashNow, 10, 0), nullptr);
}

TEST(StateFiles, FolderThatCannotBeMade) {
  fltest::TempDir dir;
  fltest::writeText(dir.file("plain"), "x");
  int32_t failed = -1;
  EXPECT_EQ(fl::saveStates(dir.file("plain/FL_key"), {{1, filledState(1, 1)}, {0, nullptr}}, &failed), 0);
  EXPECT_EQ(failed, 2);
  EXPECT_EQ(fl::saveStates("", {{1, filledState(1, 1)}}, &failed), 0);
  EXPECT_EQ(failed, 1);
}

TEST(StateFiles, InvalidFilesArePassedOver) {
  fltest::TempDir dir;
  const std::string folder = dir.file("FL_key");
  ASSERT_EQ(fl::saveStates(folder, {{104, filledState(4, 2)}, {106, filledState(6, 2)}, {108, filledState(8, 2)}}, nullptr), 3);
  const std::string f8 = folder + "/" + fl::stateFileName(108, 8);
  const std::string f6 = folder + "/" + fl::stateFileName(106, 6);
  auto bytes = fileBytes(f8);
  bytes.push_back(0);  // one byte too many
  writeBytes(f8, bytes);
  fs::remove(f6);  // listed, but gone
  EXPECT_EQ(fl::loadSavedState(folder, hashNow, 10, 0)->frame, 4);

  // Header faults, one at a time, on the file of frame 4.
  const auto good = fileBytes(folder + "/" + fl::stateFileName(104, 4));
  struct Fault {
    std::size_t at;
    uint8_t value;
  } faults[] = {{0, 'X'}, {4, 4}, {8, 0}, {12, 3}, {16, 5}, {24, 1}};
  for (const auto& f : faults) {
    auto bad = good;
    bad[f.at] = f.value;
    writeBytes(folder + "/" + fl::stateFileName(104, 4), bad);
    EXPECT_EQ(fl::loadSavedState(folder, hashNow, 10, 0), nullptr) << "byte " << f.at;
  }
  std::vector<uint8_t> shortFile(good.begin(), good.begin() + 31);
  writeBytes(folder + "/" + fl::stateFileName(104, 4), shortFile);
  EXPECT_EQ(fl::loadSavedState(folder, hashNow, 10, 0), nullptr);
}

TEST(StateFiles, EmptyStateAndPartialIndex) {
  fltest::TempDir dir;
  const std::string folder = dir.file("FL_key");
  ASSERT_EQ(fl::saveStates(folder, {{102, filledState(2, 0)}}, nullptr), 1);
  EXPECT_EQ(fileBytes(folder + "/" + fl::stateFileName(102, 2)).size(), 32u);
  auto idx = fileBytes(folder + "/states.idx");
  idx.resize(idx.size() + 9, 0xAB);  // a trailing partial record
  writeBytes(folder + "/states.idx", idx);
  ASSERT_EQ(fl::readStateIndex(folder).size(), 1u);
  const auto loaded = fl::loadSavedState(folder, hashNow, 2, 2);
  ASSERT_NE(loaded, nullptr);
  EXPECT_TRUE(loaded->particles.empty());
  EXPECT_TRUE(fl::readStateIndex(dir.file("none")).empty());
}

// A save cut short inside a record (a full disk) leaves part of one behind; the records saved
// after it must still be whole records at their places.
TEST(StateFiles, SaveAfterAPartialRecordKeepsTheIndexAligned) {
  fltest::TempDir dir;
  const std::string folder = dir.file("FL_key");
  ASSERT_EQ(fl::saveStates(folder, {{101, filledState(1, 1)}}, nullptr), 1);
  auto idx = fileBytes(folder + "/states.idx");
  idx.resize(idx.size() + 9, 0xAB);
  writeBytes(folder + "/states.idx", idx);
  int32_t failed = -1;
  ASSERT_EQ(fl::saveStates(folder, {{103, filledState(3, 2)}, {104, filledState(4, 1)}}, &failed), 2);
  EXPECT_EQ(failed, 0);
  EXPECT_EQ(fileBytes(folder + "/states.idx").size(), 48u);
  const auto records = fl::readStateIndex(folder);
  ASSERT_EQ(records.size(), 3u);
  const int64_t frames[3] = {1, 3, 4};
  for (std::size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(records[i].frame, frames[i]);
    EXPECT_EQ(records[i].hash, hashNow(frames[i]));
  }
  EXPECT_EQ(fl::loadSavedState(folder, hashNow, 3, 3)->particles.size(), 2u);
  // Appending goes on as before once the index is whole again.
  ASSERT_EQ(fl::saveStates(folder, {{105, filledState(5, 1)}}, nullptr), 1);
  EXPECT_EQ(fl::readStateIndex(folder).back().frame, 5);
  EXPECT_EQ(fl::purgeSavedStates(folder), 4);
}

TEST(StateFiles, OneFrameListedWithTwoHashes) {
  fltest::TempDir dir;
  const std::string folder = dir.file("FL_key");
  ASSERT_EQ(fl::saveStates(folder, {{105, filledState(5, 1)}, {999, filledState(5, 2)}, {103, filledState(3, 1)}}, nullptr), 3);
  EXPECT_EQ(fl::loadSavedState(folder, hashNow, 9, 0)->particles.size(), 1u);
  auto changed = [](int64_t frame) { return frame == 5 ? uint64_t(999) : hashNow(frame); };
  EXPECT_EQ(fl::loadSavedState(folder, changed, 9, 0)->particles.size(), 2u);
}

TEST(StateFiles, Purge) {
  fltest::TempDir dir;
  const std::string folder = dir.file("FL_key");
  ASSERT_EQ(fl::saveStates(folder, {{101, filledState(1, 1)}, {102, filledState(2, 1)}, {103, filledState(3, 1)}}, nullptr), 3);
  fs::remove(folder + "/" + fl::stateFileName(102, 2));
  EXPECT_EQ(fl::purgeSavedStates(folder), 2);
  EXPECT_FALSE(fs::exists(folder));

  ASSERT_EQ(fl::saveStates(folder, {{101, filledState(1, 1)}}, nullptr), 1);
  fltest::writeText(folder + "/mine.txt", "kept");
  EXPECT_EQ(fl::purgeSavedStates(folder), 1);
  EXPECT_EQ(filesIn(folder), 1u);  // an unlisted file keeps the folder
  EXPECT_EQ(fl::purgeSavedStates(""), 0);
}

}  // namespace
