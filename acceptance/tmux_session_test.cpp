/*
 * Runs one hand-written capture through ParseCapture and compares every cell it yields with a
 * table of expected text, colours and flags. The three lines share one running state: a colour,
 * bold or reverse set in one cell holds for the next, even over a line end, until an escape
 * changes it.
 */
#include "acceptance/tmux_session.h"

#include <gtest/gtest.h>

namespace numbrook::acceptance {
namespace {

TEST(ParseCaptureTest, AttributesCarryAcrossCellsAndLines) {
  std::vector<std::vector<TerminalCell>> cells = ParseCapture(
      "\x1b[37m\x1b[40mab\x1b[97m\x1b[46m\xe2\x95\x94\n"
      "c\x1b[44m\x1b[1md\x1b[0me\n"
      "\x1b[38;5;200m\x1b[48;2;1;2;3mf\x1b[7m\x1b[39;49mg\x1b[27m\x0eq\x0fh\n");
  // The newline after the last line opens no fourth row. ASSERT stops here because the loop below
  // indexes the rows.
  ASSERT_EQ(cells.size(), 3u);
  struct Expected {
    int row, column;
    const char* text;
    int foreground, background;
    bool bold, reverse, line_drawing;
  };
  // -1 is the default colour, 97 becomes 8 + 7 = 15, and a direct colour carries 0x1000000, which
  // keeps it apart from palette numbers such as 200.
  const Expected cases[] = {
      {0, 0, "a", 7, 0, false, false, false},
      {0, 1, "b", 7, 0, false, false, false},
      {0, 2, "\xe2\x95\x94", 15, 6, false, false, false},
      {1, 0, "c", 15, 6, false, false, false},  // carried over the line end
      {1, 1, "d", 15, 4, true, false, false},
      {1, 2, "e", -1, -1, false, false, false},
      {2, 0, "f", 200, 0x1000000 | 0x010203, false, false, false},
      {2, 1, "g", -1, -1, false, true, false},
      {2, 2, "q", -1, -1, false, false, true},
      {2, 3, "h", -1, -1, false, false, false},
  };
  for (const Expected& c : cases) {
    SCOPED_TRACE(testing::Message() << "row " << c.row << " column " << c.column);
    ASSERT_LT(c.column, static_cast<int>(cells[c.row].size()));
    const TerminalCell& cell = cells[c.row][c.column];
    EXPECT_EQ(cell.text, c.text);
    EXPECT_EQ(cell.foreground, c.foreground);
    EXPECT_EQ(cell.background, c.background);
    EXPECT_EQ(cell.bold, c.bold);
    EXPECT_EQ(cell.reverse, c.reverse);
    EXPECT_EQ(cell.line_drawing, c.line_drawing);
  }
  // The three-byte box character takes one cell, not three.
  EXPECT_EQ(cells[0].size(), 3u);
}

}  // namespace
}  // namespace numbrook::acceptance
