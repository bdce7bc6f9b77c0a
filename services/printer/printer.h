// The printer: where the report's bytes go, and its test twin.
//
// A Printer is the destination the user chose (--printer, NUMBROOK_PRINTER);
// it is idle until a report opens it. Open() hands out a PrinterJob, the
// printer held for one report: bytes written to it are sent unchanged, in
// order, and Release() lets the printer go (flushes, waits for a print
// command, writes a PDF). Nothing here knows about bands or pages; that is
// the report engine's business (services/printer/report.h).
//
// Destinations understood by MakePrinter:
//   ""            the file NUMBROOK.PRN in the current directory
//   PATH          a file, created when missing and appended to, the way
//                 paper keeps coming out of a printer; a device such as
//                 /dev/usb/lp0 is opened the same way
//   |COMMAND      each report piped to a fresh `/bin/sh -c COMMAND` (such as
//                 `lp -o raw`); the command's own output is discarded so it
//                 cannot scribble on the screen, and it is waited for when
//                 the report is released. A command that exits early makes
//                 the next write fail with EPIPE; it never kills the program.
//   pdf:PATH      each report rendered as a line printer would print it into
//                 a PDF file of its own (services/printer/pdf.h for the file
//                 naming rule)
//
// Failures are values: a PrintStatus whose text is empty is success. The
// code is the operating system's errno for a failed call, or the exit
// status of a print command that did not succeed.
#ifndef NUMBROOK_SERVICES_PRINTER_PRINTER_H_
#define NUMBROOK_SERVICES_PRINTER_PRINTER_H_

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace numbrook {

inline constexpr std::string_view kDefaultPrinterFile = "NUMBROOK.PRN";

struct PrintStatus {
  int code = 0;          // errno, or a print command's exit status
  std::string text;      // empty on success
  std::size_t written = 0;  // Write: bytes that did go out before a failure

  bool ok() const { return text.empty(); }
};

// The printer held for one report.
class PrinterJob {
 public:
  virtual ~PrinterJob() = default;
  // Sends all of `bytes`, or fails having sent `written` of them; a retry
  // sends the rest again.
  virtual PrintStatus Write(std::string_view bytes) = 0;
  // Lets the printer go. A failed release may be called again (retried);
  // once it has succeeded further calls do nothing. The destructor
  // releases a job that was not released, ignoring the outcome.
  virtual PrintStatus Release() = 0;
};

class Printer {
 public:
  virtual ~Printer() = default;
  // Takes hold of the printer for one report; nullptr and the reason in
  // *status when it cannot be reached.
  virtual std::unique_ptr<PrinterJob> Open(PrintStatus* status) = 0;
  // The destination as the user wrote it, for messages.
  virtual std::string Name() const = 0;
};

// The printer for a destination as described above; never fails, because
// an unreachable destination is reported when a report opens it.
std::unique_ptr<Printer> MakePrinter(std::string_view destination);

// Test twin: keeps every job's bytes in memory, and fails on request the
// way SQLite's fault injection does, by count.
class MemoryPrinter final : public Printer {
 public:
  std::unique_ptr<PrinterJob> Open(PrintStatus* status) override;
  std::string Name() const override { return "memory"; }

  // All bytes written so far, over all jobs, and each job's own bytes.
  std::string AllBytes() const;
  std::vector<std::string> jobs;
  int open_jobs = 0;      // jobs opened and not yet released
  int released_jobs = 0;

  // Fault injection. Each failure is reported with `fail_code` (an errno).
  int fail_opens = 0;       // the next this many Open calls fail
  int fail_write_at = 0;    // the Nth Write call (counted in `writes`) fails...
  int fail_writes = 1;      // ...and so do the next ones, this many in all
  std::size_t fail_after_bytes = 0;  // a failing write still sends this many bytes
  int fail_releases = 0;    // the next this many Release calls fail
  int fail_code = 28;       // ENOSPC: out of paper
  int writes = 0;           // Write calls seen
};

}  // namespace numbrook

#endif  // NUMBROOK_SERVICES_PRINTER_PRINTER_H_
