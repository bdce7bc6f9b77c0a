// The screen runtime's one state, and the key read that all of it shares.
//
// There is one runtime per program, from StartScreen to StopScreen: the
// backend, the cell grid, the window stack and the help file. The grid
// reaches the backend only through PresentIfDirty, which the runtime calls
// before it waits for a key and installs as the wait hook of
// services/platform/before_wait.h, so that what is drawn is on the
// terminal before the program waits on anything. ReadUserKey is the one
// place where the runtime waits for a key, and BackendReadKey and
// BackendPollKey the only ones that ask the backend for keys. Part of the
// runtime, not seen by the procedures.
#ifndef NUMBROOK_SERVICES_SCREEN_RUNTIME_H_
#define NUMBROOK_SERVICES_SCREEN_RUNTIME_H_

#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <string_view>

#include "services/cells/backend.h"
#include "services/screen/cell_grid.h"
#include "services/screen/window.h"

namespace numbrook {

struct Runtime {
  Backend* backend = nullptr;
  CellGrid cells;
  std::string help_path;
  // The help file's text, read at the first F1 and kept (nothing when it
  // could not be read).
  bool help_read = false;
  std::optional<std::string> help_text;
  // A refused key's tone not yet sounded: keys refused together (already
  // waiting when it would start) share one.
  bool refusal_pending = false;
  // A deque keeps references to windows valid while nested screens open
  // above them (a procedure may open one from inside a key read).
  std::deque<Window> windows{Window{}};
};

Runtime& R();
Window& Top();

// Hands the grid to the backend when it changed since the last time.
void PresentIfDirty();

// A refused key: the default tone, sounded once no more keys are waiting,
// so that a paste into a full field sounds once instead of once for every
// character. SoundRefusal plays a tone that is due; Accept calls it when a
// field completes.
void Refuse();
void SoundRefusal();

// The backend's keys: the next one (waiting for it), or the one waiting
// now (keys::kNone when none); Ctrl-Esc and none without a backend. Every
// key the runtime takes comes through these, where the procedures wait
// with nothing half done: an end asked for from outside (ending.h) that
// the backend gives way to is carried out here, and they do not return.
int BackendReadKey();
int BackendPollKey();

// The next key for the pupil's eyes. A key already waiting behind a refused
// one is taken at once; otherwise the refusal sounds, the screen is
// presented and the key awaited. F1 shows help (never returned), and a
// resize is the backend's own business.
int ReadUserKey(std::string_view help);

// The top window's help topic, and colour (light grey on black with none).
std::string_view ScreenHelp();
std::uint8_t CurrentColour();

}  // namespace numbrook

#endif  // NUMBROOK_SERVICES_SCREEN_RUNTIME_H_
