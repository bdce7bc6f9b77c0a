/*
 * Appends fixed-length records to a locked data file, keeps their sort keys in an index, and reads
 * records back by number or in key order. An append builds a key entry and a sealed slot, writes
 * the slot or queues it in the pending batch, then enters the key in the index. Reads first flush
 * the batch, because queued slots already count in slots_ but are not on disk, then go through a
 * window of slots that ReadSlot loads and checks. System calls run inside Retrying; a failure that
 * ends in Fatal sets broken_, and later operations are then refused.
 */
#include "services/data/data_file.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "services/data/layout.h"

namespace numbrook {
namespace {

// A batch is flushed once it reaches 1 MiB, so pending_ can pass this by less than one slot.
constexpr std::size_t kBatchBytes = 1 << 20;

bool IsRightsError(int err) { return err == EACCES || err == EPERM || err == EROFS; }

}  // namespace

std::string SiblingName(const std::string& data_name, std::string_view extension) {
  const auto slash = data_name.rfind('/');
  const auto dot = data_name.rfind('.');
  std::string stem = data_name;
  // A dot counts only after the last slash: "a.b/PUPILS" with ".KEY" becomes "a.b/PUPILS.KEY", not
  // "a.KEY".
  if (dot != std::string::npos && (slash == std::string::npos || dot > slash)) {
    stem = data_name.substr(0, dot);
  }
  return stem + std::string(extension);
}

// The records and their reads; the file's life (open, create, rebuild,
// close, the lock, the temporary files) is in data_file_life.cpp.

// ---- construction ------------------------------------------------------------

DataFile::DataFile(const FileDecl& decl, std::span<std::uint8_t> buffer, FileEnv& env,
                   DeviceHooks hooks)
    : decl_(decl),
      buffer_(buffer),
      env_(env),
      hooks_(std::move(hooks)),
      key_name_(SiblingName(decl.name, ".KEY")),
      memo_name_(SiblingName(decl.name, ".MEM")),
      slot_length_(decl.record_length + kSlotOverhead),
      key_width_(DeclIsValid(decl) ? SortKeyWidth(decl) : 0),
      entry_width_(key_width_ + 4),
      index_(key_width_) {
  // An invalid declaration leaves header_ empty and the key width 0. entry_width_ and index_ are
  // built from key_width_, so that member must stay declared before them.
  if (DeclIsValid(decl_)) header_ = EncodeDataHeader(decl_);
}

DataFile::~DataFile() {
  // With the hooks gone, Close can neither ask a question nor report a fatal failure; a device
  // error is then returned at the first try.
  hooks_ = DeviceHooks{};
  Close();
}

void DataFile::Reset() {
  data_.reset();
  verified_ = false;
  index_.Clear();
  slots_ = 0;
  file_size_ = 0;
  current_ = 0;
  read_only_ = false;
  broken_ = true;  // until an open, create or rebuild succeeds
  key_dirty_ = false;
  // Zero slots is enough to invalidate the window; ReadSlot clears the checked bits when it loads
  // the next one.
  window_slots_ = 0;
  batching_ = false;
  pending_.clear();
}

// ---- failures ------------------------------------------------------------------

DataStatus DataFile::Finish(DataStatus s) {
  status_ = std::move(s);
  return status_;
}

DataStatus DataFile::Succeeded() {
  if (!status_.ok() || !status_.text.empty() || status_.os_error != 0 || !status_.path.empty())
    status_ = DataStatus{};
  return DataStatus{};
}

DataStatus DataFile::Fatal(std::string_view op, DataStatus s) {
  // Set before the hook runs, so the file is already unusable if the hook returns.
  broken_ = true;
  std::string report;
  if (s.code == kInvalidDeclaration || s.code == kInvalidKeyDeclaration) {
    report = s.text;
  } else {
    report = "ERROR IN " + std::string(op) + ": " + std::to_string(s.code) + " " + s.text;
    if (s.os_error != 0) {
      report +=
          " (" + (s.path.empty() ? decl_.name : s.path) + ": " + std::strerror(s.os_error) + ")";
    }
  }
  if (hooks_.fatal) hooks_.fatal(report);
  return Finish(std::move(s));
}

// The status of a failed call, naming its file when that is not the data file.
DataStatus DataFile::StatusOf(int err) const {
  DataStatus s =
      DataStatus::Of(folder_fault_ && IsRightsError(err) ? kFolderDenied : CodeOfOsError(err), err);
  if (at_ != &decl_.name) s.path = *at_;
  return s;
}

DataStatus DataFile::OsFailure(std::string_view op, int err) { return Fatal(op, StatusOf(err)); }

DataStatus DataFile::Refused(std::string_view op, int err) {
  // Only a device error is fatal here. Any other refusal drops the file through Reset and is
  // handed back as a value.
  if (IsDeviceError(err)) return OsFailure(op, err);
  DataStatus s = StatusOf(err);
  Reset();
  return s;
}
// ---- records ----------------------------------------------------------------------

std::uint64_t DataFile::RecordCount() const { return index_.Count(); }

DataStatus DataFile::Append() {
  if (!data_ || broken_) return Fatal("ADD", DataStatus::Of(kFileNotOpen));
  if (read_only_) return Fatal("ADD", DataStatus::Of(kAccessDenied, EACCES));
  std::vector<std::uint8_t>& entry = scratch_entry_;
  entry.resize(entry_width_);
  // An entry is the sort key followed by four bytes of record number. The number is filled in
  // later, since the duplicate check needs the key alone.
  MakeSortKey(decl_, buffer_, entry.data());
  if (decl_.key.unique) {
    bool found = false;
    const int err = Retrying("READING", [&] {
      at_ = &key_name_;
      return index_.Contains(entry.data(), &found);
    });
    if (err != 0) return OsFailure("ADD", err);
    if (found) return Finish(DataStatus::Of(kDuplicateKey));
  }
  // The key file is marked before the data file changes, so a crash after the write cannot leave
  // an outdated key file that passes as current.
  if (DataStatus s = MarkDirty("ADD"); !s.ok()) return s;
  const std::uint64_t index = slots_;
  // Slots count from 0 and record numbers from 1: the first append to an empty file is record 1 in
  // slot 0.
  const std::uint32_t number = static_cast<std::uint32_t>(index + 1);
  PutBigEndian32(entry.data() + key_width_, number);

  std::vector<std::uint8_t>& slot = scratch_slot_;
  slot.resize(slot_length_);
  SealSlot(number, buffer_, slot);

  if (batching_) {
    // Each append takes the next slot, so the queue is one contiguous run and its first index is
    // enough to place it.
    if (pending_.empty()) pending_first_ = index;
    pending_.insert(pending_.end(), slot.begin(), slot.end());
    if (pending_.size() >= kBatchBytes) {
      if (DataStatus s = FlushBatch("ADD"); !s.ok()) return s;
    }
  } else {
    // Past the end of the file the slot goes with zeros up to the next
    // multiple of the growth ahead, synced together: the appends after it
    // overwrite blocks the file has, and their syncs change no size. When
    // the disk (or the size limit) has no room for the zeros, the slot is
    // written alone; only a slot that finds no room is put to the user.
    const std::uint64_t at = header_.size() + index * slot_length_;
    const std::uint64_t end = at + slot_length_;
    const std::uint64_t growth = env_.GrowthAhead();
    // With a growth of 4096, a 200-byte slot at 8100 ends at 8300 and is padded to 12288, making
    // 4188 bytes. An end exactly on a multiple still gains a full further step.
    if (end > file_size_ && growth > 0)
      slot.resize(static_cast<std::size_t>((end / growth + 1) * growth - at), 0);
    const int err = Retrying("WRITING", [&] {
      int e = data_->WriteAt(at, slot);
      if (e != 0 && slot.size() > slot_length_ && (e == ENOSPC || e == EDQUOT || e == EFBIG)) {
        file_size_ = std::max(file_size_, at + slot.size());  // part of it may have been written
        // The slot stays cut down for later retries too, so they no longer ask for the extra room.
        slot.resize(slot_length_);
        e = data_->WriteAt(at, slot);
      }
      return e != 0 ? e : data_->Sync();
    });
    if (err != 0) return OsFailure("ADD", err);
    // Counts the zeros as well, so appends that fit inside them skip the growth above.
    file_size_ = std::max(file_size_, at + slot.size());
  }
  if (index < window_first_ + window_slots_) window_slots_ = 0;
  // Count, index and current record change only after the slot is written or queued; a failed
  // write returns before this and leaves them as they were.
  ++slots_;
  index_.Insert(entry.data());
  current_ = number;
  return Finish(DataStatus{});
}

void DataFile::BeginBatch() { batching_ = true; }

DataStatus DataFile::EndBatch() {
  DataStatus s = FlushBatch("ADD");
  batching_ = false;
  return Finish(s);
}

// Does nothing when no appends are queued, so reads can call it freely. The queue is cleared only
// after the sync, which lets a retry write the same bytes to the same place.
DataStatus DataFile::FlushBatch(std::string_view op) {
  if (pending_.empty()) return DataStatus{};
  const int err = Retrying("WRITING", [&] {
    const int e = data_->WriteAt(header_.size() + pending_first_ * slot_length_, pending_);
    return e != 0 ? e : data_->Sync();
  });
  if (err != 0) return OsFailure(op, err);
  file_size_ =
      std::max(file_size_, header_.size() + pending_first_ * slot_length_ + pending_.size());
  pending_.clear();
  return DataStatus{};
}

DataStatus DataFile::Empty() {
  if (!data_ || broken_) return Fatal("EMPTY", DataStatus::Of(kFileNotOpen));
  if (read_only_) return Fatal("EMPTY", DataStatus::Of(kAccessDenied, EACCES));
  pending_.clear();  // appends not yet synced go with the rest
  // Marked before the truncation: a crash between it and the new key file must not leave keys for
  // records that are gone.
  if (DataStatus s = MarkDirty("EMPTY"); !s.ok()) return s;
  const int err = Retrying("WRITING", [&] {
    const int e = data_->Truncate(header_.size());
    return e != 0 ? e : data_->Sync();
  });
  if (err != 0) return OsFailure("EMPTY", err);
  slots_ = 0;
  file_size_ = header_.size();
  window_slots_ = 0;
  current_ = 0;
  // An empty key file, current again: a session that ends after emptying
  // without closing needs no rebuild at the next start.
  return Finish(WriteKeyFile("EMPTY", {}, 0));
}

// The return value is an errno only. A number out of range, a slot the file does not fully hold
// and a slot that is not live all return 0 with *live false, and the buffer is untouched.
int DataFile::ReadSlot(std::uint32_t number, bool* live) {
  *live = false;
  if (number == 0 || number > slots_) return 0;
  const std::uint64_t index = number - 1;
  if (index < window_first_ || index >= window_first_ + window_slots_) {
    // Windows start at multiples of 1024: slot 1500 of 1600 loads from slot 1024 and takes 576
    // slots.
    window_first_ = index - index % kWindowSlots;
    const std::size_t n =
        static_cast<std::size_t>(std::min<std::uint64_t>(kWindowSlots, slots_ - window_first_));
    window_.resize(n * slot_length_);
    // Cleared before the read, so a failed read leaves no window that a later call would believe.
    window_slots_ = 0;
    window_checked_ = 0;
    std::size_t got = 0;
    const int err = Retrying("READING", [&] {
      return data_->ReadAt(header_.size() + window_first_ * slot_length_, window_, &got);
    });
    if (err != 0) return err;
    // After a short read only whole slots count.
    window_slots_ = got / slot_length_;
    if (index >= window_first_ + window_slots_) return 0;
  }
  // The checksums are checked a group of slots at a time, as a read first
  // reaches the group: the group's checks overlap in the processor.
  const std::size_t at = static_cast<std::size_t>(index - window_first_);
  const std::size_t group = at / kCheckGroup;
  // Slot 1500 is 476 in its window, so group 7, bit 28. Bits in window_live_ may be left from an
  // earlier window and mean nothing until the group's checked bit is set.
  if ((window_checked_ >> group & 1) == 0) {
    const std::size_t first = group * kCheckGroup;
    const std::size_t end = std::min(window_slots_, first + kCheckGroup);
    window_live_[group] =
        LiveSlots(static_cast<std::uint32_t>(window_first_ + first + 1),
                  std::span(window_.data() + first * slot_length_, (end - first) * slot_length_),
                  slot_length_);
    window_checked_ |= 1u << group;
  }
  if ((window_live_[group] >> (at % kCheckGroup) & 1) == 0) return 0;
  // The record starts one byte into the slot.
  std::memcpy(buffer_.data(), window_.data() + at * slot_length_ + 1, decl_.record_length);
  *live = true;
  return 0;
}

// Leaves the position in key order alone, so it can be mixed with ReadNext. A missing record is an
// ordinary result here and does not break the file.
DataStatus DataFile::ReadByNumber(std::uint32_t number) {
  if (!data_ || broken_) return Fatal("GET", DataStatus::Of(kFileNotOpen));
  if (DataStatus s = FlushBatch("GET"); !s.ok()) return s;
  bool live = false;
  if (const int err = ReadSlot(number, &live); err != 0) return Fatal("GET", StatusOf(err));
  if (!live) return Finish(DataStatus::Of(kRecordNotFound));
  current_ = number;
  return Succeeded();
}

DataStatus DataFile::StartKeyOrder() {
  if (!data_ || broken_) return Fatal("SET", DataStatus::Of(kFileNotOpen));
  if (DataStatus s = FlushBatch("SET"); !s.ok()) return s;
  index_.Start();
  return Finish(DataStatus{});
}

// Also true for a closed or broken file, so a loop that tests it stops after a failure.
bool DataFile::EndOfFile() const { return !data_ || broken_ || index_.AtEnd(); }

DataStatus DataFile::ReadNext() {
  if (!data_ || broken_) return Fatal("NEXT", DataStatus::Of(kFileNotOpen));
  // Reading past the end is fatal, so callers test EndOfFile before each call.
  if (EndOfFile()) return Fatal("NEXT", DataStatus::Of(kRecordNotAvailable));
  if (!pending_.empty()) {
    if (DataStatus s = FlushBatch("NEXT"); !s.ok()) return s;
  }
  const std::uint8_t* entry = nullptr;
  const int err = Retrying("READING", [&] {
    // Set inside the step because Retrying points at_ back to the data file before each attempt.
    at_ = &key_name_;
    return index_.Next(&entry);
  });
  if (err != 0) return OsFailure("NEXT", err);
  const std::uint32_t number = GetBigEndian32(entry + key_width_);
  bool live = false;
  if (const int err = ReadSlot(number, &live); err != 0) return Fatal("NEXT", StatusOf(err));
  // The index named this record, so a slot that is not live means keys and data disagree; unlike
  // in ReadByNumber, that is fatal.
  if (!live) return Fatal("NEXT", DataStatus::Of(kRecordNotAvailable));
  current_ = number;
  return Succeeded();
}

}  // namespace numbrook
