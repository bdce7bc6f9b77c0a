/*
 * Draws into the grid and tracks whether it changed. Texts, fills and frames all pass through Put,
 * which drops positions off the grid, applies the colour override and marks the grid dirty when a
 * cell really differs. Save and Restore reach the cells directly, so they need an area that lies
 * on the grid, such as Clipped returns, and an override does not recolour what Restore puts back.
 */
#include "services/screen/cell_grid.h"

#include <algorithm>

namespace numbrook {

// Clamps the start and the end of each side, then subtracts: top -2 with 4 rows gives start 0, end
// 2, so 2 rows. A start may be 25 or 80, one past the last cell, and the size is then 0.
Area Clipped(int top, int left, int rows, int columns) {
  Area area;
  area.top = std::clamp(top, 0, kScreenRows);
  area.left = std::clamp(left, 0, kScreenColumns);
  area.rows = std::clamp(top + rows, 0, kScreenRows) - area.top;
  area.columns = std::clamp(left + columns, 0, kScreenColumns) - area.left;
  // A negative size puts the end before the start: top 5 with -3 rows gives 2 - 5 = -3, made empty
  // here.
  if (area.rows < 0) area.rows = 0;
  if (area.columns < 0) area.columns = 0;
  return area;
}

void CellGrid::Put(int row, int column, std::uint8_t ch, std::uint8_t colour) {
  if (row < 0 || row >= kScreenRows || column < 0 || column >= kScreenColumns) return;
  Cell cell{ch, override_on_ ? override_colour_ : colour};
  Cell& target = grid_[row][column];
  if (target != cell) {
    target = cell;
    dirty_ = true;
  }
}

void CellGrid::PutText(int row, int column, std::string_view text, std::uint8_t colour) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    Put(row, column + static_cast<int>(i), static_cast<std::uint8_t>(text[i]), colour);
  }
}

void CellGrid::Fill(const Area& area, std::uint8_t colour) {
  for (int r = area.top; r < area.top + area.rows; ++r) {
    for (int c = area.left; c < area.left + area.columns; ++c) Put(r, c, ' ', colour);
  }
}

void CellGrid::DrawFrame(int top, int left, int rows, int columns, bool double_line,
                         std::uint8_t colour) {
  if (rows < 2 || columns < 2) return;
  const std::uint8_t h = double_line ? 0xCD : 0xC4;
  const std::uint8_t v = double_line ? 0xBA : 0xB3;
  const int bottom = top + rows - 1;
  const int right = left + columns - 1;
  Put(top, left, double_line ? 0xC9 : 0xDA, colour);
  Put(top, right, double_line ? 0xBB : 0xBF, colour);
  Put(bottom, left, double_line ? 0xC8 : 0xC0, colour);
  Put(bottom, right, double_line ? 0xBC : 0xD9, colour);
  for (int c = left + 1; c < right; ++c) {
    Put(top, c, h, colour);
    Put(bottom, c, h, colour);
  }
  for (int r = top + 1; r < bottom; ++r) {
    Put(r, left, v, colour);
    Put(r, right, v, colour);
  }
}

std::vector<Cell> CellGrid::Save(const Area& area) const {
  std::vector<Cell> cells;
  cells.reserve(static_cast<std::size_t>(area.rows) * area.columns);
  for (int r = area.top; r < area.top + area.rows; ++r) {
    for (int c = area.left; c < area.left + area.columns; ++c) cells.push_back(grid_[r][c]);
  }
  return cells;
}

// The cells are read in the row-by-row order Save wrote them, so the area must have the shape it
// was saved with.
void CellGrid::Restore(const Area& area, const std::vector<Cell>& cells) {
  std::size_t i = 0;
  for (int r = area.top; r < area.top + area.rows; ++r) {
    for (int c = area.left; c < area.left + area.columns; ++c) {
      Cell& target = grid_[r][c];
      if (target != cells[i]) {
        target = cells[i];
        dirty_ = true;
      }
      ++i;
    }
  }
}

void CellGrid::RestoreAll(const Grid& grid, const Cursor& cursor) {
  grid_ = grid;
  cursor_ = cursor;
  dirty_ = true;
}

void CellGrid::SetCursor(Cursor cursor) {
  if (!cursor.visible) cursor = Cursor{};
  if (cursor_ != cursor) {
    cursor_ = cursor;
    dirty_ = true;
  }
}

void CellGrid::OverrideColour(std::uint8_t colour) {
  override_on_ = true;
  override_colour_ = colour;
}

}  // namespace numbrook
