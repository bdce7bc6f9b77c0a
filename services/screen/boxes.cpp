#include "services/screen/boxes.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "services/cells/colours.h"
#include "services/cells/keys.h"
#include "services/platform/ending.h"
#include "services/screen/menu_field.h"
#include "services/screen/narration.h"
#include "services/screen/runtime.h"
#include "services/screen/screen.h"

namespace numbrook {
namespace {

constexpr std::uint8_t kBoxColour = kWhiteOnRed;
constexpr std::uint8_t kChoiceHighlight = kBlackOnGrey;
constexpr int kStopMessageLength = 46;
constexpr std::string_view kStopPrompt = "Press Esc to quit program, Enter to continue";

// An open box and the cells it covers.
class Box {
 public:
  Box(int rows, int columns)
      : area_(Clipped((kScreenRows - rows) / 2, (kScreenColumns - columns) / 2, rows, columns)),
        beneath_(R().cells.Save(area_)) {
    CellGrid& cells = R().cells;
    cells.Fill(area_, kBoxColour);
    cells.DrawFrame(area_.top, area_.left, area_.rows, area_.columns, true, kBoxColour);
    cells.HideCursor();
  }
  Box(const Box&) = delete;
  Box& operator=(const Box&) = delete;
  void Close() { R().cells.Restore(area_, beneath_); }

  const Area& area() const { return area_; }

  void PutCentred(int row, std::string_view text) {
    int column = area_.left + (area_.columns - static_cast<int>(text.size())) / 2;
    R().cells.PutText(area_.top + row, column, text, kBoxColour);
  }

 private:
  Area area_;
  std::vector<Cell> beneath_;
};

// How the program ends itself from a box: the ending steps while the
// screen still works, the terminal given back, the message (when there is
// one) on standard error, the exit.
[[noreturn]] void EndProgram(std::optional<std::string_view> message, int exit_status) {
  RunEndingSteps();
  StopScreen();
  if (message) std::fprintf(stderr, "%.*s\n", static_cast<int>(message->size()), message->data());
  std::exit(exit_status);
}

}  // namespace

void StopBox(std::string_view message, int exit_status) {
  std::string quoted = "'" + std::string(message.substr(0, kStopMessageLength)) + "'";
  Box box(7, 52);
  box.PutCentred(2, quoted);
  box.PutCentred(4, kStopPrompt);
  narration::StopBoxShown(quoted, kStopPrompt);
  for (;;) {
    int key = ReadUserKey(ScreenHelp());
    if (key == keys::kEnter) break;
    if (key == keys::kEsc || key == keys::kCtrlEsc) EndProgram(std::nullopt, exit_status);
  }
  box.Close();
}

namespace {

// The choice a key moves to: the neighbours (wrapping), or the next whose
// text starts with the letter typed.
int MovedChoice(std::span<const std::string_view> choices, int chosen, int key) {
  const int count = static_cast<int>(choices.size());
  if (count == 0) return chosen;
  if (key == keys::kLeft || key == keys::kShiftTab) return (chosen + count - 1) % count;
  if (key == keys::kRight || key == keys::kTab) return (chosen + 1) % count;
  if (!keys::IsCharacter(key)) return chosen;
  for (int step = 1; step <= count; ++step) {
    const int i = (chosen + step) % count;
    if (StartsWithKey(choices[i], key)) return i;
  }
  return chosen;
}

}  // namespace

int ChoiceBox(std::string_view message, std::span<const std::string_view> choices) {
  std::string row;
  std::vector<int> starts;
  for (std::string_view choice : choices) {
    if (!row.empty()) row += "  ";
    starts.push_back(static_cast<int>(row.size()));
    row += " " + std::string(choice) + " ";
  }
  std::string text(message.substr(0, kScreenColumns - 8));
  int columns = std::max({static_cast<int>(text.size()), static_cast<int>(row.size()), 30}) + 6;
  Box box(7, columns);
  box.PutCentred(2, text);
  const int count = static_cast<int>(choices.size());
  const Area& area = box.area();
  const int row_left = area.left + (area.columns - static_cast<int>(row.size())) / 2;
  int chosen = 0;
  narration::ChoiceBoxShown(text);
  for (;;) {
    narration::ChoiceAwaited(choices, chosen);
    for (int i = 0; i < count; ++i) {
      R().cells.PutText(area.top + 4, row_left + starts[i], " " + std::string(choices[i]) + " ",
                        i == chosen ? kChoiceHighlight : kBoxColour);
    }
    int key = ReadUserKey(ScreenHelp());
    if (key == keys::kEnter) break;
    // Ctrl-Esc leaves as Esc does; it is also all a terminal that hung up
    // still gives, and the box must not wait on it for ever.
    if (key == keys::kEsc || key == keys::kCtrlEsc) {
      chosen = std::max(0, count - 1);
      break;
    }
    chosen = MovedChoice(choices, chosen, key);
  }
  box.Close();
  return chosen;
}

DeviceChoice AskAboutDevice(std::string_view message, int offered) {
  return static_cast<DeviceChoice>(
      ChoiceBox(message, std::span(kDeviceChoiceTexts).first(static_cast<std::size_t>(offered))));
}

void FatalStop(std::string_view message, int exit_status) { EndProgram(message, exit_status); }

}  // namespace numbrook
