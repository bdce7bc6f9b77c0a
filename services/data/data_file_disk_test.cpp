// The answer log's data file, with the answer log's own record, on real
// files in a temporary directory (two programs, planted links, the file size
// limit), and on the in-memory disk where a case needs many records or a
// failing call.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "services/data/data_file.h"
#include "services/data/testing/hook_log.h"
#include "services/data/testing/mem_file_env.h"
#include "services/data/testing/sample_record.h"
#include "testing/kit.h"

namespace numbrook {
namespace {

namespace fs = std::filesystem;

// Each test gets a new instance, and so its own folder. Every DataFile the fixture makes shares
// the one record buffer rec_: FillRecord writes it, Append stores from it and reads load into it,
// so a read overwrites what a test had put there. Fatal reports collect in hooks_ and the call
// then returns, which lets a test go on and look at them.
class DataFileOnDisk : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(scratch_.ok());
    // The declaration carries the full path, so the key and memo files, whose names derive from
    // it, land in the same folder.
    decl_ = SampleDeclaration((dir_ / "NUMBROOK.DAT").string());
  }

  std::unique_ptr<DataFile> Make(const FileDecl& decl) {
    return std::make_unique<DataFile>(decl, rec_, PosixFileEnv(), hooks_.Hooks());
  }
  std::unique_ptr<DataFile> Make() { return Make(decl_); }
  // A closed file holding the given attempts.
  void Prepare(std::initializer_list<int> times) {
    // Records are numbered from 1 in the order given, whatever their keys: Prepare({4, 2}) makes
    // key 4 record 1 and key 2 record 2.
    auto f = Make();
    ASSERT_EQ(f->Create().code, 0);
    for (int t : times) {
      FillRecord(decl_, rec_, t);
      ASSERT_EQ(f->Append().code, 0) << t;
    }
    ASSERT_EQ(f->Close().code, 0);
  }
  fs::path Data() const { return dir_ / "NUMBROOK.DAT"; }
  fs::path Key() const { return dir_ / "NUMBROOK.KEY"; }

  kit::ScratchFolder scratch_{"numbrook-data"};
  // Initialised from scratch_, so it must stay declared after it.
  fs::path dir_ = scratch_.path();
  FileDecl decl_;
  SampleRecord rec_{};
  HookLog hooks_;
};

TEST_F(DataFileOnDisk, MissingFileIsReportedThenCreatedEmptyAndOpen) {
  auto f = Make();
  EXPECT_EQ(f->Open().code, kFileNotFound);
  EXPECT_EQ(f->ErrorText(), "FILE NOT FOUND");
  ASSERT_EQ(f->Create().code, 0);
  EXPECT_EQ(f->ErrorText(), "");
  EXPECT_EQ(fs::file_size(Data()), 274u);  // the headers FORMAT.md lays out
  EXPECT_EQ(fs::file_size(Key()), 65u);
  EXPECT_EQ(f->StartKeyOrder().code, 0);
  EXPECT_TRUE(f->EndOfFile());
  EXPECT_EQ(f->CurrentRecordNumber(), 0u);
  FillRecord(decl_, rec_, 1);
  EXPECT_EQ(f->Append().code, 0);
  // The sizes are taken only after the destructor has closed the file, because while it is open
  // the data file may end in zeros grown ahead.
  f.reset();
  // A slot is the 41-byte record plus 5 bytes, so one record makes 274 + 46 = 320 bytes of data
  // and 65 + 12 = 77 of keys.
  EXPECT_EQ(fs::file_size(Data()), 274u + 46);  // one slot
  EXPECT_EQ(fs::file_size(Key()), 65u + 12);    // one entry
  auto g = Make();
  EXPECT_EQ(g->Open().code, 0);
  // Each entry reads as key, colon, answer; 56 is the answer FillRecord stores when none is
  // passed.
  EXPECT_EQ(ReadAllInKeyOrder(decl_, *g, rec_), std::vector<std::string>{"1:56"});
  EXPECT_TRUE(hooks_.fatal.empty());
}

TEST_F(DataFileOnDisk, MissingKeyFileIsRebuiltFromTheRecords) {
  // File order differs from key order, so the rebuild has to sort the records, not just list them.
  Prepare({3, 1, 2});
  fs::remove(Key());
  auto f = Make();
  EXPECT_EQ(f->Open().code, kKeyFileMustBeRebuilt);
  EXPECT_EQ(f->ErrorText(), "KEY FILE MUST BE REBUILT");
  ASSERT_EQ(f->RebuildKeys().code, 0);
  EXPECT_EQ(ReadAllInKeyOrder(decl_, *f, rec_), (std::vector<std::string>{"1:56", "2:56", "3:56"}));
  f.reset();
  // The earlier object is closed by now, so this shows that the rebuilt key file reached the disk
  // and is accepted.
  EXPECT_EQ(Make()->Open().code, 0);
}

// The mode bits decide, so this holds when the tests run as root too.
TEST_F(DataFileOnDisk, WriteProtectedFileOpensForReadingOnly) {
  Prepare({2, 1});
  fs::permissions(Data(), fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
  const std::string data = kit::ReadFile(Data());
  // The second pass removes the key file for good, so the pass that needs it comes first. Without
  // it the records must still come back in key order, from an index that is not written out.
  for (bool key_missing : {false, true}) {
    if (key_missing) fs::remove(Key());
    auto f = Make();
    EXPECT_EQ(f->Open().code, kOpenedReadOnly) << key_missing;
    EXPECT_EQ(f->ErrorText(), "FILE OPENED READ-ONLY") << key_missing;
    EXPECT_EQ(ReadAllInKeyOrder(decl_, *f, rec_), (std::vector<std::string>{"1:56", "2:56"}))
        << key_missing;
    FillRecord(decl_, rec_, 9);
    f->Append();
    // The refusal arrives through the fatal hook. The list is cleared at the end of each pass so
    // that exactly one report is expected every time.
    ASSERT_EQ(hooks_.fatal.size(), 1u) << key_missing;
    EXPECT_EQ(hooks_.fatal.back().rfind("ERROR IN ADD: 5 ACCESS DENIED", 0), 0u)
        << hooks_.fatal.back();
    hooks_.fatal.clear();
  }
  EXPECT_EQ(kit::ReadFile(Data()), data);
  EXPECT_FALSE(fs::exists(Key()));  // nothing was written, not even a key file
}

TEST_F(DataFileOnDisk, DuplicateKeyIsRefusedAndStoresNothing) {
  Prepare({1, 2});
  auto f = Make();
  ASSERT_EQ(f->Open().code, 0);
  const auto size = fs::file_size(Data());
  // The key is taken but the answer is different, so a wrongly stored record would show up as 1:99
  // in the final reading.
  FillRecord(decl_, rec_, 1, "99");
  EXPECT_EQ(f->Append().code, kDuplicateKey);
  EXPECT_EQ(f->ErrorText(), "CREATES DUPLICATE KEY");
  EXPECT_EQ(fs::file_size(Data()), size);
  FillRecord(decl_, rec_, 3);
  EXPECT_EQ(f->Append().code, 0);
  EXPECT_EQ(f->ErrorText(), "");
  // Key 1 was in the file when it was opened, while key 3 was added in this session; both must be
  // found as duplicates.
  FillRecord(decl_, rec_, 3, "77");
  EXPECT_EQ(f->Append().code, kDuplicateKey);
  EXPECT_EQ(ReadAllInKeyOrder(decl_, *f, rec_), (std::vector<std::string>{"1:56", "2:56", "3:56"}));
  EXPECT_TRUE(hooks_.fatal.empty());
}

TEST_F(DataFileOnDisk, EmptiedSpaceIsUsedAgain) {
  Prepare({1, 2, 3, 4, 5});
  auto f = Make();
  ASSERT_EQ(f->Open().code, 0);
  const auto full = fs::file_size(Data());
  ASSERT_EQ(f->Empty().code, 0);
  EXPECT_EQ(f->CurrentRecordNumber(), 0u);
  EXPECT_EQ(f->StartKeyOrder().code, 0);
  EXPECT_TRUE(f->EndOfFile());
  // Numbering starts again after Empty: key 7 becomes record 1 and key 6 record 2.
  for (int t : {7, 6}) {
    FillRecord(decl_, rec_, t);
    ASSERT_EQ(f->Append().code, 0);
  }
  EXPECT_EQ(f->CurrentRecordNumber(), 2u);
  f.reset();  // closed: the zeros grown ahead of the last record are cut off
  // Five records took 274 + 5 * 46 = 504 bytes; the two new ones leave 274 + 2 * 46 = 366, which
  // is three slots less.
  EXPECT_EQ(fs::file_size(Data()), full - 3 * (41 + 5));
  auto g = Make();
  ASSERT_EQ(g->Open().code, 0);
  EXPECT_EQ(ReadAllInKeyOrder(decl_, *g, rec_), (std::vector<std::string>{"6:56", "7:56"}));
  // Record 3 existed before the file was emptied and must not come back.
  EXPECT_EQ(g->ReadByNumber(3).code, kRecordNotFound);
}

TEST_F(DataFileOnDisk, ReadByNumberFindsRecordsAndLeavesAMissOnlyAsCode35) {
  Prepare({4, 2});
  auto f = Make();
  ASSERT_EQ(f->Open().code, 0);
  ASSERT_EQ(f->ReadByNumber(2).code, 0);
  EXPECT_EQ(UnpackDecimal(decl_.fields[kSampleTime], rec_), 2);
  EXPECT_EQ(f->CurrentRecordNumber(), 2u);
  const SampleRecord before = rec_;
  // Numbers start at 1, so 0 is below the range, 3 is the first past the two records and 1000 is
  // far past them. A miss must leave both the buffer and the current record number as the last
  // good read set them.
  for (std::uint32_t n : {0u, 3u, 1000u}) {
    EXPECT_EQ(f->ReadByNumber(n).code, kRecordNotFound) << n;
    EXPECT_EQ(f->ErrorText(), "RECORD NOT FOUND") << n;
    EXPECT_EQ(rec_, before) << n;
    EXPECT_EQ(f->CurrentRecordNumber(), 2u) << n;
  }
  ASSERT_EQ(f->ReadByNumber(1).code, 0);
  EXPECT_EQ(UnpackDecimal(decl_.fields[kSampleTime], rec_), 4);
  EXPECT_TRUE(hooks_.fatal.empty());
}

// Key order is the numeric order of NBK.TIME, whichever part of the index
// (key file, in-order tail, out-of-order extras) holds an entry.
TEST_F(DataFileOnDisk, KeyOrderIsNumericAcrossSessions) {
  // Sorting the keys as text would put 10 and 100 before 9, so this list holds only for a numeric
  // comparison that also handles the sign.
  const std::vector<std::string> first = {"-5:56", "1:56", "3:56", "9:56", "10:56", "100:56"};
  Prepare({9, 3, 100, -5, 10, 1});
  auto f = Make();
  ASSERT_EQ(f->Open().code, 0);
  EXPECT_EQ(ReadAllInKeyOrder(decl_, *f, rec_), first);
  // Only 200 is above the highest key so far, 100; the other three have to be merged in among or
  // before the keys already there.
  for (int t : {50, 2, 200, -7}) {
    FillRecord(decl_, rec_, t);
    ASSERT_EQ(f->Append().code, 0) << t;
  }
  // 9 and -5 were there when the file was opened, 2 was added below the highest key and 200 above
  // it. The answer 00 would betray an overwritten record.
  for (int dup : {9, 2, 200, -5}) {  // one from each part of the index
    FillRecord(decl_, rec_, dup, "00");
    EXPECT_EQ(f->Append().code, kDuplicateKey) << dup;
  }
  const std::vector<std::string> second = {"-7:56", "-5:56", "1:56",  "2:56",   "3:56",
                                           "9:56",  "10:56", "50:56", "100:56", "200:56"};
  EXPECT_EQ(ReadAllInKeyOrder(decl_, *f, rec_), second);
  f.reset();
  // The same order is read three times: with this session's entries still apart, after a close and
  // reopen, and after a rebuild from the records.
  auto g = Make();
  ASSERT_EQ(g->Open().code, 0);
  EXPECT_EQ(ReadAllInKeyOrder(decl_, *g, rec_), second);
  ASSERT_EQ(g->RebuildKeys().code, 0);
  EXPECT_EQ(ReadAllInKeyOrder(decl_, *g, rec_), second);
}

// A real process killed with SIGKILL in the middle of appending: every
// append it had reported as returned is there at the next start.
TEST_F(DataFileOnDisk, KilledWriterLosesNoReturnedAppend) {
  Prepare({});
  // The child sends one byte after each Append that returned, so the number of bytes read is a
  // lower bound on the records that must survive.
  int pipe_fds[2];
  ASSERT_EQ(pipe(pipe_fds), 0);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    close(pipe_fds[0]);
    DataFile f(decl_, rec_, PosixFileEnv(), {});
    // The child leaves by _exit, so the test framework's exit handlers and the fixture's
    // destructors inherited through fork do not run in it. The status tells which step failed.
    if (f.Open().code != 0) _exit(1);
    for (int t = 1; t <= 999; ++t) {
      FillRecord(decl_, rec_, t);
      if (f.Append().code != 0) _exit(2);
      const unsigned char done = 1;
      if (write(pipe_fds[1], &done, 1) != 1) _exit(3);
    }
    // Should the child finish all its appends before the signal, it waits here with the file still
    // open, so the parent never meets a cleanly closed one.
    for (;;) pause();  // never closes the file
  }
  // The parent must drop its own copy of the write end, or the reading loop after the kill would
  // never see the end of the pipe.
  close(pipe_fds[1]);
  int confirmed = 0;
  unsigned char done = 0;
  while (confirmed < 40 && read(pipe_fds[0], &done, 1) == 1) ++confirmed;
  // Waiting for 40 bytes first makes sure the child is well into its appends. The loop that
  // follows collects the confirmations it sent before it died, which count as returned too.
  kill(child, SIGKILL);
  while (read(pipe_fds[0], &done, 1) == 1) ++confirmed;
  close(pipe_fds[0]);
  int wstatus = 0;
  waitpid(child, &wstatus, 0);
  ASSERT_TRUE(WIFSIGNALED(wstatus)) << "child ended by itself: " << WEXITSTATUS(wstatus);
  ASSERT_GE(confirmed, 40);

  auto f = Make();
  EXPECT_EQ(f->Open().code, kKeyFileMustBeRebuilt);
  ASSERT_EQ(f->RebuildKeys().code, 0);
  const std::vector<std::string> got = ReadAllInKeyOrder(decl_, *f, rec_);
  // There may be more records than confirmations, since the child can die between an append and
  // its byte. Whatever is there must run 1, 2, 3 and so on without a gap.
  ASSERT_GE(got.size(), static_cast<std::size_t>(confirmed));
  for (std::size_t i = 0; i < got.size(); ++i)
    EXPECT_EQ(got[i], std::to_string(i + 1) + ":56") << i;
}

// A declaration that differs from the header stops the program and leaves
// both files exactly as they were.
TEST_F(DataFileOnDisk, MismatchedDeclarationIsFatalAndTouchesNothing) {
  Prepare({1, 2});
  // A second file whose key differs only in its flags.
  FileDecl other = SampleDeclaration((dir_ / "OTHER.DAT").string());
  other.key.case_insensitive = false;
  {
    // Closed at the end of this block, so OTHER.KEY is complete before the last case copies it
    // over the log's own key file.
    DataFile o(other, rec_, PosixFileEnv(), hooks_.Hooks());
    ASSERT_EQ(o.Create().code, 0);
  }
  struct Case {
    const char* what;
    void (*spoil)(FileDecl&);
    bool swap_key_file;
    const char* report;
  } cases[] = {
      {"field renamed", [](FileDecl& d) { d.fields[kSampleAnswer].name = "NBK:REPLY"; }, false,
       "INVALID RECORD DECLARATION"},
      {"record longer", [](FileDecl& d) { d.record_length = 42; }, false,
       "INVALID RECORD DECLARATION"},
      {"key not unique", [](FileDecl& d) { d.key.unique = false; }, false,
       "INVALID RECORD DECLARATION"},
      {"key file of another key", [](FileDecl&) {}, true, "INVALID KEY DECLARATION"},
  };
  // The key file case has to stay last: it replaces NUMBROOK.KEY, and the cases before it rely on
  // the key file that Prepare made.
  for (const Case& c : cases) {
    if (c.swap_key_file)
      fs::copy_file(dir_ / "OTHER.KEY", Key(), fs::copy_options::overwrite_existing);
    // Taken after the swap, so the comparison below is with the files just as Open finds them.
    const std::string data = kit::ReadFile(Data()), key = kit::ReadFile(Key());
    // Only a copy is spoiled; decl_ still matches the files and is used to fill the record below.
    FileDecl d = decl_;
    c.spoil(d);
    hooks_.fatal.clear();
    {
      auto f = Make(d);
      f->Open();
      ASSERT_EQ(hooks_.fatal, std::vector<std::string>{c.report}) << c.what;
      FillRecord(decl_, rec_, 5);
      f->Append();  // refused: the file is not open
    }
    EXPECT_EQ(kit::ReadFile(Data()), data) << c.what;
    EXPECT_EQ(kit::ReadFile(Key()), key) << c.what;
  }
}

TEST_F(DataFileOnDisk, MissingMemoFileIsReported) {
  decl_.memo = true;
  Prepare({1});
  ASSERT_TRUE(fs::exists(dir_ / "NUMBROOK.MEM"));
  // The temporary object is destroyed at the end of this statement, so the file is closed again
  // before its memo file is removed.
  EXPECT_EQ(Make()->Open().code, 0);
  fs::remove(dir_ / "NUMBROOK.MEM");
  auto f = Make();
  EXPECT_EQ(f->Open().code, kMemoFileNotFound);
  EXPECT_EQ(f->ErrorText(), "MEMO FILE NOT FOUND");
}

// What the system refuses comes back as a code for the start-up's stop box,
// never as a stop of the services, naming the file that was refused; a
// refused open changes nothing.
TEST(DataFileRefused, RefusalsAreCodesThatNameTheirFile) {
  const FileDecl decl = SampleDeclaration();
  struct Case {
    const char* what;
    void (*refuse)(MemFileEnv&);
    bool create;
    int code;
    // Temporary names are given only up to .tmp. because just the start of the path is compared.
    // An empty string means that the status must name no file.
    const char* path;  // what the status names, from its start
  } cases[] = {
      {"data file denied", [](MemFileEnv& e) { e.faults.denied = {"NUMBROOK.DAT"}; }, false,
       kAccessDenied, ""},
      {"key file denied", [](MemFileEnv& e) { e.faults.denied = {"NUMBROOK.KEY"}; }, false,
       kAccessDenied, "NUMBROOK.KEY"},
      {"folder denied, open", [](MemFileEnv& e) { e.faults.deny_temporaries = true; }, false,
       kFolderDenied, "NUMBROOK.DAT.tmp."},
      {"folder denied, create", [](MemFileEnv& e) { e.faults.deny_temporaries = true; }, true,
       kFolderDenied, "NUMBROOK.DAT.tmp."},
      {"key file not a file", [](MemFileEnv& e) { e.SetNotRegular("NUMBROOK.KEY"); }, false,
       kNotAFile, "NUMBROOK.KEY"},
  };
  for (const Case& c : cases) {
    MemFileEnv env;
    SampleRecord rec{};
    HookLog hooks;
    {
      DataFile f(decl, rec, env, hooks.Hooks());
      ASSERT_EQ(f.Create().code, 0);
      FillRecord(decl, rec, 1);
      ASSERT_EQ(f.Append().code, 0);
    }
    c.refuse(env);
    const std::string data = env.Contents("NUMBROOK.DAT"), key = env.Contents("NUMBROOK.KEY");
    DataFile f(decl, rec, env, hooks.Hooks());
    const DataStatus s = c.create ? f.Create() : f.Open();
    EXPECT_EQ(s.code, c.code) << c.what;
    EXPECT_EQ(f.ErrorText(), ErrorTextOf(c.code)) << c.what;
    EXPECT_EQ(s.path.rfind(c.path, 0), 0u) << c.what << ": " << s.path;
    // An empty expected path is a prefix of every string, so the check above cannot fail for it;
    // this one demands that the path is empty exactly when the case says so.
    EXPECT_EQ(s.path.empty(), *c.path == '\0') << c.what << ": " << s.path;
    EXPECT_TRUE(hooks.fatal.empty()) << c.what;
    EXPECT_EQ(env.Contents("NUMBROOK.DAT"), data) << c.what;
    EXPECT_EQ(env.Contents("NUMBROOK.KEY"), key) << c.what;
    EXPECT_EQ(env.Names().size(), 2u) << c.what << ": no temporary file left";
    // The refusals are lifted before f is destroyed at the end of the pass, so they do not reach
    // into its closing.
    env.faults = MemFileEnv::Faults{};
  }
}

// Two real programs in one folder: the second is refused, changes nothing,
// and starts normally once the first was killed.
TEST_F(DataFileOnDisk, ASecondProgramIsRefusedUntilTheFirstIsGone) {
  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    DataFile f(decl_, rec_, PosixFileEnv(), {});
    if (f.Create().code != 0) _exit(1);
    FillRecord(decl_, rec_, 1, "11");
    if (f.Append().code != 0) _exit(2);
    const char c = 1;
    // Sent only once the file is created and holds a record, so the parent tries its luck while
    // the child surely has it open.
    if (write(ready[1], &c, 1) != 1) _exit(3);
    for (;;) pause();
  }
  // With the parent's write end closed, a child that fails early makes the read below return 0 and
  // the test fail, where it would otherwise wait forever.
  close(ready[1]);
  char c = 0;
  ASSERT_EQ(read(ready[0], &c, 1), 1);
  close(ready[0]);
  const std::string data = kit::ReadFile(Data()), key = kit::ReadFile(Key());
  // The number of directory entries is compared afterwards to catch any file the refused program
  // left behind.
  const auto files = std::distance(fs::directory_iterator(dir_), fs::directory_iterator());
  {
    auto f = Make();
    EXPECT_EQ(f->Open().code, kFileInUse);
    EXPECT_EQ(f->ErrorText(), "FILE IN USE");
    EXPECT_EQ(f->RebuildKeys().code, kFileInUse);
    EXPECT_EQ(f->Create().code, kFileInUse);
  }
  EXPECT_EQ(kit::ReadFile(Data()), data);
  EXPECT_EQ(kit::ReadFile(Key()), key);
  EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()), files);
  EXPECT_TRUE(hooks_.fatal.empty());

  kill(child, SIGKILL);
  int status = 0;
  // The child must be gone, not just signalled, before the file is opened again, or it could still
  // be in use.
  ASSERT_EQ(waitpid(child, &status, 0), child);
  auto f = Make();
  EXPECT_EQ(f->Open().code, kKeyFileMustBeRebuilt) << "the killed program had added a record";
  ASSERT_EQ(f->RebuildKeys().code, 0);
  EXPECT_EQ(ReadAllInKeyOrder(decl_, *f, rec_), std::vector<std::string>{"1:11"});
}

// Links planted in the folder, pointing at another pupil's log: no byte of
// it changes, and the program's own files never become links.
TEST_F(DataFileOnDisk, PlantedLinksAreNeverFollowed) {
  const fs::path other = dir_ / "other";
  fs::create_directory(other);
  const FileDecl victim_decl = SampleDeclaration((other / "NUMBROOK.DAT").string());
  {
    DataFile v(victim_decl, rec_, PosixFileEnv(), {});
    ASSERT_EQ(v.Create().code, 0);
    FillRecord(victim_decl, rec_, 1, "VV");
    ASSERT_EQ(v.Append().code, 0);
  }
  const fs::path victim = other / "NUMBROOK.DAT", victim_key = other / "NUMBROOK.KEY";
  const std::string victim_bytes = kit::ReadFile(victim),
                    victim_key_bytes = kit::ReadFile(victim_key);

  // Links where earlier versions put their temporary files.
  fs::create_symlink(victim_key, dir_ / "NUMBROOK.KEY.tmp");
  // From here to the end of the next block the log is created, appended to, emptied and closed
  // twice, so writing through either planted link would change the victim's bytes.
  fs::create_symlink(victim, dir_ / "NUMBROOK.DAT.tmp");
  Prepare({1, 2});
  {
    auto f = Make();
    ASSERT_EQ(f->Open().code, 0);
    FillRecord(decl_, rec_, 3);
    ASSERT_EQ(f->Append().code, 0);
    ASSERT_EQ(f->Empty().code, 0);
    FillRecord(decl_, rec_, 4);
    ASSERT_EQ(f->Append().code, 0);
  }
  // symlink_status looks at the entry itself; plain status would follow a link and report the
  // regular file behind it.
  EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(Data())));
  EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(Key())));

  // Links in the place of the log's own files.
  for (const fs::path& own : {Key(), Data()}) {
    // The key file is replaced first, while the data file is still a real one, so that pass is
    // refused because of the key file alone. remove takes away the entry itself, never the target
    // of a link.
    fs::remove(own);
    fs::create_symlink(own == Key() ? victim_key : victim, own);
    auto f = Make();
    EXPECT_EQ(f->Open().code, kNotAFile) << own;
    EXPECT_EQ(f->ErrorText(), "NOT A FILE");
    if (own == Data()) {
      EXPECT_EQ(f->Create().code, kNotAFile);
    }
    // The refused calls must also leave the link in place, not swap it for a file of their own.
    EXPECT_TRUE(fs::is_symlink(own)) << own;
  }
  EXPECT_EQ(kit::ReadFile(victim), victim_bytes);
  EXPECT_EQ(kit::ReadFile(victim_key), victim_key_bytes);
  EXPECT_TRUE(hooks_.fatal.empty());
}

// A process whose file size limit is reached (ulimit -f) is asked as for a
// full disk, and the append goes through once the limit is raised.
TEST_F(DataFileOnDisk, TheFileSizeLimitIsAskedAboutLikeAFullDisk) {
  Prepare({1});
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // By default this signal ends a process that writes past its limit; ignored, it lets the write
    // fail with EFBIG, which the data file can ask about.
    signal(SIGXFSZ, SIG_IGN);
    // The file is 320 bytes long, so the limit is 420. Records 2 and 3 end at 366 and 412 and fit,
    // but record 4 would end at 458. Only the soft limit is lowered; the hard one stays unlimited
    // so that the hook may raise it again without privileges.
    const rlimit small{static_cast<rlim_t>(fs::file_size(Data()) + 100), RLIM_INFINITY};
    if (setrlimit(RLIMIT_FSIZE, &small) != 0) _exit(10);
    std::string asked;
    DeviceHooks hooks{.ask =
                          [&asked](std::string_view what, int) {
                            // The hook plays the user who makes room: it lifts the limit before it
                            // answers retry, so the repeated write can succeed.
                            asked = what;
                            const rlimit room{RLIM_INFINITY, RLIM_INFINITY};
                            return setrlimit(RLIMIT_FSIZE, &room) == 0 ? DeviceChoice::kRetry
                                                                       : DeviceChoice::kAbort;
                          },
                      .fatal = [](std::string_view) { _exit(11); }};
    DataFile f(decl_, rec_, PosixFileEnv(), hooks);
    if (f.Open().code != 0) _exit(12);
    for (int t = 2; t <= 5; ++t) {
      FillRecord(decl_, rec_, t);
      if (f.Append().code != 0) _exit(13);
    }
    if (asked != "FILE TOO LARGE WRITING " + decl_.name) _exit(14);
    _exit(f.Close().code == 0 ? 0 : 15);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  // The assertions belong to the parent; the child reports through its exit status alone, with a
  // different number for each step that can fail.
  ASSERT_TRUE(WIFEXITED(status)) << status;
  ASSERT_EQ(WEXITSTATUS(status), 0);
  auto f = Make();
  ASSERT_EQ(f->Open().code, 0);
  EXPECT_EQ(ReadAllInKeyOrder(decl_, *f, rec_),
            (std::vector<std::string>{"1:56", "2:56", "3:56", "4:56", "5:56"}));
}

TEST(SiblingName, ReplacesOrAddsTheExtension) {
  struct Case {
    const char* data;
    const char* key;
  } cases[] = {{"NUMBROOK.DAT", "NUMBROOK.KEY"},
               {"LOG", "LOG.KEY"},
               {"/tmp/a.b/LOG", "/tmp/a.b/LOG.KEY"},
               {"/tmp/x/N.DAT", "/tmp/x/N.KEY"}};
  // Only a dot in the last part of the path starts an extension: in /tmp/a.b/LOG the dot belongs
  // to the folder, so .KEY is added and nothing is replaced.
  for (const Case& c : cases) EXPECT_EQ(SiblingName(c.data, ".KEY"), c.key) << c.data;
}

// Many records, so that reads cross the windows on the data and key files,
// with the index split between the key file and this session's entries.
TEST(DataFileMany, EveryKeyReadsBackInOrderAndByNumber) {
  const FileDecl decl = SampleDeclaration();
  MemFileEnv env;
  SampleRecord rec{};
  HookLog hooks;
  constexpr int kKeys = 1999;  // every NBK.TIME from -999 to 999
  std::vector<int> appended;
  // 1999 is prime and does not divide 7919, so i * 7919 modulo 1999 takes each value from 0 to
  // 1998 once. The keys come out scattered and without duplicates: -999, 923, 846 and so on.
  for (int i = 0; i < kKeys; ++i) appended.push_back((i * 7919) % kKeys - 999);
  {
    DataFile f(decl, rec, env, hooks.Hooks());
    ASSERT_EQ(f.Create().code, 0);
    f.BeginBatch();
    for (int i = 0; i < 1200; ++i) {
      FillRecord(decl, rec, appended[i]);
      ASSERT_EQ(f.Append().code, 0) << appended[i];
    }
    ASSERT_EQ(f.EndBatch().code, 0);
  }
  DataFile g(decl, rec, env, hooks.Hooks());
  ASSERT_EQ(g.Open().code, 0);
  // The first 1200 keys were appended in one batch and closed; the remaining 799 are added one by
  // one to the reopened file, so the reading below has to merge both sets.
  for (int i = 1200; i < kKeys; ++i) {
    FillRecord(decl, rec, appended[i]);
    ASSERT_EQ(g.Append().code, 0) << appended[i];
  }
  std::vector<std::string> expected;
  for (int t = -999; t <= 999; ++t) expected.push_back(std::to_string(t) + ":56");
  EXPECT_EQ(ReadAllInKeyOrder(decl, g, rec), expected);
  // Steps of 97 sample 21 records, from 1 to 1941, on both sides of the border at 1200. Record n
  // holds appended[n - 1] because numbers start at 1.
  for (int n = 1; n <= kKeys; n += 97) {
    ASSERT_EQ(g.ReadByNumber(n).code, 0) << n;
    EXPECT_EQ(UnpackDecimal(decl.fields[kSampleTime], rec), appended[n - 1]) << n;
  }
  EXPECT_TRUE(hooks.fatal.empty());
}

}  // namespace
}  // namespace numbrook
