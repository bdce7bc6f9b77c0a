// The class's facts counted, and a pupil's page, over records the tests
// write with known answers: every expected cell, rank and number below is
// worked out by hand from the table of showings.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "history/folder_record.h"
#include "history/store.h"
#include "program/exit_status.h"
#include "services/platform/platform_testing.h"
#include "teacher/command.h"
#include "teacher/command_testing.h"
#include "testing/kit.h"

namespace numbrook {
// A namespace of the file's own: the checked trees build the tests a few
// files to a unit.
namespace class_facts {
namespace {

using command_testing::Output;
using command_testing::Shown;

// One fact's showings: f right within 3 s, s right but slower, w wrong.
struct Showings {
  int first;
  char op;
  int second;
  const char* marks;
};

// A run of `login` at `utc` ("2026-11-03T09:00:00Z") answering the
// showings in order; each wrong one is followed by its right try after the
// hint, which is no showing.
KeptRun RunOf(const std::string& login, const std::string& pupil, const std::string& utc,
              std::int32_t elapsed, const std::vector<Showings>& facts) {
  KeptRun run;
  static int made = 0;
  char id[64];
  std::snprintf(id, sizeof id, "00000000-0000-4000-8000-%012d", ++made);
  run.id = id;
  run.login = login;
  run.pupil = pupil;
  run.started = utc.substr(0, 19);
  run.started_utc = utc;
  run.type = "assorted";
  run.series = "1";
  run.elapsed = elapsed;
  for (const Showings& fact : facts) {
    for (const char* m = fact.marks; *m != '\0'; ++m) {
      const bool right = *m != 'w';
      KeptAnswer a{static_cast<int>(run.answers.size()) + 1,
                   fact.first,
                   std::string(1, fact.op),
                   fact.second,
                   right ? "1" : "0",
                   "1",
                   right,
                   false,
                   *m == 's' ? 4500 : 1500};
      run.answers.push_back(a);
      if (!right) {
        run.answers.push_back({static_cast<int>(run.answers.size()) + 1, fact.first,
                               std::string(1, fact.op), fact.second, "1", "1", true, true, 700});
      }
    }
  }
  run.problems = static_cast<int>(run.answers.size());
  run.attempts = run.problems;
  for (const KeptAnswer& a : run.answers) run.right += a.right;
  return run;
}

class ClassFacts : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(scratch_.ok());
    ::setenv("TZ", "UTC", 1);
    ::tzset();
    TEST_SetLoginOwner([](const std::string&) -> std::optional<uid_t> { return ::geteuid(); });
  }
  void TearDown() override { TEST_SetLoginOwner({}); }

  void Write(const KeptRun& run) { ASSERT_EQ(WriteRun(dir_, run).text, ""); }

  // The class of the table below.
  //            ann   bob   cy    dee   eve   fay      the class
  //   7 x 8    ff F  w W   fw W  s S   f N            W2 S1 N1 F1: 2W
  //   8 x 7    w W   ff F  ff F                       W1 F2: 2F
  //   6 x 7    s S   s S   f N   ff F                 S2 N1 F1: 2S
  //   3 x 3    w W   s S                              tie W1 S1: 1W
  //   2 + 3    ff F  ff F  s S   w W                  F2 S1 W1: 2F
  //   9 - 4    f N   f N                              N2: 2N
  //  12 / 1..12                              w W      W1 each: 1W
  void WriteClass() {
    Write(RunOf("ann", "Ann", "2026-11-03T09:00:00Z", 100,
                {{7, 'x', 8, "ff"},
                 {8, 'x', 7, "w"},
                 {6, 'x', 7, "s"},
                 {3, 'x', 3, "w"},
                 {2, '+', 3, "ff"},
                 {9, '-', 4, "f"}}));
    Write(RunOf("bob", "Bob", "2026-11-03T09:01:00Z", 100,
                {{7, 'x', 8, "w"},
                 {8, 'x', 7, "ff"},
                 {6, 'x', 7, "s"},
                 {3, 'x', 3, "s"},
                 {2, '+', 3, "ff"},
                 {9, '-', 4, "f"}}));
    Write(RunOf("cy", "Cy", "2026-11-03T09:02:00Z", 100,
                {{7, 'x', 8, "fw"}, {8, 'x', 7, "ff"}, {6, 'x', 7, "f"}, {2, '+', 3, "s"}}));
    Write(RunOf("dee", "Dee", "2026-11-03T09:03:00Z", 100,
                {{7, 'x', 8, "s"}, {6, 'x', 7, "ff"}, {2, '+', 3, "w"}}));
    Write(RunOf("eve", "Eve", "2026-11-03T09:04:00Z", 100, {{7, 'x', 8, "f"}}));
    std::vector<Showings> twelves;
    for (int b = 1; b <= 12; ++b) twelves.push_back({12, '/', b, "w"});
    Write(RunOf("fay", "Fay", "2026-11-03T09:05:00Z", 100, twelves));
  }

  Shown Show(const HistoryQuery& query) {
    HistoryQuery q = query;
    q.folder = dir_;
    return command_testing::Show(q);
  }

  kit::ScratchFolder scratch_{"numbrook-class-facts"};
  std::string dir_ = scratch_.path();
};

// A row of a class grid as the terminal shows it: "%2d " and the cells,
// each right-aligned in 3 and a blank; "" a cell left blank (pairs).
std::string Row(int a, const std::vector<std::string>& cells) {
  char label[16];
  std::snprintf(label, sizeof label, "%2d ", a);
  std::string row = label;
  for (const std::string& cell : cells) {
    row += std::string(3 - cell.size(), ' ') + cell + " ";
  }
  while (row.back() == ' ') row.pop_back();
  return row;
}

std::vector<std::string> Dots(int n) { return std::vector<std::string>(n, "."); }

std::vector<std::string> Cells(std::vector<std::string> before, std::string cell, int after) {
  before.push_back(std::move(cell));
  for (int i = 0; i < after; ++i) before.push_back(".");
  return before;
}

TEST_F(ClassFacts, EachCellCountsThePupilsOfTheStateMostAreInAndTheWeakestAreRanked) {
  WriteClass();
  HistoryQuery query;
  query.facts = true;
  const Shown shown = Show(query);
  ASSERT_EQ(shown.status, kExitSuccess) << shown.err;
  const std::string& out = shown.out;
  EXPECT_NE(out.find("Facts of the class (6 pupils)\n"), std::string::npos) << out;
  // The class's rule, not the pupils'.
  EXPECT_NE(out.find("how many pupils are in the state most of the pupils shown it"),
            std::string::npos)
      << out;
  EXPECT_EQ(out.find("in 2 of the last 3 showings"), std::string::npos) << out;

  const std::string times = out.substr(out.find("multiplication (x)"));
  EXPECT_NE(times.find(Row(7, Cells(Dots(8), "2W", 4)) + "\n"), std::string::npos) << times;
  EXPECT_NE(times.find(Row(8, Cells(Dots(7), "2F", 5)) + "\n"), std::string::npos) << times;
  EXPECT_NE(times.find(Row(6, Cells(Dots(7), "2S", 5)) + "\n"), std::string::npos) << times;
  EXPECT_NE(times.find(Row(3, Cells(Dots(3), "1W", 9)) + "\n"), std::string::npos) << times;
  EXPECT_NE(out.find(Row(2, Cells(Dots(3), "2F", 9)) + "\n"), std::string::npos) << out;
  EXPECT_NE(out.find(Row(9, Cells(Dots(4), "2N", 8)) + "\n"), std::string::npos) << out;
  std::vector<std::string> twelves(13, "1W");
  twelves[0] = ".";  // 12 / 0 never asked
  EXPECT_NE(out.find(Row(12, twelves) + "\n"), std::string::npos) << out;
  // 7 x 8 W, 8 x 7 F, 6 x 7 S, 3 x 3 W.
  EXPECT_NE(out.find("multiplication: fluent 1 of 169, new 0, slow 1, wrong 2, not seen 165\n"),
            std::string::npos)
      << out;
  EXPECT_NE(out.find("subtraction: fluent 0 of 169, new 1, slow 0, wrong 0, not seen 168\n"),
            std::string::npos)
      << out;

  // By the pupils wrong, then slow, then the grids' order: ten of them, so
  // 6 x 7 (none wrong) and 12 / 7 to 12 / 12 are left out.
  const std::string weakest =
      "The weakest facts (most pupils wrong, then most slow):\n"
      "  7 x 8: wrong for 2 of 5, slow for 1\n"
      "  2 + 3: wrong for 1 of 4, slow for 1\n"
      "  3 x 3: wrong for 1 of 2, slow for 1\n"
      "  8 x 7: wrong for 1 of 3\n"
      "  12 / 1: wrong for 1 of 1\n"
      "  12 / 2: wrong for 1 of 1\n"
      "  12 / 3: wrong for 1 of 1\n"
      "  12 / 4: wrong for 1 of 1\n"
      "  12 / 5: wrong for 1 of 1\n"
      "  12 / 6: wrong for 1 of 1\n";
  ASSERT_NE(out.find("The weakest facts"), std::string::npos) << out;
  EXPECT_EQ(out.substr(out.find("The weakest facts")), weakest);

  std::istringstream lines(out);
  for (std::string line; std::getline(lines, line);) EXPECT_LE(line.size(), 80u) << line;
}

TEST_F(ClassFacts, PairsShowAFactAndItsTurnaroundAsOne) {
  WriteClass();
  HistoryQuery query;
  query.facts = true;
  query.pairs = true;
  const Shown shown = Show(query);
  ASSERT_EQ(shown.status, kExitSuccess) << shown.err;
  const std::string times = shown.out.substr(shown.out.find("multiplication (x)"));
  // Each pupil's weaker of 7 x 8 and 8 x 7: ann W, bob W, cy W, dee S,
  // eve N; 8 x 7's cell is left blank.
  EXPECT_NE(times.find(Row(7, {"", "", "", "", "", "", "", ".", "3W", ".", ".", ".", "."}) + "\n"),
            std::string::npos)
      << times;
  EXPECT_NE(times.find(Row(8, {"", "", "", "", "", "", "", "", ".", ".", ".", ".", "."}) + "\n"),
            std::string::npos)
      << times;
  EXPECT_NE(times.find("multiplication: fluent 0 of 91, new 0, slow 1, wrong 2, not seen 88\n"),
            std::string::npos)
      << times;
  EXPECT_NE(shown.out.find("a fact and its turnaround as one"), std::string::npos);
  const std::string weakest = shown.out.substr(shown.out.find("The weakest facts"));
  EXPECT_EQ(weakest.substr(0, weakest.find("  12 / 1")),
            "The weakest facts (most pupils wrong, then most slow):\n"
            "  7 x 8 and 8 x 7: wrong for 3 of 5, slow for 1\n"
            "  2 + 3 and 3 + 2: wrong for 1 of 4, slow for 1\n"
            "  3 x 3: wrong for 1 of 2, slow for 1\n");
  // Subtraction and division have no turnaround of the same difference.
  EXPECT_NE(weakest.find("  12 / 7: wrong for 1 of 1\n"), std::string::npos) << weakest;

  // A pupil's grid paired too: ann's 7 x 8 (F) and 8 x 7 (W) are W.
  query.pupil = "ann";
  const Shown ann = Show(query);
  EXPECT_NE(ann.out.find(" 7 " + std::string(14, ' ') + ". W . . . ."), std::string::npos)
      << ann.out;
  EXPECT_NE(ann.out.find(" 8 " + std::string(16, ' ') + ". . . . ."), std::string::npos) << ann.out;
}

TEST_F(ClassFacts, TheClassPagePrintedSaysTheSame) {
  WriteClass();
  HistoryQuery query;
  query.facts = true;
  query.printer = "pdf:" + dir_ + "/facts.pdf";
  const Shown shown = Show(query);
  ASSERT_EQ(shown.status, kExitSuccess) << shown.err;
  const std::string last = Output("pdftotext -f 7 -l 7 -layout '" + dir_ + "/facts.pdf' -");
  EXPECT_NE(last.find("Facts of the class (6 pupils)"), std::string::npos) << last;
  EXPECT_NE(last.find("3W, three pupils wrong"), std::string::npos) << last;
  EXPECT_NE(last.find("7 x 8: wrong for 2 of 5, slow for 1"), std::string::npos) << last;
  EXPECT_NE(last.find("12 / 6: wrong for 1 of 1"), std::string::npos) << last;
  EXPECT_NE(last.find("2W"), std::string::npos) << last;
  EXPECT_NE(last.find("fluent 1 of 169, new 0, slow 1, wrong 2, not seen 165"), std::string::npos)
      << last;
  // A pupil's page keeps the pupils' rule.
  const std::string first = Output("pdftotext -f 1 -l 1 -layout '" + dir_ + "/facts.pdf' -");
  EXPECT_NE(first.find("N new: right within 3 s at the latest showing"), std::string::npos)
      << first;
}

// Ann's weeks (Mondays 2, 9 and 16 November 2026):
//   3 Nov   2 x 3 f, 2 x 4 f, 7 x 8 w, 6 x 7 s          fluent 0
//   5 Nov   2 x 3 f, 2 x 4 f, 7 x 8 w                   fluent 2
//   (the week of 9 Nov: no runs)                        fluent 2
//   17 Nov  3 x 3 ff, 5 + 5 ff, 7 x 8 w, 9 - 4 f, 8 / 2 s   fluent 4
// Then 7 x 8 is wrong, 6 x 7 and 8 / 2 slow, 9 - 4 new; 300 + 300 + 420
// seconds are 17 minutes.
TEST_F(ClassFacts, APupilsPageForAParent) {
  Write(RunOf("ann", "ann", "2026-11-03T09:00:00Z", 30000,
              {{2, 'x', 3, "f"}, {2, 'x', 4, "f"}, {7, 'x', 8, "w"}, {6, 'x', 7, "s"}}));
  Write(RunOf("ann", "ann", "2026-11-05T09:00:00Z", 30000,
              {{2, 'x', 3, "f"}, {2, 'x', 4, "f"}, {7, 'x', 8, "w"}}));
  Write(RunOf("ann", "Ann Lee", "2026-11-17T09:00:00Z", 42000,
              {{3, 'x', 3, "ff"},
               {5, '+', 5, "ff"},
               {7, 'x', 8, "w"},
               {9, '-', 4, "f"},
               {8, '/', 2, "s"}}));
  Write(RunOf("bob", "Bob", "2026-11-04T09:00:00Z", 50000, {{1, 'x', 1, "w"}}));

  HistoryQuery query;
  query.pupil = "ann";
  query.printer = "pdf:" + dir_ + "/ann.pdf";
  Shown shown = Show(query);
  ASSERT_EQ(shown.status, kExitSuccess) << shown.err;
  EXPECT_EQ(shown.out, dir_ + "/ann.pdf\n");
  const std::string info = Output("pdfinfo '" + dir_ + "/ann.pdf'");
  EXPECT_NE(info.find("Pages:           1\n"), std::string::npos) << info;
  const std::string page = Output("pdftotext -layout '" + dir_ + "/ann.pdf' -");
  for (const char* want :
       {"Ann Lee", "From 3 November 2026 to 17 November 2026", "3 runs, 17 min of practice",
        "Practise next: 7 x 8, 6 x 7, 8 / 2, 9 - 4", "2 Nov", "9 Nov", "16 Nov",
        "multiplication (x)", "fluent 3 of 169, new 0, slow 1, wrong 1, not seen 164"}) {
    EXPECT_NE(page.find(want), std::string::npos) << want << "\n" << page;
  }
  EXPECT_EQ(page.find("Bob"), std::string::npos) << page;

  // On a text printer, with the period asked for.
  query.printer = dir_ + "/ann.prn";
  query.since = "2026-11-01";
  query.until = "2026-11-30";
  shown = Show(query);
  ASSERT_EQ(shown.status, kExitSuccess) << shown.err;
  std::ifstream in(dir_ + "/ann.prn", std::ios::binary);
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(text.substr(0, text.find("\n\nPractise")),
            "Ann Lee\n"
            "From 1 November 2026 to 30 November 2026\n"
            "3 runs, 17 min of practice\n"
            "\n"
            "Facts known by heart at the end of each week:\n"
            "  week of 2 Nov     2\n"
            "  week of 9 Nov     2\n"
            "  week of 16 Nov    4");

  // Nobody of that login or name: one line, status 1, nothing printed.
  query.pupil = "zed";
  query.printer = "pdf:" + dir_ + "/zed.pdf";
  shown = Show(query);
  EXPECT_EQ(shown.status, kExitFailure);
  EXPECT_EQ(shown.err, "numbrook history: no pupil zed in " + dir_ + "\n");
  EXPECT_FALSE(std::ifstream(dir_ + "/zed.pdf").good());
}

}  // namespace
}  // namespace class_facts
}  // namespace numbrook
