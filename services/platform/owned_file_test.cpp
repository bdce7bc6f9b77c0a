/*
 * Plants files, links, FIFOs and folders in a scratch folder and checks what CheckOwnedFile and
 * OpenOwnedFile make of them, by status code, by text and by the bytes on disk afterwards. Each
 * test walks a table of cases, and every case clears its path first, so no case sees what the one
 * before it left. Cases that need a second user go through AsUser, whose result must be 0, and are
 * skipped when CanTakeOtherUsers says no.
 */
#include "services/platform/owned_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <sstream>
#include <string>

#include "services/platform/platform_testing.h"
#include "testing/kit.h"

namespace numbrook {
namespace {

namespace fs = std::filesystem;

// A file that cannot be opened gives an empty string, just as an empty file does.
std::string Bytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

// The temporary stream is destroyed at the end of the statement, so the bytes are flushed and the
// file closed before the caller looks at it.
void Put(const fs::path& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

// One write only: a short count fails as an error does.
bool WriteAll(int fd, const std::string& bytes) {
  return ::write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
}

class OwnedFile : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(scratch_.ok());
    // Other users' parts of a test reach the folders inside.
    ::chmod(dir_.c_str(), 0755);
  }

  // A folder inside the test's own, like /tmp: every user writes there.
  fs::path Shared() {
    const fs::path shared = dir_ / "shared";
    // The umask cuts the mode a new folder gets, so the chmod after it sets the bits outright.
    fs::create_directory(shared);
    ::chmod(shared.c_str(), 01777);
    return shared;
  }

  kit::ScratchFolder scratch_{"numbrook-owned"};
  // Initialised from scratch_, so it must stay declared after it.
  fs::path dir_ = scratch_.path();
};

TEST_F(OwnedFile, WhatIsNotTheUsersOwnFileIsRefusedAndLeftAsItWas) {
  const fs::path shared = Shared();
  const fs::path victim = dir_ / "victim";
  const fs::path name = shared / "tones.wav";
  struct Case {
    const char* what;
    std::function<bool()> plant;
    int code;
    const char* text;
  };
  const Case cases[] = {
      {"a symbolic link to a file of the user's",
       [&] { return ::symlink(victim.c_str(), name.c_str()) == 0; }, ELOOP,
       "a symbolic link, not followed"},
      {"a symbolic link to no file yet",
       [&] { return ::symlink((dir_ / "made-through-it").c_str(), name.c_str()) == 0; }, ELOOP,
       "a symbolic link, not followed"},
      {"a hard link to a file of the user's",
       [&] { return ::link(victim.c_str(), name.c_str()) == 0; }, EMLINK,
       "hard-linked to other names"},
      {"a FIFO", [&] { return ::mkfifo(name.c_str(), 0666) == 0; }, EINVAL, "not a regular file"},
      {"a folder", [&] { return ::mkdir(name.c_str(), 0777) == 0; }, EINVAL, "not a regular file"},
      {"another user's file, open to all",
       [&] {
         // Mode 0 does not hinder writing through the descriptor already open. The fchmod then
         // gives 0666 whatever the umask, so the owner check, not the permission bits, has to
         // refuse the file.
         return CanTakeOtherUsers() && AsUser(kTestOtherPupil, kTestPupils, [&] {
                                         const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT, 0);
                                         return fd >= 0 && ::fchmod(fd, 0666) == 0 &&
                                                WriteAll(fd, "theirs") && ::close(fd) == 0;
                                       }) == 0;
       },
       EPERM, "owned by another user"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Put(victim, "the pupil's own words");
    // Removes a planted folder too, and a link itself rather than its target, so the victim stays.
    fs::remove_all(name);
    if (!c.plant()) {
      // Only the case of another user's file may fail to be planted; any other failure ends the
      // test.
      ASSERT_EQ(c.code, EPERM) << "could not plant it";
      std::cout << "skipped: " << c.what << " needs root, to be another user\n";
      continue;
    }
    // symlink_status does not follow a link, so links, the FIFO and the folder give an empty
    // string and are not read; opening the FIFO here would block.
    const std::string planted = fs::is_regular_file(fs::symlink_status(name)) ? Bytes(name) : "";
    const OwnedFileStatus checked = CheckOwnedFile(name);
    EXPECT_EQ(checked.code, c.code);
    EXPECT_EQ(checked.text, c.text);
    for (OwnedWrite how : {OwnedWrite::kReplace, OwnedWrite::kAppend}) {
      // Starts at a value other than -1, so the check below proves that the call itself reset it.
      int fd = 7;
      const OwnedFileStatus opened = OpenOwnedFile(name, how, &fd);
      EXPECT_EQ(opened.code, c.code);
      EXPECT_EQ(opened.text, c.text);
      EXPECT_EQ(fd, -1);
    }
    EXPECT_EQ(Bytes(victim), "the pupil's own words");
    EXPECT_FALSE(fs::exists(dir_ / "made-through-it"));
    if (!planted.empty()) {
      EXPECT_EQ(Bytes(name), planted);
    }
  }
}

TEST_F(OwnedFile, TheUsersOwnFileIsMadeEmptiedOrAppendedTo) {
  const fs::path file = dir_ / "out";
  // The lengths matter: without the emptying, "new" written over "old words" would leave "new
  // words".
  struct Case {
    const char* what;
    const char* before;  // nullptr: absent
    OwnedWrite how;
    const char* after;
  } cases[] = {
      {"made", nullptr, OwnedWrite::kReplace, "new"},
      {"emptied", "old words", OwnedWrite::kReplace, "new"},
      {"appended to", "old", OwnedWrite::kAppend, "oldnew"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove(file);
    if (c.before != nullptr) Put(file, c.before);
    EXPECT_TRUE(CheckOwnedFile(file).ok());
    int fd = -1;
    const OwnedFileStatus status = OpenOwnedFile(file, c.how, &fd);
    ASSERT_TRUE(status.ok()) << status.text;
    EXPECT_TRUE(WriteAll(fd, "new"));
    ::close(fd);
    EXPECT_EQ(Bytes(file), c.after);
  }
  // The file's own lstat gives ENOENT, which alone would pass as absent; the code comes from the
  // look at its folder.
  EXPECT_EQ(CheckOwnedFile((dir_ / "no-such-folder" / "out").string()).code, ENOENT);
}

// The rights a pupil's new file gets, by the folder it is made in; another
// pupil then tries to read it.
TEST_F(OwnedFile, MadeWhereOthersCanWriteOnlyItsOwnerCanReadIt) {
  if (!CanTakeOtherUsers()) GTEST_SKIP() << "needs root, to be two other users";
  struct Case {
    const char* what;
    mode_t folder;
    // 0666 under that umask becomes 0644, while 0600 loses nothing.
    mode_t file;  // under the umask 022
  } cases[] = {
      {"a folder like /tmp", 01777, 0600},          {"a folder all may write", 0777, 0600},
      {"a folder the group may write", 0770, 0600}, {"the pupil's own folder", 0755, 0644},
      {"the pupil's private folder", 0700, 0644},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const fs::path folder = dir_ / "folder";
    fs::remove_all(folder);
    fs::create_directory(folder);
    ASSERT_EQ(::chown(folder.c_str(), kTestPupil, kTestPupils), 0);
    ASSERT_EQ(::chmod(folder.c_str(), c.folder), 0);
    const fs::path file = folder / "NUMBROOK.PRN";
    ASSERT_EQ(AsUser(kTestPupil, kTestPupils,
                     [&] {
                       ::umask(022);
                       int fd = -1;
                       return OpenOwnedFile(file, OwnedWrite::kAppend, &fd).ok() &&
                              WriteAll(fd, "report") && ::close(fd) == 0;
                     }),
              0);
    struct stat st {};
    ASSERT_EQ(::stat(file.c_str(), &st), 0);
    // The mask drops the file type and keeps the permission and special bits.
    EXPECT_EQ(st.st_mode & 07777, c.file);
    EXPECT_EQ(st.st_uid, kTestPupil);
    // The file's 0644 would let others read it, but the folder gives them no search permission, so
    // the open below would fail.
    if (c.folder == 0700) continue;  // no other pupil reaches into it
    const bool private_file = c.file == 0600;
    EXPECT_EQ(AsUser(kTestOtherPupil, kTestPupils,
                     [&] {
                       const int fd = ::open(file.c_str(), O_RDONLY);
                       if (fd >= 0) ::close(fd);
                       // errno is still the one open set, since close runs only when open
                       // succeeded. In the 0770 folder the other pupil gets in through the shared
                       // group, so the file's 0600 is what refuses.
                       return private_file ? fd < 0 && errno == EACCES : fd >= 0;
                     }),
              0)
        << (private_file ? "read by another pupil" : "not readable as the umask says");
  }
}

}  // namespace
}  // namespace numbrook
