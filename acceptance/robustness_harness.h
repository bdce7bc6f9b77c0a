// Helpers for the robustness runs of the real program: starting numbrook in
// tmux (or in plain mode on pipes) in a directory of the test's choosing,
// walking it to a reporting run, answering problems, ending it from
// outside, and reading back what it left on disk (the answer log as
// FORMAT.md in services/data lays it out, the printed report, the runs
// `numbrook history` gives) without going through the program's own code.
//
// Everything here waits by polling what tmux shows, with a timeout; nothing
// measures speed. Not thread-safe.
#ifndef NUMBROOK_ACCEPTANCE_ROBUSTNESS_HARNESS_H_
#define NUMBROOK_ACCEPTANCE_ROBUSTNESS_HARNESS_H_

#include <fcntl.h>
#include <poll.h>
#include <pwd.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "acceptance/line_reader.h"
#include "acceptance/tmux_session.h"

namespace numbrook::acceptance {

// Given by the build (the one definition this folder takes from it), or by
// NUMBROOK_TEST_PROGRAM (ProgramUnderTest).
inline const char* const kNumbrookPath = ProgramUnderTest("NUMBROOK_TEST_PROGRAM", NUMBROOK_BINARY);

// Texts that tell the screens apart.
inline constexpr std::string_view kMainMenuText = "Request and Do Math Problems";
inline constexpr std::string_view kRequestScreenText = "Request Screen";
inline constexpr std::string_view kWorkScreenText = "at Work";
inline constexpr std::string_view kStopBoxText = "Press Esc to quit program";
inline constexpr std::string_view kHelpText = "Help: ";

// As long as the longest wait that follows a start (the help after a row of
// refused keys): a start is no quicker on a loaded machine than they are.
inline constexpr milliseconds kStartTimeout{15000};

// A directory of the test's own, removed with it.
class ScratchDirectory {
 public:
  ScratchDirectory() {
    std::string base = std::filesystem::temp_directory_path() / "numbrook-robust-XXXXXX";
    if (mkdtemp(base.data()) != nullptr) path_ = base;
  }
  // A program whose terminal was just taken away may still be finishing
  // its files here (closing the log, printing a run it left): removal is
  // tried again until nothing comes back.
  ~ScratchDirectory() {
    if (path_.empty()) return;
    for (int attempt = 0; attempt < 40; ++attempt) {
      std::error_code ignored;
      std::filesystem::remove_all(path_, ignored);
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      if (!std::filesystem::exists(path_, ignored)) return;
    }
  }
  ScratchDirectory(const ScratchDirectory&) = delete;
  ScratchDirectory& operator=(const ScratchDirectory&) = delete;

  const std::string& path() const { return path_; }
  std::string operator/(std::string_view name) const { return path_ + "/" + std::string(name); }

 private:
  std::string path_;
};

// numbrook in `directory` (its log lives there), silent unless the
// arguments say otherwise, with the frame titles on.
inline std::unique_ptr<TmuxSession> StartNumbrook(const std::string& directory,
                                                  const std::vector<std::string>& args,
                                                  std::string* error,
                                                  bool keep_pane_after_exit = false) {
  LaunchOptions options;
  options.argv = {kNumbrookPath};
  bool sound_given = false;
  for (const std::string& arg : args) sound_given = sound_given || arg.starts_with("--sound=");
  if (!sound_given) options.argv.push_back("--sound=silent");
  options.argv.insert(options.argv.end(), args.begin(), args.end());
  options.directory = directory;
  // No history kept: these runs are about the answer log and the devices.
  options.environment = {"NUMBROOK_TEST_TITLE=1", "NUMBROOK_HISTORY=off"};
  options.keep_pane_after_exit = keep_pane_after_exit;
  return TmuxSession::Start(options, error);
}

inline bool ScreenShows(TmuxSession& session, std::string_view text) {
  for (const std::string& row : session.Rows()) {
    if (row.find(text) != std::string::npos) return true;
  }
  return false;
}

// The frame the program titled the pane with ("frame N", under
// NUMBROOK_TEST_TITLE), or -1.
inline long TitledFrame(const std::string& title) {
  if (!title.starts_with("frame ")) return -1;
  return std::strtol(title.c_str() + 6, nullptr, 10);
}

// Polls until no row contains text, on a whole frame newer than frame
// `after`: the program titles the pane "frame N" once it has drawn frame N
// whole and read every key waiting, and a Snap reads title and cells at
// one instant, so a frame half drawn (its top rows new, the rest still the
// old screen) is never taken for the screen the keys led to.
inline bool WaitForTextGone(TmuxSession& session, std::string_view text, long after,
                            milliseconds timeout = kDefaultTimeout) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  while (true) {
    TmuxSession::Snapshot snapshot = session.Snap();
    bool shown = false;
    for (const std::vector<TerminalCell>& row : snapshot.cells) {
      std::string line;
      for (const TerminalCell& cell : row) line += cell.text;
      shown = shown || line.find(text) != std::string::npos;
    }
    if (!shown && TitledFrame(snapshot.title) > after) return true;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    session.AwaitOutput();
  }
}

// The screen once two captures in a row agree: the program has finished
// drawing what it was drawing.
inline std::vector<std::string> SettledRows(TmuxSession& session) {
  std::vector<std::string> rows = session.Rows();
  for (int i = 0; i < 100; ++i) {
    std::this_thread::sleep_for(milliseconds(10));
    std::vector<std::string> again = session.Rows();
    if (again == rows) break;
    rows = std::move(again);
  }
  return rows;
}

// Text of `width` cells from (row, column), 0-based, as UTF-8.
inline std::string CellsText(const std::vector<std::vector<TerminalCell>>& cells, int row,
                             int column, int width) {
  std::string text;
  for (int c = column; c < column + width; ++c) {
    if (row < static_cast<int>(cells.size()) && c < static_cast<int>(cells[row].size())) {
      text += cells[row][c].text;
    } else {
      text += " ";
    }
  }
  return text;
}

// The attempt counter as the work screen shows it after `n` attempts.
inline std::string AttemptsShown(int n) {
  char text[32];
  std::snprintf(text, sizeof text, "attempts: %3d", n);
  return text;
}

// The attempt count the work screen shows, or -1 when it is not shown.
inline int ShownAttempts(TmuxSession& session) {
  static const std::regex pattern("attempts: +([0-9]+)");
  for (const std::string& row : session.Rows()) {
    std::smatch match;
    if (std::regex_search(row, match, pattern)) return std::stoi(match[1]);
  }
  return -1;
}

struct Problem {
  int first = 0;
  char op = 0;
  int second = 0;
};

inline std::optional<Problem> ShownProblem(const std::vector<std::string>& rows) {
  static const std::regex pattern("([0-9]+) +([-x+/]) +([0-9]+) +=");
  for (const std::string& row : rows) {
    std::smatch match;
    if (std::regex_search(row, match, pattern)) {
      return Problem{std::stoi(match[1]), match[2].str()[0], std::stoi(match[3])};
    }
  }
  return std::nullopt;
}

// The right answer to a multiplication, or a wrong one.
inline std::string AnswerFor(const Problem& problem, bool right) {
  return std::to_string(problem.first * problem.second + (right ? 0 : 1));
}

// From the main menu to the work screen of a multiplication run of `count`
// problems on the series 7 with a report, for the pupil `name`.
inline bool StartReportingRun(TmuxSession& session, std::string_view name, int count = 20) {
  if (!session.SendKey("Enter") || !session.WaitForText(kRequestScreenText)) return false;
  session.SendText(name);
  session.SendKey("Enter");  // name
  session.SendKey("Enter");  // type: multiplication
  session.SendKey("Enter");  // series: 7
  session.SendKey("y");      // report: yes
  session.SendKey("Enter");
  session.SendText(std::to_string(count));
  session.SendKey("Enter");  // count
  session.SendKey("Enter");  // time
  session.SendKey("Enter");  // date: the run starts
  return session.WaitForText(kWorkScreenText) && session.WaitForText(AttemptsShown(0));
}

// Types the answer to the problem on the screen and presses Enter; with
// `wait`, until the work screen counts attempt `attempt`. The answer
// typed, empty when no problem was shown.
inline std::string Answer(TmuxSession& session, int attempt, bool right, bool wait = true) {
  std::optional<Problem> problem = ShownProblem(SettledRows(session));
  if (!problem) return "";
  std::string answer = AnswerFor(*problem, right);
  session.SendText(answer);
  session.SendKey("Enter");
  if (wait && !session.WaitForText(AttemptsShown(attempt))) return "";
  return answer;
}

// ---- what is left on disk ---------------------------------------------------

inline std::string ReadWholeFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream content;
  content << in.rdbuf();
  return content.str();
}

inline std::uint32_t Crc32(const std::uint8_t* data, std::size_t size, std::uint32_t crc = 0) {
  crc = ~crc;
  for (std::size_t i = 0; i < size; ++i) {
    crc ^= data[i];
    for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
  }
  return ~crc;
}

inline std::uint64_t LittleEndian(std::string_view bytes, std::size_t offset, int length) {
  std::uint64_t value = 0;
  for (int i = length - 1; i >= 0; --i) {
    value = (value << 8) | static_cast<std::uint8_t>(bytes[offset + i]);
  }
  return value;
}

// The answer log's two files as they lie, read by their documented layout.
struct LogOnDisk {
  bool data_exists = false;
  bool key_exists = false;
  std::size_t header_length = 0;
  std::size_t slot_length = 0;
  // Slots up to the last one that is not all zeros: while the program runs
  // the data file may go on in zeros grown ahead of the next append.
  std::size_t whole_slots = 0;
  bool only_zeros_after = true;    // every byte after those slots is zero
  std::vector<int> live_attempts;  // NBK.TIME of each live slot, in slot order
  bool key_current = false;
  std::uint64_t key_entries = 0;
  std::uint64_t key_slots = 0;
  bool temporary_left = false;  // a temporary file of theirs beside them (NUMBROOK.KEY.tmp...)
};

inline LogOnDisk ReadLog(const std::string& directory) {
  LogOnDisk log;
  std::error_code ignored;
  log.data_exists = std::filesystem::exists(directory + "/NUMBROOK.DAT", ignored);
  log.key_exists = std::filesystem::exists(directory + "/NUMBROOK.KEY", ignored);
  for (const auto& entry : std::filesystem::directory_iterator(directory, ignored)) {
    const std::string name = entry.path().filename().string();
    if (name.rfind("NUMBROOK.", 0) == 0 && name.find(".tmp") != std::string::npos)
      log.temporary_left = true;
  }
  const std::string data = ReadWholeFile(directory + "/NUMBROOK.DAT");
  if (data.size() >= 16) {
    log.header_length = LittleEndian(data, 10, 2);
    log.slot_length = LittleEndian(data, 14, 2);
    const std::size_t record_length = LittleEndian(data, 12, 2);
    if (log.slot_length > 0 && data.size() >= log.header_length) {
      log.whole_slots = (data.size() - log.header_length) / log.slot_length;
      auto zeros = [&](std::size_t from, std::size_t to) {
        return std::all_of(data.begin() + static_cast<std::ptrdiff_t>(from),
                           data.begin() + static_cast<std::ptrdiff_t>(to),
                           [](char c) { return c == 0; });
      };
      while (log.whole_slots > 0 &&
             zeros(log.header_length + (log.whole_slots - 1) * log.slot_length,
                   log.header_length + log.whole_slots * log.slot_length)) {
        --log.whole_slots;
      }
      log.only_zeros_after =
          zeros(log.header_length + log.whole_slots * log.slot_length, data.size());
    }
    for (std::size_t n = 1; n <= log.whole_slots; ++n) {
      const auto* slot = reinterpret_cast<const std::uint8_t*>(data.data()) + log.header_length +
                         (n - 1) * log.slot_length;
      const std::uint8_t number[4] = {
          static_cast<std::uint8_t>(n >> 24), static_cast<std::uint8_t>(n >> 16),
          static_cast<std::uint8_t>(n >> 8), static_cast<std::uint8_t>(n)};
      const std::uint32_t crc = Crc32(slot, record_length + 1, Crc32(number, 4));
      const std::uint32_t stored = static_cast<std::uint32_t>(
          LittleEndian(std::string_view(reinterpret_cast<const char*>(slot), log.slot_length),
                       record_length + 1, 4));
      if (slot[0] != 'L' || crc != stored) continue;
      // NBK.TIME: packed decimal at record offset 2 (sign, hundreds | tens, units).
      const std::uint8_t high = slot[1 + 2], low = slot[1 + 3];
      int value = (high & 0x0F) * 100 + (low >> 4) * 10 + (low & 0x0F);
      log.live_attempts.push_back((high & 0xF0) ? -value : value);
    }
  }
  const std::string key = ReadWholeFile(directory + "/NUMBROOK.KEY");
  if (key.size() >= 32) {
    const std::size_t length = LittleEndian(key, 10, 2);
    if (length >= 32 && key.size() >= length) {
      log.key_current = key[12] == 0;
      log.key_entries = LittleEndian(key, length - 20, 8);
      log.key_slots = LittleEndian(key, length - 12, 8);
    }
  }
  return log;
}

inline std::vector<int> OneTo(int n) {
  std::vector<int> numbers;
  for (int i = 1; i <= n; ++i) numbers.push_back(i);
  return numbers;
}

// The typed answers a printed report lists, in its order.
inline std::vector<std::string> ReportedAnswers(const std::string& report) {
  static const std::regex pattern("[0-9]+ +[-x+/] +[0-9]+ += +([^ \r\n]*)");
  std::vector<std::string> answers;
  for (auto it = std::sregex_iterator(report.begin(), report.end(), pattern);
       it != std::sregex_iterator(); ++it) {
    answers.push_back((*it)[1]);
  }
  return answers;
}

// Runs a command to its end, its output to /dev/null; its exit status, or
// -1 when it could not run.
inline int RunCommand(const std::vector<std::string>& words) {
  std::vector<std::string> copy = words;
  std::vector<char*> argv;
  for (std::string& word : copy) argv.push_back(word.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  pid_t pid = -1;
  int spawned = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) return -1;
  int status = 0;
  if (waitpid(pid, &status, 0) != pid) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Polls until the pane's title is no longer `title`, or the program has
// ended; the title then.
inline std::string WaitForTitleChange(TmuxSession& session, const std::string& title,
                                      milliseconds timeout = kDefaultTimeout) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  std::string now = session.Query("#{pane_title}");
  while (now == title && std::chrono::steady_clock::now() < deadline &&
         !session.WaitForExit(milliseconds(0)).ended) {
    session.AwaitOutput(milliseconds(20));
    now = session.Query("#{pane_title}");
  }
  return now;
}

// Picks a choice of the choice box by its first letter (none: the first
// choice, highlighted when the box opens) and confirms it; false when the
// keys could not be sent.
inline bool ChooseInBox(TmuxSession& session, std::string_view letter) {
  std::string title = session.Query("#{pane_title}");
  if (!letter.empty()) {
    if (!session.SendKey(letter)) return false;
    title = WaitForTitleChange(session, title);
  }
  if (!session.SendKey("Enter")) return false;
  WaitForTitleChange(session, title);
  return true;
}

// Polls until the process is gone.
inline bool WaitForProcessGone(int pid, milliseconds timeout = kDefaultTimeout) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  while (std::filesystem::exists("/proc/" + std::to_string(pid) + "/stat")) {
    // A zombie still has its entry; its state letter says it has ended.
    std::string stat = ReadWholeFile("/proc/" + std::to_string(pid) + "/stat");
    std::size_t close = stat.rfind(')');
    if (close != std::string::npos && close + 2 < stat.size() && stat[close + 2] == 'Z') {
      return true;
    }
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(milliseconds(5));
  }
  return true;
}

// ---- ended from outside -------------------------------------------------------

// The login the history files are named by.
inline std::string LoginName() {
  const passwd* entry = getpwuid(geteuid());
  return entry != nullptr ? entry->pw_name : "";
}

// The runs `numbrook history --runs --csv` gives for the folder, each row split
// into its fields, the heading left out.
inline std::vector<std::vector<std::string>> HistoryRuns(const std::string& folder) {
  std::vector<std::vector<std::string>> runs;
  const std::string command =
      std::string(kNumbrookPath) + " history --runs --csv --history='" + folder + "' 2>/dev/null";
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return runs;
  std::string out;
  char buffer[4096];
  for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) out.append(buffer, n);
  pclose(pipe);
  std::istringstream lines(out);
  std::string line;
  std::getline(lines, line);  // the heading
  while (std::getline(lines, line)) {
    std::vector<std::string> fields;
    std::istringstream in(line);
    for (std::string field; std::getline(in, field, ',');) fields.push_back(field);
    runs.push_back(fields);
  }
  return runs;
}
// Fields of a run in HistoryRuns (run,login,pupil,started,clock,type,...).
inline constexpr std::size_t kRunPupil = 2, kRunProblems = 7, kRunAttempts = 8;

// Whether the process has `path` open.
inline bool HasOpen(int pid, const std::string& path) {
  std::error_code ignored;
  const std::string fds = "/proc/" + std::to_string(pid) + "/fd";
  for (const auto& entry : std::filesystem::directory_iterator(fds, ignored)) {
    if (std::filesystem::read_symlink(entry.path(), ignored) == path) return true;
  }
  return false;
}

// Holds every lock of a SQLite file, as a program in the middle of a long
// write does: the others find it busy until the holder lets go (or ends).
class SqliteFileHeld {
 public:
  explicit SqliteFileHeld(const std::string& path)
      : fd_(open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0640)) {
    struct flock lock = {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    lock.l_start = 0x40000000;  // SQLite's pending byte, then the reserved and shared ones
    lock.l_len = 512;
    held_ = fd_ >= 0 && fcntl(fd_, F_SETLK, &lock) == 0;
  }
  ~SqliteFileHeld() {
    if (fd_ >= 0) close(fd_);
  }
  SqliteFileHeld(const SqliteFileHeld&) = delete;
  SqliteFileHeld& operator=(const SqliteFileHeld&) = delete;
  bool held() const { return held_; }

 private:
  int fd_;
  bool held_ = false;
};

// numbrook with its standard input and output on pipes, read a line at a
// time, as a pupil with a screen reader drives --plain over a pipe.
class PipedProgram {
 public:
  PipedProgram(const std::string& directory, const std::vector<std::string>& args) {
    std::vector<std::string> argv = {kNumbrookPath, "--plain", "--sound=silent"};
    argv.insert(argv.end(), args.begin(), args.end());
    int to_child[2] = {-1, -1};
    int from_child[2] = {-1, -1};
    if (pipe2(to_child, O_CLOEXEC) != 0 || pipe2(from_child, O_CLOEXEC) != 0) return;
    // A line sent to a program that has just ended fails here instead of
    // ending the test.
    signal(SIGPIPE, SIG_IGN);
    pid_ = fork();
    if (pid_ == 0) {
      dup2(to_child[0], STDIN_FILENO);
      dup2(from_child[1], STDOUT_FILENO);
      signal(SIGPIPE, SIG_DFL);
      rlimit core = {};
      getrlimit(RLIMIT_CORE, &core);
      core.rlim_cur = 0;  // SIGQUIT's default dumps one
      setrlimit(RLIMIT_CORE, &core);
      if (chdir(directory.c_str()) != 0) _exit(126);
      std::vector<char*> raw;
      for (std::string& a : argv) raw.push_back(a.data());
      raw.push_back(nullptr);
      execv(raw[0], raw.data());
      _exit(127);
    }
    close(to_child[0]);
    close(from_child[1]);
    in_fd_ = to_child[1];
    out_fd_ = from_child[0];
    lines_.Watch(out_fd_);
  }
  ~PipedProgram() {
    if (pid_ > 0 && !ended_) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    if (in_fd_ >= 0) close(in_fd_);
    if (out_fd_ >= 0) close(out_fd_);
  }
  PipedProgram(const PipedProgram&) = delete;
  PipedProgram& operator=(const PipedProgram&) = delete;

  bool started() const { return pid_ > 0 && out_fd_ >= 0; }
  int ProgramPid() const { return pid_; }

  // The next line that matches, the lines before it passed over; empty
  // when none came in time.
  std::optional<std::string> WaitForLine(const std::function<bool(const std::string&)>& matches,
                                         milliseconds timeout = kDefaultTimeout) {
    return lines_.WaitFor(matches, timeout);
  }
  // The next line that starts with `start`.
  std::optional<std::string> WaitForLine(std::string_view start,
                                         milliseconds timeout = kDefaultTimeout) {
    return WaitForLine([start](const std::string& line) { return line.starts_with(start); },
                       timeout);
  }

  bool Send(std::string_view line) {
    const std::string bytes = std::string(line) + "\n";
    return write(in_fd_, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
  }

  bool Signal(int signal_number) { return pid_ > 0 && kill(pid_, signal_number) == 0; }

  ExitStatus WaitForExit(milliseconds timeout = kDefaultTimeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
      lines_.Drain(milliseconds(5));  // its last lines, so that it never blocks on them
      int status = 0;
      if (waitpid(pid_, &status, WNOHANG) == pid_) {
        ended_ = true;
        ExitStatus result;
        result.ended = true;
        result.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        result.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
        return result;
      }
      if (std::chrono::steady_clock::now() >= deadline) return ExitStatus{};
    }
  }

  const std::string& transcript() const { return lines_.transcript(); }

 private:
  pid_t pid_ = -1;
  int in_fd_ = -1;
  int out_fd_ = -1;
  bool ended_ = false;
  LineReader lines_;
};

// Stops the program as systemd stops a service at a shutdown: SIGTERM,
// then, should it still run 5 seconds later, SIGKILL. How it ended.
template <typename Program>
ExitStatus StopAsSystemdDoes(Program& program) {
  const int pid = program.ProgramPid();
  if (pid <= 0 || kill(pid, SIGTERM) != 0) return ExitStatus{};
  ExitStatus status = program.WaitForExit(milliseconds(5000));
  if (status.ended) return status;
  kill(pid, SIGKILL);
  return program.WaitForExit();
}

}  // namespace numbrook::acceptance

#endif  // NUMBROOK_ACCEPTANCE_ROBUSTNESS_HARNESS_H_
