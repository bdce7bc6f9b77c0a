// A print job and what it asks when a printer fails.
//
// The printer the reports use when none is given (installed once by the
// program, as part of its devices), the question put to the pupil when a
// printer fails (Retry, Abort, Fail, Ignore), and the job: the printer held
// for the bytes of one or more reports that go out as one.
#ifndef NUMBROOK_SERVICES_PRINTER_PRINT_JOB_H_
#define NUMBROOK_SERVICES_PRINTER_PRINT_JOB_H_

#include <array>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "services/platform/device_question.h"
#include "services/printer/printer.h"

namespace numbrook {

// ---- device errors ---------------------------------------------------------

// The printer and hooks that reports use when none are given: the program
// installs them once at start-up and keeps ownership. Until then reports
// go to a printer made from the default destination.
// Each returns what it replaces.
Printer* InstallPrinter(Printer* printer);
DeviceHooks InstallDeviceHooks(DeviceHooks hooks);
// What is installed (the printer made from the default destination until
// one is).
Printer& InstalledPrinter();
const DeviceHooks& InstalledDeviceHooks();

// ---- jobs ------------------------------------------------------------------

// The printer held for one job: the bytes of one or more reports that go
// out as one (a print command runs once for all of them, one PDF holds
// them). The printer is taken when the job's first report opens and let go
// by End, or by the destructor.
//
// A failure is put to the user through DeviceHooks::ask:
//   retry   does it again: sends the rest of the bytes to a printer that
//           refused them, waits again for one that stalled, sends the whole
//           job from its first byte to one that lost it (a print command
//           that failed is run again)
//   fail    gives up on this band (or the open, or the release) and sets
//           the job's error code
//   ignore  gives up the same way and drops the failure
//   abort   ends the program through DeviceHooks::fatal, the printer
//           abandoned first (a print command is ended)
// A printer given up after it stalled or lost the job is abandoned and the
// rest of the job goes nowhere, as after a failed or ignored open; one that
// only refused is tried again with the next band. Without an ask hook a
// failure only sets the error code.
class PrintJob {
 public:
  PrintJob();  // the installed printer and hooks
  PrintJob(Printer& printer, DeviceHooks hooks);
  ~PrintJob();  // ends the job
  PrintJob(const PrintJob&) = delete;
  PrintJob& operator=(const PrintJob&) = delete;

  // Runs every kPrinterWaitTick while the printer is waited for, until the
  // job ends: the report procedure reads the keyboard there.
  void WhileWaiting(std::function<void()> tick);

  // Lets the printer go. True when the job went out, or the user gave up
  // what did not (fail, ignore); false when a failure found no one to ask
  // or an abort came back. Later calls return the same.
  bool End();

  // The last failure that was not ignored: 0 and empty text when none.
  int error_code() const { return error_code_; }
  const std::string& error_text() const { return error_text_; }

 private:
  friend class BandPrinter;
  void Take();
  void Send(std::string_view bytes);
  // Puts a failure to the user; true when the operation is to be retried.
  // A printer given up or aborted after a stall or a lost job is abandoned.
  bool Retry(std::string_view operation, const PrintStatus& status);
  void Abandon();

  Printer& printer_;
  DeviceHooks hooks_;
  std::function<void()> tick_;
  std::unique_ptr<PrinterJob> job_;
  bool taken_ = false;
  bool ended_ = false;
  bool unsettled_ = false;  // a failure no one chose about
  int error_code_ = 0;
  std::string error_text_;
};

}  // namespace numbrook

#endif  // NUMBROOK_SERVICES_PRINTER_PRINT_JOB_H_
