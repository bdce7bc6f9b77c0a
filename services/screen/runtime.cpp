// The runtime's lifetime, the key read, and the drawing and keyboard
// services that work on the whole screen.
#include "services/screen/runtime.h"

#include "services/audio/speaker.h"
#include "services/cells/keys.h"
#include "services/platform/before_wait.h"
#include "services/platform/ending.h"
#include "services/screen/help_window.h"
#include "services/screen/narration.h"
#include "services/screen/screen.h"
#include "values/values.h"

namespace numbrook {

// The static is built on the first call, so the runtime does not depend on the order in which
// other files' globals are set up.
Runtime& R() {
  static Runtime runtime;
  return runtime;
}

// The deque starts with one plain Window, so there is a window to return even before a screen
// opens.
Window& Top() { return R().windows.back(); }

// The grid is marked as presented only after the backend has had it; without a backend the change
// stays pending.
void PresentIfDirty() {
  Runtime& rt = R();
  if (rt.cells.dirty() && rt.backend) {
    rt.backend->Present(rt.cells.grid(), rt.cells.cursor());
    rt.cells.MarkPresented();
  }
}

void Refuse() { R().refusal_pending = true; }

void SoundRefusal() {
  if (!R().refusal_pending) return;
  R().refusal_pending = false;
  Tone();
}

namespace {

// The program keeps what it keeps, gives the terminal back and ends by the
// signal that asked.
void EndIfAsked() {
  // The order matters: the ending steps run first, StopScreen then shuts the backend down, and the
  // signal comes last because nothing after it would run.
  const int signal_number = EndRequested();
  if (signal_number == 0) return;
  RunEndingSteps();
  StopScreen();
  EndBySignal(signal_number);
}

}  // namespace

int BackendReadKey() {
  // Without a backend Ctrl-Esc is the answer, so a loop that waits for a key gets one that can end
  // it.
  const int key = R().backend ? R().backend->ReadKey() : keys::kCtrlEsc;
  EndIfAsked();
  return key;
}

int BackendPollKey() {
  const int key = R().backend ? R().backend->PollKey() : keys::kNone;
  EndIfAsked();
  return key;
}

int ReadUserKey(std::string_view help) {
  for (;;) {
    int key = keys::kNone;
    if (R().refusal_pending && R().backend) key = BackendPollKey();
    if (key == keys::kNone) {
      SoundRefusal();
      PresentIfDirty();
      narration::KeyAwaited();
      key = BackendReadKey();
    }
    if (key == keys::kF1) {
      // kNone from the help window means that it was simply closed, so the loop reads again;
      // another key goes on to the caller.
      key = ShowHelp(help);
      if (key == keys::kNone) continue;
    }
    if (key == keys::kNone || key == keys::kResize) continue;
    return key;
  }
}

std::string_view ScreenHelp() {
  const Window& top = Top();
  return top.desc ? top.desc->help : std::string_view();
}

std::uint8_t CurrentColour() {
  const Window& top = Top();
  return top.desc ? top.desc->colour : kGreyOnBlack;
}

// ---- lifetime ------------------------------------------------------------------

void StartScreen(Backend* backend) {
  // A fresh Runtime also drops the help path, so HelpFile has to be called after StartScreen to
  // have an effect.
  R() = Runtime{};
  R().backend = backend;
  InstallWaitHook(&PresentIfDirty);
}

void StopScreen() {
  // The hook goes first, so nothing presents during the shutdown. The backend pointer is copied
  // because the reset clears it.
  InstallWaitHook(nullptr);
  Backend* backend = R().backend;
  R() = Runtime{};
  if (backend) backend->Shutdown();
}

// ---- drawing -------------------------------------------------------------------

void SetCursorHidden() { R().cells.HideCursor(); }

void ColourOverride(int foreground, int background) {
  R().cells.OverrideColour(Attribute(foreground, background));
}

void ColourOverrideOff() { R().cells.OverrideOff(); }

void BlankArea(int row, int column, int rows, int columns) {
  // Callers count rows and columns from 1, the grid from 0.
  R().cells.Fill(Clipped(row - 1, column - 1, rows, columns), CurrentColour());
}

void Show(int row, int column, std::string_view text) {
  R().cells.PutText(row - 1, column - 1, text, CurrentColour());
  // A message is seen while the work it announces goes on.
  PresentIfDirty();
  narration::Shown(text);
}

void ShowBottomLine(std::string_view text) {
  Show(kScreenRows, 1, Centred(text, kScreenColumns).substr(0, kScreenColumns));
}

// ---- keyboard ------------------------------------------------------------------

int KeyWaiting() {
  if (!R().backend) return 0;
  int key = BackendPollKey();
  if (key == keys::kF1) key = ShowHelp(ScreenHelp());
  if (key == keys::kResize) key = keys::kNone;
  return key;
}

// ---- help ----------------------------------------------------------------------

void HelpFile(std::string path) {
  R().help_path = std::move(path);
  // Clearing the flag as well as the text makes the next F1 read the new file.
  R().help_read = false;
  R().help_text.reset();
}

// ---- for tests -----------------------------------------------------------------

const Grid& TEST_Grid() { return R().cells.grid(); }
Cursor TEST_Cursor() { return R().cells.cursor(); }

}  // namespace numbrook
