// The index's three parts read as one sorted sequence.
#include "services/data/key_index.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "services/data/testing/mem_file_env.h"

namespace numbrook {
namespace {

constexpr std::size_t kKeyWidth = 2;

// Entry "kk" + record number n, as the data file makes them.
std::string Entry(char a, char b, std::uint32_t n) {
  return std::string{a,
                     b,
                     static_cast<char>(n >> 24),
                     static_cast<char>(n >> 16),
                     static_cast<char>(n >> 8),
                     static_cast<char>(n)};
}
const std::uint8_t* Bytes(const std::string& s) {
  return reinterpret_cast<const std::uint8_t*>(s.data());
}

std::vector<std::uint8_t> Joined(const std::vector<std::string>& entries) {
  std::vector<std::uint8_t> out;
  for (const std::string& e : entries) out.insert(out.end(), e.begin(), e.end());
  return out;
}

std::vector<std::string> InKeyOrder(KeyIndex& index) {
  std::vector<std::string> out;
  index.Start();
  while (!index.AtEnd()) {
    const std::uint8_t* e = nullptr;
    if (index.Next(&e) != 0) return {"<failed>"};
    out.emplace_back(reinterpret_cast<const char*>(e), index.EntryWidth());
  }
  return out;
}

// A key file of `count` entries "A" + i, i from 0, after a header of 5 bytes.
std::unique_ptr<RandomFile> KeyFile(MemFileEnv& env, int count) {
  std::string bytes = "HEADR";
  for (int i = 0; i < count; ++i) {
    bytes += Entry(static_cast<char>('A' + i / 250), static_cast<char>(i % 250),
                   static_cast<std::uint32_t>(i + 1));
  }
  env.SetContents("K", bytes);
  std::unique_ptr<RandomFile> f;
  EXPECT_EQ(env.Open("K", OpenMode::kReadOnly, &f), 0);
  return f;
}

TEST(KeyIndex, BaseTailAndExtrasMergeAndAreFound) {
  KeyIndex index(kKeyWidth);
  index.UseEntries(Joined({Entry('b', 'b', 1), Entry('d', 'd', 2)}));
  EXPECT_FALSE(index.Modified());
  index.Insert(Bytes(Entry('e', 'e', 3)));  // above all: the tail
  index.Insert(Bytes(Entry('f', 'f', 4)));
  index.Insert(Bytes(Entry('c', 'c', 5)));  // between: an extra
  index.Insert(Bytes(Entry('a', 'a', 6)));
  EXPECT_TRUE(index.Modified());
  const std::vector<std::string> expected = {Entry('a', 'a', 6), Entry('b', 'b', 1),
                                             Entry('c', 'c', 5), Entry('d', 'd', 2),
                                             Entry('e', 'e', 3), Entry('f', 'f', 4)};
  EXPECT_EQ(InKeyOrder(index), expected);
  std::vector<std::uint8_t> merged;
  ASSERT_EQ(index.Merged(&merged), 0);
  EXPECT_EQ(merged, Joined(expected));
  EXPECT_EQ(index.Count(), 6u);
  for (const char* key : {"aa", "bb", "cc", "dd", "ee", "ff", "ab", "zz", "  "}) {
    bool found = false;
    ASSERT_EQ(index.Contains(Bytes(key), &found), 0);
    EXPECT_EQ(found, key[0] == key[1] && key[0] != ' ' && key[0] != 'z') << key;
  }
}

// A key file larger than one read window, searched and merged with what
// this session added; a failing read is reported, not taken for an answer.
TEST(KeyIndex, ReadsAKeyFileThroughItsWindowAndReportsFailedReads) {
  MemFileEnv env;
  constexpr int kCount = 2500;
  KeyIndex index(kKeyWidth);
  ASSERT_EQ(index.UseKeyFile(KeyFile(env, kCount), 5, kCount), 0);
  index.Insert(Bytes(Entry('Z', 0, 9999)));
  EXPECT_EQ(index.Count(), kCount + 1u);
  const std::vector<std::string> all = InKeyOrder(index);
  ASSERT_EQ(all.size(), kCount + 1u);
  EXPECT_TRUE(std::is_sorted(all.begin(), all.end()));
  for (int i : {0, 1023, 1024, 2048, kCount - 1}) {
    bool found = false;
    const std::string key{static_cast<char>('A' + i / 250), static_cast<char>(i % 250)};
    ASSERT_EQ(index.Contains(Bytes(key), &found), 0);
    EXPECT_TRUE(found) << i;
  }
  env.Die();
  bool found = true;
  EXPECT_EQ(index.Contains(Bytes(std::string{'A', 3}), &found), EIO);
}

}  // namespace
}  // namespace numbrook
