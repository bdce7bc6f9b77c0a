/*
 * Exercises the class record end to end against a real PostgreSQL server: connecting, sending
 * runs, reading them back under different logins, keeping classes and assignments, and upgrading
 * the schema. A typical test lays out the schema and two classes as the superuser, opens further
 * connections as pupils or teachers, and then checks from fresh connections what each login can
 * see. The tests of the fixture share one server but work in separate databases, while roles
 * belong to the whole server and so outlive the test that made them. The tests of names need no
 * server, and the peer test starts a server of its own and makes system users, which takes root.
 */
#include "history/class_record.h"

#include <gtest/gtest.h>
#include <pwd.h>
#include <unistd.h>

#include <cctype>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "history/assignment.h"
#include "history/class_roster.h"
#include "history/fact_record.h"
#include "history/postgres_record.h"
#include "history/store.h"
#include "services/platform/platform_testing.h"
#include "testing/postgres_server.h"

namespace numbrook {
namespace {

// One server for the suite, a database of its own for each test.
kit::PostgresServer* g_server = nullptr;

// Fixture for the tests that need a server. The database takes its name from the test, so two
// tests here may not differ in case alone. Roles such as ann or kim are shared by all databases of
// the server, so a change to a role has to be undone before the test ends.
class Record : public ::testing::Test {
 protected:
  // Runs once before the first test of the suite; starting a server for every test would be slow,
  // and a database apiece already keeps their tables apart.
  static void SetUpTestSuite() { g_server = new kit::PostgresServer(); }
  static void TearDownTestSuite() {
    delete g_server;
    g_server = nullptr;
  }

  void SetUp() override {
    // A machine without PostgreSQL skips the test, while a server that is there but failed to
    // start fails it on the next line. Both macros return from SetUp, and the test body then does
    // not run.
    if (g_server->missing()) GTEST_SKIP() << g_server->error();
    ASSERT_EQ(g_server->error(), "");
    const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
    database_ = std::string("t_") + test->name();
    // PostgreSQL folds an unquoted name to lower case in CREATE DATABASE, but a connection
    // string's dbname is taken as written, so the name is lowered here to make both agree. The
    // cast to unsigned char is needed because tolower is undefined for negative values.
    for (char& c : database_) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    ASSERT_TRUE(g_server->Psql("postgres", "CREATE DATABASE " + database_)) << g_server->error();
  }

  std::string Name(const std::string& user) const { return g_server->Name(database_, user); }

  // A connection as `user`, or a failed test.
  ClassRecord As(const std::string& user) {
    // A failed connection is reported but the record is still returned, unconnected, so a test
    // goes on and its later checks fail as well. ClassRecord can be moved but not copied, and the
    // caller owns the connection.
    ClassRecord record;
    HistoryStatus status = record.Connect(Name(user));
    EXPECT_EQ(status.text, "") << user;
    return record;
  }

  // The schema, and two classes: 5A (kim: ann, bob) and 6B (lee: cy).
  void MakeSchool() {
    // This connection closes when the function returns; the tests open their own afterwards. The
    // -1 values are placeholders that InitClassRecord overwrites.
    ClassRecord admin = As("postgres");
    int from = -1;
    int to = -1;
    ASSERT_EQ(InitClassRecord(admin, &from, &to).text, "");
    std::vector<std::string> made;
    ASSERT_EQ(AddToClass(admin, "5A", "kim", {"ann", "bob"}, &made).text, "");
    ASSERT_EQ(AddToClass(admin, "6B", "lee", {"cy"}, &made).text, "");
  }

  // The uuids a login sees in `table`, sorted, as one text.
  std::string Seen(const std::string& user, const std::string& sql) {
    // Opens a new connection for each question, so the answer holds committed rows alone and is
    // limited by that login's rights. Rows are joined by single blanks from their first column, as
    // in "ann bob"; no rows give "". The order is the statement's, so several rows need an ORDER
    // BY.
    ClassRecord record = As(user);
    std::string seen;
    HistoryStatus status = record.Stream(sql, {}, [&](const RecordRow& r) {
      seen += (seen.empty() ? "" : " ") + r.Text(0);
      return true;
    });
    EXPECT_EQ(status.text, "") << user << ": " << sql;
    return seen;
  }

  // The schema as a numbrook of `version` made it (the script up to the
  // next version's part), with the class 5A of kim and `pupils`.
  void MakeOlderRecord(ClassRecord& admin, int version, const std::vector<std::string>& pupils) {
    // Cuts the script just before the marker of the following version: for version 1 the text up
    // to "\n--- version 2" is run. If no such marker exists, find gives npos and the whole script
    // runs.
    const std::string_view schema = ClassRecordSchema();
    const std::string next = "\n--- version " + std::to_string(version + 1);
    ASSERT_EQ(admin.ExecScript(schema.substr(0, schema.find(next))).text, "");
    // InitClassRecord is bypassed here, so the version row has to be written by hand; a later
    // InitClassRecord reads it to learn which steps are still to be run.
    ASSERT_EQ(
        admin.Exec("INSERT INTO numbrook.schema_version VALUES (" + std::to_string(version) + ")")
            .text,
        "");
    std::vector<std::string> made;
    ASSERT_EQ(AddToClass(admin, "5A", "kim", pupils, &made).text, "");
  }

  std::string database_;
};

// A run with `answers` answers and a UUID ending in `tail` (12 hex digits).
KeptRun SampleRun(const std::string& tail, int answers = 3) {
  // Answers are 7 x 1, 7 x 2 and so on. The first is wrong (8 for 7), the second is right but came
  // after a hint, and the rest are right, so three answers give right = 2 and times of 1001, 1002
  // and 1003 ms. Many expected texts below rest on these numbers.
  KeptRun run;
  run.id = "00000000-0000-4000-8000-" + tail;
  // Shows that the login comes from the connection and not from the run: a run sent by ann is read
  // back with login "ann", whatever stands here.
  run.login = "ignored";
  run.pupil = "Ann \x81";  // ü on the screens
  run.started = "1995-01-01T09:15:00";
  // This is the time the record keeps as the run's start, not the 1995 clock above. Answers
  // inserted by hand in the tests must carry the same instant to match their run.
  run.started_utc = "2026-12-23T08:15:00Z";
  run.type = "multiplication";
  run.series = "7";
  run.problems = 20;
  run.attempts = answers;
  run.right = answers - 1;
  run.elapsed = 5437;
  for (int i = 1; i <= answers; ++i) {
    run.answers.push_back({i, 7, "x", i, i == 1 ? "8" : std::to_string(7 * i),
                           std::to_string(7 * i), i != 1, i == 2, 1000 + i});
  }
  return run;
}

// The ids SampleRun builds from the tails 00000000000a, 00000000000b and 00000000000c, so a test
// comparing against these has to send with those tails.
const std::string kAnnRun = "00000000-0000-4000-8000-00000000000a";
const std::string kBobRun = "00000000-0000-4000-8000-00000000000b";
const std::string kCyRun = "00000000-0000-4000-8000-00000000000c";

TEST(RecordName, ConnectionStringsAreRecordsAndPathsAreFolders) {
  // The hard cases are those with an equals sign. "/tmp/a=b" and "./x=y" stay folders because what
  // stands before the sign is a path and not a keyword, "=x" has no keyword at all, and "dbname =
  // numbrook" is a record since libpq allows blanks around the sign.
  const struct {
    const char* value;
    bool record;
  } cases[] = {
      {"postgresql://server/numbrook", true},
      {"postgres://server", true},
      {"host=server dbname=numbrook", true},
      {"service=school", true},
      {"dbname = numbrook", true},
      {"/var/lib/numbrook", false},
      {"/tmp/a=b", false},
      {"./x=y", false},
      {"=x", false},
      {"class", false},
      {"off", false},
  };
  for (const auto& c : cases) EXPECT_EQ(IsClassRecord(c.value), c.record) << c.value;
}

TEST(RecordName, APasswordInTheNameIsRefusedAndNeverShown) {
  // A password can stand in a name in two ways, as a key and inside a URI, and both must be
  // caught. The message has to point to ~/.pgpass, which a plain connection failure would not do,
  // so the test tells a refusal from a host that cannot be reached.
  for (const char* name : {"host=/nowhere password=s3cret", "postgresql://ann:s3cret@/db"}) {
    ClassRecord record;
    const HistoryStatus status = record.Connect(name);
    EXPECT_NE(status.text.find("~/.pgpass"), std::string::npos) << status.text;
    EXPECT_EQ(status.text.find("s3cret"), std::string::npos) << status.text;
    EXPECT_FALSE(record.connected());
  }
}

TEST(RecordName, TheSchemaStepsCountAsItsVersion) {
  EXPECT_GE(ClassRecordVersion(), 1);
  // The newline after the number makes the match exact; without it a search for version 1 would
  // also be satisfied by version 10.
  EXPECT_NE(
      ClassRecordSchema().find("\n--- version " + std::to_string(ClassRecordVersion()) + "\n"),
      std::string_view::npos);
}

// Works from both sides: first what a pupil reads back, then a list of statements the database
// must reject, and last the totals as the superuser sees them, which would betray a statement that
// failed in name but still changed something.
TEST_F(Record, EachLoginAddsAndReadsOnlyItsOwnRunsAndChangesNothing) {
  MakeSchool();
  for (const auto& [user, tail] :
       {std::pair{"ann", "00000000000a"}, {"bob", "00000000000b"}, {"cy", "00000000000c"}}) {
    ClassRecord pupil = As(user);
    EXPECT_EQ(pupil.SendRun(SampleRun(tail)).text, "") << user;
  }
  EXPECT_EQ(Seen("ann", "SELECT uuid FROM numbrook.runs ORDER BY 1"), kAnnRun);
  EXPECT_EQ(Seen("ann", "SELECT DISTINCT run FROM numbrook.answers ORDER BY 1"), kAnnRun);
  EXPECT_EQ(Seen("ann", "SELECT login || ' ' || pupil FROM numbrook.runs"), "ann Ann \u00fc");

  // What a pupil may not do, each refused by the database.
  ClassRecord ann = As("ann");
  // Ann tries all of these. The answers aimed at Bob's run use that run's true start and the
  // unused attempt number 9, so neither a wrong time nor a duplicate can be what stops them; the
  // answer to her own run differs from a good one in its time.
  const struct {
    const char* what;
    std::string sql;
  } refused[] = {
      {"a run as another",
       "INSERT INTO numbrook.runs(uuid, login, pupil, started, clock, type, series, problems,"
       " attempts, \"right\", elapsed) VALUES ('00000000-0000-4000-8000-0000000000ff', 'bob',"
       " 'x', now(), '', '', '', 1, 1, 1, 1)"},
      {"an answer to another's run",
       "INSERT INTO numbrook.answers(run, login, started, attempt, first, operator, second,"
       " answer, correct, \"right\", ms, after_hint) VALUES ('" +
           kBobRun + "', 'bob', '2026-12-23T08:15:00Z', 9, 1, 'x', 1, '1', '1', true, 1, false)"},
      {"an answer of its own to another's run",
       "INSERT INTO numbrook.answers(run, started, attempt, first, operator, second, answer,"
       " correct, \"right\", ms, after_hint) VALUES ('" +
           kBobRun + "', '2026-12-23T08:15:00Z', 9, 1, 'x', 1, '1', '1', true, 1, false)"},
      {"an answer to its own run at another time",
       "INSERT INTO numbrook.answers(run, started, attempt, first, operator, second, answer,"
       " correct, \"right\", ms, after_hint) VALUES ('" +
           kAnnRun + "', '2001-01-01T08:15:00Z', 9, 1, 'x', 1, '1', '1', true, 1, false)"},
      {"a change to its own run", "UPDATE numbrook.runs SET \"right\" = 20"},
      {"a change to an answer", "UPDATE numbrook.answers SET \"right\" = true"},
      {"a deletion", "DELETE FROM numbrook.runs"},
      {"a deletion of answers", "DELETE FROM numbrook.answers"},
      {"joining a class", "INSERT INTO numbrook.pupils(class, login) VALUES ('6B', 'ann')"},
      {"a new class", "INSERT INTO numbrook.classes(name) VALUES ('7C')"},
      {"the version", "UPDATE numbrook.schema_version SET version = 0"},
  };
  for (const auto& r : refused) EXPECT_FALSE(ann.Exec(r.sql).ok()) << r.what;
  // The superuser reads past the limits of a login. Three runs of three answers make 9 answers,
  // and 2 right in each makes 6; had the update to 20 gone through for Ann's run, the sum would be
  // 24.
  EXPECT_EQ(Seen("postgres", "SELECT count(*) FROM numbrook.runs"), "3");
  EXPECT_EQ(Seen("postgres", "SELECT count(*) FROM numbrook.answers"), "9");
  EXPECT_EQ(Seen("postgres", "SELECT sum(\"right\") FROM numbrook.runs"), "6");
}

TEST_F(Record, ATeacherReadsExactlyThePupilsOfTheirClasses) {
  MakeSchool();
  for (const auto& [user, tail] :
       {std::pair{"ann", "00000000000a"}, {"bob", "00000000000b"}, {"cy", "00000000000c"}}) {
    ClassRecord pupil = As(user);
    ASSERT_EQ(pupil.SendRun(SampleRun(tail)).text, "") << user;
  }
  EXPECT_EQ(Seen("kim", "SELECT uuid FROM numbrook.runs ORDER BY 1"), kAnnRun + " " + kBobRun);
  // Two runs of three answers each, Ann's and Bob's; Cy's three belong to a class kim does not
  // teach yet.
  EXPECT_EQ(Seen("kim", "SELECT count(*) FROM numbrook.answers"), "6");
  EXPECT_EQ(Seen("kim", "SELECT login FROM numbrook.pupils ORDER BY 1"), "ann bob");
  EXPECT_EQ(Seen("lee", "SELECT uuid FROM numbrook.runs"), kCyRun);
  EXPECT_EQ(Seen("lee", "SELECT name FROM numbrook.classes"), "6B");

  // A second class for kim shows its pupils too; taken off it, they go.
  ClassRecord admin = As("postgres");
  std::vector<std::string> made;
  ASSERT_EQ(AddToClass(admin, "6B", "kim", {}, &made).text, "");
  EXPECT_EQ(Seen("kim", "SELECT login FROM numbrook.runs ORDER BY 1"), "ann bob cy");
  // With a teacher named and an empty list of pupils, the teacher alone is taken off and class 6B
  // stays with its pupil.
  ASSERT_EQ(RemoveFromClass(admin, "6B", "kim", {}).text, "");
  EXPECT_EQ(Seen("kim", "SELECT login FROM numbrook.runs ORDER BY 1"), "ann bob");

  ClassRecord kim = As("kim");
  EXPECT_FALSE(kim.SendRun(SampleRun("0000000000ee")).ok()) << "a teacher adds no runs";
  EXPECT_FALSE(kim.Exec("DELETE FROM numbrook.runs").ok());
  EXPECT_FALSE(kim.Exec("INSERT INTO numbrook.pupils(class, login) VALUES ('5A', 'cy')").ok());
}

// ReadEach: the statements in order over two connections of one snapshot,
// a run sent meanwhile unseen; one connection when the role may have no
// second; a stop leaves the connection ready.
TEST_F(Record, ReadEachGivesTheStatementsInOrderFromOneSnapshot) {
  MakeSchool();
  ClassRecord ann = As("ann");
  ASSERT_EQ(ann.SendRun(SampleRun("00000000000a")).text, "");
  // Each row carries its own evidence: the parameter shows the order, the count shows which
  // snapshot was read, and the backend's process id shows which connection answered.
  const std::string sql = "SELECT $1::int, (SELECT count(*) FROM numbrook.runs), pg_backend_pid()";
  const std::vector<std::vector<std::string>> each = {{"1"}, {"2"}, {"3"}, {"4"}, {"5"}, {"6"}};
  ClassRecord admin = As("postgres");
  ClassRecord kim = As("kim");
  // The limit counts kim's connection that is already open, so a limit of 1 leaves no room for a
  // second, while -1 means no limit. The first pass sees one run, Ann's; the second sees two, as
  // Bob's from the first pass is now in. The tails differ because a repeated id would add nothing.
  for (const auto& [limit, connections, runs, tail] :
       {std::tuple{"-1", "2", "1", "00000000000b"}, {"1", "1", "2", "0000000000bb"}}) {
    ASSERT_EQ(admin.Exec(std::string("ALTER ROLE kim CONNECTION LIMIT ") + limit).text, "");
    std::string seen;
    std::vector<std::string> backends;
    bool sent = false;
    const HistoryStatus status = kim.ReadEach(sql, each, [&](const RecordRow& r) {
      // Bob's run is committed while the reading is under way, at the first row. A statement run
      // afterwards outside the snapshot would count one more, which the comparison of the whole
      // text would show.
      if (!sent) {
        ClassRecord bob = As("bob");
        EXPECT_EQ(bob.SendRun(SampleRun(tail)).text, "");
        sent = true;
      }
      seen += r.Text(0) + ":" + r.Text(1) + " ";
      backends.push_back(r.Text(2));
      return true;
    });
    ASSERT_EQ(status.text, "") << limit;
    EXPECT_EQ(seen, std::string("1:") + runs + " 2:" + runs + " 3:" + runs + " 4:" + runs +
                        " 5:" + runs + " 6:" + runs + " ")
        << "connection limit " << limit;
    ASSERT_EQ(backends.size(), 6u);
    // Taken in turns: the odd ones on one connection, the even on another.
    const std::string turns = backends[0] == backends[1] ? "1" : "2";
    // Comparing with the row two places back holds for one connection as well as for two taken in
    // turn; the comparison of the first two rows tells these cases apart.
    for (std::size_t i = 2; i < backends.size(); ++i) EXPECT_EQ(backends[i], backends[i - 2]);
    EXPECT_EQ(turns, connections) << "connection limit " << limit;
  }
  // Lifts the limit of 1 left by the second pass. The next line needs it, since kim is still
  // connected and Seen opens another connection, and so do later tests, because the role is shared
  // by the whole server.
  ASSERT_EQ(admin.Exec("ALTER ROLE kim CONNECTION LIMIT -1").text, "");
  EXPECT_EQ(Seen("kim", "SELECT count(*) FROM numbrook.runs"), "3");

  int given = 0;
  // The callback returns false at the third row, so three of the six are handed over. Stopping
  // early counts as success, and the statement below proves that no unread result or open
  // transaction is left on the connection.
  ASSERT_EQ(kim.ReadEach(sql, each, [&](const RecordRow&) { return ++given < 3; }).text, "");
  EXPECT_EQ(given, 3);
  std::string after;
  ASSERT_EQ(kim.Stream("SELECT 7", {},
                       [&](const RecordRow& r) {
                         after = r.Text(0);
                         return true;
                       })
                .text,
            "");
  EXPECT_EQ(after, "7");
}

TEST_F(Record, ARunSentTwiceIsKeptOnceWithItsAnswers) {
  MakeSchool();
  ClassRecord ann = As("ann");
  ASSERT_EQ(ann.SendRun(SampleRun("00000000000a", 4)).text, "");
  // A new connection stands for a program started again that does not know its run had arrived.
  ClassRecord again = As("ann");
  EXPECT_EQ(again.SendRun(SampleRun("00000000000a", 4)).text, "");
  EXPECT_EQ(Seen("postgres", "SELECT count(*) FROM numbrook.runs"), "1");
  EXPECT_EQ(Seen("postgres", "SELECT count(*) FROM numbrook.answers"), "4");
  // Bob sending a run under Ann's id adds nothing to hers.
  ClassRecord bob = As("bob");
  // Six answers against Ann's four, so that attempts 5 and 6 clash with nothing already stored and
  // would show up if they were accepted.
  KeptRun forged = SampleRun("00000000000a", 6);
  EXPECT_EQ(bob.SendRun(forged).text, "");
  // One group per login, written as the login followed by its count. An answer stored for Bob
  // would add a second entry after "ann4".
  EXPECT_EQ(Seen("postgres", "SELECT login || count(*) FROM numbrook.answers GROUP BY login"),
            "ann4");
}

// A pupil's record for practice: their own attempts on the server (none of
// another's), oldest run first, with the runs waiting in their own file to
// be sent, each run once; with the server out of reach, what their own
// file kept.
TEST_F(Record, APupilsFactRecordIsTheirOwnRunsWithThoseWaitingHere) {
  MakeSchool();
  KeptRun older = SampleRun("0000000000a0", 3);
  older.started_utc = "2026-12-22T08:15:00Z";
  // Starts a day after the older run and a day before the waiting one, yet is sent before the
  // older, so the order expected below can come from the start times and not from the order of
  // arrival.
  KeptRun sent = SampleRun("0000000000a1", 4);  // taken, but its mark never came off
  sent.login = "ann";
  KeptRun waiting = SampleRun("0000000000a2", 2);
  waiting.started_utc = "2026-12-24T08:15:00Z";
  waiting.login = "ann";
  ClassRecord ann = As("ann");
  ASSERT_EQ(ann.SendRun(sent).text, "");
  ASSERT_EQ(ann.SendRun(older).text, "");
  ASSERT_EQ(As("bob").SendRun(SampleRun("00000000000b", 5)).text, "");
  kit::ScratchFolder own("numbrook-own");
  // The run that Ann has already sent is written here as unsent too, so it exists in both places
  // and must come out once; the waiting one exists in the file alone.
  for (const KeptRun& run : {sent, waiting}) {
    ASSERT_EQ(WriteRun(own.path().string(), run, kHistoryBusy, /*unsent=*/true).text, "");
  }
  // Each run as the end of its id (none from a file) and its attempts.
  const auto shape = [](const std::vector<RecordedRun>& runs) {
    std::string text;
    for (const RecordedRun& run : runs) {
      // A UUID has 36 characters, so cutting from 34 leaves the last two: a run ending in a0 with
      // three attempts becomes "a0:3".
      text += (text.empty() ? "" : " ") + (run.id.empty() ? "-" : run.id.substr(34)) + ":" +
              std::to_string(run.attempts.size());
    }
    return text;
  };

  std::vector<RecordedRun> runs;
  ASSERT_EQ(ReadFactRecord(ann, &runs).text, "");
  // Oldest first, although a1 was sent before a0, and Bob's run of five attempts is missing.
  EXPECT_EQ(shape(runs), "a0:3 a1:4");
  EXPECT_EQ(runs[0].started_utc, UtcSeconds("2026-12-22T08:15:00Z"));
  EXPECT_EQ(runs[0].type, "multiplication");
  const RecordedAttempt& miss = runs[0].attempts[0];
  // The first sample answer, 8 for 7 x 1, as it comes back: wrong, without a hint, after 1001 ms.
  EXPECT_TRUE(miss.op == 'x' && miss.first == 7 && miss.second == 1 && !miss.right &&
              !miss.after_hint && miss.ms == 1001);
  EXPECT_TRUE(runs[0].attempts[1].right && runs[0].attempts[1].after_hint);
  EXPECT_EQ(runs[0].attempts[2].second, 3) << "in the order they were asked";

  // The same vector is used for all three readings, and each replaces what was in it. Run a1 is
  // found both on the server and in the file but appears once, and a2 is added from the file.
  ASSERT_EQ(ReadClassFactRecord(Name("ann"), own.path().string(), "ann", &runs).text, "");
  EXPECT_EQ(shape(runs), "a0:3 a1:4 a2:2");
  EXPECT_EQ(runs[2].started_utc, UtcSeconds("2026-12-24T08:15:00Z"));

  // libpq takes a host that is an absolute path as the directory of the server's socket. No server
  // listens in the scratch folder, so the connection fails quickly and without a network.
  const HistoryStatus out = ReadClassFactRecord("host=" + own.path().string() + " dbname=none",
                                                own.path().string(), "ann", &runs);
  EXPECT_NE(out.text.find("the class record: "), std::string::npos) << out.text;
  // The reading reports the failure and still fills the list from the file. Run a0 was sent but
  // not written to the file, so it is absent, and runs from the file carry no id.
  EXPECT_EQ(shape(runs), "-:4 -:2");
}

TEST_F(Record, ARunIsOneTransactionAllOrNothing) {
  MakeSchool();
  KeptRun run = SampleRun("00000000000a", 3);
  // The fault sits in the last of three answers, so the run and two good answers go in before the
  // server objects; a count of 0 runs shows that they were rolled back.
  run.answers[2].answer = std::string(100, '9');  // longer than the record takes
  ClassRecord ann = As("ann");
  EXPECT_FALSE(ann.SendRun(run).ok());
  EXPECT_EQ(Seen("postgres", "SELECT count(*) FROM numbrook.runs"), "0");
  // PostgreSQL rejects every statement in a failed transaction until it is ended, so SendRun must
  // have ended its own. The same id is accepted because nothing of the first attempt stayed.
  EXPECT_EQ(ann.SendRun(SampleRun("00000000000a", 3)).text, "") << "the connection is usable";
}

TEST_F(Record, InitMakesTheSchemaOnceAndRefusesANewerOne) {
  ClassRecord admin = As("postgres");
  int from = -1;
  int to = -1;
  // A database without the schema reports version 0 as its starting point. The second call starts
  // from the current version and adds no second row to schema_version.
  ASSERT_EQ(InitClassRecord(admin, &from, &to).text, "");
  EXPECT_EQ(from, 0);
  EXPECT_EQ(to, ClassRecordVersion());
  ASSERT_EQ(InitClassRecord(admin, &from, &to).text, "");
  EXPECT_EQ(from, ClassRecordVersion());
  EXPECT_EQ(Seen("postgres", "SELECT count(*) FROM numbrook.schema_version"), "1");

  // Imitates a database set up by a later program by raising the stored number by one. The refusal
  // must leave that number alone, as the last check shows.
  const std::string newer = std::to_string(ClassRecordVersion() + 1);
  ASSERT_TRUE(admin.Exec("UPDATE numbrook.schema_version SET version = " + newer).ok());
  const HistoryStatus refused = InitClassRecord(admin, &from, &to);
  EXPECT_NE(refused.text.find("version " + newer + ", newer than this numbrook knows"),
            std::string::npos)
      << refused.text;
  EXPECT_EQ(Seen("postgres", "SELECT version FROM numbrook.schema_version"), newer);
}

TEST_F(Record, InitBringsAnOlderSchemaUpInPlaceKeepingWhatItHolds) {
  ClassRecord admin = As("postgres");
  // The first version, as an earlier numbrook made it, with a class in it.
  ASSERT_NO_FATAL_FAILURE(MakeOlderRecord(admin, 1, {"ann"}));
  // The same assignment is tried before and after the upgrade: version 1 cannot hold it, and
  // afterwards kim, a teacher and not the superuser, can make it, so the upgrade has brought the
  // rights along too.
  bool to_class = false;
  EXPECT_FALSE(Assign(admin, "5A", {"addition", 0, 5, 20}, &to_class).ok());

  int from = -1;
  int to = -1;
  ASSERT_EQ(InitClassRecord(admin, &from, &to).text, "");
  EXPECT_EQ(from, 1);
  EXPECT_EQ(to, ClassRecordVersion());
  EXPECT_EQ(Seen("postgres", "SELECT login FROM numbrook.pupils"), "ann");
  ClassRecord kim = As("kim");
  ASSERT_EQ(Assign(kim, "5A", {"addition", 0, 5, 20}, &to_class).text, "");
  EXPECT_TRUE(to_class);
}

// Version 3 has the index of the facts' last tries in byte order: a
// record of version 2 is brought up keeping its runs, and a teacher's
// grids read the same tries from it before and after.
TEST_F(Record, InitBringsVersionTwoUpWithTheFactsIndexInByteOrder) {
  ClassRecord admin = As("postgres");
  ASSERT_NO_FATAL_FAILURE(MakeOlderRecord(admin, 2, {"ann", "bob"}));
  // ann: 7 x 1 on four days, each a run of its own; bob once.
  ClassRecord ann = As("ann");
  // The day goes into the id, the start and the time taken, so each try can be recognised: day 20
  // gives an id ending in 20 and 1020 ms. One answer per run means the wrong one, 8 for 7 x 1.
  for (int day = 20; day <= 23; ++day) {
    KeptRun run = SampleRun("0000000000" + std::to_string(day), 1);
    run.started_utc = "2026-12-" + std::to_string(day) + "T08:15:00Z";
    run.answers[0].ms = 1000 + day;
    ASSERT_EQ(ann.SendRun(run).text, "");
  }
  ASSERT_EQ(As("bob").SendRun(SampleRun("00000000000b", 1)).text, "");

  // Writes what the reader reports as one text, so order, grouping and content are compared at
  // once. A wrong try of 7 x 1 in 1021 ms becomes " x7,1w1021"; a problem or a pupil broken off
  // adds words that no expected text holds.
  class Tries final : public RecordSink {
   public:
    void Problem(const std::string& line) override { text += "problem: " + line + "\n"; }
    void Pupil(const std::string& login) override { text += login + ":"; }
    void Try(const FirstTry& t) override {
      text += std::string(" ") + t.op + std::to_string(t.first) + "," + std::to_string(t.second) +
              (t.right ? "r" : "w") + std::to_string(t.ms);
    }
    void PupilEnd(bool whole) override { text += whole ? "\n" : " (broken off)\n"; }
    std::string text;
  };
  const auto read = [&](RecordFilter filter) {
    // A new sink and a new connection for each reading, so nothing is carried over from before the
    // upgrade to after it.
    Tries tries;
    PostgresRecord(Name("kim")).FirstTries(filter, tries);
    return tries.text;
  };
  RecordFilter since;
  since.every_try_since = UtcSeconds("2026-12-22T00:00:00Z");
  // The last three of a fact; with every_try_since, also those before it.
  const std::string last = "ann: x7,1w1021 x7,1w1022 x7,1w1023\nbob: x7,1w1001\n";
  const std::string split = "ann: x7,1w1020 x7,1w1021 x7,1w1022 x7,1w1023\nbob: x7,1w1001\n";
  // Ann has four tries of the fact. Without a date the oldest, 1020 ms, falls outside the last
  // three; with one it is included again. Bob's single try is the same in both texts.
  EXPECT_EQ(read({}), last) << "version 2, as it is";
  EXPECT_EQ(read(since), split);

  int from = -1;
  int to = -1;
  ASSERT_EQ(InitClassRecord(admin, &from, &to).text, "");
  EXPECT_EQ(from, 2);
  EXPECT_EQ(to, 3);
  EXPECT_EQ(Seen("postgres", "SELECT count(*) FROM numbrook.answers"), "5");
  const std::string index =
      Seen("postgres", "SELECT indexdef FROM pg_indexes WHERE indexname = 'answers_fact'");
  // COLLATE "C" compares text byte by byte, whatever the database's language. The definition is
  // read from the server's catalogue, so this checks the index that was really built.
  EXPECT_NE(index.find("login COLLATE \"C\", operator COLLATE \"C\", first, second"),
            std::string::npos)
      << index;
  EXPECT_NE(index.find("WHERE (NOT after_hint)"), std::string::npos) << index;
  EXPECT_EQ(read({}), last);
  EXPECT_EQ(read(since), split);
}

TEST_F(Record, AssignmentsGoWhereTheTeacherTeachesAndApplyLoginFirstNewestFirst) {
  MakeSchool();
  ClassRecord admin = As("postgres");
  ClassRecord kim = As("kim");
  ClassRecord ann = As("ann");
  bool to_class = false;
  // The fields are the operation, the lowest and highest number and the count of problems, so this
  // asks for 30 multiplications with numbers from 0 to 10.
  const Assignment times{"multiplication", 0, 10, 30};
  const Assignment plus{"addition", 0, 5, 20};
  const Assignment into{"division", 0, 12, 40};
  ASSERT_EQ(Assign(kim, "5A", times, &to_class).text, "");
  // to_class tells how the target was understood: "5A" is a class, while "bob" below is a login.
  EXPECT_TRUE(to_class);
  ASSERT_EQ(Assign(kim, "bob", plus, &to_class).text, "");
  EXPECT_FALSE(to_class);
  // Refused by the database: another teacher's class and pupil, a login in
  // no class of kim's, and any assignment of a pupil's.
  EXPECT_FALSE(Assign(kim, "6B", into, &to_class).ok());
  EXPECT_FALSE(Assign(kim, "cy", into, &to_class).ok());
  EXPECT_FALSE(Assign(kim, "zed", into, &to_class).ok());
  EXPECT_FALSE(Assign(ann, "5A", into, &to_class).ok());
  EXPECT_FALSE(Assign(ann, "ann", into, &to_class).ok());
  EXPECT_FALSE(kim.Exec("UPDATE numbrook.assignments SET problems = 99").ok());
  // kim does teach 5A, so what is wrong with this row is the name of lee as the one who assigned
  // it.
  EXPECT_FALSE(kim.Exec("INSERT INTO numbrook.assignments(class, operation, low, high, problems,"
                        " assigned_by) VALUES ('5A', 'addition', 0, 5, 20, 'lee')")
                   .ok());
  EXPECT_EQ(Seen("postgres", "SELECT count(*) FROM numbrook.assignments"), "2");
  ASSERT_EQ(Assign(admin, "6B", into, &to_class).text, "") << "the admin, anywhere";

  const auto applying = [&](ClassRecord& as, const std::string& login) {
    // Stays empty when no assignment applies, which is not an error: the status is still good, so
    // the tests can compare with nullopt.
    std::optional<Assignment> a;
    EXPECT_EQ(AssignmentFor(as, login, &a).text, "") << login;
    return a;
  };
  EXPECT_EQ(applying(ann, "ann"), times);
  EXPECT_EQ(applying(ann, "bob"), std::nullopt) << "a pupil reads their own only";
  ClassRecord bob = As("bob");
  EXPECT_EQ(applying(bob, "bob"), plus) << "one for the login before one for the class";
  ClassRecord cy = As("cy");
  EXPECT_EQ(applying(cy, "cy"), into);
  // Ann sees the one for her class but not the one made for Bob by login, although both are in 5A.
  EXPECT_EQ(Seen("ann", "SELECT count(*) FROM numbrook.assignments"), "1");
  EXPECT_EQ(Seen("cy", "SELECT count(*) FROM numbrook.assignments"), "1");

  // A newer one for the class wins over the older; the login's still first.
  ASSERT_EQ(Assign(kim, "5A", into, &to_class).text, "");
  EXPECT_EQ(applying(ann, "ann"), into);
  // The assignment for 5A is now newer than Bob's own and still does not replace it; age decides
  // between assignments of the same kind.
  EXPECT_EQ(applying(bob, "bob"), plus);
  ASSERT_EQ(Assign(kim, "bob", times, &to_class).text, "");
  EXPECT_EQ(applying(bob, "bob"), times);
  std::vector<std::string> made;
  ASSERT_EQ(AddToClass(admin, "7C", "", {"dov"}, &made).text, "");
  EXPECT_EQ(applying(admin, "dov"), std::nullopt) << "a class without one";

  // What each teacher sees of them.
  std::vector<PupilAssignment> seen;
  ASSERT_EQ(PupilAssignments(kim, &seen).text, "");
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0].login, "ann");
  EXPECT_EQ(seen[0].assignment, into);
  EXPECT_EQ(seen[1].login, "bob");
  EXPECT_EQ(seen[1].assignment, times);
  seen.clear();
  ASSERT_EQ(PupilAssignments(admin, &seen).text, "");
  // Every pupil has an entry, including dov of 7C, to whom no assignment applies.
  EXPECT_EQ(seen.size(), 4u) << "ann bob cy dan";
}

TEST_F(Record, AddRemoveAndListTheClasses) {
  MakeSchool();
  ClassRecord admin = As("postgres");
  std::vector<std::string> made;
  // Adding ann a second time is no error and she is still listed once; dan is the one login that
  // no role existed for.
  ASSERT_EQ(AddToClass(admin, "5A", "", {"dan", "ann"}, &made).text, "");
  EXPECT_EQ(made, std::vector<std::string>{"dan"}) << "ann's role was there";
  std::vector<ClassEntry> classes;
  ASSERT_EQ(ListClasses(admin, &classes).text, "");
  ASSERT_EQ(classes.size(), 2u);
  EXPECT_EQ(classes[0].name, "5A");
  EXPECT_EQ(classes[0].teachers, std::vector<std::string>{"kim"});
  EXPECT_EQ(classes[0].pupils, (std::vector<std::string>{"ann", "bob", "dan"}));
  EXPECT_EQ(classes[1].pupils, std::vector<std::string>{"cy"});

  // A teacher's list is their own classes.
  ClassRecord kim = As("kim");
  classes.clear();
  ASSERT_EQ(ListClasses(kim, &classes).text, "");
  ASSERT_EQ(classes.size(), 1u);
  EXPECT_EQ(classes[0].name, "5A");

  // One login not in the class: nothing is taken off.
  EXPECT_EQ(RemoveFromClass(admin, "5A", "", {"bob", "cy"}).text, "cy is not in class 5A");
  EXPECT_EQ(Seen("postgres", "SELECT count(*) FROM numbrook.pupils WHERE class = '5A'"), "3");
  ASSERT_EQ(RemoveFromClass(admin, "5A", "", {"bob"}).text, "");
  EXPECT_EQ(Seen("postgres", "SELECT login FROM numbrook.pupils WHERE class = '5A' ORDER BY 1"),
            "ann dan");
  // With no teacher and no pupils named, the class itself is removed, and so a second call no
  // longer finds it.
  ASSERT_EQ(RemoveFromClass(admin, "6B", "", {}).text, "");
  EXPECT_EQ(RemoveFromClass(admin, "6B", "", {}).text, "no class 6B");
  classes.clear();
  ASSERT_EQ(ListClasses(admin, &classes).text, "");
  ASSERT_EQ(classes.size(), 1u);

  // A login that needs quoting is a role like any other.
  ASSERT_EQ(AddToClass(admin, "5A", "", {"o'neil \"x\""}, &made).text, "");
  // Here the login is written for a connection string, where libpq wants single quotes round a
  // value with blanks and a backslash before a quote inside it. The server receives o'neil "x",
  // the role made above.
  ClassRecord odd = As("'o\\'neil \"x\"'");
  EXPECT_TRUE(odd.connected());
}

TEST_F(Record, APupilNotOnTheServerIsRefused) {
  MakeSchool();
  ClassRecord nobody;
  // No test may add zed to a class, since that role would then exist for the whole server and this
  // connection would succeed.
  const HistoryStatus status = nobody.Connect(Name("zed"));
  EXPECT_NE(status.text.find("zed"), std::string::npos) << status.text;
  EXPECT_FALSE(nobody.connected());
}

// Users of the system made for one test (useradd) and removed after it.
class SystemUsers {
 public:
  explicit SystemUsers(std::vector<std::string> names) : names_(std::move(names)) {
    for (const std::string& name : names_) {
      const std::string command =
          "useradd --system --user-group --no-create-home --shell /usr/sbin/nologin " + name;
      // After the first failure the remaining users are not tried, and ok() stays false.
      ok_ = ok_ && std::system(command.c_str()) == 0;
    }
  }
  ~SystemUsers() {
    for (const std::string& name : names_) {
      // Runs for all the names, also those that were not made; the complaint about a missing user
      // is discarded.
      std::system(("userdel " + name + " 2>/dev/null").c_str());
    }
  }
  bool ok() const { return ok_; }
  // Runs `body` in a child as the user; true when it returned true.
  static bool As(const std::string& name, const std::function<bool()>& body) {
    // The body runs in another process, so variables it changes and expectations that fail there
    // do not reach the test. Its boolean result is what comes back, and a user that does not exist
    // counts as false.
    const passwd* user = ::getpwnam(name.c_str());
    return user != nullptr && AsUser(user->pw_uid, user->pw_gid, body) == 0;
  }

 private:
  std::vector<std::string> names_;
  bool ok_ = true;
};

TEST(RecordPeer, RealUsersConnectAsThemselvesAndOnlyAsThemselves) {
  // With peer authentication the server asks the system which user is at the other end of the
  // socket, so the test has to act as several real users.
  if (::geteuid() != 0) GTEST_SKIP() << "needs root, to make users and to take their ids";
  kit::PostgresServer::Settings peer;
  peer.peer = true;
  kit::PostgresServer server(peer);
  if (server.missing()) GTEST_SKIP() << server.error();
  ASSERT_EQ(server.error(), "");
  ASSERT_TRUE(server.Psql("postgres", "CREATE DATABASE school")) << server.error();
  // The process id keeps the names apart from those of another run of the tests on the same
  // machine.
  const std::string tag = std::to_string(::getpid());
  const std::string pupil = "nbkp" + tag;
  const std::string other = "nbkq" + tag;
  const std::string teacher = "nbkt" + tag;
  SystemUsers users({pupil, other, teacher});
  ASSERT_TRUE(users.ok());

  ClassRecord admin;  // root, mapped to the superuser
  ASSERT_EQ(admin.Connect(server.Name("school", "postgres")).text, "");
  int from = 0;
  int to = 0;
  ASSERT_EQ(InitClassRecord(admin, &from, &to).text, "");
  std::vector<std::string> made;
  ASSERT_EQ(AddToClass(admin, "5A", teacher, {pupil}, &made).text, "");
  ASSERT_EQ(AddToClass(admin, "6B", "", {other}, &made).text, "");

  // No user named: libpq takes the system's, and the server checks it.
  const std::string as_self = server.Name("school");
  // Returns a closure to be run later in the child. The tail is copied into it, since the
  // parameter is gone once this call returns.
  auto sends = [&](const std::string& tail) {
    return [&, tail] {
      // The connection must be opened inside the child: one opened before it would belong to root,
      // and the server would judge it as such.
      ClassRecord record;
      return record.Connect(as_self).ok() && record.SendRun(SampleRun(tail)).ok();
    };
  };
  EXPECT_TRUE(SystemUsers::As(pupil, sends("00000000000a")));
  EXPECT_TRUE(SystemUsers::As(other, sends("00000000000b")));
  EXPECT_TRUE(SystemUsers::As(pupil, [&] {
    ClassRecord record;
    return record.Connect(as_self).ok() && record.Login() == pupil;
  }));
  // Naming another login is refused by the server: no password, no way in.
  for (const std::string& someone : {other, teacher, std::string("postgres")}) {
    EXPECT_TRUE(SystemUsers::As(pupil, [&] {
      ClassRecord record;
      const HistoryStatus status = record.Connect(server.Name("school", someone));
      // Checks the server's own wording, so that a failure of another kind, such as a server that
      // is down, does not pass for a refusal.
      return !status.ok() && status.text.find("Peer authentication failed") != std::string::npos;
    })) << someone;
  }
  EXPECT_TRUE(SystemUsers::As(teacher, [&] {
    ClassRecord record;
    std::string seen;
    return record.Connect(as_self).ok() &&
           record
               .Stream("SELECT login FROM numbrook.runs", {},
                       [&](const RecordRow& r) {
                         seen += r.Text(0);
                         return true;
                       })
               .ok() &&
           seen == pupil;
  }));
  std::string logins;
  ASSERT_EQ(admin
                .Stream("SELECT login FROM numbrook.runs ORDER BY uuid", {},
                        [&](const RecordRow& r) {
                          logins += r.Text(0) + " ";
                          return true;
                        })
                .text,
            "");
  // Sorted by id, the run ending in 0a comes before 0b. Both carry the system user that sent them,
  // although the sample run names another login.
  EXPECT_EQ(logins, pupil + " " + other + " ");
}

}  // namespace
}  // namespace numbrook
