#include "history/folder_record.h"

#include <dirent.h>
#include <pwd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <deque>
#include <memory>
#include <queue>
#include <vector>

#include "history/store.h"

namespace numbrook {
namespace {

std::function<std::optional<uid_t>(const std::string&)>& LoginOwner() {
  static std::function<std::optional<uid_t>(const std::string&)> owner;
  return owner;
}

std::optional<uid_t> OwnerOf(const std::string& login) {
  if (LoginOwner()) return LoginOwner()(login);
  passwd entry{};
  passwd* found = nullptr;
  char buffer[4096];
  if (::getpwnam_r(login.c_str(), &entry, buffer, sizeof buffer, &found) != 0 || found == nullptr) {
    return std::nullopt;
  }
  return found->pw_uid;
}

// The logins of the folder's files, sorted; a folder that cannot be listed
// is a problem.
std::vector<std::string> Logins(const std::string& folder, RecordSink& sink) {
  std::vector<std::string> logins;
  DIR* dir = ::opendir(folder.c_str());
  if (dir == nullptr) {
    sink.Problem(folder + ": " + std::strerror(errno));
    return logins;
  }
  const std::string_view extension = kHistoryExtension;
  while (const dirent* entry = ::readdir(dir)) {
    const std::string_view name = entry->d_name;
    if (name.size() > extension.size() && name.ends_with(extension) && name[0] != '.') {
      logins.emplace_back(name.substr(0, name.size() - extension.size()));
    }
  }
  ::closedir(dir);
  std::sort(logins.begin(), logins.end());
  return logins;
}

// The files a filter reads and what it asks of each: with a pupil that is a
// login, that file alone and all its runs; with a name, every file and the
// runs of that name.
struct Plan {
  std::vector<std::string> logins;
  RunSelection selection;
};

Plan PlanFor(const std::string& folder, const RecordFilter& filter, RecordSink& sink) {
  Plan plan;
  plan.logins = Logins(folder, sink);
  if (!filter.pupil.empty()) {
    if (std::binary_search(plan.logins.begin(), plan.logins.end(), filter.pupil)) {
      plan.logins = {filter.pupil};
    } else {
      plan.selection.name = filter.pupil;
    }
  }
  if (filter.since) plan.selection.since = UtcText(*filter.since);
  if (filter.until) plan.selection.until = UtcText(*filter.until);
  return plan;
}

// How many runs each file gives at a time: about kBufferedRuns in all.
constexpr std::size_t kBufferedRuns = 2048;
constexpr std::size_t kFewestRuns = 4;
constexpr std::size_t kMostRuns = 128;
// How many answers the files' buffers hold at most, all together: a file
// whose share holds the answers of its next runs gives them all in one
// opening; one whose share does not is opened for each run.
constexpr std::size_t kBufferedAnswers = 32768;

// One file of the merge: the runs it gave that are not out yet.
struct FileCursor {
  std::string login;
  std::string path;
  uid_t owner = 0;
  HistoryReader reader;
  struct Head {
    KeptRun run;
    HistoryReader::Position at;
    bool loaded = false;  // its answers read into `answers`
    std::vector<KeptAnswer> answers;
  };
  std::deque<Head> heads;
  std::optional<HistoryReader::Position> last;
  bool done = false;
  std::size_t answer_share = 0;  // answers the buffer may hold
};

// Opens the cursor's file (for a login whose owner is known).
bool OpenCursor(FileCursor& c, RecordSink& sink) {
  HistoryStatus status = c.reader.Open(c.path, c.owner);
  if (!status.ok()) {
    sink.Problem(status.text);
    c.done = true;
    return false;
  }
  return true;
}

// The next `count` runs of the open file into the cursor's buffer.
void Refill(FileCursor& c, const RunSelection& selection, bool newest_first, std::size_t count,
            RecordSink& sink) {
  std::size_t got = 0;
  HistoryStatus status = c.reader.Runs(selection, newest_first, c.last, static_cast<int>(count),
                                       [&](const KeptRun& run, const HistoryReader::Position& at) {
                                         c.heads.push_back({run, at, false, {}});
                                         c.heads.back().run.login = c.login;
                                         c.last = at;
                                         ++got;
                                       });
  if (!status.ok()) sink.Problem(status.text);
  if (!status.ok() || got < count) c.done = true;
}

// Reads, from the open file, the answers of the buffered runs that fit the
// cursor's share, in order; a run that does not fit is left to be read at
// its turn.
void LoadAhead(FileCursor& c, RecordSink& sink) {
  std::size_t held = 0;
  for (FileCursor::Head& head : c.heads) {
    if (head.loaded) {
      held += head.answers.size();
      continue;
    }
    bool fits = true;
    HistoryStatus status = c.reader.Answers(head.at.row, [&](const KeptAnswer& a) {
      fits = fits && held + head.answers.size() < c.answer_share;
      if (fits) head.answers.push_back(a);
    });
    if (!status.ok()) {
      sink.Problem(status.text);
      c.done = true;
      c.heads.clear();
      return;
    }
    if (!fits) {
      head.answers = {};
      return;
    }
    head.loaded = true;
    held += head.answers.size();
  }
}

// A file of the folder whose owner is the login in its name, or a problem.
std::optional<uid_t> CheckedOwner(const std::string& folder, const std::string& login,
                                  RecordSink& sink) {
  std::optional<uid_t> owner = OwnerOf(login);
  if (!owner) sink.Problem(HistoryFile(folder, login) + ": no user " + login + " to own it");
  return owner;
}

// Gives the cursor's next run (with its answers), and refills its buffer
// when that was the last one, opening the file only when either needs it.
void Step(FileCursor& c, const RunSelection& selection, bool with_answers, std::size_t per_file,
          RecordSink& sink) {
  FileCursor::Head head = std::move(c.heads.front());
  c.heads.pop_front();
  const bool refill = c.heads.empty() && !c.done;
  const bool read_now = with_answers && !head.loaded;
  if (!read_now) {
    sink.Run(head.run);
    for (const KeptAnswer& a : head.answers) sink.Answer(a);
    if (!refill && (!with_answers || c.heads.empty() || c.heads.front().loaded)) return;
  }
  if (!OpenCursor(c, sink)) {
    c.heads.clear();
    return;
  }
  if (read_now) {
    sink.Run(head.run);
    HistoryStatus status =
        c.reader.Answers(head.at.row, [&](const KeptAnswer& a) { sink.Answer(a); });
    if (!status.ok()) {
      sink.Problem(status.text);
      c.done = true;
      c.heads.clear();
    }
  }
  if (c.heads.empty() && !c.done) Refill(c, selection, !with_answers, per_file, sink);
  if (with_answers && !c.done) LoadAhead(c, sink);
  c.reader.Close();
}

}  // namespace

void FolderRecord::Merge(const RecordFilter& filter, bool with_answers, RecordSink& sink) {
  const bool newest_first = !with_answers;
  const Plan plan = PlanFor(folder_, filter, sink);
  const std::size_t per_file = std::clamp(
      kBufferedRuns / std::max<std::size_t>(plan.logins.size(), 1), kFewestRuns, kMostRuns);
  std::vector<std::unique_ptr<FileCursor>> cursors;
  for (const std::string& login : plan.logins) {
    std::optional<uid_t> owner = CheckedOwner(folder_, login, sink);
    if (!owner) continue;
    auto c = std::make_unique<FileCursor>();
    c->login = login;
    c->path = HistoryFile(folder_, login);
    c->owner = *owner;
    c->answer_share = kBufferedAnswers / plan.logins.size();
    if (OpenCursor(*c, sink)) {
      Refill(*c, plan.selection, newest_first, per_file, sink);
      if (with_answers) LoadAhead(*c, sink);
    }
    c->reader.Close();
    if (!c->heads.empty()) cursors.push_back(std::move(c));
  }
  // The cursor whose next run comes first on top; runs of one instant in
  // login order, then in the file's own.
  auto later = [newest_first](const FileCursor* a, const FileCursor* b) {
    const HistoryReader::Position& x = a->heads.front().at;
    const HistoryReader::Position& y = b->heads.front().at;
    if (x.started_utc != y.started_utc) {
      return newest_first ? x.started_utc < y.started_utc : x.started_utc > y.started_utc;
    }
    if (a->login != b->login) return a->login > b->login;
    return newest_first ? x.row < y.row : x.row > y.row;
  };
  std::priority_queue<FileCursor*, std::vector<FileCursor*>, decltype(later)> next(later);
  for (const auto& c : cursors) next.push(c.get());
  while (!next.empty()) {
    FileCursor* c = next.top();
    next.pop();
    Step(*c, plan.selection, with_answers, per_file, sink);
    if (!c->heads.empty()) next.push(c);
  }
}

void FolderRecord::Runs(const RecordFilter& filter, RecordSink& sink) {
  Merge(filter, false, sink);
}

void FolderRecord::Answers(const RecordFilter& filter, RecordSink& sink) {
  Merge(filter, true, sink);
}

void FolderRecord::FirstTries(const RecordFilter& filter, RecordSink& sink) {
  const Plan plan = PlanFor(folder_, filter, sink);
  for (const std::string& login : plan.logins) {
    // A file that cannot be read is a pupil whose tries broke off at once.
    std::optional<uid_t> owner = CheckedOwner(folder_, login, sink);
    if (!owner) {
      sink.Pupil(login);
      sink.PupilEnd(false);
      continue;
    }
    HistoryReader reader;
    HistoryStatus status = reader.Open(HistoryFile(folder_, login), *owner);
    sink.Pupil(login);
    if (!status.ok()) {
      sink.Problem(status.text);
      sink.PupilEnd(false);
      continue;
    }
    status = reader.FirstTries(plan.selection, [&](const FirstTry& t) { sink.Try(t); });
    if (!status.ok()) sink.Problem(status.text);
    sink.PupilEnd(status.ok());
  }
}

void FolderRecord::Roster(RecordSink& sink, std::vector<std::string>* logins, std::string* scope) {
  *logins = Logins(folder_, sink);
  *scope = folder_;
}

void TEST_SetLoginOwner(std::function<std::optional<uid_t>(const std::string& login)> owner) {
  LoginOwner() = std::move(owner);
}

}  // namespace numbrook
