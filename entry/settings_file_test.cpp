/*
 * Checks the settings file code from three sides: where the user's file is looked for, how its
 * text splits into settings, and which files on disk are read or ignored. The path and syntax
 * tests work on values in memory, with a map standing in for the environment. The disk tests share
 * a fixture that makes files of a chosen mode and owner in a scratch folder, then compare both the
 * result and the exact ignored line. The last of them needs root, because it reads as one user
 * what belongs to another.
 */
#include "entry/settings_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <map>
#include <optional>
#include <string>

#include "services/platform/platform_testing.h"
#include "testing/kit.h"

namespace numbrook {
namespace {

TEST(SettingsFile, TheUsersFileIsInTheConfigFolder) {
  const struct {
    std::map<std::string, std::string> env;
    std::string path;
  } cases[] = {
      {{{"XDG_CONFIG_HOME", "/cfg/ann"}, {"HOME", "/home/ann"}}, "/cfg/ann/numbrook/numbrook.conf"},
      {{{"HOME", "/home/ann"}}, "/home/ann/.config/numbrook/numbrook.conf"},
      // A relative XDG_CONFIG_HOME is no config folder.
      {{{"XDG_CONFIG_HOME", "cfg"}, {"HOME", "/home/ann"}},
       "/home/ann/.config/numbrook/numbrook.conf"},
      {{{"HOME", "home"}}, ""},
      {{}, ""},
  };
  for (const auto& c : cases) {
    // UserSettingsFile takes a plain function pointer, and only a lambda without captures converts
    // to one. The map therefore reaches the lambda through this static pointer, which must be set
    // to the current case before each call.
    static const std::map<std::string, std::string>* env = nullptr;
    env = &c.env;
    const auto getenv = [](const char* name) -> const char* {
      const auto it = env->find(name);
      // A name missing from the map gives null, as the real getenv does for an unset variable. The
      // text returned otherwise belongs to the case's map, which outlives the call.
      return it == env->end() ? nullptr : it->second.c_str();
    };
    EXPECT_EQ(UserSettingsFile(getenv), c.path) << c.path;
  }
}

TEST(SettingsFile, LinesAreNameEqualsValueWithBlanksAndCommentsPassedOver) {
  const SettingsFile file{.path = "/etc/numbrook.conf",
                          .text =
                              "# the school's settings\n"
                              "\n"
                              "printer = lp:class5\n"
                              "   # indented comment\n"
                              "\thistory=service=numbrook  \r\n"
                              "voice = \"en gb\"\n"
                              "help-file = 'a b'\n"
                              "sound = \"silent\n"
                              "seed =\n"
                              "last = no newline"};
  const SettingLines parsed = ParseSettingLines(file);
  ASSERT_EQ(parsed.error, "");
  // Line numbers count blank and comment lines too, so the first setting is number 3. Only the
  // first `=` splits a line: `history=service=numbrook` keeps `service=numbrook` as its value,
  // without the spaces and carriage return after it. A quote with no partner stays in the value,
  // and `seed =` is a setting with an empty value.
  const struct {
    int number;
    const char* name;
    const char* value;
  } want[] = {
      {3, "printer", "lp:class5"}, {5, "history", "service=numbrook"}, {6, "voice", "en gb"},
      {7, "help-file", "a b"},     {8, "sound", "\"silent"},           {9, "seed", ""},
      {10, "last", "no newline"},
  };
  // Stops the test on a wrong count, since the loop below indexes parsed.lines by the size of
  // want.
  ASSERT_EQ(parsed.lines.size(), std::size(want));
  for (std::size_t i = 0; i < std::size(want); ++i) {
    EXPECT_EQ(parsed.lines[i].number, want[i].number) << want[i].name;
    EXPECT_EQ(parsed.lines[i].name, want[i].name);
    EXPECT_EQ(parsed.lines[i].value, want[i].value) << want[i].name;
  }
}

TEST(SettingsFile, ALineThatIsNoSettingNamesTheFileAndTheLine) {
  const struct {
    const char* text;
    const char* error;
  } cases[] = {
      {"printer = lp\nplain\n", "/etc/numbrook.conf:2: expected NAME = VALUE, got 'plain'"},
      {"\n\n  = lp\n", "/etc/numbrook.conf:3: expected NAME = VALUE, got '= lp'"},
      {"#\nprinter lp\nbad\n", "/etc/numbrook.conf:2: expected NAME = VALUE, got 'printer lp'"},
      {"x\x1b]2;t\x07\n", "/etc/numbrook.conf:1: expected NAME = VALUE, got 'x\\x1b]2;t\\x07'"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ParseSettingLines({.path = "/etc/numbrook.conf", .text = c.text}).error, c.error);
  }
}

// googletest builds a new fixture for each test, so each has its own scratch folder and file names
// may repeat between tests.
class SettingsFileOnDisk : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(scratch_.ok());
    // Other users' parts of a test reach the files inside.
    ::chmod(scratch_.path().c_str(), 0755);
  }

  // A file of `bytes` made with `mode`, owned by `uid`:`gid`.
  std::string Make(const std::string& name, const std::string& bytes, mode_t mode,
                   uid_t uid = ::geteuid(), gid_t gid = ::getegid()) {
    const std::string path = scratch_ / name;
    EXPECT_TRUE(kit::WriteFile(path, bytes));
    // Set explicitly after the write, because the umask does not apply to chmod: modes such as
    // 0666 come out exactly as asked.
    EXPECT_EQ(::chmod(path.c_str(), mode), 0);
    // Giving a file to another user takes root, so chown is left out when the owner and group are
    // already the running ones.
    if (uid != ::geteuid() || gid != ::getegid()) {
      EXPECT_EQ(::chown(path.c_str(), uid, gid), 0);
    }
    return path;
  }

  kit::ScratchFolder scratch_{"numbrook-settings"};
};

TEST_F(SettingsFileOnDisk, AFileOfTheUsersOwnIsReadAndAMissingOneIsNotThere) {
  const std::string path = Make("numbrook.conf", "printer = lp\n", 0644);
  // Starts non-empty to show that a successful read clears the line.
  std::string ignored = "stale";
  const std::optional<SettingsFile> file = ReadSettingsFile(path, &ignored);
  ASSERT_TRUE(file.has_value());
  EXPECT_EQ(file->path, path);
  EXPECT_EQ(file->text, "printer = lp\n");
  EXPECT_EQ(ignored, "");

  // Three ways of not being there: no such name, a path that goes through a regular file as if it
  // were a folder, and an empty path.
  for (const std::string& missing :
       {scratch_ / "none.conf", scratch_ / "numbrook.conf/x", std::string()}) {
    EXPECT_FALSE(ReadSettingsFile(missing, &ignored).has_value()) << missing;
    EXPECT_EQ(ignored, "") << missing;
  }
}

TEST_F(SettingsFileOnDisk, WhatOthersCouldHaveWrittenIsIgnoredWithALine) {
  const std::string fifo = scratch_ / "fifo.conf";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
  const struct {
    std::string path;
    const char* why;
  } cases[] = {
      {Make("world.conf", "printer = |sh evil\n", 0666), "other users can write it"},
      {Make("big.conf", std::string(kMaxSettingsFileBytes + 1, '#'), 0644),
       "larger than 65536 bytes"},
      // A FIFO no one writes does not hold the program up.
      {fifo, "not a regular file"},
      {scratch_.path().string(), "not a regular file"},
  };
  for (const auto& c : cases) {
    std::string ignored;
    EXPECT_FALSE(ReadSettingsFile(c.path, &ignored).has_value()) << c.path;
    EXPECT_EQ(ignored, c.path + ": ignored: " + c.why);
  }
  // A file the size of the limit is still read; the user's own group may write it.
  std::string ignored;
  // Exactly 65536 bytes passes, while big.conf above, one byte longer, does not.
  EXPECT_TRUE(ReadSettingsFile(Make("limit.conf", std::string(kMaxSettingsFileBytes, '#'), 0644),
                               &ignored));
  EXPECT_TRUE(ReadSettingsFile(Make("own-group.conf", "", 0664), &ignored)) << ignored;
}

// As a pupil: another pupil's file, and one the pupil may not read, are
// ignored with a line; the pupil's own and root's are read.
TEST_F(SettingsFileOnDisk, AnotherUsersOrAnUnreadableFileIsIgnoredWithALine) {
  if (!CanTakeOtherUsers()) GTEST_SKIP() << "needs root, to be two other users";
  // The files are made here, still as root. unreadable.conf stays root's with mode 0600, so its
  // owner is acceptable and only the pupil's open fails. group.conf differs from own-group.conf
  // just in its group, which is not the pupil's.
  const struct {
    std::string path;
    std::string ignored;  // empty: read
  } cases[] = {
      {Make("other.conf", "printer = |sh evil\n", 0644, kTestOtherPupil, kTestPupils),
       "other.conf: ignored: owned by another user"},
      {Make("unreadable.conf", "printer = lp\n", 0600),
       "unreadable.conf: ignored: Permission denied"},
      {Make("own.conf", "printer = lp\n", 0644, kTestPupil, kTestPupils), ""},
      {Make("own-group.conf", "printer = lp\n", 0664, kTestPupil, kTestPupils), ""},
      {Make("group.conf", "printer = |sh evil\n", 0664, kTestPupil, kTestPupils + 1),
       "group.conf: ignored: other users can write it"},
      {Make("root.conf", "printer = lp\n", 0644, 0, 0), ""},
  };
  // A folder the pupil may not look into hides its file: no line.
  const std::string closed = scratch_ / "closed";
  ASSERT_EQ(::mkdir(closed.c_str(), 0700), 0);
  ASSERT_TRUE(kit::WriteFile(closed + "/numbrook.conf", "printer = lp\n"));
  EXPECT_EQ(AsUser(kTestPupil, kTestPupils,
                   [&] {
                     std::string ignored = "stale";
                     return !ReadSettingsFile(closed + "/numbrook.conf", &ignored) &&
                            ignored.empty();
                   }),
            0);
  for (const auto& c : cases) {
    const std::string want = c.ignored.empty() ? "" : (scratch_ / c.ignored);
    EXPECT_EQ(AsUser(kTestPupil, kTestPupils,
                     [&] {
                       std::string ignored;
                       const std::optional<SettingsFile> file = ReadSettingsFile(c.path, &ignored);
                       // Both halves must hold: a file comes back exactly when no line is
                       // expected, and the line matches in full.
                       return file.has_value() == want.empty() && ignored == want;
                     }),
              0)
        << c.path;
  }
}

}  // namespace
}  // namespace numbrook
