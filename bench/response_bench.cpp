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
// the cursor changed, so every key here costs a present. The in-memory
// backend keeps every frame it is given (tests look back at them), which
// costs more than the runtime's own work; so each figure is also taken on
// a backend of this file that keeps only the latest frame, as a terminal
// backend does before it compares, which shows the runtime's own share.
// Each benchmark iteration is one batch of 100 cycles on a fresh backend:
// building the key script is outside the timing, opening and closing the
// screen (once a batch) inside it.

#include <benchmark/benchmark.h>

#include <string>
#include <string_view>
#include <vector>

#include "services/cells/keys.h"
#include "services/screen/screen.h"
#include "services/virtual/virtual_backend.h"
#include "values/values.h"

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
    {FieldKind::kEntry,
     6,
     13,
     {PictureKind::kText, 5},
     &g_answer,
     {.left_justify = true},
     0x3F,
     0x1F},
    {FieldKind::kEntry,
     8,
     13,
     {PictureKind::kNumeric, 3},
     &g_number,
     {.num_lock = true},
     0x3F,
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

// Keys from a script, and only the latest frame kept.
class LastFrameBackend final : public Backend {
 public:
  LastFrameBackend& Key(int code) {
    keys_.push_back(code);
    return *this;
  }
  LastFrameBackend& Keys(std::initializer_list<int> codes) {
    keys_.insert(keys_.end(), codes);
    return *this;
  }
  LastFrameBackend& Text(std::string_view text) {
    for (char c : text) keys_.push_back(static_cast<unsigned char>(c));
    return *this;
  }
  void Present(const Grid& grid, const Cursor& cursor) override {
    grid_ = grid;
    cursor_ = cursor;
  }
  int ReadKey() override { return next_ < keys_.size() ? keys_[next_++] : keys::kCtrlEsc; }
  int PollKey() override { return next_ < keys_.size() ? keys_[next_++] : keys::kNone; }
  void Shutdown() override {}

 private:
  std::vector<int> keys_;
  std::size_t next_ = 0;
  Grid grid_;
  Cursor cursor_;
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

template <typename B>
void Batch(benchmark::State& state, void (*script)(B&), int keys_per_cycle) {
  std::int64_t keys = 0;
  for (auto _ : state) {
    state.PauseTiming();
    B backend;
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

template <typename B>
void TypeAndComplete(B& backend) {
  backend.Text("123").Key(keys::kEnter).Text("45").Key(keys::kEnter);
}

template <typename B>
void EditThenComplete(B& backend) {
  backend.Text("123")
      .Keys({keys::kHome, keys::kRight, keys::kDelete, keys::kInsert})
      .Text("9")
      .Keys({keys::kBackspace, keys::kEnd, keys::kEnter})
      .Text("45")
      .Key(keys::kEnter);
}

template <typename B>
void BM_TypeAndComplete(benchmark::State& state) {
  Batch<B>(state, TypeAndComplete<B>, 7);
}
template <typename B>
void BM_EditThenComplete(benchmark::State& state) {
  Batch<B>(state, EditThenComplete<B>, 14);
}

BENCHMARK(BM_TypeAndComplete<VirtualBackend>)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_TypeAndComplete<LastFrameBackend>)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_EditThenComplete<VirtualBackend>)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_EditThenComplete<LastFrameBackend>)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace numbrook

BENCHMARK_MAIN();
