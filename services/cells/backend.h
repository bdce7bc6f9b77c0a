// What the screen runtime needs of a display and keyboard.
//
// The runtime keeps the 80x25 grid of cells (a code page 437 byte and a PC
// text attribute each) and hands the whole grid to the backend whenever it
// must be seen; the backend shows it (repainting only what changed is its
// business) and turns what the user types into key codes (keys.h).
// Two backends exist: the ncursesw terminal (services/term) and an in-memory
// grid fed by a key script for tests (services/virtual).
#ifndef NUMBROOK_SERVICES_CELLS_BACKEND_H_
#define NUMBROOK_SERVICES_CELLS_BACKEND_H_

#include <array>
#include <cstdint>

#include "services/cells/colours.h"

namespace numbrook {

inline constexpr int kScreenRows = 25;
inline constexpr int kScreenColumns = 80;

// PC text attribute: foreground bits 0-3, background bits 4-6, blink bit 7.
struct Cell {
  std::uint8_t ch = ' ';
  std::uint8_t attr = kGreyOnBlack;
  friend bool operator==(const Cell&, const Cell&) = default;
};

// Row-major, 0-based inside the grid (the runtime's own API counts from 1).
using Grid = std::array<std::array<Cell, kScreenColumns>, kScreenRows>;

struct Cursor {
  bool visible = false;
  int row = 0;     // 0-based
  int column = 0;  // 0-based
  friend bool operator==(const Cursor&, const Cursor&) = default;
};

class Backend {
 public:
  virtual ~Backend() = default;
  // Make the grid and cursor visible.
  virtual void Present(const Grid& grid, const Cursor& cursor) = 0;
  // Blocks until a key arrives and returns its code (never kNone).
  virtual int ReadKey() = 0;
  // A key if one is waiting (it is consumed), else keys::kNone. Never blocks.
  virtual int PollKey() = 0;
  // Puts the terminal back as it was found (idempotent; called before any
  // ending of the program, a fatal stop included).
  virtual void Shutdown() = 0;
};

}  // namespace numbrook

#endif  // NUMBROOK_SERVICES_CELLS_BACKEND_H_
