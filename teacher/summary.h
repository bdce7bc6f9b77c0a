// The class at a glance: one line per pupil of the roster (the summary),
// and each pupil's fluent facts week by week (the progress).
//
// Both are read from the record at one instant, "now" (the end of the day
// --as-of names, else the moment the command runs): runs that started
// after it count for nothing. The week is the 7 days before now, by the
// real time runs started; week k of the progress ends k weeks before now.
// A pupil's figures are those of its first tries (history/fluency.h):
//   last       the local date of its latest run
//   runs       its runs of the week
//   right      first tries of the week that were right, in percent
//   s/try      the median of the week's first tries, in seconds
//   + - x /    the facts fluent now, of the 169 of each operation
//   week       the change of all four since now a week ago
// Pupils who ran not once in the week (or never) are flagged and come
// first; then the others, by login.
//
// The reading keeps the grids of one pupil at a time and a dozen numbers a
// pupil (the week's first-try times of all pupils for the medians): the
// memory grows with the roster and the week, not with the year.
#ifndef NUMBROOK_TEACHER_SUMMARY_H_
#define NUMBROOK_TEACHER_SUMMARY_H_

#include <array>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "history/record.h"
#include "services/printer/pdf.h"

namespace numbrook {

inline constexpr std::int64_t kWeekSeconds = 7 * 24 * 3600;

// One pupil as the summary and the progress show them.
struct PupilProgress {
  std::string login;
  std::int64_t last = 0;  // the latest run's real start, seconds since 1970; 0: none
  int runs = 0;           // in the week
  int tries = 0;          // first tries in the week
  int right = 0;
  double median_seconds = 0;  // of the week's first tries; 0 without any
  // Fluent facts of each operation (kOperations order) at the end of each
  // week, the oldest first: [weeks] is now, [weeks - 1] a week before.
  std::vector<std::array<int, 4>> fluent;
  bool unread = false;  // its tries broke off: a problem line said why
  bool flagged() const { return runs == 0 || unread; }
  int Total(std::size_t week) const;
};

struct Progress {
  std::string scope;  // "class 5A", the folder
  std::int64_t now = 0;
  int weeks = 1;
  std::vector<PupilProgress> pupils;  // flagged first, then by login
};

// The pupils a record is kept for, and what holds them (RecordSource::Roster).
struct Roster {
  std::vector<std::string> logins;
  std::string scope;
};

// Reads the progress of the roster's pupils (only `filter.pupil`'s when it
// names one) over `weeks` weeks to `now`; problems go to `problems`.
// `filter`'s until is cut to now.
Progress ReadProgress(RecordSource& record, Roster roster, RecordFilter filter, std::int64_t now,
                      int weeks, RecordSink& problems);

// The summary in 80 columns, and as CSV.
std::string SummaryText(const Progress& progress);
std::string SummaryCsv(const Progress& progress);

// Each pupil's fluent facts week by week: numbers and a bar of the four
// together; and the same drawn as a line chart a pupil, in a PDF.
std::string WeeksText(const Progress& progress);
PrintStatus WriteWeeksPdf(const Progress& progress, std::string_view path,
                          std::string* written_path);

// A local date, "2026-12-23", of an instant.
std::string LocalDate(std::int64_t seconds);

}  // namespace numbrook

#endif  // NUMBROOK_TEACHER_SUMMARY_H_
