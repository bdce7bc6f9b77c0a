// A small model of what a terminal shows, fed with the bytes a program
// writes to it, so that a benchmark can read a screen off a pseudo-terminal
// without a terminal emulator.
//
// It knows what ncurses sends to an xterm-like terminal: UTF-8 text with
// autowrap, cursor movement (CUP, HVP, CUU/CUD/CUF/CUB, CNL/CPL, HPA, VPA,
// CR, LF, BS, HT, CBT, IND, RI, NEL, save/restore), erasing (ED, EL, ECH),
// REP, ICH/DCH, IL/DL, scrolling regions and SU/SD, insert mode, and OSC 0/2
// window titles. Of the attributes only the background each cell shows is
// kept (SGR's 40-47, 100-107, 48;5;N, 48;2;R;G;B and reverse video), since a
// menu's highlight is a colour and nothing else; the other attributes,
// charset selection and modes are read and dropped. What it does not know
// is skipped to the sequence's final byte, so a misread leaves at worst a
// wrong cell, which the benchmark's own checks of the screen catch.
#ifndef NUMBROOK_BENCH_TERMINAL_MODEL_H_
#define NUMBROOK_BENCH_TERMINAL_MODEL_H_

#include <string>
#include <string_view>
#include <vector>

namespace numbrook {

class TerminalModel {
 public:
  TerminalModel(int rows, int columns);

  void Feed(std::string_view bytes);

  // Columns `column` to `column + length - 1` of a row, counted from 1, as
  // UTF-8 (a column past the edge reads as nothing).
  std::string Text(int row, int column, int length) const;
  // The whole row as UTF-8.
  std::string Row(int row) const { return Text(row, 1, columns_); }
  // The background a cell shows, counted from 1: a 256-colour palette
  // index, 0x1000000 + RGB for a direct colour, kDefaultColour for the
  // terminal's own background; reverse video shows the foreground instead
  // (kDefaultForeground for the terminal's own). A cell past the edge reads
  // as kDefaultColour.
  static constexpr int kDefaultColour = -1;
  static constexpr int kDefaultForeground = -2;
  int Background(int row, int column) const;
  // The latest window title set, and how many titles have been set.
  const std::string& title() const { return title_; }
  long titles() const { return titles_; }

 private:
  enum class State { kGround, kEscape, kCsi, kOsc, kOscEscape, kCharset, kString, kStringEscape };

  void Print(char32_t c);
  void Control(unsigned char byte);
  void EscapeFinal(unsigned char byte);
  void CsiFinal(unsigned char byte);
  void OscEnd();
  void LineFeed();
  void ReverseLineFeed();
  void ScrollUp(int top, int bottom, int count);
  void ScrollDown(int top, int bottom, int count);
  void EraseCells(int row, int from, int to);  // 0-based, [from, to)
  int Param(std::size_t index, int fallback) const;
  void SelectGraphicRendition();
  // The background new and erased cells get now.
  int ShownBackground() const {
    if (!reverse_) return background_;
    return foreground_ == kDefaultColour ? kDefaultForeground : foreground_;
  }

  int rows_;
  int columns_;
  std::vector<std::u32string> cells_;
  std::vector<std::vector<int>> backgrounds_;  // beside cells_, the same shape
  int foreground_ = kDefaultColour;
  int background_ = kDefaultColour;
  bool reverse_ = false;
  int row_ = 0;
  int column_ = 0;
  bool wrap_pending_ = false;
  bool insert_mode_ = false;
  int scroll_top_ = 0;
  int scroll_bottom_;
  int saved_row_ = 0;
  int saved_column_ = 0;
  char32_t last_printed_ = U' ';
  bool charset_lines_ = false;  // G0 is the DEC line-drawing set
  unsigned char charset_slot_ = 0;

  State state_ = State::kGround;
  std::string sequence_;  // parameters and intermediates of a CSI, text of an OSC
  char32_t utf8_code_ = 0;
  int utf8_left_ = 0;
  std::string title_;
  long titles_ = 0;
};

}  // namespace numbrook

#endif  // NUMBROOK_BENCH_TERMINAL_MODEL_H_
