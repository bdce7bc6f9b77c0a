// One scripted pupil at one real numbrook on a pseudo-terminal of its own,
// for bench/school: many of them are driven from one loop.
//
// The pupil goes through the main menu and the request screen with the
// choices it was given, then answers every problem the work screen shows,
// reading it off the screen: mostly right, sometimes wrong (the problem
// stays and is answered right next), now and then a slip of a digit taken
// back with Backspace. Keys come at a human pace, 150 to 400 ms apart, with
// bursts of 30 to 80 ms inside an answer or a name; an Enter always waits
// until the keys before it have shown. When the run is over and the main
// menu is back, Esc ends the program.
//
// Every key but the last has an effect it waits for on the screen (a
// character in a field, a menu item's highlight, the next problem and the
// counters, the main menu), and the time from writing the key to the read
// that brought a screen showing it is the key's time. An Enter that judges
// an answer first plays the answer's tones (silent pauses of the same
// length under --sound=silent), so their planned length is taken off its
// time; a key whose effect shows in the same frame as a later one's is
// timed to that frame. The answers it typed, with the judgement each must
// get, are kept for the check of the pupil's history.
//
// Failures are values: error() is blank while all goes well; a key whose
// effect never shows is an error named by the caller (OldestWait).
#ifndef NUMBROOK_BENCH_SCHOOL_PUPIL_H_
#define NUMBROOK_BENCH_SCHOOL_PUPIL_H_

#include <cstdint>
#include <deque>
#include <functional>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "bench/pty_session.h"

namespace numbrook {

enum class KeyKind {
  kTyped,   // a character or Backspace in an entry: its echo
  kMove,    // Enter or Right between fields and menu items, the menu's Enter
  kAnswer,  // the Enter that judges an answer: the counters and what follows
  kLogged,  // the same with a report asked for: the answer is synced to the log first
  kRunEnd,  // the Enter of the run's last answer: the main menu, the run kept
  kQuit,    // Esc on the main menu: the program ends (not timed)
};
inline constexpr int kTimedKinds = 5;

struct KeyTime {
  KeyKind kind;
  std::int64_t nanos;       // past the planned tones, for kAnswer, kLogged and kRunEnd
  std::int64_t sent_nanos;  // when it was written, on the monotonic clock
};

// What the pupil typed for one attempt and the judgement it must get.
struct TypedAnswer {
  int attempt = 0;
  int first = 0;
  char op = ' ';
  int second = 0;
  std::string typed;
  bool right = false;
};

struct PupilChoices {
  std::string name;
  int type = 0;    // index in ProblemTypes()
  int series = 0;  // index in SeriesItems()
  bool report = false;
  int problems = 20;  // 20 is kept as it stands; others are typed
};

// The memory of the program at one moment, from /proc/PID/smaps_rollup.
struct MemorySample {
  long pss_kib = -1;  // -1: not read
  long pss_anon_kib = -1;
  long pss_file_kib = -1;
};

MemorySample ReadMemory(pid_t pid);

const std::vector<std::string>& ProblemTypes();
const std::vector<std::string>& SeriesItems();

class Pupil {
 public:
  // The answer's tones: how long the program waits for them before it
  // shows what follows a right or a wrong answer.
  struct Tones {
    std::int64_t right_nanos = 0;
    std::int64_t wrong_nanos = 0;
  };

  Pupil(PupilChoices choices, Tones tones, std::uint32_t seed);

  // Starts the program; blank on success.
  std::string Start(const std::vector<std::string>& argv,
                    const std::vector<std::string>& environment, const std::string& directory);

  // The program's output is waiting: reads it and sees which keys it shows.
  void OnReadable();
  // When the next key is due, on the monotonic clock; the maximum when
  // none is (waiting for an effect, done, failed).
  std::int64_t Due() const;
  // Sends the key that is due.
  void Act();
  // Reaps the program once its output has ended; true when done (ended and
  // reaped, or failed).
  bool Finished();
  // Since when the oldest key still waiting for its effect was sent (or the
  // start, before the menu); 0 when nothing is waited for.
  std::int64_t OldestWait() const;
  // Gives up: the program is killed and waited for.
  void Fail(const std::string& why);

  const std::string& error() const { return error_; }
  bool output_ended() const { return output_ended_; }
  const PupilChoices& choices() const { return choices_; }
  const std::vector<KeyTime>& key_times() const { return key_times_; }
  const std::vector<TypedAnswer>& answers() const { return answers_; }
  // Fork to the main menu fully drawn; -1 before it is.
  std::int64_t start_nanos() const { return start_nanos_; }
  // When the main menu was first fully drawn, on the monotonic clock.
  std::int64_t menu_drawn_nanos() const { return session_.start_nanos() + start_nanos_; }
  const MemorySample& drill_memory() const { return drill_memory_; }
  const MemorySample& menu_memory() const { return menu_memory_; }
  const PtyExit& exit() const { return exit_; }
  pid_t pid() const { return session_.pid(); }
  int master() const { return session_.master(); }
  // A dump of the screen as the pupil last saw it, for a failure.
  std::string Screen() const;

 private:
  struct Step {
    std::string bytes;
    KeyKind kind = KeyKind::kTyped;
    std::int64_t gap_nanos = 0;
    bool after_effect = false;  // sent only once every key before it has shown
    std::int64_t planned_nanos = 0;
    std::function<bool(const TerminalModel&)> shows = nullptr;  // empty: the program ends
    std::function<void()> then = nullptr;                       // once it has shown
  };
  struct Waiting {
    Step step;
    std::int64_t sent_nanos;
    std::int64_t bytes_before;  // what had been read when it was sent
  };

  std::int64_t Gap();    // 150 to 400 ms
  std::int64_t Burst();  // 30 to 80 ms, or a Gap
  void PlanRequest();
  void PlanMenu(int row, const std::vector<std::string>& items, int from, int to);
  void PlanAnswer();
  void Resolve(std::int64_t now);
  int ItemColumn(int row, const std::string& item) const;

  PupilChoices choices_;
  Tones tones_;
  std::mt19937 random_;
  PtySession session_;
  std::deque<Step> upcoming_;
  std::deque<Waiting> waiting_;
  std::int64_t last_sent_ = 0;
  std::int64_t last_shown_ = 0;
  bool output_ended_ = false;
  bool reaped_ = false;
  std::string error_;

  // The drill as it goes.
  int attempts_ = 0;
  int right_ = 0;
  bool last_wrong_ = false;

  std::int64_t start_nanos_ = -1;
  std::vector<KeyTime> key_times_;
  std::vector<TypedAnswer> answers_;
  MemorySample drill_memory_;
  MemorySample menu_memory_;
  PtyExit exit_;
};

}  // namespace numbrook

#endif  // NUMBROOK_BENCH_SCHOOL_PUPIL_H_
