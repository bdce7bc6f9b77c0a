// The cell grid on its own: drawing by picture, clipping, saving and
// putting back, and when it counts as changed.
#include "services/screen/cell_grid.h"

#include <gtest/gtest.h>

#include <string>

#include "services/cells/colours.h"
#include "services/virtual/virtual_backend.h"

namespace numbrook {
namespace {

// DrawFrame and PutText count from 0, RenderText and AttrAt from 1, so the frame drawn at row 1,
// column 2 is looked for from row 2, column 3.
TEST(CellGridTest, FramesAndTextsByPicture) {
  CellGrid cells;
  cells.DrawFrame(1, 2, 4, 8, true, kWhiteOnCyan);
  cells.DrawFrame(1, 12, 3, 5, false, kWhiteOnBlue);
  cells.PutText(2, 4, "abc", kWhiteOnCyan);
  const Grid& grid = cells.grid();
  EXPECT_EQ(RenderText(grid, 2, 1, 18), "  ╔══════╗  ┌───┐ ");
  EXPECT_EQ(RenderText(grid, 3, 1, 18), "  ║ abc  ║  │   │ ");
  EXPECT_EQ(RenderText(grid, 4, 1, 18), "  ║      ║  └───┘ ");
  EXPECT_EQ(RenderText(grid, 5, 1, 18), "  ╚══════╝        ");
  EXPECT_EQ(AttrAt(grid, 2, 3), kWhiteOnCyan);
  // This is the blank between the left edge and the text, which starts one column further on, so
  // neither call wrote it.
  EXPECT_EQ(AttrAt(grid, 3, 4), kGreyOnBlack) << "inside a frame nothing is touched";
  EXPECT_EQ(AttrAt(grid, 2, 13), kWhiteOnBlue);
  cells.DrawFrame(10, 10, 1, 5, true, kWhiteOnRed);
  EXPECT_EQ(RenderRow(grid, 11), std::string(80, ' ')) << "too small for a frame";
}

TEST(CellGridTest, WhatFallsOffTheGridIsClipped) {
  CellGrid cells;
  // Columns 76 to 79 take "edge"; the other six characters fall off the right side and do not
  // wrap.
  cells.PutText(24, 76, "edge of it", kWhiteOnCyan);
  cells.Put(-1, 0, 'x', kWhiteOnCyan);
  cells.Put(25, 0, 'x', kWhiteOnCyan);
  cells.Put(0, 80, 'x', kWhiteOnCyan);
  EXPECT_EQ(RenderText(cells.grid(), 25, 73, 8), "    edge");
  EXPECT_EQ(RenderRow(cells.grid(), 1), std::string(80, ' '));
  struct Case {
    int top, left, rows, columns;
    Area clipped;
  };
  // The cases lie inside, over the top left corner, over the bottom right corner and wholly
  // outside. In the third, rows end at 23 + 5 = 28, clamped to 25, which leaves 2.
  const Case cases[] = {
      {2, 3, 4, 5, {2, 3, 4, 5}},
      {-2, -3, 4, 5, {0, 0, 2, 2}},
      {23, 78, 5, 5, {23, 78, 2, 2}},
      {30, 90, 2, 2, {25, 80, 0, 0}},
  };
  for (const Case& c : cases) {
    Area area = Clipped(c.top, c.left, c.rows, c.columns);
    EXPECT_EQ(area.top, c.clipped.top) << c.top << "," << c.left;
    EXPECT_EQ(area.left, c.clipped.left) << c.top << "," << c.left;
    EXPECT_EQ(area.rows, c.clipped.rows) << c.top << "," << c.left;
    EXPECT_EQ(area.columns, c.clipped.columns) << c.top << "," << c.left;
  }
}

TEST(CellGridTest, AnAreaSavedAndPutBackIsExactlyAsItWas) {
  CellGrid cells;
  // The texts begin at column 0 and the area at column 2, so the area cuts through them and holds
  // both blue text and untouched blanks to bring back.
  for (int r = 0; r < kScreenRows; ++r)
    cells.PutText(r, 0, "row " + std::to_string(r), kWhiteOnBlue);
  const Grid before = cells.grid();
  const Area area = Clipped(3, 2, 10, 30);
  const std::vector<Cell> saved = cells.Save(area);
  cells.Fill(area, kWhiteOnRed);
  cells.DrawFrame(3, 2, 10, 30, true, kWhiteOnRed);
  // Without this check the test would also pass if the drawing had changed nothing.
  EXPECT_NE(cells.grid(), before);
  cells.Restore(area, saved);
  EXPECT_EQ(cells.grid(), before);
}

TEST(CellGridTest, OnlyARealChangeMakesTheGridDirty) {
  CellGrid cells;
  EXPECT_TRUE(cells.dirty()) << "never presented";
  // Clears the flag before each group of steps, so that a later check sees the effect of those
  // steps alone.
  cells.MarkPresented();
  cells.PutText(0, 0, "    ", kGreyOnBlack);  // what is there already
  cells.HideCursor();
  cells.SetCursor(Cursor{false, 5, 5});  // a hidden cursor is the same anywhere
  cells.Restore(Clipped(0, 0, 1, 4), cells.Save(Clipped(0, 0, 1, 4)));
  EXPECT_FALSE(cells.dirty());
  cells.Put(0, 0, 'a', kGreyOnBlack);
  EXPECT_TRUE(cells.dirty());
  cells.MarkPresented();
  cells.Put(0, 0, 'a', kWhiteOnBlue);  // the colour alone
  EXPECT_TRUE(cells.dirty());
  cells.MarkPresented();
  cells.SetCursor(Cursor{true, 2, 3});
  EXPECT_TRUE(cells.dirty());
}

TEST(CellGridTest, AnOverrideColoursEveryCellDrawn) {
  CellGrid cells;
  cells.OverrideColour(Attribute(0, 7));
  cells.PutText(0, 0, "ab", kWhiteOnCyan);
  // A frame of 2 rows and 2 columns is four corners with no edges between them; the top left one
  // is checked below.
  cells.DrawFrame(2, 0, 2, 2, false, kWhiteOnCyan);
  cells.OverrideOff();
  // Drawn after the override ended, so it keeps its own colour, while the cells drawn earlier stay
  // black on grey.
  cells.Put(0, 2, 'c', kWhiteOnCyan);
  EXPECT_EQ(AttrAt(cells.grid(), 1, 1), kBlackOnGrey);
  EXPECT_EQ(AttrAt(cells.grid(), 3, 1), kBlackOnGrey);
  EXPECT_EQ(AttrAt(cells.grid(), 1, 3), kWhiteOnCyan);
}

}  // namespace
}  // namespace numbrook
