// Test-only program that shows the terminal backend at work for the
// end-to-end tests in acceptance/: a double-line box in white on cyan with
// a highlighted bar in white on blue, a few code page 437 glyphs, a text in
// cyan on cyan that must stay invisible, a choice in black on grey beside
// one in white on red, and on row 2 every key code the
// backend decodes ("#<count> <code>"). 'c' shows or hides the cursor at
// row 7, column 31. 'q' ends with status 0 through the backend's
// destructor; Ctrl-Esc ends with status 3 through exit(), leaving the
// terminal to the backend's exit hook. With --colours=terminal the probe
// asks for the terminal's own palette.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "services/cells/backend.h"
#include "services/cells/keys.h"
#include "services/term/terminal_backend.h"

namespace numbrook {
namespace {

constexpr std::uint8_t kGrey = 0x07;
constexpr std::uint8_t kWindow = 0x3F;
constexpr std::uint8_t kHighlight = 0x1F;
constexpr std::uint8_t kHidden = 0x33;
constexpr std::uint8_t kAlarm = 0x4F;
constexpr std::uint8_t kChoice = 0x70;

void Put(Grid& grid, int row, int column, std::string_view bytes, std::uint8_t attr) {
  for (char c : bytes) {
    if (column >= kScreenColumns) return;
    grid[row][column++] = Cell{static_cast<std::uint8_t>(c), attr};
  }
}

// A double-line box filled with the window colour.
void Box(Grid& grid, int top, int left, int rows, int columns) {
  for (int row = top; row < top + rows; ++row) {
    bool edge = row == top || row == top + rows - 1;
    std::string line(columns, edge ? '\xCD' : ' ');
    if (!edge) line.front() = line.back() = '\xBA';
    if (row == top) line.front() = '\xC9', line.back() = '\xBB';
    if (row == top + rows - 1) line.front() = '\xC8', line.back() = '\xBC';
    Put(grid, row, left, line, kWindow);
  }
}

Grid ProbeGrid() {
  Grid grid;
  Put(grid, 0, 0, "term probe: q quits, Ctrl-Esc quits with 3, c toggles the cursor", kGrey);
  Box(grid, 3, 10, 10, 40);
  Put(grid, 6, 20, " HIGHLIT ", kHighlight);
  Put(grid, 8, 20, "secret", kHidden);
  Put(grid, 10, 20, "\x01\x82\x9C\xB0\xDB\xE0", kWindow);
  Put(grid, 14, 10, " Retry ", kChoice);
  Put(grid, 14, 17, " Abort ", kAlarm);
  Put(grid, 24, 70, "bottom end", kGrey);
  return grid;
}

int Run(bool terminal_colours) {
  std::string error;
  std::unique_ptr<Backend> backend = MakeTerminalBackend(
      &error, nullptr, terminal_colours ? TerminalColours::kTerminal : TerminalColours::kPc);
  if (backend == nullptr) {
    std::fprintf(stderr, "term_probe: %s\n", error.c_str());
    return 2;
  }
  Grid grid = ProbeGrid();
  Cursor cursor{false, 6, 30};
  long count = 0;
  while (true) {
    backend->Present(grid, cursor);
    int key = backend->ReadKey();
    if (key == 'q') return 0;
    if (key == keys::kCtrlEsc) std::exit(3);
    if (key == 'c') cursor.visible = !cursor.visible;
    std::string echo = "#" + std::to_string(++count) + " " + std::to_string(key);
    echo.resize(kScreenColumns, ' ');
    Put(grid, 1, 0, echo, kGrey);
  }
}

}  // namespace
}  // namespace numbrook

int main(int argc, char** argv) {
  return numbrook::Run(argc > 1 && std::string_view(argv[1]) == "--colours=terminal");
}
