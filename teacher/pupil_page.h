// A pupil's page: one page of `numbrook history --pupil=LOGIN
// --printer=DEST` that the pupil or a parent can read without the
// teacher's words:
//   the name the pupil typed (at the latest run), and the period: the
//   --since and --until dates, else the real dates of the first and the
//   last run
//   how many runs, and the time practised (the runs' own times summed)
//   the facts known by heart (fluent, all four operations) at the end of
//   each of the last 8 weeks that had runs or lie between them (Monday to
//   Sunday, by the real time the runs started, in the local time zone)
//   the four grids, as on the pupil's facts page
//   "Practise next:" at most 8 facts: those wrong, then those slow, then
//   those new, each in the order of the grids (addition, subtraction,
//   multiplication, division; then the first number, then the second)
// The page is drawn into a PDF (pdf:PATH), or written as text to any other
// printer.
#ifndef NUMBROOK_TEACHER_PUPIL_PAGE_H_
#define NUMBROOK_TEACHER_PUPIL_PAGE_H_

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "history/record.h"
#include "services/printer/printer.h"
#include "teacher/facts_page.h"

namespace numbrook {

struct PupilPage {
  std::string name;  // as typed; the login when none was
  std::string from;  // "2 November 2026"
  std::string to;
  int runs = 0;
  std::int64_t hundredths = 0;  // the time practised
  struct Week {
    std::string monday;  // "2 Nov"
    int fluent = 0;      // at the end of the week
  };
  std::vector<Week> weeks;  // oldest first
  FactsPage facts;
  std::vector<std::string> next;  // "7 x 8"
};

inline constexpr int kPageWeeks = 8;
inline constexpr int kPractiseNext = 8;

// What the teacher asked of the page beside the runs it is of.
struct PupilPageAsked {
  std::string since;  // "YYYY-MM-DD" as typed: the period's start; "" none
  std::string until;
  bool pairs = false;  // --pairs
};

// The page of the runs `filter` picks, read from `record`. False when
// there is no run, or none could be read (said in *problems).
bool ReadPupilPage(const RecordFilter& filter, const PupilPageAsked& asked, RecordSource& record,
                   PupilPage* page, std::vector<std::string>* problems);

// "1 h 25 min", "25 min", "under a minute".
std::string PractisedText(std::int64_t hundredths);

// "Practise next: 7 x 8, 6 x 7", or that nothing is wrong or slow.
std::string PractiseNextLine(const PupilPage& page);

// The page as plain text, for a text printer.
std::string PupilPageText(const PupilPage& page);

// The page into the first free PDF named after `path` (the pdf: printer's
// naming rule); *written_path is the file made.
PrintStatus WritePupilPdf(const PupilPage& page, std::string_view path, std::string* written_path);

}  // namespace numbrook

#endif  // NUMBROOK_TEACHER_PUPIL_PAGE_H_
