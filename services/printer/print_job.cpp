/*
 * Carries one report to a printer and asks a hook what to do about each failure. Take opens the
 * job, Send writes to it and End releases it, each trying again for as long as Retry returns true.
 * While job_ is null, before Take succeeds or after the job is given up, Send does nothing. The
 * printer and hooks come from the caller or from the installed pair.
 */
#include "services/printer/print_job.h"

#include <algorithm>
#include <utility>

#include "services/platform/before_wait.h"

namespace numbrook {

// ---- installed printer and hooks -------------------------------------------

namespace {

Printer* installed_printer = nullptr;
DeviceHooks installed_hooks;

}  // namespace

Printer* InstallPrinter(Printer* printer) { return std::exchange(installed_printer, printer); }
DeviceHooks InstallDeviceHooks(DeviceHooks hooks) {
  return std::exchange(installed_hooks, std::move(hooks));
}

Printer& InstalledPrinter() {
  if (installed_printer == nullptr) {
    // Built on the first call that finds no installed printer, then kept for later ones.
    static std::unique_ptr<Printer> default_printer = MakePrinter("");
    return *default_printer;
  }
  return *installed_printer;
}

const DeviceHooks& InstalledDeviceHooks() { return installed_hooks; }

// ---- jobs ------------------------------------------------------------------

PrintJob::PrintJob() : PrintJob(InstalledPrinter(), installed_hooks) {}

PrintJob::PrintJob(Printer& printer, DeviceHooks hooks)
    : printer_(printer), hooks_(std::move(hooks)) {}

PrintJob::~PrintJob() { End(); }

void PrintJob::WhileWaiting(std::function<void()> tick) {
  tick_ = std::move(tick);
  if (taken_ && !ended_) printer_.wait().tick = tick_;
}

void PrintJob::Take() {
  if (taken_ || ended_) return;
  taken_ = true;
  printer_.wait().tick = tick_;
  for (;;) {
    PrintStatus status;
    BeforeWaiting();
    job_ = printer_.Open(&status);
    if (job_ != nullptr) return;
    if (status.ok()) status.text = "the printer cannot be opened";
    if (!Retry("OPEN REPORT", status)) return;
  }
}

void PrintJob::Send(std::string_view bytes) {
  while (job_ != nullptr && !bytes.empty()) {
    BeforeWaiting();
    PrintStatus status = job_->Write(bytes);
    if (status.ok()) return;
    // A retry sends only what is left: of 10 bytes with 4 written, the last 6.
    bytes.remove_prefix(std::min(status.written, bytes.size()));
    if (!Retry("PRINT", status)) return;
  }
}

bool PrintJob::End() {
  // A later call, such as the destructor's after an explicit End, only repeats the answer.
  if (ended_) return !unsettled_;
  ended_ = true;
  while (job_ != nullptr) {
    BeforeWaiting();
    PrintStatus status = job_->Release();
    if (status.ok() || !Retry("CLOSE REPORT", status)) break;
  }
  job_.reset();
  // A job that never took the printer leaves the tick alone, as it may belong to another job.
  if (taken_) printer_.wait().tick = nullptr;
  return !unsettled_;
}

void PrintJob::Abandon() {
  if (job_ == nullptr) return;
  job_->Abandon();
  job_.reset();
}

bool PrintJob::Retry(std::string_view operation, const PrintStatus& status) {
  // The cause first: the box cuts what does not fit.
  std::string message = status.text + " - Printer " + printer_.Name();
  DeviceChoice choice = hooks_.ask ? hooks_.ask(message, kEveryDeviceChoice) : DeviceChoice::kFail;
  if (!hooks_.ask) unsettled_ = true;
  if (choice == DeviceChoice::kRetry) return true;
  // With any fault but kRefused the job is given up even on ignore or fail, so later Sends return
  // at once.
  if (choice == DeviceChoice::kAbort || status.fault != PrintFault::kRefused) Abandon();
  if (choice == DeviceChoice::kIgnore) return false;
  if (choice == DeviceChoice::kAbort) {
    // In the program this does not return; a twin's return goes on as fail.
    if (hooks_.fatal) {
      // Out of paper on the memory printer this reads \"ERROR IN PRINT\", then on the next line
      // \"28 No space left on device - Printer memory\".
      hooks_.fatal("ERROR IN " + std::string(operation) + "\n" + std::to_string(status.code) + " " +
                   message);
    }
    unsettled_ = true;
  }
  error_code_ = status.code;
  error_text_ = status.text;
  return false;
}

}  // namespace numbrook
