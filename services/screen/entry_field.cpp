#include "services/screen/entry_field.h"

#include <algorithm>
#include <optional>
#include <string>
#include <string_view>

#include "services/cells/keys.h"
#include "services/screen/narration.h"
#include "services/screen/picture.h"
#include "services/screen/runtime.h"

namespace numbrook {
namespace {

// Where the cursor goes when entry reaches a field: after the text of a
// text or number, on the first place of a time or date.
int StartPosition(const Picture& picture, const std::string& text) {
  if (!PictureTemplate(picture).empty()) return 0;
  std::size_t last = text.find_last_not_of(' ');
  return last == std::string::npos ? 0 : static_cast<int>(last) + 1;
}

int NextPlace(const Picture& picture, int pos, int width) {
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
  for (char& c : text) {
    if (c == '9') c = ' ';
  }
  return text;
}

// One visit of entry to the field: the text being edited and where.
class EntryEditor {
 public:
  EntryEditor(Window& window, int number)
      : window_(window),
        field_(window.desc->fields[number - 1]),
        state_(window.fields[number - 1]),
        picture_(field_.picture),
        width_(PictureWidth(picture_)),
        places_(!PictureTemplate(picture_).empty()) {}

  Outcome Run() {
    if (width_ <= 0) return Outcome::kForward;
    state_.text =
        field_.variable ? PictureText(picture_, *field_.variable) : std::string(width_, ' ');
    state_.shown = true;
    if (window_.select_all) {
      if (std::optional<Outcome> done = CompleteUnseen()) return *done;
    }
    original_ = state_.text;
    insert_ = field_.options.insert_mode && !places_;
    pos_ = StartPosition(picture_, state_.text);
    const int row = ScreenRow(window_, field_.row);
    const int column = ScreenColumn(window_, field_.column);
    for (;;) {
      DrawEntry(window_, field_, state_, true);
      R().cells.SetCursor(Cursor{true, row, column + std::min(pos_, width_ - 1)});
      narration::EntryFocused(*window_.desc, field_, state_.text);
      const int key = ReadUserKey(FieldHelp(field_));
      if (std::optional<Outcome> done = Handle(key)) return *done;
    }
  }

 private:
  bool Refused() const { return field_.options.required && IsBlankOrZero(picture_, state_.text); }

  bool Store() {
    return !field_.variable ||
           StorePicture(picture_, state_.text, field_.options.left_justify, *field_.variable);
  }

  // Ends the visit: the text redrawn as the variable now shows it.
  Outcome Finish(int key, Outcome outcome) {
    window_.last_key = key;
    if (field_.variable) state_.text = PictureText(picture_, *field_.variable);
    R().cells.HideCursor();
    DrawEntry(window_, field_, state_, false);
    return outcome;
  }

  // A display that says things is told the text was not taken, and why.
  void TellRefused() const { narration::EntryRefused(*window_.desc, field_); }

  // A typed key the entry does not take: the tone, and a typed line that
  // holds it is not taken as a whole.
  void RefuseKey() {
    Refuse();
    if (typing_line_) line_refused_ = true;
  }

  // Enter, Down or Tab: the text is stored and the field completes, or it
  // is refused and editing goes on.
  std::optional<Outcome> Complete(int key) {
    const bool line_refused = line_refused_;
    typing_line_ = line_refused_ = false;
    if (line_refused || Refused()) {
      TellRefused();
      return std::nullopt;
    }
    if (!Store()) {
      Refuse();
      TellRefused();
      return std::nullopt;
    }
    return Finish(key, Outcome::kForward);
  }

  // Select all completes the field without a key, unless it is refused:
  // then select all ends and editing goes on as usual.
  std::optional<Outcome> CompleteUnseen() {
    if (Refused()) {
      window_.select_all = false;
      TellRefused();
    } else if (!Store()) {
      window_.select_all = false;
      Refuse();
      TellRefused();
    } else {
      if (field_.variable) state_.text = PictureText(picture_, *field_.variable);
      R().cells.HideCursor();
      DrawEntry(window_, field_, state_, false);
      return Outcome::kForward;
    }
    return std::nullopt;
  }

  std::optional<Outcome> Handle(int key) {
    if (IsAlerted(window_, key)) {
      // Ends the field like Enter, but the typed text stays in the field
      // only, for UpdateVariables to take.
      window_.last_key = key;
      R().cells.HideCursor();
      DrawEntry(window_, field_, state_, false);
      return Outcome::kForward;
    }
    switch (key) {
      case keys::kEnter:
      case keys::kDown:
      case keys::kTab:
        return Complete(key);
      case keys::kEsc:
        if (state_.text != original_) {
          state_.text = original_;
          fresh_ = true;
          pos_ = StartPosition(picture_, state_.text);
          return std::nullopt;
        }
        return Finish(key, Outcome::kBack);
      case keys::kUp:
      case keys::kShiftTab:
        state_.text = original_;
        return Finish(key, Outcome::kBack);
      case keys::kUntypeable:
        RefuseKey();
        return std::nullopt;
      case keys::kTypedLine:
        fresh_ = true;
        typing_line_ = true;
        line_refused_ = false;
        return std::nullopt;
      default:
        if (!Edit(key)) Type(key);
        return std::nullopt;
    }
  }

  // The editing keys; false for any other key.
  bool Edit(int key) {
    std::string& text = state_.text;
    switch (key) {
      case keys::kLeft: {
        int previous = PreviousPlace(picture_, pos_);
        if (previous >= 0) pos_ = previous;
        break;
      }
      case keys::kRight:
        pos_ = NextPlace(picture_, pos_, width_);
        if (places_ && pos_ >= width_) pos_ = PreviousPlace(picture_, width_);
        break;
      case keys::kHome:
        pos_ = 0;
        break;
      case keys::kEnd:
        pos_ = places_ ? PreviousPlace(picture_, width_) : StartPosition(picture_, text);
        break;
      case keys::kInsert:
        insert_ = !insert_ && !places_;
        break;
      case keys::kBackspace: {
        int previous = PreviousPlace(picture_, pos_);
        if (previous >= 0) {
          Blank(previous);
          pos_ = previous;
        }
        break;
      }
      case keys::kDelete:
        if (pos_ < width_) Blank(pos_);
        break;
      default:
        return false;
    }
    fresh_ = false;
    return true;
  }

  // Rubs out one cell: a time or date keeps its layout, a text or number
  // closes up.
  void Blank(int at) {
    if (places_) {
      state_.text[at] = ' ';
    } else {
      state_.text.erase(at, 1);
      state_.text.push_back(' ');
    }
  }

  void Type(int key) {
    if (!keys::IsCharacter(key)) return;
    std::string_view layout = PictureTemplate(picture_);
    if (places_ && key != '9' && layout.find(static_cast<char>(key)) != std::string_view::npos) {
      return;  // a typed separator: the picture has it already
    }
    if (!AcceptsCharacter(picture_, key)) {
      RefuseKey();
      return;
    }
    std::string& text = state_.text;
    if (fresh_) {
      text = EmptyText(picture_, width_);
      pos_ = 0;
      fresh_ = false;
    }
    if (pos_ >= width_ || (insert_ && text.back() != ' ')) {
      RefuseKey();  // no room left in the field
      return;
    }
    if (insert_) {
      text.insert(text.begin() + pos_, static_cast<char>(key));
      text.pop_back();
    } else {
      text[pos_] = static_cast<char>(key);
    }
    pos_ = places_ ? NextPlace(picture_, pos_, width_) : pos_ + 1;
  }

  Window& window_;
  const FieldDesc& field_;
  FieldState& state_;
  const Picture& picture_;
  const int width_;
  const bool places_;  // a time or date: digits go into fixed places
  std::string original_;
  bool fresh_ = true;  // the first typed character replaces the text
  // The plain display's typed line (keys::kTypedLine) is being taken, and
  // one of its characters was refused.
  bool typing_line_ = false;
  bool line_refused_ = false;
  bool insert_ = false;
  int pos_ = 0;
};

}  // namespace

Outcome RunEntry(Window& window, int number) { return EntryEditor(window, number).Run(); }

}  // namespace numbrook
