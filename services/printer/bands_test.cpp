/*
 * Tests how bands hold fixed-width fields, and how a report made of bands is paged, counted and
 * sent to a printer that may fail. A typical report test hands a BandPrinter a layout, two
 * counters it owns itself, a MemoryPrinter and hooks, calls Open, Print and Close in that order,
 * and compares the bytes the printer kept. In the error tests the printer fails a set number of
 * times while ScriptedUser gives the answers and records the questions.
 */
#include "services/printer/bands.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "services/printer/memory_printer.h"
#include "services/printer/printer.h"
#include "services/printer/sample_bands_testing.h"
#include "values/values.h"

namespace numbrook {
namespace {

using testing::ExpectedSample;
using testing::SampleBands;

// ---- bands -----------------------------------------------------------------

TEST(BandTest, FieldsSitAtColumnsOfTheLineBeingBuilt) {
  struct Case {
    const char* what;
    std::string before;  // bytes put before the field is declared
    int column, width;
    std::string stored;
    std::string expected;  // the band's bytes afterwards
  };
  // Columns count from 1 after the last CR, or from the start if there is none. "XY" in three
  // columns is padded to "XY " and "12345" is cut to "123". In "ab\ncdef" the LF is column 3, so
  // the field at column 4 turns "cd" into "Q ".
  const Case cases[] = {
      {"first line", "abcdef", 2, 3, "XY", "aXY ef"},
      {"after the last CR", "ab\n\rxyz---", 2, 3, "12345", "ab\n\rx123--"},
      {"a LF after the CR takes column 1", "\r\nxyz", 2, 1, "Q", "\r\nQyz"},
      {"a LF is no new line", "ab\ncdef", 4, 2, "Q", "ab\nQ ef"},
      {"whole line", "\r....", 1, 4, "", "\r    "},
  };
  for (const Case& c : cases) {
    Band band;
    band.Put(c.before);
    Band::FieldId field = band.Field(c.column, c.width);
    ASSERT_NE(field, Band::kNoField) << c.what;
    band.Set(field, c.stored);
    EXPECT_EQ(band.bytes(), c.expected) << c.what;
  }
}

TEST(BandTest, RefusesFieldsOutsideTheLine) {
  struct Case {
    const char* what;
    std::string before;
    int column, width;
  };
  // "abc" has three columns, and width 3 from column 2 would need a fourth. In "ab\ncd" columns 2
  // to 4 are b, the LF and c, so a field there would overwrite the line feed.
  const Case cases[] = {
      {"past the bytes put", "abc", 2, 3},
      {"column 0", "abc", 0, 1},
      {"no width", "abc", 1, 0},
      {"over a line feed", "ab\ncd", 2, 3},
      {"over a form feed", "ab\fcd", 1, 4},
  };
  for (const Case& c : cases) {
    Band band;
    band.Put(c.before);
    Band::FieldId field = band.Field(c.column, c.width);
    EXPECT_EQ(field, Band::kNoField) << c.what;
    // Setting the refused id must do nothing, not write somewhere else in the band.
    band.Set(field, "zzzz");
    EXPECT_EQ(band.bytes(), c.before) << c.what;
  }
}

TEST(BandTest, FillRunsEachTimeTheBandRendersUntilASetReplacesIt) {
  Band band;
  band.Put("n=").Blanks(3);
  Band::FieldId n = band.Field(3, 3);
  band.Put("\r\n");
  int calls = 0;
  band.Fill(n, [&] { return std::to_string(++calls); });
  EXPECT_EQ(band.bytes(), "n=   \r\n") << "not run before rendering";
  EXPECT_EQ(band.Render(), "n=1  \r\n");
  EXPECT_EQ(band.Render(), "n=2  \r\n");
  // Set puts a fixed value in place of the function, so the third Render does not call it and the
  // count stays at 2.
  band.Set(n, "x");
  EXPECT_EQ(band.Render(), "n=x  \r\n");
  EXPECT_EQ(calls, 2);
  EXPECT_EQ(band.line_feeds(), 1);
}

// ---- paging ----------------------------------------------------------------

TEST(ReportTest, PagesAnswerLinesAndFillsTheLastPage) {
  // 42 fill a page exactly; the 43rd starts page 2; 100 give a last page of
  // 16 lines and 26 filler line feeds; none at all leave 42 filler.
  for (int count : {0, 1, 20, 41, 42, 43, 84, 85, 100}) {
    SampleBands sample;
    MemoryPrinter printer;
    DeviceHooks hooks;
    BandPrinter report(sample.Layout(), sample.PAGENUMB, sample.LINENUMB, printer, hooks);
    sample.PrintAll(report, count);
    ASSERT_EQ(printer.jobs.size(), 1u) << count;
    EXPECT_EQ(printer.jobs[0], ExpectedSample(count)) << count << " answers";
    EXPECT_EQ(report.error_code(), 0) << count;
  }
}

// The counter tests rest on these line feeds: the header's 12 take the line from 1 to 13, the
// footer's 5 end a page of 42 answers at 60, and the closing band uses no line.
TEST(ReportTest, BandsHaveTheirStatedSizes) {
  SampleBands sample;
  struct Case {
    const char* what;
    Band& band;
    std::size_t bytes;
    int line_feeds;
  };
  const Case cases[] = {{"header", sample.header, 452, 12},
                        {"answer", sample.answer, 80, 1},
                        {"closing", sample.closing, 1, 0},
                        {"footer", sample.footer, 242, 5}};
  for (const Case& c : cases) {
    EXPECT_EQ(c.band.Render().size(), c.bytes) << c.what;
    EXPECT_EQ(c.band.line_feeds(), c.line_feeds) << c.what;
  }
}

TEST(ReportTest, CountersFollowEveryStep) {
  SampleBands sample;
  MemoryPrinter printer;
  DeviceHooks hooks;
  BandPrinter report(sample.Layout(), sample.PAGENUMB, sample.LINENUMB, printer, hooks);
  std::vector<std::string> seen_by_header;
  // This fill serves as a probe: it runs while the header is being rendered, so it records what
  // the counters hold at that moment.
  sample.header.Fill(sample.time, [&] {
    seen_by_header.push_back(std::to_string(sample.PAGENUMB) + "/" +
                             std::to_string(sample.LINENUMB));
    return std::string(" 9:05AM");
  });
  // Old values must not matter, because Open sets both counters to 1 before the header's 12 line
  // feeds bring the line to 13.
  sample.PAGENUMB = 77;
  sample.LINENUMB = 77;
  auto counters = [&] {
    return std::to_string(sample.PAGENUMB) + "/" + std::to_string(sample.LINENUMB);
  };

  report.Open();
  EXPECT_EQ(counters(), "1/13") << "after opening";
  sample.Read(1);
  report.Print(sample.answer);
  EXPECT_EQ(counters(), "1/14") << "after the first answer";
  // Answers 2 to 42 take the line from 14 to 55. The page is now full but still open: its footer
  // waits for a band that needs another line, which the closing band does not.
  for (int n = 2; n <= 42; ++n) report.Print(sample.answer);
  EXPECT_EQ(counters(), "1/55") << "after 42 answers";
  EXPECT_EQ(report.lines_used(), 42);
  report.Print(sample.closing);
  EXPECT_EQ(counters(), "1/55") << "the closing band at a full page";
  // This answer has no room, so the footer of page 1 and the header of page 2 go out first, and
  // the line becomes 1 + 12 + 1 = 14.
  report.Print(sample.answer);
  EXPECT_EQ(counters(), "2/14") << "the 43rd answer, on page 2";
  // One answer on page 2 leaves 42 - 1 = 41 filler lines, and the footer adds 5: 14 + 41 + 5 = 60.
  report.Close();
  EXPECT_EQ(counters(), "2/60") << "after the footer with 41 filler";
  EXPECT_EQ(seen_by_header, (std::vector<std::string>{"1/1", "2/1"}))
      << "each header sees its page and line 1";
}

TEST(ReportTest, EmptyReportCounters) {
  SampleBands sample;
  MemoryPrinter printer;
  DeviceHooks hooks;
  BandPrinter report(sample.Layout(), sample.PAGENUMB, sample.LINENUMB, printer, hooks);
  report.Open();
  report.Close();
  EXPECT_EQ(sample.PAGENUMB, 1);
  EXPECT_EQ(sample.LINENUMB, 13 + 42 + 5);
}

TEST(ReportTest, LoneCarriageReturnIsAReportOfItsOwn) {
  std::int16_t page = 9, line = 9;
  Band cr;
  cr.Put("\r");
  MemoryPrinter printer;
  DeviceHooks hooks;
  // An empty layout has neither header nor footer. Without a header no page is counted, so Open
  // sets page to 0, and the CR has no line feed, so line stays at 1.
  BandPrinter report(BandLayout{}, page, line, printer, hooks);
  report.Open();
  EXPECT_EQ(printer.open_jobs, 1) << "the printer is held while the report is open";
  EXPECT_EQ(page, 0);
  EXPECT_EQ(line, 1);
  report.Print(cr);
  report.Close();
  EXPECT_EQ(printer.jobs, std::vector<std::string>{"\r"});
  EXPECT_EQ(printer.open_jobs, 0) << "and released when it closes";
  EXPECT_EQ(page, 0);
  EXPECT_EQ(line, 1);
}

TEST(ReportTest, AbortedReportPrintsTheFooterOfTheCurrentPage) {
  // Closing early (Ctrl+Esc between answer lines) ends the page as usual.
  SampleBands sample;
  MemoryPrinter printer;
  DeviceHooks hooks;
  BandPrinter report(sample.Layout(), sample.PAGENUMB, sample.LINENUMB, printer, hooks);
  report.Open();
  sample.Read(1);
  report.Print(sample.answer);
  report.Close();
  EXPECT_EQ(printer.jobs[0], testing::ExpectedHeader() +
                                 testing::ExpectedAnswer(testing::NthAnswer(1)) +
                                 testing::ExpectedFooter(41, 1));
  // Neither this Print nor the second Close may start another job.
  report.Print(sample.answer);
  report.Close();
  EXPECT_EQ(printer.jobs.size(), 1u) << "a closed report prints nothing";
}

TEST(ReportTest, CountersAreTheProgramsOwnShorts) {
  Short page = 5, line = 9;  // opening sets them to 0 and 1
  Band footer;
  footer.Put("p").Blanks(3).Put("\f");
  footer.Fill(footer.Field(2, 3), [&] { return testing::Digits3(page); });
  Band body;
  body.Put("x\n");
  MemoryPrinter printer;
  DeviceHooks hooks;
  // With two lines to a page, the third body goes to page 2 and leaves one filler line there. The
  // CR goes out before the filler, so page 2 ends in CR, LF and footer.
  BandPrinter report(BandLayout{nullptr, &footer, 2}, page, line, printer, hooks);
  report.Open();
  for (int i = 0; i < 3; ++i) report.Print(body);
  report.Close();
  // No header: the page counter stays 0, the line counter counts on.
  EXPECT_EQ(printer.jobs[0], "x\nx\n\rp  0\fx\n\r\np  0\f");
  // The start at 1, two lines, a footer without line feeds, one line and one filler make 5. With
  // no header, nothing sets the line back to 1 on page 2.
  EXPECT_EQ(line.Value(), 1 + 2 + 0 + 1 + 1);
}

TEST(ReportTest, PageLengthZeroIsOneEndlessPage) {
  std::int16_t page = 0, line = 0;
  Band head, body, foot;
  head.Put("H\n");
  body.Put("b\n");
  foot.Put("F");
  MemoryPrinter printer;
  DeviceHooks hooks;
  // Length 0 means no limit to reach and no filler to add, so the header comes once and the CR and
  // footer come once, at Close.
  BandPrinter report(BandLayout{&head, &foot, 0}, page, line, printer, hooks);
  report.Open();
  for (int i = 0; i < 100; ++i) report.Print(body);
  report.Close();
  std::string expected = "H\n";
  for (int i = 0; i < 100; ++i) expected += "b\n";
  EXPECT_EQ(printer.AllBytes(), expected + "\rF");
  EXPECT_EQ(page, 1);
}

// ---- device errors ---------------------------------------------------------

// The user's side of a device error: answers in turn, and what was asked.
struct ScriptedUser {
  explicit ScriptedUser(std::vector<DeviceChoice> script) : answers(std::move(script)) {}
  std::vector<DeviceChoice> answers;
  std::vector<std::string> asked;
  std::vector<std::string> fatal;

  DeviceHooks Hooks() {
    // Both functions capture this object by pointer, so it must stay alive and in place while the
    // hooks are in use.
    DeviceHooks hooks;
    hooks.ask = [this](std::string_view message, int) {
      asked.emplace_back(message);
      // The message is stored first, so the first question finds size 1 and takes answers[0]. When
      // the script runs out the answer is kFail, which keeps a report that asks too often from
      // retrying for ever.
      if (asked.size() > answers.size()) return DeviceChoice::kFail;
      return answers[asked.size() - 1];
    };
    hooks.fatal = [this](std::string_view message) { fatal.emplace_back(message); };
    return hooks;
  }
};

TEST(ReportTest, FailedWritesGoThroughTheUsersChoice) {
  const std::string header = "HEADER\n";
  const std::string body = "body\n";
  const std::string footer_bytes = "\r\n\nFOOT\f";  // CR, a filler line, the footer
  struct Case {
    const char* what;
    int fail_write_at;  // 1 header, 2 the body band, 3 the footer
    int fail_writes;
    std::size_t sent_before_failing;
    std::vector<DeviceChoice> answers;
    bool with_ask;
    std::string printed;
    int error_code;
    std::size_t asks;
    std::size_t fatal;
  };
  // In the first case "body\n" stops after 2 bytes, and the retry must send just "dy\n", or "bo"
  // would appear twice. With kFail the "bo" stays and the rest is lost, yet the footer still goes
  // out. After an abort at write 3 not even the CR and filler before the footer are printed.
  const Case cases[] = {
      {"retry sends the rest once",
       2,
       1,
       2,
       {DeviceChoice::kRetry},
       true,
       header + body + footer_bytes,
       0,
       1,
       0},
      {"retry until it goes",
       1,
       3,
       0,
       {DeviceChoice::kRetry, DeviceChoice::kRetry, DeviceChoice::kRetry},
       true,
       header + body + footer_bytes,
       0,
       3,
       0},
      {"fail drops the band, sets the code",
       2,
       1,
       2,
       {DeviceChoice::kFail},
       true,
       header + "bo" + footer_bytes,
       28,
       1,
       0},
      {"ignore drops the failure",
       2,
       1,
       0,
       {DeviceChoice::kIgnore},
       true,
       header + footer_bytes,
       0,
       1,
       0},
      {"abort ends the program", 3, 1, 0, {DeviceChoice::kAbort}, true, header + body, 28, 1, 1},
      {"no one to ask: the code only", 1, 1, 0, {}, false, body + footer_bytes, 28, 0, 0},
  };
  for (const Case& c : cases) {
    Band head, band, foot;
    head.Put(header);
    band.Put(body);
    foot.Put("\nFOOT\f");
    std::int16_t page = 0, line = 0;
    MemoryPrinter printer;
    printer.fail_write_at = c.fail_write_at;
    printer.fail_writes = c.fail_writes;
    printer.fail_after_bytes = c.sent_before_failing;
    ScriptedUser user{c.answers};
    // Default hooks have no ask function, so the report drops the band, keeps the code and goes on
    // with the next one.
    DeviceHooks hooks = c.with_ask ? user.Hooks() : DeviceHooks{};
    BandPrinter report(BandLayout{&head, &foot, 2}, page, line, printer, hooks);
    report.Open();
    report.Print(band);
    report.Close();
    EXPECT_EQ(printer.AllBytes(), c.printed) << c.what;
    EXPECT_EQ(report.error_code(), c.error_code) << c.what;
    EXPECT_EQ(user.asked.size(), c.asks) << c.what;
    EXPECT_EQ(user.fatal.size(), c.fatal) << c.what;
    // The start at 1, then one line each for header, body, filler and footer. The sum holds in
    // each case, even after a dropped band or an abort, so paging does not depend on the device.
    EXPECT_EQ(line, 1 + 1 + 1 + 1 + 1) << c.what << ": counters move as if all printed";
    EXPECT_EQ(printer.open_jobs, 0) << c.what;
  }
}

TEST(ReportTest, AbortNamesTheOperationAndTheFailure) {
  Band body;
  body.Put("x\n");
  std::int16_t page = 0, line = 0;
  MemoryPrinter printer;
  printer.fail_write_at = 1;
  ScriptedUser user{{DeviceChoice::kAbort}};
  DeviceHooks hooks = user.Hooks();
  BandPrinter report(BandLayout{}, page, line, printer, hooks);
  report.Open();
  report.Print(body);
  // The fatal hook here only records the message, so control comes back after the abort and Close
  // still runs.
  report.Close();
  ASSERT_EQ(user.asked.size(), 1u);
  EXPECT_NE(user.asked[0].find("No space left on device"), std::string::npos) << user.asked[0];
  ASSERT_EQ(user.fatal.size(), 1u);
  EXPECT_EQ(user.fatal[0].rfind("ERROR IN PRINT\n28 ", 0), 0u) << user.fatal[0];
}

TEST(ReportTest, PrinterThatCannotBeTakenOrReleased) {
  struct Case {
    const char* what;
    int fail_opens;
    int fail_releases;
    std::vector<DeviceChoice> answers;
    std::string printed;
    int error_code;
    int released;
  };
  // Failing and ignoring an open both leave the output empty, and the code tells them apart: 28 or
  // 0.
  const Case cases[] = {
      {"open retried", 1, 0, {DeviceChoice::kRetry}, "H\nb\n\rF", 0, 1},
      {"open failed: nothing goes out", 1, 0, {DeviceChoice::kFail}, "", 28, 0},
      {"open ignored: nothing goes out, no code", 1, 0, {DeviceChoice::kIgnore}, "", 0, 0},
      {"release retried", 0, 1, {DeviceChoice::kRetry}, "H\nb\n\rF", 0, 1},
      // The job is then dropped, and dropping it tries once more.
      {"release failed", 0, 1, {DeviceChoice::kFail}, "H\nb\n\rF", 28, 1},
  };
  for (const Case& c : cases) {
    Band head, body, foot;
    head.Put("H\n");
    body.Put("b\n");
    foot.Put("F");
    std::int16_t page = 0, line = 0;
    MemoryPrinter printer;
    printer.fail_opens = c.fail_opens;
    printer.fail_releases = c.fail_releases;
    ScriptedUser user{c.answers};
    DeviceHooks hooks = user.Hooks();
    {
      // The single body fills a page of length 1, so no filler stands between "b\n" and the CR.
      BandPrinter report(BandLayout{&head, &foot, 1}, page, line, printer, hooks);
      report.Open();
      report.Print(body);
      report.Close();
      // Read while the report still exists, so the release, or the drop after a failed one, must
      // come from Close and not from the destructor.
      EXPECT_EQ(report.error_code(), c.error_code) << c.what;
      EXPECT_EQ(printer.released_jobs, c.released) << c.what;
    }
    EXPECT_EQ(printer.AllBytes(), c.printed) << c.what;
    EXPECT_EQ(page, 1) << c.what;
    EXPECT_EQ(user.asked.size(), 1u) << c.what;
  }
}

TEST(ReportTest, InstalledPrinterAndHooksServeReportsWithoutOwnOnes) {
  MemoryPrinter printer;
  printer.fail_write_at = 1;
  ScriptedUser user{{DeviceChoice::kRetry}};
  InstallPrinter(&printer);
  InstallDeviceHooks(user.Hooks());
  std::int16_t page = 0, line = 0;
  Band cr;
  cr.Put("\r");
  {
    // No printer or hooks are passed, so the installed ones must serve. The first write fails, and
    // only an answer from the installed hooks gets the CR printed.
    BandPrinter report(BandLayout{}, page, line);
    report.Open();
    report.Print(cr);
  }  // left open: the destructor closes it
  // The installed printer and hooks point to locals of this test, so they are taken back before
  // those go away.
  InstallPrinter(nullptr);
  InstallDeviceHooks({});
  EXPECT_EQ(printer.jobs, std::vector<std::string>{"\r"});
  EXPECT_EQ(printer.released_jobs, 1);
  EXPECT_EQ(user.asked.size(), 1u);
}

}  // namespace
}  // namespace numbrook
