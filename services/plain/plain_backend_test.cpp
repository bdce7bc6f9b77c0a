#include "services/plain/plain_backend.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "services/cells/keys.h"

namespace numbrook {
namespace {

// A plain display reading `input` and writing into a string.
class PlainFixture {
 public:
  explicit PlainFixture(const std::string& input) {
    int fds[2];
    EXPECT_EQ(pipe(fds), 0);
    EXPECT_EQ(write(fds[1], input.data(), input.size()), static_cast<ssize_t>(input.size()));
    close(fds[1]);
    in_ = fds[0];
    out_ = open_memstream(&text_, &size_);
    backend_ = std::make_unique<PlainBackend>(in_, out_);
  }
  ~PlainFixture() {
    backend_.reset();
    std::fclose(out_);
    std::free(text_);
    close(in_);
  }
  PlainBackend& backend() { return *backend_; }
  std::vector<int> Keys(int count) {
    std::vector<int> keys;
    for (int i = 0; i < count; ++i) keys.push_back(backend_->ReadKey());
    return keys;
  }
  std::string Output() {
    std::fflush(out_);
    return std::string(text_, size_);
  }

 private:
  int in_ = -1;
  std::FILE* out_ = nullptr;
  char* text_ = nullptr;
  std::size_t size_ = 0;
  std::unique_ptr<PlainBackend> backend_;
};

using namespace keys;

Prompt Choices(Prompt::Kind kind, std::vector<std::string> choices, int current) {
  Prompt prompt;
  prompt.kind = kind;
  prompt.choices = std::move(choices);
  prompt.current = current;
  return prompt;
}

TEST(PlainBackend, LinesBecomeKeys) {
  const struct {
    const char* input;
    std::vector<int> keys;
  } cases[] = {
      {"Maria\n", {'M', 'a', 'r', 'i', 'a', kEnter}},
      {"\n", {kEnter}},
      {"  56  \r\n", {'5', '6', kEnter}},
      {"esc\n", {kEsc}},
      {"ESC\n", {kEsc}},
      {"ctrl-enter\nctrl-esc\nhelp\n", {kCtrlEnter, kCtrlEsc, kF1}},
      {"up\ndown\nleft\nright\ntab\nshift-tab\n", {kUp, kDown, kLeft, kRight, kTab, kShiftTab}},
      {"home\nend\ninsert\ndelete\nbackspace\n", {kHome, kEnd, kInsert, kDelete, kBackspace}},
      {"page-up\npage-down\nenter\n", {kPageUp, kPageDown, kEnter}},
      {"Zo\xc3\xab\n", {'Z', 'o', 0x89, kEnter}},    // ë is in code page 437
      {"\xe2\x82\xac\n", {kUntypeable, kEnter}},     // € is not
      {"a\x1b[Ab\n", {'a', '[', 'A', 'b', kEnter}},  // control bytes are never typed
      {"12", {'1', '2', kEnter}},                    // a last line without its newline
      // Only what a field takes is typed: code page 437's glyphs below 0x20
      // (the pilcrow is 0x14) and bytes that are not UTF-8 cannot be.
      {"\xc2\xb6\n", {kUntypeable, kEnter}},
      {"\xfav\n", {kUntypeable, 'v', kEnter}},         // no character starts with fa
      {"\xf0\x08\x32\n", {kUntypeable, '2', kEnter}},  // a character cut short
      {"\xc3\n", {kUntypeable, kEnter}},
      {"\x80\xc2\x9b!\n", {kUntypeable, '!', kEnter}},  // a stray byte, a C1 control
  };
  for (const auto& c : cases) {
    PlainFixture plain(c.input);
    EXPECT_EQ(plain.Keys(static_cast<int>(c.keys.size())), c.keys) << c.input;
  }
}

// In an entry a typed line is the pupil's whole answer: it is marked as one
// (the entry replaces its text with it); a key word or an empty line is
// only its key.
TEST(PlainBackend, ALineTypedIntoAnEntryIsMarkedAsOne) {
  Prompt entry;
  entry.kind = Prompt::Kind::kEntry;
  const struct {
    const char* input;
    std::vector<int> keys;
  } cases[] = {
      {"1030\n", {kTypedLine, '1', '0', '3', '0', kEnter}},
      {"\n", {kEnter}},
      {"backspace\n", {kBackspace}},
      {"help\n", {kF1}},
  };
  for (const auto& c : cases) {
    PlainFixture plain(c.input);
    plain.backend().SetPrompt(entry);
    EXPECT_EQ(plain.Keys(static_cast<int>(c.keys.size())), c.keys) << c.input;
  }
}

TEST(PlainBackend, TheEndOfTheInputLeavesEveryScreen) {
  PlainFixture plain("7\n");
  EXPECT_EQ(plain.Keys(4), (std::vector<int>{'7', kEnter, kCtrlEsc, kCtrlEsc}));
  EXPECT_EQ(plain.backend().PollKey(), kNone);
}

TEST(PlainBackend, AChoiceIsNamedAndReachedWithTab) {
  const Prompt menu =
      Choices(Prompt::Kind::kMenu,
              {"addition", "subtraction", "multiplication", "division", "assorted"}, 2);
  const struct {
    const char* line;
    std::vector<int> keys;
  } cases[] = {
      {"multiplication\n", {kEnter}},
      {"Division\n", {kTab, kEnter}},
      {"add\n", {kTab, kTab, kTab, kEnter}},  // wraps past the last item
      {"su\n", {kTab, kTab, kTab, kTab, kEnter}},
  };
  for (const auto& c : cases) {
    PlainFixture plain(c.line);
    plain.backend().SetPrompt(menu);
    EXPECT_EQ(plain.Keys(static_cast<int>(c.keys.size())), c.keys) << c.line;
  }
}

TEST(PlainBackend, ALineThatAnswersNothingSaysWhyAndWaitsForTheNext) {
  PlainFixture plain("bogus\nd\nyes\n");
  plain.backend().SetPrompt(Choices(Prompt::Kind::kMenu, {"addition", "division", "assorted"}, 0));
  // "bogus" names nothing and "d" is the start of one choice: Tab, Enter.
  EXPECT_EQ(plain.Keys(2), (std::vector<int>{kTab, kEnter}));
  EXPECT_EQ(plain.Output(), "No such choice. Choices: addition, division, assorted.\n");

  plain.backend().SetPrompt(Choices(Prompt::Kind::kStop, {}, 0));
  EXPECT_EQ(plain.Keys(1), (std::vector<int>{kCtrlEsc})) << "yes is neither Enter nor esc";
  EXPECT_NE(plain.Output().find("Press Enter to go on, or type esc to quit the program."),
            std::string::npos);
}

TEST(PlainBackend, APromptIsToldOnlyWhenThePupilIsAskedForMore) {
  PlainFixture plain("tab\ntab\n");
  Prompt menu = Choices(Prompt::Kind::kMenu, {"no", "yes"}, 0);
  menu.line = "Print grade report: no, 1 of 2";
  plain.backend().SetPrompt(menu);
  EXPECT_EQ(plain.Keys(1), (std::vector<int>{kTab}));
  menu.line = "Print grade report: yes, 2 of 2";
  plain.backend().SetPrompt(menu);
  menu.line = "Print grade report: no, 1 of 2";
  plain.backend().SetPrompt(menu);  // moved on by keys already typed: not told
  EXPECT_EQ(plain.Keys(1), (std::vector<int>{kTab}));
  EXPECT_EQ(plain.Output(), "Print grade report: no, 1 of 2\nPrint grade report: no, 1 of 2\n");
}

TEST(PlainBackend, QuestionMarkListsEveryWord) {
  PlainFixture plain("?\n\n");
  EXPECT_EQ(plain.Keys(1), (std::vector<int>{kEnter}));
  const std::string out = plain.Output();
  for (const char* word :
       {"esc", "up", "down", "left", "right", "ctrl-enter", "ctrl-esc", "help"}) {
    EXPECT_NE(out.find(std::string(" ") + word), std::string::npos) << word;
  }
}

TEST(PlainBackend, LinesAreUtf8WithoutEscapes) {
  PlainFixture plain("");
  plain.backend().Line("Quizzlewhumpster 2.2");
  plain.backend().Line("\xc9\xcd caf\x82");  // ╔═ café
  EXPECT_EQ(plain.Output(), "Quizzlewhumpster 2.2\n\xe2\x95\x94\xe2\x95\x90 caf\xc3\xa9\n");
}

}  // namespace
}  // namespace numbrook
