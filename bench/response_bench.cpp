// Keys per second through the screen runtime: Accept, the field rules and a
// repaint on the in-memory backend for every key.
//
// A small screen like the work screen (a frame, two counters written at
// every cycle, a placeholder, a 5-wide text answer, a 3-wide number and a
// closing placeholder) runs a loop like the drill's: write the counters,
// alert Ctrl-Enter and Ctrl-Esc, Accept, act on the completed field. Each
// cycle types three characters and Enter into the answer and two digits
// and Enter into the number: 7 keys, two completed entries. A second
// benchmark edits in place (Home, Right, Delete, Insert, a character,
// Backspace, End) before completing, for the editing keys' share.
//
// The runtime presents the grid before every key it reads when a cell or
// the cursor changed, so every key here costs a present, which the
// in-memory backend keeps (a copy of the grid). Each benchmark iteration is
// one batch of cycles on a fresh backend, so the kept frames stay bounded;
// building the key script and opening the screen are outside the timing.

#include <benchmark/benchmark.h>

#include <string>

#include "services/screen/keys.h"
#include "services/screen/screen.h"
#include "services/virtual/virtual_backend.h"
#include "shell/values/values.h"

namespace numbrook {
namespace {

constexpr int kCyclesPerBatch = 100;

Text<5> g_answer;
Short g_number;
Short g_right;
Short g_attempts;

constexpr BoxDesc kBoxes[] = {{1, 1, 12, 40, true}};
constexpr TextDesc kTexts[] = {
    {3, 5, "right answers:"},
    {3, 24, "attempts:"},
    {6, 5, "answer:"},
    {8, 5, "number:"},
    {11, 8, "F1 for help, Esc to quit."},
};
constexpr Picture kCount{PictureKind::kNumeric, 3};
const ElementDesc kElements[] = {
    {3, 20, kCount, &g_right},
    {3, 34, kCount, &g_attempts},
};
const FieldDesc kFields[] = {
    {FieldKind::kPlaceholder, 10, 39, {}, nullptr, {}},
    {FieldKind::kEntry, 6, 13, {PictureKind::kText, 5}, &g_answer, {.left_justify = true}, 0x3F,
     0x1F},
    {FieldKind::kEntry, 8, 13, {PictureKind::kNumeric, 3}, &g_number, {.num_lock = true}, 0x3F,
     0x1F},
    {FieldKind::kPlaceholder, 10, 40, {}, nullptr, {}},
};
const ScreenDesc kScreen = {
    .rows = 12,
    .columns = 40,
    .top = 5,
    .left = 20,
    .colour = 0x3F,
    .help = "BENCH",
    .boxes = kBoxes,
    .texts = kTexts,
    .elements = kElements,
    .fields = kFields,
};

// The drill-like loop until the script's Ctrl-Esc; returns the cycles run.
int RunCycles() {
  ScreenScope screen = OpenScreen(kScreen);
  SetCursorHidden();
  DisplayFields();
  int completed = 0;
  for (;;) {
    DisplayElement(1);
    DisplayElement(2);
    AlertKeys();
    AlertKey(keys::kCtrlEnter);
    AlertKey(keys::kCtrlEsc);
    Accept();
    if (LastKey() == keys::kCtrlEsc) return completed;
    if (CompletedField() == 2) g_right = g_right + 1;
    if (CompletedField() == 3) {
      g_attempts = g_attempts + 1;
      ++completed;
      SelectField(1);
    }
  }
}

void Batch(benchmark::State& state, void (*script)(VirtualBackend&), int keys_per_cycle) {
  std::int64_t keys = 0;
  for (auto _ : state) {
    state.PauseTiming();
    VirtualBackend backend;
    for (int i = 0; i < kCyclesPerBatch; ++i) script(backend);
    backend.Key(keys::kCtrlEsc);
    StartScreen(&backend);
    g_right = 0;
    g_attempts = 0;
    state.ResumeTiming();
    const int cycles = RunCycles();
    state.PauseTiming();
    StopScreen();
    if (cycles != kCyclesPerBatch || g_right != kCyclesPerBatch) {
      state.SkipWithError("a cycle did not complete both entries");
      break;
    }
    keys += static_cast<std::int64_t>(cycles) * keys_per_cycle;
    state.ResumeTiming();
  }
  state.SetItemsProcessed(keys);
  state.counters["keys_per_cycle"] = keys_per_cycle;
}

void TypeAndComplete(VirtualBackend& backend) {
  backend.Text("123").Key(keys::kEnter).Text("45").Key(keys::kEnter);
}

void EditThenComplete(VirtualBackend& backend) {
  backend.Text("123")
      .Keys({keys::kHome, keys::kRight, keys::kDelete, keys::kInsert})
      .Text("9")
      .Keys({keys::kBackspace, keys::kEnd, keys::kEnter})
      .Text("45")
      .Key(keys::kEnter);
}

void BM_TypeAndComplete(benchmark::State& state) { Batch(state, TypeAndComplete, 7); }
void BM_EditThenComplete(benchmark::State& state) { Batch(state, EditThenComplete, 14); }

BENCHMARK(BM_TypeAndComplete)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_EditThenComplete)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace numbrook

BENCHMARK_MAIN();
