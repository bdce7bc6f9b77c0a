#include "services/data/data_file.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <numeric>

namespace numbrook {
namespace {

// ---- layout constants (FORMAT.md) -------------------------------------------

constexpr char kDataMagic[8] = {'N', 'B', 'K', 'D', 'A', 'T', 'A', '\0'};
constexpr char kKeyMagic[8] = {'N', 'B', 'K', 'K', 'E', 'Y', 'S', '\0'};
constexpr std::uint16_t kVersion = 1;
constexpr std::size_t kNameLength = 16;
constexpr std::size_t kKeyStateOffset = 12;  // one byte, outside the checksum
constexpr std::uint8_t kKeyCurrent = 0;
constexpr std::uint8_t kKeyNotCurrent = 1;
constexpr std::uint8_t kLiveSlot = 'L';
constexpr std::size_t kSlotOverhead = 5;  // state byte + CRC-32
constexpr std::size_t kWindowSlots = 1024;
constexpr std::size_t kBaseChunk = 1024;  // key entries per read of the key file
constexpr std::size_t kBatchBytes = 1 << 20;
constexpr std::size_t kWriteChunk = 1 << 20;

// ---- CRC-32 (the zlib polynomial), eight bytes a step ----------------------

using CrcTables = std::array<std::array<std::uint32_t, 256>, 8>;

constexpr CrcTables MakeCrcTables() {
  CrcTables t{};
  for (std::uint32_t i = 0; i < 256; ++i) {
    std::uint32_t c = i;
    for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
    t[0][i] = c;
  }
  for (std::uint32_t i = 0; i < 256; ++i) {
    for (int k = 1; k < 8; ++k) t[k][i] = (t[k - 1][i] >> 8) ^ t[0][t[k - 1][i] & 0xFF];
  }
  return t;
}
constexpr CrcTables kCrc = MakeCrcTables();

std::uint32_t Crc32(std::uint32_t crc, const std::uint8_t* p, std::size_t n) {
  crc = ~crc;
  for (; n >= 8; n -= 8, p += 8) {
    const std::uint32_t lo = crc ^ (std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8 |
                                    std::uint32_t{p[2]} << 16 | std::uint32_t{p[3]} << 24);
    crc = kCrc[7][lo & 0xFF] ^ kCrc[6][(lo >> 8) & 0xFF] ^ kCrc[5][(lo >> 16) & 0xFF] ^
          kCrc[4][lo >> 24] ^ kCrc[3][p[4]] ^ kCrc[2][p[5]] ^ kCrc[1][p[6]] ^ kCrc[0][p[7]];
  }
  while (n-- > 0) crc = kCrc[0][(crc ^ *p++) & 0xFF] ^ (crc >> 8);
  return ~crc;
}

// ---- little helpers ---------------------------------------------------------

void Put16(std::vector<std::uint8_t>& out, std::uint16_t v) {
  out.push_back(static_cast<std::uint8_t>(v));
  out.push_back(static_cast<std::uint8_t>(v >> 8));
}
void Put32(std::vector<std::uint8_t>& out, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}
void Put64(std::vector<std::uint8_t>& out, std::uint64_t v) {
  for (int i = 0; i < 8; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}
void PutName(std::vector<std::uint8_t>& out, std::string_view name) {
  for (std::size_t i = 0; i < kNameLength; ++i) {
    out.push_back(i < name.size() ? static_cast<std::uint8_t>(name[i]) : ' ');
  }
}
std::uint64_t Get(const std::uint8_t* p, int bytes) {
  std::uint64_t v = 0;
  for (int i = bytes; i-- > 0;) v = (v << 8) | p[i];
  return v;
}
void PutBigEndian32(std::uint8_t* p, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<std::uint8_t>(v >> (24 - 8 * i));
}
std::uint32_t GetBigEndian32(const std::uint8_t* p) {
  return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) | p[3];
}

std::uint8_t KeyFlags(const KeyDecl& key) {
  return static_cast<std::uint8_t>((key.unique ? 1 : 0) | (key.case_insensitive ? 2 : 0));
}

// The declaration as the data header records it, checksum included.
std::vector<std::uint8_t> EncodeDataHeader(const FileDecl& decl, std::size_t slot_length) {
  std::vector<std::uint8_t> h(kDataMagic, kDataMagic + 8);
  Put16(h, kVersion);
  Put16(h, 0);  // header length, patched below
  Put16(h, decl.record_length);
  Put16(h, static_cast<std::uint16_t>(slot_length));
  Put16(h, static_cast<std::uint16_t>(decl.fields.size()));
  Put16(h, 1);  // keys
  h.push_back(static_cast<std::uint8_t>((decl.may_create ? 1 : 0) | (decl.reuse_space ? 2 : 0) |
                                        (decl.memo ? 4 : 0)));
  h.insert(h.end(), 3, 0);
  PutName(h, decl.record_name);
  PutName(h, decl.prefix);
  for (const FieldDecl& f : decl.fields) {
    PutName(h, f.name);
    h.push_back(static_cast<std::uint8_t>(f.kind));
    h.push_back(f.digits);
    h.push_back(f.places);
    h.push_back(0);
    Put16(h, f.offset);
    Put16(h, f.length);
  }
  PutName(h, decl.key.name);
  h.push_back(KeyFlags(decl.key));
  h.push_back(static_cast<std::uint8_t>(decl.key.components.size()));
  Put16(h, static_cast<std::uint16_t>(KeyLength(decl)));
  for (int c : decl.key.components) Put16(h, static_cast<std::uint16_t>(c + 1));
  const std::size_t length = h.size() + 4;
  h[10] = static_cast<std::uint8_t>(length);
  h[11] = static_cast<std::uint8_t>(length >> 8);
  Put32(h, Crc32(0, h.data(), h.size()));
  return h;
}

// The key's declaration as the key file records it.
std::vector<std::uint8_t> EncodeKeyDecl(const FileDecl& decl, std::size_t entry_width) {
  std::vector<std::uint8_t> k;
  PutName(k, decl.key.name);
  k.push_back(KeyFlags(decl.key));
  k.push_back(static_cast<std::uint8_t>(decl.key.components.size()));
  Put16(k, static_cast<std::uint16_t>(KeyLength(decl)));
  for (int c : decl.key.components) {
    const FieldDecl& f = decl.fields[c];
    Put16(k, static_cast<std::uint16_t>(c + 1));
    k.push_back(static_cast<std::uint8_t>(f.kind));
    Put16(k, f.length);
    k.push_back(f.digits);
    k.push_back(f.places);
  }
  Put16(k, static_cast<std::uint16_t>(entry_width));
  return k;
}

std::vector<std::uint8_t> EncodeKeyHeader(const std::vector<std::uint8_t>& key_decl,
                                          std::uint64_t entries, std::uint64_t data_slots) {
  std::vector<std::uint8_t> h(kKeyMagic, kKeyMagic + 8);
  Put16(h, kVersion);
  const std::size_t length = 16 + key_decl.size() + 8 + 8 + 4;
  Put16(h, static_cast<std::uint16_t>(length));
  h.push_back(kKeyCurrent);
  h.insert(h.end(), 3, 0);
  h.insert(h.end(), key_decl.begin(), key_decl.end());
  Put64(h, entries);
  Put64(h, data_slots);
  std::uint32_t crc = Crc32(0, h.data(), kKeyStateOffset);
  crc = Crc32(crc, h.data() + kKeyStateOffset + 1, h.size() - kKeyStateOffset - 1);
  Put32(h, crc);
  return h;
}

bool IsDeviceError(int err) {
  return err == EIO || err == ENOSPC || err == EDQUOT || err == ENXIO || err == ENODEV;
}

int CodeOfOsError(int err) {
  if (err == ENOENT) return kFileNotFound;
  if (err == EACCES || err == EPERM || err == EROFS) return kAccessDenied;
  if (IsDeviceError(err)) return kDeviceError;
  return kSystemError;
}

}  // namespace

std::string_view ErrorTextOf(int code) {
  switch (code) {
    case 0: return "";
    case kFileNotFound: return "FILE NOT FOUND";
    case kAccessDenied: return "ACCESS DENIED";
    case kFileNotOpen: return "FILE NOT OPEN";
    case kRecordNotAvailable: return "RECORD NOT AVAILABLE";
    case kRecordNotFound: return "RECORD NOT FOUND";
    case kDuplicateKey: return "CREATES DUPLICATE KEY";
    case kKeyFileMustBeRebuilt: return "KEY FILE MUST BE REBUILT";
    case kInvalidDeclaration: return "INVALID RECORD DECLARATION";
    case kInvalidKeyDeclaration: return "INVALID KEY DECLARATION";
    case kOpenedReadOnly: return "FILE OPENED READ-ONLY";
    case kMemoFileNotFound: return "MEMO FILE NOT FOUND";
    case kDeviceError: return "DEVICE ERROR";
    default: return "SYSTEM ERROR";
  }
}

std::string SiblingName(const std::string& data_name, std::string_view extension) {
  const auto slash = data_name.rfind('/');
  const auto dot = data_name.rfind('.');
  std::string stem = data_name;
  if (dot != std::string::npos && (slash == std::string::npos || dot > slash)) {
    stem = data_name.substr(0, dot);
  }
  return stem + std::string(extension);
}

// ---- the key file's sorted entries --------------------------------------------

class DataFile::KeyBase {
 public:
  KeyBase(std::unique_ptr<RandomFile> file, std::size_t header_length, std::uint64_t count,
          std::size_t width)
      : file_(std::move(file)), header_length_(header_length), count_(count), width_(width) {}

  RandomFile& file() { return *file_; }

  // Entry `i` (< count), valid until the next call.
  int At(std::uint64_t i, const std::uint8_t** entry) {
    if (i < first_ || i >= first_ + loaded_) {
      const std::uint64_t first = i - i % kBaseChunk;
      const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(kBaseChunk, count_ - first));
      chunk_.resize(n * width_);
      std::size_t got = 0;
      loaded_ = 0;
      const int err = file_->ReadAt(header_length_ + first * width_, chunk_, &got);
      if (err != 0) return err;
      if (got != chunk_.size()) return EIO;
      first_ = first;
      loaded_ = n;
    }
    *entry = chunk_.data() + (i - first_) * width_;
    return 0;
  }

  // First entry not below `probe` (width bytes).
  int LowerBound(const std::uint8_t* probe, std::uint64_t* pos) {
    std::uint64_t lo = 0, hi = count_;
    while (lo < hi) {
      const std::uint64_t mid = lo + (hi - lo) / 2;
      const std::uint8_t* e = nullptr;
      if (const int err = At(mid, &e); err != 0) return err;
      if (std::memcmp(e, probe, width_) < 0) {
        lo = mid + 1;
      } else {
        hi = mid;
      }
    }
    *pos = lo;
    return 0;
  }

 private:
  std::unique_ptr<RandomFile> file_;
  std::size_t header_length_;
  std::uint64_t count_;
  std::size_t width_;
  std::vector<std::uint8_t> chunk_;
  std::uint64_t first_ = 0;
  std::size_t loaded_ = 0;
};

struct DataFile::Cursor {
  std::uint64_t base = 0;
  std::size_t tail = 0;  // entries
  std::set<std::string>::const_iterator extra;
};

// ---- construction ------------------------------------------------------------

DataFile::DataFile(const FileDecl& decl, std::span<std::uint8_t> buffer, FileEnv& env,
                   DataHooks hooks)
    : decl_(decl),
      buffer_(buffer),
      env_(env),
      hooks_(std::move(hooks)),
      key_name_(SiblingName(decl.name, ".KEY")),
      memo_name_(SiblingName(decl.name, ".MEM")),
      slot_length_(decl.record_length + kSlotOverhead),
      key_width_(0),
      entry_width_(0) {
  if (DeclIsValid(decl_)) {
    key_width_ = SortKeyWidth(decl_);
    entry_width_ = key_width_ + 4;
    header_ = EncodeDataHeader(decl_, slot_length_);
  }
}

DataFile::~DataFile() {
  hooks_ = DataHooks{};
  Close();
}

void DataFile::Reset() {
  data_.reset();
  base_.reset();
  cursor_.reset();
  tail_.clear();
  extras_.clear();
  max_key_.clear();
  base_count_ = 0;
  slots_ = 0;
  current_ = 0;
  read_only_ = false;
  broken_ = true;  // until an open, create or rebuild succeeds
  key_dirty_ = false;
  modified_ = false;
  window_slots_ = 0;
  batching_ = false;
  pending_.clear();
}

// ---- failures ------------------------------------------------------------------

DataStatus DataFile::Finish(DataStatus s) {
  status_ = std::move(s);
  return status_;
}

DataStatus DataFile::Fatal(std::string_view op, DataStatus s) {
  broken_ = true;
  std::string report;
  if (s.code == kInvalidDeclaration || s.code == kInvalidKeyDeclaration) {
    report = s.text;
  } else {
    report = "ERROR IN " + std::string(op) + ": " + std::to_string(s.code) + " " + s.text;
    if (s.os_error != 0) report += " (" + decl_.name + ": " + std::strerror(s.os_error) + ")";
  }
  if (hooks_.fatal) hooks_.fatal(report);
  return Finish(std::move(s));
}

template <typename Step>
int DataFile::Retrying(std::string_view what, Step&& step) {
  for (;;) {
    const int err = step();
    if (err == 0 || !IsDeviceError(err)) return err;
    const std::string question = std::string(err == ENOSPC || err == EDQUOT ? "DISK FULL" : "DEVICE ERROR") +
                                 " " + std::string(what) + " " + decl_.name;
    if (!hooks_.retry || !hooks_.retry(question)) return err;
  }
}

DataStatus DataFile::OsFailure(std::string_view op, int err) {
  return Fatal(op, DataStatus::Of(CodeOfOsError(err), err));
}

// Open, create and rebuild report what the system refused as a code; only a
// device error the user chose not to retry ends the program.
DataStatus DataFile::RefusedOrFatal(std::string_view op, int err) {
  if (IsDeviceError(err)) return OsFailure(op, err);
  data_.reset();
  base_.reset();
  broken_ = true;
  return DataStatus::Of(CodeOfOsError(err), err);
}

// ---- open, create, rebuild, close -------------------------------------------------

DataStatus DataFile::Open() {
  if (data_) Close();
  return Finish(OpenImpl());
}

DataStatus DataFile::OpenImpl() {
  Reset();
  if (header_.empty()) return Fatal("OPEN", DataStatus::Of(kInvalidDeclaration));
  FileInfo info;
  int err = Retrying("READING", [&] { return env_.Stat(decl_.name, &info); });
  if (err != 0) return RefusedOrFatal("OPEN", err);
  if (!info.exists) return DataStatus::Of(kFileNotFound);
  // The mode bits decide, not access(2): root may write anything.
  read_only_ = (info.mode & 0222) == 0;
  err = Retrying("READING", [&] {
    return env_.Open(decl_.name, read_only_ ? OpenMode::kReadOnly : OpenMode::kReadWrite, &data_);
  });
  if (err != 0) return RefusedOrFatal("OPEN", err);
  std::uint64_t size = 0;
  std::vector<std::uint8_t> header(header_.size());
  std::size_t got = 0;
  err = Retrying("READING", [&] {
    const int e = data_->Size(&size);
    return e != 0 ? e : data_->ReadAt(0, header, &got);
  });
  if (err != 0) return RefusedOrFatal("OPEN", err);
  if (got != header.size() || header != header_) {
    data_.reset();
    return Fatal("OPEN", DataStatus::Of(kInvalidDeclaration));
  }
  slots_ = (size - header_.size()) / slot_length_;

  if (decl_.memo) {
    FileInfo memo;
    err = Retrying("READING", [&] { return env_.Stat(memo_name_, &memo); });
    if (err != 0) return RefusedOrFatal("OPEN", err);
    if (!memo.exists) {
      data_.reset();
      return DataStatus::Of(kMemoFileNotFound);
    }
  }

  // The key file: current and agreeing with the data file, or to be rebuilt.
  bool current = false;
  FileInfo key_info;
  err = Retrying("READING", [&] { return env_.Stat(key_name_, &key_info); });
  if (err != 0) return RefusedOrFatal("OPEN", err);
  if (key_info.exists) {
    std::unique_ptr<RandomFile> key;
    err = Retrying("READING", [&] {
      return env_.Open(key_name_, read_only_ ? OpenMode::kReadOnly : OpenMode::kReadWrite, &key);
    });
    if (err != 0) return RefusedOrFatal("OPEN", err);
    const std::vector<std::uint8_t> key_decl = EncodeKeyDecl(decl_, entry_width_);
    const std::size_t length = 16 + key_decl.size() + 20;
    // A key file that is not ours, or torn, is rebuilt; one of ours with a
    // valid checksum but another key declaration is refused.
    std::vector<std::uint8_t> h(16);
    err = Retrying("READING", [&] { return key->ReadAt(0, h, &got); });
    if (err != 0) return RefusedOrFatal("OPEN", err);
    const std::size_t stored_length = got == 16 ? Get(h.data() + 10, 2) : 0;
    if (got == 16 && std::memcmp(h.data(), kKeyMagic, 8) == 0 && Get(h.data() + 8, 2) == kVersion &&
        stored_length >= 20 + kKeyStateOffset) {
      h.resize(stored_length);
      err = Retrying("READING", [&] { return key->ReadAt(0, h, &got); });
      if (err != 0) return RefusedOrFatal("OPEN", err);
      std::uint32_t crc = Crc32(0, h.data(), kKeyStateOffset);
      crc = Crc32(crc, h.data() + kKeyStateOffset + 1, stored_length - 4 - kKeyStateOffset - 1);
      if (got == stored_length && crc == Get(h.data() + stored_length - 4, 4)) {
        if (stored_length != length || !std::equal(key_decl.begin(), key_decl.end(), h.begin() + 16)) {
          data_.reset();
          return Fatal("OPEN", DataStatus::Of(kInvalidKeyDeclaration));
        }
        const std::uint64_t entries = Get(h.data() + 16 + key_decl.size(), 8);
        const std::uint64_t data_slots = Get(h.data() + 16 + key_decl.size() + 8, 8);
        // Divided, not multiplied: a count near 2^64 must not wrap into a
        // size that looks right.
        current = h[kKeyStateOffset] == kKeyCurrent && data_slots == slots_ &&
                  key_info.size >= length && (key_info.size - length) % entry_width_ == 0 &&
                  (key_info.size - length) / entry_width_ == entries;
        if (current) {
          base_ = std::make_unique<KeyBase>(std::move(key), length, entries, entry_width_);
          base_count_ = entries;
          if (entries > 0) {
            const std::uint8_t* last = nullptr;
            err = Retrying("READING", [&] { return base_->At(entries - 1, &last); });
            if (err != 0) return RefusedOrFatal("OPEN", err);
            max_key_.assign(reinterpret_cast<const char*>(last), key_width_);
          }
        }
      }
    }
  }

  if (!current) {
    if (!read_only_) return DataStatus::Of(kKeyFileMustBeRebuilt);
    // Nothing may be written: index the records in memory and serve reads.
    std::vector<std::uint8_t> entries;
    if (DataStatus s = LoadIndexFromData(false, &entries); !s.ok()) return s;
    tail_ = std::move(entries);
    if (!tail_.empty()) {
      max_key_.assign(reinterpret_cast<const char*>(tail_.data() + tail_.size() - entry_width_), key_width_);
    }
  }
  broken_ = false;
  return read_only_ ? DataStatus::Of(kOpenedReadOnly) : DataStatus{};
}

DataStatus DataFile::Create() {
  if (data_) Close();
  Reset();
  if (header_.empty()) return Finish(Fatal("CREATE", DataStatus::Of(kInvalidDeclaration)));
  auto failed = [&](int err) {
    Reset();
    if (IsDeviceError(err)) return Finish(OsFailure("CREATE", err));
    return Finish(DataStatus::Of(CodeOfOsError(err), err));
  };
  if (decl_.memo) {
    std::unique_ptr<RandomFile> memo;
    const int err = Retrying("WRITING", [&] {
      const int e = env_.Open(memo_name_, OpenMode::kCreate, &memo);
      return e != 0 ? e : memo->Sync();
    });
    if (err != 0) return failed(err);
  }
  // Key file first: a crash before the data file is in place leaves either
  // no data file (created again) or the old one, which disagrees with the
  // new key file's count and is rebuilt.
  slots_ = 0;
  if (DataStatus s = WriteKeyFile("CREATE", {}, 0); !s.ok()) {
    Reset();
    return Finish(s);
  }
  const std::string temp = decl_.name + ".tmp";
  std::unique_ptr<RandomFile> file;
  int err = Retrying("WRITING", [&] {
    int e = env_.Open(temp, OpenMode::kCreate, &file);
    if (e == 0) e = file->WriteAt(0, header_);
    if (e == 0) e = file->Sync();
    return e;
  });
  if (err != 0) return failed(err);
  err = Retrying("WRITING", [&] {
    const int e = env_.Rename(temp, decl_.name);
    return e != 0 ? e : env_.SyncDir(decl_.name);
  });
  if (err != 0) return failed(err);
  data_ = std::move(file);
  broken_ = false;
  return Finish(DataStatus{});
}

DataStatus DataFile::RebuildKeys() {
  if (data_) Close();
  Reset();
  if (header_.empty()) return Finish(Fatal("BUILD", DataStatus::Of(kInvalidDeclaration)));
  FileInfo info;
  int err = Retrying("READING", [&] { return env_.Stat(decl_.name, &info); });
  if (err == 0 && !info.exists) return Finish(DataStatus::Of(kFileNotFound));
  if (err == 0) {
    read_only_ = (info.mode & 0222) == 0;
    if (read_only_) return Finish(DataStatus::Of(kOpenedReadOnly));
    err = Retrying("READING", [&] { return env_.Open(decl_.name, OpenMode::kReadWrite, &data_); });
  }
  if (err != 0) {
    Reset();
    if (IsDeviceError(err)) return Finish(OsFailure("BUILD", err));
    return Finish(DataStatus::Of(CodeOfOsError(err), err));
  }
  std::vector<std::uint8_t> header(header_.size());
  std::size_t got = 0;
  err = Retrying("READING", [&] { return data_->ReadAt(0, header, &got); });
  if (err != 0) return Finish(OsFailure("BUILD", err));
  if (got != header.size() || header != header_) {
    data_.reset();
    return Finish(Fatal("BUILD", DataStatus::Of(kInvalidDeclaration)));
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
    if (s.ok() && (modified_ || key_dirty_)) {
      const std::vector<std::uint8_t> entries = MergedEntries();
      if (!broken_) s = WriteKeyFile("CLOSE", entries, entries.size() / entry_width_);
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
    const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(kWindowSlots, total - first));
    chunk.resize(n * slot_length_);
    std::size_t got = 0;
    err = Retrying("READING", [&] { return data_->ReadAt(header_.size() + first * slot_length_, chunk, &got); });
    if (err != 0) return OsFailure("BUILD", err);
    if (got != chunk.size()) return OsFailure("BUILD", EIO);
    for (std::size_t i = 0; i < n; ++i) {
      const std::uint8_t* slot = chunk.data() + i * slot_length_;
      const std::uint32_t number = static_cast<std::uint32_t>(first + i + 1);
      std::uint8_t no[4];
      PutBigEndian32(no, number);
      const std::uint32_t crc = Crc32(Crc32(0, no, 4), slot, slot_length_ - 4);
      if (slot[0] != kLiveSlot || crc != Get(slot + slot_length_ - 4, 4)) continue;
      MakeSortKey(decl_, std::span<const std::uint8_t>(slot + 1, decl_.record_length), entry.data());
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
  }
  slots_ = live_end;

  const std::size_t w = entry_width_;
  const std::size_t count = entries->size() / w;
  // Slots are read in record-number order, so equal keys already stand
  // lowest number first; a unique key must rise strictly.
  const std::size_t compared = decl_.key.unique ? key_width_ : w;
  bool sorted = true;
  for (std::size_t i = 1; i < count && sorted; ++i) {
    sorted = std::memcmp(entries->data() + (i - 1) * w, entries->data() + i * w, compared) < 0;
  }
  if (!sorted) {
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
      if (decl_.key.unique && !out.empty() &&
          std::memcmp(out.data() + out.size() - w, p, key_width_) == 0) {
        continue;
      }
      out.insert(out.end(), p, p + w);
    }
    *entries = std::move(out);
  }
  return DataStatus{};
}

// Writes a current key file beside the data file through a temporary file
// and a rename, then serves the index from it.
DataStatus DataFile::WriteKeyFile(std::string_view op, const std::vector<std::uint8_t>& entries,
                                  std::uint64_t entry_count) {
  const std::vector<std::uint8_t> header =
      EncodeKeyHeader(EncodeKeyDecl(decl_, entry_width_), entry_count, slots_);
  const std::string temp = key_name_ + ".tmp";
  std::unique_ptr<RandomFile> file;
  int err = Retrying("WRITING", [&] {
    int e = env_.Open(temp, OpenMode::kCreate, &file);
    if (e == 0) e = file->WriteAt(0, header);
    for (std::size_t done = 0; e == 0 && done < entries.size(); done += kWriteChunk) {
      const std::size_t n = std::min(kWriteChunk, entries.size() - done);
      e = file->WriteAt(header.size() + done, std::span<const std::uint8_t>(entries.data() + done, n));
    }
    if (e == 0) e = file->Sync();
    if (e == 0) e = env_.Rename(temp, key_name_);
    if (e == 0) e = env_.SyncDir(key_name_);
    return e;
  });
  if (err != 0) {
    if (IsDeviceError(err) || (op != "CREATE" && op != "BUILD")) return OsFailure(op, err);
    return DataStatus::Of(CodeOfOsError(err), err);
  }
  base_ = std::make_unique<KeyBase>(std::move(file), header.size(), entry_count, entry_width_);
  base_count_ = entry_count;
  tail_.clear();
  extras_.clear();
  cursor_.reset();
  max_key_.clear();
  if (entry_count > 0) {
    max_key_.assign(reinterpret_cast<const char*>(entries.data() + entries.size() - entry_width_), key_width_);
  }
  key_dirty_ = false;
  modified_ = false;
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
    const int e = base_->file().WriteAt(kKeyStateOffset, flag);
    return e != 0 ? e : base_->file().Sync();
  });
  if (err != 0) return OsFailure(op, err);
  key_dirty_ = true;
  return DataStatus{};
}

// ---- the index ------------------------------------------------------------------

bool DataFile::Contains(const std::uint8_t* sort_key) {
  if (max_key_.empty() || std::memcmp(sort_key, max_key_.data(), key_width_) > 0) return false;
  std::vector<std::uint8_t> probe(sort_key, sort_key + key_width_);
  probe.resize(entry_width_, 0);
  if (base_count_ > 0) {
    std::uint64_t pos = 0;
    const std::uint8_t* e = nullptr;
    int err = Retrying("READING", [&] { return base_->LowerBound(probe.data(), &pos); });
    if (err == 0 && pos < base_count_) err = Retrying("READING", [&] { return base_->At(pos, &e); });
    if (err != 0) {
      OsFailure("ADD", err);
      return true;
    }
    if (e != nullptr && std::memcmp(e, sort_key, key_width_) == 0) return true;
  }
  const std::size_t n = tail_.size() / entry_width_;
  std::size_t lo = 0, hi = n;
  while (lo < hi) {
    const std::size_t mid = lo + (hi - lo) / 2;
    if (std::memcmp(tail_.data() + mid * entry_width_, probe.data(), entry_width_) < 0) {
      lo = mid + 1;
    } else {
      hi = mid;
    }
  }
  if (lo < n && std::memcmp(tail_.data() + lo * entry_width_, sort_key, key_width_) == 0) return true;
  auto it = extras_.lower_bound(std::string(probe.begin(), probe.end()));
  return it != extras_.end() && std::memcmp(it->data(), sort_key, key_width_) == 0;
}

void DataFile::InsertEntry(const std::uint8_t* entry) {
  if (max_key_.empty() || std::memcmp(entry, max_key_.data(), key_width_) > 0) {
    tail_.insert(tail_.end(), entry, entry + entry_width_);
    max_key_.assign(reinterpret_cast<const char*>(entry), key_width_);
  } else {
    extras_.emplace(reinterpret_cast<const char*>(entry), entry_width_);
  }
  modified_ = true;
}

std::vector<std::uint8_t> DataFile::MergedEntries() {
  std::vector<std::uint8_t> out;
  out.reserve(RecordCount() * entry_width_);
  Cursor c{0, 0, extras_.begin()};
  const std::size_t tail_count = tail_.size() / entry_width_;
  for (;;) {
    const std::uint8_t* best = nullptr;
    int from = -1;
    if (c.base < base_count_) {
      const int err = Retrying("READING", [&] { return base_->At(c.base, &best); });
      if (err != 0) {
        OsFailure("CLOSE", err);
        return {};
      }
      from = 0;
    }
    if (c.tail < tail_count) {
      const std::uint8_t* t = tail_.data() + c.tail * entry_width_;
      if (best == nullptr || std::memcmp(t, best, entry_width_) < 0) best = t, from = 1;
    }
    if (c.extra != extras_.end()) {
      const auto* x = reinterpret_cast<const std::uint8_t*>(c.extra->data());
      if (best == nullptr || std::memcmp(x, best, entry_width_) < 0) best = x, from = 2;
    }
    if (best == nullptr) return out;
    out.insert(out.end(), best, best + entry_width_);
    if (from == 0) ++c.base;
    if (from == 1) ++c.tail;
    if (from == 2) ++c.extra;
  }
}

std::uint64_t DataFile::RecordCount() const {
  return base_count_ + tail_.size() / entry_width_ + extras_.size();
}

// ---- records ----------------------------------------------------------------------

DataStatus DataFile::Append() {
  if (!data_ || broken_) return Fatal("ADD", DataStatus::Of(kFileNotOpen));
  if (read_only_) return Fatal("ADD", DataStatus::Of(kAccessDenied, EACCES));
  std::vector<std::uint8_t>& entry = scratch_entry_;
  entry.resize(entry_width_);
  MakeSortKey(decl_, buffer_, entry.data());
  if (decl_.key.unique && Contains(entry.data())) {
    if (broken_) return status_;
    return Finish(DataStatus::Of(kDuplicateKey));
  }
  if (DataStatus s = MarkDirty("ADD"); !s.ok()) return s;
  const std::uint64_t index = slots_;
  const std::uint32_t number = static_cast<std::uint32_t>(index + 1);
  PutBigEndian32(entry.data() + key_width_, number);

  std::vector<std::uint8_t>& slot = scratch_slot_;
  slot.resize(slot_length_);
  slot[0] = kLiveSlot;
  std::memcpy(slot.data() + 1, buffer_.data(), decl_.record_length);
  std::uint8_t no[4];
  PutBigEndian32(no, number);
  const std::uint32_t crc = Crc32(Crc32(0, no, 4), slot.data(), slot_length_ - 4);
  for (int i = 0; i < 4; ++i) slot[slot_length_ - 4 + i] = static_cast<std::uint8_t>(crc >> (8 * i));

  if (batching_) {
    if (pending_.empty()) pending_first_ = index;
    pending_.insert(pending_.end(), slot.begin(), slot.end());
    if (pending_.size() >= kBatchBytes) {
      if (DataStatus s = FlushBatch("ADD"); !s.ok()) return s;
    }
  } else {
    const int err = Retrying("WRITING", [&] {
      const int e = data_->WriteAt(header_.size() + index * slot_length_, slot);
      return e != 0 ? e : data_->Sync();
    });
    if (err != 0) return OsFailure("ADD", err);
  }
  if (index < window_first_ + window_slots_) window_slots_ = 0;
  ++slots_;
  InsertEntry(entry.data());
  current_ = number;
  return Finish(DataStatus{});
}

void DataFile::BeginBatch() { batching_ = true; }

DataStatus DataFile::EndBatch() {
  DataStatus s = FlushBatch("ADD");
  batching_ = false;
  return Finish(s);
}

DataStatus DataFile::FlushBatch(std::string_view op) {
  if (pending_.empty()) return DataStatus{};
  const int err = Retrying("WRITING", [&] {
    const int e = data_->WriteAt(header_.size() + pending_first_ * slot_length_, pending_);
    return e != 0 ? e : data_->Sync();
  });
  if (err != 0) return OsFailure(op, err);
  pending_.clear();
  return DataStatus{};
}

DataStatus DataFile::Empty() {
  if (!data_ || broken_) return Fatal("EMPTY", DataStatus::Of(kFileNotOpen));
  if (read_only_) return Fatal("EMPTY", DataStatus::Of(kAccessDenied, EACCES));
  pending_.clear();  // appends not yet synced go with the rest
  if (DataStatus s = MarkDirty("EMPTY"); !s.ok()) return s;
  const int err = Retrying("WRITING", [&] {
    const int e = data_->Truncate(header_.size());
    return e != 0 ? e : data_->Sync();
  });
  if (err != 0) return OsFailure("EMPTY", err);
  slots_ = 0;
  window_slots_ = 0;
  current_ = 0;
  // An empty key file, current again: a session that ends after emptying
  // without closing needs no rebuild at the next start.
  return Finish(WriteKeyFile("EMPTY", {}, 0));
}

DataStatus DataFile::ReadSlot(std::uint32_t number, bool* live) {
  *live = false;
  if (number == 0 || number > slots_) return DataStatus{};
  const std::uint64_t index = number - 1;
  if (index < window_first_ || index >= window_first_ + window_slots_) {
    window_first_ = index - index % kWindowSlots;
    const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(kWindowSlots, slots_ - window_first_));
    window_.resize(n * slot_length_);
    window_slots_ = 0;
    std::size_t got = 0;
    const int err = Retrying("READING", [&] {
      return data_->ReadAt(header_.size() + window_first_ * slot_length_, window_, &got);
    });
    if (err != 0) return DataStatus::Of(CodeOfOsError(err), err);
    window_slots_ = got / slot_length_;
    if (index >= window_first_ + window_slots_) return DataStatus{};
  }
  const std::uint8_t* slot = window_.data() + (index - window_first_) * slot_length_;
  std::uint8_t no[4];
  PutBigEndian32(no, number);
  const std::uint32_t crc = Crc32(Crc32(0, no, 4), slot, slot_length_ - 4);
  if (slot[0] != kLiveSlot || crc != Get(slot + slot_length_ - 4, 4)) return DataStatus{};
  std::memcpy(buffer_.data(), slot + 1, decl_.record_length);
  *live = true;
  return DataStatus{};
}

DataStatus DataFile::ReadByNumber(std::uint32_t number) {
  if (!data_ || broken_) return Fatal("GET", DataStatus::Of(kFileNotOpen));
  if (DataStatus s = FlushBatch("GET"); !s.ok()) return s;
  bool live = false;
  if (DataStatus s = ReadSlot(number, &live); !s.ok()) return Fatal("GET", s);
  if (!live) return Finish(DataStatus::Of(kRecordNotFound));
  current_ = number;
  return Finish(DataStatus{});
}

DataStatus DataFile::StartKeyOrder() {
  if (!data_ || broken_) return Fatal("SET", DataStatus::Of(kFileNotOpen));
  if (DataStatus s = FlushBatch("SET"); !s.ok()) return s;
  cursor_ = std::make_unique<Cursor>(Cursor{0, 0, extras_.begin()});
  return Finish(DataStatus{});
}

bool DataFile::EndOfFile() const {
  if (!cursor_ || broken_) return true;
  return cursor_->base >= base_count_ && cursor_->tail >= tail_.size() / entry_width_ &&
         cursor_->extra == extras_.end();
}

DataStatus DataFile::ReadNext() {
  if (!data_ || broken_) return Fatal("NEXT", DataStatus::Of(kFileNotOpen));
  if (EndOfFile()) return Fatal("NEXT", DataStatus::Of(kRecordNotAvailable));
  if (DataStatus s = FlushBatch("NEXT"); !s.ok()) return s;
  Cursor& c = *cursor_;
  const std::uint8_t* best = nullptr;
  int from = -1;
  if (c.base < base_count_) {
    const int err = Retrying("READING", [&] { return base_->At(c.base, &best); });
    if (err != 0) return OsFailure("NEXT", err);
    from = 0;
  }
  if (c.tail < tail_.size() / entry_width_) {
    const std::uint8_t* t = tail_.data() + c.tail * entry_width_;
    if (best == nullptr || std::memcmp(t, best, entry_width_) < 0) best = t, from = 1;
  }
  if (c.extra != extras_.end()) {
    const auto* x = reinterpret_cast<const std::uint8_t*>(c.extra->data());
    if (best == nullptr || std::memcmp(x, best, entry_width_) < 0) best = x, from = 2;
  }
  const std::uint32_t number = GetBigEndian32(best + key_width_);
  if (from == 0) ++c.base;
  if (from == 1) ++c.tail;
  if (from == 2) ++c.extra;
  bool live = false;
  if (DataStatus s = ReadSlot(number, &live); !s.ok()) return Fatal("NEXT", s);
  if (!live) return Fatal("NEXT", DataStatus::Of(kRecordNotAvailable));
  current_ = number;
  return Finish(DataStatus{});
}

}  // namespace numbrook
