// The index of a keyed data file: its entries (sort key, then record number
// big-endian, so that byte order is key order) in three sorted parts:
//   - the base, the key file's entries, read on demand through a window;
//   - the tail, entries added in this session above every other key, in a
//     sorted array (the usual case: attempts are numbered upwards);
//   - the extras, every other entry added, in a balanced tree.
// Lookups are one binary search in each part; reading in key order merges
// the three, one entry a step. Reads of the key file may fail: those calls
// return an errno (0 on success).
#ifndef NUMBROOK_SERVICES_DATA_KEY_INDEX_H_
#define NUMBROOK_SERVICES_DATA_KEY_INDEX_H_

#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "services/data/file_env.h"

namespace numbrook {

class KeyIndex {
 public:
  explicit KeyIndex(std::size_t key_width) : key_width_(key_width), entry_width_(key_width + 4) {}

  std::size_t EntryWidth() const { return entry_width_; }

  // No entries and no key file.
  void Clear();
  // The base from a key file whose `count` entries follow its header; the
  // last entry is read from it unless given.
  int UseKeyFile(std::unique_ptr<RandomFile> file, std::size_t header_length, std::uint64_t count,
                 const std::uint8_t* last = nullptr);
  // The base from sorted entries in memory, no key file behind them.
  void UseEntries(std::vector<std::uint8_t> sorted);
  RandomFile* KeyFile() { return file_.get(); }

  std::uint64_t Count() const;
  // Entries were added since the base was set.
  bool Modified() const { return !tail_.empty() || !extras_.empty(); }

  // Whether an entry has this sort key (key_width bytes).
  int Contains(const std::uint8_t* sort_key, bool* found);
  // Adds an entry (entry width bytes).
  void Insert(const std::uint8_t* entry);

  // Reading in key order: Start, then Next until AtEnd.
  void Start();
  bool Started() const { return started_; }
  bool AtEnd() const { return !started_ || CursorAtEnd(cursor_); }
  int Next(const std::uint8_t** entry) {
    // The usual step: the next base entry, already read, and no extra left
    // to compare it with (every tail entry stands above the base).
    const std::uint64_t i = cursor_.base - chunk_first_;
    if (i < chunk_entries_ && cursor_.extra == extras_.end()) {
      *entry = chunk_.data() + i * entry_width_;
      ++cursor_.base;
      return 0;
    }
    return StepNext(entry);
  }

  // Every entry in key order.
  int Merged(std::vector<std::uint8_t>* out);

 private:
  struct Cursor {
    std::uint64_t base = 0;
    std::size_t tail = 0;
    std::set<std::string>::const_iterator extra;
  };

  // Base entry `i`, valid until the next read.
  int BaseAt(std::uint64_t i, std::string_view* entry);
  std::string_view TailAt(std::size_t i) const {
    return {reinterpret_cast<const char*>(tail_.data()) + i * entry_width_, entry_width_};
  }
  std::size_t TailCount() const { return tail_.size() / entry_width_; }
  bool CursorAtEnd(const Cursor& c) const {
    return c.base >= base_count_ && c.tail >= TailCount() && c.extra == extras_.end();
  }
  int StepNext(const std::uint8_t** entry);
  // The least entry under the cursor, which moves past it.
  int Step(Cursor& c, std::string_view* entry);

  std::size_t key_width_;
  std::size_t entry_width_;

  std::unique_ptr<RandomFile> file_;
  std::size_t header_length_ = 0;
  std::uint64_t base_count_ = 0;
  std::vector<std::uint8_t> memory_base_;  // the base when there is no key file
  std::vector<std::uint8_t> chunk_;        // window on the key file's entries
  std::uint64_t chunk_first_ = 0;
  std::size_t chunk_entries_ = 0;

  std::vector<std::uint8_t> tail_;
  std::set<std::string> extras_;
  std::string max_key_;  // the greatest sort key present; empty when none

  Cursor cursor_;
  bool started_ = false;
};

}  // namespace numbrook

#endif  // NUMBROOK_SERVICES_DATA_KEY_INDEX_H_
