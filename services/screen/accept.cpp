// Accept and the entry state it leaves: the loop over the top window's
// fields, select all and the alerted keys.
#include <algorithm>

#include "services/screen/entry_field.h"
#include "services/screen/menu_field.h"
#include "services/screen/runtime.h"
#include "services/screen/screen.h"

namespace numbrook {

void Accept() {
  Window& window = Top();
  window.menu_choice = 0;
  if (!window.desc || window.desc->fields.empty()) {
    window.completed = 0;
    return;
  }
  const int count = static_cast<int>(window.desc->fields.size());
  for (;;) {
    const int number = std::clamp(window.current, 1, count);
    const FieldDesc& field = window.desc->fields[number - 1];
    Outcome outcome = Outcome::kForward;
    if (field.kind == FieldKind::kEntry) outcome = RunEntry(window, number);
    if (field.kind == FieldKind::kMenu) outcome = RunMenu(window, number);
    if (outcome == Outcome::kForward) {
      SoundRefusal();
      window.completed = number;
      if (number == count) {
        window.select_all = false;  // entry passed the last field
        window.current = 1;
      } else {
        window.current = number + 1;
      }
      return;
    }
    // Moving back goes on at the field before; field 1 has none.
    window.current = std::max(1, number - 1);
  }
}

int CompletedField() { return Top().completed; }
int LastKey() { return Top().last_key; }
int MenuChoice() { return Top().menu_choice; }

void SelectField(int field) {
  Window& window = Top();
  if (field == window.completed) window.select_all = false;
  const int count = window.desc ? static_cast<int>(window.desc->fields.size()) : 0;
  window.current = std::clamp(field, 1, std::max(1, count));
}

void SelectCompletedField(int k) { SelectField(Top().completed + k); }

void SelectAll() {
  Top().select_all = true;
  Top().last_key = 0;
}

void AlertKeys() { Top().alerts.clear(); }

void AlertKey(int key) {
  Window& window = Top();
  if (static_cast<int>(window.alerts.size()) < kMaxAlerts && !IsAlerted(window, key)) {
    window.alerts.push_back(key);
  }
}

}  // namespace numbrook
