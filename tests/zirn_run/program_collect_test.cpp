// zirn-run collect as it is called, with either kind of database.
#include <fcntl.h>
#include <sys/stat.h>

#include <fstream>

#include "zirn_run/collected_runs.h"

namespace {

namespace fs = std::filesystem;

class ProgramCollect : public CollectedRuns {};

INSTANTIATE_TEST_SUITE_P(Into, ProgramCollect, testing::Values(Kind::kSqlite, Kind::kPostgres), name_of_kind);

TEST_P(ProgramCollect, PutsAllThatIsKnownOfARunIntoItsTables) {
  make_runs("runs", 4, 1);
  const std::string file = directory_.file("runs/run-4.pcapng");
  const Result result = collects({"runs"});
  EXPECT_EQ(result.status, 0) << result.errors;
  EXPECT_EQ(result.output, "1 new run in " + database::Database::shown(database_) + "\n");

  EXPECT_EQ(row("SELECT name || ' ' || started || ' ' || day || ' ' || verdict || ' ' || unit_address || ' ' "
                "|| unit_mac "
                "FROM runs"),
            "run-4 2023-11-14T22:13:24.001Z 2023-11-14 failed 172.40.0.2 02:00:ac:28:00:02");
  EXPECT_EQ(row("SELECT fault_owner || ' ' || fault_cause || ' ' || failed_step || ' ' || record FROM runs"),
            "unit unit.failed F_l_m_01STEP4_TEST_FAILED " + file);
  EXPECT_EQ(row("SELECT CAST(duration AS TEXT) || ' ' || frames_lost || ' ' || blocks_repeated || ' ' || "
                "coalesce(CAST(exit_status AS TEXT), 'no') FROM runs"),
            "0.008 0 0 no");
  char host[256] = {};
  ASSERT_EQ(gethostname(host, sizeof host - 1), 0);
  EXPECT_EQ(row("SELECT station || record_host FROM runs"), std::string(host) + host);
  EXPECT_EQ(row("SELECT run || ' ' || position || ' ' || file || ' ' || bytes || ' ' || blocks || ' ' || "
                "finished FROM reads"),
            row("SELECT CAST(id AS TEXT) FROM runs") + " 1 bootscript.txt 8 1 1");
  EXPECT_EQ(row("SELECT position || ' ' || name || ' ' || result FROM steps"),
            "1 F_l_m_01STEP4_TEST_FAILED failed");
  EXPECT_EQ(row("SELECT owner || ' ' || cause || ' ' || evidence || ' ' || first_frame FROM findings WHERE "
                "role = 'fault' AND sentence_number = 1"),
            "unit unit.failed seen 4");
  EXPECT_EQ(row("SELECT sentence FROM findings WHERE role = 'fault' AND sentence_number = 1"),
            row("SELECT fault_sentence FROM runs"));
  EXPECT_EQ(row("SELECT json FROM runs") + "\n", calls({"explain", "--json", file}).output);
  EXPECT_EQ(row("SELECT explained_by FROM runs"), "zirn-run " PROJECT_VERSION);
}

TEST_P(ProgramCollect, HasEachRunOnceWhereverItsRecordIs) {
  make_runs("runs", 0, 3);
  EXPECT_EQ(collects({"runs"}).status, 0);
  fs::rename("runs/run-0.pcapng", "runs/moved.pcapng");
  fs::copy_file("runs/run-1.pcapng", "runs/zcopy.pcapng");
  Program gzip({"gzip", "runs/run-2.pcapng"});
  ASSERT_EQ(gzip.exit_status(kPatience), 0);
  const Result result = collects({"runs"});
  EXPECT_EQ(result.output,
            "0 new runs in " + database::Database::shown(database_) + "; 4 files there already\n");
  EXPECT_EQ(
      rows("SELECT record FROM runs ORDER BY started"),
      (std::vector<std::string>{directory_.file("runs/moved.pcapng"), directory_.file("runs/zcopy.pcapng"),
                                directory_.file("runs/run-2.pcapng.gz")}));
  EXPECT_EQ(count("files"), "6");
  expect_tables_whole();
}

// What it would find there now would be no run.
TEST_P(ProgramCollect, DoesNotOpenAFileAgainThatHasNotChanged) {
  make_runs("runs", 0, 1);
  EXPECT_EQ(collects({"runs"}).status, 0);
  const auto written = fs::last_write_time("runs/run-0.pcapng");
  write_whole_file("runs/run-0.pcapng", std::string(fs::file_size("runs/run-0.pcapng"), 'x'));
  fs::last_write_time("runs/run-0.pcapng", written);
  EXPECT_EQ(collects({"runs"}).errors, "");
  make_old("runs/run-0.pcapng");
  EXPECT_EQ(
      collects({"runs"}).errors,
      "zirn-run: " + directory_.file("runs/run-0.pcapng: expected a pcapng or pcap file, found text\n"));
  EXPECT_EQ(count("runs"), "1");
}

TEST_P(ProgramCollect, NotesWhyAFileCannotBeReadUntilItCan) {
  make_runs("runs", 0, 1);
  write_whole_file("runs/text.pcapng", "This is no record.");
  write_whole_file("runs/cut.pcapng.gz", "\x1f\x8b\x08");
  make_old("runs/text.pcapng");
  make_old("runs/cut.pcapng.gz");
  const std::string text = directory_.file("runs/text.pcapng: expected a pcapng or pcap file, found text");
  const Result result = collects({"runs"});
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.output,
            "1 new run in " + database::Database::shown(database_) + "; 2 files noted as unreadable\n");
  EXPECT_NE(result.errors.find("zirn-run: " + text + "\n"), std::string::npos) << result.errors;
  EXPECT_EQ(rows("SELECT reason FROM unreadable ORDER BY path").at(1), text);
  EXPECT_EQ(collects({"runs"}).errors, "");

  write_whole_file("runs/text.pcapng", run(1));
  EXPECT_EQ(collects({"runs"}).status, 0);
  EXPECT_EQ(rows("SELECT path FROM unreadable"),
            std::vector<std::string>{directory_.file("runs/cut.pcapng.gz")});
  EXPECT_EQ(count("runs"), "2");
}

// What keeps root from a file as well: a program that has lost the right to pass over them.
TEST_P(ProgramCollect, TakesAFileOnceItMayBeOpened) {
  make_runs("runs", 0, 1);
  make_old("runs/run-0.pcapng");
  ASSERT_EQ(chmod("runs/run-0.pcapng", 0), 0);
  const std::string closed = directory_.file("runs/run-0.pcapng: Permission denied");
  std::vector<std::string> words = {ZIRN_RUN_PROGRAM, "collect", "--into", database_, "runs"};
  if (geteuid() == 0)
    words.insert(words.begin(), {"setpriv", "--bounding-set=-dac_override,-dac_read_search"});
  for (int i = 0; i < 2; ++i) {
    Program collector(words);
    EXPECT_EQ(collector.exit_status(kPatience), 0);
    EXPECT_NE(collector.output().find("; 1 file noted as unreadable"), std::string::npos)
        << collector.output();
    EXPECT_EQ(rows("SELECT reason FROM unreadable"), std::vector<std::string>{closed});
  }
  ASSERT_EQ(chmod("runs/run-0.pcapng", 0644), 0);
  EXPECT_EQ(collects({"runs"}).output, "1 new run in " + database::Database::shown(database_) + "\n");
  EXPECT_EQ(count("unreadable"), "0");
}

TEST_P(ProgramCollect, LeavesWhatIsBeingWrittenForLater) {
  make_runs("runs", 0, 4);
  fs::rename("runs/run-0.pcapng", "runs/run-0.pcapng.part");
  std::ofstream writer("runs/run-1.pcapng", std::ios::app);
  write_whole_file("runs/run-2.pcapng", run(2).substr(0, run(2).size() - 10));
  EXPECT_EQ(collects({"runs", "runs/run-0.pcapng.part"}).output,
            "1 new run in " + database::Database::shown(database_) + "; 2 files left for later\n");
  EXPECT_EQ(rows("SELECT name FROM runs"), std::vector<std::string>{"run-3"});
  EXPECT_EQ(count("files"), "1");

  fs::rename("runs/run-0.pcapng.part", "runs/run-0.pcapng");
  writer.close();
  make_old("runs/run-2.pcapng");  // nobody goes on with it
  EXPECT_EQ(collects({"runs"}).output,
            "3 new runs in " + database::Database::shown(database_) + "; 1 file there already\n");
  EXPECT_EQ(row("SELECT CAST(incomplete > 0 AS TEXT) FROM runs WHERE name = 'run-2'"),
            GetParam() == Kind::kSqlite ? "1" : "true");
}

TEST_P(ProgramCollect, TakesTheStationFromTheNameThatARecorderGives) {
  fs::create_directory("runs");
  write_whole_file("runs/20261122T031240Z-line-3.a.pcapng", run(0));
  write_whole_file("runs/20261122T0312Z-line-3.pcapng", run(1));
  EXPECT_EQ(collects({"runs"}).status, 0);
  EXPECT_EQ(count("runs WHERE station = 'line-3.a'"), "1");
  EXPECT_EQ(count("runs WHERE station = record_host"), "1");
}

TEST_P(ProgramCollect, BindsHostileNamesAndEscapesWhatIsNoText) {
  const std::string quote = "'); DROP TABLE runs; --:x\\";
  const std::string bytes = "\xff\x01\n\xc3\xa4";
  fs::create_directory("runs");
  MadeCapture capture;
  capture.verdict(std::string("F_l_m_\0\xff'; DROP TABLE runs; --\x1b[2J", 34), 2001);
  capture.verdict("F_l_m_\"\\ :id ? $1 \xc3\xa4", 2002);
  write_whole_file("runs/" + quote + ".pcapng", capture.contents());
  write_whole_file("runs/" + bytes + ".pcapng", run(1));
  EXPECT_EQ(collects({"runs"}).status, 0);
  EXPECT_EQ(rows("SELECT path FROM files ORDER BY path"),
            (std::vector<std::string>{directory_.file("runs/'); DROP TABLE runs; --:x\\x5c.pcapng"),
                                      directory_.file("runs/\\xff\\x01\\x0a\xc3\xa4.pcapng")}));
  EXPECT_EQ(rows("SELECT steps.name FROM steps JOIN runs ON run = runs.id WHERE record LIKE '%DROP%' ORDER "
                 "BY position")
                .at(1),
            "F_l_m_\"\\ :id ? $1 \xc3\xa4");
  EXPECT_EQ(collects({"runs"}).output,
            "0 new runs in " + database::Database::shown(database_) + "; 2 files there already\n");
}

TEST_P(ProgramCollect, NamesWhatIsMissingAndCollectsTheRest) {
  make_runs("runs", 0, 2);
  ASSERT_EQ(mkfifo("pipe", 0600), 0);
  const Result result = collects({"missing", "runs/run-1.pcapng", "pipe", "runs/"});
  EXPECT_EQ(result.status, 3);
  EXPECT_EQ(result.output, "2 new runs in " + database::Database::shown(database_) + "\n");
  EXPECT_EQ(result.errors,
            "zirn-run: missing: No such file or directory\n"
            "zirn-run: pipe: expected a file or a folder, found neither\n");
}

TEST_P(ProgramCollect, RefusesANewerSchema) {
  make_runs("runs", 0, 1);
  ASSERT_EQ(collects({"runs"}).status, 0);
  {
    database::Database opened(database_, database::Database::Use::kWrite, {});
    opened.transact(
        [](soci::session& session) { session << "INSERT INTO schema_version VALUES (99, 'later', 'x')"; });
  }
  const std::string why =
      "zirn-run: " + database::Database::shown(database_) +
      ": expected version 1 of the schema, found version 99: a newer zirn-run made it; use that one";
  EXPECT_EQ(collects({"runs"}).errors, why + "; 1 of 1 file not delivered\n");
  const Result report = calls({"report", "--csv", database_});
  EXPECT_EQ(report.status, 3);
  EXPECT_EQ(report.output, "");
  EXPECT_EQ(report.errors, why + "\n");
}

// At whatever moment: what was put before is whole, and the next call puts the rest.
TEST_P(ProgramCollect, MayBeKilled) {
  constexpr int kRuns = 800;
  make_runs("runs", 0, kRuns);
  ASSERT_EQ(collects({"runs/run-0.pcapng"}).status, 0);
  const auto runs_there = [this] { return std::stoi(count("runs")); };
  int killed = 0;
  for (int milliseconds = 0; milliseconds < 8 && runs_there() < kRuns; ++milliseconds) {
    const int before = runs_there();
    Process collector({ZIRN_RUN_PROGRAM, "collect", "--into", database_, "runs"});
    collector.close_input();
    ASSERT_TRUE(wait_until([&] { return runs_there() > before; }, kPatience));
    std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
    collector.send_signal(SIGKILL);
    // On a busy machine the last of the eight finds little to do, and is done before.
    if (status_number(collector.wait_for_end(kPatience)) == -SIGKILL) ++killed;
    expect_tables_whole();
  }
  EXPECT_GE(killed, 2);
  EXPECT_EQ(collects({"runs"}).status, 0);
  EXPECT_EQ(count("runs"), std::to_string(kRuns));
  EXPECT_EQ(count("files"), std::to_string(kRuns));
  expect_tables_whole();
}

class ProgramCollectCall : public CalledProgram {};

TEST_F(ProgramCollectCall, MakesRunsDbWhereNothingIsSaid) {
  unsetenv("ZIRN_RUN_DATABASE");
  write_whole_file("run.pcapng", MadeCapture().verdict("F_l_m_02PPT_PASSED", 2002).contents());
  EXPECT_EQ(calls({"collect", "run.pcapng"}).output, "1 new run in runs.db\n");
  EXPECT_TRUE(fs::exists("runs.db"));
  setenv("ZIRN_RUN_DATABASE", "a = \"odd\" name.db", 1);
  expect_refused(
      {"collect", "run.pcapng"}, 3,
      "zirn-run: a = \"odd\" name.db: a name with both = and \" cannot be opened; 1 of 1 file not delivered");
  setenv("ZIRN_RUN_DATABASE", "a = odd  name.db", 1);
  EXPECT_EQ(calls({"collect", "run.pcapng"}).output, "1 new run in a = odd  name.db\n");
  EXPECT_TRUE(fs::exists("a = odd  name.db"));
  unsetenv("ZIRN_RUN_DATABASE");
}

TEST_F(ProgramCollectCall, RefusesAWrongCall) {
  expect_refused({"collect"}, 2, "FILE is required");
}

TEST_F(ProgramCollectCall, RefusesAFileThatIsNoDatabase) {
  write_whole_file("run.pcapng", MadeCapture().verdict("F_l_m_02PPT_PASSED", 2002).contents());
  write_whole_file("text", std::string(5000, 'x'));
  const Result result = calls({"collect", "--into", "text", "run.pcapng"});
  EXPECT_EQ(result.status, 3);
  EXPECT_NE(result.errors.find("file is not a database; 1 of 1 file not delivered\n"), std::string::npos)
      << result.errors;
  EXPECT_EQ(whole_file("text"), std::string(5000, 'x'));
}

TEST_F(ProgramCollectCall, ShowsNoPassword) {
  write_whole_file("run.pcapng", MadeCapture().verdict("F_l_m_02PPT_PASSED", 2002).contents());
  const Result result =
      calls({"collect", "--patience", "0", "--into",
             "postgresql://user:se%40cret@127.0.0.1:1/runs?password=secret&sslmode=disable", "run.pcapng"});
  EXPECT_EQ(result.status, 3);
  EXPECT_EQ(result.errors.rfind("zirn-run: postgresql://127.0.0.1:1/runs: ", 0), 0U) << result.errors;
  EXPECT_EQ(result.errors.find("cret"), std::string::npos) << result.errors;
}

}  // namespace
