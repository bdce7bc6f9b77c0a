/*
 * Runs the class command in-process and compares its status, output and error text. The refused
 * command lines need no database. The other tests share a fixture with a PostgreSQL server, make
 * the schema with init, and then connect as different logins to see what the record allows each of
 * them. What the command reports is in places checked against the tables themselves through Psql,
 * so a wrong report cannot vouch for itself.
 */
#include "teacher/class_command.h"

#include <gtest/gtest.h>
#include <stdio.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "history/class_record.h"
#include "history/store.h"
#include "program/exit_status.h"
#include "teacher/command_testing.h"
#include "testing/postgres_server.h"

namespace numbrook {
namespace {

// The default environment, so that a NUMBROOK_HISTORY set on the machine running the tests cannot
// change a result.
const char* NoEnvironment(const char*) { return nullptr; }

using Said = command_testing::Shown;

Said RunClass(const std::vector<std::string>& args,
              const char* (*getenv)(const char*) = NoEnvironment) {
  // Temporary files stand in for the two streams, which keeps output and errors apart for
  // comparison.
  std::FILE* out = std::tmpfile();
  std::FILE* err = std::tmpfile();
  const int status = RunClassCommand(args, getenv, out, err);
  return {status, command_testing::Emptied(out), command_testing::Emptied(err)};
}

// Each case is refused before Connect, so no server is needed. The order of the checks matters to
// the texts: "add" alone lacks both a class and pupils, but is told about the class. For
// --problems, 19 falls just under the lower limit, 30x has a stray letter, and leaving the option
// out gives the same message.
TEST(ClassCommand, ACommandLineItCannotReadIsOneLineAndStatusTwo) {
  const struct {
    std::vector<std::string> args;
    const char* said;
  } cases[] = {
      {{}, "numbrook class: expected init, add, remove, list, assign or assignments\n"},
      {{"drop"},
       "numbrook class: unknown action drop (init, add, remove, list, assign or assignments)\n"},
      {{"add"}, "numbrook class: add: expected a class\n"},
      {{"add", "5A"}, "numbrook class: add: expected --teacher=LOGIN or pupils\n"},
      {{"list", "5A"}, "numbrook class: list: takes no class or logins\n"},
      {{"list", "--force"}, "numbrook class: unknown option --force\n"},
      {{"list", "--problems=30"},
       "numbrook class: list: takes no --operation, --facts or --problems\n"},
      {{"assign", "--operation=multiplication", "--facts=0-10", "--problems=30"},
       "numbrook class: assign: expected one class or login\n"},
      {{"assign", "5A", "ann", "--operation=multiplication", "--facts=0-10", "--problems=30"},
       "numbrook class: assign: expected one class or login\n"},
      {{"assign", "5A", "--facts=0-10", "--problems=30"},
       "numbrook class: assign: --operation: addition, subtraction, multiplication or division\n"},
      {{"assign", "5A", "--operation=times", "--facts=0-10", "--problems=30"},
       "numbrook class: assign: --operation: addition, subtraction, multiplication or division\n"},
      {{"assign", "5A", "--operation=division", "--facts=1-10", "--problems=30"},
       "numbrook class: assign: --facts: 0-5, 0-10 or 0-12\n"},
      {{"assign", "5A", "--operation=division", "--facts=0-13", "--problems=30"},
       "numbrook class: assign: --facts: 0-5, 0-10 or 0-12\n"},
      {{"assign", "5A", "--operation=division", "--facts=0-10", "--problems=19"},
       "numbrook class: assign: --problems: 20 thru 100\n"},
      {{"assign", "5A", "--operation=division", "--facts=0-10", "--problems=30x"},
       "numbrook class: assign: --problems: 20 thru 100\n"},
      {{"assign", "5A", "--operation=division", "--facts=0-10"},
       "numbrook class: assign: --problems: 20 thru 100\n"},
      {{"list"},
       "numbrook class: no class record (--history=postgresql://HOST/DB, host=... dbname=..., or "
       "service=NAME)\n"},
      {{"list", "--history=/var/lib/class"},
       "numbrook class: no class record (--history=postgresql://HOST/DB, host=... dbname=..., or "
       "service=NAME)\n"},
  };
  for (const auto& c : cases) {
    const Said said = RunClass(c.args);
    // The expected text is streamed to tell which case of the table failed.
    EXPECT_EQ(said.status, kExitUsage) << c.said;
    EXPECT_EQ(said.err, c.said);
    EXPECT_EQ(said.out, "");
  }
}

// GoogleTest builds a new fixture for each test, so each has its own server object and makes its
// own school database.
class ClassOnServer : public ::testing::Test {
 protected:
  void SetUp() override {
    // A missing server skips the test; any other start-up error fails it on the next line.
    if (server_.missing()) GTEST_SKIP() << server_.error();
    ASSERT_EQ(server_.error(), "");
    ASSERT_TRUE(server_.Psql("postgres", "CREATE DATABASE school")) << server_.error();
    // This default connection is as postgres, which plays the admin; tests for other logins build
    // their own option.
    history_ = "--history=" + server_.Name("school", "postgres");
  }
  Said Class(std::vector<std::string> args) {
    // Options are known by prefix and not by place, so the history may follow the bare words.
    args.push_back(history_);
    return RunClass(args);
  }
  kit::PostgresServer server_;
  std::string history_;
};

TEST_F(ClassOnServer, InitAddListRemoveAsAnAdminWould) {
  // Before init the schema version reads 0, and the message names the command that mends it.
  EXPECT_EQ(Class({"list"}).err,
            "numbrook class: the database has no class record yet: numbrook class init\n");
  Said said = Class({"init"});
  EXPECT_EQ(said.status, kExitSuccess) << said.err;
  // The 3 is the current schema version, written out here and in two later tests; a new version
  // means changing them all.
  EXPECT_EQ(said.out, "class record: schema version 3 made\n");
  EXPECT_EQ(Class({"init"}).out, "class record: schema version 3, up to date\n");

  said = Class({"add", "5A", "--teacher=kim", "ann", "bob"});
  EXPECT_EQ(said.status, kExitSuccess) << said.err;
  EXPECT_EQ(said.out, "roles made: kim ann bob\n5A: teacher kim; pupils added: ann bob\n");
  said = Class({"add", "6B", "bob", "cy"});
  // Only cy is reported as made, since bob got a role when he was added to 5A; bob is still listed
  // among the pupils added.
  EXPECT_EQ(said.out, "roles made: cy\n6B: teacher -; pupils added: bob cy\n");
  EXPECT_EQ(Class({"list"}).out,
            "5A  teachers: kim  pupils (2): ann bob\n6B  teachers: -  pupils (2): bob cy\n");

  said = Class({"remove", "6B", "zed"});
  EXPECT_EQ(said.status, kExitFailure);
  // Naming a login that is not in the class is a failure, not a quiet success.
  EXPECT_EQ(said.err, "numbrook class: zed is not in class 6B\n");
  EXPECT_EQ(Class({"remove", "5A", "--teacher=kim", "bob"}).out, "5A: taken off: kim bob\n");
  EXPECT_EQ(Class({"remove", "6B"}).out, "6B: removed (its pupils' runs are kept)\n");
  EXPECT_EQ(Class({"list"}).out, "5A  teachers: -  pupils (1): ann\n");
  // The roles stay, for their runs and their other classes.
  EXPECT_EQ(server_.Psql("school",
                         "SELECT count(*) FROM pg_roles WHERE rolname IN "
                         "('kim', 'bob', 'cy')"),
            "3\n");
}

TEST_F(ClassOnServer, TheRecordComesFromTheEnvironmentToo) {
  const std::string name = server_.Name("school", "postgres");
  // Static because the lambda must convert to a plain function pointer, which rules out captures;
  // a static can be used without one.
  static std::string variable;
  // Assigned apart from the definition, as a static's initializer runs only once and a repeated
  // run of the test would keep the earlier server's name.
  variable = name;
  auto getenv = [](const char* n) -> const char* {
    // Compared as a string_view so that the characters count, not the pointers.
    return std::string_view(n) == "NUMBROOK_HISTORY" ? variable.c_str() : nullptr;
  };
  EXPECT_EQ(RunClass({"init"}, getenv).status, kExitSuccess);
  EXPECT_EQ(RunClass({"add", "5A", "ann"}, getenv).status, kExitSuccess);
  EXPECT_EQ(RunClass({"list"}, getenv).out, "5A  teachers: -  pupils (1): ann\n");
}

TEST_F(ClassOnServer, ANewerSchemaIsRefusedAndLeftAsItIs) {
  ASSERT_EQ(Class({"init"}).status, kExitSuccess);
  ASSERT_TRUE(server_.Psql("school", "UPDATE numbrook.schema_version SET version = 99"));
  // The two actions reach the refusal by different paths: list through CheckVersion, init through
  // InitClassRecord, which is called before that check. Both must give the same wording.
  for (const char* action : {"init", "list"}) {
    const Said said = Class({action});
    EXPECT_EQ(said.status, kExitFailure) << action;
    EXPECT_NE(said.err.find("version 99, newer than this numbrook knows (3)"), std::string::npos)
        << said.err;
  }
  // Read with Psql because the command itself refuses this schema; 99 shows that init did not
  // write its own version over it.
  EXPECT_EQ(server_.Psql("school", "SELECT version FROM numbrook.schema_version"), "99\n");
}

TEST_F(ClassOnServer, AnOfficeRoleOfTheAdminsKeepsTheClassesAsTheReadmeSays) {
  ASSERT_EQ(Class({"init"}).status, kExitSuccess);
  // The office needs both parts: CREATEROLE to make roles for new logins, and membership of
  // numbrook_admin for its rights in the record.
  ASSERT_TRUE(server_.Psql("school", "CREATE ROLE office LOGIN CREATEROLE IN ROLE numbrook_admin"));
  const std::string office = "--history=" + server_.Name("school", "office");
  Said said = RunClass({"add", "5A", "--teacher=kim", "ann", office});
  EXPECT_EQ(said.status, kExitSuccess) << said.err;
  said = RunClass({"remove", "5A", "ann", office});
  EXPECT_EQ(said.status, kExitSuccess) << said.err;
  // The teacher stays when the last pupil goes, and the empty list of pupils prints as "-".
  EXPECT_EQ(RunClass({"list", office}).out, "5A  teachers: kim  pupils (0): -\n");
  // On a current schema init has nothing to change, so it succeeds for the office too.
  EXPECT_EQ(RunClass({"init", office}).out, "class record: schema version 3, up to date\n");
}

TEST_F(ClassOnServer, APupilCannotKeepTheClasses) {
  ASSERT_EQ(Class({"init"}).status, kExitSuccess);
  ASSERT_EQ(Class({"add", "5A", "ann"}).status, kExitSuccess);
  // Adding ann gave her a role, so she can connect; the refusal comes from PostgreSQL's
  // permissions, as the command has no check of its own on who runs it.
  const Said said = RunClass({"add", "5A", "ann2", "--history=" + server_.Name("school", "ann")});
  EXPECT_EQ(said.status, kExitFailure);
  EXPECT_NE(said.err.find("permission denied"), std::string::npos) << said.err;
  // The listing, read as the admin, shows that ann2 was not added.
  EXPECT_EQ(Class({"list"}).out, "5A  teachers: -  pupils (1): ann\n");
}

// Two runs of ann's: 2 x 3 and 4 x 4 right and fast twice (fluent), 5 x 5
// right but slow twice, 11 x 11 fast twice (outside 0 to 10).
void SendAnnsRuns(const std::string& as_ann) {
  ClassRecord ann;
  // A failed ASSERT leaves only this helper; the calling test carries on.
  ASSERT_EQ(ann.Connect(as_ann).text, "");
  KeptRun run;
  run.id = "00000000-0000-4000-8000-00000000000a";
  run.pupil = "Ann";
  run.started = "2026-12-23T09:15:00";
  run.started_utc = "2026-12-23T08:15:00Z";
  run.type = "practice";
  run.series = "x10";
  const struct {
    int a, b;
    std::int64_t ms;
  } tries[] = {{2, 3, 1000}, {4, 4, 1500}, {5, 5, 9000}, {11, 11, 1000},
               {2, 3, 1200}, {4, 4, 1100}, {5, 5, 8000}, {11, 11, 900}};
  // Numbered from the count before the push, so 1 to 8 in a single run. The product fills both
  // answer fields, which leaves the time as what sets one fact apart from another.
  for (const auto& t : tries) {
    const std::string product = std::to_string(t.a * t.b);
    run.answers.push_back({static_cast<int>(run.answers.size()) + 1, t.a, "x", t.b, product,
                           product, true, false, t.ms});
  }
  // Every try is right, so all three totals are 8.
  run.problems = run.attempts = run.right = static_cast<int>(run.answers.size());
  ASSERT_EQ(ann.SendRun(run).text, "");
}

TEST_F(ClassOnServer, TeachersAssignToTheirOwnAndTheListingCountsTheFluentFacts) {
  ASSERT_EQ(Class({"init"}).status, kExitSuccess);
  ASSERT_EQ(Class({"add", "5A", "--teacher=kim", "ann", "bob"}).status, kExitSuccess);
  ASSERT_EQ(Class({"add", "6B", "--teacher=lee", "cy"}).status, kExitSuccess);
  // Has to follow the add to 5A, which makes the role that ann connects with.
  SendAnnsRuns(server_.Name("school", "ann"));
  const std::string kim = "--history=" + server_.Name("school", "kim");
  const std::string lee = "--history=" + server_.Name("school", "lee");
  const std::string ann = "--history=" + server_.Name("school", "ann");

  Said said = RunClass(
      {"assign", "5A", "--operation=multiplication", "--facts=0-10", "--problems=30", kim});
  EXPECT_EQ(said.status, kExitSuccess) << said.err;
  EXPECT_EQ(said.out, "class 5A: multiplication 0-10, 30 problems\n");
  // Bob now has an assignment of his own beside his class's; the listings below show that his own
  // wins.
  said = RunClass({"assign", "bob", "--operation=addition", "--facts=0-5", "--problems=20", kim});
  EXPECT_EQ(said.out, "pupil bob: addition 0-5, 20 problems\n") << said.err;

  // Another's class or pupil, and any assignment of a pupil's: refused.
  for (const auto& [to, as] : {std::pair{"6B", kim}, {"cy", kim}, {"5A", ann}, {"ann", ann}}) {
    // The words are valid and the names exist, so only the record's rules about the connected
    // login can refuse: kim teaches neither 6B nor cy, and ann is a pupil.
    said = RunClass({"assign", to, "--operation=division", "--facts=0-12", "--problems=40", as});
    EXPECT_EQ(said.status, kExitFailure) << to << " " << as;
    EXPECT_NE(said.err.find("the class record: "), std::string::npos) << said.err;
  }
  // The two rows are those for 5A and bob, so none of the four refused attempts left one behind.
  EXPECT_EQ(server_.Psql("school", "SELECT count(*) FROM numbrook.assignments"), "2\n");

  // Each teacher lists their own pupils; the admin everyone.
  EXPECT_EQ(RunClass({"assignments", kim}).out,
            "ann  multiplication 0-10, 30 problems: fluent in 2 of 121 facts\n"
            "bob  addition 0-5, 20 problems: fluent in 0 of 36 facts\n");
  // With cy alone the login column is two wide; in the admin's listing below, ann widens it to
  // three, which adds a space after cy.
  EXPECT_EQ(RunClass({"assignments", lee}).out, "cy  no assignment\n");
  said = Class({"assignments"});
  // Of 11 x 11 = 121 facts ann has two, 2 x 3 and 4 x 4: 5 x 5 was too slow and 11 x 11 lies
  // outside 0-10. For bob, 0-5 gives 6 x 6 = 36.
  EXPECT_EQ(said.out,
            "ann  multiplication 0-10, 30 problems: fluent in 2 of 121 facts\n"
            "bob  addition 0-5, 20 problems: fluent in 0 of 36 facts\n"
            "cy   no assignment\n")
      << said.err;
  // A pupil sees their own alone.
  EXPECT_EQ(RunClass({"assignments", ann}).out,
            "ann  multiplication 0-10, 30 problems: fluent in 2 of 121 facts\n");
}

}  // namespace
}  // namespace numbrook
