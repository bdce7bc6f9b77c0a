#include "teacher/command.h"

#include <dirent.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>

#include "program/run_figures.h"
#include "services/printer/printer.h"
#include "values/printable.h"
#include "values/values.h"

namespace numbrook {
namespace {

// One file of the folder, opened, with the filter that applies to it.
struct Source {
  std::string login;
  HistoryReader reader;
  HistoryFilter filter;
};

std::vector<std::string> HistoryFiles(const std::string& folder, std::string* problem) {
  std::vector<std::string> logins;
  DIR* dir = ::opendir(folder.c_str());
  if (dir == nullptr) {
    *problem = folder + ": " + std::strerror(errno);
    return logins;
  }
  const std::string_view extension = kHistoryExtension;
  while (const dirent* entry = ::readdir(dir)) {
    const std::string_view name = entry->d_name;
    if (name.size() > extension.size() && name.ends_with(extension) && name[0] != '.') {
      logins.emplace_back(name.substr(0, name.size() - extension.size()));
    }
  }
  ::closedir(dir);
  std::sort(logins.begin(), logins.end());
  return logins;
}

// The files the query reads: with a pupil that is a login, that file
// alone and all its runs; with a name, every file and the runs of that
// name.
std::vector<Source> OpenSources(const HistoryQuery& query, std::vector<std::string>* problems) {
  std::string problem;
  std::vector<std::string> logins = HistoryFiles(query.folder, &problem);
  if (!problem.empty()) problems->push_back(problem);
  const bool by_login =
      !query.pupil.empty() && std::find(logins.begin(), logins.end(), query.pupil) != logins.end();
  std::vector<Source> sources;
  for (const std::string& login : logins) {
    if (by_login && login != query.pupil) continue;
    Source source{login, {}, {query.since, by_login ? "" : query.pupil}};
    HistoryStatus status = source.reader.Open(HistoryFile(query.folder, login));
    if (!status.ok()) {
      problems->push_back(status.text);
      continue;
    }
    sources.push_back(std::move(source));
  }
  return sources;
}

// A whole number or a decimal, with a sign or without: "56", "-3", "2.5".
bool PlainNumber(std::string_view text) {
  std::size_t i = text.starts_with('-') || text.starts_with('+') ? 1 : 0;
  const std::size_t digits = text.find_first_not_of("0123456789", i);
  if (digits == i) return false;
  if (digits == std::string_view::npos) return true;
  if (text[digits] != '.' || digits + 1 == text.size()) return false;
  return text.find_first_not_of("0123456789", digits + 1) == std::string_view::npos;
}

}  // namespace

// Text from a pupil's record is the pupil's to type: its control bytes are
// escaped (\xHH), and a cell a spreadsheet would take as a formula (one that
// begins with =, +, -, @, a tab or a carriage return and is not a plain
// number) begins with ' so that it is read as text.
std::string CsvField(const std::string& text) {
  std::string cell = Printable(text);
  if (!cell.empty() && std::string_view("=+-@\t\r").find(text.front()) != std::string_view::npos &&
      !PlainNumber(text)) {
    cell.insert(0, 1, '\'');
  }
  if (cell.find_first_of(",\"") == std::string::npos) return cell;
  std::string quoted = "\"";
  for (char c : cell) {
    if (c == '"') quoted += '"';
    quoted += c;
  }
  return quoted + "\"";
}

namespace {

std::string Seconds(std::int32_t hundredths) { return NumberToText(hundredths / 100.0); }

// The grade as printed ("95%. ", "37.5%") without its marks: "95", "37.5".
std::string GradeNumber(const KeptRun& run) {
  std::string grade = GradeText(GradePercent(run.right, run.problems));
  while (!grade.empty() && (grade.back() == ' ' || grade.back() == '.' || grade.back() == '%')) {
    grade.pop_back();
  }
  return grade;
}

std::string Fit(std::string text, std::size_t width) {
  if (text.size() > width) text.resize(width);
  text.append(width - text.size(), ' ');
  return text;
}

std::string Right(const std::string& text, std::size_t width) {
  return text.size() >= width ? text : std::string(width - text.size(), ' ') + text;
}

}  // namespace

std::string RunsTable(const std::vector<KeptRun>& runs) {
  std::string out = Fit("date", 16) + "  " + Fit("pupil", 15) + "  " + Fit("type", 14) + "  " +
                    Fit("ser", 3) + "  " + Right("right", 7) + "  " + Right("grade", 5) + "  " +
                    Right("s/right", 7) + "\n";
  for (const KeptRun& run : runs) {
    std::string date = run.started.substr(0, 16);
    if (date.size() > 10) date[10] = ' ';
    char per_right[16];
    std::snprintf(per_right, sizeof per_right, "%.2f", SecondsPerRight(run.elapsed, run.right));
    out += Fit(date, 16) + "  " + Fit(Printable(run.pupil.empty() ? run.login : run.pupil), 15) +
           "  " + Fit(Printable(run.type), 14) + "  " + Fit(Printable(run.series), 3) + "  " +
           Right(std::to_string(run.right) + "/" + std::to_string(run.attempts), 7) + "  " +
           Right(GradeNumber(run) + "%", 5) + "  " + Right(per_right, 7) + "\n";
  }
  return out;
}

std::string RunsCsv(const std::vector<KeptRun>& runs) {
  std::string out = "login,pupil,started,type,series,problems,attempts,right,seconds,grade\n";
  for (const KeptRun& run : runs) {
    out += CsvField(run.login) + "," + CsvField(run.pupil) + "," + run.started.substr(0, 19) + "," +
           CsvField(run.type) + "," + CsvField(run.series) + "," + std::to_string(run.problems) +
           "," + std::to_string(run.attempts) + "," + std::to_string(run.right) + "," +
           Seconds(run.elapsed) + "," + GradeNumber(run) + "\n";
  }
  return out;
}

std::string AnswersCsv(const std::vector<KeptRun>& runs) {
  std::string out =
      "login,pupil,started,attempt,first,operator,second,answer,correct,right,ms,after_hint\n";
  for (const KeptRun& run : runs) {
    const std::string head =
        CsvField(run.login) + "," + CsvField(run.pupil) + "," + run.started.substr(0, 19) + ",";
    for (const KeptAnswer& a : run.answers) {
      out += head + std::to_string(a.attempt) + "," + std::to_string(a.first) + "," +
             CsvField(a.op) + "," + std::to_string(a.second) + "," + CsvField(a.answer) + "," +
             CsvField(a.correct) + "," + (a.right ? "1" : "0") + "," + std::to_string(a.ms) + "," +
             (a.after_hint ? "1" : "0") + "\n";
    }
  }
  return out;
}

std::vector<FactsPage> FactsPages(const HistoryQuery& query, std::vector<std::string>* problems) {
  std::vector<Source> sources = OpenSources(query, problems);
  std::vector<FactsPage> pages;
  ClassGrid classes[4];
  std::vector<HistoryReader::FirstTry> tries;
  for (Source& source : sources) {
    tries.clear();
    HistoryStatus status = source.reader.FirstTries(source.filter, &tries);
    if (!status.ok()) {
      problems->push_back(status.text);
      continue;
    }
    if (tries.empty()) continue;
    auto facts = std::make_unique<PupilFacts>();
    for (const auto& t : tries) facts->Show(t.op, t.first, t.second, t.right, t.ms);
    FactsPage page;
    page.title = source.login;
    for (int operation = 0; operation < 4; ++operation) {
      page.grids[operation] = PupilGrid(*facts, operation);
      classes[operation].Add(page.grids[operation]);
    }
    pages.push_back(std::move(page));
  }
  FactsPage whole;
  whole.title =
      "the class (" + std::to_string(pages.size()) + (pages.size() == 1 ? " pupil)" : " pupils)");
  for (int operation = 0; operation < 4; ++operation) {
    whole.grids[operation] = classes[operation].Result();
  }
  pages.push_back(std::move(whole));
  return pages;
}

namespace {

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
  for (const FactsPage& page : pages) text += FactsText(page, false) + "\f";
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
bool ShowFacts(const HistoryQuery& query, std::FILE* out, bool colour,
               std::vector<std::string>* problems) {
  std::vector<FactsPage> pages = FactsPages(query, problems);
  if (!query.pupil.empty() && pages.size() == 1) {
    problems->push_back("no runs of " + query.pupil);
  }
  if (!query.printer.empty()) return PrintFacts(pages, query.printer, out, problems);
  // One pupil asked for: that pupil's page; else the class's.
  const FactsPage& page = !query.pupil.empty() && pages.size() == 2 ? pages.front() : pages.back();
  std::fputs(FactsText(page, colour).c_str(), out);
  return true;
}

// The runs (newest first) or the answers (oldest first), as a table or CSV.
void ShowRuns(const HistoryQuery& query, std::FILE* out, std::vector<std::string>* problems) {
  std::vector<Source> sources = OpenSources(query, problems);
  std::vector<KeptRun> runs;
  for (Source& source : sources) {
    HistoryStatus read = query.answers ? source.reader.Answers(source.filter, &runs)
                                       : source.reader.Runs(source.filter, &runs);
    if (!read.ok()) problems->push_back(read.text);
  }
  if (query.answers) {
    std::stable_sort(runs.begin(), runs.end(), [](const KeptRun& a, const KeptRun& b) {
      return a.started_utc < b.started_utc;
    });
    std::fputs(AnswersCsv(runs).c_str(), out);
  } else {
    std::stable_sort(runs.begin(), runs.end(), [](const KeptRun& a, const KeptRun& b) {
      return a.started_utc > b.started_utc;
    });
    std::fputs((query.csv ? RunsCsv(runs) : RunsTable(runs)).c_str(), out);
  }
}

}  // namespace

int RunHistoryCommand(const HistoryQuery& query, std::FILE* out, std::FILE* err, bool colour) {
  std::vector<std::string> problems;
  bool printed = true;
  if (query.facts) {
    printed = ShowFacts(query, out, colour, &problems);
  } else {
    ShowRuns(query, out, &problems);
  }
  for (const std::string& problem : problems)
    std::fprintf(err, "numbrook history: %s\n", Printable(problem).c_str());
  // Some files could not be read, or the printer failed: the rest were
  // shown, but say so.
  return printed && problems.empty() ? kExitSuccess : kExitFailure;
}

}  // namespace numbrook
