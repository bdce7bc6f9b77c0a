#include "teacher/command.h"

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "history/folder_record.h"
#include "history/store.h"
#include "testing/kit.h"

namespace numbrook {
namespace {

namespace fs = std::filesystem;

KeptRun MakeRun(const std::string& login, const std::string& pupil, const std::string& started,
                int right, int attempts, std::int32_t elapsed) {
  KeptRun run;
  run.login = login;
  run.pupil = pupil;
  run.started = started;
  run.started_utc = started + "Z";
  run.type = "multiplication";
  run.series = "7";
  run.problems = 20;
  run.attempts = attempts;
  run.right = right;
  run.elapsed = elapsed;
  return run;
}

std::string Output(const std::string& command) {
  std::string out;
  FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) return out;
  char buffer[4096];
  for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) out.append(buffer, n);
  ::pclose(pipe);
  return out;
}

struct Q {
  HistoryQuery q;
  explicit Q(const std::string& folder) { q.folder = folder; }
  Q& Pupil(const std::string& v) {
    q.pupil = v;
    return *this;
  }
  Q& Since(const std::string& v) {
    q.since = v;
    return *this;
  }
  Q& Csv() {
    q.csv = true;
    return *this;
  }
  Q& Answers() {
    q.answers = true;
    return *this;
  }
  Q& Facts() {
    q.facts = true;
    return *this;
  }
  Q& Printer(const std::string& v) {
    q.printer = v;
    return *this;
  }
  operator const HistoryQuery&() const { return q; }
};

class Command : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(scratch_.ok());
    ::setenv("TZ", "UTC", 1);
    ::tzset();
    TEST_SetLoginOwner([](const std::string&) { return ::geteuid(); });
  }
  void TearDown() override { TEST_SetLoginOwner({}); }
  // Runs the command into strings.
  int Run(const HistoryQuery& query, std::string* out, std::string* err) {
    FILE* o = std::tmpfile();
    FILE* e = std::tmpfile();
    const int status = RunHistoryCommand(query, o, e, false);
    *out = Read(o);
    *err = Read(e);
    return status;
  }
  static std::string Read(FILE* f) {
    std::rewind(f);
    std::string text;
    char buffer[4096];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, f)) > 0;) text.append(buffer, n);
    std::fclose(f);
    return text;
  }

  kit::ScratchFolder scratch_{"numbrook-command"};
  std::string dir_ = scratch_.path();
};

TEST_F(Command, TheRunsNewestFirstInATableAndAsCsv) {
  // 19 of 20 in 54.37 s: the report's 95%. and 2.86 s per right answer.
  ASSERT_TRUE(WriteRun(dir_, MakeRun("ann", "Maria", "1995-01-01T09:15:00", 19, 20, 5437)).ok());
  ASSERT_TRUE(WriteRun(dir_, MakeRun("ann", "Maria", "1995-01-02T10:00:00", 15, 40, 6000)).ok());
  KeptRun bob = MakeRun("bob", "Bob, \"B\"", "1995-01-01T11:00:00", 0, 3, 990);
  bob.problems = 30;
  ASSERT_TRUE(WriteRun(dir_, bob).ok());
  std::ofstream(dir_ + "/zed.sqlite") << "not a database";
  std::ofstream(dir_ +
                "/cat.sqlite");  // made for a run whose first write failed: no runs, no error

  std::string out, err;
  EXPECT_EQ(Run(Q(dir_), &out, &err), kExitFailure);
  EXPECT_EQ(err, "numbrook history: " + dir_ +
                     "/zed.sqlite: damaged, or not a numbrook history; left as it is\n");
  EXPECT_EQ(out,
            "date              pupil            type            ser    right  grade  s/right\n"
            "1995-01-02 10:00  Maria            multiplication  7      15/40    75%     4.00\n"
            "1995-01-01 11:00  Bob, \"B\"         multiplication  7        0/3     0%     0.00\n"
            "1995-01-01 09:15  Maria            multiplication  7      19/20    95%     2.86\n");
  std::istringstream lines(out);
  for (std::string line; std::getline(lines, line);) EXPECT_LE(line.size(), 80u) << line;

  EXPECT_EQ(Run(Q(dir_).Since("1995-01-02").Csv(), &out, &err), kExitFailure);
  EXPECT_EQ(out,
            "run,login,pupil,started,clock,type,series,problems,attempts,right,seconds,grade\n"
            ",ann,Maria,1995-01-02T10:00:00+00:00,1995-01-02T10:00:00,multiplication,7,20,40,15,"
            "60,75\n");
  fs::remove(dir_ + "/zed.sqlite");
  EXPECT_EQ(Run(Q(dir_).Pupil("bob").Csv(), &out, &err), 0);
  EXPECT_EQ(err, "");
  EXPECT_EQ(out,
            "run,login,pupil,started,clock,type,series,problems,attempts,right,seconds,grade\n"
            ",bob,\"Bob, \"\"B\"\"\",1995-01-01T11:00:00+00:00,1995-01-01T11:00:00,"
            "multiplication,7,30,3,0,9.9,0\n");
  EXPECT_EQ(Run(Q(dir_).Pupil("MARIA").Csv(), &out, &err), 0) << "a name, in any case";
  EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 3);
}

// What a pupil types reaches the teacher's spreadsheet and terminal as text
// only: no formula a spreadsheet would run, no byte that drives a terminal.
TEST(CsvField, APupilsTextIsNeverAFormulaNorAControl) {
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
  ASSERT_TRUE(WriteRun(dir_, MakeRun("ann", "Ma\x1b[2Jria\x1b]0;x\x07", "1995-01-01T09:15:00", 19,
                                     20, 5437))
                  .ok());
  std::string out, err;
  for (const HistoryQuery& query :
       {Q(dir_), Q(dir_).Csv(), Q(dir_).Answers().Csv(), Q(dir_).Facts()}) {
    EXPECT_EQ(Run(query, &out, &err), 0) << err;
    EXPECT_EQ(out.find('\x1b'), std::string::npos) << out;
    EXPECT_EQ(out.find('\x07'), std::string::npos) << out;
  }
}

TEST_F(Command, TheAnswersAsCsv) {
  KeptRun run = MakeRun("ann", "Ann", "1995-01-01T09:15:00", 1, 3, 1000);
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
  KeptRun ann = MakeRun("ann", "Ann", "1995-01-01T09:00:00", 2, 2, 300);
  ann.answers = {{1, 7, "x", 8, "56", "56", true, false, 1200},
                 {2, 7, "x", 8, "56", "56", true, false, 1300}};
  KeptRun bob = MakeRun("bob", "Bob", "1995-01-01T09:00:00", 1, 2, 300);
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
  EXPECT_NE(out.find(" 7 . . . . . . . . F . . . .   "), std::string::npos) << out;
  EXPECT_NE(out.find("multiplication: fluent 1 of 169, slow 0, wrong 0, not seen 168\n"),
            std::string::npos);
  std::istringstream lines(out);
  for (std::string line; std::getline(lines, line);) EXPECT_LE(line.size(), 80u) << line;

  EXPECT_EQ(Run(Q(dir_).Facts(), &out, &err), 0);
  EXPECT_NE(out.find("Facts of the class (2 pupils)\n"), std::string::npos) << out;
  EXPECT_NE(out.find("multiplication: fluent 0 of 169, slow 0, wrong 1, not seen 168\n"),
            std::string::npos)
      << "one fluent, one wrong: the weaker";
  EXPECT_NE(out.find("addition: fluent 0 of 169, slow 1, wrong 0, not seen 168\n"),
            std::string::npos);

  std::vector<std::string> problems;
  FolderRecord record(dir_);
  FactsPage page = FactsPages(Q(dir_).Pupil("bob"), record, &problems).front();
  const std::string coloured = FactsText(page, true);
  EXPECT_NE(coloured.find("\x1b[30;41mW\x1b[0m"), std::string::npos)
      << "colour, and the letter in it";
}

TEST_F(Command, FactsOnAPrinterOnePupilAPageAndTheClassLast) {
  WriteClass(dir_);
  std::string out, err;
  const std::string text_printer = dir_ + "/facts.prn";
  EXPECT_EQ(Run(Q(dir_).Facts().Printer(text_printer), &out, &err), 0) << err;
  std::ifstream in(text_printer, std::ios::binary);
  std::string printed((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(std::count(printed.begin(), printed.end(), '\f'), 3);
  EXPECT_LT(printed.find("Facts of ann"), printed.find("Facts of bob"));
  EXPECT_LT(printed.find("Facts of bob"), printed.find("Facts of the class (2 pupils)"));
  EXPECT_EQ(printed.find('\x1b'), std::string::npos) << "no colour codes on paper";

  const std::string pdf = dir_ + "/facts.pdf";
  ASSERT_EQ(Run(Q(dir_).Facts().Printer("pdf:" + pdf), &out, &err), 0) << err;
  EXPECT_EQ(out, pdf + "\n");
  const std::string info = Output("pdfinfo '" + pdf + "'");
  const std::size_t pages = info.find("Pages:");
  ASSERT_NE(pages, std::string::npos) << info;
  EXPECT_EQ(std::stoi(info.substr(pages + 6)), 3) << info;
  const std::string page1 = Output("pdftotext -f 1 -l 1 -layout '" + pdf + "' -");
  const std::string page3 = Output("pdftotext -f 3 -l 3 -layout '" + pdf + "' -");
  EXPECT_NE(page1.find("Facts of ann"), std::string::npos) << page1;
  EXPECT_NE(page1.find("fluent 1 of 169, slow 0, wrong 0, not seen 168"), std::string::npos)
      << page1;
  EXPECT_NE(page1.find("multiplication (x)"), std::string::npos) << page1;
  EXPECT_NE(page3.find("Facts of the class (2 pupils)"), std::string::npos) << page3;
  EXPECT_NE(page3.find("fluent 0 of 169, slow 0, wrong 1, not seen 168"), std::string::npos)
      << page3;

  ASSERT_EQ(Run(Q(dir_).Facts().Printer("pdf:" + pdf), &out, &err), 0);
  EXPECT_EQ(out, dir_ + "/facts-1.pdf\n") << "the pdf: printer's naming rule";
}

}  // namespace
}  // namespace numbrook
