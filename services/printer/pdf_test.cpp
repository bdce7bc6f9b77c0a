/*
 * Checks the PDF printer at three levels: the layout of bytes into sheets, the choice of file
 * names, and whole reports printed to real files. The layout tests compare sheets written out as
 * short strings by Describe. The file tests share the PdfTest fixture, which gives each test a
 * scratch folder, prints a sample report and reads the result back with pdfinfo and pdftotext.
 */
#include "services/printer/pdf.h"

#include <gtest/gtest.h>
#include <iconv.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <regex>
#include <string>

#include "services/printer/bands.h"
#include "services/printer/sample_bands_testing.h"
#include "testing/kit.h"

namespace numbrook {
namespace {

namespace fs = std::filesystem;

// Sheets as "[line:column text]" runs, sheets separated by " | ".
std::string Describe(const std::vector<PrintedSheet>& sheets) {
  std::string out;
  for (std::size_t i = 0; i < sheets.size(); ++i) {
    // The separator goes in for empty sheets too, so a leading blank sheet shows as \" | [0:0 a]\"
    // and is not lost.
    if (i > 0) out += " | ";
    for (const PrintedRun& run : sheets[i].runs) {
      out +=
          "[" + std::to_string(run.line) + ":" + std::to_string(run.column) + " " + run.text + "]";
    }
  }
  return out;
}

TEST(LayOutPrintTest, MovesThePaperLikeALinePrinter) {
  struct Case {
    const char* what;
    std::string bytes;
    std::string sheets;
  };
  // Lines and columns count from 0, so 65 LFs reach the last line and the 66th begins a new sheet.
  // After 79 blanks the a still fits in column 79 and the b falls off. In the last case the c is a
  // string of its own, because \"\\x7Fc\" would be read as one longer hex escape.
  const Case cases[] = {
      {"nothing", "", ""},
      {"overprint after CR", "AB\rC", "[0:0 AB][0:0 C]"},
      {"blanks trimmed, kept inside", "  x  y \r\n z", "[0:2 x  y][1:1 z]"},
      {"LF keeps the column", "ab\ncd", "[0:0 ab][1:2 cd]"},
      {"form feed", "a\fb", "[0:0 a] | [0:0 b]"},
      {"trailing FF and CR", "a\f\r\n", "[0:0 a]"},
      {"leading FF ejects a blank sheet", "\fa", " | [0:0 a]"},
      {"two FF leave a blank sheet", "a\f\fb", "[0:0 a] |  | [0:0 b]"},
      {"last line", std::string(65, '\n') + "x", "[65:0 x]"},
      {"continuous forms", std::string(66, '\n') + "x", " | [0:0 x]"},
      {"past column 80", std::string(79, ' ') + "ab\rc", "[0:79 a][0:0 c]"},
      {"box characters", "\xC9\xCD\xBB\r\n\xC4\xC4", "[0:0 ╔═╗][1:0 ──]"},
      {"accents and no-break space", "\x82t\xFF\x81", "[0:0 ét ü]"},
      {"other controls move nothing",
       "a\tb\x01\x08\x7F"
       "c",
       "[0:0 abc]"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Describe(LayOutPrint(c.bytes)), c.sheets) << c.what;
  }
}

TEST(LayOutPrintTest, ReportPageFitsOneSheet) {
  // The sample must give exactly two sheets; the assertion also guards the indexing of sheets[1]
  // below.
  std::vector<PrintedSheet> sheets = LayOutPrint(testing::ExpectedSample(43));
  ASSERT_EQ(sheets.size(), 2u);
  const PrintedRun& title = sheets[1].runs.front();
  EXPECT_EQ(title.line, 1);
  EXPECT_EQ(title.column, 15);
  const PrintedRun& page = sheets[1].runs.back();
  EXPECT_EQ(page.line, 58) << page.text;
  // Compares the last eight characters, the length of the expected page label with its three
  // blanks.
  EXPECT_EQ(page.text.substr(page.text.size() - 8), "PAGE   2") << page.text;
}

TEST(LayOutPrintTest, PrintsEachCharacterAsTheSystemsConverterReadsIt) {
  // The system's own CP437 table serves as an independent check on the one the layout uses.
  iconv_t to_utf8 = iconv_open("UTF-8", "CP437");
  if (to_utf8 == reinterpret_cast<iconv_t>(-1)) GTEST_SKIP() << "no CP437 in iconv";
  // Leaves out 0x20 and 0xFF at the ends: both only move the head, so alone they make no run to
  // compare.
  for (int byte = 0x21; byte <= 0xFE; ++byte) {
    if (byte == 0x7F) continue;  // DEL: moves nothing, prints nothing
    char in = static_cast<char>(byte);
    char out[8] = {};
    char* in_ptr = &in;
    char* out_ptr = out;
    std::size_t in_left = 1, out_left = sizeof out;
    ASSERT_NE(iconv(to_utf8, &in_ptr, &in_left, &out_ptr, &out_left), static_cast<size_t>(-1))
        << byte;
    // iconv moves out_ptr past what it wrote, so the range holds exactly the bytes of one UTF-8
    // character.
    std::string expected = "[0:0 " + std::string(out, out_ptr) + "]";
    EXPECT_EQ(Describe(LayOutPrint(std::string(1, in))), expected) << "byte " << byte;
  }
  iconv_close(to_utf8);
}

TEST(NumberedPathTest, FindsTheNameForEachAttempt) {
  struct Case {
    const char* path;
    int attempt;
    const char* name;
  };
  // The cases cover dots in folder names, a leading dot and a second extension. With \"%d\" the
  // number is attempt + 1 and only the first marker is replaced, even in a folder name:
  // %d/x-%d.pdf at 1 gives 2/x-%d.pdf.
  const Case cases[] = {
      {"report.pdf", 0, "report.pdf"},       {"report.pdf", 1, "report-1.pdf"},
      {"report.pdf", 12, "report-12.pdf"},   {"out/report", 2, "out/report-2"},
      {"out.d/report", 1, "out.d/report-1"}, {"out/.hidden", 1, "out/.hidden-1"},
      {"a.b.pdf", 1, "a.b-1.pdf"},           {"run-%d.pdf", 0, "run-1.pdf"},
      {"run-%d.pdf", 4, "run-5.pdf"},        {"%d/x-%d.pdf", 1, "2/x-%d.pdf"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(NumberedPath(c.path, c.attempt), c.name) << c.path << " at " << c.attempt;
  }
}

// ---- PDF files -------------------------------------------------------------

// What a command prints, or nullopt when it cannot run.
std::optional<std::string> CommandOutput(const std::string& command) {
  FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) return std::nullopt;
  std::string out;
  char buffer[4096];
  std::size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
  // popen succeeds even when the shell finds no such command; that shows only in the exit status,
  // so any status but 0 discards the output.
  if (::pclose(pipe) != 0) return std::nullopt;
  return out;
}

class PdfTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The && makes the command fail when either tool is missing, and the skip in SetUp keeps the
    // test body from running.
    if (!CommandOutput("command -v pdftotext && command -v pdfinfo"))
      GTEST_SKIP() << "no poppler-utils";
    ASSERT_TRUE(scratch_.ok());
  }

  static void PrintSample(Printer& printer, int count, const DeviceHooks& hooks = {}) {
    std::int16_t page = 0, line = 0;
    // A job holding nothing but a CR goes first, as before a real report, so that each test also
    // shows it takes no file name.
    Band cr;
    cr.Put("\r");
    BandPrinter lone(BandLayout{}, page, line, printer, hooks);
    lone.Open();
    lone.Print(cr);
    lone.Close();
    testing::SampleBands sample;
    BandPrinter report(sample.Layout(), sample.PAGENUMB, sample.LINENUMB, printer, hooks);
    sample.PrintAll(report, count);
  }

  static int Pages(const fs::path& pdf) {
    std::optional<std::string> info = CommandOutput("pdfinfo '" + pdf.string() + "'");
    std::smatch m;
    // Returns -1 when pdfinfo fails or names no page count, a value no expected count can equal.
    if (!info || !std::regex_search(*info, m, std::regex("Pages:\\s+(\\d+)"))) return -1;
    return std::stoi(m[1]);
  }

  static std::string Text(const fs::path& pdf) {
    // The closing - sends the text to standard output. A failed run gives an empty string, which
    // then fails the searches in it.
    return CommandOutput("pdftotext -layout '" + pdf.string() + "' -").value_or("");
  }

  kit::ScratchFolder scratch_{"numbrook-pdf"};
  fs::path dir_ = scratch_.path();
};

TEST_F(PdfTest, ReportReadsBackPageByPage) {
  std::unique_ptr<Printer> printer = MakePrinter("pdf:" + (dir_ / "report.pdf").string());
  PrintSample(*printer, 43);
  fs::path pdf = dir_ / "report.pdf";
  ASSERT_TRUE(fs::exists(pdf));
  // Had the CR job made a file, it would have taken report.pdf and pushed the report to
  // report-1.pdf.
  EXPECT_FALSE(fs::exists(dir_ / "report-1.pdf")) << "the lone CR makes no file";
  EXPECT_EQ(Pages(pdf), 2) << "one page per form feed, none after the last";
  std::string text = Text(pdf);
  // pdftotext ends each page with a form feed, so the first one divides page 1 from page 2.
  std::size_t page_break = text.find('\f');
  ASSERT_NE(page_break, std::string::npos) << text;
  std::string page1 = text.substr(0, page_break), page2 = text.substr(page_break + 1);
  // These texts belong to the heading and summary, which are repeated on both pages; the box line
  // also shows that its glyphs read back as Unicode.
  for (const std::string* page : {&page1, &page2}) {
    for (const char* expected :
         {"Quizzlewhumpster 2.2 Performance Report", "9:05AM", "MAR 14,1993",
          "MARIA, YOU ARE A 3 SECOND GENIUS!", "95%.", "CONGRATULATIONS!", "You were practicing",
          "20 multiplication problems", "the number 7.", "Your Answers",
          "You did 20 problems in 54.37 seconds and answered 19 correctly.", "2.86",
          "seconds were used for each correct answer.",
          "────────────────────────────────────────────────────────────────────────"}) {
      EXPECT_NE(page->find(expected), std::string::npos) << expected << " in\n" << *page;
    }
  }
  // The patterns allow any number of blanks, since pdftotext works out spacing from positions on
  // the page. Page number and problem differ between the pages, so a page drawn twice would fail.
  EXPECT_TRUE(std::regex_search(page1, std::regex("PAGE +1"))) << page1;
  EXPECT_TRUE(std::regex_search(page2, std::regex("PAGE +2"))) << page2;
  EXPECT_TRUE(std::regex_search(page1, std::regex("7 +x +12 += +84"))) << page1;
  EXPECT_TRUE(std::regex_search(page2, std::regex("7 +x +4 += +28"))) << page2;
}

TEST_F(PdfTest, EachReportGetsAFileOfItsOwn) {
  struct Case {
    const char* pattern;
    std::vector<const char*> files;  // after three reports
  };
  const Case cases[] = {
      {"report.pdf", {"report.pdf", "report-1.pdf", "report-2.pdf"}},
      {"run-%d.pdf", {"run-1.pdf", "run-2.pdf", "run-3.pdf"}},
  };
  for (const Case& c : cases) {
    std::unique_ptr<Printer> printer = MakePrinter("pdf:" + (dir_ / c.pattern).string());
    for (int i = 0; i < 3; ++i) PrintSample(*printer, 1);
    std::size_t found = 0;
    for (const fs::directory_entry& entry : fs::directory_iterator(dir_)) {
      ++found;
      // Folder entries come in no fixed order, so each name is looked up in the list. With the
      // count checked below, the folder must hold exactly the expected files.
      EXPECT_NE(std::find(c.files.begin(), c.files.end(), entry.path().filename()), c.files.end())
          << c.pattern << ": " << entry.path();
      EXPECT_EQ(Pages(entry.path()), 1) << entry.path();
    }
    EXPECT_EQ(found, c.files.size()) << c.pattern;
    // The folder is emptied so that files of the first pattern do not count towards the second.
    fs::remove_all(dir_);
    fs::create_directory(dir_);
  }
}

TEST_F(PdfTest, FileThatCannotBeWrittenFailsWithItsCauseFirst) {
  // Box lines are cut to fit: a long folder name must not hide the cause.
  const std::string deep = (dir_ / std::string(80, 'd')).string();
  fs::create_directory(deep);
  { std::ofstream(deep + "/file") << "x"; }
  struct Case {
    std::string path;
    int code;
  };
  // In the first path a folder is missing; in the second a plain file stands where a folder should
  // be, so open fails with a different errno.
  const Case cases[] = {
      {deep + "/missing/report.pdf", ENOENT},
      {deep + "/file/report.pdf", ENOTDIR},
  };
  for (const Case& c : cases) {
    std::unique_ptr<Printer> printer = MakePrinter("pdf:" + c.path);
    // The file is opened only when the job is released, in the drawing child, so this also checks
    // that errno and text come back from there.
    const auto [error_code, asked] = testing::PrintAnsweringFail(*printer);
    EXPECT_EQ(error_code, c.code) << c.path;
    ASSERT_EQ(asked.size(), 1u);
    // An rfind from position 0 matches only at the start, so the cause and then the path must open
    // the message.
    EXPECT_EQ(asked[0].rfind(std::string(std::strerror(c.code)) + ": " + c.path, 0), 0u)
        << asked[0];
  }
}

}  // namespace
}  // namespace numbrook
