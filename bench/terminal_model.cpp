/*
 * Plays a stream of terminal output into a grid of characters and background colours, so that what
 * a screen would show can be read back as text. Feed is a byte-by-byte state machine: printable
 * characters go to Print, control bytes to Control, and finished sequences to EscapeFinal,
 * CsiFinal or OscEnd, which move the cursor or change cells, modes or the title. The parser state
 * lives in members, so a sequence may be split between two calls of Feed. Cursor and scroll
 * margins count from 0 inside, while Text and Background take rows and columns from 1. The two
 * grids must change together and keep their size, which is why insertions are paired with
 * removals.
 */
#include "bench/terminal_model.h"

#include <algorithm>

namespace numbrook {
namespace {

constexpr unsigned char kEsc = 0x1b;
constexpr unsigned char kBel = 0x07;

// Picks the length by the size of the code point: U+2500 takes the three-byte branch and becomes
// E2 94 80.
void AppendUtf8(std::string* out, char32_t c) {
  if (c < 0x80) {
    out->push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out->push_back(static_cast<char>(0xC0 | (c >> 6)));
    out->push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    out->push_back(static_cast<char>(0xE0 | (c >> 12)));
    out->push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out->push_back(static_cast<char>(0xF0 | (c >> 18)));
    out->push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

// The DEC special graphics set, for a terminal told `ESC ( 0`.
char32_t LineDrawing(char32_t c) {
  // Characters outside the table come back unchanged, so digits other than 0, spaces and capitals
  // still print as themselves while the set is on.
  switch (c) {
    case 'j':
      return U'┘';
    case 'k':
      return U'┐';
    case 'l':
      return U'┌';
    case 'm':
      return U'└';
    case 'n':
      return U'┼';
    case 'q':
      return U'─';
    case 't':
      return U'├';
    case 'u':
      return U'┤';
    case 'v':
      return U'┴';
    case 'w':
      return U'┬';
    case 'x':
      return U'│';
    case 'a':
      return U'▒';
    case '0':
      return U'█';
    case '~':
      return U'·';
    default:
      return c;
  }
}

}  // namespace

// The grid starts as spaces on the default colour, with the scroll region covering the whole
// screen; both margins are inclusive. Both counts must be at least 1, because Print writes to the
// cursor's cell without a check.
TerminalModel::TerminalModel(int rows, int columns)
    : rows_(rows),
      columns_(columns),
      cells_(static_cast<std::size_t>(rows),
             std::u32string(static_cast<std::size_t>(columns), U' ')),
      backgrounds_(static_cast<std::size_t>(rows),
                   std::vector<int>(static_cast<std::size_t>(columns), kDefaultColour)),
      scroll_bottom_(rows - 1) {}

// A place off the screen gives the default colour, the same answer as a cell that was not
// coloured.
int TerminalModel::Background(int row, int column) const {
  if (row < 1 || row > rows_ || column < 1 || column > columns_) return kDefaultColour;
  return backgrounds_[static_cast<std::size_t>(row - 1)][static_cast<std::size_t>(column - 1)];
}

// The length counts cells, not bytes: a line-drawing character is one cell but three bytes of the
// result. Columns off the screen are skipped, so Text(1, 79, 5) on 80 columns gives two
// characters, and a row off the screen gives an empty string.
std::string TerminalModel::Text(int row, int column, int length) const {
  std::string out;
  if (row < 1 || row > rows_) return out;
  for (int c = column; c < column + length; ++c) {
    if (c < 1 || c > columns_) continue;
    AppendUtf8(&out, cells_[static_cast<std::size_t>(row - 1)][static_cast<std::size_t>(c - 1)]);
  }
  return out;
}

void TerminalModel::Feed(std::string_view bytes) {
  for (char ch : bytes) {
    const auto byte = static_cast<unsigned char>(ch);
    switch (state_) {
      case State::kGround:
        if (utf8_left_ > 0) {
          if ((byte & 0xC0) == 0x80) {
            // Each continuation byte adds six bits, and the character prints when none are left.
            // E2 94 80 starts with code 2 and two bytes to come, then gives 0x94 and 0x2500.
            utf8_code_ = (utf8_code_ << 6) | (byte & 0x3F);
            if (--utf8_left_ == 0) Print(utf8_code_);
            continue;
          }
          utf8_left_ = 0;  // a broken sequence: take the byte afresh
        }
        if (byte == kEsc) {
          state_ = State::kEscape;
        } else if (byte < 0x20 || byte == 0x7f) {
          Control(byte);
        } else if (byte < 0x80) {
          // The line-drawing set applies to single bytes only; characters that arrive as UTF-8 go
          // to Print as they are.
          Print(charset_lines_ ? LineDrawing(byte) : byte);
        } else if ((byte & 0xE0) == 0xC0) {
          // The lead byte leaves its payload bits in the code and the number of bytes still to
          // come. A stray continuation byte, or one from 0xF8 up, matches no branch and is
          // dropped.
          utf8_code_ = byte & 0x1F;
          utf8_left_ = 1;
        } else if ((byte & 0xF0) == 0xE0) {
          utf8_code_ = byte & 0x0F;
          utf8_left_ = 2;
        } else if ((byte & 0xF8) == 0xF0) {
          utf8_code_ = byte & 0x07;
          utf8_left_ = 3;
        }
        break;
      case State::kEscape:
        if (byte == '[') {
          sequence_.clear();
          state_ = State::kCsi;
        } else if (byte == ']') {
          sequence_.clear();
          state_ = State::kOsc;
        } else if (byte == 'P' || byte == '_' || byte == '^' || byte == 'X') {
          state_ = State::kString;  // DCS, APC, PM, SOS: dropped to their ST
        } else if (byte == '(' || byte == ')' || byte == '*' || byte == '+') {
          // The slot is kept because the next byte names the set, and its meaning depends on which
          // slot was addressed.
          charset_slot_ = byte;
          state_ = State::kCharset;
        } else if (byte >= 0x20 && byte <= 0x2f) {
          // another intermediate (ESC # 8, ESC % G): the next byte ends it
          charset_slot_ = 0;
          state_ = State::kCharset;
        } else {
          state_ = State::kGround;
          EscapeFinal(byte);
        }
        break;
      case State::kCharset:
        // Only a designation of G0, ESC (, switches the drawing: '0' turns lines on and any other
        // set turns them off. For the other slots the byte is swallowed here, so that it doesn't
        // print as text.
        if (charset_slot_ == '(') charset_lines_ = byte == '0';
        state_ = State::kGround;
        break;
      case State::kCsi:
        // A byte from 0x40 to 0x7e ends the sequence. Until then parameters and intermediates
        // gather in sequence_, which stays filled while CsiFinal runs because Param reads from it.
        if (byte >= 0x40 && byte <= 0x7e) {
          state_ = State::kGround;
          CsiFinal(byte);
        } else if (byte == kEsc) {
          state_ = State::kEscape;  // cut short
        } else if (byte < 0x20) {
          Control(byte);  // controls inside a sequence act at once
        } else {
          sequence_.push_back(static_cast<char>(byte));
        }
        break;
      case State::kOsc:
        if (byte == kBel) {
          state_ = State::kGround;
          OscEnd();
        } else if (byte == kEsc) {
          state_ = State::kOscEscape;
        } else {
          sequence_.push_back(static_cast<char>(byte));
        }
        break;
      case State::kOscEscape:  // ESC \ ends the string; anything else too
        state_ = State::kGround;
        OscEnd();
        if (byte != '\\') {
          // The ESC was already consumed, so the byte after it is fed again as the second byte of
          // a new escape. With the state at kEscape, the inner call can't come back to this
          // branch.
          state_ = State::kEscape;
          Feed(std::string_view(&ch, 1));
        }
        break;
      case State::kString:
        if (byte == kBel) state_ = State::kGround;
        if (byte == kEsc) state_ = State::kStringEscape;
        break;
      case State::kStringEscape:
        state_ = byte == '\\' ? State::kGround : State::kString;
        break;
    }
  }
}

void TerminalModel::OscEnd() {
  // "0;text" and "2;text" set the title; others (colours, links) are dropped.
  if (sequence_.rfind("0;", 0) == 0 || sequence_.rfind("2;", 0) == 0) {
    // The count goes up with each title sent, even when the text is the same as before.
    title_ = sequence_.substr(2);
    ++titles_;
  }
}

void TerminalModel::Print(char32_t c) {
  // Filling the last column doesn't move the cursor on; the wrap waits for the next character. On
  // 80 columns the 80th character leaves column_ at 79 with the flag set, and the 81st goes to
  // column 0 of the next row. A carriage return and line feed in between clear the flag, so a full
  // line isn't followed by an empty one.
  if (wrap_pending_) {
    wrap_pending_ = false;
    column_ = 0;
    LineFeed();
  }
  std::u32string& line = cells_[static_cast<std::size_t>(row_)];
  std::vector<int>& backs = backgrounds_[static_cast<std::size_t>(row_)];
  if (insert_mode_) {
    // The cells from the cursor on move right and the last one falls off, which keeps the row at
    // its width.
    line.insert(line.begin() + column_, c);
    line.pop_back();
    backs.insert(backs.begin() + column_, ShownBackground());
    backs.pop_back();
  } else {
    line[static_cast<std::size_t>(column_)] = c;
    backs[static_cast<std::size_t>(column_)] = ShownBackground();
  }
  // Kept after the charset mapping, since CSI b hands it straight to Print: a repeated 'q' in line
  // drawing must stay a line.
  last_printed_ = c;
  if (column_ == columns_ - 1) {
    wrap_pending_ = true;
  } else {
    ++column_;
  }
}

void TerminalModel::Control(unsigned char byte) {
  switch (byte) {
    case '\r':
      column_ = 0;
      wrap_pending_ = false;
      break;
    case '\n':
    case 0x0b:
    case 0x0c:
      LineFeed();
      break;
    case '\b':
      if (wrap_pending_) {
        wrap_pending_ = false;
      } else if (column_ > 0) {
        --column_;
      }
      break;
    case '\t':
      // Tab stops are every 8 columns: from 5 to 8, from 8 to 16. Near the right edge the cursor
      // stops at the last column, so 75 goes to 79 on 80 columns.
      column_ = std::min(columns_ - 1, (column_ / 8 + 1) * 8);
      wrap_pending_ = false;
      break;
    case 0x0e:  // SO, SI: shifts between G1 and G0, not used by the program
    case 0x0f:
    default:
      break;
  }
}

// Scrolls only when the cursor is on the region's bottom row. Below the region it moves down to
// the last row of the screen and stays there, leaving the region alone. The column is kept, so a
// new line needs a carriage return as well.
void TerminalModel::LineFeed() {
  wrap_pending_ = false;
  if (row_ == scroll_bottom_) {
    ScrollUp(scroll_top_, scroll_bottom_, 1);
  } else if (row_ < rows_ - 1) {
    ++row_;
  }
}

// The mirror of LineFeed: it scrolls down at the region's top row, and above the region stops at
// row 0.
void TerminalModel::ReverseLineFeed() {
  wrap_pending_ = false;
  if (row_ == scroll_top_) {
    ScrollDown(scroll_top_, scroll_bottom_, 1);
  } else if (row_ > 0) {
    --row_;
  }
}

// Moves rows top to bottom, both inclusive, up by count and fills in blank ones below. A count
// larger than the region is cut to its height, which just clears it.
void TerminalModel::ScrollUp(int top, int bottom, int count) {
  count = std::min(count, bottom - top + 1);
  const auto width = static_cast<std::size_t>(columns_);
  for (int i = 0; i < count; ++i) {
    // The order matters: with top 1 and bottom 3, erasing row 1 pulls old row 4 up to 3, and
    // inserting at 3 pushes it back to 4. Rows outside the region thus end where they were.
    cells_.erase(cells_.begin() + top);
    cells_.insert(cells_.begin() + bottom, std::u32string(width, U' '));
    backgrounds_.erase(backgrounds_.begin() + top);
    backgrounds_.insert(backgrounds_.begin() + bottom, std::vector<int>(width, ShownBackground()));
  }
}

void TerminalModel::ScrollDown(int top, int bottom, int count) {
  count = std::min(count, bottom - top + 1);
  const auto width = static_cast<std::size_t>(columns_);
  for (int i = 0; i < count; ++i) {
    cells_.erase(cells_.begin() + bottom);
    cells_.insert(cells_.begin() + top, std::u32string(width, U' '));
    backgrounds_.erase(backgrounds_.begin() + bottom);
    backgrounds_.insert(backgrounds_.begin() + top, std::vector<int>(width, ShownBackground()));
  }
}

// Clears the columns from `from` up to but not including `to`. Both are clamped to the row, so
// callers may pass an end past the right edge.
void TerminalModel::EraseCells(int row, int from, int to) {
  // Erased cells take the current background, as xterm's do.
  std::u32string& line = cells_[static_cast<std::size_t>(row)];
  std::vector<int>& backs = backgrounds_[static_cast<std::size_t>(row)];
  from = std::clamp(from, 0, columns_);
  to = std::clamp(to, 0, columns_);
  for (int c = from; c < to; ++c) {
    line[static_cast<std::size_t>(c)] = U' ';
    backs[static_cast<std::size_t>(c)] = ShownBackground();
  }
}

void TerminalModel::EscapeFinal(unsigned char byte) {
  switch (byte) {
    case 'D':
      LineFeed();
      break;
    case 'E':
      column_ = 0;
      LineFeed();
      break;
    case 'M':
      ReverseLineFeed();
      break;
    case '7':
      // There is one saved position, shared with CSI s and CSI u, so a later save by either form
      // replaces the earlier one.
      saved_row_ = row_;
      saved_column_ = column_;
      break;
    case '8':
      row_ = saved_row_;
      column_ = saved_column_;
      wrap_pending_ = false;
      break;
    case 'c':  // full reset
      for (std::u32string& line : cells_) line.assign(line.size(), U' ');
      for (std::vector<int>& backs : backgrounds_) backs.assign(backs.size(), kDefaultColour);
      foreground_ = background_ = kDefaultColour;
      reverse_ = false;
      row_ = column_ = 0;
      scroll_top_ = 0;
      scroll_bottom_ = rows_ - 1;
      insert_mode_ = false;
      charset_lines_ = false;
      wrap_pending_ = false;
      break;
    default:  // keypad modes (= >) and the rest change no cell
      break;
  }
}

// Reads the parameter at a zero-based index from sequence_. A missing, empty or zero one gives the
// fallback: for "0;3", Param(0, 1) is 1 and Param(1, 1) is 3. Callers for which zero has a
// meaning, such as the erase modes, pass 0 as the fallback.
int TerminalModel::Param(std::size_t index, int fallback) const {
  std::size_t start = 0;
  for (std::size_t i = 0; i < index; ++i) {
    start = sequence_.find(';', start);
    if (start == std::string::npos) return fallback;
    ++start;
  }
  int value = 0;
  bool any = false;
  for (std::size_t i = start; i < sequence_.size() && sequence_[i] >= '0' && sequence_[i] <= '9';
       ++i) {
    value = value * 10 + (sequence_[i] - '0');
    any = true;
  }
  return any && value != 0 ? value : fallback;
}

void TerminalModel::CsiFinal(unsigned char byte) {
  // Private sequences (CSI ? 1049 h, CSI > 4 ; 1 m, CSI < u) and those with
  // intermediates (CSI ! p) touch no cell.
  if (!sequence_.empty() &&
      (sequence_[0] == '?' || sequence_[0] == '>' || sequence_[0] == '<' || sequence_[0] == '=')) {
    return;
  }
  for (char c : sequence_) {
    if (c >= 0x20 && c <= 0x2f) return;
  }
  const int n = Param(0, 1);
  auto to_row = [&](int row) { row_ = std::clamp(row, 0, rows_ - 1); };
  auto to_column = [&](int column) { column_ = std::clamp(column, 0, columns_ - 1); };
  // Colours, modes and repeats must leave a pending wrap alone: a colour change after a full line
  // would otherwise make the next character overwrite the last column, and CSI b relies on Print
  // to do the wrap.
  const bool moves = byte != 'm' && byte != 'b' && byte != 'h' && byte != 'l';
  if (moves) wrap_pending_ = false;
  switch (byte) {
    case 'H':
    case 'f':
      // Positions arrive counted from 1: "5;10" becomes row 4 and column 9, and no parameters at
      // all means the top left corner.
      to_row(Param(0, 1) - 1);
      to_column(Param(1, 1) - 1);
      break;
    case 'A':
      // The region's margin stops the cursor only when it starts on the inner side of it; from
      // above the region it can go up to row 0. CSI B does the same downwards.
      row_ = std::max(row_ < scroll_top_ ? 0 : scroll_top_, row_ - n);
      break;
    case 'B':
      row_ = std::min(row_ > scroll_bottom_ ? rows_ - 1 : scroll_bottom_, row_ + n);
      break;
    case 'C':
      to_column(column_ + n);
      break;
    case 'D':
      to_column(column_ - n);
      break;
    case 'E':
      to_row(row_ + n);
      column_ = 0;
      break;
    case 'F':
      to_row(row_ - n);
      column_ = 0;
      break;
    case 'G':
    case '`':
      to_column(n - 1);
      break;
    case 'd':
      to_row(n - 1);
      break;
    case 'Z':
      // Goes back to the previous stop, a full 8 columns when already on one: from 17 to 16, from
      // 16 to 8.
      for (int i = 0; i < n && column_ > 0; ++i) column_ = (column_ - 1) / 8 * 8;
      break;
    case 'K': {
      const int mode = Param(0, 0);
      if (mode == 0) EraseCells(row_, column_, columns_);
      // The end is exclusive, so the + 1 includes the cursor's own cell.
      if (mode == 1) EraseCells(row_, 0, column_ + 1);
      if (mode == 2) EraseCells(row_, 0, columns_);
      break;
    }
    case 'J': {
      const int mode = Param(0, 0);
      if (mode == 0) {
        EraseCells(row_, column_, columns_);
        for (int r = row_ + 1; r < rows_; ++r) EraseCells(r, 0, columns_);
      } else if (mode == 1) {
        for (int r = 0; r < row_; ++r) EraseCells(r, 0, columns_);
        EraseCells(row_, 0, column_ + 1);
      } else {
        for (int r = 0; r < rows_; ++r) EraseCells(r, 0, columns_);
      }
      break;
    }
    case 'X':
      EraseCells(row_, column_, column_ + n);
      break;
    case 'b':
      for (int i = 0; i < n; ++i) Print(last_printed_);
      break;
    case '@': {
      std::u32string& line = cells_[static_cast<std::size_t>(row_)];
      std::vector<int>& backs = backgrounds_[static_cast<std::size_t>(row_)];
      // No more than the cells from the cursor to the edge are inserted; the resize then cuts off
      // what was pushed past it.
      const auto count = static_cast<std::size_t>(std::min(n, columns_ - column_));
      line.insert(static_cast<std::size_t>(column_), count, U' ');
      line.resize(static_cast<std::size_t>(columns_));
      backs.insert(backs.begin() + column_, count, ShownBackground());
      backs.resize(static_cast<std::size_t>(columns_));
      break;
    }
    case 'P': {
      std::u32string& line = cells_[static_cast<std::size_t>(row_)];
      std::vector<int>& backs = backgrounds_[static_cast<std::size_t>(row_)];
      const auto count = static_cast<std::size_t>(std::min(n, columns_ - column_));
      line.erase(static_cast<std::size_t>(column_), count);
      // As many blanks come in at the right as were deleted, so the row keeps its width.
      line.append(count, U' ');
      backs.erase(backs.begin() + column_, backs.begin() + column_ + static_cast<long>(count));
      backs.insert(backs.end(), count, ShownBackground());
      break;
    }
    case 'L':
      // Inserting lines is a scroll of the part from the cursor's row to the bottom margin, so the
      // rows above stay put. Outside the region no row moves.
      if (row_ >= scroll_top_ && row_ <= scroll_bottom_) ScrollDown(row_, scroll_bottom_, n);
      column_ = 0;
      break;
    case 'M':
      if (row_ >= scroll_top_ && row_ <= scroll_bottom_) ScrollUp(row_, scroll_bottom_, n);
      column_ = 0;
      break;
    case 'S':
      ScrollUp(scroll_top_, scroll_bottom_, n);
      break;
    case 'T':
      ScrollDown(scroll_top_, scroll_bottom_, n);
      break;
    case 'r': {
      const int top = Param(0, 1) - 1;
      const int bottom = Param(1, rows_) - 1;
      // The region needs at least two rows and must fit on the screen; otherwise the old margins
      // stay. The cursor goes home in either case. On 24 rows, "2;10" gives margins 1 and 9, and
      // no parameters give the whole screen.
      if (top < bottom && bottom < rows_) {
        scroll_top_ = top;
        scroll_bottom_ = bottom;
      }
      row_ = 0;
      column_ = 0;
      break;
    }
    case 'h':
    case 'l':
      if (Param(0, 0) == 4) insert_mode_ = byte == 'h';
      break;
    case 's':
      saved_row_ = row_;
      saved_column_ = column_;
      break;
    case 'u':
      row_ = saved_row_;
      column_ = saved_column_;
      break;
    case 'm':
      SelectGraphicRendition();
      break;
    default:  // window operations (t) and the rest touch no cell
      break;
  }
}

// Works in two passes, first splitting sequence_ into numbers, then applying them from left to
// right, so a later colour wins over an earlier one. An empty sequence still yields one field of
// value 0, which is why CSI m alone resets the colours.
void TerminalModel::SelectGraphicRendition() {
  // Parameters split at ';' (a ':' sub-parameter list is skipped whole).
  std::vector<int> p;
  std::size_t start = 0;
  for (;;) {
    const std::size_t end = sequence_.find(';', start);
    const std::string field = sequence_.substr(start, end - start);
    int value = 0;
    bool colon = false;
    for (char c : field) {
      if (c == ':') colon = true;
      if (c >= '0' && c <= '9' && !colon) value = value * 10 + (c - '0');
    }
    // The -1 matches no code below, yet keeps the field's place in the list.
    p.push_back(colon ? -1 : value);
    if (end == std::string::npos) break;
    start = end + 1;
  }
  for (std::size_t i = 0; i < p.size(); ++i) {
    const int v = p[i];
    // 38/48;5;N and 38/48;2;R;G;B: the colour and how many parameters it took.
    auto extended = [&](int* colour) {
      // Moving i past the arguments keeps them from being read as codes of their own: in "38;5;7"
      // the 7 is a colour, not reverse video. RGB values get 0x1000000 added, which keeps them
      // apart from palette numbers: 255, 128, 0 gives 0x1FF8000, and black isn't taken for palette
      // colour 0.
      if (i + 2 < p.size() && p[i + 1] == 5) {
        *colour = p[i + 2];
        i += 2;
      } else if (i + 4 < p.size() && p[i + 1] == 2) {
        *colour = 0x1000000 + (p[i + 2] << 16) + (p[i + 3] << 8) + p[i + 4];
        i += 4;
      }
    };
    if (v == 0) {
      foreground_ = background_ = kDefaultColour;
      reverse_ = false;
    } else if (v == 7) {
      reverse_ = true;
    } else if (v == 27) {
      reverse_ = false;
    } else if (v >= 30 && v <= 37) {
      foreground_ = v - 30;
    } else if (v >= 90 && v <= 97) {
      // The bright colours follow the eight plain ones as 8 to 15, so 91 gives 9, the same number
      // as "38;5;9".
      foreground_ = v - 90 + 8;
    } else if (v == 38) {
      extended(&foreground_);
    } else if (v == 39) {
      foreground_ = kDefaultColour;
    } else if (v >= 40 && v <= 47) {
      background_ = v - 40;
    } else if (v >= 100 && v <= 107) {
      background_ = v - 100 + 8;
    } else if (v == 48) {
      extended(&background_);
    } else if (v == 49) {
      background_ = kDefaultColour;
    }
  }
}

}  // namespace numbrook
