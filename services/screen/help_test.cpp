/*
 * Checks topic lookup on a text held in memory, the message for an unreadable file, reading from
 * real paths in a temporary directory, and finally the shipped help file. The lookup tests need no
 * disk. The last test joins both halves, feeding what ReadHelpFile returns to FindHelpTopic.
 */
#include "services/screen/help.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <source_location>
#include <string>

namespace numbrook {
namespace {

// Packs the parsing rules into ten lines: a CRLF ending, a comment inside a topic, a tab, trailing
// blank lines and a heading with inner spaces. The topic "first" must come out as just two lines,
// "line one" and " indented".
constexpr std::string_view kFile =
    "# comment before the topics\n"
    "ignored line\n"
    "[first]\n"
    "line one\r\n"
    "# a comment inside a topic\n"
    "\tindented\n"
    "\n"
    "\n"
    "[ SECOND ]\n"
    "only line\n";

TEST(HelpTopicTest, TopicsAreFoundByName) {
  struct Case {
    std::string_view topic;
    std::vector<std::string> lines;
    bool found;
  };
  const Case cases[] = {
      {"FIRST", {"line one", " indented"}, true},
      {"first", {"line one", " indented"}, true},
      {"Second", {"only line"}, true},
      {"THIRD", {}, false},
      {"", {}, false},
  };
  for (const Case& c : cases) {
    HelpTopic topic = FindHelpTopic(kFile, c.topic);
    EXPECT_EQ(topic.lines, c.lines) << c.topic;
    EXPECT_EQ(topic.error.empty(), c.found) << c.topic;
  }
}

TEST(HelpTopicTest, AnUnreadableFileIsAMessage) {
  HelpTopic topic = UnreadableHelpFile("/nonexistent/NUMBROOK.HLP");
  EXPECT_TRUE(topic.lines.empty());
  EXPECT_NE(topic.error.find("/nonexistent/NUMBROOK.HLP"), std::string::npos) << topic.error;
}

// Only a regular file within the cap is read, and nothing blocks: a FIFO
// with no writer would hold a plain open for ever (the alarm turns such a
// hang into a failure instead of a stuck test).
TEST(HelpFileTest, OnlyARegularFileWithinTheCapIsRead) {
  // The process id keeps test runs going on at the same time out of each other's directory.
  const std::filesystem::path dir =
      std::filesystem::temp_directory_path() / ("help_file_test_" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  const std::string regular = (dir / "NUMBROOK.HLP").string();
  std::ofstream(regular) << "[AUTHOR]\nhello\n";
  const std::string at_cap = (dir / "at_cap.hlp").string();
  const std::string over_cap = (dir / "over_cap.hlp").string();
  std::ofstream(at_cap).close();
  std::ofstream(over_cap).close();
  // Resizing sets the exact lengths on both sides of the limit without writing the contents:
  // 1048576 bytes must be read, 1048577 refused.
  std::filesystem::resize_file(at_cap, kHelpFileCap);
  std::filesystem::resize_file(over_cap, kHelpFileCap + 1);
  const std::string fifo = (dir / "fifo.hlp").string();
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  struct Case {
    std::string path;
    bool read;
    std::size_t size;
  };
  // The size 15 is 9 bytes for "[AUTHOR]" with its newline plus 6 for "hello" with its own.
  const Case cases[] = {
      {regular, true, 15},
      {at_cap, true, kHelpFileCap},
      {over_cap, false, 0},
      {fifo, false, 0},
      {"/dev/zero", false, 0},
      {dir.string(), false, 0},
      {(dir / "missing").string(), false, 0},
      {"", false, 0},
  };
  ::alarm(30);
  for (const Case& c : cases) {
    const std::optional<std::string> text = ReadHelpFile(c.path);
    EXPECT_EQ(text.has_value(), c.read) << c.path;
    if (text) {
      EXPECT_EQ(text->size(), c.size) << c.path;
    }
  }
  ::alarm(0);
  std::filesystem::remove_all(dir);
}

// The help file the program ships: every screen's topic is there, fits the
// help window, and names the keys that work in every terminal.
TEST(ShippedHelpFileTest, EveryScreenHasItsTopic) {
  // The help file is found relative to this source file, two directories up. If the compiler
  // recorded a relative path, it resolves against the working directory of the test run.
  std::filesystem::path here = std::source_location::current().file_name();
  std::string path = (here.parent_path() / "../../help/NUMBROOK.HLP").string();
  const std::optional<std::string> text = ReadHelpFile(path);
  // This has to stop the test on failure, because the text is dereferenced in the loop below.
  ASSERT_TRUE(text.has_value()) << path;
  for (std::string_view name : {"AUTHOR", "CHOOSER", "DOMATH", "PRACTICE"}) {
    HelpTopic topic = FindHelpTopic(*text, name);
    ASSERT_EQ(topic.error, "") << name;
    std::string all;
    for (const std::string& line : topic.lines) {
      // 68 is the text width of the help window, 72 columns less 4; DrawHelp would cut a longer
      // line.
      EXPECT_LE(line.size(), 68u) << name << ": " << line;
      for (unsigned char c : line) EXPECT_TRUE(c >= 0x20 && c < 0x7F) << name << ": " << line;
      all += line + "\n";
    }
    for (std::string_view key :
         {"F1", "Ctrl-G", "Esc", "Ctrl-Enter", "Ctrl-J", "Ctrl-Esc", "Ctrl-X", "Enter"}) {
      EXPECT_NE(all.find(key), std::string::npos) << name << " lacks " << key;
    }
  }
}

}  // namespace
}  // namespace numbrook
