#include "services/screen/help.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <source_location>
#include <string>

namespace numbrook {
namespace {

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

TEST(HelpTopicTest, MissingFileIsAMessage) {
  HelpTopic topic = LoadHelpTopic("/nonexistent/NUMBROOK.HLP", "AUTHOR");
  EXPECT_TRUE(topic.lines.empty());
  EXPECT_NE(topic.error.find("/nonexistent/NUMBROOK.HLP"), std::string::npos) << topic.error;
}

// The help file the program ships: every screen's topic is there, fits the
// help window, and names the keys that work in every terminal.
TEST(ShippedHelpFileTest, EveryScreenHasItsTopic) {
  std::filesystem::path here = std::source_location::current().file_name();
  std::string path = (here.parent_path() / "../../help/NUMBROOK.HLP").string();
  for (std::string_view name : {"AUTHOR", "CHOOSER", "DOMATH"}) {
    HelpTopic topic = LoadHelpTopic(path, name);
    ASSERT_EQ(topic.error, "") << name;
    std::string all;
    for (const std::string& line : topic.lines) {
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
