// How long the band engine takes to lay out a full report, and how long
// a report takes to become a PDF.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "services/printer/bands.h"
#include "services/printer/memory_printer.h"
#include "services/printer/pdf.h"
#include "services/printer/printer.h"
#include "services/printer/sample_bands_testing.h"

namespace numbrook {
namespace {

// A run of `range(0)` answers through the bands into memory.
void BM_ReportOfAnswers(benchmark::State& state) {
  int count = static_cast<int>(state.range(0));
  testing::SampleBands sample;
  DeviceHooks hooks;
  std::size_t bytes = 0;
  for (auto _ : state) {
    MemoryPrinter printer;
    BandPrinter report(sample.Layout(), sample.PAGENUMB, sample.LINENUMB, printer, hooks);
    sample.PrintAll(report, count);
    bytes = printer.jobs[0].size();
    benchmark::DoNotOptimize(printer.jobs);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
}
BENCHMARK(BM_ReportOfAnswers)->Arg(20)->Arg(100);

// The printer stream of a 100-answer report (3 pages) laid out on paper.
void BM_LayOutPrint(benchmark::State& state) {
  std::string stream = testing::ExpectedSample(100);
  for (auto _ : state) benchmark::DoNotOptimize(LayOutPrint(stream));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * stream.size()));
}
BENCHMARK(BM_LayOutPrint);

// The same report written as a PDF file, fonts embedded.
void BM_WritePdf(benchmark::State& state) {
  std::string stream = testing::ExpectedSample(100);
  std::filesystem::path dir =
      std::filesystem::temp_directory_path() / ("numbrook-pdf-bench-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  std::string path = (dir / "report.pdf").string();
  for (auto _ : state) {
    std::string written;
    PrintStatus status = WritePdf(stream, path, &written);
    if (!status.ok()) state.SkipWithError(status.text.c_str());
    std::filesystem::remove(written);
  }
  std::filesystem::remove_all(dir);
}
BENCHMARK(BM_WritePdf)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace numbrook

BENCHMARK_MAIN();
