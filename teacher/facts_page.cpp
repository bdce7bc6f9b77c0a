/*
 * Turns a page of fluency states into terminal text, and words the names, counts, legend and
 * weakest facts that the PDF pages show too. FactsText picks the layout by whether the page has
 * tallies: a class's grids go one below another through TallyGridText, a pupil's two by two, line
 * by line through GridLine. PairedGrid decides throughout which cells are facts, so drawing,
 * counting and ranking agree. An operation is an index from 0 to 3 into the names, the signs and
 * the page's grids alike.
 */
#include "teacher/facts_page.h"

#include <algorithm>
#include <cstdio>

#include "teacher/command.h"
#include "values/printable.h"

namespace numbrook {
namespace {

constexpr std::string_view kNames[] = {"addition", "subtraction", "multiplication", "division"};
constexpr int kGridWidth = 30;  // "12 " and 13 cells of 2, and a blank
constexpr int kGap = 6;
constexpr int kTallyWidth = 3;  // a class cell, "24F", right-aligned

// ANSI backgrounds with black letters; unseen cells keep the terminal's.
std::string_view SgrOf(Fluency state) {
  switch (state) {
    case Fluency::kFluent:
      return "\x1b[30;42m";
    case Fluency::kNew:
      return "\x1b[30;46m";
    case Fluency::kSlow:
      return "\x1b[30;43m";
    case Fluency::kWrong:
      return "\x1b[30;41m";
    case Fluency::kUnseen:
      break;
  }
  return "";
}

// The codes add 12 bytes but no columns, so padding has to be in `text` already or be counted
// apart. An unseen state has no code and gets no reset either.
std::string Coloured(const std::string& text, Fluency state, bool colour) {
  const std::string_view on = colour ? SgrOf(state) : "";
  if (on.empty()) return text;
  return std::string(on) + text + "\x1b[0m";
}

std::string GridName(int operation) {
  return std::string(kNames[operation]) + " (" + kOperations[operation] + ")";
}

// Line `line` of a pupil's grid: 0 the name, 1 and 2 the column numbers
// (tens, ones), 3 to 15 the rows; `plain` is the same line without colour
// codes, for its width.
std::string GridLine(const FactsPage& page, int operation, int line, bool colour,
                     std::size_t* plain) {
  const StateGrid& grid = page.grids[operation];
  std::string text;
  if (line == 0) {
    // Cut to the grid's width because FactsText subtracts `plain` in unsigned arithmetic, where
    // too long a name would wrap round to a huge padding.
    text = GridName(operation).substr(0, kGridWidth);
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
  const bool paired = PairedGrid(page, operation);
  // A pair is held at the smaller number first, so 7 x 4 is left blank and 4 x 7 stands for both.
  // `plain` grows by 2 either way, to 3 + 13 * 2 = 29.
  for (int b = 0; b < kFactSide; ++b) {
    const Fluency state = grid[a][b];
    text += paired && a > b ? " " : Coloured(std::string(1, FluencyLetter(state)), state, colour);
    text += ' ';
    *plain += 2;
  }
  return text;
}

// A class's grid, one to a block: the name, the column numbers, the rows.
std::string TallyGridText(const FactsPage& page, int operation, bool colour) {
  std::string out = GridName(operation) + "\n   ";
  for (int b = 0; b < kFactSide; ++b) out += Right(std::to_string(b), kTallyWidth) + " ";
  while (out.back() == ' ') out.pop_back();
  out += "\n";
  const bool paired = PairedGrid(page, operation);
  for (int a = 0; a < kFactSide; ++a) {
    char label[16];
    std::snprintf(label, sizeof label, "%2d ", a);
    std::string row = label;
    for (int b = 0; b < kFactSide; ++b) {
      const std::string cell = paired && a > b ? "" : TallyCell(page.tallies[operation][a][b]);
      // Padded before it is coloured, so the background covers the whole cell. A blank cell below
      // the diagonal stays uncoloured as long as its state is kUnseen.
      row += Coloured(Right(cell, kTallyWidth), page.grids[operation][a][b], colour) + " ";
    }
    while (row.back() == ' ') row.pop_back();
    out += row + "\n";
  }
  return out;
}

}  // namespace

std::string FactName(int operation, int a, int b) {
  return std::to_string(a) + " " + kOperations[operation] + " " + std::to_string(b);
}

std::string_view OperationName(int operation) { return kNames[operation]; }

// Goes by the sign, not the index: only + and x give the same result turned round.
bool PairedGrid(const FactsPage& page, int operation) {
  return page.pairs && (kOperations[operation] == '+' || kOperations[operation] == 'x');
}

std::string CountsLine(const StateGrid& grid, bool paired) {
  StateTally n{};
  int facts = 0;
  for (int a = 0; a < kFactSide; ++a) {
    // Starting at the diagonal counts 13 + 12 + ... + 1 = 91 facts instead of 169.
    for (int b = paired ? a : 0; b < kFactSide; ++b) {
      ++n[static_cast<int>(grid[a][b])];
      ++facts;
    }
  }
  auto of = [&](Fluency state) { return std::to_string(n[static_cast<int>(state)]); };
  return "fluent " + of(Fluency::kFluent) + " of " + std::to_string(facts) + ", new " +
         of(Fluency::kNew) + ", slow " + of(Fluency::kSlow) + ", wrong " + of(Fluency::kWrong) +
         ", not seen " + of(Fluency::kUnseen);
}

// The number is that of the majority's state alone, not of all who were shown the fact: one pupil
// slow and one fluent tie, and the weaker state gives "1S".
std::string TallyCell(const StateTally& tally) {
  const Fluency state = Majority(tally);
  if (state == Fluency::kUnseen) return ".";
  return std::to_string(tally[static_cast<int>(state)]) + FluencyLetter(state);
}

std::vector<std::string> WeakestFacts(const FactsPage& page, int most) {
  struct Weak {
    int wrong, slow, shown, operation, a, b;
  };
  std::vector<Weak> weak;
  // A pupil's page has no tallies to index below.
  if (page.tallies.empty()) return {};
  ForEachFact(page, [&](int operation, int a, int b) {
    const StateTally& t = page.tallies[operation][a][b];
    const int wrong = t[static_cast<int>(Fluency::kWrong)];
    const int slow = t[static_cast<int>(Fluency::kSlow)];
    int shown = 0;
    // Sums kWrong and the states numbered after it, so kUnseen has to come before kWrong in the
    // enum to stay out of `shown`.
    for (int state = static_cast<int>(Fluency::kWrong); state < kFluencyStates; ++state) {
      shown += t[state];
    }
    if (wrong + slow > 0) weak.push_back({wrong, slow, shown, operation, a, b});
  });
  // Stable, so facts that rank alike keep the grids' order.
  std::stable_sort(weak.begin(), weak.end(), [](const Weak& x, const Weak& y) {
    // One more pupil wrong outranks any number slow: 5 wrong and 0 slow comes before 4 wrong and
    // 10 slow. How many were shown the fact plays no part.
    return x.wrong != y.wrong ? x.wrong > y.wrong : x.slow > y.slow;
  });
  // Cut only after the sort, or weak facts late in the grids would be lost.
  if (static_cast<int>(weak.size()) > most) weak.resize(most);
  std::vector<std::string> lines;
  for (const Weak& w : weak) {
    std::string line = FactName(w.operation, w.a, w.b);
    // A fact such as 4 x 4 is its own turnaround and is named once.
    if (PairedGrid(page, w.operation) && w.a != w.b) {
      line += " and " + FactName(w.operation, w.b, w.a);
    }
    const std::string of = " of " + std::to_string(w.shown);
    if (w.wrong > 0) {
      line += ": wrong for " + std::to_string(w.wrong) + of;
      if (w.slow > 0) line += ", slow for " + std::to_string(w.slow);
    } else {
      line += ": slow for " + std::to_string(w.slow) + of;
    }
    lines.push_back(line);
  }
  return lines;
}

std::vector<std::string> LegendLines(const FactsPage& page) {
  std::vector<std::string> lines;
  if (page.tallies.empty()) {
    lines = {"F fluent: right at the first try within 3 s, in 2 of the last 3 showings",
             "N new: right within 3 s at the latest showing, but not yet twice",
             "S slow: right at the latest showing, but slower than 3 s",
             "W wrong at the latest showing;  . not yet seen"};
  } else {
    lines = {"Each fact: how many pupils are in the state most of the pupils shown it",
             "are in (a tie goes to the weaker), and its letter: 3W, three pupils wrong.",
             "W wrong, S slow, N new, F fluent, as on each pupil's page; . nobody shown it."};
  }
  if (page.pairs) {
    lines.push_back("+ and x: a fact and its turnaround as one (4 x 7 and 7 x 4), the weaker.");
  }
  lines.push_back("Rows: the first number; columns: the second.");
  return lines;
}

std::string FactsText(const FactsPage& page, bool colour) {
  std::string out = "Facts of " + Printable(page.title) + "\n";
  for (const std::string& line : LegendLines(page)) out += line + "\n";
  if (!page.tallies.empty()) {
    for (int operation = 0; operation < 4; ++operation) {
      out += "\n" + TallyGridText(page, operation, colour);
      out += std::string(kNames[operation]) + ": " +
             CountsLine(page.grids[operation], PairedGrid(page, operation)) + "\n";
    }
    const std::vector<std::string> weakest = WeakestFacts(page, 10);
    out += "\nThe weakest facts (most pupils wrong, then most slow):\n";
    if (weakest.empty()) out += "  none: no pupil is wrong or slow at any fact\n";
    for (const std::string& line : weakest) out += "  " + line + "\n";
    return out;
  }
  // Operations 0 and 1 stand side by side, then 2 and 3, each pair 3 + 13 = 16 lines high.
  for (int pair = 0; pair < 2; ++pair) {
    out += "\n";
    for (int line = 0; line < 3 + kFactSide; ++line) {
      std::string row;
      for (int side = 0; side < 2; ++side) {
        const int operation = pair * 2 + side;
        std::size_t plain = 0;
        row += GridLine(page, operation, line, colour, &plain);
        // Pads by visible width, since row.size() would count the colour codes too: a grid row of
        // 29 columns gets 7 blanks, so the second grid starts after column 36 on every line.
        if (side == 0) row.append(kGridWidth + kGap - plain, ' ');
      }
      while (!row.empty() && row.back() == ' ') row.pop_back();
      out += row + "\n";
    }
    for (int side = 0; side < 2; ++side) {
      const int operation = pair * 2 + side;
      out += std::string(kNames[operation]) + ": " +
             CountsLine(page.grids[operation], PairedGrid(page, operation)) + "\n";
    }
  }
  return out;
}

}  // namespace numbrook
