// One page of facts: whose they are and the four operations' grids, as
// the teacher's command shows them in the terminal, prints them as text
// or draws them into a PDF.
#ifndef NUMBROOK_TEACHER_FACTS_PAGE_H_
#define NUMBROOK_TEACHER_FACTS_PAGE_H_

#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "history/fluency.h"
#include "services/printer/printer.h"

namespace numbrook {

// How many pupils are in each state, fact by fact, of one operation.
using TallyGrid = std::array<std::array<StateTally, kFactSide>, kFactSide>;

struct FactsPage {
  std::string title;                 // "alice (Alice)" or "the class (30 pupils)"
  std::array<StateGrid, 4> grids{};  // kOperations order
  // --pairs: the addition and multiplication grids hold a fact and its
  // turnaround as one, at the smaller number first (history/fluency.h).
  bool pairs = false;
  // The class's page: the four operations' tallies; empty on a pupil's.
  std::vector<TallyGrid> tallies;
};

// The operation's name as the request screen has it.
std::string_view OperationName(int operation);

// A fact in words: "7 x 8".
std::string FactName(int operation, int a, int b);

// Whether the operation's grid on the page holds pairs: its cells below
// the diagonal are then no facts of their own.
bool PairedGrid(const FactsPage& page, int operation);

// Calls fn(operation, a, b) for every fact of the page in the grids'
// order (operation, first number, second), a pair once.
template <typename Fn>
void ForEachFact(const FactsPage& page, Fn fn) {
  for (int operation = 0; operation < 4; ++operation) {
    const bool paired = PairedGrid(page, operation);
    for (int a = 0; a < kFactSide; ++a) {
      for (int b = paired ? a : 0; b < kFactSide; ++b) fn(operation, a, b);
    }
  }
}

// "fluent 87 of 169, new 3, slow 10, wrong 5, not seen 64"; paired, of 91.
std::string CountsLine(const StateGrid& grid, bool paired = false);

// A class cell: the number of pupils in the cell's state and its letter,
// "3W"; "." when nobody was shown the fact.
std::string TallyCell(const StateTally& tally);

// The weakest facts of a class's page, at most `most`, weakest first: the
// facts that a pupil is wrong or slow at, ranked by the pupils wrong, then
// the pupils slow, then in the order of the grids (operation, first
// number, second). "7 x 8: wrong for 5 of 24, slow for 6", 24 being the
// pupils who were shown it; with pairs "4 x 7 and 7 x 4: ...".
std::vector<std::string> WeakestFacts(const FactsPage& page, int most);

// The lines that say what the cells of the page mean.
std::vector<std::string> LegendLines(const FactsPage& page);

// The page as text in 80 columns. A pupil's: two grids side by side,
// every cell a letter (F, N, S, W, '.'); the class's: one grid a row,
// every cell a TallyCell, then the weakest ten facts. With `colour` the
// cells have the state's ANSI background as well.
std::string FactsText(const FactsPage& page, bool colour);

// The pages into the first free PDF named after `path` (the pdf: printer's
// naming rule), one page each, the grids as coloured squares with their
// letters. *written_path is the file made.
PrintStatus WriteFactsPdf(const std::vector<FactsPage>& pages, std::string_view path,
                          std::string* written_path);

}  // namespace numbrook

#endif  // NUMBROOK_TEACHER_FACTS_PAGE_H_
