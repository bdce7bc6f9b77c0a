// The keyed data file: a data file of fixed-length records with one key file
// beside it, opened, created, rebuilt, appended to, emptied and read in key
// order or by record number.
//
// A DataFile is bound to a declaration (record_codec.h), to the caller's
// record buffer, which every read fills and every append takes, and to a file
// environment. The on-disk layout and the crash-safety argument are in
// FORMAT.md beside this header. Promises:
//   - Outside a batch an append is synced before it returns: no crash loses
//     it. Inside a batch the appends are safe once EndBatch has returned.
//   - A crash at any moment of create, append, empty or rebuild leaves files
//     that Open accepts as they were before the operation or after it, or
//     reports as kKeyFileMustBeRebuilt, after which RebuildKeys restores them.
//   - Key lookups and appends cost O(log n); Open costs O(1) reads; a read in
//     key order costs O(log n) at most; RebuildKeys costs O(n log n).
//
// Failures are values: every operation leaves a DataStatus that ErrorCode and
// ErrorText report (0 and blank after a success). Failures the caller is not
// meant to handle end the program through the hooks: a declaration that does
// not match a file's header, and unexpected failures of the system, reported
// as "ERROR IN ADD", "ERROR IN NEXT", ... with the code, its text and the
// system's error. A device error (disk full, I/O error) is first put to the
// user through the retry hook; retrying repeats the failed step, aborting
// ends the program. When a test's fatal hook returns, the operation returns
// its failure and the file stays unusable until it is opened again.
//
// While open, the data file is locked: a second DataFile, in this process or
// another, gets kFileInUse and touches neither file; the lock ends with Close
// or with the process. Every file is written through a new temporary file
// made exclusively beside it, synced and renamed over; a link or anything
// but a regular file in the place of the data or key file is refused with
// kNotAFile, never followed.
//
// Not thread-safe; one DataFile per file per process.
#ifndef NUMBROOK_SERVICES_DATA_DATA_FILE_H_
#define NUMBROOK_SERVICES_DATA_DATA_FILE_H_

#include <array>
#include <cerrno>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "services/data/data_status.h"
#include "services/data/file_env.h"
#include "services/data/key_index.h"
#include "services/data/record_codec.h"
#include "services/platform/device_question.h"

namespace numbrook {

// "NUMBROOK.DAT" -> "NUMBROOK.KEY" (and ".MEM" for the memo part): the
// extension replaced, or added when there is none.
std::string SiblingName(const std::string& data_name, std::string_view extension);

class DataFile {
 public:
  // `decl` and `buffer` must outlive the DataFile; buffer.size() is the
  // declaration's record length.
  DataFile(const FileDecl& decl, std::span<std::uint8_t> buffer, FileEnv& env, DeviceHooks hooks);
  ~DataFile();  // Close(), quietly
  DataFile(const DataFile&) = delete;
  DataFile& operator=(const DataFile&) = delete;

  const std::string& Name() const { return decl_.name; }
  int ErrorCode() const { return status_.code; }
  const std::string& ErrorText() const { return status_.text; }
  const DataStatus& Status() const { return status_; }

  // 0, or kFileNotFound, kKeyFileMustBeRebuilt (the key file is missing,
  // damaged, or was left behind by a session that added records and did not
  // close), kOpenedReadOnly (the data file's permission bits allow no
  // writing: it is open for reading), kFileInUse (another program has it
  // open), kFolderDenied (no temporary file can be made beside it, so it could
  // not be written), kNotAFile, kMemoFileNotFound, kAccessDenied and other
  // codes of the system. After kKeyFileMustBeRebuilt the file stays locked
  // and RebuildKeys makes it usable. Temporary files that an earlier session
  // left behind are removed once the lock is held.
  DataStatus Open();
  // An empty data file and key file, left open. Replaces existing files,
  // unless another program holds them (kFileInUse).
  DataStatus Create();
  // The key file rebuilt from the data file's records, the file left open.
  DataStatus RebuildKeys();
  // Writes the key file and marks it current; the next Open needs no rebuild.
  DataStatus Close();

  // Adds the record buffer; a key already present gives kDuplicateKey and
  // stores nothing.
  DataStatus Append();
  // Appends inside a batch are synced together, at EndBatch or whenever
  // the batch has grown large: only then are they safe from a crash.
  void BeginBatch();
  DataStatus EndBatch();
  // Deletes every record; their space is used again by the next appends.
  DataStatus Empty();

  // Number of the record last read or added; 0 when none.
  std::uint32_t CurrentRecordNumber() const { return current_; }
  // The next reads in key order begin at the first key entry.
  DataStatus StartKeyOrder();
  // True once the last record in key order has been read, or when there are
  // no records (also before any StartKeyOrder).
  bool EndOfFile() const;
  DataStatus ReadNext();
  // Record `number` (from 1) into the buffer; kRecordNotFound leaves the
  // buffer and the current record as they were.
  DataStatus ReadByNumber(std::uint32_t number);

  // Records in the index.
  std::uint64_t RecordCount() const;

 private:
  DataStatus Finish(DataStatus s);
  DataStatus Succeeded();  // Finish(DataStatus{}), without rebuilding a status already clear
  DataStatus Fatal(std::string_view op, DataStatus s);
  // Runs `step` until it succeeds, asking the user on device errors. A step
  // that touches another file than the data file names it in at_. Returns
  // the last errno (0 on success).
  template <typename Step>
  int Retrying(std::string_view what, Step&& step);
  DataStatus OsFailure(std::string_view op, int err);
  // Open, create and rebuild report what the system refused as a code; only
  // a device error the user chose not to retry ends the program.
  DataStatus Refused(std::string_view op, int err);
  DataStatus StatusOf(int err) const;

  DataStatus OpenImpl();
  DataStatus CreateImpl();
  // Opens the data file and takes its lock: kFileNotFound when there is none.
  DataStatus OpenLocked(std::string_view op);
  DataStatus CheckHeader(std::string_view op);
  DataStatus OpenKeyFile(bool* current);
  // With the lock held: proves the folder takes temporary files (`probe`)
  // and removes those earlier sessions left.
  DataStatus PrepareFolder(std::string_view op, bool probe);
  // One attempt: `head` and `body` into a new temporary file, synced and
  // renamed to `target` (over it with `replace`), the ending signals held;
  // a failed attempt removes its temporary file.
  int ReplaceFile(const std::string& target, const std::vector<std::uint8_t>& head,
                  const std::vector<std::uint8_t>& body, bool replace,
                  std::unique_ptr<RandomFile>* out);
  DataStatus LoadIndexFromData(bool repair, std::vector<std::uint8_t>* entries);
  DataStatus WriteKeyFile(std::string_view op, const std::vector<std::uint8_t>& entries,
                          std::uint64_t entry_count);
  DataStatus MarkDirty(std::string_view op);
  DataStatus FlushBatch(std::string_view op);
  // Record `number` into the buffer when its slot is live; an errno.
  int ReadSlot(std::uint32_t number, bool* live);
  void Reset();

  static constexpr std::size_t kWindowSlots = 1024;  // slots per read of the data file
  static constexpr std::size_t kCheckGroup = 64;     // slots whose checksums are checked together
  static_assert(kWindowSlots / kCheckGroup <= 32 && kCheckGroup == 64);

  const FileDecl& decl_;
  std::span<std::uint8_t> buffer_;
  FileEnv& env_;
  DeviceHooks hooks_;
  std::string key_name_;
  std::string memo_name_;
  std::vector<std::uint8_t> header_;  // the data header this declaration gives
  std::size_t slot_length_;
  std::size_t key_width_;    // sort key bytes
  std::size_t entry_width_;  // sort key + record number

  DataStatus status_;
  const std::string* at_ = &decl_.name;  // the file of the call in progress
  std::string temp_path_;                // the temporary file being made
  bool folder_fault_ = false;            // the call in progress was making a temporary file
  std::unique_ptr<RandomFile> data_;     // open, locked
  bool verified_ = false;                // data_ is this declaration's file
  KeyIndex index_;
  bool read_only_ = false;
  bool broken_ = false;          // a fatal failure happened; nothing more until reopened
  bool key_dirty_ = false;       // the key file on disk is marked not current
  std::uint64_t slots_ = 0;      // slots in the data file, live or not
  std::uint64_t file_size_ = 0;  // bytes in the data file, zeros grown ahead included
  std::uint32_t current_ = 0;

  // Read window on the data file (whole slots) and pending batch appends.
  std::vector<std::uint8_t> window_;
  std::uint64_t window_first_ = 0;  // slot index of window_[0]
  std::size_t window_slots_ = 0;
  std::uint32_t window_checked_ = 0;  // bit g: group g's checksums are checked
  std::array<std::uint64_t, kWindowSlots / kCheckGroup> window_live_{};  // bit per slot: live
  bool batching_ = false;
  std::vector<std::uint8_t> pending_;
  std::uint64_t pending_first_ = 0;
  std::vector<std::uint8_t> scratch_entry_;
  std::vector<std::uint8_t> scratch_slot_;
};

// Defined here: both halves of the implementation (data_file.cpp,
// data_file_life.cpp) run their steps through it.
template <typename Step>
int DataFile::Retrying(std::string_view what, Step&& step) {
  for (;;) {
    at_ = &decl_.name;
    folder_fault_ = false;
    const int err = step();
    if (err == 0 || !IsDeviceError(err)) return err;
    const char* trouble = err == ENOSPC || err == EDQUOT ? "DISK FULL"
                          : err == EFBIG                 ? "FILE TOO LARGE"
                                                         : "DEVICE ERROR";
    const std::string question = std::string(trouble) + " " + std::string(what) + " " + *at_;
    if (!hooks_.ask || hooks_.ask(question, kRetryOrAbort) != DeviceChoice::kRetry) return err;
  }
}

}  // namespace numbrook

#endif  // NUMBROOK_SERVICES_DATA_DATA_FILE_H_
