// The cell grid: the 80x25 cells the pupil sees, and the text cursor.
//
// Every drawing of the screen runtime ends here: single cells, texts,
// filled areas, frames of box characters, and areas saved and put back.
// Positions are 0-based screen cells; whatever falls outside the grid is
// clipped without complaint. While a colour override is on, every cell is
// drawn in its colour instead of the one asked for. The grid knows whether
// it changed since it was last presented (setting a cell or the cursor to
// what it already holds is no change); it never talks to a backend itself.
// Part of the runtime, not seen by the procedures.
#ifndef NUMBROOK_SERVICES_SCREEN_CELL_GRID_H_
#define NUMBROOK_SERVICES_SCREEN_CELL_GRID_H_

#include <cstdint>
#include <string_view>
#include <vector>

#include "services/cells/backend.h"
#include "services/cells/colours.h"

namespace numbrook {

// A rectangle of the screen, 0-based, inside the grid.
struct Area {
  int top = 0;
  int left = 0;
  int rows = 0;
  int columns = 0;
};

// The part of a rectangle that lies on the grid (possibly empty).
Area Clipped(int top, int left, int rows, int columns);

class CellGrid {
 public:
  const Grid& grid() const { return grid_; }
  const Cursor& cursor() const { return cursor_; }

  // True when a cell or the cursor changed since MarkPresented (and before
  // the first one).
  bool dirty() const { return dirty_; }
  void MarkPresented() { dirty_ = false; }

  void Put(int row, int column, std::uint8_t ch, std::uint8_t colour);
  void PutText(int row, int column, std::string_view text, std::uint8_t colour);
  void Fill(const Area& area, std::uint8_t colour);
  // Corners and edges only; the cells inside are not touched. Single lines
  // ┌─┐│└┘, or double lines ╔═╗║╚╝. Nothing for fewer than 2 rows or columns.
  void DrawFrame(int top, int left, int rows, int columns, bool double_line, std::uint8_t colour);

  // The cells of an area, row by row, and putting them back.
  std::vector<Cell> Save(const Area& area) const;
  void Restore(const Area& area, const std::vector<Cell>& cells);
  // Puts back a whole grid and cursor kept earlier.
  void RestoreAll(const Grid& grid, const Cursor& cursor);

  // A hidden cursor is always the same (row 0, column 0).
  void SetCursor(Cursor cursor);
  void HideCursor() { SetCursor(Cursor{}); }

  void OverrideColour(std::uint8_t colour);
  void OverrideOff() { override_on_ = false; }

 private:
  Grid grid_;
  Cursor cursor_;
  bool dirty_ = true;
  bool override_on_ = false;
  std::uint8_t override_colour_ = kGreyOnBlack;
};

}  // namespace numbrook

#endif  // NUMBROOK_SERVICES_SCREEN_CELL_GRID_H_
