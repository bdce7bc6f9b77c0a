/*
 * Joins a large sorted base with a session's additions without rewriting the base. UseKeyFile or
 * UseEntries clears everything and sets the base; Insert then sends an entry to the tail or the
 * extras by comparing its key with max_key_, which Contains also uses to answer early. Step merges
 * the parts for both Merged and the walk begun by Start. Lookups and walks share one window on the
 * key file, so an entry handed out from it must be used or copied before the next call that may
 * read.
 */
#include "services/data/key_index.h"

#include <algorithm>
#include <cerrno>
#include <iterator>

namespace numbrook {
namespace {

constexpr std::size_t kBaseChunk = 1024;  // key entries per read of the key file

// Positions 0, 1, ... of a sorted sequence, for std::lower_bound.
struct Position {
  using iterator_category = std::random_access_iterator_tag;
  using value_type = std::uint64_t;
  using difference_type = std::int64_t;
  using pointer = const std::uint64_t*;
  using reference = std::uint64_t;
  std::uint64_t i;
  std::uint64_t operator*() const { return i; }
  Position& operator++() { return ++i, *this; }
  Position& operator--() { return --i, *this; }
  Position& operator+=(difference_type n) { return i += n, *this; }
  difference_type operator-(Position other) const {
    return static_cast<difference_type>(i - other.i);
  }
  bool operator==(const Position&) const = default;
};

// The first of `count` sorted entries, read by `at`, that is not below
// `probe`; a failed read stops the search with its errno in *err.
template <typename At>
std::uint64_t LowerBound(std::uint64_t count, std::string_view probe, At at, int* err) {
  *err = 0;
  // Once a read has failed the comparison answers false without reading again, so the search runs
  // out quickly; the position it then gives means nothing, and *err must be looked at first.
  return *std::lower_bound(Position{0}, Position{count}, probe,
                           [&](std::uint64_t i, std::string_view p) {
                             std::string_view e;
                             if (*err == 0) *err = at(i, &e);
                             return *err == 0 && e < p;
                           });
}

}  // namespace

void KeyIndex::Clear() {
  file_.reset();
  header_length_ = 0;
  base_count_ = 0;
  memory_base_.clear();
  chunk_entries_ = 0;
  tail_.clear();
  extras_.clear();
  max_key_.clear();
  // Ends a walk under way: AtEnd then answers true without looking at the cursor, whose iterator
  // may point to an extra just erased.
  started_ = false;
}

int KeyIndex::UseKeyFile(std::unique_ptr<RandomFile> file, std::size_t header_length,
                         std::uint64_t count, const std::uint8_t* last) {
  Clear();
  file_ = std::move(file);
  header_length_ = header_length;
  base_count_ = count;
  if (count == 0) return 0;
  if (last != nullptr) {
    max_key_.assign(reinterpret_cast<const char*>(last), key_width_);
    return 0;
  }
  std::string_view e;
  if (const int err = BaseAt(count - 1, &e); err != 0) return err;
  max_key_ = std::string(e.substr(0, key_width_));
  return 0;
}

void KeyIndex::UseEntries(std::vector<std::uint8_t> sorted) {
  Clear();
  memory_base_ = std::move(sorted);
  base_count_ = memory_base_.size() / entry_width_;
  if (base_count_ > 0) {
    max_key_.assign(
        reinterpret_cast<const char*>(memory_base_.data()) + memory_base_.size() - entry_width_,
        key_width_);
  }
}

std::uint64_t KeyIndex::Count() const { return base_count_ + TailCount() + extras_.size(); }

int KeyIndex::BaseAt(std::uint64_t i, std::string_view* entry) {
  // Unsigned subtraction covers both bounds: an `i` below chunk_first_ wraps to a huge number and
  // fails the test. With chunk_entries_ at 0 nothing fits, whatever chunk_first_ still holds.
  if (i - chunk_first_ < chunk_entries_) {
    *entry = {reinterpret_cast<const char*>(chunk_.data()) + (i - chunk_first_) * entry_width_,
              entry_width_};
    return 0;
  }
  if (!file_) {
    *entry = {reinterpret_cast<const char*>(memory_base_.data()) + i * entry_width_, entry_width_};
    return 0;
  }
  if (i < chunk_first_ || i >= chunk_first_ + chunk_entries_) {
    // Windows start at multiples of kBaseChunk. With 2500 entries, entry 2100 gives first = 2048
    // and n = min(1024, 452) = 452, so the read stops at the last entry.
    const std::uint64_t first = i - i % kBaseChunk;
    const std::size_t n =
        static_cast<std::size_t>(std::min<std::uint64_t>(kBaseChunk, base_count_ - first));
    chunk_.resize(n * entry_width_);
    // Zero until the read has succeeded, so that a failed or short one leaves no window over bytes
    // partly overwritten.
    chunk_entries_ = 0;
    std::size_t got = 0;
    if (const int err = file_->ReadAt(header_length_ + first * entry_width_, chunk_, &got);
        err != 0)
      return err;
    if (got != chunk_.size()) return EIO;
    chunk_first_ = first;
    chunk_entries_ = n;
  }
  *entry = {reinterpret_cast<const char*>(chunk_.data()) + (i - chunk_first_) * entry_width_,
            entry_width_};
  return 0;
}

int KeyIndex::Contains(const std::uint8_t* sort_key, bool* found) {
  *found = false;
  const std::string_view key(reinterpret_cast<const char*>(sort_key), key_width_);
  // Keys that go upwards are answered here without touching the key file. A key equal to max_key_
  // is present and must go on to the search.
  if (max_key_.empty() || key > std::string_view(max_key_)) return 0;
  // For key "ab" the first entry not below the probe is the lowest-numbered one with key "ab", if
  // there is one.
  const std::string probe = std::string(key) + std::string(4, '\0');  // before every record number
  auto has_key = [&](std::string_view e) { return e.substr(0, key_width_) == key; };

  int err = 0;
  const std::uint64_t b = LowerBound(
      base_count_, probe, [&](std::uint64_t i, std::string_view* e) { return BaseAt(i, e); }, &err);
  std::string_view e;
  if (err == 0 && b < base_count_) err = BaseAt(b, &e);
  if (err != 0) return err;
  if (b < base_count_ && has_key(e)) return *found = true, 0;

  const std::uint64_t t = LowerBound(
      TailCount(), probe,
      [&](std::uint64_t i, std::string_view* out) {
        *out = TailAt(static_cast<std::size_t>(i));
        return 0;
      },
      &err);
  if (t < TailCount() && has_key(TailAt(static_cast<std::size_t>(t)))) return *found = true, 0;

  const auto x = extras_.lower_bound(probe);
  *found = x != extras_.end() && has_key(*x);
  return 0;
}

void KeyIndex::Insert(const std::uint8_t* entry) {
  const std::string_view e(reinterpret_cast<const char*>(entry), entry_width_);
  // The tail takes strictly greater keys, which keeps it sorted by appending alone. A key equal to
  // max_key_ goes to the extras, where the set drops an entry it already holds.
  if (max_key_.empty() || e.substr(0, key_width_) > std::string_view(max_key_)) {
    tail_.insert(tail_.end(), entry, entry + entry_width_);
    max_key_ = std::string(e.substr(0, key_width_));
  } else {
    extras_.emplace(e);
  }
}

int KeyIndex::Step(Cursor& c, std::string_view* entry) {
  // Every tail entry was added above the greatest key, so it stands above
  // every base entry: only an extra needs comparing.
  std::string_view best;
  int from = -1;
  if (c.base < base_count_) {
    if (const int err = BaseAt(c.base, &best); err != 0) return err;
    from = 0;
  } else if (c.tail < TailCount()) {
    best = TailAt(c.tail), from = 1;
  }
  // With base bb, dd, tail ee and extra cc, the steps give bb, cc, dd, ee. When only extras are
  // left, `from` is still -1 and `best` empty, hence the test before the comparison.
  if (c.extra != extras_.end() && (from < 0 || std::string_view(*c.extra) < best))
    best = *c.extra, from = 2;
  if (from == 0) ++c.base;
  if (from == 1) ++c.tail;
  if (from == 2) ++c.extra;
  *entry = best;
  return 0;
}

void KeyIndex::Start() {
  cursor_ = Cursor{0, 0, extras_.begin()};
  started_ = true;
}

int KeyIndex::StepNext(const std::uint8_t** entry) {
  std::string_view e;
  if (const int err = Step(cursor_, &e); err != 0) return err;
  *entry = reinterpret_cast<const std::uint8_t*>(e.data());
  return 0;
}

int KeyIndex::Merged(std::vector<std::uint8_t>* out) {
  out->clear();
  out->reserve(Count() * entry_width_);
  // A cursor of its own, so that a walk begun with Start keeps its place.
  Cursor c{0, 0, extras_.begin()};
  while (!CursorAtEnd(c)) {
    std::string_view e;
    if (const int err = Step(c, &e); err != 0) return err;
    out->insert(out->end(), e.begin(), e.end());
  }
  return 0;
}

}  // namespace numbrook
