/*
 * Plays a queue of scripted entries as keyboard input and records what the program draws. The
 * builder methods append to the back of the queue and return the backend so that calls chain.
 * ReadKey and PollKey both take from the front through Next, which differs between them only at a
 * pause. The render functions need just a grid, so they work on any recorded frame.
 */
#include "services/virtual/virtual_backend.h"

#include <cstdio>
#include <cstdlib>

#include "services/cells/cp437.h"
#include "services/cells/keys.h"

namespace numbrook {
namespace {

// Reads of an empty script before the program is taken to be stuck.
constexpr int kReadsAfterEnd = 1000;

}  // namespace

VirtualBackend& VirtualBackend::Key(int code) {
  script_.push_back(Entry{code, nullptr});
  return *this;
}

VirtualBackend& VirtualBackend::Keys(std::initializer_list<int> codes) {
  for (int code : codes) Key(code);
  return *this;
}

VirtualBackend& VirtualBackend::Text(std::string_view text) {
  // The cast keeps codes above 127 positive: byte 0xC9 gives 201, not -55 where char is signed.
  for (char c : text) Key(static_cast<unsigned char>(c));
  return *this;
}

VirtualBackend& VirtualBackend::Call(std::function<void()> callback) {
  script_.push_back(Entry{keys::kNone, std::move(callback)});
  return *this;
}

VirtualBackend& VirtualBackend::Pause() {
  script_.push_back(Entry{keys::kNone, nullptr, true});
  return *this;
}

void VirtualBackend::Present(const Grid& grid, const Cursor& cursor) {
  last_ = Frame{grid, cursor};
  presents_.push_back(last_);
}

int VirtualBackend::Next(bool polling) {
  while (!script_.empty()) {
    if (script_.front().pause && polling) return keys::kNone;
    // The entry leaves the queue before its callback runs, so a callback may add keys or read them
    // without meeting itself again.
    Entry entry = std::move(script_.front());
    script_.pop_front();
    if (entry.callback) {
      entry.callback();
      continue;
    }
    if (entry.pause) continue;
    return entry.key;
  }
  return keys::kNone;
}

int VirtualBackend::ReadKey() {
  int key = Next(false);
  // Next(false) drops pauses, so kNone means the queue is empty; a script must not hold kNone as a
  // key.
  if (key != keys::kNone) return key;
  ran_out_ = true;
  // The first 1000 reads past the end return Ctrl-Esc; the 1001st aborts.
  if (++reads_after_end_ > kReadsAfterEnd) {
    std::fprintf(stderr, "virtual backend: the key script ran out and the program kept reading\n");
    std::abort();
  }
  return keys::kCtrlEsc;
}

int VirtualBackend::PollKey() { return Next(true); }

int VirtualBackend::keys_left() const {
  int count = 0;
  for (const Entry& entry : script_) count += entry.callback || entry.pause ? 0 : 1;
  return count;
}

std::vector<std::string> RenderRows(const Grid& grid) {
  std::vector<std::string> rows;
  for (int r = 1; r <= kScreenRows; ++r) rows.push_back(RenderRow(grid, r));
  return rows;
}

std::string RenderRow(const Grid& grid, int row) {
  return RenderText(grid, row, 1, kScreenColumns);
}

std::string RenderText(const Grid& grid, int row, int column, int length) {
  std::string text;
  if (row < 1 || row > kScreenRows) return text;
  // Columns off either edge are left out: column 0 with length 3 gives columns 1 and 2.
  for (int c = column; c < column + length && c <= kScreenColumns; ++c) {
    if (c >= 1) text += cp437::ToUtf8(grid[row - 1][c - 1].ch);
  }
  return text;
}

std::uint8_t AttrAt(const Grid& grid, int row, int column) {
  return grid[row - 1][column - 1].attr;
}

}  // namespace numbrook
