// The printer: where the report's bytes go.
//
// A Printer is the destination the user chose (--printer, NUMBROOK_PRINTER);
// it is idle until a report opens it. Open() hands out a PrinterJob, the
// printer held for one job: bytes written to it are sent unchanged, in
// order, and Release() lets the printer go (flushes, waits for a print
// command, writes a PDF). Nothing here knows about bands or pages; that is
// the band engine's business (services/printer/bands.h).
//
// Destinations understood by MakePrinter:
//   ""            the file NUMBROOK.PRN in the current directory, appended
//                 to only as the user's own file (services/platform/
//                 owned_file.h): a symbolic link, anything but a regular
//                 file, or another user's file in its place is refused and
//                 never followed (in a shared folder it may have been
//                 planted by someone else)
//   PATH          a file, created when missing and appended to, the way
//                 paper keeps coming out of a printer; a device such as
//                 /dev/usb/lp0 or a FIFO is opened the same way
// A file made in a folder others can write is readable by its owner alone
// (owned_file.h), the PDF files below too.
//   |COMMAND      each job piped to a fresh `/bin/sh -c COMMAND` (such as
//                 `lp -o raw`) in a process group of its own; the command's
//                 own output is discarded so it cannot scribble on the
//                 screen, and it is waited for when the job is released. A
//                 command that stops reading or fails has lost the job: the
//                 next Write or Release runs it again with every byte the
//                 job has taken, from the first. It never kills the program.
//   pdf:PATH      each job rendered as a line printer would print it into a
//                 PDF file of its own (services/printer/pdf.h for the file
//                 naming rule), drawn by a child process that exits when the
//                 file is written, so that cairo and its fonts never stay in
//                 the program's memory
//   lp            CUPS's default destination, and
//   lp:QUEUE      the CUPS queue QUEUE: each job drawn into a PDF as pdf:
//                 draws it, sent through libcups (loaded when first used)
//                 as one job, and followed until CUPS has printed it, for
//                 up to the stall limit (a job still queued then is left
//                 to CUPS). A job CUPS stops, cancels or cannot print, or
//                 one that waits on a stopped queue, is cancelled and
//                 lost: a retry sends the whole job again as a new one. No
//                 server, no such queue or no libcups fail the release
//                 the same way. A file named lp is ./lp.
//
// Nothing here blocks for good. A printer that makes no progress for its
// stall limit (a FIFO nobody reads, a device that takes no bytes, a print
// command that neither reads nor ends) fails with kStalled; the job is
// still there, and calling again waits again. While waiting, the wait's
// tick runs every kPrinterWaitTick (the program reads its keyboard there).
// Abandon() ends a job at once: a print command's process group is ended
// and reaped, a PDF writer killed, a file closed.
//
// Failures are values: a PrintStatus whose text is empty is success. The
// code is the operating system's errno for a failed call, or the exit
// status of a print command that did not succeed. The text starts with
// the cause, since messages are cut to fit a box.
#ifndef NUMBROOK_SERVICES_PRINTER_PRINTER_H_
#define NUMBROOK_SERVICES_PRINTER_PRINTER_H_

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace numbrook {

inline constexpr std::string_view kDefaultPrinterFile = "NUMBROOK.PRN";

// How long a printer may make no progress before the wait is given up.
inline constexpr std::chrono::milliseconds kPrinterStallLimit{10000};
// How often a wait's tick runs.
inline constexpr std::chrono::milliseconds kPrinterWaitTick{50};

// What calling again does after a failure.
enum class PrintFault {
  kRefused,  // the printer refused (a full device, a missing folder): a
             // retry tries again and sends the rest
  kStalled,  // no progress within the stall limit: the job stands, a
             // retry waits again
  kLost,     // the job's bytes are gone (a print command that stopped
             // reading or failed): a retry sends the whole job again
};

struct PrintStatus {
  int code = 0;             // errno, or a print command's exit status
  std::string text;         // empty on success
  std::size_t written = 0;  // Write: bytes that did go out before a failure
  PrintFault fault = PrintFault::kRefused;

  bool ok() const { return text.empty(); }
};

// A failure with its code and text.
inline PrintStatus PrintFailure(int code, std::string text) {
  PrintStatus status;
  status.code = code;
  status.text = std::move(text);
  return status;
}

// How a printer is waited for.
struct PrinterWait {
  std::chrono::milliseconds stall_limit = kPrinterStallLimit;
  std::function<void()> tick;  // none: the wait only waits
};

// The printer held for one job.
class PrinterJob {
 public:
  virtual ~PrinterJob() = default;
  // Sends all of `bytes`, or fails having sent `written` of them; a retry
  // sends the rest again.
  virtual PrintStatus Write(std::string_view bytes) = 0;
  // Lets the printer go. A failed release may be called again (retried);
  // once it has succeeded further calls do nothing. The destructor
  // releases a job that was neither released nor abandoned, ignoring the
  // outcome, and abandons it when that fails.
  virtual PrintStatus Release() = 0;
  // Ends the job at once without waiting; later calls do nothing.
  virtual void Abandon() = 0;
};

class Printer {
 public:
  virtual ~Printer() = default;
  // Takes hold of the printer for one job; nullptr and the reason in
  // *status when it cannot be reached.
  virtual std::unique_ptr<PrinterJob> Open(PrintStatus* status) = 0;
  // The destination as the user wrote it, for messages.
  virtual std::string Name() const = 0;

  // How this printer's jobs wait; a job reads it at each wait, so a change
  // reaches jobs already open.
  PrinterWait& wait() { return wait_; }

 private:
  PrinterWait wait_;
};

// The printer for a destination as described above; never fails, because
// an unreachable destination is reported when a report opens it.
std::unique_ptr<Printer> MakePrinter(std::string_view destination);

}  // namespace numbrook

#endif  // NUMBROOK_SERVICES_PRINTER_PRINTER_H_
