// End-to-end runs of a terminal program in a real terminal emulator, for
// tests.
//
// An EmulatorSession is its own X server (Xvfb, on a display it picks with
// -displayfd) and one emulator window on it, xterm or kitty, 80x25 at the
// top-left, running one program in a fresh temporary directory. Keys go in
// as real key events (xdotool through XTEST) to the focused window, so the
// emulator itself turns them into bytes, as it does for a person at the
// keyboard. The screen comes back two ways:
//   - as text cells with their colour numbers, from the emulator's own dump
//     (kitty: the request `kitty @ get-text --ansi` makes, sent straight
//     to its remote-control socket;
//     xterm: its print-immediate action, bound to a key no program sees,
//     writes the screen with its attributes to a file);
//   - as pixels, from a screenshot of the window, read cell by cell.
//
// Start fails with no_display set when no X server can start on this
// machine (tests skip then); any other failure is an error. The destructor
// ends the emulator (the program in it gets its hang-up) and the X server,
// and removes the directory; every process started is also killed should
// the test process die first.
//
// Waiting is the caller's: poll Cells() or Screenshot() until what is
// expected shows. Not thread-safe; Xvfb, xdotool, ImageMagick's import and
// the emulator must be on PATH.
#ifndef NUMBROOK_ACCEPTANCE_EMULATOR_SESSION_H_
#define NUMBROOK_ACCEPTANCE_EMULATOR_SESSION_H_

#include <sys/types.h>

#include <chrono>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "acceptance/tmux_session.h"

namespace numbrook::acceptance {

enum class Emulator { kXterm, kKitty };

std::string_view EmulatorName(Emulator emulator);

struct EmulatorLaunch {
  Emulator emulator = Emulator::kXterm;
  std::vector<std::string> argv;         // what the emulator runs
  std::vector<std::string> environment;  // extra "NAME=value" entries for it
};

struct Rgb {
  int red = 0, green = 0, blue = 0;
  bool operator==(const Rgb&) const = default;
};

// One screenshot of the emulator's window.
class WindowImage {
 public:
  WindowImage() = default;
  WindowImage(int width, int height, std::vector<Rgb> pixels)
      : width_(width), height_(height), pixels_(std::move(pixels)) {}
  int width() const { return width_; }
  int height() const { return height_; }
  Rgb At(int x, int y) const { return pixels_[static_cast<std::size_t>(y) * width_ + x]; }
  bool empty() const { return pixels_.empty(); }

 private:
  int width_ = 0, height_ = 0;
  std::vector<Rgb> pixels_;
};

// The colours one cell is drawn in, read from its pixels: the background
// is the colour most of the cell's edge shows, the foreground the pixel that
// differs most from it (the core of a glyph's stroke, where smoothing has
// not mixed it); has_foreground is false for a cell with nothing drawn.
struct CellPixels {
  Rgb background;
  Rgb foreground;
  bool has_foreground = false;
};

// A cell's pixels in an image of a window whose columns x rows cells fill
// it from the top-left; row and column count from 1.
CellPixels ReadCell(const WindowImage& image, int columns, int rows, int row, int column);

// The name of the PC text colour nearest to rgb ("black", "blue", "cyan",
// "light grey", "white"...), among the values the PC itself used and the
// default palettes of xterm and kitty, so a program drawing the colour by
// its number or by its PC value reads the same.
std::string_view ColourName(Rgb rgb);

class EmulatorSession {
 public:
  static std::unique_ptr<EmulatorSession> Start(const EmulatorLaunch& launch, std::string* error,
                                                bool* no_display);
  ~EmulatorSession();
  EmulatorSession(const EmulatorSession&) = delete;
  EmulatorSession& operator=(const EmulatorSession&) = delete;

  // The working directory of what runs in the emulator (removed with the
  // session).
  const std::string& directory() const { return directory_; }
  Emulator emulator() const { return emulator_; }
  static constexpr int kColumns = 80;
  static constexpr int kRows = 25;

  // One key by its X name with modifiers: "F1", "Escape", "ctrl+Return".
  bool Key(std::string_view keys);
  // Text typed key by key.
  bool Type(std::string_view text);

  // The screen as the emulator holds it: rows of cells, with the colour
  // numbers the program asked for. Empty when the dump failed.
  std::vector<std::vector<TerminalCell>> Cells();
  // The window as it is drawn; false when the screenshot failed.
  bool Screenshot(WindowImage* image);

 private:
  EmulatorSession() = default;
  // Runs a tool on this session's display; its standard output to *out.
  // The exit status, -1 when it could not run or timed out.
  int Run(const std::vector<std::string>& argv, std::string* out = nullptr);
  std::vector<std::string> Environment(const std::vector<std::string>& extra) const;
  bool FindWindow(std::string* error);
  std::vector<std::vector<TerminalCell>> XtermCells();

  Emulator emulator_ = Emulator::kXterm;
  std::string directory_;
  std::string display_;  // ":N"
  std::string window_;   // the X window id, decimal
  pid_t server_ = -1;
  pid_t terminal_ = -1;
};

}  // namespace numbrook::acceptance

#endif  // NUMBROOK_ACCEPTANCE_EMULATOR_SESSION_H_
