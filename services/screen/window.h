// Windows: the stack of open screens and how their fields are drawn.
//
// Every open screen is a window that owns what was beneath it and its own
// entry state (current and completed field, last key, menu choice, select
// all, alerted keys), so a screen that comes back after a nested one
// closes carries on exactly where it was. The bottom window, which has no
// description, is the bare screen that exists before any window opens.
// Closing a window gives back the cells beneath it exactly.
//
// The field drawing here is shared by OpenScreen, DisplayFields, Accept and
// the entry and menu rules (entry_field.h, menu_field.h). Part of the
// runtime, not seen by the procedures.
#ifndef NUMBROOK_SERVICES_SCREEN_WINDOW_H_
#define NUMBROOK_SERVICES_SCREEN_WINDOW_H_

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "services/screen/cell_grid.h"
#include "services/screen/screen_desc.h"

namespace numbrook {

inline constexpr int kMaxAlerts = 16;

struct FieldState {
  std::string text;    // entries: the cells as shown; menus: the value area
  int highlight = 0;   // menus: the highlighted item, from 0
  bool shown = false;  // the field has shown its variable at least once
};

struct Window {
  const ScreenDesc* desc = nullptr;  // nullptr: the bare screen
  Area area;
  std::vector<Cell> beneath;
  std::vector<FieldState> fields;
  int current = 1;
  int completed = 0;
  int last_key = 0;
  int menu_choice = 0;
  bool select_all = false;
  std::vector<int> alerts;
};

// How a field's turn in Accept ended.
enum class Outcome { kForward, kBack };

// Screen cells (0-based) of a position in the window (from 1).
int ScreenRow(const Window& window, int row);
int ScreenColumn(const Window& window, int column);

// A field colour, with 0 meaning the window's.
std::uint8_t OrWindow(std::uint8_t colour, const Window& window);

bool IsAlerted(const Window& window, int key);

// The help topic F1 shows in a field: its own, else the screen's.
std::string_view FieldHelp(const FieldDesc& field);

void DrawEntry(const Window& window, const FieldDesc& field, const FieldState& state, bool active);
// The value area, then the items (the highlighted one lit while active).
void DrawMenu(const Window& window, const FieldDesc& field, const FieldState& state, bool active);
// The menu's value area as its variable shows it (empty without a width).
std::string MenuValueText(const FieldDesc& field);
// The item whose text equals the variable, else the first.
int MatchingItem(const FieldDesc& field);

}  // namespace numbrook

#endif  // NUMBROOK_SERVICES_SCREEN_WINDOW_H_
