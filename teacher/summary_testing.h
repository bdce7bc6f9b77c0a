// Test only: a class of four whose every first try is chosen, for the
// summary's and the progress's tests over a folder and over a class
// record, with what they must show worked out by hand.
//
// Seen from the end of 15 March 2026 (UTC), the week 9 to 15 March:
//   ann  2 Mar   2 x 3 fast; 3 + 4 fast twice       (+ fluent from here)
//        10 Mar  2 x 3 fast, 2 x 4 fast, 2 x 5 wrong (4 s, then right
//                after the hint: no first try)
//        12 Mar  2 x 3 2 s, 2 x 4 5 s, 2 x 5 1 s
//                -> 2 x 3 fluent (three fast); 2 x 4 fast, slow: not yet;
//                   2 x 5 wrong, fast: not yet. + 1, x 1; a week before
//                   + 1: change +1. The week: 2 runs, 6 first tries, 5
//                   right (83%), times 1 1 1 2 4 5 s: median 1.5 s.
//        20 Mar  2 x 4 fast, 2 x 5 fast (after the day: counts for nothing)
//   bob  1 Mar   5 - 2 fast twice: - 1, never in the week (flagged)
//   cy   15 Mar 23:30  10 / 2 in 2.5 and 2.9 s: / 1, +1; 100%, median 2.7 s
//   dee  20 Mar  6 + 6 fast once: on 15 March never practised (flagged)
#ifndef NUMBROOK_TEACHER_SUMMARY_TESTING_H_
#define NUMBROOK_TEACHER_SUMMARY_TESTING_H_

#include <string>
#include <vector>

#include "history/record.h"

namespace numbrook::summary_testing {

struct Shown {
  const char* op;
  int first;
  int second;
  bool right;
  int ms;
};

inline KeptRun RunOf(const std::string& login, const std::string& started_utc,
                     const std::vector<Shown>& tries, unsigned number) {
  KeptRun run;
  char id[40];
  std::snprintf(id, sizeof id, "00000000-0000-4000-8000-%012x", number);
  run.id = id;
  run.login = login;
  run.pupil = login;
  run.started = started_utc.substr(0, 19);
  run.started_utc = started_utc;
  run.type = "assorted";
  run.series = "1";
  for (const Shown& t : tries) {
    const int attempt = static_cast<int>(run.answers.size()) + 1;
    run.answers.push_back(
        {attempt, t.first, t.op, t.second, t.right ? "6" : "7", "6", t.right, false, t.ms});
    if (!t.right) {
      run.answers.push_back({attempt + 1, t.first, t.op, t.second, "6", "6", true, true, 500});
    }
  }
  run.problems = static_cast<int>(tries.size());
  run.attempts = static_cast<int>(run.answers.size());
  for (const KeptAnswer& a : run.answers) run.right += a.right && !a.after_hint;
  run.elapsed = 1000;
  return run;
}

inline std::vector<KeptRun> ClassRuns() {
  return {
      RunOf("ann", "2026-03-02T09:00:00Z",
            {{"x", 2, 3, true, 1000}, {"+", 3, 4, true, 1000}, {"+", 3, 4, true, 1000}}, 1),
      RunOf("ann", "2026-03-10T09:00:00Z",
            {{"x", 2, 3, true, 1000}, {"x", 2, 4, true, 1000}, {"x", 2, 5, false, 4000}}, 2),
      RunOf("ann", "2026-03-12T09:00:00Z",
            {{"x", 2, 3, true, 2000}, {"x", 2, 4, true, 5000}, {"x", 2, 5, true, 1000}}, 3),
      RunOf("ann", "2026-03-20T09:00:00Z", {{"x", 2, 4, true, 1000}, {"x", 2, 5, true, 1000}}, 4),
      RunOf("bob", "2026-03-01T10:00:00Z", {{"-", 5, 2, true, 1000}, {"-", 5, 2, true, 1000}}, 5),
      RunOf("cy", "2026-03-15T23:30:00Z", {{"/", 10, 2, true, 2500}, {"/", 10, 2, true, 2900}}, 6),
      RunOf("dee", "2026-03-20T10:00:00Z", {{"+", 6, 6, true, 1000}}, 7),
  };
}

// The summary of 15 March after its first line's scope.
inline constexpr const char* kSummaryText =
    ": 4 pupils, the 7 days to 2026-03-15; 2 not practised in them (!)\n"
    " pupil    last    runs right s/try + fluent  - fluent  x fluent  / fluent  week\n"
    "!bob      01 Mar     0     -     - + 0/169   - 1/169   x 0/169   / 0/169     +0\n"
    "!dee      never practised\n"
    " ann      12 Mar     2   83%   1.5 + 1/169   - 0/169   x 1/169   / 0/169     +1\n"
    " cy       15 Mar     1  100%   2.7 + 0/169   - 0/169   x 0/169   / 1/169     +1\n";

inline constexpr const char* kSummaryCsv =
    "login,flag,last,runs,first_tries,right,median_seconds,fluent_add,fluent_subtract,"
    "fluent_multiply,fluent_divide,change\n"
    "bob,not this week,2026-03-01,0,0,0,,0,1,0,0,0\n"
    "dee,never,,0,0,0,,0,0,0,0,0\n"
    "ann,,2026-03-12,2,6,5,1.5,1,0,1,0,1\n"
    "cy,,2026-03-15,1,2,2,2.7,0,0,0,1,1\n";

// --weeks=3 on 15 March, after its first line's scope: the weeks end at
// the ends of 1, 8 and 15 March.
inline constexpr const char* kWeeksText =
    ": fluent facts at the end of each of the 3 weeks to 2026-03-15 (# up to 20 facts)\n"
    "\n"
    "bob\n"
    "  week to       +    -    x    /   all\n"
    "  2026-03-01    0    1    0    0     1  #\n"
    "  2026-03-08    0    1    0    0     1  #\n"
    "  2026-03-15    0    1    0    0     1  #\n"
    "\n"
    "dee: never practised\n"
    "  week to       +    -    x    /   all\n"
    "  2026-03-01    0    0    0    0     0\n"
    "  2026-03-08    0    0    0    0     0\n"
    "  2026-03-15    0    0    0    0     0\n"
    "\n"
    "ann\n"
    "  week to       +    -    x    /   all\n"
    "  2026-03-01    0    0    0    0     0\n"
    "  2026-03-08    1    0    0    0     1  #\n"
    "  2026-03-15    1    0    1    0     2  #\n"
    "\n"
    "cy\n"
    "  week to       +    -    x    /   all\n"
    "  2026-03-01    0    0    0    0     0\n"
    "  2026-03-08    0    0    0    0     0\n"
    "  2026-03-15    0    0    0    1     1  #\n";

}  // namespace numbrook::summary_testing

#endif  // NUMBROOK_TEACHER_SUMMARY_TESTING_H_
