/*
 * Keeps a disk in maps: a name leads to a node number, and the node holds contents, locks and
 * mode. Handles pass their changes back to the environment, where Mutate counts the call and may
 * end the process before an injected fault or the change itself takes effect. Writes and
 * truncations alter the visible data and join a log; a sync makes the data durable and takes that
 * file's entries out. Crash returns to the durable data and replays part of the log. The
 * environment must outlive its handles, which call it even when destroyed.
 */
#include "services/data/testing/mem_file_env.h"

#include <signal.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace numbrook {
namespace {

void ApplyWrite(std::string& content, std::uint64_t offset, const char* bytes, std::size_t n) {
  // A write past the end fills the gap with zeros: two bytes at offset 6 of a 4-byte file make it
  // 8 long, with bytes 4 and 5 zero.
  if (content.size() < offset + n) content.resize(offset + n, '\0');
  std::memcpy(content.data() + offset, bytes, n);
}

}  // namespace

// A handle names its node by number; it stays valid across renames and
// removals, like an open descriptor.
class MemFile final : public RandomFile {
 public:
  MemFile(MemFileEnv* env, int node) : env_(env), node_(node) {}
  ~MemFile() override { env_->FileClosed(node_, this); }

  int ReadAt(std::uint64_t offset, std::span<std::uint8_t> out, std::size_t* got) override {
    *got = 0;
    if (env_->dead_) return EIO;
    const std::string& data = env_->nodes_.at(node_).data;
    // Reading at or past the end is no error and yields zero bytes; near it the read is short: 4
    // bytes asked at offset 8 of 10 give 2.
    if (offset >= data.size()) return 0;
    *got = std::min<std::size_t>(out.size(), data.size() - offset);
    std::memcpy(out.data(), data.data() + offset, *got);
    return 0;
  }
  int WriteAt(std::uint64_t offset, std::span<const std::uint8_t> data) override {
    return env_->FileWrite(node_, offset, data);
  }
  int Sync() override { return env_->FileSync(node_); }
  int Truncate(std::uint64_t size) override { return env_->FileTruncate(node_, size); }
  int Size(std::uint64_t* size) override {
    if (env_->dead_) return EIO;
    *size = env_->nodes_.at(node_).data.size();
    return 0;
  }
  int TryLock(bool exclusive) override {
    if (env_->dead_) return EIO;
    return env_->FileLock(node_, this, exclusive);
  }
  // Stat builds its id the same way, so an open handle can be matched against the file that now
  // bears a path.
  int Id(FileId* id) override {
    *id = FileId{1, static_cast<std::uint64_t>(node_)};
    return 0;
  }

 private:
  MemFileEnv* env_;
  int node_;
};

bool MemFileEnv::Mutate() {
  if (dead_) return false;
  // With die_after at 3, three calls pass and the fourth finds the count at 3 and ends the
  // process. Calls that fail by an injected fault have been counted too.
  if (faults.die_after >= 0 && counts.mutations >= faults.die_after) {
    dead_ = true;
    return false;
  }
  ++counts.mutations;
  return true;
}

int MemFileEnv::Open(const std::string& path, OpenMode mode, std::unique_ptr<RandomFile>* file) {
  if (dead_) return EIO;
  if (std::find(faults.denied.begin(), faults.denied.end(), path) != faults.denied.end())
    return EACCES;
  auto it = names_.find(path);
  if (it != names_.end() && !nodes_.at(it->second).regular) return ELOOP;
  if (mode == OpenMode::kCreate) {
    if (!Mutate()) return EIO;
    if (it == names_.end()) {
      it = names_.emplace(path, next_node_++).first;
      nodes_[it->second] = Node{};
    } else if (!nodes_[it->second].data.empty()) {
      // The emptying is logged as a truncation to 0, so until the next sync a crash can still
      // bring the old contents back.
      nodes_[it->second].data.clear();
      log_.push_back(Op{it->second, true, 0, {}});
    }
  } else if (it == names_.end()) {
    return ENOENT;
  }
  *file = std::make_unique<MemFile>(this, it->second);
  return 0;
}

int MemFileEnv::CreateTemporary(const std::string& near, std::string* path,
                                std::unique_ptr<RandomFile>* file) {
  char suffix[16];
  // The number advances even when the call then fails, so a retry after EEXIST tries another name.
  // The remainder keeps it at six digits, the length Temporaries looks for.
  std::snprintf(suffix, sizeof suffix, ".tmp.%06d", next_temporary_++ % 1000000);
  *path = near + suffix;
  if (dead_) return EIO;
  if (faults.deny_temporaries) return EACCES;
  if (names_.count(*path) != 0) return EEXIST;
  if (!Mutate()) return EIO;
  const int node = next_node_++;
  names_.emplace(*path, node);
  nodes_[node] = Node{};
  // The node must be listed before the step is noted, or NoteTemporaryStep would pass over the
  // creation.
  temporaries_.push_back(node);
  NoteTemporaryStep(node);
  auto made = std::make_unique<MemFile>(this, node);
  made->TryLock(true);
  *file = std::move(made);
  return 0;
}

int MemFileEnv::Temporaries(const std::string& near, std::vector<std::string>* paths) {
  paths->clear();
  if (dead_) return EIO;
  const std::string prefix = near + ".tmp.";
  for (const auto& [name, node] : names_) {
    const bool ours = name == near + ".tmp" || (name.size() == prefix.size() + 6 &&
                                                name.compare(0, prefix.size(), prefix) == 0);
    if (ours && nodes_.at(node).regular) paths->push_back(name);
  }
  return 0;
}

int MemFileEnv::Rename(const std::string& from, const std::string& to, bool replace) {
  if (!Mutate()) return EIO;
  ++counts.renames;
  // The count is already raised here, so the first rename is 1 and a setting of 0 never matches;
  // testing for equality makes the fault strike once.
  if (counts.renames == faults.fail_rename) {
    counts.faulted = from;
    return faults.error;
  }
  auto it = names_.find(from);
  if (it == names_.end()) return ENOENT;
  if (!replace && names_.count(to) != 0) return EEXIST;
  const int node = it->second;
  NoteTemporaryStep(node);
  std::erase(temporaries_, node);  // from here on it is the file it was renamed to
  names_.erase(it);
  names_[to] = node;
  return 0;
}

int MemFileEnv::Remove(const std::string& path) {
  if (!Mutate()) return EIO;
  return names_.erase(path) != 0 ? 0 : ENOENT;
}

int MemFileEnv::Stat(const std::string& path, FileInfo* info) {
  if (dead_) return EIO;
  *info = FileInfo{};
  auto it = names_.find(path);
  if (it == names_.end()) return 0;
  const Node& node = nodes_.at(it->second);
  info->exists = true;
  info->regular = node.regular;
  info->size = node.data.size();
  info->mode = node.mode;
  info->id = FileId{1, static_cast<std::uint64_t>(it->second)};
  return 0;
}

int MemFileEnv::SyncDir(const std::string&) { return Mutate() ? 0 : EIO; }

int MemFileEnv::FileWrite(int node, std::uint64_t offset, std::span<const std::uint8_t> data) {
  if (!Mutate()) return EIO;
  ++counts.writes;
  if (counts.writes == faults.fail_write) {
    counts.faulted = NameOf(node);
    return faults.error;
  }
  NoteTemporaryStep(node);
  const char* bytes = reinterpret_cast<const char*>(data.data());
  ApplyWrite(nodes_.at(node).data, offset, bytes, data.size());
  if (!data.empty()) log_.push_back(Op{node, false, offset, std::string(bytes, data.size())});
  return 0;
}

int MemFileEnv::FileSync(int node) {
  if (!Mutate()) return EIO;
  ++counts.syncs;
  if (counts.syncs == faults.fail_sync) {
    counts.faulted = NameOf(node);
    return faults.error;
  }
  NoteTemporaryStep(node);
  Node& n = nodes_.at(node);
  n.synced = n.data;
  // Entries left here would be replayed over data that already holds them: after a truncation to
  // 0, a write and a sync, a crash at point 1 would empty the file.
  std::erase_if(log_, [node](const Op& op) { return op.node == node; });
  return 0;
}

int MemFileEnv::FileTruncate(int node, std::uint64_t size) {
  if (!Mutate()) return EIO;
  nodes_.at(node).data.resize(size, '\0');
  log_.push_back(Op{node, true, size, {}});
  return 0;
}

// A write of n bytes gives 2n outcomes short of its completion: its first
// b bytes (b < n), or its first b bytes and zeros for the rest, the way a
// file whose new size reached the disk before its data reads back.
std::size_t MemFileEnv::CrashPoints() const {
  // Starts at 1 for the outcome where nothing logged survived. A truncation adds 1 and a 3-byte
  // write 6, so both together give points 0 to 7.
  std::size_t n = 1;
  for (const Op& op : log_) n += op.truncate ? 1 : 2 * op.bytes.size();
  return n;
}

void MemFileEnv::Crash(std::size_t point) {
  for (auto& [id, node] : nodes_) node.data = node.synced;
  for (const Op& op : log_) {
    if (point == 0) break;
    std::string& content = nodes_.at(op.node).data;
    if (op.truncate) {
      content.resize(op.offset, '\0');
      --point;
      continue;
    }
    const std::size_t n = op.bytes.size();
    if (point >= 2 * n) {
      ApplyWrite(content, op.offset, op.bytes.data(), n);
      point -= 2 * n;
      continue;
    }
    // From n on, the full length is there as zeros and the remaining count says how many real
    // bytes replace the first of them. For a 3-byte write, point 2 leaves two bytes written, point
    // 3 three zeros, point 4 one byte and two zeros.
    if (point >= n) {
      const std::string zeros(n, '\0');
      ApplyWrite(content, op.offset, zeros.data(), n);
      point -= n;
    }
    ApplyWrite(content, op.offset, op.bytes.data(), point);
    point = 0;
  }
  // Whatever survived is the new durable state. The log must be emptied with it, or a second crash
  // would replay old writes.
  for (auto& [id, node] : nodes_) {
    node.synced = node.data;
    node.exclusive = nullptr;  // the process's locks ended with it
    node.shared.clear();
  }
  log_.clear();
  dead_ = false;
  faults = Faults{};
  counts = Counts{};
}

std::string MemFileEnv::Contents(const std::string& path) const {
  auto it = names_.find(path);
  return it == names_.end() ? std::string() : nodes_.at(it->second).data;
}

void MemFileEnv::SetContents(const std::string& path, const std::string& bytes) {
  auto it = names_.find(path);
  if (it == names_.end()) {
    it = names_.emplace(path, next_node_++).first;
    nodes_[it->second] = Node{};
  }
  Node& node = nodes_[it->second];
  node.data = node.synced = bytes;
  // Pending writes go, since a later crash would otherwise lay them over the new bytes.
  std::erase_if(log_, [id = it->second](const Op& op) { return op.node == id; });
}

void MemFileEnv::SetNotRegular(const std::string& path) {
  SetContents(path, "");
  nodes_.at(names_.at(path)).regular = false;
}

std::vector<std::string> MemFileEnv::Names() const {
  std::vector<std::string> names;
  names.reserve(names_.size());
  for (const auto& [name, node] : names_) names.push_back(name);
  return names;
}

int MemFileEnv::FileLock(int node, const void* holder, bool exclusive) {
  Node& n = nodes_.at(node);
  const bool others_share = std::any_of(n.shared.begin(), n.shared.end(),
                                        [holder](const void* h) { return h != holder; });
  // The holder's own lock is no obstacle, so a sole sharer may turn exclusive. Refusal comes
  // before any change and leaves what the holder had.
  if ((n.exclusive != nullptr && n.exclusive != holder) || (exclusive && others_share))
    return EWOULDBLOCK;
  std::erase(n.shared, holder);
  n.exclusive = nullptr;
  if (exclusive) {
    n.exclusive = holder;
  } else {
    n.shared.push_back(holder);
  }
  return 0;
}

void MemFileEnv::FileClosed(int node, const void* holder) {
  auto it = nodes_.find(node);
  if (it == nodes_.end()) return;
  if (it->second.exclusive == holder) it->second.exclusive = nullptr;
  std::erase(it->second.shared, holder);
}

std::string MemFileEnv::NameOf(int node) const {
  for (const auto& [name, n] : names_) {
    if (n == node) return name;
  }
  return "(removed)";
}

void MemFileEnv::NoteTemporaryStep(int node) {
  if (std::find(temporaries_.begin(), temporaries_.end(), node) == temporaries_.end()) return;
  sigset_t now;
  // With a null new set the call just reads the calling thread's mask. One of the two signals left
  // unblocked is enough to count the step.
  pthread_sigmask(SIG_BLOCK, nullptr, &now);
  if (!sigismember(&now, SIGTERM) || !sigismember(&now, SIGHUP)) ++counts.temporary_steps_unheld;
}

// The mode belongs to the node, so it follows a rename; an unknown name is ignored.
void MemFileEnv::SetMode(const std::string& path, std::uint32_t mode) {
  auto it = names_.find(path);
  if (it != names_.end()) nodes_.at(it->second).mode = mode;
}

}  // namespace numbrook
