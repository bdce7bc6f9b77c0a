// The screen runtime: one grid, a stack of open screens, and the field
// rules that Accept runs.
//
// Every open screen is a frame that owns what was beneath its window and its
// own entry state (current and completed field, last key, menu choice,
// select all, alerted keys), so a screen that comes back after a nested one
// closes carries on exactly where it was. Frame 0 is the bare screen that
// exists before any window opens.
//
// Nothing reaches the backend except Present (only when a cell or the
// cursor changed since the last one, and only before the program waits: on
// a key, or on a service through the wait hook) and the key reads.
#include "services/screen/screen.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <optional>
#include <string>
#include <vector>

#include "services/platform/before_wait.h"
#include "services/platform/speaker.h"
#include "services/screen/help.h"
#include "services/screen/keys.h"
#include "services/screen/narration.h"
#include "services/screen/picture.h"
#include "values/values.h"

namespace numbrook {
namespace {

// The most keys one screen can have alerted; AlertKey ignores further ones.
constexpr int kMaxAlerts = 16;
constexpr std::uint8_t kDefaultColour = 0x07;

// The help window: 21 rows by 72 columns from screen row 3, column 5.
constexpr int kHelpTop = 2;
constexpr int kHelpLeft = 4;
constexpr int kHelpRows = 21;
constexpr int kHelpColumns = 72;
// The frame takes the first and last row, which leaves 19 for text. Text starts two columns in and
// stops two short of the right edge, which leaves 68 columns.
constexpr int kHelpTextRows = kHelpRows - 2;
constexpr int kHelpTextColumns = kHelpColumns - 4;
constexpr std::uint8_t kHelpColour = 0x1F;

// The stop box and the choice box: white on red, so they cannot be missed.
constexpr std::uint8_t kBoxColour = 0x4F;
constexpr std::uint8_t kChoiceHighlight = 0x70;
// With the two quotes that StopBox adds, 46 characters become 48, which fit between the edges of
// its 52-column box.
constexpr int kStopMessageLength = 46;
constexpr std::string_view kStopPrompt = "Press Esc to quit program, Enter to continue";

struct FieldState {
  std::string text;    // entries: the cells as shown; menus: the value area
  int highlight = 0;   // menus: the highlighted item, from 0
  // UpdateVariables skips a field until this is set, so the blanks that OpenScreen puts in a field
  // never overwrite its variable.
  bool shown = false;  // the field has shown its variable at least once
};

// A rectangle of the screen, 0-based, clipped to the grid.
struct Area {
  int top = 0;
  int left = 0;
  int rows = 0;
  int columns = 0;
};

// The state of one open screen. The area is 0-based, while field numbers, rows and columns in the
// description count from 1. `fields` runs parallel to `desc->fields`. `desc` is null only in the
// bare bottom frame and otherwise points at the caller's description, which must outlive the
// frame.
struct Frame {
  const ScreenDesc* desc = nullptr;
  Area area;
  std::vector<Cell> beneath;
  std::vector<FieldState> fields;
  // The field where the next Accept starts; `completed` is the one the last Accept finished, or 0
  // when there was none.
  int current = 1;
  int completed = 0;
  int last_key = 0;
  // Counts from 1, so that 0 can say that the last Accept chose no item.
  int menu_choice = 0;
  bool select_all = false;
  std::vector<int> alerts;
};

struct Runtime {
  Backend* backend = nullptr;
  Grid grid;
  Cursor cursor;
  // Starts true so that the first wait sends the grid even if nothing has been drawn.
  bool dirty = true;
  bool override_on = false;
  // A refused key's tone not yet sounded: keys refused together (already
  // waiting when it would start) share one.
  bool refusal_pending = false;
  std::uint8_t override_colour = kDefaultColour;
  std::string help_path;
  // The help file's text, read at the first F1 and kept (nothing when it
  // could not be read).
  bool help_read = false;
  std::optional<std::string> help_text;
  // A deque keeps references to frames valid while nested screens open
  // above them (a procedure may open one from inside a key read).
  std::deque<Frame> frames{Frame{}};
};

Runtime& R() {
  static Runtime runtime;
  return runtime;
}

// Closing a screen never removes the bare bottom frame, so there is always one to return.
Frame& Top() { return R().frames.back(); }

// ---- cells -------------------------------------------------------------------

std::uint8_t Drawn(std::uint8_t colour) { return R().override_on ? R().override_colour : colour; }

// Cells off the screen are dropped, so callers may draw over the edge. Only a cell that really
// differs makes the grid dirty, which lets the entry loops redraw their field for every key
// without sending a frame each time.
void Put(int row, int column, std::uint8_t ch, std::uint8_t colour) {
  if (row < 0 || row >= kScreenRows || column < 0 || column >= kScreenColumns) return;
  Cell cell{ch, Drawn(colour)};
  Cell& target = R().grid[row][column];
  if (target != cell) {
    target = cell;
    R().dirty = true;
  }
}

void PutText(int row, int column, std::string_view text, std::uint8_t colour) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    Put(row, column + static_cast<int>(i), static_cast<std::uint8_t>(text[i]), colour);
  }
}

void Fill(const Area& area, std::uint8_t colour) {
  for (int r = area.top; r < area.top + area.rows; ++r) {
    for (int c = area.left; c < area.left + area.columns; ++c) Put(r, c, ' ', colour);
  }
}

void SetCursor(Cursor cursor) {
  // Hidden cursors are all made the same value, so hiding one that is already hidden never counts
  // as a change.
  if (!cursor.visible) cursor = Cursor{};
  if (R().cursor != cursor) {
    R().cursor = cursor;
    R().dirty = true;
  }
}

void HideCursor() { SetCursor(Cursor{}); }

// Clamps both ends and takes the size from the difference, so a part off the screen is cut away
// and not moved in. Top -1 with 5 rows ends before row 4, which gives top 0 and 4 rows.
Area Clipped(int top, int left, int rows, int columns) {
  Area area;
  area.top = std::clamp(top, 0, kScreenRows);
  area.left = std::clamp(left, 0, kScreenColumns);
  area.rows = std::clamp(top + rows, 0, kScreenRows) - area.top;
  area.columns = std::clamp(left + columns, 0, kScreenColumns) - area.left;
  // Only a negative size asked for by the caller can get here below zero.
  if (area.rows < 0) area.rows = 0;
  if (area.columns < 0) area.columns = 0;
  return area;
}

// Copies row by row from the top left. Restore walks in the same order, so it must be given the
// same area.
std::vector<Cell> Save(const Area& area) {
  std::vector<Cell> cells;
  cells.reserve(static_cast<std::size_t>(area.rows) * area.columns);
  for (int r = area.top; r < area.top + area.rows; ++r) {
    for (int c = area.left; c < area.left + area.columns; ++c) cells.push_back(R().grid[r][c]);
  }
  return cells;
}

// Writes the grid directly instead of through Put, because a colour override must not recolour the
// cells that come back. Equal cells are left alone so that they cause no frame.
void Restore(const Area& area, const std::vector<Cell>& cells) {
  std::size_t i = 0;
  for (int r = area.top; r < area.top + area.rows; ++r) {
    for (int c = area.left; c < area.left + area.columns; ++c) {
      Cell& target = R().grid[r][c];
      if (target != cells[i]) {
        target = cells[i];
        R().dirty = true;
      }
      ++i;
    }
  }
}

// A frame at 0-based screen cells: corners and edges only.
void DrawFrame(int top, int left, int rows, int columns, bool double_line, std::uint8_t colour) {
  // With fewer than two rows or columns the corners would fall on each other.
  if (rows < 2 || columns < 2) return;
  const std::uint8_t h = double_line ? 0xCD : 0xC4;
  const std::uint8_t v = double_line ? 0xBA : 0xB3;
  const int bottom = top + rows - 1;
  const int right = left + columns - 1;
  Put(top, left, double_line ? 0xC9 : 0xDA, colour);
  Put(top, right, double_line ? 0xBB : 0xBF, colour);
  Put(bottom, left, double_line ? 0xC8 : 0xC0, colour);
  Put(bottom, right, double_line ? 0xBC : 0xD9, colour);
  for (int c = left + 1; c < right; ++c) {
    Put(top, c, h, colour);
    Put(bottom, c, h, colour);
  }
  for (int r = top + 1; r < bottom; ++r) {
    Put(r, left, v, colour);
    Put(r, right, v, colour);
  }
}

std::uint8_t CurrentColour() {
  const Frame& top = Top();
  return top.desc ? top.desc->colour : kDefaultColour;
}

void PresentIfDirty() {
  Runtime& rt = R();
  if (rt.dirty && rt.backend) {
    rt.backend->Present(rt.grid, rt.cursor);
    // Cleared only after the backend has the grid; without a backend the change stays pending.
    rt.dirty = false;
  }
}

// A refused key: its tone waits until no more keys are waiting, so a paste
// into a full field sounds once instead of once for every character.
void Refuse() { R().refusal_pending = true; }

void SoundRefusal() {
  if (!R().refusal_pending) return;
  R().refusal_pending = false;
  Tone();
}

// ---- help --------------------------------------------------------------------

void DrawHelp(const HelpTopic& topic, std::string_view name, int first) {
  // The whole window is drawn again for each step, and the fill wipes the page before it, so a
  // shorter line leaves no remains of a longer one.
  Area area = Clipped(kHelpTop, kHelpLeft, kHelpRows, kHelpColumns);
  Fill(area, kHelpColour);
  DrawFrame(kHelpTop, kHelpLeft, kHelpRows, kHelpColumns, true, kHelpColour);
  std::string title = " Help: " + std::string(name) + " ";
  // Drawn after the frame, so the title replaces part of the top edge. A title of 12 characters
  // starts (72 - 12) / 2 = 30 columns in.
  PutText(kHelpTop, kHelpLeft + (kHelpColumns - static_cast<int>(title.size())) / 2, title,
          kHelpColour);
  if (!topic.error.empty()) {
    PutText(kHelpTop + 1, kHelpLeft + 2, topic.error.substr(0, kHelpTextColumns), kHelpColour);
  }
  for (int i = 0; i < kHelpTextRows; ++i) {
    std::size_t line = static_cast<std::size_t>(first + i);
    if (line >= topic.lines.size()) break;
    PutText(kHelpTop + 1 + i, kHelpLeft + 2, topic.lines[line].substr(0, kHelpTextColumns),
            kHelpColour);
  }
  // With 19 lines or fewer there is nothing to scroll, and the footer names only Esc.
  const bool scrolls = static_cast<int>(topic.lines.size()) > kHelpTextRows;
  std::string footer =
      scrolls ? " Up/Down/PgUp/PgDn scroll, Esc closes help " : " Esc closes help ";
  PutText(kHelpTop + kHelpRows - 1,
          kHelpLeft + (kHelpColumns - static_cast<int>(footer.size())) / 2, footer, kHelpColour);
}

// Shows a topic over the screen until Esc or F1, then gives back exactly
// what was beneath. Ctrl-Esc also closes the window and is handed on, so
// that it still leaves the procedure at once.
int ShowHelp(std::string_view name) {
  Runtime& rt = R();
  const Grid beneath = rt.grid;
  const Cursor cursor = rt.cursor;
  // The flag is separate from the text so that a file that could not be read is not tried again at
  // every F1.
  if (!rt.help_read) {
    rt.help_text = ReadHelpFile(rt.help_path);
    rt.help_read = true;
  }
  const HelpTopic topic =
      rt.help_text ? FindHelpTopic(*rt.help_text, name) : UnreadableHelpFile(rt.help_path);
  // The highest line that may stand at the top: 30 lines give 11, so the last page is full, and 10
  // lines give 0, so a short topic cannot move.
  const int last_first = std::max(0, static_cast<int>(topic.lines.size()) - kHelpTextRows);
  int first = 0;
  int handed_on = keys::kNone;
  // The tone belongs to a key refused before F1. The loop below reads the backend itself, so a
  // tone still due would otherwise wait until the window has closed.
  SoundRefusal();
  HideCursor();
  narration::HelpShown(name, topic);
  for (bool open = true; open;) {
    DrawHelp(topic, name, first);
    PresentIfDirty();
    narration::KeyAwaited();
    // Not read through ReadUserKey, since that would open a second help window on F1 where this
    // one has to close. Without a backend, Ctrl-Esc ends the loop at once.
    int key = rt.backend ? rt.backend->ReadKey() : keys::kCtrlEsc;
    switch (key) {
      case keys::kEsc:
      case keys::kF1:
        open = false;
        break;
      case keys::kCtrlEsc:
        handed_on = key;
        open = false;
        break;
      case keys::kUp:
        --first;
        break;
      case keys::kDown:
      case keys::kEnter:
        ++first;
        break;
      case keys::kPageUp:
        // A page moves by 18 of the 19 rows, so one line stays in view.
        first -= kHelpTextRows - 1;
        break;
      case keys::kPageDown:
      case ' ':
        first += kHelpTextRows - 1;
        break;
      case keys::kHome:
        first = 0;
        break;
      case keys::kEnd:
        first = last_first;
        break;
      default:
        break;
    }
    first = std::clamp(first, 0, last_first);
  }
  rt.grid = beneath;
  rt.cursor = cursor;
  // The grid was replaced as a whole without comparing cells, so the change has to be marked by
  // hand.
  rt.dirty = true;
  return handed_on;
}

// The next key for the user's eyes. A key already waiting behind a refused
// one is taken at once; otherwise the refusal sounds, the screen is
// presented and the key awaited. F1 shows help (never returned), and a
// resize is the backend's own business.
int ReadUserKey(std::string_view help) {
  for (;;) {
    int key = keys::kNone;
    // Polled only while a tone is due. A key found here is taken without a sound, and the tone
    // stays due until the poll comes back empty.
    if (R().refusal_pending && R().backend) key = R().backend->PollKey();
    if (key == keys::kNone) {
      SoundRefusal();
      PresentIfDirty();
      narration::KeyAwaited();
      key = R().backend ? R().backend->ReadKey() : keys::kCtrlEsc;
    }
    if (key == keys::kF1) {
      key = ShowHelp(help);
      // kNone says the help was closed with Esc or F1. Ctrl-Esc falls through and is returned like
      // a typed key.
      if (key == keys::kNone) continue;
    }
    if (key == keys::kNone || key == keys::kResize) continue;
    return key;
  }
}

std::string_view ScreenHelp() {
  const Frame& top = Top();
  return top.desc ? top.desc->help : std::string_view();
}

// ---- fields ------------------------------------------------------------------

enum class Outcome { kForward, kBack };

// The window's place and the field's place both count from 1, so each loses one. A window at row 3
// with a field in row 2 gives 3 - 1 + 2 - 1 = 3, the fourth row counted from 0.
int ScreenRow(const Frame& frame, int row) { return frame.desc->top - 1 + row - 1; }
int ScreenColumn(const Frame& frame, int column) { return frame.desc->left - 1 + column - 1; }

// Colour 0 in a description stands for the window's own colour, so a field cannot ask for black on
// black.
std::uint8_t OrWindow(std::uint8_t colour, const Frame& frame) {
  return colour != 0 ? colour : frame.desc->colour;
}

bool IsAlerted(const Frame& frame, int key) {
  return std::find(frame.alerts.begin(), frame.alerts.end(), key) != frame.alerts.end();
}

std::string_view FieldHelp(const FieldDesc& field) {
  return field.help.empty() ? ScreenHelp() : field.help;
}

// Draws just the cells of the text, so `state.text` must keep the full width of the field or old
// characters would stay behind it.
void DrawEntry(const Frame& frame, const FieldDesc& field, const FieldState& state, bool active) {
  PutText(ScreenRow(frame, field.row), ScreenColumn(frame, field.column), state.text,
          OrWindow(active ? field.active_colour : field.colour, frame));
}

void DrawMenu(const Frame& frame, const FieldDesc& field, const FieldState& state, bool active) {
  PutText(ScreenRow(frame, field.row), ScreenColumn(frame, field.column), state.text,
          OrWindow(active ? field.active_colour : field.colour, frame));
  for (std::size_t i = 0; i < field.items.size(); ++i) {
    const MenuItemDesc& item = field.items[i];
    // An item is lit only while the menu has the entry; a menu that was left shows all its items
    // in the plain colour.
    bool lit = active && static_cast<int>(i) == state.highlight;
    PutText(ScreenRow(frame, item.row), ScreenColumn(frame, item.column), item.text,
            OrWindow(lit ? field.highlight_colour : field.item_colour, frame));
  }
}

std::string MenuValueText(const FieldDesc& field) {
  int width = PictureWidth(field.picture);
  // A picture without width means that the menu has no value area, and the empty text then draws
  // nothing.
  if (width <= 0) return {};
  return field.variable ? PictureText(field.picture, *field.variable) : std::string(width, ' ');
}

// The item whose text equals the variable, else the first.
int MatchingItem(const FieldDesc& field) {
  if (!field.variable) return 0;
  std::string value = field.variable->AsText();
  for (std::size_t i = 0; i < field.items.size(); ++i) {
    if (TextsEqual(value, field.items[i].text)) return static_cast<int>(i);
  }
  return 0;
}

// Where the cursor goes when entry reaches a field: after the text of a
// text or number, on the first place of a time or date.
int StartPosition(const Picture& picture, const std::string& text) {
  // A time or date starts at 0. "Alice" in 7 cells gives 5, and a text that fills its field gives
  // the width itself, one past the last cell.
  if (!PictureTemplate(picture).empty()) return 0;
  std::size_t last = text.find_last_not_of(' ');
  return last == std::string::npos ? 0 : static_cast<int>(last) + 1;
}

int NextPlace(const Picture& picture, int pos, int width) {
  // Steps over the separators. In hh:mm it goes from 1 past the colon at 2 to 3, and from 4 to 5,
  // the width, which means that the text is full.
  do {
    ++pos;
  } while (pos < width && !IsPlace(picture, pos));
  return std::min(pos, width);
}

// The place before `pos`, or -1 when there is none.
int PreviousPlace(const Picture& picture, int pos) {
  do {
    --pos;
  } while (pos >= 0 && !IsPlace(picture, pos));
  return pos;
}

// Looks at one character only. Whether the whole text makes a value is left to StorePicture when
// the field is completed.
bool AcceptsCharacter(const Picture& picture, int key) {
  switch (picture.kind) {
    case PictureKind::kNumeric:
      return (key >= '0' && key <= '9') || key == '+' || key == '-' || key == '.' || key == ' ';
    case PictureKind::kTime:
    case PictureKind::kDate:
      return key >= '0' && key <= '9';
    default:
      return true;
  }
}

// The text an entry starts from when the first typed key replaces it.
std::string EmptyText(const Picture& picture, int width) {
  std::string text(PictureTemplate(picture));
  if (text.empty()) return std::string(width, ' ');
  // A 9 in the template marks a place for a digit, so 99:99 becomes two blanks, the colon and two
  // blanks.
  for (char& c : text) {
    if (c == '9') c = ' ';
  }
  return text;
}

// Runs one entry field from the first display until it is left. The keys edit `state.text` alone;
// the variable changes only through `store`, on Enter, Down or Tab or when everything is selected.
// The result tells Accept whether the field was completed or the user goes back. A field without
// width is passed over as completed.
Outcome RunEntry(Frame& frame, int number) {
  const FieldDesc& field = frame.desc->fields[number - 1];
  FieldState& state = frame.fields[number - 1];
  const Picture& picture = field.picture;
  const int width = PictureWidth(picture);
  if (width <= 0) return Outcome::kForward;
  state.text = field.variable ? PictureText(picture, *field.variable) : std::string(width, ' ');
  state.shown = true;
  auto store = [&]() {
    // A field without a variable has nowhere to store, which counts as success.
    return !field.variable ||
           StorePicture(picture, state.text, field.options.left_justify, *field.variable);
  };
  auto finish = [&]() {
    // Shows the variable again instead of the typed text, so the field ends in the picture's own
    // form: "-7 " typed in three cells becomes " -7".
    if (field.variable) state.text = PictureText(picture, *field.variable);
    HideCursor();
    DrawEntry(frame, field, state, false);
  };

  // With everything selected the field completes without a key. A blank required field or a value
  // the picture refuses ends that for the whole screen and goes on to normal entry below; only the
  // refused value sounds the tone.
  if (frame.select_all) {
    if (field.options.required && IsBlankOrZero(picture, state.text)) {
      frame.select_all = false;
    } else if (!store()) {
      frame.select_all = false;
      Refuse();
    } else {
      finish();
      return Outcome::kForward;
    }
  }

  const std::string original = state.text;
  const bool places = !PictureTemplate(picture).empty();
  // While this is true, the first character typed replaces the old text. Moving or editing keys
  // clear it, so the text is then changed in place.
  bool fresh = true;
  // Inserting would push digits across the separators, so times and dates always overwrite.
  bool insert = field.options.insert_mode && !places;
  int pos = StartPosition(picture, state.text);
  const int row = ScreenRow(frame, field.row);
  const int column = ScreenColumn(frame, field.column);

  for (;;) {
    DrawEntry(frame, field, state, true);
    // `pos` may be the width, one past the last cell; the cursor is then shown on the last cell.
    SetCursor(Cursor{true, row, column + std::min(pos, width - 1)});
    narration::EntryFocused(*frame.desc, field, state.text);
    const int key = ReadUserKey(FieldHelp(field));
    // Tested before the switch, so an alerted Enter or Esc loses its usual meaning, and neither
    // the required check nor `store` runs.
    if (IsAlerted(frame, key)) {
      // Ends the field like Enter, but the typed text stays in the field
      // only, for UpdateVariables to take.
      frame.last_key = key;
      HideCursor();
      // Drawn directly instead of through `finish`, which would load the variable again and lose
      // the typed text.
      DrawEntry(frame, field, state, false);
      return Outcome::kForward;
    }
    switch (key) {
      case keys::kEnter:
      case keys::kDown:
      case keys::kTab:
        // The break leaves only the switch, so the user stays in the field. A blank required field
        // gives no tone.
        if (field.options.required && IsBlankOrZero(picture, state.text)) break;
        if (!store()) {
          Refuse();
          break;
        }
        frame.last_key = key;
        finish();
        return Outcome::kForward;
      case keys::kEsc:
        // After an edit the first Esc only brings the old text back, and the loop goes on. The
        // next one, with nothing left to undo, leaves the field backwards.
        if (state.text != original) {
          state.text = original;
          fresh = true;
          pos = StartPosition(picture, state.text);
          break;
        }
        frame.last_key = key;
        finish();
        return Outcome::kBack;
      case keys::kUp:
      case keys::kShiftTab:
        // Unlike Esc, these keys drop the edit and leave in one step.
        state.text = original;
        frame.last_key = key;
        finish();
        return Outcome::kBack;
      case keys::kLeft: {
        fresh = false;
        int previous = PreviousPlace(picture, pos);
        if (previous >= 0) pos = previous;
        break;
      }
      case keys::kRight:
        fresh = false;
        pos = NextPlace(picture, pos, width);
        // In a time or date the cursor has to stay on a digit, so stepping past the last place
        // goes back to it. A text may have the cursor behind its last cell.
        if (places && pos >= width) pos = PreviousPlace(picture, width);
        break;
      case keys::kHome:
        fresh = false;
        pos = 0;
        break;
      case keys::kEnd:
        fresh = false;
        // In a text or number End goes behind the last character that is not blank, not to the end
        // of the field.
        pos = places ? PreviousPlace(picture, width) : StartPosition(picture, state.text);
        break;
      case keys::kInsert:
        fresh = false;
        insert = !insert && !places;
        break;
      case keys::kBackspace: {
        fresh = false;
        int previous = PreviousPlace(picture, pos);
        if (previous < 0) break;
        // A digit of a time or date is blanked where it stands, so the separators keep their
        // places. Elsewhere the rest moves left and a blank is added, which keeps the text at full
        // width.
        if (places) {
          state.text[previous] = ' ';
        } else {
          state.text.erase(previous, 1);
          state.text.push_back(' ');
        }
        pos = previous;
        break;
      }
      case keys::kDelete:
        fresh = false;
        // Behind the last cell there is no character to delete.
        if (pos >= width) break;
        if (places) {
          state.text[pos] = ' ';
        } else {
          state.text.erase(pos, 1);
          state.text.push_back(' ');
        }
        break;
      case keys::kUntypeable:
        Refuse();
        break;
      default: {
        if (!keys::IsCharacter(key)) break;
        std::string_view layout = PictureTemplate(picture);
        // The 9 is left out because the template uses it for a place; without that test a typed 9
        // would be swallowed as a separator.
        if (places && key != '9' && layout.find(static_cast<char>(key)) != std::string_view::npos) {
          break;  // a typed separator: the picture has it already
        }
        // Checked before the old text is cleared, so a refused first character does not wipe the
        // field.
        if (!AcceptsCharacter(picture, key)) {
          Refuse();
          break;
        }
        if (fresh) {
          state.text = EmptyText(picture, width);
          pos = 0;
          fresh = false;
        }
        // Inserting drops the last cell, so it is allowed only while that cell is blank: "Alice"
        // in 7 cells takes two more characters and refuses the third. Overwriting refuses only
        // behind the last cell.
        if (pos >= width || (insert && state.text.back() != ' ')) {
          Refuse();  // no room left in the field
          break;
        }
        if (insert) {
          state.text.insert(state.text.begin() + pos, static_cast<char>(key));
          state.text.pop_back();
        } else {
          state.text[pos] = static_cast<char>(key);
        }
        // In hh:mm the second digit moves the cursor from 1 to 3, past the colon.
        pos = places ? NextPlace(picture, pos, width) : pos + 1;
        break;
      }
    }
  }
}

// The one place where a menu writes its variable while it has the entry. The value area is then
// read back from the variable, so it shows what was really stored.
void Choose(Frame& frame, const FieldDesc& field, FieldState& state) {
  if (field.variable) field.variable->StoreText(field.items[state.highlight].text);
  frame.menu_choice = state.highlight + 1;
  state.text = MenuValueText(field);
  DrawMenu(frame, field, state, false);
}

// The nearest item in the nearest row above (direction -1) or below (+1).
int VerticalNeighbour(const FieldDesc& field, int from, int direction) {
  const MenuItemDesc& here = field.items[from];
  int best = -1;
  for (std::size_t i = 0; i < field.items.size(); ++i) {
    const MenuItemDesc& item = field.items[i];
    // Multiplying by the direction makes rows on the wanted side positive: from row 5 upwards, row
    // 3 gives (3 - 5) * -1 = 2. Items in the same row give 0 and are skipped.
    if ((item.row - here.row) * direction <= 0) continue;
    if (best < 0) {
      best = static_cast<int>(i);
      continue;
    }
    const MenuItemDesc& current = field.items[best];
    int row_gap = std::abs(item.row - here.row);
    int best_row_gap = std::abs(current.row - here.row);
    // The nearer row wins, and within it the nearer column. The comparison is strict, so of two
    // equally near items the one listed first is kept.
    if (row_gap < best_row_gap ||
        (row_gap == best_row_gap &&
         std::abs(item.column - here.column) < std::abs(current.column - here.column))) {
      best = static_cast<int>(i);
    }
  }
  return best;
}

// The next item to the left (-1) or right (+1) in the same row, wrapping.
int RowNeighbour(const FieldDesc& field, int from, int direction) {
  const MenuItemDesc& here = field.items[from];
  int nearest = -1;
  int farthest = -1;  // the wrap target: the far end of the row
  for (std::size_t i = 0; i < field.items.size(); ++i) {
    const MenuItemDesc& item = field.items[i];
    if (item.row != here.row || static_cast<int>(i) == from) continue;
    // Positive offsets lie ahead, negative ones behind. With items in columns 10, 20 and 30, going
    // right from 30 gives -20 and -10; nothing is ahead, so the lowest offset wins and the
    // highlight wraps to column 10.
    int offset = (item.column - here.column) * direction;
    if (offset > 0 &&
        (nearest < 0 || offset < (field.items[nearest].column - here.column) * direction)) {
      nearest = static_cast<int>(i);
    }
    if (offset < 0 &&
        (farthest < 0 || offset < (field.items[farthest].column - here.column) * direction)) {
      farthest = static_cast<int>(i);
    }
  }
  if (nearest >= 0) return nearest;
  // An item alone in its row keeps the highlight.
  return farthest >= 0 ? farthest : from;
}

char UpperAscii(int c) {
  return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : static_cast<char>(c);
}

// The next item after `from` (wrapping) whose text starts with the letter.
int ItemStartingWith(const FieldDesc& field, int from, int key) {
  const int count = static_cast<int>(field.items.size());
  // Starts behind the current item and comes to it last, so typing the same letter again walks
  // through the items that share it. With 3 items and the last one lit, the order is 0, 1, 2.
  for (int step = 1; step <= count; ++step) {
    int i = (from + step) % count;
    std::string_view text = field.items[i].text;
    std::size_t first = text.find_first_not_of(' ');
    if (first != std::string_view::npos &&
        UpperAscii(static_cast<unsigned char>(text[first])) == UpperAscii(key)) {
      return i;
    }
  }
  return from;
}

// Runs one menu until it is completed or left. The highlight starts from the variable each time,
// and moving it stores nothing; only Choose does. Esc, Up from the top row and an alerted key
// therefore leave the variable as it was.
Outcome RunMenu(Frame& frame, int number) {
  const FieldDesc& field = frame.desc->fields[number - 1];
  FieldState& state = frame.fields[number - 1];
  if (field.items.empty()) return Outcome::kForward;
  if (!state.shown) state.text = MenuValueText(field);
  state.shown = true;
  state.highlight = MatchingItem(field);
  // With everything selected the item that matches the variable is chosen without a key. If none
  // matches, the first item is stored.
  if (frame.select_all) {
    Choose(frame, field, state);
    return Outcome::kForward;
  }
  const int count = static_cast<int>(field.items.size());
  const bool required = field.options.required;
  HideCursor();
  for (;;) {
    DrawMenu(frame, field, state, true);
    narration::MenuFocused(*frame.desc, field, state.highlight);
    const int key = ReadUserKey(FieldHelp(field));
    // The highlight stays where it is, so UpdateVariables can still store that item, but the menu
    // choice remains 0.
    if (IsAlerted(frame, key)) {
      frame.last_key = key;
      DrawMenu(frame, field, state, false);
      return Outcome::kForward;
    }
    switch (key) {
      case keys::kEnter:
        frame.last_key = key;
        Choose(frame, field, state);
        return Outcome::kForward;
      case keys::kEsc:
        frame.last_key = key;
        DrawMenu(frame, field, state, false);
        return Outcome::kBack;
      case keys::kUp: {
        int above = VerticalNeighbour(field, state.highlight, -1);
        // With no item above, Up leaves the menu backwards as Esc does.
        if (above < 0) {
          frame.last_key = key;
          DrawMenu(frame, field, state, false);
          return Outcome::kBack;
        }
        state.highlight = above;
        break;
      }
      case keys::kDown: {
        int below = VerticalNeighbour(field, state.highlight, +1);
        // Below the last row a required menu completes with the lit item, while another menu keeps
        // its highlight and goes on waiting.
        if (below >= 0) {
          state.highlight = below;
        } else if (required) {
          frame.last_key = key;
          Choose(frame, field, state);
          return Outcome::kForward;
        }
        break;
      }
      case keys::kLeft:
        state.highlight = RowNeighbour(field, state.highlight, -1);
        break;
      case keys::kRight:
        state.highlight = RowNeighbour(field, state.highlight, +1);
        break;
      // Tab follows the order of the list, wherever the items stand on the screen. It wraps from
      // the last to the first only in a required menu, and Shift-Tab does the same the other way.
      case keys::kTab:
        if (state.highlight + 1 < count) {
          ++state.highlight;
        } else if (required) {
          state.highlight = 0;
        }
        break;
      case keys::kShiftTab:
        if (state.highlight > 0) {
          --state.highlight;
        } else if (required) {
          state.highlight = count - 1;
        }
        break;
      case keys::kUntypeable:
        Refuse();
        break;
      default:
        // The search skips leading blanks, so a typed blank could never match an item.
        if (keys::IsCharacter(key) && key != ' ') {
          state.highlight = ItemStartingWith(field, state.highlight, key);
        }
        break;
    }
  }
}

// ---- boxes -------------------------------------------------------------------

struct Box {
  Area area;
  // The caller has to give these cells back with Restore. A box is no frame, so the screen beneath
  // stays the top one, and its help topic still answers F1.
  std::vector<Cell> beneath;
};

Box OpenBox(int rows, int columns) {
  Box box;
  box.area = Clipped((kScreenRows - rows) / 2, (kScreenColumns - columns) / 2, rows, columns);
  box.beneath = Save(box.area);
  Fill(box.area, kBoxColour);
  // Uses the clipped area, so a box too wide for the screen still shows both side edges.
  DrawFrame(box.area.top, box.area.left, box.area.rows, box.area.columns, true, kBoxColour);
  HideCursor();
  return box;
}

void PutCentred(const Box& box, int row, std::string_view text, std::uint8_t colour) {
  int column = box.area.left + (box.area.columns - static_cast<int>(text.size())) / 2;
  PutText(box.area.top + row, column, text, colour);
}

}  // namespace

// ---- lifetime ------------------------------------------------------------------

void StartScreen(Backend* backend) {
  // Drops all earlier state, including open frames, alerted keys and the help path, so HelpFile
  // has to come after this call.
  R() = Runtime{};
  R().backend = backend;
  InstallWaitHook(&PresentIfDirty);
}

void StopScreen() {
  InstallWaitHook(nullptr);
  // Kept aside because the reset clears the pointer that Shutdown still needs.
  Backend* backend = R().backend;
  R() = Runtime{};
  if (backend) backend->Shutdown();
}

Backend* ScreenBackend() { return R().backend; }

// ---- screens -------------------------------------------------------------------

ScreenScope::ScreenScope(int depth) : depth_(depth) {}

// The moved-from scope gets depth 0, which makes its destructor do nothing, so the screen is
// closed once.
ScreenScope::ScreenScope(ScreenScope&& other) noexcept : depth_(other.depth_) { other.depth_ = 0; }

ScreenScope::~ScreenScope() {
  if (depth_ <= 0) return;
  std::deque<Frame>& frames = R().frames;
  // Closes every screen above this depth, the newest first, because each one saved the cells as
  // the screen below had left them. After StopScreen only the bare frame is left, and the loop
  // does nothing.
  while (static_cast<int>(frames.size()) > depth_) {
    Restore(frames.back().area, frames.back().beneath);
    frames.pop_back();
  }
  HideCursor();
}

ScreenScope OpenScreen(const ScreenDesc& screen) {
  Frame frame;
  frame.desc = &screen;
  frame.area = Clipped(screen.top - 1, screen.left - 1, screen.rows, screen.columns);
  // Saved before the fill below, or closing the screen would bring back its own background.
  frame.beneath = Save(frame.area);
  frame.fields.resize(screen.fields.size());
  Fill(frame.area, screen.colour);
  R().frames.push_back(std::move(frame));
  Frame& top = Top();
  for (const BoxDesc& box : screen.boxes) {
    DrawFrame(ScreenRow(top, box.row), ScreenColumn(top, box.column), box.rows, box.columns,
              box.double_line, screen.colour);
  }
  for (const TextDesc& text : screen.texts) {
    PutText(ScreenRow(top, text.row), ScreenColumn(top, text.column), text.text, screen.colour);
  }
  for (std::size_t i = 0; i < screen.fields.size(); ++i) {
    const FieldDesc& field = screen.fields[i];
    FieldState& state = top.fields[i];
    // The fields start blank and `shown` stays false; the variables are not read until
    // DisplayFields or the entry itself.
    state.text = std::string(std::max(0, PictureWidth(field.picture)), ' ');
    if (field.kind == FieldKind::kEntry) DrawEntry(top, field, state, false);
    if (field.kind == FieldKind::kMenu) DrawMenu(top, field, state, false);
  }
  HideCursor();
  narration::ScreenOpened(screen);
  // The depth to go back to, without the new frame: the first screen makes two frames and gets
  // depth 1.
  return ScreenScope(static_cast<int>(R().frames.size()) - 1);
}

// ---- entry ---------------------------------------------------------------------

void Accept() {
  // Completes one field per call and returns, so the procedure can act on it before it calls
  // again. Going back stays inside the loop. The reference holds even if a nested screen opens
  // during a key read, since the deque does not move its frames.
  Frame& frame = Top();
  frame.menu_choice = 0;
  if (!frame.desc || frame.desc->fields.empty()) {
    frame.completed = 0;
    return;
  }
  const int count = static_cast<int>(frame.desc->fields.size());
  for (;;) {
    const int number = std::clamp(frame.current, 1, count);
    const FieldDesc& field = frame.desc->fields[number - 1];
    Outcome outcome = Outcome::kForward;
    if (field.kind == FieldKind::kEntry) outcome = RunEntry(frame, number);
    if (field.kind == FieldKind::kMenu) outcome = RunMenu(frame, number);
    if (outcome == Outcome::kForward) {
      // A tone still due is played now, before the procedure goes on with its own work.
      SoundRefusal();
      frame.completed = number;
      if (number == count) {
        frame.select_all = false;  // entry passed the last field
        frame.current = 1;
      } else {
        frame.current = number + 1;
      }
      return;
    }
    // Moving back goes on at the field before; field 1 has none.
    frame.current = std::max(1, number - 1);
  }
}

int CompletedField() { return Top().completed; }
int LastKey() { return Top().last_key; }
int MenuChoice() { return Top().menu_choice; }

void SelectField(int field) {
  Frame& frame = Top();
  // Going back to the field just completed means that the procedure wants it entered again. With
  // select all still on, it would complete by itself without waiting for a key.
  if (field == frame.completed) frame.select_all = false;
  const int count = frame.desc ? static_cast<int>(frame.desc->fields.size()) : 0;
  frame.current = std::clamp(field, 1, std::max(1, count));
}

// Counts from the completed field: 0 repeats it and 1 goes on to the next. SelectField keeps the
// result within the screen.
void SelectCompletedField(int k) { SelectField(Top().completed + k); }

void SelectAll() {
  Top().select_all = true;
  // Fields completed by select all set no key, so one left from before must not look like their
  // answer.
  Top().last_key = 0;
}

// Empties the top screen's list; AlertKey then adds to it one key at a time.
void AlertKeys() { Top().alerts.clear(); }

void AlertKey(int key) {
  Frame& frame = Top();
  // A key already in the list takes no second place.
  if (static_cast<int>(frame.alerts.size()) < kMaxAlerts && !IsAlerted(frame, key)) {
    frame.alerts.push_back(key);
  }
}

void DisplayFields() {
  // Loads each field again from its variable, so text typed but not stored is lost.
  // UpdateVariables goes the other way and has to come first if that text is to be kept.
  Frame& frame = Top();
  if (!frame.desc) return;
  for (std::size_t i = 0; i < frame.desc->fields.size(); ++i) {
    const FieldDesc& field = frame.desc->fields[i];
    FieldState& state = frame.fields[i];
    if (field.kind == FieldKind::kEntry) {
      int width = std::max(0, PictureWidth(field.picture));
      state.text =
          field.variable ? PictureText(field.picture, *field.variable) : std::string(width, ' ');
      state.shown = true;
      DrawEntry(frame, field, state, false);
    } else if (field.kind == FieldKind::kMenu) {
      state.text = MenuValueText(field);
      state.highlight = MatchingItem(field);
      state.shown = true;
      DrawMenu(frame, field, state, false);
    }
  }
}

void UpdateVariables() {
  Frame& frame = Top();
  if (!frame.desc) return;
  for (std::size_t i = 0; i < frame.desc->fields.size(); ++i) {
    const FieldDesc& field = frame.desc->fields[i];
    const FieldState& state = frame.fields[i];
    if (!field.variable || !state.shown) continue;
    if (field.kind == FieldKind::kEntry) {
      // A text the picture refuses leaves the variable as it was.
      StorePicture(field.picture, state.text, field.options.left_justify, *field.variable);
    } else if (field.kind == FieldKind::kMenu && !field.items.empty()) {
      // Stores the lit item even if the menu was left by an alerted key and never chosen.
      field.variable->StoreText(field.items[state.highlight].text);
    }
  }
}

void DisplayElement(int element) {
  const Frame& frame = Top();
  // Elements count from 1, and a number outside the list is ignored.
  if (!frame.desc || element < 1 || element > static_cast<int>(frame.desc->elements.size())) return;
  const ElementDesc& desc = frame.desc->elements[element - 1];
  if (!desc.variable) return;
  std::string text = desc.picture.kind == PictureKind::kNone
                         ? desc.variable->AsText()
                         : PictureText(desc.picture, *desc.variable);
  PutText(ScreenRow(frame, desc.row), ScreenColumn(frame, desc.column), text, frame.desc->colour);
  narration::ElementShown(*frame.desc, element, text);
}

void DisplayElement(int element, std::string_view text) {
  const Frame& frame = Top();
  if (!frame.desc || element < 1 || element > static_cast<int>(frame.desc->elements.size())) return;
  const ElementDesc& desc = frame.desc->elements[element - 1];
  int width = PictureWidth(desc.picture);
  // With a width the text is fitted to it, so a shorter one also covers what stood there before;
  // without one it is drawn as it is.
  std::string shown = width > 0 ? Fitted(text, width) : std::string(text);
  PutText(ScreenRow(frame, desc.row), ScreenColumn(frame, desc.column), shown, frame.desc->colour);
  narration::ElementShown(*frame.desc, element, shown);
}

// ---- drawing -------------------------------------------------------------------

void SetCursorHidden() { HideCursor(); }

void ColourOverride(int foreground, int background) {
  R().override_on = true;
  // The background takes three bits above the four of the foreground: 15 on 4 gives 0x4F.
  R().override_colour = static_cast<std::uint8_t>(((background & 0x07) << 4) | (foreground & 0x0F));
}

void ColourOverrideOff() { R().override_on = false; }

void BlankArea(int row, int column, int rows, int columns) {
  Fill(Clipped(row - 1, column - 1, rows, columns), CurrentColour());
}

void Show(int row, int column, std::string_view text) {
  PutText(row - 1, column - 1, text, CurrentColour());
  // A message is seen while the work it announces goes on.
  PresentIfDirty();
  narration::Shown(text);
}

// ---- keyboard ------------------------------------------------------------------

int KeyWaiting() {
  Runtime& rt = R();
  if (!rt.backend) return 0;
  // Asks the backend directly, so it does not wait, sound a due tone or change the last key. Only
  // F1 holds it up, until the help window is closed.
  int key = rt.backend->PollKey();
  if (key == keys::kF1) key = ShowHelp(ScreenHelp());
  if (key == keys::kResize) key = keys::kNone;
  return key;
}

int WaitKey() {
  narration::AnyKeyAwaited();
  int key = ReadUserKey(ScreenHelp());
  // Kept in the top frame so that LastKey reports it as it does a key that ended a field.
  Top().last_key = key;
  return key;
}

// ---- boxes and help ------------------------------------------------------------

void StopBox(std::string_view message, int exit_status) {
  std::string quoted = "'" + std::string(message.substr(0, kStopMessageLength)) + "'";
  Box box = OpenBox(7, 52);
  PutCentred(box, 2, quoted, kBoxColour);
  PutCentred(box, 4, kStopPrompt, kBoxColour);
  narration::StopBoxShown(quoted, kStopPrompt);
  for (;;) {
    int key = ReadUserKey(ScreenHelp());
    if (key == keys::kEnter) break;
    if (key == keys::kEsc || key == keys::kCtrlEsc) {
      // std::exit does not run the destructors of the open ScreenScopes, so the terminal has to be
      // given back first.
      StopScreen();
      std::exit(exit_status);
    }
  }
  Restore(box.area, box.beneath);
}

int ChoiceBox(std::string_view message, std::span<const std::string_view> choices) {
  std::string row;
  std::vector<int> starts;
  for (std::string_view choice : choices) {
    if (!row.empty()) row += "  ";
    // Where each choice begins in the row, for drawing them one by one. " Yes " takes 5 cells and
    // the gap 2, so " No " starts at 7.
    starts.push_back(static_cast<int>(row.size()));
    row += " " + std::string(choice) + " ";
  }
  std::string text(message.substr(0, kScreenColumns - 8));
  // The widest of the text, the row and 30, plus 6 for the edges and a margin, so short contents
  // give 36 columns.
  int columns = std::max({static_cast<int>(text.size()), static_cast<int>(row.size()), 30}) + 6;
  Box box = OpenBox(7, columns);
  PutCentred(box, 2, text, kBoxColour);
  const int count = static_cast<int>(choices.size());
  const int row_left = box.area.left + (box.area.columns - static_cast<int>(row.size())) / 2;
  int chosen = 0;
  narration::ChoiceBoxShown(text);
  for (;;) {
    narration::ChoiceAwaited(choices, chosen);
    for (int i = 0; i < count; ++i) {
      PutText(box.area.top + 4, row_left + starts[i], " " + std::string(choices[i]) + " ",
              i == chosen ? kChoiceHighlight : kBoxColour);
    }
    int key = ReadUserKey(ScreenHelp());
    if (key == keys::kEnter) break;
    // Ctrl-Esc leaves as Esc does; it is also all a terminal that hung up
    // still gives, and the box must not wait on it for ever.
    if (key == keys::kEsc || key == keys::kCtrlEsc) {
      // Leaving counts as the last choice, so callers put the harmless answer there; with no
      // choices the result is 0.
      chosen = std::max(0, count - 1);
      break;
    }
    // Without choices the remainders below would divide by zero.
    if (count == 0) continue;
    // Adding the count first keeps the number from going negative: from 0 it wraps to the last
    // choice.
    if (key == keys::kLeft || key == keys::kShiftTab) chosen = (chosen + count - 1) % count;
    if (key == keys::kRight || key == keys::kTab) chosen = (chosen + 1) % count;
    if (keys::IsCharacter(key)) {
      // Starts with the next choice, so the same letter typed again moves on to another one that
      // begins with it.
      for (int step = 1; step <= count; ++step) {
        int i = (chosen + step) % count;
        if (!choices[i].empty() &&
            UpperAscii(static_cast<unsigned char>(choices[i][0])) == UpperAscii(key)) {
          chosen = i;
          break;
        }
      }
    }
  }
  Restore(box.area, box.beneath);
  // Counts from 0, unlike MenuChoice.
  return chosen;
}

void FatalStop(std::string_view message, int exit_status) {
  // The terminal is given back before the message is written, so the line goes out after the
  // screen has been shut down.
  StopScreen();
  std::fprintf(stderr, "%.*s\n", static_cast<int>(message.size()), message.data());
  std::exit(exit_status);
}

void HelpFile(std::string path) {
  R().help_path = std::move(path);
  // Clearing the flag makes the next F1 read the new file instead of showing the old text.
  R().help_read = false;
  R().help_text.reset();
}

// ---- for tests -----------------------------------------------------------------

const Grid& TEST_Grid() { return R().grid; }
Cursor TEST_Cursor() { return R().cursor; }

}  // namespace numbrook
