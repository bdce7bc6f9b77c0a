/*
 * Turns a history query into one view of the pupils' runs, as a table, CSV, fact grids, progress
 * or a pupil's page, and into an exit status. The dates become a filter first, then the pupil
 * asked for is checked, so that a bad query ends before a view has written anything. For rows and
 * grids the record source pushes what it reads into a sink, which either writes a line at once or
 * gathers grids for pages made afterwards. Problems are counted or collected as lines on the way,
 * so what could be read is still shown while the status says failure.
 */
#include "teacher/command.h"

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <memory>

#include "history/folder_record.h"
#include "history/store.h"
#include "program/run_figures.h"
#include "services/printer/printer.h"
#include "teacher/pupil_page.h"
#include "teacher/summary.h"
#include "values/printable.h"
#include "values/values.h"

namespace numbrook {
namespace {

// A whole number or a decimal, with a sign or without: "56", "-3", "2.5".
bool PlainNumber(std::string_view text) {
  // Skips one sign, so "-3" is scanned from index 1.
  std::size_t i = text.starts_with('-') || text.starts_with('+') ? 1 : 0;
  const std::size_t digits = text.find_first_not_of("0123456789", i);
  // The scan stopped where it began, so something other than a digit comes first: "-x" and ".5"
  // are refused here.
  if (digits == i) return false;
  if (digits == std::string_view::npos) return true;
  // text[digits] is now the first character after the whole part. In "2.5" that is the point at
  // index 1, with digits to follow; "2." ends at its point and "-3+4" has a plus there, so both
  // are refused. The last line refuses a second point, as in "1.2.3".
  if (text[digits] != '.' || digits + 1 == text.size()) return false;
  return text.find_first_not_of("0123456789", digits + 1) == std::string_view::npos;
}

}  // namespace

// Text from a pupil's record is the pupil's to type: its control bytes are
// escaped (\xHH), and a cell a spreadsheet would take as a formula (one that
// begins with =, +, -, @, a tab or a carriage return and is not a plain
// number) begins with ' so that it is read as text.
std::string CsvField(const std::string& text) {
  // Escaping comes first, so a line break in a pupil's text is already \x0A here and the quoting
  // below need look for commas and quotes alone.
  std::string cell = Printable(text);
  // The first character is taken from the raw text, not from the cell: a leading tab has become a
  // backslash in the cell and would be missed there. "-3" stays as it is, while "-3+4" becomes
  // '-3+4.
  if (!cell.empty() && std::string_view("=+-@\t\r").find(text.front()) != std::string_view::npos &&
      !PlainNumber(text)) {
    cell.insert(0, 1, '\'');
  }
  // A cell with a comma or a quote is wrapped in quotes and its own quotes are doubled: a"b,c
  // becomes "a""b,c".
  if (cell.find_first_of(",\"") == std::string::npos) return cell;
  std::string quoted = "\"";
  for (char c : cell) {
    if (c == '"') quoted += '"';
    quoted += c;
  }
  return quoted + "\"";
}

namespace {

// Dividing by 100.0 rather than 100 keeps the fraction: 1234 hundredths are 12.34, not 12.
std::string Seconds(std::int32_t hundredths) { return NumberToText(hundredths / 100.0); }

// The grade as printed ("95%. ", "37.5%") without its marks: "95", "37.5".
std::string GradeNumber(const KeptRun& run) {
  // The grade is taken over the run's problems, while the table's "right" column shows the right
  // answers over the attempts. The loop strips from the end and stops at the first other
  // character, so the point inside "37.5" survives.
  std::string grade = GradeText(GradePercent(run.right, run.problems));
  while (!grade.empty() && (grade.back() == ' ' || grade.back() == '.' || grade.back() == '%')) {
    grade.pop_back();
  }
  return grade;
}

}  // namespace

// Makes a left-aligned column of exactly `width` bytes. The cut must come before the padding: with
// longer text, width - text.size() would wrap round to a huge count.
std::string Fit(std::string text, std::size_t width) {
  if (text.size() > width) text.resize(width);
  text.append(width - text.size(), ' ');
  return text;
}

// Right-aligns without cutting: a figure too long for its column pushes the line out rather than
// losing digits. The size is compared first because the subtraction is unsigned.
std::string Right(const std::string& text, std::size_t width) {
  return text.size() >= width ? text : std::string(width - text.size(), ' ') + text;
}

// Gives local time with its offset from UTC, such as 2026-11-03T09:00:00+00:00. A text that is no
// UTC time comes back unchanged, so callers can't count on its length or form.
std::string LocalTime(const std::string& started_utc) {
  const std::optional<std::int64_t> seconds = UtcTextSeconds(started_utc);
  if (!seconds) return started_utc;
  const std::time_t t = static_cast<std::time_t>(*seconds);
  std::tm local{};
  ::localtime_r(&t, &local);
  char text[48];
  // The offset in minutes, negative west of Greenwich. The sign is printed apart from the hours
  // because -30 minutes has 0 hours, which would lose it; -210 gives -03:30.
  const long offset = local.tm_gmtoff / 60;
  // strftime returns the length it wrote, and the offset is appended from there.
  const std::size_t n = std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &local);
  std::snprintf(text + n, sizeof text - n, "%c%02ld:%02ld", offset < 0 ? '-' : '+',
                std::labs(offset) / 60, std::labs(offset) % 60);
  return text;
}

namespace {

// Local midnight at the start of `date` ("YYYY-MM-DD"), `days` later.
std::optional<std::int64_t> LocalMidnight(const std::string& date, int days) {
  std::tm parts{};
  if (std::sscanf(date.c_str(), "%4d-%2d-%2d", &parts.tm_year, &parts.tm_mon, &parts.tm_mday) !=
      3) {
    return std::nullopt;
  }
  // struct tm counts years from 1900 and months from 0.
  parts.tm_year -= 1900;
  parts.tm_mon -= 1;
  // mktime carries a day past the month's end: 30 November plus 1 is day 31, which it turns into 1
  // December.
  parts.tm_mday += days;
  // Lets mktime work out whether summer time holds on that date; a fixed 0 would put midnight an
  // hour off in summer where clocks change. Adding to the calendar day, not 86400 seconds, also
  // keeps days of 23 or 25 hours right.
  parts.tm_isdst = -1;
  const std::time_t t = std::mktime(&parts);
  if (t == static_cast<std::time_t>(-1)) return std::nullopt;
  return static_cast<std::int64_t>(t);
}

// Says each problem on the error stream at once, escaped.
class Problems : public RecordSink {
 public:
  explicit Problems(std::FILE* err) : err_(err) {}
  void Problem(const std::string& line) override {
    std::fprintf(err_, "numbrook history: %s\n", Printable(line).c_str());
    // The count outlives the line printed, and the commands turn a count above 0 into
    // kExitFailure.
    ++count_;
  }
  int count() const { return count_; }

 private:
  std::FILE* err_;
  int count_ = 0;
};

// The table of runs, a line a run.
class RunsTable final : public Problems {
 public:
  // The heading is written on construction, so it appears even when no run follows. Its widths
  // must match those in Run, or the columns drift apart.
  RunsTable(std::FILE* out, std::FILE* err) : Problems(err), out_(out) {
    std::fputs(
        (Fit("date", 16) + "  " + Fit("pupil", 15) + "  " + Fit("type", 14) + "  " + Fit("ser", 3) +
         "  " + Right("right", 7) + "  " + Right("grade", 5) + "  " + Right("s/right", 7) + "\n")
            .c_str(),
        out_);
  }
  void Run(const KeptRun& run) override {
    // The first 16 characters reach to the minute, "2026-11-03T09:00", and the T at index 10
    // becomes a blank. The length is tested because LocalTime can hand back a short text it could
    // not read.
    std::string date = LocalTime(run.started_utc).substr(0, 16);
    if (date.size() > 10) date[10] = ' ';
    char per_right[16];
    std::snprintf(per_right, sizeof per_right, "%.2f", SecondsPerRight(run.elapsed, run.right));
    // Names are escaped before they are fitted, so the width holds for what is really shown. A run
    // without a pupil's name shows the login.
    const std::string line =
        Fit(Printable(date), 16) + "  " +
        Fit(Printable(run.pupil.empty() ? run.login : run.pupil), 15) + "  " +
        Fit(Printable(run.type), 14) + "  " + Fit(Printable(run.series), 3) + "  " +
        Right(std::to_string(run.right) + "/" + std::to_string(run.attempts), 7) + "  " +
        Right(GradeNumber(run) + "%", 5) + "  " + Right(per_right, 7) + "\n";
    std::fputs(line.c_str(), out_);
  }

 private:
  std::FILE* out_;
};

// The cells every CSV row of a run begins with.
std::string RunCells(const KeptRun& run) {
  // Ends with a comma, so each caller appends its next cell directly. These four cells must stay
  // in step with the first four names of both CSV headings.
  return CsvField(run.id) + "," + CsvField(run.login) + "," + CsvField(run.pupil) + "," +
         CsvField(LocalTime(run.started_utc)) + ",";
}

class RunsCsv final : public Problems {
 public:
  RunsCsv(std::FILE* out, std::FILE* err) : Problems(err), out_(out) {
    std::fputs("run,login,pupil,started,clock,type,series,problems,attempts,right,seconds,grade\n",
               out_);
  }
  void Run(const KeptRun& run) override {
    // "started" holds the local time worked out from UTC, with its offset; "clock" holds
    // run.started as recorded.
    const std::string line = RunCells(run) + CsvField(run.started) + "," + CsvField(run.type) +
                             "," + CsvField(run.series) + "," + std::to_string(run.problems) + "," +
                             std::to_string(run.attempts) + "," + std::to_string(run.right) + "," +
                             Seconds(run.elapsed) + "," + GradeNumber(run) + "\n";
    std::fputs(line.c_str(), out_);
  }

 private:
  std::FILE* out_;
};

class AnswersCsv final : public Problems {
 public:
  AnswersCsv(std::FILE* out, std::FILE* err) : Problems(err), out_(out) {
    std::fputs(
        "run,login,pupil,started,attempt,first,operator,second,answer,correct,right,ms,"
        "after_hint\n",
        out_);
  }
  // Writes no row itself: it keeps the run's cells for the answers that follow. Run must therefore
  // come before its answers, or they would carry the previous run's cells.
  void Run(const KeptRun& run) override { head_ = RunCells(run); }
  void Answer(const KeptAnswer& a) override {
    const std::string line = head_ + std::to_string(a.attempt) + "," + std::to_string(a.first) +
                             "," + CsvField(a.op) + "," + std::to_string(a.second) + "," +
                             CsvField(a.answer) + "," + CsvField(a.correct) + "," +
                             (a.right ? "1" : "0") + "," + std::to_string(a.ms) + "," +
                             (a.after_hint ? "1" : "0") + "\n";
    std::fputs(line.c_str(), out_);
  }

 private:
  std::FILE* out_;
  std::string head_;
};

// The pupils' fact grids as they come, into the class's; every pupil's page
// kept only when `keep_pages` (a printer), else the first pupil's.
class Facts final : public RecordSink {
 public:
  // Each pupil must arrive as Pupil, then any tries, then PupilEnd. `problems` is borrowed and
  // must outlive this object.
  Facts(bool keep_pages, bool pairs, std::vector<std::string>* problems)
      : keep_pages_(keep_pages), pairs_(pairs), problems_(problems) {}
  void Problem(const std::string& line) override { problems_->push_back(line); }
  void Pupil(const std::string& login) override {
    login_ = login;
    // A fresh set of facts for each pupil, so one pupil's showings can't count towards the next
    // one's grid. Try needs it to exist.
    facts_ = std::make_unique<PupilFacts>();
    tries_ = 0;
  }
  void Try(const FirstTry& t) override {
    facts_->Show(t.op, t.first, t.second, t.right, t.ms);
    ++tries_;
  }
  void PupilEnd(bool whole) override {
    // A pupil read in part, or with no tries, is left out of the pages, the class grid and the
    // count of pupils alike.
    if (!whole || tries_ == 0) return;
    FactsPage page;
    page.title = login_;
    page.pairs = pairs_;
    for (int operation = 0; operation < 4; ++operation) {
      page.grids[operation] = PupilGrid(*facts_, operation);
      // Pairing comes before the class's Add, so each pupil counts once for a pair, in the weaker
      // state. A pupil fluent in 7 x 8 but wrong in 8 x 7 counts as one W; paired after the
      // adding, the two would already be counted apart.
      if (PairedGrid(page, operation)) page.grids[operation] = Paired(page.grids[operation]);
      classes_[operation].Add(page.grids[operation]);
    }
    // The first page is kept even without a printer, since ShowFacts needs it when one pupil was
    // asked for.
    if (keep_pages_ || pupils_ == 0) pages_.push_back(std::move(page));
    ++pupils_;
  }
  // The pages kept, then the class's.
  std::vector<FactsPage> Pages() {
    // The class's page goes last, after the pupils' in the order read; ShowFacts relies on that.
    // With no pupils it is the sole page.
    FactsPage whole;
    whole.title = "the class (" + std::to_string(pupils_) + (pupils_ == 1 ? " pupil)" : " pupils)");
    whole.pairs = pairs_;
    for (int operation = 0; operation < 4; ++operation) {
      whole.grids[operation] = classes_[operation].Result();
      TallyGrid& tally = whole.tallies.emplace_back();
      for (int a = 0; a < kFactSide; ++a) {
        for (int b = 0; b < kFactSide; ++b) tally[a][b] = classes_[operation].Tally(a, b);
      }
    }
    // Moves the kept pages out, so Pages is to be called once, after the reading is done.
    std::vector<FactsPage> pages = std::move(pages_);
    pages.push_back(std::move(whole));
    return pages;
  }
  int pupils() const { return pupils_; }

 private:
  bool keep_pages_;
  bool pairs_;
  std::vector<std::string>* problems_;
  std::string login_;
  std::unique_ptr<PupilFacts> facts_;
  int tries_ = 0;
  int pupils_ = 0;
  ClassGrid classes_[4];
  std::vector<FactsPage> pages_;
};

// Text to a printer; false when it failed (said in `problems`).
bool PrintText(const std::string& text, const std::string& destination,
               std::vector<std::string>* problems);

// Prints the pages (--printer) as text or as a PDF; false when the printer
// failed (said in `problems`).
bool PrintFacts(const std::vector<FactsPage>& pages, const std::string& destination, std::FILE* out,
                std::vector<std::string>* problems) {
  if (destination.starts_with("pdf:")) {
    std::string written;
    PrintStatus printed = WriteFactsPdf(pages, destination.substr(4), &written);
    if (!printed.ok()) {
      problems->push_back("printer: " + printed.text);
      return false;
    }
    std::fprintf(out, "%s\n", written.c_str());
    return true;
  }
  std::string text;
  // A form feed ends each page, the last one too, so the next job starts on a new sheet.
  for (const FactsPage& page : pages) text += FactsText(page, false) + "\f";
  return PrintText(text, destination, problems);
}

// A pupil's page (--pupil and --printer alone), as a PDF or as text; false
// when there was no run or the printer failed (said in `problems`).
bool PrintPupilPage(const HistoryQuery& query, const RecordFilter& filter, RecordSource& record,
                    std::FILE* out, std::vector<std::string>* problems) {
  PupilPage page;
  // Problems met while reading may be in the list even when the page is made; the caller then
  // prints it and still returns failure.
  if (!ReadPupilPage(filter, {query.since, query.until, query.pairs}, record, &page, problems)) {
    problems->push_back("no runs of " + query.pupil);
    return false;
  }
  if (!query.printer.starts_with("pdf:")) {
    return PrintText(PupilPageText(page) + "\f", query.printer, problems);
  }
  std::string written;
  PrintStatus printed = WritePupilPdf(page, query.printer.substr(4), &written);
  if (!printed.ok()) {
    problems->push_back("printer: " + printed.text);
    return false;
  }
  std::fprintf(out, "%s\n", written.c_str());
  return true;
}

// Opens, writes and releases a job, each step only if the one before succeeded, so a job whose
// writing failed is not released. `printed` holds the latest step's status; with no job, that is
// the one Open stored.
bool PrintText(const std::string& text, const std::string& destination,
               std::vector<std::string>* problems) {
  std::unique_ptr<Printer> printer = MakePrinter(destination);
  PrintStatus printed;
  std::unique_ptr<PrinterJob> job = printer->Open(&printed);
  if (job) printed = job->Write(text);
  if (job && printed.ok()) printed = job->Release();
  if (!printed.ok()) {
    problems->push_back("printer " + printer->Name() + ": " + printed.text);
    return false;
  }
  return true;
}

// --facts: the pupil's or the class's grids on `out`, or printed; false
// when the printer failed.
bool ShowFacts(const HistoryQuery& query, const RecordFilter& filter, RecordSource& record,
               std::FILE* out, bool colour, std::vector<std::string>* problems) {
  Facts facts(!query.printer.empty(), query.pairs, problems);
  record.FirstTries(filter, facts);
  // Adds a problem but doesn't stop: an empty class page is still shown, and the line makes the
  // exit status a failure.
  if (!query.pupil.empty() && facts.pupils() == 0) {
    problems->push_back("no runs of " + query.pupil);
  }
  // Without a printer this holds the first pupil's page and the class's. If the filter matched two
  // logins, the count is 2 and the choice below falls on the page for both together.
  std::vector<FactsPage> pages = facts.Pages();
  if (!query.printer.empty()) return PrintFacts(pages, query.printer, out, problems);
  // One pupil asked for: that pupil's page; else the class's.
  const FactsPage& page =
      !query.pupil.empty() && facts.pupils() == 1 ? pages.front() : pages.back();
  std::fputs(FactsText(page, colour).c_str(), out);
  return true;
}

// The instant the views are read at: the end of the --as-of day, or now.
std::int64_t Now(const RecordFilter& filter, const HistoryQuery& query) {
  // filter.until is the earlier of --until and --as-of. With --as-of=2026-11-30 and
  // --until=2026-11-20, the views are read at the start of 21 November. --until alone leaves this
  // at the present time.
  if (!query.as_of.empty() && filter.until) return *filter.until;
  return static_cast<std::int64_t>(std::time(nullptr));
}

// Reads the roster; a problem there (a right the login lacks) is said
// and ends the command. With a pupil asked for that is neither on the
// roster nor a name typed in some run: one line, and kExitFailure.
int CheckPupil(const HistoryQuery& query, RecordSource& record, std::FILE* err,
               std::vector<std::string>* roster, std::string* scope) {
  Problems problems(err);
  record.Roster(problems, roster, scope);
  if (problems.count() > 0) return kExitFailure;
  if (query.pupil.empty() ||
      std::find(roster->begin(), roster->end(), query.pupil) != roster->end()) {
    return kExitSuccess;
  }
  // Counts runs and drops problems, since the view that follows reads the record again and says
  // them itself.
  class Counter final : public RecordSink {
   public:
    void Problem(const std::string& /*line*/) override {}
    void Run(const KeptRun& /*run*/) override { ++runs; }
    int runs = 0;
  } runs;
  // No dates are set here, so a pupil whose runs lie outside the period asked for still counts as
  // known.
  RecordFilter any;
  any.pupil = query.pupil;
  record.Runs(any, runs);
  if (runs.runs > 0) return kExitSuccess;
  std::fprintf(err, "numbrook history: no pupil %s in %s\n", Printable(query.pupil).c_str(),
               Printable(*scope).c_str());
  return kExitFailure;
}

// The summary or the progress, on `out` or in a PDF.
int ShowProgress(const HistoryQuery& query, const RecordFilter& filter, RecordSource& record,
                 Roster roster, std::FILE* out, std::FILE* err) {
  Problems problems(err);
  // The roster is handed over by move and is empty for the caller afterwards.
  const Progress progress =
      ReadProgress(record, std::move(roster), filter, Now(filter, query), query.weeks, problems);
  if (query.weeks > 0 && query.printer.starts_with("pdf:")) {
    std::string written;
    PrintStatus printed = WriteWeeksPdf(progress, query.printer.substr(4), &written);
    if (!printed.ok()) {
      problems.Problem("printer: " + printed.text);
      return kExitFailure;
    }
    std::fprintf(out, "%s\n", written.c_str());
  } else if (query.weeks > 0) {
    std::fputs(WeeksText(progress).c_str(), out);
  } else {
    std::fputs((query.csv ? SummaryCsv(progress) : SummaryText(progress)).c_str(), out);
  }
  // Problems in the reading were said as they came; the text or PDF is still produced, and the
  // status alone shows that something was missed.
  return problems.count() == 0 ? kExitSuccess : kExitFailure;
}

}  // namespace

// `error` must be empty on entry, because the result is whether it still is. On false the filter
// may be partly filled, and with several bad dates the last one checked is named.
bool QueryFilter(const HistoryQuery& query, RecordFilter* filter, std::string* error) {
  filter->pupil = query.pupil;
  if (!query.since.empty()) {
    filter->since = LocalMidnight(query.since, 0);
    if (!filter->since) *error = "--since=" + query.since + ": not a date";
  }
  if (!query.until.empty()) {
    filter->until = LocalMidnight(query.until, 1);  // the whole day
    if (!filter->until) *error = "--until=" + query.until + ": not a date";
  }
  if (!query.as_of.empty()) {
    const std::optional<std::int64_t> end = LocalMidnight(query.as_of, 1);
    if (!end) *error = "--as-of=" + query.as_of + ": not a date";
    // --as-of can bring the end forward but not push it back: an earlier --until stays.
    if (end && (!filter->until || *filter->until > *end)) filter->until = end;
  }
  return error->empty();
}

// Gives every whole pupil's page with the class's last, for a caller that lays them out itself. A
// date that can't be read becomes a problem, and the reading goes on with the rest of the filter.
std::vector<FactsPage> FactsPages(const HistoryQuery& query, RecordSource& record,
                                  std::vector<std::string>* problems) {
  RecordFilter filter;
  std::string error;
  if (!QueryFilter(query, &filter, &error)) problems->push_back(error);
  Facts facts(true, query.pairs, problems);
  record.FirstTries(filter, facts);
  return facts.Pages();
}

int RunHistoryCommand(const HistoryQuery& query, RecordSource& record, std::FILE* out,
                      std::FILE* err, bool colour) {
  RecordFilter filter;
  std::string error;
  // Dates are checked before the record is touched, and this is the one failure that returns
  // kExitUsage.
  if (!QueryFilter(query, &filter, &error)) {
    std::fprintf(err, "numbrook history: %s\n", Printable(error).c_str());
    return kExitUsage;
  }
  Roster roster;
  // Comes before the sinks are made, since they write their headings at once; an unknown pupil
  // must leave `out` empty.
  const int known = CheckPupil(query, record, err, &roster.logins, &roster.scope);
  if (known != kExitSuccess) return known;
  int problems = 0;
  bool printed = true;
  // A pupil and a printer with none of these views asked for mean the page for a parent. The tests
  // below then go in order, so --facts wins over --answers, and --answers over --csv.
  if (!query.pupil.empty() && !query.printer.empty() && !query.facts && !query.csv &&
      !query.answers && query.weeks == 0) {
    std::vector<std::string> lines;
    printed = PrintPupilPage(query, filter, record, out, &lines);
    for (const std::string& line : lines) {
      std::fprintf(err, "numbrook history: %s\n", Printable(line).c_str());
    }
    return printed && lines.empty() ? kExitSuccess : kExitFailure;
  }
  if (query.summary || query.weeks > 0) {
    return ShowProgress(query, filter, record, std::move(roster), out, err);
  }
  if (query.facts) {
    std::vector<std::string> lines;
    printed = ShowFacts(query, filter, record, out, colour, &lines);
    for (const std::string& line : lines) {
      std::fprintf(err, "numbrook history: %s\n", Printable(line).c_str());
    }
    problems = static_cast<int>(lines.size());
  } else if (query.answers) {
    AnswersCsv sink(out, err);
    record.Answers(filter, sink);
    problems = sink.count();
  } else if (query.csv) {
    RunsCsv sink(out, err);
    record.Runs(filter, sink);
    problems = sink.count();
  } else {
    RunsTable sink(out, err);
    record.Runs(filter, sink);
    problems = sink.count();
  }
  // Some of the record could not be read, or the printer failed: the rest
  // was shown, but say so.
  return printed && problems == 0 ? kExitSuccess : kExitFailure;
}

// Runs the same command over the records in query.folder; the record lives just for this call.
int RunHistoryCommand(const HistoryQuery& query, std::FILE* out, std::FILE* err, bool colour) {
  FolderRecord record(query.folder);
  return RunHistoryCommand(query, record, out, err, colour);
}

}  // namespace numbrook
