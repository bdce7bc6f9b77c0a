// Driving the real numbrook binary in tmux, as a pupil at the keyboard would.
//
// ProgramRun starts the program in a working directory of the test's own
// (it outlives one session, so a second start finds the first one's files)
// with silent tones, a fixed seed and the printer in that directory. Screen
// is one capture of the pane read by the positions the screens are laid out
// in: rows and columns count from 1 at the top-left of the 80x25 screen.
// Waiting is always for a condition on the screen, with a timeout; on a
// timeout the last capture is there to be shown.
//
// Pupil knows the request screen's order of fields and menu items and the
// work screen's positions: it fills in a request, reads each problem from
// the screen, works out the right answer and types it (or a wrong one when
// told to).
//
// Nothing here judges the program; the tests do. Not thread-safe.
#ifndef NUMBROOK_ACCEPTANCE_PROGRAM_DRIVER_H_
#define NUMBROOK_ACCEPTANCE_PROGRAM_DRIVER_H_

#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "acceptance/numbrook_program.h"
#include "acceptance/tmux_session.h"
#include "testing/kit.h"

namespace numbrook::acceptance {

// Colours as tmux reports them: the 256-colour palette's entries for the
// PC's own colours, which the program draws by default on tmux-256color.
inline constexpr int kWhite = 231;
inline constexpr int kLightGrey = 248;
inline constexpr int kBlack = 16;
inline constexpr int kCyan = 37;
inline constexpr int kBlue = 19;

// The date every run is given on the request screen, and how the report
// prints it.
// The problems a run of the end-to-end tests asks for: the fewest allowed.
inline constexpr int kHowMany = 20;
inline constexpr std::string_view kRunDateTyped = "010195";
inline constexpr std::string_view kRunDatePrinted = "JAN  1,1995";

// A temporary directory, removed with everything in it.
class TempDir {
 public:
  const std::string& path() const { return path_; }
  std::string File(std::string_view name) const { return folder_ / name; }

 private:
  kit::ScratchFolder folder_{"numbrook-run"};
  std::string path_ = folder_.path();
};

inline std::optional<std::string> ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream content;
  content << in.rdbuf();
  return content.str();
}

inline void WriteBytes(const std::string& path, std::string_view bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

// One capture of the pane.
class Screen {
 public:
  Screen() = default;
  explicit Screen(std::vector<std::vector<TerminalCell>> cells) : cells_(std::move(cells)) {}

  // The cell at a 1-based row and column; a blank one where tmux has none.
  TerminalCell Cell(int row, int column) const {
    if (row < 1 || row > static_cast<int>(cells_.size())) return TerminalCell{" "};
    const std::vector<TerminalCell>& line = cells_[row - 1];
    if (column < 1 || column > static_cast<int>(line.size())) return TerminalCell{" "};
    return line[column - 1];
  }

  // width cells of a row from a column, as UTF-8.
  std::string Text(int row, int column, int width) const {
    std::string text;
    for (int i = 0; i < width; ++i) text += Cell(row, column + i).text;
    return text;
  }

  // The same, without leading and trailing blanks.
  std::string Trimmed(int row, int column, int width) const {
    std::string text = Text(row, column, width);
    std::size_t first = text.find_first_not_of(' ');
    if (first == std::string::npos) return "";
    return text.substr(first, text.find_last_not_of(' ') - first + 1);
  }

  std::string Row(int row) const { return Text(row, 1, 80); }

  bool Contains(std::string_view text) const {
    for (int row = 1; row <= static_cast<int>(cells_.size()); ++row) {
      if (Row(row).find(text) != std::string::npos) return true;
    }
    return false;
  }

  // The whole screen as text, for failure messages.
  std::string Dump() const {
    std::string dump;
    for (int row = 1; row <= static_cast<int>(cells_.size()); ++row) {
      dump += Row(row) + "\n";
    }
    return dump;
  }

  bool operator==(const Screen& other) const {
    if (cells_.size() != other.cells_.size()) return false;
    for (int row = 1; row <= static_cast<int>(cells_.size()); ++row) {
      for (int column = 1; column <= 80; ++column) {
        TerminalCell a = Cell(row, column);
        TerminalCell b = other.Cell(row, column);
        if (a.text != b.text || a.foreground != b.foreground || a.background != b.background ||
            a.bold != b.bold || a.reverse != b.reverse || a.blink != b.blink) {
          return false;
        }
      }
    }
    return true;
  }

 private:
  std::vector<std::vector<TerminalCell>> cells_;
};

// Which screen is on top, told by each window's title line.
inline bool OnMainMenu(const Screen& s) {
  return s.Text(4, 30, 20) == "Quizzlewhumpster 2.2" &&
         s.Text(10, 27, 28) == "Request and Do Math Problems";
}
inline bool OnRequestScreen(const Screen& s) {
  return s.Text(5, 24, 35) == "Quizzlewhumpster 2.2 Request Screen";
}
inline bool OnWorkScreen(const Screen& s) {
  return s.Text(4, 27, 28) == "Quizzlewhumpster 2.2 at Work";
}

struct RunOptions {
  std::string command;                   // "practice": before every option
  std::vector<std::string> extra_args;   // after the standard ones
  std::vector<std::string> environment;  // extra "NAME=value" entries
  std::string printer;                   // empty: DIR/report.prn
  bool keep_pane_after_exit = true;
};

// The program running in tmux in a directory that the caller owns.
class ProgramRun {
 public:
  static constexpr std::string_view kPrinterFile = "report.prn";

  ProgramRun(const TempDir& dir, std::uint32_t seed, RunOptions options = {}) {
    LaunchOptions launch;
    std::string printer = options.printer.empty() ? dir.File(kPrinterFile) : options.printer;
    launch.argv = {kNumbrookPath};
    if (!options.command.empty()) launch.argv.push_back(options.command);
    launch.argv.insert(launch.argv.end(), {"--sound=silent", "--seed=" + std::to_string(seed),
                                           "--printer=" + printer});
    launch.argv.insert(launch.argv.end(), options.extra_args.begin(), options.extra_args.end());
    launch.directory = dir.path();
    // Runs keep no history unless a test asks for one (--history=DIR).
    launch.environment = {"NUMBROOK_TEST_TITLE=1", "NUMBROOK_HISTORY=off"};
    launch.environment.insert(launch.environment.end(), options.environment.begin(),
                              options.environment.end());
    launch.keep_pane_after_exit = options.keep_pane_after_exit;
    session_ = TmuxSession::Start(launch, &error_);
  }

  bool started() const { return session_ != nullptr; }
  const std::string& error() const { return error_; }
  TmuxSession& session() { return *session_; }

  Screen Capture() { return Screen(session_->Cells()); }

  // Polls until the condition holds on a capture; the last capture stays
  // in last() either way.
  bool WaitFor(const std::function<bool(const Screen&)>& condition,
               milliseconds timeout = kDefaultTimeout) {
    return Poll(condition, timeout, false);
  }

  // The same, on a whole frame only, and one drawn after the keys sent
  // since the last wait: the program titles the pane "frame N" once it has
  // drawn frame N, read every key waiting and is about to wait for more
  // (NUMBROOK_TEST_TITLE), and title and cells are read at one instant, so
  // a capture under a new frame's title holds that frame whole, never one
  // half drawn. Keys that must be read together go in one call
  // (TypeThen), or the program may show a frame between them.
  bool WaitForFrame(const std::function<bool(const Screen&)>& condition,
                    milliseconds timeout = kDefaultTimeout) {
    return Poll(condition, timeout, true);
  }
  const Screen& last() const { return last_; }

  bool Key(std::string_view name) {
    keys_sent_ = true;
    return session_->SendKey(name);
  }
  bool Keys(std::initializer_list<std::string_view> names) {
    for (std::string_view name : names) {
      if (!Key(name)) return false;
    }
    return true;
  }
  // Text with a leading "-" would read to tmux as an option of send-keys:
  // it goes as the bytes a terminal sends for it, which are the same.
  bool Type(std::string_view text) {
    keys_sent_ = true;
    return text.starts_with('-') ? session_->SendBytes(text) : session_->SendText(text);
  }
  // Text and then a key, reaching the program together.
  bool TypeThen(std::string_view text, std::string_view key) {
    if (text.starts_with('-')) return Type(text) && Key(key);
    keys_sent_ = true;
    return session_->SendTextThenKey(text, key);
  }

 private:
  // The frame number in a title "frame N", or -1.
  static long FrameOf(const std::string& title) {
    if (!title.starts_with("frame ")) return -1;
    return std::strtol(title.c_str() + 6, nullptr, 10);
  }

  bool Poll(const std::function<bool(const Screen&)>& condition, milliseconds timeout,
            bool whole_frame) {
    auto deadline = std::chrono::steady_clock::now() + timeout;
    while (true) {
      TmuxSession::Snapshot snapshot = session_->Snap();
      long frame = FrameOf(snapshot.title);
      last_ = Screen(std::move(snapshot.cells));
      bool whole = frame >= 0 && (!keys_sent_ || frame > frame_);
      if ((whole || !whole_frame) && condition(last_)) {
        if (frame > frame_) frame_ = frame;
        keys_sent_ = false;
        return true;
      }
      if (std::chrono::steady_clock::now() >= deadline) return false;
      session_->AwaitOutput();
    }
  }

  std::unique_ptr<TmuxSession> session_;
  std::string error_;
  Screen last_;
  long frame_ = -1;         // the frame of the last wait that held
  bool keys_sent_ = false;  // keys went in since then
};

// The choices of the request screen, as their menu items read.
inline const std::vector<std::string>& ProblemTypes() {
  static const std::vector<std::string> items = {"addition", "subtraction", "multiplication",
                                                 "division", "assorted"};
  return items;
}
inline const std::vector<std::string>& SeriesItems() {
  static const std::vector<std::string> items = {"0", "1", "2", "3",  "4",  "5",  "6",
                                                 "7", "8", "9", "10", "11", "12", "all"};
  return items;
}

struct Request {
  std::string name;
  std::string type;
  std::string series;
  bool report = false;
};

// One problem as the work screen shows it.
struct Problem {
  int first = 0;
  char op = ' ';
  int second = 0;
  bool operator==(const Problem&) const = default;
};

inline std::string ToText(const Problem& p) {
  return std::to_string(p.first) + " " + p.op + " " + std::to_string(p.second);
}

inline bool DividesByZero(const Problem& p) { return p.op == '/' && p.second == 0; }

// The answer the program expects, as text.
inline std::string CorrectAnswer(const Problem& p) {
  switch (p.op) {
    case '+':
      return std::to_string(p.first + p.second);
    case '-':
      return std::to_string(p.first - p.second);
    case 'x':
      return std::to_string(p.first * p.second);
    case '/':
      return p.second == 0 ? "undef" : std::to_string(p.first / p.second);
  }
  return "?";
}

// What stands under a division that does not come out even.
inline std::string RemainderText(const Problem& p) {
  if (p.op != '/' || p.second == 0 || p.first % p.second == 0) return "";
  return "with remainder " + std::to_string(p.first % p.second);
}

// A wrong answer to a problem, as a pupil might type it.
inline std::string WrongAnswer(const Problem& p) {
  return DividesByZero(p) ? "0" : std::to_string(std::stoi(CorrectAnswer(p)) + 1);
}

// Positions of the work screen.
struct WorkScreen {
  static std::optional<Problem> ReadProblem(const Screen& s) {
    std::string first = s.Trimmed(17, 26, 3);
    std::string op = s.Text(17, 31, 1);
    std::string second = s.Trimmed(17, 33, 3);
    if (first.empty() || second.empty() || op.size() != 1) return std::nullopt;
    if (first.find_first_not_of("0123456789") != std::string::npos ||
        second.find_first_not_of("0123456789") != std::string::npos) {
      return std::nullopt;
    }
    return Problem{std::stoi(first), op[0], std::stoi(second)};
  }
  static std::string Equals(const Screen& s) { return s.Text(17, 38, 1); }
  static std::string Answer(const Screen& s) { return s.Trimmed(17, 41, 5); }
  static std::string HintLabel(const Screen& s) { return s.Trimmed(16, 48, 5); }
  static std::string HintAnswer(const Screen& s) { return s.Trimmed(17, 48, 5); }
  static std::string Remainder(const Screen& s) { return s.Trimmed(18, 41, 18); }
  static std::string RightAnswers(const Screen& s) { return s.Trimmed(12, 39, 3); }
  static std::string Attempts(const Screen& s) { return s.Trimmed(12, 55, 3); }
  static std::string PracticeText(const Screen& s) { return s.Trimmed(8, 37, 25); }
  static std::string SeriesText(const Screen& s) { return s.Trimmed(9, 37, 25); }
  static std::string StartTime(const Screen& s) { return s.Text(6, 31, 8); }
  static std::string LastTime(const Screen& s) { return s.Text(6, 54, 8); }
};

// A time of day as the work screen shows it, "HH:MM:SS".
inline bool IsClockTime(std::string_view t) {
  auto digit = [](char c) { return c >= '0' && c <= '9'; };
  return t.size() == 8 && digit(t[0]) && digit(t[1]) && t[2] == ':' && digit(t[3]) && digit(t[4]) &&
         t[5] == ':' && digit(t[6]) && digit(t[7]);
}

// Positions of the request screen's value areas.
struct RequestScreen {
  static std::string Name(const Screen& s) { return s.Trimmed(7, 37, 15); }
  static std::string Type(const Screen& s) { return s.Trimmed(9, 43, 15); }
  static std::string Series(const Screen& s) { return s.Trimmed(12, 46, 3); }
  static std::string Report(const Screen& s) { return s.Trimmed(15, 50, 3); }
  static std::string Count(const Screen& s) { return s.Trimmed(18, 42, 3); }
  static std::string Time(const Screen& s) { return s.Text(20, 38, 5); }
  static std::string Date(const Screen& s) { return s.Text(21, 38, 8); }
};

// One answer the pupil gave, with what the screen showed for it.
struct Attempt {
  Problem problem;
  std::string typed;
  bool right = false;
};

class Pupil {
 public:
  explicit Pupil(ProgramRun& run) : run_(run) {}

  // From the main menu (item 1 highlighted), through the request screen
  // with the menus where they stand now (type, series and report at their
  // indexes), to the first problem on the work screen.
  bool Request(const Request& r, int type_now, int series_now, bool report_now) {
    if (!run_.Key("Enter") || !run_.WaitFor(OnRequestScreen)) return false;
    if (!r.name.empty() && !run_.Type(r.name)) return false;
    run_.Key("Enter");
    Step(Index(ProblemTypes(), r.type) - type_now, ProblemTypes().size());
    Step(Index(SeriesItems(), r.series) - series_now, SeriesItems().size());
    Step((r.report ? 1 : 0) - (report_now ? 1 : 0), 2);
    run_.Keys({"Enter", "Enter"});  // the count stays 20, the time as it is
    run_.TypeThen(kRunDateTyped, "Enter");
    // Every field a test reads from the work screen, drawn whole: the
    // request as it was made, both times, the problem up to its "=" and
    // the row under it (the request screen's count stood there). The keys
    // before the date went one by one, so a frame the program drew between
    // them may be the newest titled while the work screen is still being
    // drawn: what is read is waited for, not only the frame.
    const std::string practice = "20 " + r.type;
    const std::string series =
        r.series == "all" ? "all numbers from 0 to 12." : "the number " + r.series + ".";
    return run_.WaitForFrame([&](const Screen& s) {
      std::optional<Problem> problem = WorkScreen::ReadProblem(s);
      return OnWorkScreen(s) && WorkScreen::Attempts(s) == "0" &&
             WorkScreen::RightAnswers(s) == "0" && problem.has_value() &&
             WorkScreen::Equals(s) == "=" && WorkScreen::Remainder(s) == RemainderText(*problem) &&
             WorkScreen::PracticeText(s) == practice && WorkScreen::SeriesText(s) == series &&
             IsClockTime(WorkScreen::StartTime(s)) && IsClockTime(WorkScreen::LastTime(s));
    });
  }

  // Types an answer to the problem on the screen; the right one unless
  // wrong, "undef" in the given spelling for a division by zero.
  Attempt Answer(bool wrong, std::string_view undef = "undef") {
    Attempt attempt;
    attempt.problem = *WorkScreen::ReadProblem(run_.last());
    attempt.right = !wrong;
    if (wrong) {
      attempt.typed = WrongAnswer(attempt.problem);
    } else if (DividesByZero(attempt.problem)) {
      attempt.typed = undef;
    } else {
      attempt.typed = CorrectAnswer(attempt.problem);
    }
    run_.TypeThen(attempt.typed, "Enter");
    return attempt;
  }

  static int Index(const std::vector<std::string>& items, const std::string& item) {
    return static_cast<int>(std::find(items.begin(), items.end(), item) - items.begin());
  }

 private:
  // Moves a menu's highlight by delta items (Right, wrapping) and chooses.
  void Step(int delta, std::size_t items) {
    int n = static_cast<int>(items);
    for (int i = 0; i < ((delta % n) + n) % n; ++i) run_.Key("Right");
    run_.Key("Enter");
  }

  ProgramRun& run_;
};

}  // namespace numbrook::acceptance

#endif  // NUMBROOK_ACCEPTANCE_PROGRAM_DRIVER_H_
