// Test twin of a printer: keeps every job's bytes in memory, and fails on
// request the way SQLite's fault injection does, by count.
#ifndef NUMBROOK_SERVICES_PRINTER_MEMORY_PRINTER_H_
#define NUMBROOK_SERVICES_PRINTER_MEMORY_PRINTER_H_

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "services/printer/printer.h"

namespace numbrook {

class MemoryPrinter final : public Printer {
 public:
  std::unique_ptr<PrinterJob> Open(PrintStatus* status) override;
  std::string Name() const override { return "memory"; }

  // All bytes written so far, over all jobs, and each job's own bytes.
  std::string AllBytes() const;
  std::vector<std::string> jobs;
  int open_jobs = 0;  // jobs opened and neither released nor abandoned
  int released_jobs = 0;
  int abandoned_jobs = 0;

  // Fault injection. Each failure is reported with `fail_code` (an errno)
  // and `fail_fault`.
  int fail_opens = 0;                // the next this many Open calls fail
  int fail_write_at = 0;             // the Nth Write call (counted in `writes`) fails...
  int fail_writes = 1;               // ...and so do the next ones, this many in all
  std::size_t fail_after_bytes = 0;  // a failing write still sends this many bytes
  int fail_releases = 0;             // the next this many Release calls fail
  int fail_code = 28;                // ENOSPC: out of paper
  PrintFault fail_fault = PrintFault::kRefused;
  int writes = 0;  // Write calls seen
};

}  // namespace numbrook

#endif  // NUMBROOK_SERVICES_PRINTER_MEMORY_PRINTER_H_
