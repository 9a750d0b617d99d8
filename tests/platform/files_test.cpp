#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "platform/files.h"
#include "support/support.h"

namespace {

TEST(Files, JoinPath) {
  struct {
    const char* folder;
    const char* name;
    const char* joined;
  } cases[] = {
      {"", "a.txt", "a.txt"},
      {"/x/", "a.txt", "/x/a.txt"},
      {"/x", "a.txt", "/x/a.txt"},
      {"C:\\x\\", "a.txt", "C:\\x\\a.txt"},
  };
  for (const auto& c : cases) EXPECT_EQ(fl::joinPath(c.folder, c.name), c.joined);
}

TEST(Files, TempFolderDropsTrailingSeparators) {
  fltest::TempDir dir;
  {
    fltest::ScopedEnv env("TMPDIR", dir.path() + "///");
    EXPECT_EQ(fl::tempFolderUtf8(), dir.path());
  }
  {
    fltest::ScopedEnv env("TMPDIR", "");
    EXPECT_EQ(fl::tempFolderUtf8(), "/tmp");
  }
  {
    fltest::ScopedEnv env("TMPDIR", "/");
    EXPECT_EQ(fl::tempFolderUtf8(), "/");
  }
}

TEST(Files, MakeDirectories) {
  fltest::TempDir dir;
  const std::string deep = dir.path() + "/a/b//c";
  EXPECT_TRUE(fl::makeDirectories(deep));
  struct stat st{};
  EXPECT_EQ(::stat((dir.path() + "/a/b").c_str(), &st), 0);
  EXPECT_TRUE(fl::makeDirectories(deep));  // already there
  fltest::writeText(dir.file("file"), "x");
  EXPECT_FALSE(fl::makeDirectories(dir.file("file")));
  EXPECT_FALSE(fl::makeDirectories(""));
}

// The default cache folder's guard: made private when missing, closed to others when ours, and
// refused, without waiting or changing anything, when what is at the name is not a folder of ours;
// the check alone makes nothing.
TEST(PrivateFolder, MadeOrClosedOrRefused) {
  fltest::TempDir dir;
  ASSERT_EQ(::mkdir(dir.file("theirs").c_str(), 0700), 0);
  ASSERT_EQ(::chmod(dir.file("theirs").c_str(), 0777), 0);
  struct Case {
    const char* name;
    void (*put)(const fltest::TempDir&, const std::string& path);
    const char* refusal;  // null: usable
  } cases[] = {
      {"missing", [](const fltest::TempDir&, const std::string&) {}, nullptr},
      {"ours, open to all",
       [](const fltest::TempDir&, const std::string& p) {
         EXPECT_EQ(::mkdir(p.c_str(), 0700), 0);
         EXPECT_EQ(::chmod(p.c_str(), 0777), 0);
       },
       nullptr},
      {"link to a folder",
       [](const fltest::TempDir& d, const std::string& p) {
         EXPECT_EQ(::symlink(d.file("theirs").c_str(), p.c_str()), 0);
       },
       "is a symbolic link"},
      {"dangling link",
       [](const fltest::TempDir& d, const std::string& p) {
         EXPECT_EQ(::symlink(d.file("none").c_str(), p.c_str()), 0);
       },
       "is a symbolic link"},
      {"file", [](const fltest::TempDir&, const std::string& p) { fltest::writeText(p, "x"); }, "is not a folder"},
      {"FIFO", [](const fltest::TempDir&, const std::string& p) { EXPECT_EQ(::mkfifo(p.c_str(), 0666), 0); },
       "is not a folder"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = dir.file(std::string("cache ") + c.name);
    c.put(dir, path);
    std::string why;
    const fl::PrivateFolder checked = fl::checkPrivateFolder(path, why);
    EXPECT_EQ(checked, c.refusal ? fl::PrivateFolder::Refused
                       : std::strcmp(c.name, "missing") == 0 ? fl::PrivateFolder::Missing
                                                             : fl::PrivateFolder::Ours);
    ASSERT_EQ(fl::makePrivateFolder(path, why), c.refusal == nullptr) << why;
    struct stat st{};
    if (!c.refusal) {
      ASSERT_EQ(::lstat(path.c_str(), &st), 0);
      EXPECT_TRUE(S_ISDIR(st.st_mode));
      EXPECT_EQ(st.st_mode & 0777, 0700u);
    } else {
      EXPECT_EQ(why, c.refusal);
    }
  }
  struct stat st{};
  ASSERT_EQ(::stat(dir.file("theirs").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0777u);  // what a link led to is as it was
  EXPECT_FALSE(std::filesystem::exists(dir.file("none")));
  std::string why;
  EXPECT_FALSE(fl::makePrivateFolder(dir.file("no/parent"), why));
  EXPECT_EQ(why.rfind("cannot be made", 0), 0u) << why;
}

// Another user's folder is refused and left as it is: as root, one made here and given away; as
// anyone else, the root folder, which is root's.
TEST(PrivateFolder, AnotherUsersIsRefused) {
  fltest::TempDir dir;
  std::string path = "/";
  uid_t owner = 0;
  if (::geteuid() == 0) {
    path = dir.file("cache");
    owner = 65534;
    ASSERT_EQ(::mkdir(path.c_str(), 0777), 0);
    ASSERT_EQ(::chown(path.c_str(), owner, owner), 0);
  }
  struct stat before{};
  ASSERT_EQ(::stat(path.c_str(), &before), 0);
  ASSERT_EQ(before.st_uid, owner);
  std::string why;
  EXPECT_EQ(fl::checkPrivateFolder(path, why), fl::PrivateFolder::Refused);
  EXPECT_EQ(why, "belongs to another user");
  why.clear();
  EXPECT_FALSE(fl::makePrivateFolder(path, why));
  EXPECT_EQ(why, "belongs to another user");
  struct stat after{};
  ASSERT_EQ(::stat(path.c_str(), &after), 0);
  EXPECT_EQ(after.st_uid, owner);
  EXPECT_EQ(after.st_mode, before.st_mode);
}

// Appending and reading never follow a link: what it leads to keeps its bytes, a dangling one
// makes nothing.
TEST(Files, AppendAndReadRefuseLinks) {
  fltest::TempDir dir;
  fltest::writeText(dir.file("theirs"), "0123456789abcdef");
  ASSERT_EQ(::symlink(dir.file("theirs").c_str(), dir.file("link").c_str()), 0);
  ASSERT_EQ(::symlink(dir.file("none").c_str(), dir.file("dangling").c_str()), 0);
  for (const char* name : {"link", "dangling"}) {
    SCOPED_TRACE(name);
    EXPECT_FALSE(fl::appendRegularFile(dir.file(name), "more", 4));
    fl::RegularFileReader reader(dir.file(name));
    EXPECT_FALSE(reader.opened());
    EXPECT_FALSE(reader.missing());
  }
  EXPECT_EQ(fltest::readText(dir.file("theirs")), "0123456789abcdef");
  EXPECT_FALSE(std::filesystem::exists(dir.file("none")));
  EXPECT_TRUE(fl::appendRegularFile(dir.file("ours"), "more", 4));
  EXPECT_TRUE(fl::appendRegularFile(dir.file("ours"), "!", 1));
  EXPECT_EQ(fltest::readText(dir.file("ours")), "more!");
}

TEST(Files, ReadWholeFile) {
  fltest::TempDir dir;
  std::vector<uint8_t> bytes{1, 2, 3};
  fltest::writeText(dir.file("empty"), "");
  EXPECT_TRUE(fl::readWholeFile(dir.file("empty"), bytes));
  EXPECT_TRUE(bytes.empty());
  EXPECT_FALSE(fl::readWholeFile(dir.file("missing"), bytes));
  // A folder is not a file that can be opened, not even an empty one.
  bytes = {1};
  EXPECT_EQ(fl::openFileUtf8(dir.path(), "rb"), nullptr);
  EXPECT_FALSE(fl::readWholeFile(dir.path(), bytes));
  EXPECT_TRUE(bytes.empty());

  std::string big(200000, 'q');
  big[199999] = 'z';
  fltest::writeText(dir.file("big"), big);
  ASSERT_TRUE(fl::readWholeFile(dir.file("big"), bytes));
  EXPECT_EQ(std::string(bytes.begin(), bytes.end()), big);
}

TEST(Files, LineReaderGivesWholeLines) {
  fltest::TempDir dir;
  // Short lines, a line longer than the reader's buffer, and no line feed at the end.
  std::string text;
  for (int i = 0; i < 100000; ++i) text += "line " + std::to_string(i) + "\n";
  text += std::string(3 << 20, 'y') + "\n";
  for (int i = 0; i < 100000; ++i) text += "more " + std::to_string(i) + "\n";
  text += "end";
  fltest::writeText(dir.file("text"), text);
  struct {
    uint64_t size;  // the length the reader is told
    std::size_t expected;
  } cases[] = {{text.size(), text.size()}, {1000, 1000}, {text.size() + 50, text.size()}, {0, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.size);
    fl::FileLineReader reader(dir.file("text"), c.size);
    ASSERT_TRUE(reader.opened());
    std::string read;
    const char* piece = nullptr;
    for (int64_t n; (n = reader.next(piece)) > 0;) {
      read.append(piece, std::size_t(n));
      // Every piece ends at a line end, except where the bytes end.
      if (read.size() < c.expected) {
        EXPECT_EQ(piece[n - 1], '\n');
      }
    }
    EXPECT_FALSE(reader.failed());
    EXPECT_EQ(read, text.substr(0, c.expected));
  }
  EXPECT_FALSE(fl::FileLineReader(dir.file("missing"), 10).opened());
  // A folder is not read.
  fl::FileLineReader folder(dir.path(), 10);
  const char* piece = nullptr;
  EXPECT_EQ(folder.next(piece), 0);
  EXPECT_TRUE(folder.failed() || !folder.opened());
}

// A file that does not open says why: the system's reason, or what is there instead.
TEST(Files, LineReaderSaysWhyAFileDidNotOpen) {
  fltest::TempDir dir;
  fltest::writeText(dir.file("text"), "v 0 0 0\n");
  fltest::writeText(dir.file("locked"), "v 0 0 0\n");
  ASSERT_EQ(::chmod(dir.file("locked").c_str(), 0), 0);
  const bool superuser = ::geteuid() == 0;  // permissions do not stop the superuser
  const struct {
    std::string path, failure;
  } cases[] = {
      {dir.file("missing"), "No such file or directory"},
      {dir.file("text/inner"), "Not a directory"},
      {dir.path(), "not a regular file"},
      {dir.file("locked"), superuser ? "" : "Permission denied"},
      {dir.file("text"), ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    fl::FileLineReader reader(c.path, 8);
    EXPECT_EQ(reader.opened(), c.failure.empty());
    EXPECT_EQ(reader.failure(), c.failure);
  }
}

// A path that names a pipe by the time it is opened (it was a file when its status was read)
// is refused: reading it would wait for a writer that may never come.
TEST(Files, LineReaderRefusesWhatIsNotAFile) {
  fltest::TempDir dir;
  const std::string pipe = dir.file("pipe");
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
  {
    // With a writer holding the pipe open, opening it does not wait.
    const int writer = ::open(pipe.c_str(), O_RDWR | O_NONBLOCK);
    ASSERT_GE(writer, 0);
    ASSERT_EQ(::write(writer, "f 1 2 3\n", 8), 8);
    fl::FileLineReader reader(pipe, 8);
    const bool opened = reader.opened();
    ::close(writer);
    ASSERT_FALSE(opened);
  }
  // Without a writer, neither opening nor reading waits.
  fl::FileLineReader reader(pipe, 8);
  EXPECT_FALSE(reader.opened());
  const char* piece = nullptr;
  EXPECT_EQ(reader.next(piece), 0);
}

TEST(Files, WriteFileReplaceLeavesNoTemporary) {
  fltest::TempDir dir;
  const std::string target = dir.file("t.bin");
  ASSERT_TRUE(fl::writeFileReplace(target, "new", 3));
  EXPECT_EQ(fltest::readText(target), "new");
  ASSERT_TRUE(fl::writeFileReplace(target, "", 0));
  EXPECT_EQ(fltest::readText(target), "");
  // A folder that does not exist: false, and nothing is left behind.
  EXPECT_FALSE(fl::writeFileReplace(dir.file("no/such/t.bin"), "x", 1));
  // A target that is a folder: the move fails and the temporary file is removed.
  ASSERT_TRUE(fl::makeDirectories(dir.file("sub")));
  fltest::writeText(dir.file("sub/keep"), "k");
  EXPECT_FALSE(fl::writeFileReplace(dir.file("sub"), "x", 1));
  int entries = 0;
  for (auto it = std::filesystem::directory_iterator(dir.path()); it != std::filesystem::directory_iterator(); ++it)
    ++entries;
  EXPECT_EQ(entries, 2);  // t.bin and sub
}

// Two writers of one target, and a reader: every read sees one writer's whole content.
TEST(Files, ConcurrentReplaceNeverShowsAPartialFile) {
  fltest::TempDir dir;
  const std::string target = dir.file("shared.bin");
  const std::string a(300000, 'a'), b(200000, 'b');
  ASSERT_TRUE(fl::writeFileReplace(target, a.data(), a.size()));
  std::atomic<bool> stop{false};
  std::atomic<int> failures{0};
  auto writer = [&](const std::string& content) {
    for (int i = 0; i < 40; ++i)
      if (!fl::writeFileReplace(target, content.data(), content.size())) ++failures;
  };
  std::thread reader([&] {
    std::vector<uint8_t> bytes;
    while (!stop) {
      ASSERT_TRUE(fl::readWholeFile(target, bytes));
      const std::string s(bytes.begin(), bytes.end());
      ASSERT_TRUE(s == a || s == b) << "partial file of " << s.size() << " bytes";
    }
  });
  std::thread w1(writer, a), w2(writer, b);
  w1.join();
  w2.join();
  stop = true;
  reader.join();
  EXPECT_EQ(failures, 0);
  int entries = 0;
  for (auto it = std::filesystem::directory_iterator(dir.path()); it != std::filesystem::directory_iterator(); ++it)
    ++entries;
  EXPECT_EQ(entries, 1);
}

TEST(Files, StatRegularFile) {
  fltest::TempDir dir;
  uint64_t size = 7;
  int64_t mtime = 7;
  EXPECT_FALSE(fl::statRegularFile(dir.path(), size, mtime));
  EXPECT_EQ(size, 0u);
  EXPECT_EQ(mtime, 0);
  EXPECT_FALSE(fl::statRegularFile("", size, mtime));
  fltest::writeText(dir.file("f"), "12345");
  struct timespec times[2] = {{0, UTIME_OMIT}, {1700000000, 123456789}};
  ASSERT_EQ(::utimensat(AT_FDCWD, dir.file("f").c_str(), times, 0), 0);
  ASSERT_TRUE(fl::statRegularFile(dir.file("f"), size, mtime));
  EXPECT_EQ(size, 5u);
  EXPECT_EQ(mtime, 1700000000LL * 1000000000LL + 123456789LL);
}

TEST(Files, RemoveFileAndDirectory) {
  fltest::TempDir dir;
  fltest::writeText(dir.file("f"), "x");
  EXPECT_TRUE(fl::removeFile(dir.file("f")));
  EXPECT_FALSE(fl::removeFile(dir.file("f")));
  ASSERT_TRUE(fl::makeDirectories(dir.file("d")));
  EXPECT_TRUE(fl::removeDirectory(dir.file("d")));
  EXPECT_FALSE(fl::removeDirectory(dir.file("d")));
}

}  // namespace
