/*
 * Shows a help topic in a framed window over the current screen and runs its key loop until a
 * closing key. ShowHelp saves the cells and cursor before anything is drawn, gets the topic
 * through LookUp, then alternates DrawHelp with a key read, while Scrolled turns each key into the
 * next first line. The file's text and the flag that it was tried live in the shared Runtime, so
 * later calls reuse them.
 */
#include "services/screen/help_window.h"

#include <algorithm>
#include <string>

#include "services/cells/colours.h"
#include "services/cells/keys.h"
#include "services/screen/help.h"
#include "services/screen/narration.h"
#include "services/screen/runtime.h"

namespace numbrook {
namespace {

// 0-based screen cells of the window.
constexpr int kHelpTop = 2;
constexpr int kHelpLeft = 4;
constexpr int kHelpRows = 21;
constexpr int kHelpColumns = 72;
// The frame's top and bottom edges take two rows, leaving 19 for text.
constexpr int kHelpTextRows = kHelpRows - 2;
// An edge and a blank on each side take four columns, leaving 68.
constexpr int kHelpTextColumns = kHelpColumns - 4;
constexpr std::uint8_t kHelpColour = kWhiteOnBlue;

void DrawHelp(const HelpTopic& topic, std::string_view name, int first) {
  CellGrid& cells = R().cells;
  Area area = Clipped(kHelpTop, kHelpLeft, kHelpRows, kHelpColumns);
  cells.Fill(area, kHelpColour);
  cells.DrawFrame(kHelpTop, kHelpLeft, kHelpRows, kHelpColumns, true, kHelpColour);
  std::string title = " Help: " + std::string(name) + " ";
  // Centres the title: " Help: NAME " has 12 characters, so it starts (72 - 12) / 2 = 30 columns
  // in from the left edge.
  cells.PutText(kHelpTop, kHelpLeft + (kHelpColumns - static_cast<int>(title.size())) / 2, title,
                kHelpColour);
  if (!topic.error.empty()) {
    cells.PutText(kHelpTop + 1, kHelpLeft + 2, topic.error.substr(0, kHelpTextColumns),
                  kHelpColour);
  }
  for (int i = 0; i < kHelpTextRows; ++i) {
    const std::size_t line = static_cast<std::size_t>(first) + static_cast<std::size_t>(i);
    if (line >= topic.lines.size()) break;
    cells.PutText(kHelpTop + 1 + i, kHelpLeft + 2, topic.lines[line].substr(0, kHelpTextColumns),
                  kHelpColour);
  }
  const bool scrolls = static_cast<int>(topic.lines.size()) > kHelpTextRows;
  std::string footer =
      scrolls ? " Up/Down/PgUp/PgDn scroll, Esc closes help " : " Esc closes help ";
  cells.PutText(kHelpTop + kHelpRows - 1,
                kHelpLeft + (kHelpColumns - static_cast<int>(footer.size())) / 2, footer,
                kHelpColour);
}

HelpTopic LookUp(std::string_view name) {
  Runtime& rt = R();
  if (!rt.help_read) {
    rt.help_text = ReadHelpFile(rt.help_path);
    // Set even when reading failed, so an unreadable file is not tried again at each F1 and its
    // message simply repeats.
    rt.help_read = true;
  }
  return rt.help_text ? FindHelpTopic(*rt.help_text, name) : UnreadableHelpFile(rt.help_path);
}

// The first line shown after `key`, or -1 when the key closes the window.
int Scrolled(int key, int first, int last_first) {
  switch (key) {
    case keys::kEsc:
    case keys::kF1:
    case keys::kCtrlEsc:
      return -1;
    case keys::kUp:
      return std::max(0, first - 1);
    case keys::kDown:
    case keys::kEnter:
      return std::min(last_first, first + 1);
    case keys::kPageUp:
      // A page moves 18 rows, one less than the window shows, so one line stays in view as a link.
      return std::max(0, first - (kHelpTextRows - 1));
    case keys::kPageDown:
    case ' ':
      return std::min(last_first, first + kHelpTextRows - 1);
    case keys::kHome:
      return 0;
    case keys::kEnd:
      return last_first;
    default:
      return first;
  }
}

}  // namespace

int ShowHelp(std::string_view name) {
  Runtime& rt = R();
  const Grid beneath = rt.cells.grid();
  const Cursor cursor = rt.cells.cursor();
  const HelpTopic topic = LookUp(name);
  const int last_first = std::max(0, static_cast<int>(topic.lines.size()) - kHelpTextRows);
  SoundRefusal();
  rt.cells.HideCursor();
  narration::HelpShown(name, topic);
  int key = keys::kNone;
  // Scrolled's -1 ends the loop, and `key` still holds the closing key for the return below.
  for (int first = 0; first >= 0; first = Scrolled(key, first, last_first)) {
    DrawHelp(topic, name, first);
    PresentIfDirty();
    narration::KeyAwaited();
    key = BackendReadKey();
  }
  rt.cells.RestoreAll(beneath, cursor);
  narration::HelpClosed();
  return key == keys::kCtrlEsc ? key : keys::kNone;
}

}  // namespace numbrook
