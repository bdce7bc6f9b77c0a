// Opening and closing windows, and showing variables in them.
#include "services/screen/window.h"

#include <algorithm>

#include "services/screen/narration.h"
#include "services/screen/picture.h"
#include "services/screen/runtime.h"
#include "services/screen/screen.h"

namespace numbrook {

// Window positions and screen positions both count from 1, so one is taken off for each: in a
// window whose top is 5, row 2 gives 5 - 1 + 2 - 1 = 5, the sixth screen row counted from 0.
int ScreenRow(const Window& window, int row) { return window.desc->top - 1 + row - 1; }
int ScreenColumn(const Window& window, int column) { return window.desc->left - 1 + column - 1; }

// Reads the description unchecked, so the bare screen must not be passed in. As 0 means "unset", a
// field cannot ask for attribute 0 itself.
std::uint8_t OrWindow(std::uint8_t colour, const Window& window) {
  return colour != 0 ? colour : window.desc->colour;
}

bool IsAlerted(const Window& window, int key) {
  return std::find(window.alerts.begin(), window.alerts.end(), key) != window.alerts.end();
}

std::string_view FieldHelp(const FieldDesc& field) {
  return field.help.empty() ? ScreenHelp() : field.help;
}

void DrawEntry(const Window& window, const FieldDesc& field, const FieldState& state, bool active) {
  R().cells.PutText(ScreenRow(window, field.row), ScreenColumn(window, field.column), state.text,
                    OrWindow(active ? field.active_colour : field.colour, window));
}

void DrawMenu(const Window& window, const FieldDesc& field, const FieldState& state, bool active) {
  CellGrid& cells = R().cells;
  cells.PutText(ScreenRow(window, field.row), ScreenColumn(window, field.column), state.text,
                OrWindow(active ? field.active_colour : field.colour, window));
  for (std::size_t i = 0; i < field.items.size(); ++i) {
    const MenuItemDesc& item = field.items[i];
    // Drawing with active false puts every item back in the item colour, so a redraw at rest also
    // removes the highlight.
    bool lit = active && static_cast<int>(i) == state.highlight;
    cells.PutText(ScreenRow(window, item.row), ScreenColumn(window, item.column), item.text,
                  OrWindow(lit ? field.highlight_colour : field.item_colour, window));
  }
}

std::string MenuValueText(const FieldDesc& field) {
  int width = PictureWidth(field.picture);
  if (width <= 0) return {};
  return field.variable ? PictureText(field.picture, *field.variable) : std::string(width, ' ');
}

// The result does not tell "the first item matches" from "nothing matches" or "no items", so a
// caller must check that there are items before using it as an index. Of equal items the first
// wins.
int MatchingItem(const FieldDesc& field) {
  if (!field.variable) return 0;
  std::string value = field.variable->AsText();
  for (std::size_t i = 0; i < field.items.size(); ++i) {
    if (TextsEqual(value, field.items[i].text)) return static_cast<int>(i);
  }
  return 0;
}

// ---- screens -------------------------------------------------------------------

ScreenScope::ScreenScope(int depth) : depth_(depth) {}

// Depth 0 marks a scope that owns nothing. Were it left as it was, a moved-from scope that ended
// first would close the window its new owner still holds.
ScreenScope::ScreenScope(ScreenScope&& other) noexcept : depth_(other.depth_) { other.depth_ = 0; }

// Closes down to the depth at opening, including windows still open above this one. The top goes
// first because each window saved what the ones below it had drawn; another order would bring back
// covered cells.
ScreenScope::~ScreenScope() {
  if (depth_ <= 0) return;
  std::deque<Window>& windows = R().windows;
  while (static_cast<int>(windows.size()) > depth_) {
    R().cells.Restore(windows.back().area, windows.back().beneath);
    windows.pop_back();
  }
  R().cells.HideCursor();
}

// The window keeps a pointer to the description, so the description must outlive it.
ScreenScope OpenScreen(const ScreenDesc& screen) {
  CellGrid& cells = R().cells;
  Window window;
  window.desc = &screen;
  window.area = Clipped(screen.top - 1, screen.left - 1, screen.rows, screen.columns);
  // Must come before the Fill, or the window would save its own background.
  window.beneath = cells.Save(window.area);
  window.fields.resize(screen.fields.size());
  cells.Fill(window.area, screen.colour);
  // The local window is moved from here, so everything after works through the reference to the
  // stacked one.
  R().windows.push_back(std::move(window));
  Window& top = Top();
  for (const BoxDesc& box : screen.boxes) {
    cells.DrawFrame(ScreenRow(top, box.row), ScreenColumn(top, box.column), box.rows, box.columns,
                    box.double_line, screen.colour);
  }
  for (const TextDesc& text : screen.texts) {
    cells.PutText(ScreenRow(top, text.row), ScreenColumn(top, text.column), text.text,
                  screen.colour);
  }
  for (std::size_t i = 0; i < screen.fields.size(); ++i) {
    const FieldDesc& field = screen.fields[i];
    FieldState& state = top.fields[i];
    // A negative width would become a huge unsigned length, hence the floor of 0. Fields start as
    // blanks with shown still false; the variables are not read until DisplayFields.
    state.text = std::string(std::max(0, PictureWidth(field.picture)), ' ');
    if (field.kind == FieldKind::kEntry) DrawEntry(top, field, state, false);
    if (field.kind == FieldKind::kMenu) DrawMenu(top, field, state, false);
  }
  cells.HideCursor();
  narration::ScreenOpened(screen);
  // The depth is the number of windows beneath the new one. The first screen over the bare one
  // makes two windows and gives 1, so closing stops at the bare screen.
  return ScreenScope(static_cast<int>(R().windows.size()) - 1);
}

// ---- variables and fields --------------------------------------------------------

void DisplayFields() {
  Window& window = Top();
  if (!window.desc) return;
  for (std::size_t i = 0; i < window.desc->fields.size(); ++i) {
    const FieldDesc& field = window.desc->fields[i];
    FieldState& state = window.fields[i];
    if (field.kind == FieldKind::kEntry) {
      int width = std::max(0, PictureWidth(field.picture));
      state.text =
          field.variable ? PictureText(field.picture, *field.variable) : std::string(width, ' ');
      state.shown = true;
      DrawEntry(window, field, state, false);
    } else if (field.kind == FieldKind::kMenu) {
      state.text = MenuValueText(field);
      // The highlight is set from the variable again, dropping wherever the user had moved it.
      state.highlight = MatchingItem(field);
      state.shown = true;
      DrawMenu(window, field, state, false);
    }
  }
}

// The reverse of DisplayFields, storing the top window's field texts and highlighted items into
// their variables.
void UpdateVariables() {
  Window& window = Top();
  if (!window.desc) return;
  for (std::size_t i = 0; i < window.desc->fields.size(); ++i) {
    const FieldDesc& field = window.desc->fields[i];
    const FieldState& state = window.fields[i];
    // A field not yet shown holds only the blanks from OpenScreen, and storing those would
    // overwrite a variable the user never saw.
    if (!field.variable || !state.shown) continue;
    if (field.kind == FieldKind::kEntry) {
      // A text the picture refuses leaves the variable as it was.
      StorePicture(field.picture, state.text, field.options.left_justify, *field.variable);
    } else if (field.kind == FieldKind::kMenu && !field.items.empty()) {
      // A variable that matched no item has highlight 0, so it receives the first item's text here
      // even if no key was pressed.
      field.variable->StoreText(field.items[state.highlight].text);
    }
  }
}

// Elements count from 1, and a number outside the list is ignored. An element without a variable
// draws nothing here; its text comes through the overload below.
void DisplayElement(int element) {
  const Window& window = Top();
  if (!window.desc || element < 1 || element > static_cast<int>(window.desc->elements.size())) {
    return;
  }
  const ElementDesc& desc = window.desc->elements[element - 1];
  if (!desc.variable) return;
  std::string text = desc.picture.kind == PictureKind::kNone
                         ? desc.variable->AsText()
                         : PictureText(desc.picture, *desc.variable);
  R().cells.PutText(ScreenRow(window, desc.row), ScreenColumn(window, desc.column), text,
                    window.desc->colour);
  narration::ElementShown(*window.desc, element, text);
}

void DisplayElement(int element, std::string_view text) {
  const Window& window = Top();
  if (!window.desc || element < 1 || element > static_cast<int>(window.desc->elements.size())) {
    return;
  }
  const ElementDesc& desc = window.desc->elements[element - 1];
  int width = PictureWidth(desc.picture);
  // With a width the text is made to fit it: "a computed text" in 12 cells shows as "a computed
  // t". Without one it is drawn at its full length.
  std::string shown = width > 0 ? Fitted(text, width) : std::string(text);
  R().cells.PutText(ScreenRow(window, desc.row), ScreenColumn(window, desc.column), shown,
                    window.desc->colour);
  // The narration gets the fitted text, the same as on the screen.
  narration::ElementShown(*window.desc, element, shown);
}

}  // namespace numbrook
