// End-to-end runs of a terminal program inside tmux, for tests.
//
// Each TmuxSession is its own tmux server on a socket in a fresh temporary
// directory, with a configuration of its own (tmux-256color, extended keys
// always on so Ctrl-Enter and Ctrl-Esc arrive, panes that stay after their
// program ends, no status line), running one program in one pane of the
// given size with LANG=C.UTF-8 and TERM=tmux-256color. Keys go in one per
// call by tmux's key names, as literal text, or as raw bytes such as other
// terminals send; the screen comes back as text rows and as a grid of cells
// with their colours and attributes. The destructor kills the server and
// removes the directory.
//
// The commands go to the server through one tmux client in control mode
// that the session keeps attached (a tmux process for every reading of the
// pane cost the server and the client 4 ms of processor time; a command
// through the control client costs a twentieth of a millisecond). The
// control client also tells of every write of the program to its terminal.
//
// Waiting is by reading what tmux shows, up to a timeout; nothing here
// measures speed. A wait reads the pane again as soon as the program has
// written to its terminal (tmux has parsed the bytes into the pane before
// it tells of them), and sleeps on the control client in between, so a
// program that is waiting costs the test nothing.
//
// Not thread-safe; tmux must be on PATH.
#ifndef NUMBROOK_ACCEPTANCE_TMUX_SESSION_H_
#define NUMBROOK_ACCEPTANCE_TMUX_SESSION_H_

#include <chrono>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace numbrook::acceptance {

using std::chrono::milliseconds;

// Long enough for a loaded machine running a sanitizer build; a wait that
// succeeds returns as soon as it sees what it waits for.
inline constexpr milliseconds kDefaultTimeout{10000};

struct LaunchOptions {
  std::vector<std::string> argv;         // the program and its arguments
  std::string directory;                 // working directory; empty: the session's own
  std::vector<std::string> environment;  // extra "NAME=value" entries
  int columns = 80;
  int rows = 25;
  // Keep the pane's shell running after the program ends, so the state in
  // which it left the terminal (TerminalModes) can be read (tmux shows any
  // dead pane with its cursor hidden) and what it printed last is surely
  // on the screen (a pane that dies at once may lose it).
  bool keep_pane_after_exit = false;
  // More lines for the server's configuration ("set -g alternate-screen off").
  std::vector<std::string> configuration;
};

// One cell of the pane. Colours are the terminal's numbers (0-15 the ANSI
// ones, up to 255 the 256-colour palette, 0x1000000 | rgb for direct
// colour), -1 the terminal's default.
struct TerminalCell {
  std::string text;  // the character, UTF-8; " " for an empty cell
  int foreground = -1;
  int background = -1;
  bool bold = false;
  bool dim = false;
  bool underline = false;
  bool blink = false;
  bool reverse = false;
  bool line_drawing = false;  // drawn from the line-drawing set (text is its letter)
};

// The program runs under a shell that writes down its status, so a status
// above 128 is taken as the signal (status - 128) that ended it.
struct ExitStatus {
  bool ended = false;  // false: still running at the timeout
  int code = -1;       // exit status when it exited, else -1
  int signal = 0;      // the signal that ended it, else 0
};

// What the program left switched on (tmux's pane flags).
struct TerminalModes {
  bool alternate_screen = false;
  bool cursor_visible = false;
  bool keypad = false;       // application keypad
  bool cursor_keys = false;  // application cursor keys
  bool mouse = false;
  bool insert = false;
  bool origin = false;
};

class TmuxSession {
 public:
  // Starts the server and the program; null with *error set on failure.
  static std::unique_ptr<TmuxSession> Start(const LaunchOptions& options, std::string* error);
  ~TmuxSession();
  TmuxSession(const TmuxSession&) = delete;
  TmuxSession& operator=(const TmuxSession&) = delete;

  // The session's temporary directory (removed with the session).
  const std::string& directory() const { return directory_; }

  // One key by tmux's name: "Enter", "C-Enter", "BTab", "F1", "q"...
  bool SendKey(std::string_view name);
  // Literal text, UTF-8.
  bool SendText(std::string_view text);
  // Raw bytes, as another terminal would send them.
  bool SendBytes(std::string_view bytes);
  // Literal text, then one key by name, in one tmux call: the program finds
  // both waiting when it next reads, so it draws no frame between them.
  bool SendTextThenKey(std::string_view text, std::string_view name);

  // The pane's rows as UTF-8 text. Trailing blanks the program wrote are
  // kept; cells nothing was ever written to are left out, so a row may be
  // shorter than the pane (or empty).
  std::vector<std::string> Rows();
  // The pane as cells, rows then columns, with the same rule for cells
  // never written.
  std::vector<std::vector<TerminalCell>> Cells();
  // One cell (0-based); an empty cell when outside the pane.
  TerminalCell CellAt(int row, int column);

  // The pane's title and its cells read at one instant (one tmux command
  // list, which runs with no output of the program read in between).
  struct Snapshot {
    std::string title;
    std::vector<std::vector<TerminalCell>> cells;
  };
  Snapshot Snap();

  // Returns once the program has written to its terminal since the last
  // return (at once if it has already), or after `at_most`: the pause
  // between two readings of a wait.
  void AwaitOutput(milliseconds at_most = milliseconds(100));

  // Polls until some row contains text.
  bool WaitForText(std::string_view text, milliseconds timeout = kDefaultTimeout);
  // Polls until the pane title is title.
  bool WaitForTitle(std::string_view title, milliseconds timeout = kDefaultTimeout);

  // A tmux format for the pane ("#{cursor_x}"), expanded.
  std::string Query(std::string_view format);
  TerminalModes Modes();

  bool Resize(int columns, int rows);
  // The program's process id (not the shell's that runs it), or -1.
  int ProgramPid();
  // Sends a signal to the program.
  bool Signal(int signal_number);
  // Closes the pane as closing a terminal window does: the program's
  // terminal hangs up. The session ends with it.
  bool ClosePane();
  // Waits for the program to end.
  ExitStatus WaitForExit(milliseconds timeout = kDefaultTimeout);

 private:
  TmuxSession() = default;
  // Runs a tmux command (a list, with ";" words between the commands) on
  // this session's server, through the control client while it is
  // attached, else through a tmux process of its own; what the commands
  // print goes to *out when given. The exit status: 0 when every command
  // succeeded, else 1; -1 when tmux could not be reached.
  int Tmux(const std::vector<std::string>& args, std::string* out = nullptr);
  // The same through a tmux process of its own (new-session, kill-server).
  int SpawnTmux(const std::vector<std::string>& args, std::string* out = nullptr);
  // Attaches the control client; false when it cannot start.
  bool AttachControl();
  // Reads the control client's next line (without its newline) by
  // `deadline`; false at its end or at the deadline. Counts the writes of
  // the program it tells of (%output) on the way.
  bool ControlLine(std::string* line, std::chrono::steady_clock::time_point deadline);
  // Ends the control client.
  void DetachControl();

  std::string directory_;
  std::string socket_;
  int control_ = -1;               // our end of the control client's standard input and output
  int control_pid_ = -1;           // the control client, -1 when there is none
  std::string control_read_;       // read from it, not yet a whole line
  long long outputs_ = 0;          // writes of the program it has told of
  long long outputs_awaited_ = 0;  // outputs_ at the last AwaitOutput
};

// The environment entry that runs a program under AddressSanitizer without
// its leak check at exit (ASAN_OPTIONS as the tests have it, plus
// detect_leaks=0). For probes that check how a program ends when its
// terminal is gone, not its memory: the leak check stops every thread with
// ptrace, and in a process that has outlived its terminal that can spin
// for good.
std::string WithoutLeakCheck();

// The path of a program under test: the value of the environment variable
// `variable` where it is set (a checked tree runs these test programs
// against its own build of the programs), else `built`, the path the test
// program was built with.
const char* ProgramUnderTest(const char* variable, const char* built);

// Parses what `capture-pane -p -e` prints into cells: SGR state carries
// across cells and lines, as tmux prints it only where it changes.
std::vector<std::vector<TerminalCell>> ParseCapture(std::string_view capture);

}  // namespace numbrook::acceptance

#endif  // NUMBROOK_ACCEPTANCE_TMUX_SESSION_H_
