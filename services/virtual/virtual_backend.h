// The in-memory backend that tests drive.
//
// It keeps the grid and cursor of every Present and reads keys from a
// script: key codes, text added as its character codes, callbacks that
// fire when the script reaches them (so a test can look at the screen, or
// change a variable, at a chosen moment of a run), and pauses. Every key
// before a pause counts as already typed: PollKey finds it waiting. Keys
// after a pause arrive later: PollKey reports none until a ReadKey has
// passed the pause (a paste, then a pupil who types on). When the script
// runs out, ReadKey reports Ctrl-Esc, which every procedure takes as "leave
// now", and ran_out() turns true; a program that keeps reading long after
// that is stopped with a message rather than left to spin.
//
// Rendering helpers turn a grid into 25 rows of UTF-8 text (code page 437
// glyphs, so box characters read as ╔═╗ in a test's literal rows) and give
// the attribute at a cell, counted from 1 like the runtime's own API.
//
// RecordingNarrator stands beside it for what a display that says things
// is told: every line, and the prompt in force, which a test reads from a
// callback at a chosen moment of the script.
#ifndef NUMBROOK_SERVICES_VIRTUAL_VIRTUAL_BACKEND_H_
#define NUMBROOK_SERVICES_VIRTUAL_VIRTUAL_BACKEND_H_

#include <cstdint>
#include <deque>
#include <functional>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "services/cells/backend.h"
#include "services/cells/narrator.h"

namespace numbrook {

class VirtualBackend final : public Backend {
 public:
  struct Frame {
    Grid grid;
    Cursor cursor;
  };

  // ---- the key script ----
  VirtualBackend& Key(int code);
  VirtualBackend& Keys(std::initializer_list<int> codes);
  // Each byte of `text` (code page 437) as a typed character.
  VirtualBackend& Text(std::string_view text);
  VirtualBackend& Call(std::function<void()> callback);
  VirtualBackend& Pause();

  // ---- Backend ----
  void Present(const Grid& grid, const Cursor& cursor) override;
  int ReadKey() override;
  int PollKey() override;
  void Shutdown() override { ++shutdowns_; }

  // ---- what happened ----
  bool ran_out() const { return ran_out_; }
  // Keys still in the script (callbacks not counted).
  int keys_left() const;
  int shutdowns() const { return shutdowns_; }
  const std::vector<Frame>& presents() const { return presents_; }
  // The last presented grid and cursor (blank before the first Present).
  const Grid& screen() const { return last_.grid; }
  const Cursor& cursor() const { return last_.cursor; }

 private:
  struct Entry {
    int key = 0;
    std::function<void()> callback;
    bool pause = false;
  };
  // The next key of the script, firing callbacks on the way; kNone at the
  // end, and when polling at a pause (which then stays).
  int Next(bool polling);

  std::deque<Entry> script_;
  std::vector<Frame> presents_;
  Frame last_;
  bool ran_out_ = false;
  int reads_after_end_ = 0;
  int shutdowns_ = 0;
};

class RecordingNarrator final : public Narrator {
 public:
  void Line(std::string_view text) override { lines.emplace_back(text); }
  void SetPrompt(const Prompt& next) override { prompt = next; }

  std::vector<std::string> lines;
  Prompt prompt;
};

// The grid as 25 rows of UTF-8 text, trailing blanks kept (80 glyphs each).
std::vector<std::string> RenderRows(const Grid& grid);
// One row, counted from 1.
std::string RenderRow(const Grid& grid, int row);
// Columns `column` to `column + length - 1` of a row, all counted from 1.
std::string RenderText(const Grid& grid, int row, int column, int length);
// The attribute at a cell, counted from 1.
std::uint8_t AttrAt(const Grid& grid, int row, int column);

}  // namespace numbrook

#endif  // NUMBROOK_SERVICES_VIRTUAL_VIRTUAL_BACKEND_H_
