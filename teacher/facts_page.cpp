#include "teacher/facts_page.h"

#include <cstdio>

#include "values/printable.h"

namespace numbrook {
namespace {

constexpr std::string_view kNames[] = {"addition", "subtraction", "multiplication", "division"};
constexpr int kGridWidth = 30;  // "12 " and 13 cells of 2, and a blank
constexpr int kGap = 6;

// ANSI backgrounds with black letters; unseen cells keep the terminal's.
std::string_view SgrOf(Fluency state) {
  switch (state) {
    case Fluency::kFluent:
      return "\x1b[30;42m";
    case Fluency::kSlow:
      return "\x1b[30;43m";
    case Fluency::kWrong:
      return "\x1b[30;41m";
    case Fluency::kUnseen:
      break;
  }
  return "";
}

// Line `line` of a grid: 0 the name, 1 and 2 the column numbers (tens,
// ones), 3 to 15 the rows; `plain` is the same line without colour codes,
// for its width.
std::string GridLine(const StateGrid& grid, int operation, int line, bool colour,
                     std::size_t* plain) {
  std::string text;
  if (line == 0) {
    text = std::string(kNames[operation]) + " (" + kOperations[operation] + ")";
    text = text.substr(0, kGridWidth);
    *plain = text.size();
    return text;
  }
  if (line == 1 || line == 2) {
    text = "   ";
    for (int b = 0; b < kFactSide; ++b) {
      text += line == 1 ? (b >= 10 ? '1' : ' ') : static_cast<char>('0' + b % 10);
      text += ' ';
    }
    *plain = text.size();
    return text;
  }
  const int a = line - 3;
  char label[8];
  std::snprintf(label, sizeof label, "%2d ", a);
  text = label;
  *plain = 3;
  for (int b = 0; b < kFactSide; ++b) {
    const Fluency state = grid[a][b];
    const std::string_view on = colour ? SgrOf(state) : "";
    text += on;
    text += FluencyLetter(state);
    if (!on.empty()) text += "\x1b[0m";
    text += ' ';
    *plain += 2;
  }
  return text;
}

}  // namespace

std::string_view OperationName(int operation) { return kNames[operation]; }

std::string CountsLine(const StateGrid& grid) {
  const StateCounts c = Count(grid);
  return "fluent " + std::to_string(c.fluent) + " of " + std::to_string(kFactSide * kFactSide) +
         ", slow " + std::to_string(c.slow) + ", wrong " + std::to_string(c.wrong) + ", not seen " +
         std::to_string(c.unseen);
}

std::string FactsText(const FactsPage& page, bool colour) {
  std::string out = "Facts of " + Printable(page.title) + "\n";
  out += "F fluent (right at the first try within 3 s, in 2 of the last 3 showings)\n";
  out += "S slow (right, but slower)  W wrong (at the latest showing)  . not yet seen\n";
  out += "Rows: the first number; columns: the second.\n";
  for (int pair = 0; pair < 2; ++pair) {
    out += "\n";
    for (int line = 0; line < 3 + kFactSide; ++line) {
      std::string row;
      for (int side = 0; side < 2; ++side) {
        const int operation = pair * 2 + side;
        std::size_t plain = 0;
        row += GridLine(page.grids[operation], operation, line, colour, &plain);
        if (side == 0) row.append(kGridWidth + kGap - plain, ' ');
      }
      while (!row.empty() && row.back() == ' ') row.pop_back();
      out += row + "\n";
    }
    for (int side = 0; side < 2; ++side) {
      const int operation = pair * 2 + side;
      out += std::string(kNames[operation]) + ": " + CountsLine(page.grids[operation]) + "\n";
    }
  }
  return out;
}

}  // namespace numbrook
