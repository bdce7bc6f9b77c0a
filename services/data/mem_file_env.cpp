/*
 * Stands in for a disk, in memory, with failures and crashes on demand. Each node keeps `data`,
 * which reads see, and `synced`, which a crash falls back to; log_ lists the writes and
 * truncations made since, in order across files. Changes made through the file interface pass
 * through Mutate, which counts them and can stop the environment for good until Crash. Crash then
 * replays a chosen part of log_ over the synced bytes. Names have no such log: a rename or removal
 * holds at once and survives a crash.
 */
#include "services/data/mem_file_env.h"

#include <algorithm>
#include <cstring>

namespace numbrook {
namespace {

// A write past the end fills the gap with zeros: four bytes at offset 10 of a three-byte file give
// 14 bytes, with 3 to 9 zero.
void ApplyWrite(std::string& content, std::uint64_t offset, const char* bytes, std::size_t n) {
  if (content.size() < offset + n) content.resize(offset + n, '\0');
  std::memcpy(content.data() + offset, bytes, n);
}

}  // namespace

// A handle names its node by number; it stays valid across renames and
// removals, like an open descriptor.
class MemFile final : public RandomFile {
 public:
  // Keeps a plain pointer to the environment, which must therefore outlive the handle.
  MemFile(MemFileEnv* env, int node) : env_(env), node_(node) {}

  int ReadAt(std::uint64_t offset, std::span<std::uint8_t> out, std::size_t* got) override {
    *got = 0;
    if (env_->dead_) return EIO;
    const std::string& data = env_->nodes_.at(node_).data;
    // Reading at or past the end succeeds with `*got` at 0, and a read across the end comes back
    // short, also without an error.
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

 private:
  MemFileEnv* env_;
  int node_;
};

// With die_after at 3, three changes succeed and the fourth turns the environment dead, after
// which calls through the file interface return EIO. A negative die_after switches this off. The
// count rises before a caller's own fault is tested, so a write made to fail still counts.
bool MemFileEnv::Mutate() {
  if (dead_) return false;
  if (faults.die_after >= 0 && counts.mutations >= faults.die_after) {
    dead_ = true;
    return false;
  }
  ++counts.mutations;
  return true;
}

int MemFileEnv::Open(const std::string& path, OpenMode mode, std::unique_ptr<RandomFile>* file) {
  if (dead_) return EIO;
  if (std::find(faults.denied.begin(), faults.denied.end(), path) != faults.denied.end()) return EACCES;
  auto it = names_.find(path);
  if (mode == OpenMode::kCreate) {
    // Opening with kCreate counts as a change even when the file exists and is already empty.
    if (!Mutate()) return EIO;
    if (it == names_.end()) {
      it = names_.emplace(path, next_node_++).first;
      nodes_[it->second] = Node{};
    } else if (!nodes_[it->second].data.empty()) {
      // Emptying is logged as a truncation to 0, so a crash before the next sync can still bring
      // the old contents back.
      nodes_[it->second].data.clear();
      log_.push_back(Op{it->second, true, 0, {}});
    }
  } else if (it == names_.end()) {
    return ENOENT;
  }
  *file = std::make_unique<MemFile>(this, it->second);
  return 0;
}

int MemFileEnv::Rename(const std::string& from, const std::string& to) {
  if (!Mutate()) return EIO;
  ++counts.renames;
  // Counted from 1: fail_rename at 1 fails the first rename, leaving the names untouched.
  if (counts.renames == faults.fail_rename) return faults.error;
  auto it = names_.find(from);
  if (it == names_.end()) return ENOENT;
  const int node = it->second;
  names_.erase(it);
  // Takes over the name if `to` exists. The replaced node stays in nodes_, so handles open on it
  // go on working. The number was copied out first because the erase invalidates `it`.
  names_[to] = node;
  return 0;
}

int MemFileEnv::Remove(const std::string& path) {
  if (!Mutate()) return EIO;
  return names_.erase(path) != 0 ? 0 : ENOENT;
}

// A missing file is no error: the call returns 0 and `*info` keeps its defaults.
int MemFileEnv::Stat(const std::string& path, FileInfo* info) {
  if (dead_) return EIO;
  *info = FileInfo{};
  auto it = names_.find(path);
  if (it == names_.end()) return 0;
  const Node& node = nodes_.at(it->second);
  info->exists = true;
  info->size = node.data.size();
  info->mode = node.mode;
  return 0;
}

int MemFileEnv::SyncDir(const std::string&) { return Mutate() ? 0 : EIO; }

int MemFileEnv::FileWrite(int node, std::uint64_t offset, std::span<const std::uint8_t> data) {
  if (!Mutate()) return EIO;
  ++counts.writes;
  // A failed write leaves both the data and the log as they were.
  if (counts.writes == faults.fail_write) return faults.error;
  const char* bytes = reinterpret_cast<const char*>(data.data());
  ApplyWrite(nodes_.at(node).data, offset, bytes, data.size());
  if (!data.empty()) log_.push_back(Op{node, false, offset, std::string(bytes, data.size())});
  return 0;
}

int MemFileEnv::FileSync(int node) {
  if (!Mutate()) return EIO;
  ++counts.syncs;
  if (counts.syncs == faults.fail_sync) return faults.error;
  Node& n = nodes_.at(node);
  n.synced = n.data;
  // Drops only this node's entries; pending writes to other files can still be lost. After a
  // failed sync the entries stay pending.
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
  // Starts at 1 for the crash that keeps none of the log. A three-byte write and a truncation add
  // 6 and 1, giving 8 points, 0 to 7.
  std::size_t n = 1;
  for (const Op& op : log_) n += op.truncate ? 1 : 2 * op.bytes.size();
  return n;
}

// `point` is spent along the log, and whatever follows the entry where it runs out is lost. For
// "abc" written to an empty file, point 2 leaves "ab", point 3 three zeros, point 5 "ab" and a
// zero, and point 6 the whole write.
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
    if (point >= n) {
      const std::string zeros(n, '\0');
      ApplyWrite(content, op.offset, zeros.data(), n);
      point -= n;
    }
    ApplyWrite(content, op.offset, op.bytes.data(), point);
    point = 0;
  }
  // What survived becomes the new synced state, and the environment starts afresh with no faults
  // set and counts at zero.
  for (auto& [id, node] : nodes_) node.synced = node.data;
  log_.clear();
  dead_ = false;
  faults = Faults{};
  counts = Counts{};
}

// A missing file and an empty one both give an empty string.
std::string MemFileEnv::Contents(const std::string& path) const {
  auto it = names_.find(path);
  return it == names_.end() ? std::string() : nodes_.at(it->second).data;
}

// Sets the bytes as if already synced, without counting a change. Pending entries for the node
// must go, or Crash would replay them over the new contents.
void MemFileEnv::SetContents(const std::string& path, const std::string& bytes) {
  auto it = names_.find(path);
  if (it == names_.end()) {
    it = names_.emplace(path, next_node_++).first;
    nodes_[it->second] = Node{};
  }
  Node& node = nodes_[it->second];
  node.data = node.synced = bytes;
  std::erase_if(log_, [id = it->second](const Op& op) { return op.node == id; });
}

void MemFileEnv::SetMode(const std::string& path, std::uint32_t mode) {
  auto it = names_.find(path);
  if (it != names_.end()) nodes_.at(it->second).mode = mode;
}

}  // namespace numbrook
