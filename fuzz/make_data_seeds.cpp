// Writes the seed inputs of data_file_fuzzer into the directory given: the
// files a real session leaves, in the harness's input layout (flag byte,
// data length in two bytes, data file, key file). Run by hand when the file
// layout changes:
//   build-fuzzers/fuzz/make_data_seeds fuzz/corpus/data_file
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "program/answer_record_testing.h"
#include "services/data/data_file.h"
#include "services/data/testing/hook_log.h"
#include "services/data/testing/mem_file_env.h"

namespace {

using namespace numbrook;

constexpr char kDataName[] = "NUMBROOK.DAT";
constexpr char kKeyName[] = "NUMBROOK.KEY";
constexpr std::size_t kHeaderLength = 274;

struct Seed {
  std::string name;
  std::uint8_t flags;  // as data_file_fuzzer reads them
  std::function<void(MemFileEnv&)> make;
  bool strip_header = false;  // flag 4: the harness puts the header back
};

// A session that appends `times` and, when `close`, closes the file.
void Session(MemFileEnv& env, const std::vector<int>& times, bool close) {
  static const FileDecl decl = AnswerLogDeclaration(kDataName);
  static Record r{};
  HookLog log;
  DataFile f(decl, r, env, log.Hooks());
  if (f.Open().code == kFileNotFound) f.Create();
  for (int t : times) {
    FillRecord(decl, r, t, std::to_string(t * 7));
    f.Append();
  }
  // Without a close the process ends here: nothing more reaches the disk.
  if (!close) env.Die();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s DIRECTORY\n", argv[0]);
    return 2;
  }
  const std::vector<Seed> seeds = {
      {"empty", 1, [](MemFileEnv& e) { Session(e, {}, true); }},
      {"closed", 1,
       [](MemFileEnv& e) {
         Session(e, {3, 5, 8, 13, 21}, true);
       }},
      {"out_of_order", 1,
       [](MemFileEnv& e) {
         Session(e, {9, 3, 7, 1}, true);
       }},
      {"not_closed", 1,
       [](MemFileEnv& e) {
         Session(e, {2, 4, 6}, false);
       }},
      {"no_key_file", 0,
       [](MemFileEnv& e) {
         Session(e, {2, 4, 6}, true);
       }},
      {"read_only", 3,
       [](MemFileEnv& e) {
         Session(e, {4, 1, 6}, false);
       }},
      {"torn_slot", 1,
       [](MemFileEnv& e) {
         Session(e, {1, 2, 3}, false);
         const std::string d = e.Contents(kDataName);
         e.SetContents(kDataName, d.substr(0, d.size() - 20));
       }},
      {"sealed_closed", 1 | 4 | 8 | 16,
       [](MemFileEnv& e) {
         Session(e, {5, 1, 9, 7}, true);
       },
       true},
      {"sealed_not_closed", 1 | 4 | 8,
       [](MemFileEnv& e) {
         Session(e, {5, 1, 9, 7, 1}, false);
       },
       true},
  };
  for (const Seed& seed : seeds) {
    MemFileEnv env;
    seed.make(env);
    std::string data = env.Contents(kDataName);
    if (seed.strip_header) data.erase(0, kHeaderLength);
    const std::string key = env.Exists(kKeyName) ? env.Contents(kKeyName) : "";
    std::string out;
    out.push_back(static_cast<char>(seed.flags));
    out.push_back(static_cast<char>(data.size() & 0xFF));
    out.push_back(static_cast<char>(data.size() >> 8));
    out += data;
    out += key;
    std::ofstream(std::string(argv[1]) + "/" + seed.name, std::ios::binary) << out;
  }
  return 0;
}
