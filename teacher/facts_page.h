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

struct FactsPage {
  std::string title;                 // "alice (Alice)" or "the class (30 pupils)"
  std::array<StateGrid, 4> grids{};  // kOperations order
};

// The operation's name as the request screen has it.
std::string_view OperationName(int operation);

// "fluent 87 of 169, slow 10, wrong 5, not seen 67"
std::string CountsLine(const StateGrid& grid);

// The page as text, two grids side by side, 80 columns: every cell a
// letter (F, S, W, '.'), and with `colour` an ANSI background as well.
std::string FactsText(const FactsPage& page, bool colour);

// The pages into the first free PDF named after `path` (the pdf: printer's
// naming rule), one page each, the grids as coloured squares with their
// letters. *written_path is the file made.
PrintStatus WriteFactsPdf(const std::vector<FactsPage>& pages, std::string_view path,
                          std::string* written_path);

}  // namespace numbrook

#endif  // NUMBROOK_TEACHER_FACTS_PAGE_H_
