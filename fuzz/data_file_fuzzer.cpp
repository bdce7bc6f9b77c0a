// Fuzzes opening the answer log's data file and key file from any bytes.
//
// Input layout:
//   byte 0     flags: 1 a key file is present; 2 the data file's mode has no
//              write bit; 4 the data file starts with the program's own
//              header, the data part following it; 8 seal: give every slot
//              whose state byte is 'L' its right checksum, and the key file
//              its header checksum; 16 (with 8) make the key file's counts
//              agree: its entry count from its size, its slot count from the
//              data file.
//   bytes 1-2  length of the data part, little-endian (cut to what is left)
//   then       the data part, and the rest is the key file.
// Sealing and agreeing counts let the input past the checksums, so a key
// file that looks current but holds any entries is reached too.
//
// Checked, on the in-memory disk of mem_file_env.h:
//   - Open gives 0, 46 or 67, or stops through the fatal hook (which here
//     records and returns) with 47 or 48, a header that is not this
//     declaration's; never another code: the in-memory disk never fails, so
//     a device or system error can only come from misreading a file;
//   - Open, reading every record in key order and the close that ends the
//     session change no byte of either file (FORMAT.md: the first change of
//     a session is what marks the key file);
//   - after 46, RebuildKeys succeeds, leaves the data file a prefix of what
//     it was that ends at its last live slot, and the next Open gives 0
//     without a rebuild; the records then read back in strictly rising key
//     order, at most one per live slot and none when no slot is live.
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "program/answer_record_testing.h"
#include "services/data/data_file.h"
#include "services/data/record_codec.h"
#include "services/data/testing/hook_log.h"
#include "services/data/testing/mem_file_env.h"

namespace {

using numbrook::DataFile;
using numbrook::DataStatus;
using numbrook::MemFileEnv;

constexpr char kDataName[] = "NUMBROOK.DAT";
constexpr char kKeyName[] = "NUMBROOK.KEY";
constexpr std::size_t kRecordLength = 41;
constexpr std::size_t kSlotLength = kRecordLength + 5;
constexpr std::size_t kKeyStateOffset = 12;

enum Flags : std::uint8_t {
  kHasKeyFile = 1,
  kReadOnly = 2,
  kOwnHeader = 4,
  kSeal = 8,
  kAgree = 16,
};

// CRC-32, zlib polynomial, bit by bit: slow and plainly right.
std::uint32_t Crc32(std::string_view bytes, std::uint32_t crc = 0) {
  crc = ~crc;
  for (unsigned char b : bytes) {
    crc ^= b;
    for (int k = 0; k < 8; ++k) crc = (crc & 1) ? 0xEDB88320u ^ (crc >> 1) : crc >> 1;
  }
  return ~crc;
}

std::uint64_t GetLe(const std::string& s, std::size_t at, int n) {
  std::uint64_t v = 0;
  for (int i = n - 1; i >= 0; --i) v = v << 8 | static_cast<unsigned char>(s[at + i]);
  return v;
}
void PutLe(std::string* s, std::size_t at, int n, std::uint64_t v) {
  for (int i = 0; i < n; ++i) (*s)[at + i] = static_cast<char>(v >> (8 * i));
}

std::string BigEndian32(std::uint32_t v) {
  return {static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8),
          static_cast<char>(v)};
}

// Slot n's checksum holds and its state is live.
bool LiveSlot(const std::string& data, std::size_t header, std::uint32_t n) {
  const std::size_t at = header + (n - 1) * kSlotLength;
  const std::string_view slot(data.data() + at, kSlotLength);
  return slot[0] == 'L' && Crc32(slot.substr(0, kSlotLength - 4), Crc32(BigEndian32(n))) ==
                               GetLe(data, at + kSlotLength - 4, 4);
}

struct Genuine {
  numbrook::FileDecl decl = numbrook::AnswerLogDeclaration(kDataName);
  std::string header;       // the data file's header, as Create writes it
  std::size_t entry_width;  // of the key file
};

const Genuine& Own() {
  static const Genuine* own = [] {
    auto* g = new Genuine;
    MemFileEnv env;
    numbrook::Record r{};
    numbrook::HookLog log;
    {
      DataFile f(g->decl, r, env, log.Hooks());
      if (!f.Create().ok()) std::abort();
    }
    g->header = env.Contents(kDataName);
    g->entry_width = numbrook::SortKeyWidth(g->decl) + 4;
    return g;
  }();
  return *own;
}

[[noreturn]] void Fail(const char* what, const DataStatus& s) {
  std::fprintf(stderr, "data file: %s (status %d \"%s\")\n", what, s.code, s.text.c_str());
  std::abort();
}

// Reads every record in key order; returns how many were read, stopping at
// the first failure (which sets *failed).
std::uint64_t ReadAll(DataFile& f, const numbrook::Record& r, bool* failed, bool* rising) {
  const numbrook::FieldDecl& time = Own().decl.fields[numbrook::kNbkTime];
  *failed = false;
  *rising = true;
  std::uint64_t n = 0;
  if (!f.StartKeyOrder().ok()) {
    *failed = true;
    return 0;
  }
  double last = 0;
  // The index promises RecordCount entries; one step more shows a runaway.
  for (std::uint64_t steps = 0; !f.EndOfFile() && steps <= f.RecordCount(); ++steps) {
    if (!f.ReadNext().ok()) {
      *failed = true;
      return n;
    }
    const double key = numbrook::UnpackDecimal(time, r);
    if (n > 0 && !(key > last)) *rising = false;
    last = key;
    ++n;
  }
  return n;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
  if (size < 3) return 0;
  const Genuine& own = Own();
  const std::uint8_t flags = bytes[0];
  const std::size_t data_length = std::min<std::size_t>(bytes[1] | bytes[2] << 8, size - 3);
  const char* rest = reinterpret_cast<const char*>(bytes + 3);
  std::string data(rest, data_length);
  std::string key(rest + data_length, size - 3 - data_length);

  if (flags & kOwnHeader) data = own.header + data;
  const std::size_t header = own.header.size();
  if ((flags & kSeal) && (flags & kOwnHeader)) {
    for (std::size_t at = header, n = 1; at + kSlotLength <= data.size(); at += kSlotLength, ++n) {
      if (data[at] != 'L') continue;
      const std::string_view slot(data.data() + at, kSlotLength - 4);
      PutLe(&data, at + kSlotLength - 4, 4,
            Crc32(slot, Crc32(BigEndian32(static_cast<std::uint32_t>(n)))));
    }
  }
  if ((flags & kSeal) && key.size() >= 16) {
    const std::size_t k = GetLe(key, 10, 2);
    if (k >= 32 && k <= key.size()) {
      if (flags & kAgree) {
        PutLe(&key, k - 20, 8, (key.size() - k) / own.entry_width);
        PutLe(&key, k - 12, 8, data.size() >= header ? (data.size() - header) / kSlotLength : 0);
      }
      const std::string_view h(key.data(), k - 4);
      PutLe(&key, k - 4, 4,
            Crc32(h.substr(kKeyStateOffset + 1), Crc32(h.substr(0, kKeyStateOffset))));
    }
  }

  MemFileEnv env;
  env.SetContents(kDataName, data);
  if (flags & kReadOnly) env.SetMode(kDataName, 0444);
  if (flags & kHasKeyFile) env.SetContents(kKeyName, key);
  auto unchanged = [&] {
    return env.Contents(kDataName) == data &&
           (flags & kHasKeyFile ? env.Contents(kKeyName) == key : !env.Exists(kKeyName));
  };

  numbrook::Record r{};
  DataStatus opened;
  {
    numbrook::HookLog log;
    DataFile f(own.decl, r, env, log.Hooks());
    opened = f.Open();
    if (!log.fatal.empty()) {
      // The disk here never fails: only a declaration that does not match
      // may stop the program; a damaged file is one to rebuild.
      if (opened.code != numbrook::kInvalidDeclaration &&
          opened.code != numbrook::kInvalidKeyDeclaration) {
        Fail("Open stopped the program for a damaged file", opened);
      }
    } else if (!opened.ok() && opened.code != numbrook::kKeyFileMustBeRebuilt &&
               opened.code != numbrook::kOpenedReadOnly) {
      Fail("Open refused with an unexpected code", opened);
    }
    if (!unchanged()) Fail("Open changed a file", opened);
    if (log.fatal.empty() && (opened.ok() || opened.code == numbrook::kOpenedReadOnly)) {
      bool failed = false, rising = true;
      ReadAll(f, r, &failed, &rising);
      if (!unchanged()) Fail("reading changed a file", opened);
    }
  }
  if (!unchanged()) Fail("closing a session that changed nothing changed a file", opened);
  if (opened.code != numbrook::kKeyFileMustBeRebuilt) return 0;

  std::uint32_t last_live = 0;
  std::uint64_t live = 0;
  for (std::uint32_t n = 1; header + n * kSlotLength <= data.size(); ++n) {
    if (LiveSlot(data, header, n)) last_live = n, ++live;
  }
  {
    numbrook::HookLog log;
    DataFile f(own.decl, r, env, log.Hooks());
    if (DataStatus s = f.RebuildKeys(); !s.ok() || !log.fatal.empty())
      Fail("RebuildKeys failed", s);
  }
  const std::string rebuilt = env.Contents(kDataName);
  if (rebuilt != data.substr(0, header + std::size_t{last_live} * kSlotLength)) {
    Fail("the rebuild did not cut the data file at its last live slot", DataStatus{});
  }
  const std::string rebuilt_key = env.Contents(kKeyName);
  auto as_rebuilt = [&] {
    return env.Contents(kDataName) == rebuilt && env.Contents(kKeyName) == rebuilt_key;
  };
  for (int session = 0; session < 2; ++session) {
    if (!as_rebuilt()) Fail("a session after the rebuild changed a file", DataStatus{});
    numbrook::HookLog log;
    DataFile f(own.decl, r, env, log.Hooks());
    if (DataStatus s = f.Open(); !s.ok() || !log.fatal.empty())
      Fail("no clean Open after a rebuild", s);
    bool failed = false, rising = true;
    const std::uint64_t n = ReadAll(f, r, &failed, &rising);
    if (failed || !log.fatal.empty())
      Fail("a record of the rebuilt index does not read", f.Status());
    if (n != f.RecordCount())
      Fail("key order read a number of records other than the index holds", f.Status());
    if (!rising) Fail("rebuilt records are not in rising key order", f.Status());
    if (n > live || (live > 0) != (n > 0))
      Fail("the rebuilt index does not match the live slots", f.Status());
  }
  if (!as_rebuilt()) Fail("a session after the rebuild changed a file", DataStatus{});
  return 0;
}
