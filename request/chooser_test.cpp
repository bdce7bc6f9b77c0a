/*
 * Plays whole visits to CHOOSER with scripted keys against a fake clock, speaker and printer, and
 * checks the globals, tones, frames, answer log and history. A test first queues its keys and then
 * calls CHOOSER, which consumes them; a Call queued between keys runs when the script gets there,
 * and so sees the state in mid-visit. A script has to end by leaving or by finishing a run. The
 * program's globals and installed hooks outlive a visit, so tests that loop put back what the next
 * case depends on.
 */
#include "request/chooser.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "history/save.h"
#include "history/store.h"
#include "program/program_fixture.h"
#include "services/cells/keys.h"
#include "services/screen/narration.h"
#include "values/values.h"

namespace numbrook {
namespace {

using keys::kCtrlEnter;
using keys::kCtrlEsc;
using keys::kEnter;
using keys::kEsc;
using keys::kLeft;
using keys::kRight;
using Played = RecordingSpeaker::Played;

// Screen rows of the request screen's entries (the cursor shows there).
constexpr int kNameRow = 7, kCountRow = 18, kTimeRow = 20, kDateRow = 21;
const Played kDefaultTone{150, 16};

// Opens the answer log and fixes the clock at 10:30 on 22 December 2026, so that expected times
// and dates can be written as constants.
class RequestScreen : public ProgramTest {
 protected:
  void SetUp() override {
    ProgramTest::SetUp();
    OpenLog();
    clock.today = DayNumber(2026, 12, 22);
    clock.now = ClockValue(10, 30, 0, 0);
  }

  // Keys that fill the name and pass the three menus as they stand.
  void UpToTheCount() { screen.Text("Maria").Key(kEnter).Keys({kEnter, kEnter, kEnter}); }

  // The row the cursor is on at this point of the script, and the tones so far.
  void Look(int* row, std::vector<Played>* tones) {
    // The lambda runs only inside CHOOSER, so both pointers must stay valid until it returns. The
    // cursor counts rows from 0 and the constants from 1: the count, in field row 16 of a window
    // starting at row 3, is screen row 18.
    screen.Call([this, row, tones] {
      *row = screen.cursor().row + 1;
      *tones = speaker.played;
    });
  }

  // Searches the recorded frames rather than the present screen, because the work screen is closed
  // again by the time CHOOSER returns.
  bool WorkScreenShown() const {
    for (const auto& frame : screen.presents()) {
      if (RenderRow(frame.grid, 4).find("at Work") != std::string::npos) return true;
    }
    return false;
  }
};

TEST_F(RequestScreen, HowManyProblems) {
  struct Case {
    const char* typed;
    bool toned;
    int row_after;  // where entry stands after Enter
  };
  // 19 and 101 pass the entry, are stored and then fail CHOOSER's range check with a tone; 0 and a
  // blank are refused by the entry itself, silently and without being stored.
  const Case cases[] = {
      {"20", false, kTimeRow},  {"100", false, kTimeRow}, {"19", true, kCountRow},
      {"101", true, kCountRow}, {"0", false, kCountRow},  {" ", false, kCountRow},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("'") + c.typed + "'");
    speaker.played.clear();
    UpToTheCount();
    screen.Text(c.typed).Key(kEnter);
    int row = 0;
    std::vector<Played> tones;
    Look(&row, &tones);
    screen.Key(kCtrlEsc);
    CHOOSER();
    EXPECT_EQ(row, c.row_after);
    EXPECT_EQ(tones, c.toned ? std::vector<Played>{kDefaultTone} : std::vector<Played>{});
    if (c.row_after == kCountRow && !c.toned) {
      EXPECT_EQ(HOWMANY, 20) << "refused by the entry itself: nothing stored";
    } else {
      EXPECT_EQ(HOWMANY, TextToNumber(c.typed)) << "the value is stored before it is checked";
    }
    EXPECT_FALSE(screen.ran_out());
    // HOWMANY survives the visit: left at 101, it would fail the next case, 0, which expects the
    // 20 from before.
    HOWMANY = 20;
  }
}

TEST_F(RequestScreen, TimeAndDate) {
  struct Case {
    const char* time;  // typed into hh:mm, or "" to keep it
    const char* date;  // typed into mm/dd/yy
    bool time_ok;
    bool date_ok;
    std::int32_t day;  // the date set, when accepted
  };
  // 69765 plus the 2921 days to the end of 1999 (eight years of 365 days, two leap days, less one)
  // is 72686. Year 92 is read as 1992 and 79 as 2079; 91 and 80 fall outside the range in either
  // century.
  const Case cases[] = {
      {"2359", "010192", true, true, 69765},
      {"0000", "123199", true, true, 72686},
      {"", "010100", true, true, DayNumber(2000, 1, 1)},
      {"", "123179", true, true, 101906},
      {"", "123191", true, false, 0},
      {"", "010180", true, false, 0},
      {"2400", "", false, false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.time) + " " + c.date);
    speaker.played.clear();
    clock.times_set.clear();
    clock.dates_set.clear();
    // Cases that keep the time shown expect 10:30, whatever earlier cases set.
    clock.now = ClockValue(10, 30, 0, 0);
    UpToTheCount();
    screen.Key(kEnter);  // the count of 20 stands
    screen.Text(c.time).Key(kEnter);
    int row_after_time = 0, row_after_date = 0;
    std::vector<Played> tones_after_time, tones_after_date;
    Look(&row_after_time, &tones_after_time);
    // A refused time keeps entry in the time field, so a date typed now would land there.
    if (c.time_ok) {
      screen.Text(c.date).Key(kEnter);
      Look(&row_after_date, &tones_after_date);
    }
    // Ends either outcome: it leaves the request screen after a refusal, or the work screen once
    // an accepted date has started the run.
    screen.Key(kCtrlEsc);
    CHOOSER();
    if (!c.time_ok) {
      EXPECT_EQ(row_after_time, kTimeRow);
      EXPECT_EQ(tones_after_time, std::vector<Played>{kDefaultTone});
      EXPECT_TRUE(clock.times_set.empty());
      continue;
    }
    EXPECT_EQ(row_after_time, kDateRow);
    ASSERT_EQ(clock.times_set.size(), 1u) << "set even when unchanged";
    if (*c.time) {
      // For 2359 this is 23 x 360000 + 59 x 6000 + 1 = 8634001, the latest reading CHOOSER takes;
      // 0000 gives 1, as readings start from 1 at midnight.
      EXPECT_EQ(clock.times_set[0], TextToNumber(std::string(c.time, 2)) * 360000 +
                                        TextToNumber(std::string(c.time + 2, 2)) * 6000 + 1);
    } else {
      EXPECT_EQ(clock.times_set[0], ClockValue(10, 30, 0, 0));
    }
    if (c.date_ok) {
      EXPECT_TRUE(WorkScreenShown()) << "a date in range starts the run";
      EXPECT_EQ(clock.dates_set, std::vector<std::int32_t>{c.day});
    } else {
      EXPECT_EQ(row_after_date, kDateRow);
      EXPECT_EQ(tones_after_date, std::vector<Played>{kDefaultTone});
      EXPECT_TRUE(clock.dates_set.empty());
    }
  }
}

// A display that says things hears a value refused by its range in one
// line, with what the field takes, and the same tone as the full screen.
TEST_F(RequestScreen, ARefusedValueIsToldWithWhatTheFieldTakes) {
  struct Case {
    std::vector<const char*> typed;  // from the count on, each then Enter
    const char* told;                // the line after the last Enter, or ""
    bool toned;
  };
  // An empty string presses Enter alone, keeping the value shown, to get past the time to the
  // date.
  const Case cases[] = {
      {{"19"}, "not taken: 20 thru 100", true},
      {{"101"}, "not taken: 20 thru 100", true},
      {{"0"}, "not taken: 20 thru 100", false},  // the entry itself refuses 0
      {{"100"}, "", false},
      {{"20", "2400"}, "not taken: a time as hh:mm, 00:00 thru 23:59", true},
      {{"20", "2359"}, "", false},
      {{"20", "", "123191"}, "not taken: a date as mm/dd/yy, 1992 thru 2079", true},
      {{"20", "", "010180"}, "not taken: a date as mm/dd/yy, 1992 thru 2079", true},
  };
  RecordingNarrator narrator;
  InstallNarrator(&narrator);
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.typed.back()));
    speaker.played.clear();
    UpToTheCount();
    for (const char* typed : c.typed) screen.Text(typed).Key(kEnter);
    std::vector<std::string> lines;
    std::vector<Played> tones;
    // Copies are taken here, before Ctrl-Esc, so that whatever is said or played while leaving
    // does not count.
    screen.Call([&] {
      lines = narrator.lines;
      tones = speaker.played;
    });
    screen.Key(kCtrlEsc);
    narrator.lines.clear();
    CHOOSER();
    std::vector<std::string> refusals;
    for (const std::string& line : lines) {
      // Other narrated lines are passed over; comparing whole lists then shows that a value is
      // refused exactly once.
      if (line.starts_with("not taken")) refusals.push_back(line);
    }
    EXPECT_EQ(refusals, *c.told ? std::vector<std::string>{c.told} : std::vector<std::string>{});
    EXPECT_EQ(tones, c.toned ? std::vector<Played>{kDefaultTone} : std::vector<Played>{});
  }
  // The narrator is a local of this test, so it must be taken out before it is destroyed.
  InstallNarrator(nullptr);
}

TEST_F(RequestScreen, TodaysDateStartsARun) {
  UpToTheCount();
  screen.Keys({kEnter, kEnter, kEnter});  // count, time and date as shown
  screen.Key(kEsc);                       // leaves the work screen at once
  CHOOSER();
  EXPECT_TRUE(WorkScreenShown());
  EXPECT_TRUE(speaker.played.empty());
  EXPECT_EQ(clock.dates_set, std::vector<std::int32_t>{DayNumber(2026, 12, 22)});
}

TEST_F(RequestScreen, TheTypeSetsTheOperator) {
  struct Case {
    std::vector<int> moves;  // from "multiplication"
    const char* type;
    const char* op;
  };
  const Case cases[] = {
      {{kLeft, kLeft}, "addition", "+"},   {{kLeft}, "subtraction", "-"},
      {{}, "multiplication", "x"},         {{kRight}, "division", "/"},
      {{kRight, kRight}, "assorted", "-"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type);
    // The choice of the case before persists, and the moves are counted from multiplication.
    PROBTYPE = "multiplication";
    screen.Text("Maria").Key(kEnter);
    for (int key : c.moves) screen.Key(key);
    // Enter is needed before leaving: the operator is set only when the type field is completed.
    screen.Key(kEnter).Key(kCtrlEsc);
    CHOOSER();
    EXPECT_EQ(PROBTYPE, c.type);
    EXPECT_EQ(OPSYMBOL, c.op);
  }
}

TEST_F(RequestScreen, MenusOpenOnTheirVariables) {
  std::uint8_t seven = 0, no = 0, yes = 0;
  screen.Text("Maria").Keys({kEnter, kEnter}).Call([&] {
    // Item 7 lies at row 11, column 29 of the window, which is 11 + 3 - 1 = 13 and 29 + 11 - 1 =
    // 39 on the screen; no and yes are found the same way.
    seven = AttrAt(screen.screen(), 13, 39);
  });
  screen.Key(kEnter).Call([&] {
    no = AttrAt(screen.screen(), 16, 36);
    yes = AttrAt(screen.screen(), 16, 42);
  });
  screen.Key(kCtrlEsc);
  CHOOSER();
  // 0x1F is white on blue, the highlight colour, and 0x3F white on cyan, that of items not chosen.
  EXPECT_EQ(seven, 0x1F) << "series 7 highlighted";
  EXPECT_EQ(no, 0x1F) << "a blank report choice opens on no";
  EXPECT_EQ(yes, 0x3F);
}

TEST_F(RequestScreen, EscAtOnceLeavesWithoutARunAndKeepsTheLog) {
  NBK.TIME = 1;
  // CHOOSER empties the log only once the last field is completed, so this record has to survive.
  AppendAnswer();
  screen.Key(kEsc);
  CHOOSER();
  EXPECT_FALSE(screen.ran_out());
  EXPECT_FALSE(WorkScreenShown());
  EXPECT_EQ(LoggedRecords().size(), 1u);
}

TEST_F(RequestScreen, ChoicesPersistButTimeAndDateAreFresh) {
  // One step right in each menu: multiplication to division, 7 to 8, no to yes.
  screen.Text("Maria")
      .Key(kEnter)
      .Keys({kRight, kEnter})
      .Keys({kRight, kEnter})
      .Keys({kRight, kEnter});
  screen.Text("35").Key(kEnter).Key(kCtrlEsc);
  CHOOSER();
  EXPECT_EQ(PUPILNAME, "Maria");
  EXPECT_EQ(PROBTYPE, "division");
  EXPECT_EQ(SERIES, "8");
  EXPECT_EQ(PRINTRPT, "yes");
  EXPECT_EQ(HOWMANY, 35);

  clock.now = ClockValue(11, 45, 0, 0);
  clock.today = DayNumber(2027, 1, 2);
  std::vector<std::string> rows;
  screen.Call([&] { rows = RenderRows(screen.screen()); }).Key(kCtrlEsc);
  RIGHTCOUNT = 4;
  CHOOSER();
  ASSERT_EQ(rows.size(), 25u);
  EXPECT_EQ(RenderText(screen.presents().back().grid, 7, 37, 15), "Maria          ");
  auto cells = [&](int row, int column, int length) {
    return RenderText(screen.presents().back().grid, row, column, length);
  };
  EXPECT_EQ(cells(9, 43, 15), "division       ");
  EXPECT_EQ(cells(12, 46, 3), "8  ");
  EXPECT_EQ(cells(15, 50, 3), "yes");
  EXPECT_EQ(cells(18, 42, 3), " 35");
  EXPECT_EQ(cells(20, 38, 5), "11:45");
  EXPECT_EQ(cells(21, 38, 8), "01/02/27");
  EXPECT_EQ(RIGHTCOUNT, 0) << "the counters are reset at every visit";
}

TEST_F(RequestScreen, CtrlEnterTakesTheWholeScreen) {
  PUPILNAME = "Ann";
  screen.Key(kCtrlEnter).Key(kEsc);  // Esc leaves the work screen
  CHOOSER();
  EXPECT_TRUE(WorkScreenShown());
  EXPECT_EQ(PRINTRPT, "no");

  // A failing check stops there: the count field, with the tone.
  screen.presents();
  // Set directly in the variable, not typed: Ctrl-Enter still passes the count through CHOOSER's
  // check, which stops it there.
  HOWMANY = 19;
  int row = 0;
  std::vector<Played> tones;
  speaker.played.clear();
  screen.Key(kCtrlEnter);
  Look(&row, &tones);
  screen.Key(kCtrlEsc);
  CHOOSER();
  EXPECT_EQ(row, kCountRow);
  EXPECT_EQ(tones, std::vector<Played>{kDefaultTone});
}

TEST_F(RequestScreen, AReportingRunListsOnlyItsOwnAnswers) {
  // Left behind by a run that was cut off: attempts 1 to 3 of another pupil.
  for (int i = 1; i <= 3; ++i) {
    // These answers are 99 where 18 is right, while the new run's answers are all 0, so a 99 in
    // the report points to these records.
    NBK.TIME = i;
    NBK.FIRSTNUMB = 9;
    NBK.OPERATOR = "+";
    NBK.SECONDNUMB = 9;
    NBK.ANSWER = "99";
    NBK.SCRUBDANSWER = "99";
    NBK.CORRECT = "18";
    AppendAnswer();
  }
  // Every draw of the scripted generator is its low end: every problem is 7 x 0.
  screen.Text("Maria").Key(kEnter).Key(kEnter).Key(kEnter).Keys({kRight, kEnter});
  screen.Keys({kEnter, kEnter, kEnter});
  for (int i = 0; i < 20; ++i) screen.Text("0").Key(kEnter);
  CHOOSER();
  EXPECT_EQ(ATTEMPTS, 20);
  EXPECT_EQ(RIGHTCOUNT, 20);
  const std::string printed = printer.AllBytes();
  EXPECT_EQ(printed.find(" 99"), std::string::npos) << "no stale answer is reported";
  std::size_t lines = 0;
  for (std::size_t at = printed.find("       7   x    0   =  0    "); at != std::string::npos;
       at = printed.find("       7   x    0   =  0    ", at + 1)) {
    ++lines;
  }
  EXPECT_EQ(lines, 20u);
  EXPECT_TRUE(LoggedRecords().empty()) << "the log is emptied after the report";
}

TEST_F(RequestScreen, TheAnswersStayUntilTheirReportWentOutOrWasGivenUp) {
  // The printer cannot be opened and no one is asked: the run's answers
  // stay in the log; once the pupil gives the report up they go.
  for (bool asked : {false, true}) {
    // With no one asked, the failed open makes GRADERPT2 return false and the 20 answers stay. The
    // second pass starts with them still in the log, and CHOOSER clears them before its drill.
    printer.fail_opens = 1;
    if (asked) {
      InstallDeviceHooks(
          {.ask = [](std::string_view, int) { return DeviceChoice::kIgnore; }, .fatal = {}});
    }
    screen.Text("Maria").Key(kEnter).Key(kEnter).Key(kEnter).Keys({kRight, kEnter});
    screen.Keys({kEnter, kEnter, kEnter});
    for (int i = 0; i < 20; ++i) screen.Text("0").Key(kEnter);
    CHOOSER();
    EXPECT_EQ(ATTEMPTS, 20);
    EXPECT_EQ(LoggedRecords().size(), asked ? 0u : 20u) << (asked ? "given up" : "not asked");
  }
  InstallDeviceHooks({});
}

// The fixture's printer, with a look at the screen the pupil sees each time
// a report takes hold of it.
class WatchedPrinter final : public Printer {
 public:
  WatchedPrinter(Printer& inner, const VirtualBackend& screen) : inner_(inner), screen_(screen) {}
  std::unique_ptr<PrinterJob> Open(PrintStatus* status) override {
    // Row 5 is where the title lies, window row 3 moved by 2. It is read before the real open, so
    // it shows what the pupil saw at that moment.
    title_rows.push_back(RenderRow(screen_.screen(), 5));
    return inner_.Open(status);
  }
  std::string Name() const override { return inner_.Name(); }
  std::vector<std::string> title_rows;

 private:
  // Neither is owned; the fixture's printer and screen must outlive this wrapper.
  Printer& inner_;
  const VirtualBackend& screen_;
};

TEST_F(RequestScreen, TheWorkScreenIsGoneBeforeTheReportPrints) {
  WatchedPrinter watched(printer, screen);
  InstallPrinter(&watched);
  screen.Text("Maria").Key(kEnter).Key(kEnter).Key(kEnter).Keys({kRight, kEnter});
  screen.Keys({kEnter, kEnter, kEnter});
  for (int i = 0; i < 20; ++i) screen.Text("0").Key(kEnter);
  CHOOSER();
  // Put back before the assertions: a failed ASSERT returns at once and would leave a pointer to
  // the destroyed wrapper installed.
  InstallPrinter(&printer);
  ASSERT_EQ(ATTEMPTS, 20);
  // Without an open the loop below would check nothing and pass.
  ASSERT_FALSE(watched.title_rows.empty());
  for (const std::string& row : watched.title_rows) {
    EXPECT_NE(row.find("Request Screen"), std::string::npos) << row;
  }
}

// The history is written between the drill and the report; whether it is
// kept, off, or fails, the pupil's run, the report and the log are the same.
TEST_F(RequestScreen, EveryRunIsKeptAndAHistoryThatFailsChangesNothingElse) {
  struct Case {
    const char* what;
    std::string folder;
    bool kept;
    std::string row25;
  };
  const std::string good = (dir_ / "history").string();
  std::filesystem::create_directory(good);
  const std::string missing = (dir_ / "no-such-folder").string();
  // The history is off in the first case, whose report and tones are the measure for the other
  // two.
  const Case cases[] = {
      {"off", "", false, ""},
      {"kept", good, true, ""},
      {"failing", missing, false,
       // Cut to the bottom row's 80 columns.
       HistoryFailureLine({missing + ": No such file or directory"}).substr(0, 80)},
  };
  std::string report_before;
  std::vector<Played> tones_before;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SetHistoryFolder(c.folder, false);
    printer.jobs.clear();
    speaker.played.clear();
    // Row 25 is where a failed save is told; clearing it keeps a line from an earlier case out of
    // this one.
    BlankArea(25, 1, 1, 80);
    PRINTRPT = "no ";  // Right then takes "yes"
    // Every problem is 7 x 0: one wrong answer, then 19 right ones.
    screen.Text("Maria").Key(kEnter).Key(kEnter).Key(kEnter).Keys({kRight, kEnter});
    screen.Keys({kEnter, kEnter, kEnter});
    // The wrong answer counts as one of the 20 problems, so 19 more finish the run.
    screen.Text("5").Key(kEnter);
    for (int i = 0; i < 19; ++i) screen.Text("0").Key(kEnter);
    CHOOSER();
    EXPECT_EQ(RIGHTCOUNT, 19);
    EXPECT_TRUE(LoggedRecords().empty());
    EXPECT_EQ(Trimmed(RenderRow(TEST_Grid(), 25)), c.row25);
    if (report_before.empty()) {
      report_before = printer.AllBytes();
      tones_before = speaker.played;
    } else {
      EXPECT_EQ(printer.AllBytes(), report_before) << "the report's bytes";
      EXPECT_EQ(speaker.played, tones_before);
    }
  }
  SetHistoryFolder("", false);

  std::vector<KeptRun> runs;
  ASSERT_EQ(TEST_ReadHistoryFile(HistoryFile(good, LoginName()), &runs).text, "");
  // Only the middle case could write: the first had no folder set and the third a folder that does
  // not exist.
  ASSERT_EQ(runs.size(), 1u);
  const KeptRun& run = runs[0];
  EXPECT_EQ(run.pupil, "Maria");
  EXPECT_EQ(run.started, "2026-12-22T10:30:00");
  EXPECT_EQ(run.type, "multiplication");
  EXPECT_EQ(run.series, "7");
  EXPECT_EQ(run.problems, 20);
  EXPECT_EQ(run.attempts, 20);
  EXPECT_EQ(run.right, 19);
  ASSERT_EQ(run.answers.size(), 20u);
  EXPECT_EQ(run.answers[0].answer, "5");
  EXPECT_EQ(run.answers[0].correct, "0");
  EXPECT_FALSE(run.answers[0].right);
  EXPECT_FALSE(run.answers[0].after_hint);
  EXPECT_TRUE(run.answers[1].right);
  EXPECT_TRUE(run.answers[1].after_hint) << "the hint of the wrong answer was showing";
  // The hint goes once an answer is right, so the third answer is no longer after one.
  EXPECT_FALSE(run.answers[2].after_hint);
  EXPECT_EQ(run.answers[19].attempt, 20);
}

TEST_F(RequestScreen, ARunLeftBeforeItsFirstAnswerIsNotKept) {
  const std::string folder = (dir_ / "history").string();
  std::filesystem::create_directory(folder);
  SetHistoryFolder(folder, false);
  // After the name, six Enters pass the three menus, the count, the time and the date.
  screen.Text("Maria").Key(kEnter).Keys({kEnter, kEnter, kEnter, kEnter, kEnter, kEnter});
  screen.Key(kEsc);  // on the work screen, before any answer
  CHOOSER();
  SetHistoryFolder("", false);
  // Shows that a run did start, so the absent file comes from there being no answer.
  EXPECT_TRUE(WorkScreenShown());
  EXPECT_FALSE(std::filesystem::exists(HistoryFile(folder, LoginName())));
}

}  // namespace
}  // namespace numbrook
