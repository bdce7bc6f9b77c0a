/*
 * Runs the history command from end to end over scratch folders and compares its tables, CSVs,
 * fact grids, printed pages, error lines and exit status with what is expected. A test writes runs
 * with WriteRun, sometimes alters the resulting file with plain SQL or chown, then calls Run, or
 * RunBounded where a reading could hang or needs its own limits. Both capture the output in
 * temporary files and hand it back as strings. The tests share the fixture's folder, its UTC time
 * zone and its table of file owners, which must be filled in before the command runs. Tests that
 * act as two users are skipped where the process cannot change user.
 */
#include "teacher/command.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <sqlite3.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "history/folder_record.h"
#include "history/store.h"
#include "services/platform/platform_testing.h"
#include "teacher/command_testing.h"
#include "testing/kit.h"

namespace numbrook {
namespace {

namespace fs = std::filesystem;
using command_testing::Output;

// `elapsed` is in hundredths of a second: 5437 is 54.37 s. The real time is the clock time with a
// Z added, so the two agree unless a test sets started_utc afterwards. The id stays unset, which
// is why the `run` column is empty in most of the CSVs expected below.
KeptRun MakeRun(const std::string& login, const std::string& pupil, const std::string& started,
                int right, int attempts, std::int32_t elapsed) {
  KeptRun run;
  run.login = login;
  run.pupil = pupil;
  run.started = started;
  run.started_utc = started + "Z";
  run.type = "multiplication";
  run.series = "7";
  // The grade is counted on this number and not on the attempts: 15 right in 40 attempts at 20
  // problems is 15/20, 75%.
  run.problems = 20;
  run.attempts = attempts;
  run.right = right;
  run.elapsed = elapsed;
  return run;
}

using Q = command_testing::Asked;

// Runs SQL on a file with SQLite itself, as a pupil at the sqlite3 prompt.
void Sql(const std::string& path, const std::string& sql) {
  sqlite3_hard_heap_limit64(0);  // the reader's limit is the teacher's, not the pupil's
  sqlite3* db = nullptr;
  // A fatal ASSERT returns from this function only, not from the test that called it.
  ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
  char* error = nullptr;
  // EXPECT, not ASSERT, so that a failed statement still reaches the free and the close below.
  EXPECT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &error), SQLITE_OK)
      << (error != nullptr ? error : "") << "\n"
      << sql;
  // The message is allocated by SQLite and must go back through sqlite3_free, which does nothing
  // with the null left by a success.
  sqlite3_free(error);
  sqlite3_close(db);
}

// The fixture gives each test a folder of its own, and decides by `owners_` who should own a
// login's file, so most tests need no real accounts of those names. The time zone is set again for
// each test because one of them changes it.
class Command : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(scratch_.ok());
    ::setenv("TZ", "UTC", 1);
    ::tzset();
    // Three answers are possible: a login not in the map belongs to the user running the test, so
    // files just written pass the owner check; a uid asks for that owner; and a nullopt in the map
    // stands for a login no user has.
    TEST_SetLoginOwner([this](const std::string& login) -> std::optional<uid_t> {
      const auto found = owners_.find(login);
      if (found == owners_.end()) return ::geteuid();
      return found->second;
    });
  }
  // The function installed in SetUp captures `this`, so it must be gone before the fixture is
  // destroyed.
  void TearDown() override { TEST_SetLoginOwner({}); }
  // Runs the command into strings.
  int Run(const HistoryQuery& query, std::string* out, std::string* err) {
    // Temporary files outside dir_, so that capturing the output adds nothing to the folder being
    // read.
    FILE* o = std::tmpfile();
    FILE* e = std::tmpfile();
    const int status = RunHistoryCommand(query, o, e, false);
    *out = command_testing::Emptied(o);
    *err = command_testing::Emptied(e);
    return status;
  }
  // The same in a child process that a file holding it up for good cannot
  // hold up the test: killed after 30 s, its status is then -1.
  int RunBounded(const HistoryQuery& query, std::string* out, std::string* err,
                 const std::function<void()>& before = {}) {
    // Opened before the fork, so that parent and child share the same open files and the parent
    // can read what the child wrote.
    FILE* o = std::tmpfile();
    FILE* e = std::tmpfile();
    const pid_t pid = ::fork();
    if (pid == 0) {
      ::alarm(30);
      // Runs in the child alone: a limit set here ends with it and does not touch the later tests.
      if (before) before();
      const int status = RunHistoryCommand(query, o, e, false);
      // _exit does not flush stdio buffers, so without these two calls the parent could find the
      // files empty or cut short.
      std::fflush(o);
      std::fflush(e);
      ::_exit(status);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    *out = command_testing::Emptied(o);
    *err = command_testing::Emptied(e);
    // A child ended by the alarm's signal did not exit normally, which gives -1, a value no exit
    // status can have.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  // Must stay declared before dir_: members are initialized in the order of declaration, and dir_
  // takes its path from this one.
  kit::ScratchFolder scratch_{"numbrook-command"};
  std::string dir_ = scratch_.path();
  // Whose each login's file must be; a login not named is the test's own.
  std::map<std::string, std::optional<uid_t>> owners_;
};

// Follows four files through the table and the CSV: two with runs, one damaged and one empty. The
// damaged one costs a line on the error stream and the exit status, but not the other pupils'
// rows.
TEST_F(Command, TheRunsNewestFirstInATableAndAsCsv) {
  // 19 of 20 in 54.37 s: the report's 95%. and 2.86 s per right answer.
  ASSERT_TRUE(WriteRun(dir_, MakeRun("ann", "Maria", "1995-01-01T09:15:00", 19, 20, 5437)).ok());
  ASSERT_TRUE(WriteRun(dir_, MakeRun("ann", "Maria", "1995-01-02T10:00:00", 15, 40, 6000)).ok());
  // The comma and the quotes show the difference between the views: the table prints the name as
  // it is, the CSV wraps it in quotes and doubles those inside.
  KeptRun bob = MakeRun("bob", "Bob, \"B\"", "1995-01-01T11:00:00", 0, 3, 990);
  // Differs from MakeRun's 20 so that the CSV's `problems` column is seen to come from the run.
  bob.problems = 30;
  ASSERT_TRUE(WriteRun(dir_, bob).ok());
  std::ofstream(dir_ + "/zed.sqlite") << "not a database";
  std::ofstream(dir_ +
                "/cat.sqlite");  // made for a run whose first write failed: no runs, no error

  std::string out, err;
  EXPECT_EQ(Run(Q(dir_), &out, &err), kExitFailure);
  EXPECT_EQ(err, "numbrook history: " + dir_ +
                     "/zed.sqlite: damaged, or not a numbrook history; left as it is\n");
  // The `right` column is right answers over attempts, while the grade is over problems, hence
  // 15/40 beside 75%. The last column is seconds per right answer: 60.00 / 15 = 4.00, and 54.37 /
  // 19 = 2.86. With nothing right, as in Bob's 0/3, it shows 0.00 instead of dividing by zero.
  EXPECT_EQ(out,
            "date              pupil            type            ser    right  grade  s/right\n"
            "1995-01-02 10:00  Maria            multiplication  7      15/40    75%     4.00\n"
            "1995-01-01 11:00  Bob, \"B\"         multiplication  7        0/3     0%     0.00\n"
            "1995-01-01 09:15  Maria            multiplication  7      19/20    95%     2.86\n");
  std::istringstream lines(out);
  for (std::string line; std::getline(lines, line);) EXPECT_LE(line.size(), 80u) << line;

  // Still a failure although the one row asked for comes out: the date filter picks runs, and
  // zed.sqlite is read and reported all the same.
  EXPECT_EQ(Run(Q(dir_).Since("1995-01-02").Csv(), &out, &err), kExitFailure);
  EXPECT_EQ(out,
            "run,login,pupil,started,clock,type,series,problems,attempts,right,seconds,grade\n"
            ",ann,Maria,1995-01-02T10:00:00+00:00,1995-01-02T10:00:00,multiplication,7,20,40,15,"
            "60,75\n");
  // With the damaged file gone the status turns to 0, though the empty cat.sqlite is still there.
  fs::remove(dir_ + "/zed.sqlite");
  EXPECT_EQ(Run(Q(dir_).Pupil("bob").Csv(), &out, &err), 0);
  EXPECT_EQ(err, "");
  EXPECT_EQ(out,
            "run,login,pupil,started,clock,type,series,problems,attempts,right,seconds,grade\n"
            ",bob,\"Bob, \"\"B\"\"\",1995-01-01T11:00:00+00:00,1995-01-01T11:00:00,"
            "multiplication,7,30,3,0,9.9,0\n");
  EXPECT_EQ(Run(Q(dir_).Pupil("MARIA").Csv(), &out, &err), 0) << "a name, in any case";
  // Three lines: the header and Maria's two runs.
  EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 3);
}

// What a pupil types reaches the teacher's spreadsheet and terminal as text
// only: no formula a spreadsheet would run, no byte that drives a terminal.
TEST(CsvField, APupilsTextIsNeverAFormulaNorAControl) {
  // A leading sign alone does not earn the apostrophe: -3 is a number and stays bare, -3+9 is not
  // and gets it. A leading tab or carriage return gets both the apostrophe and its \xHH form.
  // Where the cell also needs quotes, the apostrophe goes inside them, as in the HYPERLINK case.
  const struct {
    const char* text;
    const char* cell;
  } cases[] = {
      {"56", "56"},
      {"-3", "-3"},  // a plain number stays one
      {"+2.5", "+2.5"},
      {"=5+5", "'=5+5"},  // typed as an answer
      {"-3+9", "'-3+9"},
      {"@A1", "'@A1"},
      {"=HYPERLINK(\"htt", "\"'=HYPERLINK(\"\"htt\""},  // a name
      {"\tx", "'\\x09x"},
      {"\r=1", "'\\x0d=1"},
      {"Maria\x1b]0;owned\x07", "Maria\\x1b]0;owned\\x07"},
      {"a,b", "\"a,b\""},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(CsvField(c.text), c.cell) << c.text;
}

TEST_F(Command, EscapeBytesInARecordNeverReachTheTerminal) {
  // The name holds a clear-screen sequence and the start of a window-title sequence ended by the
  // bell byte 0x07, so both ESC and BEL are looked for below.
  ASSERT_TRUE(WriteRun(dir_, MakeRun("ann", "Ma\x1b[2Jria\x1b]0;x\x07", "1995-01-01T09:15:00", 19,
                                     20, 5437))
                  .ok());
  std::string out, err;
  for (const HistoryQuery& query :
       {Q(dir_), Q(dir_).Csv(), Q(dir_).Answers().Csv(), Q(dir_).Facts()}) {
    // Such a name is no reading error: the run is accepted with status 0, and the bytes are dealt
    // with on output.
    EXPECT_EQ(Run(query, &out, &err), 0) << err;
    EXPECT_EQ(out.find('\x1b'), std::string::npos) << out;
    EXPECT_EQ(out.find('\x07'), std::string::npos) << out;
  }
}

TEST_F(Command, TheAnswersAsCsv) {
  KeptRun run = MakeRun("ann", "Ann", "1995-01-01T09:15:00", 1, 3, 1000);
  // The last three values are right, after_hint and ms. The CSV orders them right, ms, after_hint,
  // so the second answer's `true, true, 1500` comes out as 1,1500,1.
  run.answers = {{1, 7, "x", 8, "54", "56", false, false, 2100},
                 {2, 7, "x", 8, "56", "56", true, true, 1500},
                 {3, 5, "/", 0, "UNDEF", "undef", true, false, 900}};
  ASSERT_TRUE(WriteRun(dir_, run).ok());
  std::string out, err;
  EXPECT_EQ(Run(Q(dir_).Csv().Answers(), &out, &err), 0);
  EXPECT_EQ(out,
            "run,login,pupil,started,attempt,first,operator,second,answer,correct,right,ms,"
            "after_hint\n"
            ",ann,Ann,1995-01-01T09:15:00+00:00,1,7,x,8,54,56,0,2100,0\n"
            ",ann,Ann,1995-01-01T09:15:00+00:00,2,7,x,8,56,56,1,1500,1\n"
            ",ann,Ann,1995-01-01T09:15:00+00:00,3,5,/,0,UNDEF,undef,1,900,0\n");
}

// Two pupils: Ann knows 7 x 8 (twice right and fast), Bob got it wrong;
// a try after a hint does not make Bob's 7 x 8 a showing of its own.
void WriteClass(const std::string& dir) {
  // Two right answers at 1.2 s and 1.3 s are what makes 7 x 8 fluent for Ann.
  KeptRun ann = MakeRun("ann", "Ann", "1995-01-01T09:00:00", 2, 2, 300);
  ann.answers = {{1, 7, "x", 8, "56", "56", true, false, 1200},
                 {2, 7, "x", 8, "56", "56", true, false, 1300}};
  KeptRun bob = MakeRun("bob", "Bob", "1995-01-01T09:00:00", 1, 2, 300);
  // Bob's second try is right and quick, but it came after a hint, so his 7 x 8 stays wrong. His 2
  // + 2 is right but took 5 s, which counts as slow.
  bob.answers = {{1, 7, "x", 8, "54", "56", false, false, 1200},
                 {2, 7, "x", 8, "56", "56", true, true, 800},
                 {3, 2, "+", 2, "4", "4", true, false, 5000}};
  WriteRun(dir, ann);
  WriteRun(dir, bob);
}

TEST_F(Command, FactsOfAPupilAndOfTheClassInTheTerminal) {
  WriteClass(dir_);
  std::string out, err;
  EXPECT_EQ(Run(Q(dir_).Pupil("ann").Facts(), &out, &err), 0);
  EXPECT_NE(out.find("Facts of ann\n"), std::string::npos) << out;
  // The row of 7 has its cells from 0 to 12, so the F in the ninth cell is 7 x 8. The counts on
  // the line checked next add up to the whole grid: 1 fluent + 168 not seen = 169, or 13 x 13.
  EXPECT_NE(out.find(" 7 . . . . . . . . F . . . .   "), std::string::npos) << out;
  EXPECT_NE(out.find("multiplication: fluent 1 of 169, new 0, slow 0, wrong 0, not seen 168\n"),
            std::string::npos);
  std::istringstream lines(out);
  for (std::string line; std::getline(lines, line);) EXPECT_LE(line.size(), 80u) << line;

  EXPECT_EQ(Run(Q(dir_).Facts(), &out, &err), 0);
  EXPECT_NE(out.find("Facts of the class (2 pupils)\n"), std::string::npos) << out;
  EXPECT_NE(out.find("multiplication: fluent 0 of 169, new 0, slow 0, wrong 1, not seen 168\n"),
            std::string::npos)
      << "one fluent, one wrong: the weaker";
  // Only Bob was shown 2 + 2. The class takes his slow and not Ann's not seen, so a fact a pupil
  // never met does not hide what the others did with it.
  EXPECT_NE(out.find("addition: fluent 0 of 169, new 0, slow 1, wrong 0, not seen 168\n"),
            std::string::npos);

  std::vector<std::string> problems;
  FolderRecord record(dir_);
  // Goes to the page directly because the fixture's Run asks for no colour. With a pupil named,
  // that pupil's page is the first in the list.
  FactsPage page = FactsPages(Q(dir_).Pupil("bob"), record, &problems).front();
  const std::string coloured = FactsText(page, true);
  // Black on a red background, then a reset right after the letter, so the colour does not run on
  // into the next cell.
  EXPECT_NE(coloured.find("\x1b[30;41mW\x1b[0m"), std::string::npos)
      << "colour, and the letter in it";
}

TEST_F(Command, FactsOnAPrinterOnePupilAPageAndTheClassLast) {
  WriteClass(dir_);
  std::string out, err;
  // A plain path as the printer receives the pages as text. It can lie in the history folder
  // because its name does not end in .sqlite.
  const std::string text_printer = dir_ + "/facts.prn";
  EXPECT_EQ(Run(Q(dir_).Facts().Printer(text_printer), &out, &err), 0) << err;
  std::ifstream in(text_printer, std::ios::binary);
  std::string printed((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // One form feed a page: Ann, Bob and the class.
  EXPECT_EQ(std::count(printed.begin(), printed.end(), '\f'), 3);
  EXPECT_LT(printed.find("Facts of ann"), printed.find("Facts of bob"));
  EXPECT_LT(printed.find("Facts of bob"), printed.find("Facts of the class (2 pupils)"));
  EXPECT_EQ(printed.find('\x1b'), std::string::npos) << "no colour codes on paper";

  const std::string pdf = dir_ + "/facts.pdf";
  ASSERT_EQ(Run(Q(dir_).Facts().Printer("pdf:" + pdf), &out, &err), 0) << err;
  // For a PDF the command's output is the path of the file it made, nothing else.
  EXPECT_EQ(out, pdf + "\n");
  const std::string info = Output("pdfinfo '" + pdf + "'");
  const std::size_t pages = info.find("Pages:");
  ASSERT_NE(pages, std::string::npos) << info;
  // `Pages:` is six characters long, and stoi skips the blanks before the number.
  EXPECT_EQ(std::stoi(info.substr(pages + 6)), 3) << info;
  // -f and -l pick a single page and the final `-` sends its text to the output, so each check
  // proves what is on that page, not just somewhere in the PDF.
  const std::string page1 = Output("pdftotext -f 1 -l 1 -layout '" + pdf + "' -");
  const std::string page3 = Output("pdftotext -f 3 -l 3 -layout '" + pdf + "' -");
  EXPECT_NE(page1.find("Facts of ann"), std::string::npos) << page1;
  EXPECT_NE(page1.find("fluent 1 of 169, new 0, slow 0, wrong 0, not seen 168"), std::string::npos)
      << page1;
  EXPECT_NE(page1.find("multiplication (x)"), std::string::npos) << page1;
  EXPECT_NE(page3.find("Facts of the class (2 pupils)"), std::string::npos) << page3;
  EXPECT_NE(page3.find("fluent 0 of 169, new 0, slow 0, wrong 1, not seen 168"), std::string::npos)
      << page3;

  // The same request a second time: facts.pdf exists by now, so the new one becomes facts-1.pdf
  // and the first is kept.
  ASSERT_EQ(Run(Q(dir_).Facts().Printer("pdf:" + pdf), &out, &err), 0);
  EXPECT_EQ(out, dir_ + "/facts-1.pdf\n") << "the pdf: printer's naming rule";
}

// Files a pupil could leave where the teacher reads, each beside an honest
// one: every output names each of them in one line and shows the honest
// run, holds up for no file, and ends with status 1.
TEST_F(Command, AFileThatCannotBeTrustedIsOneLineAndTheOthersComeOut) {
  // The honest run. Its name is looked for in the views of runs, and its wrong answer 54 in the
  // view of answers.
  KeptRun ann = MakeRun("ann", "Maria", "1995-01-01T09:15:00", 19, 20, 5437);
  ann.answers = {{1, 7, "x", 8, "54", "56", false, false, 2100}};
  ASSERT_TRUE(WriteRun(dir_, ann).ok());
  const std::string honest = HistoryFile(dir_, "ann");
  // Writes a well-formed file that would be read without complaint, and returns its path for a
  // case to spoil. The name FORGED marks its run: should the reader let one through, that word
  // turns up in the output.
  auto forged = [&](const std::string& login) {
    KeptRun run = MakeRun(login, "FORGED", "1995-01-02T09:15:00", 20, 20, 100);
    run.answers = {{1, 7, "x", 8, "56", "56", true, false, 900}};
    EXPECT_TRUE(WriteRun(dir_, run).ok());
    return HistoryFile(dir_, login);
  };
  // `make` leaves the file in the folder. `owner` goes into the fixture's owners_, where nullopt
  // means that no user has this login.
  const struct Case {
    const char* login;
    std::function<void(const std::string& login)> make;
    std::optional<uid_t> owner;  // whose the login's file must be
    const char* line;            // after "numbrook history: DIR/LOGIN.sqlite: "
  } cases[] = {
      {"carol", [&](auto& l) { ::chown(forged(l).c_str(), kTestOtherPupil, kTestPupils); },
       kTestPupil, "belongs to uid 64002; left as it is"},
      {"zz",  // a name no user has, its runs under another login
       [&](auto& l) { Sql(forged(l), "UPDATE runs SET login = 'ann'"); }, std::nullopt,
       "no user zz to own it"},
      {"fifo", [&](auto& l) { ::mkfifo(HistoryFile(dir_, l).c_str(), 0644); }, ::geteuid(),
       "a FIFO, not a regular file; left as it is"},
      {"link", [&](auto& l) { fs::create_symlink(honest, HistoryFile(dir_, l)); }, ::geteuid(),
       "a symbolic link; left as it is"},
      {"view",  // runs made a view that never ends
       [&](auto& l) {
         // writable_schema lets plain SQL rewrite the schema's own rows, so the table `runs` turns
         // into a view with the columns a reader expects; its rootpage is 0 because a view has no
         // pages. The recursion has no end and ORDER BY id DESC needs all of it before the first
         // row, so a reader that queried it would never get one.
         Sql(forged(l),
             "DROP INDEX runs_uuid; PRAGMA writable_schema = ON;"
             " UPDATE sqlite_schema SET type = 'view', rootpage = 0, sql ="
             " 'CREATE VIEW runs AS WITH RECURSIVE n(id) AS (SELECT 1 UNION ALL SELECT id + 1"
             " FROM n) SELECT id, ''x'' AS login, ''x'' AS pupil, ''x'' AS started,"
             " ''2030-01-01T00:00:00Z'' AS started_utc, ''x'' AS type, ''x'' AS series,"
             " 1 AS problems, 1 AS attempts, 1 AS right, 1 AS elapsed, ''u'' || id AS uuid"
             " FROM n ORDER BY id DESC' WHERE name = 'runs';");
       },
       ::geteuid(), "damaged, or not a numbrook history; left as it is"},
      {"trigger",
       [&](auto& l) {
         // The trigger's body does nothing. Its mere presence in the schema is enough for the file
         // to be refused.
         Sql(forged(l), "CREATE TRIGGER t AFTER INSERT ON answers BEGIN SELECT 1; END;");
       },
       ::geteuid(), "damaged, or not a numbrook history; left as it is"},
      {"extra", [&](auto& l) { Sql(forged(l), "CREATE INDEX e ON runs(length(pupil) * 2)"); },
       ::geteuid(), "damaged, or not a numbrook history; left as it is"},
      {"huge",  // a name of 50 MB
       [&](auto& l) { Sql(forged(l), "UPDATE runs SET pupil = printf('%.*c', 50000000, 'x')"); },
       ::geteuid(), "damaged, or not a numbrook history; left as it is"},
      {"wal",  // a write-ahead log, which a reader would need to write beside
       [&](auto& l) { Sql(forged(l), "PRAGMA journal_mode = WAL"); }, ::geteuid(),
       "unable to open database file"},
      {"long",  // one byte more than the request screen takes
       [&](auto& l) { Sql(forged(l), "UPDATE runs SET pupil = 'FORGED 123456789'"); }, ::geteuid(),
       "damaged, or not a numbrook history; left as it is"},
  };
  // The map sorts by login whatever the order of the cases, so the lines joined below match the
  // order on the error stream.
  std::map<std::string, std::string> lines;  // by login, the order files are read in
  for (const Case& c : cases) {
    c.make(c.login);
    owners_[c.login] = c.owner;
    lines[c.login] = "numbrook history: " + HistoryFile(dir_, c.login) + ": " + c.line + "\n";
  }
  std::string want_err;
  for (const auto& [login, line] : lines) want_err += line;
  auto entries = [&] {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir_)) names.push_back(entry.path().string());
    std::sort(names.begin(), names.end());
    return names;
  };
  // Taken once all the files are in place, so a journal, a -wal or a -shm file made by a reading
  // would show up in the comparison at the end.
  const std::vector<std::string> before = entries();
  for (const HistoryQuery& query :
       {Q(dir_), Q(dir_).Csv(), Q(dir_).Answers().Csv(), Q(dir_).Facts()}) {
    std::string out, err;
    // In a child process, since opening the FIFO or querying the endless view could block for
    // good.
    EXPECT_EQ(RunBounded(query, &out, &err), kExitFailure) << "-1: held up\n" << err;
    EXPECT_EQ(err, want_err);
    // A bound far below the 50 MB name, so not even a part of it of any size may reach the output.
    EXPECT_LT(out.size(), 8000u);
    EXPECT_EQ(out.find("FORGED"), std::string::npos) << out;
    // The CSV of answers has the login but not the pupil's name, so the honest run is recognized
    // there by its typed answer 54.
    if (!query.facts) {
      EXPECT_NE(out.find(query.answers ? "54" : "Maria"), std::string::npos) << out;
    } else {
      // One pupil, so the refused files do not add to the class's count either.
      EXPECT_NE(out.find("the class (1 pupil)"), std::string::npos) << out;
    }
  }
  EXPECT_EQ(entries(), before) << "nothing made beside the files";
}

// The user of a file's name is the system's: a file named after nobody is
// read only when nobody owns it.
TEST_F(Command, AFileIsReadOnlyWhenTheUserItIsNamedAfterOwnsIt) {
  // Takes away the lookup SetUp installed, so that the owner of the login comes from the system's
  // user database.
  TEST_SetLoginOwner({});
  const passwd* nobody = ::getpwnam("nobody");
  if (nobody == nullptr || !CanTakeOtherUsers()) GTEST_SKIP() << "needs root and a user nobody";
  ASSERT_TRUE(WriteRun(dir_, MakeRun("nobody", "Maria", "1995-01-01T09:15:00", 19, 20, 54)).ok());
  std::string out, err;
  // The test wrote the file itself, so its owner is the test's user and not nobody. Handing it
  // over with chown below is all that changes before the second reading succeeds.
  EXPECT_EQ(Run(Q(dir_).Csv(), &out, &err), kExitFailure);
  EXPECT_EQ(err, "numbrook history: " + HistoryFile(dir_, "nobody") + ": belongs to uid " +
                     std::to_string(::geteuid()) + "; left as it is\n");
  ASSERT_EQ(::chown(HistoryFile(dir_, "nobody").c_str(), nobody->pw_uid, nobody->pw_gid), 0);
  EXPECT_EQ(Run(Q(dir_).Csv(), &out, &err), kExitSuccess) << err;
  EXPECT_NE(out.find(",nobody,Maria,"), std::string::npos) << out;
}

// A rollback journal that a writer killed in the middle of its transaction
// left hot beside `path`: SQLite would roll its pages into any file it is
// put beside.
std::string HotJournalOf(const std::string& path) {
  const pid_t pid = ::fork();
  if (pid == 0) {
    sqlite3* db = nullptr;
    sqlite3_open(path.c_str(), &db);
    // With a cache of one page, SQLite has to write changed pages to the database before the
    // commit, and it syncs the journal of the old pages before doing so. SIGKILL then leaves no
    // chance to roll back or clean up, and the journal stays hot.
    sqlite3_exec(db,
                 "PRAGMA cache_size = 1; BEGIN; DELETE FROM answers; UPDATE runs SET pupil = 'x';"
                 " INSERT INTO answers SELECT run, attempt + 1000, first, operator, second,"
                 " answer, correct, right, ms, after_hint FROM answers;",
                 nullptr, nullptr, nullptr);
    ::kill(::getpid(), SIGKILL);  // mid-transaction, its journal synced
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  // Returned without a look at the disk; the caller checks that the journal is there.
  return path + "-journal";
}

TEST_F(Command, AJournalPlantedBesideAPupilsFileIsRefusedByThePupilAndTheTeacher) {
  if (!CanTakeOtherUsers()) GTEST_SKIP() << "needs root to be two pupils";
  ::chmod(dir_.c_str(), 0755);
  // A folder of its own, because the forged file has the same name as the real one, pupil1.sqlite.
  const std::string forge = dir_ + "/forge";
  ASSERT_EQ(::mkdir(forge.c_str(), 0700), 0);
  KeptRun forged = MakeRun("pupil1", "FORGED BY P2", "1995-01-03T09:00:00", 20, 20, 100);
  // 200 answers give the journal several pages to hold.
  for (int i = 1; i <= 200; ++i)
    forged.answers.push_back({i, 7, "x", 8, "56", "56", true, false, 9});
  ASSERT_TRUE(WriteRun(forge, forged).ok());
  // Owned by pupil1 and closed to others, while the scratch folder above it is opened to 0755 so
  // that pupil1 can reach it.
  const std::string home = dir_ + "/pupil1";  // pupil1's own history folder
  ASSERT_EQ(::mkdir(home.c_str(), 0700), 0);
  ASSERT_EQ(::chown(home.c_str(), kTestPupil, kTestPupils), 0);
  owners_["pupil1"] = kTestPupil;
  const std::string file = HistoryFile(home, "pupil1");
  // Written as pupil1, so that the file belongs to the user that owners_ names. AsUser gives 0
  // when the function run as that user returned true.
  ASSERT_EQ(
      AsUser(kTestPupil, kTestPupils,
             [&] {
               return WriteRun(home, MakeRun("pupil1", "Pat", "1995-01-01T09:00:00", 1, 1, 1)).ok();
             }),
      0);
  const std::string journal = file + "-journal";
  const struct Case {
    const char* what;
    std::function<void()> plant;
    const char* why;
  } cases[] = {
      {"another pupil's hot journal",
       [&] {
         ASSERT_TRUE(fs::exists(HotJournalOf(HistoryFile(forge, "pupil1"))));
         ASSERT_EQ(::rename((HistoryFile(forge, "pupil1") + "-journal").c_str(), journal.c_str()),
                   0);
         // Mode 0666 lets pupil1 open the journal, so the permissions do not stop it: the refusal
         // has to come from its owner.
         ASSERT_EQ(::chown(journal.c_str(), kTestOtherPupil, kTestPupils), 0);
         ASSERT_EQ(::chmod(journal.c_str(), 0666), 0);
       },
       "another user's"},
      {"a link", [&] { fs::create_symlink("/dev/null", journal); }, "a symbolic link"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    c.plant();
    const std::string before = kit::ReadFile(file);
    // One wording for both sides: the pupil's write returns this line as its text, and the
    // teacher's reading prints it after the command's name.
    const std::string line = file + ": the journal beside it is " + c.why + "; left as it is";
    EXPECT_EQ(AsUser(kTestPupil, kTestPupils,
                     [&] {
                       return WriteRun(home,
                                       MakeRun("pupil1", "Pat", "1995-01-02T09:00:00", 1, 1, 1))
                                  .text == line;
                     }),
              0)
        << "the pupil's run";
    // Compared inside EXPECT_TRUE so that a failure does not print two binary files.
    EXPECT_TRUE(kit::ReadFile(file) == before) << "the pupil's file as it was";
    std::string out, err;
    EXPECT_EQ(Run(Q(home).Csv(), &out, &err), kExitFailure);
    EXPECT_EQ(err, "numbrook history: " + line + "\n") << "the teacher's reading";
    EXPECT_EQ(out.find("FORGED"), std::string::npos) << out;
    EXPECT_TRUE(kit::ReadFile(file) == before) << "the file as it was, after the teacher";
    // Clears the place for the next case and for the last reading after the loop. For the symbolic
    // link this removes the link, not /dev/null.
    fs::remove(journal);
  }
  std::string out, err;
  EXPECT_EQ(Run(Q(home).Csv(), &out, &err), kExitSuccess) << err;
  EXPECT_NE(out.find(",pupil1,Pat,"), std::string::npos) << "the pupil's own run, whole";
}

// However many pupils, one file is open at a time: a limit of 32 open
// files leaves none of 100 pupils out.
TEST_F(Command, AHundredPupilsUnderALimitOf32OpenFiles) {
  for (int p = 0; p < 100; ++p) {
    char login[16];
    std::snprintf(login, sizeof login, "p%03d", p);
    KeptRun run = MakeRun(login, login, "1995-01-01T09:00:00", 1, 1, 100);
    // Minutes 10 to 59, so the number has two digits without padding. Pupils 50 apart share a
    // time: p000 and p050 both start at 09:10.
    run.started_utc = "2026-12-01T09:" + std::to_string(10 + p % 50) + ":00Z";
    // Even-numbered pupils are marked right and odd ones wrong. The facts run from 0 x 8 to 12 x
    // 8, so the class page merges several pupils in each.
    run.answers = {{1, p % 13, "x", 8, "1", std::to_string(p % 13 * 8), p % 2 == 0, false, 900}};
    ASSERT_TRUE(WriteRun(dir_, run).ok());
  }
  auto few_files = [] {
    // Lowers the hard limit too, which a process without privileges cannot raise again. It is
    // passed to RunBounded as `before`, so it binds the child only.
    const rlimit limit{32, 32};
    ::setrlimit(RLIMIT_NOFILE, &limit);
  };
  std::string out, err;
  EXPECT_EQ(RunBounded(Q(dir_).Facts(), &out, &err, few_files), kExitSuccess) << err;
  EXPECT_NE(out.find("Facts of the class (100 pupils)"), std::string::npos) << out;
  EXPECT_EQ(RunBounded(Q(dir_).Csv(), &out, &err, few_files), kExitSuccess) << err;
  // The header and one row a pupil; the answers view gives the same 101 because each run has a
  // single answer.
  EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 101) << err;
  EXPECT_EQ(RunBounded(Q(dir_).Answers().Csv(), &out, &err, few_files), kExitSuccess) << err;
  EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 101) << err;
}

// Two runs typed in the same minute, and one whose machine's clock was
// wrong by weeks: the real time and the run's id keep them apart, sort
// them and pick them by date, and the answers join their runs on the id.
TEST_F(Command, RunsAreKeptApartSortedAndPickedByTheirIdAndRealTime) {
  ::setenv("TZ", "<+0130>-1:30", 1);  // ahead of UTC by an hour and a half
  ::tzset();
  // The first two runs show the same clock but are 40 seconds apart in real time. The third
  // machine says 1 December when it is the 25th. At +01:30, 07:45:10 UTC is 09:15:10 local and
  // 08:30 UTC is 10:00.
  const struct {
    const char* id;
    const char* clock;
    const char* utc;
    const char* typed;
  } runs[] = {
      {"11111111-1111-4111-8111-111111111111", "2026-12-01T09:15:00", "2026-12-01T07:45:10Z", "1"},
      {"22222222-2222-4222-8222-222222222222", "2026-12-01T09:15:00", "2026-12-01T07:45:50Z", "2"},
      {"33333333-3333-4333-8333-333333333333", "2026-12-01T10:00:00", "2026-12-25T08:30:00Z", "3"},
  };
  for (const auto& r : runs) {
    KeptRun run = MakeRun("ann", "Ann", r.clock, 1, 1, 100);
    run.id = r.id;
    // Replaces the real time MakeRun copied from the clock, which would hide the wrong clock.
    run.started_utc = r.utc;
    // The typed answer equals the first digit of the run's id, so a row of the answers joined to
    // the wrong run would be seen.
    run.answers = {{1, 2, "+", 2, r.typed, "4", false, false, 900}};
    ASSERT_TRUE(WriteRun(dir_, run).ok());
  }
  std::string out, err;
  EXPECT_EQ(Run(Q(dir_).Csv(), &out, &err), 0) << err;
  // Newest first by real time: the third run leads although its clock column says 1 December.
  EXPECT_EQ(out,
            "run,login,pupil,started,clock,type,series,problems,attempts,right,seconds,grade\n"
            "33333333-3333-4333-8333-333333333333,ann,Ann,2026-12-25T10:00:00+01:30,"
            "2026-12-01T10:00:00,multiplication,7,20,1,1,1,5\n"
            "22222222-2222-4222-8222-222222222222,ann,Ann,2026-12-01T09:15:50+01:30,"
            "2026-12-01T09:15:00,multiplication,7,20,1,1,1,5\n"
            "11111111-1111-4111-8111-111111111111,ann,Ann,2026-12-01T09:15:10+01:30,"
            "2026-12-01T09:15:00,multiplication,7,20,1,1,1,5\n");
  EXPECT_EQ(Run(Q(dir_).Answers().Csv(), &out, &err), 0) << err;
  // The answers come oldest run first, the reverse of the table of runs.
  EXPECT_EQ(out,
            "run,login,pupil,started,attempt,first,operator,second,answer,correct,right,ms,"
            "after_hint\n"
            "11111111-1111-4111-8111-111111111111,ann,Ann,2026-12-01T09:15:10+01:30,1,2,+,2,1,4,"
            "0,900,0\n"
            "22222222-2222-4222-8222-222222222222,ann,Ann,2026-12-01T09:15:50+01:30,1,2,+,2,2,4,"
            "0,900,0\n"
            "33333333-3333-4333-8333-333333333333,ann,Ann,2026-12-25T10:00:00+01:30,1,2,+,2,3,4,"
            "0,900,0\n");
  // Days count by the real time: until 24 December leaves out the third run despite its clock. A
  // range holding no run still succeeds and gives the header alone.
  const struct {
    const char* since;
    const char* until;
    const char* ids;  // the first digit of each run's id, newest first
  } picks[] = {
      {"2026-12-02", "", "3"},  // typed as 12/01 on 12/25
      {"", "2026-12-01", "21"},          {"2026-12-01", "2026-12-24", "21"},
      {"2026-12-25", "2026-12-25", "3"}, {"2026-12-26", "", ""},
  };
  for (const auto& p : picks) {
    EXPECT_EQ(Run(Q(dir_).Since(p.since).Until(p.until).Csv(), &out, &err), 0) << err;
    std::string ids;
    std::istringstream lines(out);
    std::string line;
    // Skips the header, so that the loop collects the first character of each row, the first digit
    // of the run's id.
    std::getline(lines, line);
    while (std::getline(lines, line)) ids += line[0];
    EXPECT_EQ(ids, p.ids) << p.since << " to " << p.until;
  }
}

}  // namespace
}  // namespace numbrook
