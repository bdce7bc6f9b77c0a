// The band engine: open report, print band, close report.
//
// A band is a byte template sent to the printer exactly as stored, with
// fields inside it: fixed slices at columns of one of its lines. Storing a
// text into a field changes what the band prints (left-aligned, padded
// with blanks or cut to the field's width); a field may instead be given a
// fill callback that is asked for its text each time the band prints (a
// page number, the fields of the record last read). Before anything is
// stored a field holds the blanks of the template. A band uses as many body
// lines as it holds LF bytes.
//
// A report is a header band, a footer band (either may be absent) and a
// page length in body lines. Its rules, which decide every byte that comes
// out of the printer:
//   Open      the printer is taken (its job's); the page counter is set
//             to 0 and the line counter to 1; the header is printed; lines
//             used := 0.
//   Print     when the band's lines would take the lines used past the page
//             length, the footer is printed and then the header of the next
//             page; then the band, and lines used grows by its line feeds.
//             A band of 0 lines never causes a page break, nor does any
//             band at the top of a page or in a report of page length 0.
//   footer    one CR, then (page length - lines used) LF bytes of filler,
//             then the footer band; the line counter grows by the filler
//             and the footer's line feeds.
//   header    the page counter grows by 1 and the line counter is set to 1;
//             after the header bytes it is the header's line feeds + 1.
//   body band the line counter grows by the band's line feeds.
//   Close     the footer is printed once more, and the printer released
//             (a shared job keeps it for its next report).
// Fill callbacks run just before their band's bytes go out, so a footer
// that shows the page counter shows the page it ends.
//
// The counters are the caller's variables (the program's PAGENUMB and
// LINENUMB), held by reference; any type that converts to a whole number
// and can be assigned one will do.
//
// A report goes out in a PrintJob (print_job.h): its own, taken at Open and let
// go at Close, or one it shares with other reports. Failures are the job's
// business; printing goes on with the next band whatever happens, and the
// counters move as if every band had printed.
//
// A report procedure reads like this (bands built once, fields kept):
//   Band cr;  cr.Put("\r");
//   BandPrinter lone({}, PAGENUMB, LINENUMB);          // no header, no footer
//   lone.Open(); lone.Print(cr); lone.Close();    // the carriage returned
//   Band answer;  answer.Blanks(77);
//   answer.Fill(answer.Field(8, 3), [] { return Digits(NBK.FIRSTNUMB); });
//   REMARK = answer.Field(31, 47);  answer.Put("\r\n\r");
//   BandPrinter report({&header, &footer, 42}, PAGENUMB, LINENUMB);
//   report.Open();                                 // page 1's header
//   while (...) { answer.Set(REMARK, ...); report.Print(answer); }
//   report.Print(cr);                             // 0 lines: never a page break
//   report.Close();                               // the last page's footer
#ifndef NUMBROOK_SERVICES_PRINTER_BANDS_H_
#define NUMBROOK_SERVICES_PRINTER_BANDS_H_

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "services/printer/print_job.h"
#include "services/printer/printer.h"

namespace numbrook {

// ---- bands -----------------------------------------------------------------

class Band {
 public:
  using FieldId = int;
  static constexpr FieldId kNoField = -1;

  // Building, in the order the bytes go out.
  Band& Put(std::string_view bytes);
  Band& Blanks(int count);
  Band& Repeat(char byte, int count);

  // Declares a field of `width` columns from `column` of the line being
  // built: columns count from 1 after the last CR put so far (from the
  // band's first byte when there is none), and the field must lie inside
  // the bytes put since then and must not cover a CR, LF or FF. Returns
  // kNoField when it does not; storing into kNoField does nothing.
  FieldId Field(int column, int width);

  // The field's text from now on: left-aligned, padded or cut to its width.
  void Set(FieldId field, std::string_view text);
  // The field's text is asked of `fill` each time the band prints (a Set
  // afterwards takes the callback away again).
  void Fill(FieldId field, std::function<std::string()> fill);

  // The bytes as they stand (fill callbacks not run).
  const std::string& bytes() const { return bytes_; }
  int line_feeds() const { return line_feeds_; }
  // Runs the fill callbacks into the template and returns the bytes.
  const std::string& Render();

 private:
  struct Slot {
    std::size_t offset;
    std::size_t width;
    std::function<std::string()> fill;
  };
  void Store(const Slot& slot, std::string_view text);

  std::string bytes_;
  int line_feeds_ = 0;
  std::vector<Slot> fields_;
};

// ---- counters --------------------------------------------------------------

class Counter {
 public:
  virtual ~Counter() = default;
  virtual int Get() const = 0;
  virtual void Set(int value) = 0;
};

template <typename T>
class CounterOf final : public Counter {
 public:
  explicit CounterOf(T& variable) : variable_(variable) {}
  int Get() const override { return static_cast<int>(variable_); }
  void Set(int value) override { variable_ = value; }

 private:
  T& variable_;
};

// ---- reports ---------------------------------------------------------------

struct BandLayout {
  Band* header = nullptr;  // nullptr: none
  Band* footer = nullptr;  // nullptr: none
  int page_length = 0;     // body lines per page; 0: one endless page
};

class BandPrinter {
 public:
  // A report in a job of its own on the installed printer with the
  // installed hooks.
  template <typename Page, typename Line>
  BandPrinter(BandLayout layout, Page& page_counter, Line& line_counter)
      : BandPrinter(layout, std::make_unique<CounterOf<Page>>(page_counter),
                    std::make_unique<CounterOf<Line>>(line_counter), nullptr, std::nullopt,
                    nullptr) {}
  // A report in a job of its own on a given printer (kept by the caller)
  // with given hooks.
  template <typename Page, typename Line>
  BandPrinter(BandLayout layout, Page& page_counter, Line& line_counter, Printer& printer,
              DeviceHooks hooks)
      : BandPrinter(layout, std::make_unique<CounterOf<Page>>(page_counter),
                    std::make_unique<CounterOf<Line>>(line_counter), &printer, std::move(hooks),
                    nullptr) {}
  // A report in a job it shares (kept by the caller): Close prints the
  // footer and leaves the printer to the job.
  template <typename Page, typename Line>
  BandPrinter(BandLayout layout, Page& page_counter, Line& line_counter, PrintJob& job)
      : BandPrinter(layout, std::make_unique<CounterOf<Page>>(page_counter),
                    std::make_unique<CounterOf<Line>>(line_counter), nullptr, std::nullopt, &job) {}
  ~BandPrinter();  // closes a report left open
  BandPrinter(const BandPrinter&) = delete;
  BandPrinter& operator=(const BandPrinter&) = delete;

  void Open();  // an open report is closed first
  void Print(Band& band);
  void Close();

  bool is_open() const { return open_; }
  int lines_used() const { return lines_used_; }
  // The job's last failure that was not ignored: 0 and empty text when none.
  int error_code() const { return job_ != nullptr ? job_->error_code() : 0; }
  const std::string& error_text() const;

 private:
  BandPrinter(BandLayout layout, std::unique_ptr<Counter> page, std::unique_ptr<Counter> line,
              Printer* printer, std::optional<DeviceHooks> hooks, PrintJob* shared);
  void PrintHeader();
  void PrintFooter();
  void Send(std::string_view bytes);

  BandLayout layout_;
  std::unique_ptr<Counter> page_;
  std::unique_ptr<Counter> line_;
  Printer* printer_;                  // own jobs: none, the installed one
  std::optional<DeviceHooks> hooks_;  // own jobs: none, the installed ones
  PrintJob* shared_;
  std::unique_ptr<PrintJob> own_;
  PrintJob* job_ = nullptr;
  bool open_ = false;
  int lines_used_ = 0;
  std::string filler_;
};

}  // namespace numbrook

#endif  // NUMBROOK_SERVICES_PRINTER_BANDS_H_
