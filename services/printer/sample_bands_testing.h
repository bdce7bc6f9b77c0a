// Test-only: the performance report's page layout twice over, once as
// bands for the engine and once as plain expected bytes laid out column by
// column, so a test can print a report and compare what came out with what
// the paper must show.
#ifndef NUMBROOK_SERVICES_PRINTER_SAMPLE_BANDS_TESTING_H_
#define NUMBROOK_SERVICES_PRINTER_SAMPLE_BANDS_TESTING_H_

#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "services/printer/bands.h"

namespace numbrook::testing {

inline constexpr std::string_view kTitle = "Quizzlewhumpster 2.2 Performance Report";
inline const std::string kRule(72, '\xC4');

// The whole number right-aligned in 3 columns.
inline std::string Digits3(int n) {
  char text[16];
  std::snprintf(text, sizeof text, "%3d", n);
  return text;
}

// One answer as the answer band shows it.
struct Answer {
  int first = 0;
  char op = 'x';
  int second = 0;
  std::string answer;
  std::string remark;
};

inline Answer NthAnswer(int n) { return Answer{7, 'x', n % 13, std::to_string(7 * (n % 13)), " "}; }

// `width` blanks with texts laid over them at 1-based columns.
inline std::string Line(int width, std::vector<std::pair<int, std::string>> texts) {
  std::string line(static_cast<std::size_t>(width), ' ');
  for (auto& [column, text] : texts)
    line.replace(static_cast<std::size_t>(column - 1), text.size(), text);
  return line;
}

// ---- the expected bytes ----------------------------------------------------

inline std::string ExpectedHeader() {
  return "\n\r" + Line(76, {{16, std::string(kTitle)}, {57, " 9:05AM"}, {66, "MAR 14,1993"}}) +
         "\n\n\r" + Line(80, {{37, "MARIA, YOU ARE A 3 SECOND GENIUS!"}}) + "\n\r" +
         Line(72, {{37, "Your Grade is"}, {51, "95%. "}, {57, "CONGRATULATIONS!"}}) + "\n\n\r" +
         Line(76, {{5, kRule}}) + "\n\n\r" +
         Line(56, {{5, "You were practicing"}, {25, "20 multiplication problems"}}) + "\n\r" +
         Line(39, {{5, "involving"}, {15, "the number 7."}}) + "\n\r" +
         Line(32, {{21, "Your Answers"}}) + "\r\n\n\r";
}

inline std::string ExpectedAnswer(const Answer& a) {
  return Line(77, {{8, Digits3(a.first)},
                   {14, std::string(1, a.op)},
                   {17, Digits3(a.second)},
                   {23, "="},
                   {26, a.answer},
                   {31, a.remark}}) +
         "\r\n\r";
}

inline std::string ExpectedFooter(int filler, int page) {
  return "\r" + std::string(static_cast<std::size_t>(filler), '\n') + "\n\r" +
         Line(76, {{5, kRule}}) + "\n\n\r" +
         Line(78, {{5, "You did 20 problems in 54.37 seconds and answered 19 correctly."}}) +
         "\n\r" +
         Line(76, {{11, "  2.86"},
                   {18, "seconds were used for each correct answer."},
                   {69, "PAGE"},
                   {74, Digits3(page)}}) +
         "\r\n\r\f\r";
}

// The bytes of a report of `count` answers (NthAnswer(1) first), its
// closing band after the last one.
inline std::string ExpectedSample(int count) {
  std::string bytes = ExpectedHeader();
  int page = 1;
  int used = 0;
  for (int n = 1; n <= count; ++n) {
    if (used == 42) {
      bytes += ExpectedFooter(0, page++) + ExpectedHeader();
      used = 0;
    }
    bytes += ExpectedAnswer(NthAnswer(n));
    ++used;
  }
  bytes += "\r";
  return bytes + ExpectedFooter(42 - used, page);
}

// ---- the same layout as bands ----------------------------------------------

struct SampleBands {
  Band header, answer, closing, footer;
  Answer record;  // what the answer band's fills read, like a record buffer
  std::int16_t PAGENUMB = 0;
  std::int16_t LINENUMB = 0;

  SampleBands() {
    header.Put("\n\r").Blanks(15).Put(kTitle).Blanks(22);
    time = header.Field(57, 7);
    header.Set(time, " 9:05AM");
    header.Set(header.Field(66, 11), "MAR 14,1993");
    header.Put("\n\n\r").Blanks(80);
    header.Set(header.Field(37, 44), "MARIA, YOU ARE A 3 SECOND GENIUS!");
    header.Put("\n\r").Blanks(36).Put("Your Grade is").Blanks(23);
    header.Set(header.Field(51, 5), "95%.");
    header.Set(header.Field(57, 16), "CONGRATULATIONS!");
    header.Put("\n\n\r").Blanks(4).Repeat('\xC4', 72);
    header.Put("\n\n\r").Blanks(4).Put("You were practicing").Blanks(33);
    header.Set(header.Field(25, 32), "20 multiplication problems");
    header.Put("\n\r").Blanks(4).Put("involving").Blanks(26);
    header.Set(header.Field(15, 25), "the number 7.");
    header.Put("\n\r").Blanks(20).Put("Your Answers").Put("\r\n\n\r");

    answer.Blanks(77);
    answer.Fill(answer.Field(8, 3), [this] { return Digits3(record.first); });
    answer.Fill(answer.Field(14, 1), [this] { return std::string(1, record.op); });
    answer.Fill(answer.Field(17, 3), [this] { return Digits3(record.second); });
    equals = answer.Field(23, 1);
    answer.Fill(answer.Field(26, 5), [this] { return record.answer; });
    remark = answer.Field(31, 47);
    answer.Put("\r\n\r");

    closing.Put("\r");

    footer.Put("\n\r").Blanks(4).Repeat('\xC4', 72).Put("\n\n\r").Blanks(78);
    footer.Set(footer.Field(5, 74),
               "You did 20 problems in 54.37 seconds and answered 19 correctly.");
    footer.Put("\n\r").Blanks(17).Put("seconds were used for each correct answer.").Blanks(9);
    footer.Put("PAGE").Blanks(4);
    footer.Set(footer.Field(11, 6), "  2.86");
    footer.Fill(footer.Field(74, 3), [this] { return Digits3(PAGENUMB); });
    footer.Put("\r\n\r\f\r");
  }

  BandLayout Layout() { return BandLayout{&header, &footer, 42}; }

  // The read-next routine's part: the record and the band's own fields.
  void Read(int n) {
    record = NthAnswer(n);
    answer.Set(equals, "=");
    answer.Set(remark, record.remark);
  }

  // Opens, prints `count` answers and the closing band, and closes.
  void PrintAll(BandPrinter& report, int count) {
    report.Open();
    for (int n = 1; n <= count; ++n) {
      Read(n);
      report.Print(answer);
    }
    report.Print(closing);
    report.Close();
  }

  Band::FieldId time = Band::kNoField;
  Band::FieldId equals = Band::kNoField;
  Band::FieldId remark = Band::kNoField;
};

// The sample report of `count` answers printed to `printer` for a pupil
// who answers every failure with Fail: the report's error code, and each
// message the pupil was asked about.
struct FailedPrint {
  int error_code = 0;
  std::vector<std::string> asked;
};

inline FailedPrint PrintAnsweringFail(Printer& printer, int count = 1) {
  FailedPrint result;
  DeviceHooks hooks;
  hooks.ask = [&](std::string_view message, int) {
    result.asked.emplace_back(message);
    return DeviceChoice::kFail;
  };
  SampleBands sample;
  BandPrinter report(sample.Layout(), sample.PAGENUMB, sample.LINENUMB, printer, hooks);
  sample.PrintAll(report, count);
  result.error_code = report.error_code();
  return result;
}

}  // namespace numbrook::testing

#endif  // NUMBROOK_SERVICES_PRINTER_SAMPLE_BANDS_TESTING_H_
