/*
 * Plays a pupil at a terminal program that drills arithmetic, and times how long each key takes to
 * show on the screen. Keys are planned into upcoming_; Act sends the front one and moves it to
 * waiting_; Resolve compares the screen with what each waiting key should show, records the time,
 * and runs the key's follow-up, which plans the next keys. The caller first calls Start, then
 * OnReadable when output comes and Act once Due has passed, until Finished returns true. The first
 * error is kept in error_ and stops both sending and reading.
 */
#include "bench/school_pupil.h"

#include <signal.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <optional>

namespace numbrook {
namespace {

// Times in this code are in nanoseconds, so 150 * kMs is 150 ms.
constexpr std::int64_t kMs = 1000000;
constexpr int kRows = 25;
constexpr int kColumns = 80;

// Where the screens put what the pupil reads, counted from 1.
constexpr int kMenuTitleRow = 4;
constexpr int kMenuItemRow = 10;
constexpr int kMenuQuitRow = 12;
constexpr int kMenuBottomRow = 24;
constexpr int kMenuLeft = 15;
constexpr int kMenuWidth = 49;
constexpr int kRequestTitleRow = 5;
constexpr int kNameRow = 7;
constexpr int kNameColumn = 37;
constexpr int kTypeRow = 9;
constexpr int kTypeColumn = 43;
constexpr int kTypeItemsRow = 10;
constexpr int kSeriesRow = 12;
constexpr int kSeriesColumn = 46;
constexpr int kSeriesItemsRow = 13;
constexpr int kReportRow = 15;
constexpr int kReportColumn = 50;
constexpr int kReportItemsRow = 16;
constexpr int kCountRow = 18;
constexpr int kCountColumn = 42;
constexpr int kTimeRow = 20;
constexpr int kDateRow = 21;
constexpr int kClockColumn = 38;
constexpr int kWorkTitleRow = 4;
constexpr int kPracticeRow = 8;
constexpr int kPracticeColumn = 37;
constexpr int kCountsRow = 12;
constexpr int kRightColumn = 39;
constexpr int kAttemptsColumn = 55;
constexpr int kHintRow = 16;
constexpr int kProblemRow = 17;
constexpr int kHintColumn = 48;
constexpr int kOperand1Column = 26;
constexpr int kOperatorColumn = 31;
constexpr int kOperand2Column = 33;
constexpr int kEqualsColumn = 38;
constexpr int kAnswerColumn = 41;

// The choices as the request screen first shows them.
constexpr int kTypeAtStart = 2;    // multiplication
// Like kTypeAtStart, an index into the item list, not the text shown. The two agree here because
// SeriesItems() begins with "0".
constexpr int kSeriesAtStart = 7;  // 7
// When the choice equals this number, PlanRequest types nothing in the count field and expects 20
// to stand there already.
constexpr int kDefaultProblems = 20;

// Keys are the bytes a terminal sends: carriage return for Enter, an escape sequence for the right
// arrow, DEL for Backspace.
constexpr const char* kEnter = "\r";
constexpr const char* kRight = "\x1b[C";
constexpr const char* kBackspace = "\x7f";
constexpr const char* kEsc = "\x1b";

// Strips spaces at both ends and keeps those inside. A blank field gives "", which callers use as
// the sign of an empty field.
std::string Trimmed(const TerminalModel& s, int row, int column, int length) {
  const std::string text = s.Text(row, column, length);
  const auto first = text.find_first_not_of(' ');
  if (first == std::string::npos) return "";
  return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

// A field or menu item is highlighted when its first cell's background
// differs from the cell before it, which is the window's own.
bool Highlighted(const TerminalModel& s, int row, int column) {
  // Reads the cell to the left as well, so the column must be 2 or more.
  return s.Background(row, column) != s.Background(row, column - 1);
}

// The bottom border is compared whole, a corner, 47 bars and a corner, so that a menu still being
// drawn does not count. The width is in cells, not bytes, as each border character takes three
// bytes in UTF-8.
bool MenuDrawn(const TerminalModel& s) {
  std::string bottom = "╚";
  for (int i = 0; i < kMenuWidth - 2; ++i) bottom += "═";
  bottom += "╝";
  return s.Text(kMenuTitleRow, 30, 20) == "Quizzlewhumpster 2.2" &&
         s.Text(kMenuItemRow, 27, 28) == "Request and Do Math Problems" &&
         s.Text(kMenuQuitRow, 27, 4) == "Quit" &&
         s.Text(kMenuBottomRow, kMenuLeft, kMenuWidth) == bottom;
}

// The request screen with its menus drawn down to the last one.
bool OnRequestScreen(const TerminalModel& s) {
  // The report menu and the date row must be there too, because PlanRequest looks up the menu
  // items' columns as soon as this holds.
  return s.Text(kRequestTitleRow, 24, 35) == "Quizzlewhumpster 2.2 Request Screen" &&
         s.Row(kReportItemsRow).find("no    yes") != std::string::npos &&
         s.Row(kDateRow).find("date:") != std::string::npos;
}

struct Problem {
  int first = 0;
  char op = ' ';
  int second = 0;
};

// Serves both to read the problem and to test that it is fully drawn: it gives a value when both
// operands are plain digits, the operator is one of the four and the equals sign stands in its
// place. A negative operand is refused, since "-" is not a digit.
std::optional<Problem> ReadProblem(const TerminalModel& s) {
  const std::string first = Trimmed(s, kProblemRow, kOperand1Column, 3);
  const std::string op = s.Text(kProblemRow, kOperatorColumn, 1);
  const std::string second = Trimmed(s, kProblemRow, kOperand2Column, 3);
  auto number = [](const std::string& t) {
    return !t.empty() && t.find_first_not_of("0123456789") == std::string::npos;
  };
  // The size test comes before op[0] is read. It also refuses a character that takes more than one
  // byte.
  if (!number(first) || !number(second) || op.size() != 1 ||
      std::string("+-x/").find(op[0]) == std::string::npos ||
      s.Text(kProblemRow, kEqualsColumn, 1) != "=") {
    return std::nullopt;
  }
  // The operands come from three cells each, so they are at most 999 and std::stoi cannot
  // overflow.
  return Problem{std::stoi(first), op[0], std::stoi(second)};
}

std::string Answer(const TerminalModel& s) { return Trimmed(s, kProblemRow, kAnswerColumn, 5); }
std::string Attempts(const TerminalModel& s) { return Trimmed(s, kCountsRow, kAttemptsColumn, 3); }
std::string Rights(const TerminalModel& s) { return Trimmed(s, kCountsRow, kRightColumn, 3); }
std::string HintLabel(const TerminalModel& s) { return Trimmed(s, kHintRow, kHintColumn, 5); }

bool OnWorkScreen(const TerminalModel& s) {
  return s.Row(kWorkTitleRow).find("Quizzlewhumpster 2.2 at Work") != std::string::npos;
}

// Kept apart from Correct, whose 0 for such a problem is not the text to type: PlanAnswer types
// "undef" instead.
bool DividesByZero(const Problem& p) { return p.op == '/' && p.second == 0; }

// The answer the program takes as right, but for a division by zero.
int Correct(const Problem& p) {
  switch (p.op) {
    case '+':
      return p.first + p.second;
    case '-':
      return p.first - p.second;
    case 'x':
      return p.first * p.second;
    default:
      // Of the operators ReadProblem lets through, division is the one left here. The quotient
      // drops its remainder, so 7 / 2 gives 3.
      return p.second == 0 ? 0 : p.first / p.second;
  }
}

// Gives -1 when the line does not start with the name, so a real 0 can be told apart. The colon
// belongs to the name: "Pss:" must not match "Pss_Anon:". std::strtol skips the blanks and stops
// at the unit, so "Pss:   1234 kB" gives 1234.
long KiBField(const std::string& line, const std::string& name) {
  if (line.rfind(name, 0) != 0) return -1;
  return std::strtol(line.c_str() + name.size(), nullptr, 10);
}

}  // namespace

// The process must still be running. If its file cannot be opened, the loop body does not run and
// the sample keeps its initial values.
MemorySample ReadMemory(pid_t pid) {
  MemorySample sample;
  std::ifstream rollup("/proc/" + std::to_string(pid) + "/smaps_rollup");
  std::string line;
  while (std::getline(rollup, line)) {
    if (long v = KiBField(line, "Pss:"); v >= 0) sample.pss_kib = v;
    if (long v = KiBField(line, "Pss_Anon:"); v >= 0) sample.pss_anon_kib = v;
    if (long v = KiBField(line, "Pss_File:"); v >= 0) sample.pss_file_kib = v;
  }
  return sample;
}

// The order must match the menu on the screen: choices_.type is an index into this list, and
// PlanMenu counts on one right-arrow key per item.
const std::vector<std::string>& ProblemTypes() {
  static const std::vector<std::string> items = {"addition", "subtraction", "multiplication",
                                                 "division", "assorted"};
  return items;
}

// Each number stands at its own index, and "all" is at 13. The order must match the screen here
// too.
const std::vector<std::string>& SeriesItems() {
  static const std::vector<std::string> items = {"0", "1", "2", "3",  "4",  "5",  "6",
                                                 "7", "8", "9", "10", "11", "12", "all"};
  return items;
}

// Random draws are made when keys are planned, not when they are sent. The same seed and the same
// problems therefore give the same gaps, slips and wrong answers, however fast the program draws.
Pupil::Pupil(PupilChoices choices, Tones tones, std::uint32_t seed)
    : choices_(std::move(choices)), tones_(tones), random_(seed), session_(kRows, kColumns) {}

// A failure is both returned and kept in error_, so that Due, Act and Finished see it too.
std::string Pupil::Start(const std::vector<std::string>& argv,
                         const std::vector<std::string>& environment,
                         const std::string& directory) {
  error_ = session_.Start(argv, environment, directory);
  return error_;
}

std::int64_t Pupil::Gap() {
  return std::uniform_int_distribution<std::int64_t>(150 * kMs, 400 * kMs)(random_);
}

// The pause before a further character of the same text. Draws of 0 to 29 out of 0 to 99, 30 in
// 100, give a quick 30 to 80 ms; the rest give an ordinary Gap of 150 to 400 ms.
std::int64_t Pupil::Burst() {
  if (std::uniform_int_distribution<int>(0, 99)(random_) >= 30) return Gap();
  return std::uniform_int_distribution<std::int64_t>(30 * kMs, 80 * kMs)(random_);
}

// A match needs a space on both sides, so "1" is not found inside "10" or "11". The search starts
// at column 2 to leave room for the left space; for three cells it ends at column 77, with the
// right space at 80. Gives -1 when the item is not on the row.
int Pupil::ItemColumn(int row, const std::string& item) const {
  const TerminalModel& s = session_.model();
  const int width = static_cast<int>(item.size());
  for (int column = 2; column + width <= kColumns; ++column) {
    if (s.Text(row, column, width) == item && s.Text(row, column - 1, 1) == " " &&
        s.Text(row, column + width, 1) == " ") {
      return column;
    }
  }
  return -1;
}

// Right from item `from` to item `to` (wrapping), each showing its
// highlight.
void Pupil::PlanMenu(int row, const std::vector<std::string>& items, int from, int to) {
  const int n = static_cast<int>(items.size());
  // Nothing is planned when from equals to. With 14 items, going from 7 to 2 takes nine keys: 8 to
  // 13, then 0, 1 and 2. The target must be a valid index, or the loop would not end.
  for (int i = from; i != to;) {
    i = (i + 1) % n;
    // Looked up while planning, so the menu must already be on the screen. The test keeps the
    // column by value because it runs after this call has returned.
    const int column = ItemColumn(row, items[static_cast<std::size_t>(i)]);
    upcoming_.push_back(
        {.bytes = kRight,
         .kind = KeyKind::kMove,
         .gap_nanos = Gap(),
         .after_effect = true,
         .shows = [row, column](const TerminalModel& s) { return Highlighted(s, row, column); }});
  }
}

// The request screen is up: every step to the first problem.
void Pupil::PlanRequest() {
  const std::string name = choices_.name;
  for (std::size_t i = 1; i <= name.size(); ++i) {
    // Each key waits for its own prefix: "Ann" is expected as "A", "An" and "Ann". These keys do
    // not wait for one another, so several may be on their way at once.
    const std::string typed = name.substr(0, i);
    upcoming_.push_back({.bytes = name.substr(i - 1, 1),
                         .kind = KeyKind::kTyped,
                         .gap_nanos = i == 1 ? Gap() : Burst(),
                         .shows = [typed](const TerminalModel& s) {
                           return Trimmed(s, kNameRow, kNameColumn, 15) == typed;
                         }});
  }
  const int type_start = ItemColumn(kTypeItemsRow, ProblemTypes()[kTypeAtStart]);
  upcoming_.push_back({.bytes = kEnter,
                       .kind = KeyKind::kMove,
                       .gap_nanos = Gap(),
                       .after_effect = true,
                       .shows = [type_start](const TerminalModel& s) {
                         return Highlighted(s, kTypeItemsRow, type_start);
                       }});
  PlanMenu(kTypeItemsRow, ProblemTypes(), kTypeAtStart, choices_.type);
  const std::string type = ProblemTypes()[static_cast<std::size_t>(choices_.type)];
  const int series_start = ItemColumn(kSeriesItemsRow, SeriesItems()[kSeriesAtStart]);
  // Leaving the type menu must do two things, write the chosen type in its field and highlight the
  // first shown series. The steps below test each field in the same way before going on.
  upcoming_.push_back({.bytes = kEnter,
                       .kind = KeyKind::kMove,
                       .gap_nanos = Gap(),
                       .after_effect = true,
                       .shows = [type, series_start](const TerminalModel& s) {
                         return Trimmed(s, kTypeRow, kTypeColumn, 15) == type &&
                                Highlighted(s, kSeriesItemsRow, series_start);
                       }});
  PlanMenu(kSeriesItemsRow, SeriesItems(), kSeriesAtStart, choices_.series);
  const std::string series = SeriesItems()[static_cast<std::size_t>(choices_.series)];
  const int no = ItemColumn(kReportItemsRow, "no");
  upcoming_.push_back({.bytes = kEnter,
                       .kind = KeyKind::kMove,
                       .gap_nanos = Gap(),
                       .after_effect = true,
                       .shows = [series, no](const TerminalModel& s) {
                         return Trimmed(s, kSeriesRow, kSeriesColumn, 3) == series &&
                                Highlighted(s, kReportItemsRow, no);
                       }});
  // With no report wanted, both indexes are 0 and no arrow key is planned.
  PlanMenu(kReportItemsRow, {"no", "yes"}, 0, choices_.report ? 1 : 0);
  const std::string report = choices_.report ? "yes" : "no";
  upcoming_.push_back({.bytes = kEnter,
                       .kind = KeyKind::kMove,
                       .gap_nanos = Gap(),
                       .after_effect = true,
                       .shows = [report](const TerminalModel& s) {
                         return Trimmed(s, kReportRow, kReportColumn, 3) == report &&
                                Highlighted(s, kCountRow, kCountColumn);
                       }});
  const std::string count = std::to_string(choices_.problems);
  if (choices_.problems != kDefaultProblems) {
    for (std::size_t i = 1; i <= count.size(); ++i) {
      // The first digit is expected to replace the number shown, not to follow it: for 35 the
      // field must read "3" and then "35".
      const std::string typed = count.substr(0, i);
      upcoming_.push_back({.bytes = count.substr(i - 1, 1),
                           .kind = KeyKind::kTyped,
                           .gap_nanos = i == 1 ? Gap() : Burst(),
                           .shows = [typed](const TerminalModel& s) {
                             return Trimmed(s, kCountRow, kCountColumn, 3) == typed;
                           }});
    }
  }
  upcoming_.push_back({.bytes = kEnter,
                       .kind = KeyKind::kMove,
                       .gap_nanos = Gap(),
                       .after_effect = true,
                       .shows = [count](const TerminalModel& s) {
                         return Trimmed(s, kCountRow, kCountColumn, 3) == count &&
                                Highlighted(s, kTimeRow, kClockColumn);
                       }});
  upcoming_.push_back(
      {.bytes = kEnter,
       .kind = KeyKind::kMove,
       .gap_nanos = Gap(),
       .after_effect = true,
       .shows = [](const TerminalModel& s) { return Highlighted(s, kDateRow, kClockColumn); }});
  // The heading expected on the work screen, for example "20 multiplication".
  const std::string practice = count + " " + type;
  // The last key of this plan. The first answer cannot be planned earlier, as its problem is not
  // known until the work screen stands, so the test also asks for a readable problem.
  upcoming_.push_back({.bytes = kEnter,
                       .kind = KeyKind::kMove,
                       .gap_nanos = Gap(),
                       .after_effect = true,
                       .shows =
                           [practice](const TerminalModel& s) {
                             return OnWorkScreen(s) && Attempts(s) == "0" && Rights(s) == "0" &&
                                    ReadProblem(s).has_value() &&
                                    Trimmed(s, kPracticeRow, kPracticeColumn, 25) == practice;
                           },
                       .then = [this] { PlanAnswer(); }});
}

// A problem is on the screen: the keys that answer it.
void Pupil::PlanAnswer() {
  // The step that leads here has just tested this same screen for a readable problem.
  const std::optional<Problem> problem = ReadProblem(session_.model());
  if (!problem) {
    error_ = "no problem to read at attempt " + std::to_string(attempts_ + 1);
    return;
  }
  const int correct = Correct(*problem);
  const bool by_zero = DividesByZero(*problem);
  const std::string right_text = by_zero ? "undef" : std::to_string(correct);
  // Wrong about one time in seven, never twice running.
  const bool wrong = !last_wrong_ && std::uniform_int_distribution<int>(0, 6)(random_) == 0;
  // A wrong answer is one more than the right one (0 for "undef"): never
  // the right answer's first character alone, so retyping the right answer
  // changes the field from its first key on.
  const std::string typed = !wrong ? right_text : (by_zero ? "0" : std::to_string(correct + 1));
  // A slip now and then: a digit typed and taken back, on an empty field.
  if (!last_wrong_ && std::uniform_int_distribution<int>(0, 14)(random_) == 0) {
    const std::string slip = "9";
    // Both slip keys wait for the effect of the key before them, so the digit is seen before it is
    // taken back. The answer's first key then starts from a field seen empty, even when the answer
    // itself begins with 9.
    upcoming_.push_back({.bytes = slip,
                         .kind = KeyKind::kTyped,
                         .gap_nanos = Gap(),
                         .after_effect = true,
                         .shows = [slip](const TerminalModel& s) { return Answer(s) == slip; }});
    upcoming_.push_back({.bytes = kBackspace,
                         .kind = KeyKind::kTyped,
                         .gap_nanos = Gap(),
                         .after_effect = true,
                         .shows = [](const TerminalModel& s) { return Answer(s).empty(); }});
  }
  // Only the first key waits for what came before; later ones may overtake the screen, and Resolve
  // settles them together.
  for (std::size_t i = 1; i <= typed.size(); ++i) {
    const std::string shown = typed.substr(0, i);
    upcoming_.push_back({.bytes = typed.substr(i - 1, 1),
                         .kind = KeyKind::kTyped,
                         .gap_nanos = i == 1 ? Gap() : Burst(),
                         .after_effect = i == 1,
                         .shows = [shown](const TerminalModel& s) { return Answer(s) == shown; }});
  }
  // attempts_ counts answers the program has already taken, so this one is the next. It is raised
  // in the follow-up of Enter, not here.
  const int attempt = attempts_ + 1;
  answers_.push_back({attempt, problem->first, problem->op, problem->second, typed, !wrong});
  const bool last = attempt == choices_.problems;
  const std::string attempts = std::to_string(attempt);
  // The count the screen should show after this answer: with 5 right so far, "6" for a right
  // answer and "5" for a wrong one.
  const std::string rights = std::to_string(right_ + (wrong ? 0 : 1));
  // The last answer counts as kRunEnd even when a report is written. The length of the expected
  // tones goes along so that Resolve can take it off the measured time.
  Step enter{.bytes = kEnter,
             .kind = last              ? KeyKind::kRunEnd
                     : choices_.report ? KeyKind::kLogged
                                       : KeyKind::kAnswer,
             .gap_nanos = Gap(),
             .after_effect = true,
             .planned_nanos = wrong ? tones_.wrong_nanos : tones_.right_nanos};
  if (last) {
    enter.shows = MenuDrawn;
    // Memory is read before Esc is sent, while the program still runs at its menu. Esc has no
    // screen to wait for; the end of the output marks it as done.
    enter.then = [this] {
      menu_memory_ = ReadMemory(session_.pid());
      upcoming_.push_back(
          {.bytes = kEsc, .kind = KeyKind::kQuit, .gap_nanos = Gap(), .after_effect = true});
    };
  } else {
    // The counters tell this answer from the one before. After a wrong answer the hint must show
    // and the field may still hold text; after a right one both must be gone.
    enter.shows = [attempts, rights, wrong](const TerminalModel& s) {
      if (Attempts(s) != attempts || Rights(s) != rights || !ReadProblem(s)) return false;
      return wrong ? HintLabel(s) == "HINT:" : HintLabel(s).empty() && Answer(s).empty();
    };
    // The counters and last_wrong_ must be set before PlanAnswer, which reads them for the next
    // answer.
    enter.then = [this, wrong] {
      ++attempts_;
      if (!wrong) ++right_;
      last_wrong_ = wrong;
      // Sampled once, halfway through: after the 10th answer of 20, or the 17th of 35.
      if (attempts_ == choices_.problems / 2) drill_memory_ = ReadMemory(session_.pid());
      PlanAnswer();
    };
  }
  upcoming_.push_back(std::move(enter));
}

void Pupil::OnReadable() {
  if (!error_.empty() || output_ended_) return;
  std::string read_error;
  // The end of the output does not return early: Resolve must still judge the last bytes and
  // finish the key that quits.
  if (!session_.ReadAvailable(&read_error)) output_ended_ = true;
  if (!read_error.empty()) {
    Fail(read_error);
    return;
  }
  Resolve(session_.last_read_nanos());
}

void Pupil::Resolve(std::int64_t now) {
  const TerminalModel& s = session_.model();
  // A negative value means the menu has not been seen yet. After that it holds the time from the
  // session's start to the full menu, and the first key is planned.
  if (start_nanos_ < 0) {
    if (!MenuDrawn(s)) return;
    start_nanos_ = now - session_.start_nanos();
    last_shown_ = now;
    upcoming_.push_back({.bytes = kEnter,
                         .kind = KeyKind::kMove,
                         .gap_nanos = Gap(),
                         .after_effect = true,
                         .shows = OnRequestScreen,
                         .then = [this] { PlanRequest(); }});
    return;
  }
  // The newest key that shows; it and every key before it are done.
  std::size_t shown = 0;
  // Searched from the newest key back, because a screen showing "12" proves that "1" was taken
  // too, even if it was never seen alone. A key needs output that came after it was sent, so a
  // screen that matched beforehand does not count.
  for (std::size_t i = waiting_.size(); i > 0; --i) {
    const Waiting& w = waiting_[i - 1];
    if (w.step.shows && session_.bytes_read() > w.bytes_before && w.step.shows(s)) {
      shown = i;
      break;
    }
  }
  // The quit key has no test of its own, so the end of the output completes it and any keys before
  // it.
  if (output_ended_ && !waiting_.empty() && !waiting_.back().step.shows) shown = waiting_.size();
  if (shown == 0) return;
  std::vector<std::function<void()>> thens;
  for (std::size_t i = 0; i < shown; ++i) {
    Waiting& w = waiting_.front();
    if (w.step.kind != KeyKind::kQuit) {
      // Counts up to the read that showed the effect, less the tones: sent at 100 ms, seen at 640
      // ms, with 500 ms of tones, gives 40 ms. Keys settled by the same read share one end time.
      const std::int64_t nanos = now - w.sent_nanos - w.step.planned_nanos;
      if (nanos < 0) {
        error_ = "an answer showed " + std::to_string(-nanos / 1000) +
                 " us before its tones could have ended: the tones planned here are not the "
                 "program's";
      }
      key_times_.push_back({w.step.kind, nanos, w.sent_nanos});
    }
    if (w.step.then) thens.push_back(std::move(w.step.then));
    waiting_.pop_front();
  }
  last_shown_ = now;
  // Run after the loop, when the finished keys have left waiting_ and last_shown_ is set.
  for (const auto& then : thens) then();
}

// Gives the time at which the next key should go, or the largest value when there is nothing to
// send yet. A key that waits for an effect is held until no sent key is unsettled.
std::int64_t Pupil::Due() const {
  if (!error_.empty() || output_ended_ || upcoming_.empty()) {
    return std::numeric_limits<std::int64_t>::max();
  }
  const Step& next = upcoming_.front();
  if (next.after_effect && (!waiting_.empty() || start_nanos_ < 0)) {
    return std::numeric_limits<std::int64_t>::max();
  }
  std::int64_t base = last_sent_;
  // With the last key sent at 1000 ms and shown at 1200 ms, a gap of 150 ms makes the next key due
  // at 1350 ms, or at 1150 ms if it does not wait for the effect.
  if (next.after_effect) base = std::max(base, last_shown_);
  return base + next.gap_nanos;
}

// Does not look at the time itself; the caller must wait for Due.
void Pupil::Act() {
  if (upcoming_.empty() || !error_.empty()) return;
  // The time and the byte count are taken before sending, so the cost of the send is included and
  // a fast reply still counts as new output.
  Waiting w{std::move(upcoming_.front()), NowNanos(), session_.bytes_read()};
  upcoming_.pop_front();
  const std::string send_error = session_.Send(w.step.bytes);
  if (!send_error.empty()) {
    Fail(send_error);
    return;
  }
  last_sent_ = w.sent_nanos;
  waiting_.push_back(std::move(w));
}

// May be called again and again; once the process is dealt with, it keeps returning true. After an
// error it ends the program rather than waiting for it.
bool Pupil::Finished() {
  if (reaped_) return true;
  if (!error_.empty()) {
    // The pid must be positive: kill with 0 or -1 would signal a whole group of processes.
    if (session_.pid() > 0) {
      kill(session_.pid(), SIGKILL);
      exit_ = session_.Finish(1000);
    }
    reaped_ = true;
    return true;
  }
  if (!output_ended_) return false;
  // Output can end before the process does, so the caller must ask again until it has been reaped.
  if (!session_.TryReap(&exit_)) return false;
  reaped_ = true;
  // Keys left over are reported ahead of the exit status, as they tell more about where the run
  // stopped.
  if (!waiting_.empty() || !upcoming_.empty()) {
    error_ = "the program ended before the pupil was done";
  } else if (!WIFEXITED(exit_.status) || WEXITSTATUS(exit_.status) != 0) {
    error_ = "the program ended with status " + std::to_string(exit_.status);
  }
  return true;
}

// A point in time, not a length: when the oldest unsettled key was sent, or when the session
// started if the menu is not up yet. 0 means nothing is being waited for.
std::int64_t Pupil::OldestWait() const {
  if (!error_.empty() || reaped_) return 0;
  if (start_nanos_ < 0) return session_.start_nanos();
  return waiting_.empty() ? 0 : waiting_.front().sent_nanos;
}

// Keeps the first reason, since later failures often follow from it.
void Pupil::Fail(const std::string& why) {
  if (error_.empty()) error_ = why;
}

std::string Pupil::Screen() const {
  std::string dump;
  for (int row = 1; row <= kRows; ++row) dump += session_.model().Row(row) + "\n";
  return dump;
}

}  // namespace numbrook
