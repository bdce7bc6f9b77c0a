// The data file's life: open (with its lock and the folder's checks),
// create, rebuild and close, and the key file written through a temporary
// file. The records themselves are in data_file.cpp.
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <numeric>

#include "services/data/data_file.h"
#include "services/data/layout.h"

namespace numbrook {
namespace {

constexpr std::size_t kWriteChunk = 1 << 20;
// Times the data file may be found replaced between its open and its lock
// before it counts as in use.
constexpr int kLockAttempts = 3;

// Entries of `w` bytes, read in record-number order, sorted; with `unique`
// (the sort key's width, 0 when keys may repeat) only the first entry of a
// key stays, the lowest record number.
void SortEntries(std::vector<std::uint8_t>* entries, std::size_t w, std::size_t unique) {
  const std::size_t count = entries->size() / w;
  // Equal keys already stand lowest number first; a unique key must rise
  // strictly.
  const std::size_t compared = unique != 0 ? unique : w;
  bool sorted = true;
  for (std::size_t i = 1; i < count && sorted; ++i) {
    sorted = std::memcmp(entries->data() + (i - 1) * w, entries->data() + i * w, compared) < 0;
  }
  if (sorted) return;
  std::vector<std::uint32_t> order(count);
  std::iota(order.begin(), order.end(), 0);
  const std::uint8_t* e = entries->data();
  std::sort(order.begin(), order.end(), [e, w](std::uint32_t a, std::uint32_t b) {
    return std::memcmp(e + a * w, e + b * w, w) < 0;
  });
  std::vector<std::uint8_t> out;
  out.reserve(entries->size());
  for (std::uint32_t i : order) {
    const std::uint8_t* p = e + std::size_t{i} * w;
    if (unique != 0 && !out.empty() && std::memcmp(out.data() + out.size() - w, p, unique) == 0)
      continue;
    out.insert(out.end(), p, p + w);
  }
  *entries = std::move(out);
}

}  // namespace

// ---- open ------------------------------------------------------------------------

DataStatus DataFile::Open() {
  if (data_) Close();
  return Finish(OpenImpl());
}

DataStatus DataFile::OpenLocked(std::string_view op) {
  for (int attempt = 0; attempt < kLockAttempts; ++attempt) {
    FileInfo info;
    int err = Retrying("READING", [&] { return env_.Stat(decl_.name, &info); });
    if (err != 0) return Refused(op, err);
    if (!info.exists) return DataStatus::Of(kFileNotFound);
    if (!info.regular) return Refused(op, ELOOP);
    // The mode bits decide, not access(2): root may write anything.
    read_only_ = (info.mode & 0222) == 0;
    const bool read_only = read_only_;
    std::unique_ptr<RandomFile> file;
    err = Retrying("READING", [&] {
      return env_.Open(decl_.name, read_only ? OpenMode::kReadOnly : OpenMode::kReadWrite, &file);
    });
    if (err == ENOENT) continue;  // removed since the stat
    if (err != 0) return Refused(op, err);
    if (err = file->TryLock(true); err != 0) return Refused(op, err);
    // Another program may have put a new file in its place before the lock
    // was had; the lock counts only on the file the name now stands for.
    FileId id;
    err = Retrying("READING", [&] {
      const int e = file->Id(&id);
      return e != 0 ? e : env_.Stat(decl_.name, &info);
    });
    if (err != 0) return Refused(op, err);
    if (!info.exists || info.id != id) continue;
    data_ = std::move(file);
    return DataStatus{};
  }
  return Refused(op, EWOULDBLOCK);
}

DataStatus DataFile::CheckHeader(std::string_view op) {
  std::uint64_t size = 0;
  std::vector<std::uint8_t> header(header_.size());
  std::size_t got = 0;
  const int err = Retrying("READING", [&] {
    const int e = data_->Size(&size);
    return e != 0 ? e : data_->ReadAt(0, header, &got);
  });
  if (err != 0) return Refused(op, err);
  if (got != header.size() || header != header_) {
    data_.reset();
    return Fatal(op, DataStatus::Of(kInvalidDeclaration));
  }
  slots_ = (size - header_.size()) / slot_length_;
  file_size_ = size;
  verified_ = true;
  return DataStatus{};
}

DataStatus DataFile::PrepareFolder(std::string_view op, bool probe) {
  if (probe) {
    const int err = Retrying("WRITING", [&] {
      std::unique_ptr<RandomFile> file;
      EndingSignalsHeld held;
      const int e = env_.CreateTemporary(decl_.name, &temp_path_, &file);
      at_ = &temp_path_;
      folder_fault_ = true;
      if (e != 0) return e;
      file.reset();
      return env_.Remove(temp_path_);
    });
    if (err != 0) return Refused(op, err);
  }
  // Only files no one holds are stale: a program that is still making its
  // data file keeps the temporary file locked.
  for (const std::string& near : {decl_.name, key_name_}) {
    std::vector<std::string> stale;
    if (env_.Temporaries(near, &stale) != 0) continue;
    for (const std::string& path : stale) {
      std::unique_ptr<RandomFile> file;
      if (env_.Open(path, OpenMode::kReadOnly, &file) != 0 || file->TryLock(true) != 0) continue;
      env_.Remove(path);
    }
  }
  return DataStatus{};
}

DataStatus DataFile::OpenKeyFile(bool* current) {
  *current = false;
  FileInfo key_info;
  int err = Retrying("READING", [&] {
    at_ = &key_name_;
    return env_.Stat(key_name_, &key_info);
  });
  if (err != 0) return Refused("OPEN", err);
  if (!key_info.exists) return DataStatus{};
  if (!key_info.regular) return Refused("OPEN", ELOOP);
  std::unique_ptr<RandomFile> key;
  std::uint64_t size = 0;
  err = Retrying("READING", [&] {
    at_ = &key_name_;
    const int e =
        env_.Open(key_name_, read_only_ ? OpenMode::kReadOnly : OpenMode::kReadWrite, &key);
    return e != 0 ? e : key->Size(&size);
  });
  if (err != 0) return Refused("OPEN", err);
  const std::vector<std::uint8_t> key_decl = EncodeKeyDecl(decl_, entry_width_);
  // A key file that is not ours, or torn, is rebuilt; one of ours with a
  // valid checksum but another key declaration is refused.
  std::vector<std::uint8_t> h(kKeyHeaderStart);
  auto read = [&] {
    std::size_t got = 0;
    const int e = Retrying("READING", [&] {
      at_ = &key_name_;
      return key->ReadAt(0, h, &got);
    });
    h.resize(got);
    return e;
  };
  if (err = read(); err != 0) return Refused("OPEN", err);
  std::size_t wanted = 0;
  std::optional<KeyHeader> parsed = ParseKeyHeader(h, key_decl, &wanted);
  if (!parsed && wanted > 0) {
    h.resize(wanted);
    if (err = read(); err != 0) return Refused("OPEN", err);
    parsed = ParseKeyHeader(h, key_decl, &wanted);
  }
  if (!parsed) return DataStatus{};
  if (!parsed->same_key) {
    data_.reset();
    return Fatal("OPEN", DataStatus::Of(kInvalidKeyDeclaration));
  }
  // Divided, not multiplied: a count near 2^64 must not wrap into a size
  // that looks right.
  const std::size_t length = parsed->length;
  *current = parsed->current && parsed->data_slots == slots_ && size >= length &&
             (size - length) % entry_width_ == 0 &&
             (size - length) / entry_width_ == parsed->entries;
  if (!*current) return DataStatus{};
  err = Retrying("READING", [&] {
    at_ = &key_name_;
    return index_.UseKeyFile(std::move(key), length, parsed->entries);
  });
  if (err != 0) return Refused("OPEN", err);
  return DataStatus{};
}

DataStatus DataFile::OpenImpl() {
  Reset();
  if (header_.empty()) return Fatal("OPEN", DataStatus::Of(kInvalidDeclaration));
  if (DataStatus s = OpenLocked("OPEN"); !s.ok()) return s;
  if (DataStatus s = CheckHeader("OPEN"); !s.ok()) return s;
  if (decl_.memo) {
    FileInfo memo;
    const int err = Retrying("READING", [&] {
      at_ = &memo_name_;
      return env_.Stat(memo_name_, &memo);
    });
    if (err != 0) return Refused("OPEN", err);
    if (!memo.exists) {
      Reset();
      return DataStatus::Of(kMemoFileNotFound);
    }
  }
  // The key file: current and agreeing with the data file, or to be rebuilt.
  bool current = false;
  if (DataStatus s = OpenKeyFile(&current); !s.ok()) return s;
  // Nothing is changed before this point, and nothing may be changed after
  // it unless the folder takes new files.
  if (!read_only_) {
    if (DataStatus s = PrepareFolder("OPEN", true); !s.ok()) return s;
  }
  if (!current) {
    // The data file stays open and locked for RebuildKeys.
    if (!read_only_) return DataStatus::Of(kKeyFileMustBeRebuilt);
    // Nothing may be written: index the records in memory and serve reads.
    std::vector<std::uint8_t> entries;
    if (DataStatus s = LoadIndexFromData(false, &entries); !s.ok()) return s;
    index_.UseEntries(std::move(entries));
  }
  broken_ = false;
  return read_only_ ? DataStatus::Of(kOpenedReadOnly) : DataStatus{};
}

// ---- create, rebuild, close ---------------------------------------------------------

int DataFile::ReplaceFile(const std::string& target, const std::vector<std::uint8_t>& head,
                          const std::vector<std::uint8_t>& body, bool replace,
                          std::unique_ptr<RandomFile>* out) {
  EndingSignalsHeld held;
  std::string& temp = temp_path_;
  std::unique_ptr<RandomFile> file;
  int e = env_.CreateTemporary(target, &temp, &file);
  at_ = &temp;
  if (e != 0) {
    folder_fault_ = true;
    return e;
  }
  e = file->WriteAt(0, head);
  for (std::size_t done = 0; e == 0 && done < body.size(); done += kWriteChunk) {
    const std::size_t n = std::min(kWriteChunk, body.size() - done);
    e = file->WriteAt(head.size() + done, std::span<const std::uint8_t>(body.data() + done, n));
  }
  if (e == 0) e = file->Sync();
  if (e == 0) e = env_.Rename(temp, target, replace);
  if (e != 0) {
    env_.Remove(temp);
    return e;
  }
  *out = std::move(file);
  return 0;
}

DataStatus DataFile::Create() {
  if (data_) Close();
  Reset();
  return Finish(CreateImpl());
}

DataStatus DataFile::CreateImpl() {
  if (header_.empty()) return Fatal("CREATE", DataStatus::Of(kInvalidDeclaration));
  if (decl_.memo) {
    std::unique_ptr<RandomFile> memo;
    const int err = Retrying("WRITING", [&] {
      at_ = &memo_name_;
      const int e = env_.Open(memo_name_, OpenMode::kCreate, &memo);
      return e != 0 ? e : memo->Sync();
    });
    if (err != 0) return Refused("CREATE", err);
  }
  // A data file already there is held locked while the new one replaces it.
  if (DataStatus s = OpenLocked("CREATE"); !s.ok() && s.code != kFileNotFound) return s;
  // The data file first, so that the lock is held before the key file is
  // written. A crash before the key file follows leaves the old key file,
  // which counts the old data file's slots and is rebuilt (or none).
  for (int attempt = 0;; ++attempt) {
    const bool replace = data_ != nullptr;
    std::unique_ptr<RandomFile> file;
    int err =
        Retrying("WRITING", [&] { return ReplaceFile(decl_.name, header_, {}, replace, &file); });
    if (err == EEXIST && attempt == 0) {
      // Another program made it meanwhile; it holds it, unless it is gone.
      if (DataStatus s = OpenLocked("CREATE"); !s.ok())
        return s.code == kFileNotFound ? Refused("CREATE", EEXIST) : s;
      continue;
    }
    if (err == 0) {
      err = Retrying("WRITING", [&] { return env_.SyncDir(decl_.name); });
    }
    if (err != 0) return Refused("CREATE", err);
    data_ = std::move(file);
    break;
  }
  verified_ = true;
  read_only_ = false;
  slots_ = 0;
  file_size_ = header_.size();
  PrepareFolder("CREATE", false);
  DataStatus s = WriteKeyFile("CREATE", {}, 0);
  if (!s.ok()) Reset();
  return s;
}

DataStatus DataFile::RebuildKeys() {
  // After an Open that asked for the rebuild the file is already held.
  if (!(data_ && verified_ && !read_only_)) {
    if (data_) Close();
    Reset();
    if (header_.empty()) return Finish(Fatal("BUILD", DataStatus::Of(kInvalidDeclaration)));
    if (DataStatus s = OpenLocked("BUILD"); !s.ok()) return Finish(s);
    if (read_only_) {
      Reset();
      return Finish(DataStatus::Of(kOpenedReadOnly));
    }
    if (DataStatus s = CheckHeader("BUILD"); !s.ok()) return Finish(s);
    PrepareFolder("BUILD", false);
  }
  std::vector<std::uint8_t> entries;
  if (DataStatus s = LoadIndexFromData(true, &entries); !s.ok()) return Finish(s);
  const std::uint64_t count = entries.size() / entry_width_;
  return Finish(WriteKeyFile("BUILD", entries, count));
}

DataStatus DataFile::Close() {
  if (!data_) return Finish(DataStatus{});
  DataStatus s;
  if (!broken_ && !read_only_) {
    s = FlushBatch("CLOSE");
    // The zeros grown ahead are cut off before the key file counts the
    // slots: a closed data file ends with its last record.
    const std::uint64_t end = header_.size() + slots_ * slot_length_;
    if (s.ok() && key_dirty_ && file_size_ > end) {
      const int err = Retrying("WRITING", [&] {
        const int e = data_->Truncate(end);
        return e != 0 ? e : data_->Sync();
      });
      if (err != 0) {
        s = OsFailure("CLOSE", err);
      } else {
        file_size_ = end;
      }
    }
    if (s.ok() && (index_.Modified() || key_dirty_)) {
      std::vector<std::uint8_t> entries;
      const int err = Retrying("READING", [&] {
        at_ = &key_name_;
        return index_.Merged(&entries);
      });
      s = err != 0 ? OsFailure("CLOSE", err)
                   : WriteKeyFile("CLOSE", entries, entries.size() / entry_width_);
    }
    if (broken_) s = status_;
  }
  Reset();
  return Finish(s);
}

// Reads every slot; the live ones give the entries, sorted and, for a unique
// key, without repeats (the lowest record number stays). A tail that is no
// whole live slot is the trace of an append that never returned: with
// `repair` it is cut off.
DataStatus DataFile::LoadIndexFromData(bool repair, std::vector<std::uint8_t>* entries) {
  std::uint64_t size = 0;
  int err = Retrying("READING", [&] { return data_->Size(&size); });
  if (err != 0) return OsFailure("BUILD", err);
  const std::uint64_t total = (size - header_.size()) / slot_length_;
  std::uint64_t live_end = 0;  // slots up to the last live one
  std::vector<std::uint8_t> chunk;
  std::vector<std::uint8_t> entry(entry_width_);
  entries->clear();
  for (std::uint64_t first = 0; first < total; first += kWindowSlots) {
    const std::size_t n =
        static_cast<std::size_t>(std::min<std::uint64_t>(kWindowSlots, total - first));
    chunk.resize(n * slot_length_);
    std::size_t got = 0;
    err = Retrying("READING", [&] {
      return data_->ReadAt(header_.size() + first * slot_length_, chunk, &got);
    });
    if (err != 0) return OsFailure("BUILD", err);
    if (got != chunk.size()) return OsFailure("BUILD", EIO);
    std::uint64_t live = 0;
    for (std::size_t i = 0; i < n; ++i) {
      const std::span<const std::uint8_t> slot(chunk.data() + i * slot_length_, slot_length_);
      const std::uint32_t number = static_cast<std::uint32_t>(first + i + 1);
      if (i % 64 == 0)
        live = LiveSlots(number, std::span(chunk).subspan(i * slot_length_), slot_length_);
      if ((live >> (i % 64) & 1) == 0) continue;
      MakeSortKey(decl_, slot.subspan(1, decl_.record_length), entry.data());
      PutBigEndian32(entry.data() + key_width_, number);
      entries->insert(entries->end(), entry.begin(), entry.end());
      live_end = first + i + 1;
    }
  }
  const std::uint64_t keep = header_.size() + live_end * slot_length_;
  if (repair && size != keep) {
    err = Retrying("WRITING", [&] {
      const int e = data_->Truncate(keep);
      return e != 0 ? e : data_->Sync();
    });
    if (err != 0) return OsFailure("BUILD", err);
    file_size_ = keep;
  }
  slots_ = live_end;

  SortEntries(entries, entry_width_, decl_.key.unique ? key_width_ : 0);
  return DataStatus{};
}

// Writes a current key file beside the data file through a temporary file
// and a rename, then serves the index from it.
DataStatus DataFile::WriteKeyFile(std::string_view op, const std::vector<std::uint8_t>& entries,
                                  std::uint64_t entry_count) {
  const std::vector<std::uint8_t> header =
      EncodeKeyHeader(EncodeKeyDecl(decl_, entry_width_), entry_count, slots_);
  std::unique_ptr<RandomFile> file;
  int err =
      Retrying("WRITING", [&] { return ReplaceFile(key_name_, header, entries, true, &file); });
  if (err == 0) {
    err = Retrying("WRITING", [&] {
      at_ = &key_name_;
      return env_.SyncDir(key_name_);
    });
  }
  if (err != 0) {
    if (IsDeviceError(err) || (op != "CREATE" && op != "BUILD")) return OsFailure(op, err);
    return StatusOf(err);
  }
  const std::uint8_t* last =
      entry_count > 0 ? entries.data() + entries.size() - entry_width_ : nullptr;
  index_.UseKeyFile(std::move(file), header.size(), entry_count, last);
  key_dirty_ = false;
  broken_ = false;
  return DataStatus{};
}

// Before the first change of a session the key file is marked not current
// and synced: should the session end without Close, the next Open reports
// the key file for rebuilding instead of trusting it.
DataStatus DataFile::MarkDirty(std::string_view op) {
  if (key_dirty_) return DataStatus{};
  const std::uint8_t flag[1] = {kKeyNotCurrent};
  const int err = Retrying("WRITING", [&] {
    at_ = &key_name_;
    const int e = index_.KeyFile()->WriteAt(kKeyStateOffset, flag);
    return e != 0 ? e : index_.KeyFile()->Sync();
  });
  if (err != 0) return OsFailure(op, err);
  key_dirty_ = true;
  return DataStatus{};
}

}  // namespace numbrook
