// SPDX-License-Identifier: MIT
#include "quillmark/host/records.h"

#include <gmock/gmock.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <sstream>
#include <string>
#include <thread>

#include "support/file_limit.h"
#include "tests/host/tool/temporary_folder.h"

namespace quillmark::host::testing {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::SizeIs;
using Time = std::chrono::system_clock::time_point;
using Use = RunRecords::Use;

Time At(int second) { return Time(std::chrono::seconds(1'700'000'000 + second)); }

RunRecord Flash(int second) {
  return {.id = NewRunId(),
          .started = At(second),
          .command = "flash",
          .station = "line 3",
          .bus = "sim:",
          .ecu = "ECU 7 REV B",
          .images = {"a, \"b\".s19", "c.hex"},
          .image_sha256 = "0123abcd",
          .settings = {"form = can", "rl = 0x00"},
          .phases = {{"erase", Duration(100), Duration(2100)}},
          .outcome = OutcomeState::kDone,
          .time = Duration(4711),
          .version = "0.2.0",
          .artifacts = "/tmp/out"};
}

class Records : public ::testing::Test {
 protected:
  std::vector<RunRecord> Found(const RunFilter& filter = {}) {
    return RunRecords(file_, Use::kRead).Find(filter);
  }

  /// Runs statements on the file as another program would.
  void Sql(const char* statements) {
    sqlite3* handle = nullptr;
    ASSERT_EQ(sqlite3_open(file_.c_str(), &handle), SQLITE_OK);
    EXPECT_EQ(sqlite3_exec(handle, statements, nullptr, nullptr, nullptr), SQLITE_OK)
        << sqlite3_errmsg(handle);
    sqlite3_close(handle);
  }

  std::string MessageOf(Use use) {
    try {
      const RunRecords records(file_, use);
    } catch (const RecordsError& error) {
      return error.what();
    }
    return "";
  }

  TemporaryFolder folder_;
  const std::string file_ = folder_.Path("state/records.sqlite");
};

TEST_F(Records, GiveBackWhatWasWritten) {
  const RunRecord first = Flash(1);
  RunRecord second{.id = NewRunId(), .started = At(2), .command = "read"};
  RunRecords records(file_, Use::kWrite);
  records.Write(first);
  records.Write(second);
  EXPECT_THAT(Found(), ElementsAre(second, first));
  second.outcome = OutcomeState::kCancelled;
  second.message = std::string("a\0b \x1B[31m \xFF", 11);
  records.Write(second);
  EXPECT_THAT(Found(), ElementsAre(second, first));
}

TEST_F(Records, FindByEachFilter) {
  RunRecord other = Flash(10);
  other.station = "line 4";
  other.ecu = "ANOTHER 100%";
  other.images = {"z.bin"};
  other.image_sha256 = "ffff";
  other.outcome = OutcomeState::kFailed;
  other.message = "the bus failed";
  const RunRecord plain = Flash(20);
  RunRecords records(file_, Use::kWrite);
  records.Write(other);
  records.Write(plain);
  EXPECT_THAT(Found({.station = "LINE 4"}), ElementsAre(other));
  EXPECT_THAT(Found({.text = "line 4"}), ElementsAre(other));
  EXPECT_THAT(Found({.ecu = "another 1"}), ElementsAre(other));
  EXPECT_THAT(Found({.ecu = "%"}), ElementsAre(other));
  EXPECT_THAT(Found({.image = "Z.bin"}), ElementsAre(other));
  EXPECT_THAT(Found({.image = "FFFF"}), ElementsAre(other));
  EXPECT_THAT(Found({.outcome = OutcomeState::kFailed}), ElementsAre(other));
  EXPECT_THAT(Found({.since = At(11)}), ElementsAre(plain));
  EXPECT_THAT(Found({.until = At(20)}), ElementsAre(other));
  EXPECT_THAT(Found({.text = "bus FAILED"}), ElementsAre(other));
  EXPECT_THAT(Found({.text = plain.id}), ElementsAre(plain));
  EXPECT_THAT(Found({.most = 1}), ElementsAre(plain));
  EXPECT_THAT(Found({.ecu = "' OR 1=1 --"}), IsEmpty());
}

TEST_F(Records, HaveIdsOfTheirOwn) {
  std::set<std::string> ids;
  for (int count = 0; count < 1000; ++count) {
    ids.insert(NewRunId());
  }
  EXPECT_EQ(ids.size(), 1000U);
  EXPECT_EQ(ids.begin()->find_first_not_of("0123456789abcdef"), std::string::npos);
  EXPECT_EQ(ids.begin()->size(), 32U);
}

TEST_F(Records, TakeRunsOfSeveralProcessesAtOnce) {
  constexpr int kProcesses = 8;
  constexpr int kRuns = 10;
  std::vector<pid_t> processes;
  for (int process = 0; process < kProcesses; ++process) {
    processes.push_back(::fork());
    if (processes.back() == 0) {
      try {
        for (int count = 0; count < kRuns; ++count) {
          RunRecords records(file_, Use::kWrite);
          RunRecord run = Flash(count);
          run.outcome = OutcomeState::kUnfinished;
          records.Write(run);
          run.outcome = OutcomeState::kDone;
          records.Write(run);
        }
      } catch (const std::exception&) {
        ::_exit(1);
      }
      ::_exit(0);
    }
  }
  for (const pid_t process : processes) {
    int status = -1;
    ASSERT_EQ(::waitpid(process, &status, 0), process);
    EXPECT_EQ(status, 0);
  }
  EXPECT_THAT(Found({.outcome = OutcomeState::kDone}), SizeIs(kProcesses * kRuns));
  EXPECT_THAT(Found(), SizeIs(kProcesses * kRuns));
}

TEST_F(Records, AreWholeAfterAKillInTheMiddleOfWriting) {
  for (int round = 0; round < 10; ++round) {
    const pid_t process = ::fork();
    if (process == 0) {
      RunRecords records(file_, Use::kWrite);
      for (int count = 0;; ++count) {
        records.Write(Flash(count));
      }
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20 + 7 * round));
    ::kill(process, SIGKILL);
    ::waitpid(process, nullptr, 0);
    const RunRecords records(file_, Use::kWrite);
    EXPECT_EQ(records.set_aside(), "");
  }
  for (const RunRecord& run : Found()) {
    EXPECT_EQ(run.outcome, OutcomeState::kDone);
  }
}

TEST_F(Records, KeepWhatIsDamagedUnderAnotherName) {
  const std::string bytes(5000, 'x');
  std::filesystem::create_directories(folder_.Path("state"));
  std::ofstream(file_) << bytes;
  RunRecords records(file_, Use::kWrite);
  EXPECT_THAT(records.set_aside().string(), HasSubstr(file_ + ".damaged-20"));
  std::ifstream kept(records.set_aside());
  EXPECT_EQ((std::string(std::istreambuf_iterator<char>(kept), {})), bytes);
  records.Write(Flash(1));
  EXPECT_THAT(Found(), SizeIs(1));
}

TEST_F(Records, AreFoundDamagedWhereverThatIs) {
  {
    RunRecords records(file_, Use::kWrite);
    for (int number = 0; number < 60; ++number) {
      records.Write(Flash(number));
    }
  }
  const auto size = std::filesystem::file_size(file_);
  ASSERT_GT(size, 5U * 4096);
  for (std::uintmax_t page = 1; page < size / 4096; ++page) {
    const std::string copy = folder_.Path("copy.sqlite");
    std::filesystem::copy_file(file_, copy, std::filesystem::copy_options::overwrite_existing);
    std::fstream(copy, std::ios::in | std::ios::out)
        .seekp(static_cast<std::streamoff>(page * 4096))
        .write(std::string(4096, '\x5A').data(), 4096);
    const RunRecords records(copy, Use::kWrite);
    EXPECT_NE(records.set_aside(), "") << "page " << page;
    EXPECT_EQ(std::filesystem::file_size(records.set_aside()), size);
  }
}

TEST_F(Records, AreSetAsideOnceByWhoeverComesFirst) {
  std::filesystem::create_directories(folder_.Path("state"));
  std::ofstream(file_) << std::string(5000, 'x');
  std::vector<pid_t> processes;
  for (int process = 0; process < 8; ++process) {
    processes.push_back(::fork());
    if (processes.back() == 0) {
      try {
        RunRecords(file_, Use::kWrite).Write(Flash(1));
      } catch (const std::exception&) {
        ::_exit(1);
      }
      ::_exit(0);
    }
  }
  for (const pid_t process : processes) {
    int status = -1;
    ::waitpid(process, &status, 0);
    EXPECT_EQ(status, 0);
  }
  EXPECT_THAT(Found(), SizeIs(8));
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder_.Path("state")), {}), 2);
}

TEST_F(Records, GoIntoANewFileWhereTheirsIsDamagedOrGoneMeanwhile) {
  RunRecords records(file_, Use::kWrite);
  RunRecord run = Flash(1);
  records.Write(run);
  std::fstream(file_, std::ios::in | std::ios::out).write(std::string(5000, 'x').data(), 5000);
  run.message = "later";
  records.Write(run);
  EXPECT_NE(records.set_aside(), "");
  EXPECT_THAT(Found(), ElementsAre(run));
  std::filesystem::rename(file_, folder_.Path("elsewhere"));
  records.Write(run);
  EXPECT_THAT(Found(), ElementsAre(run));
}

TEST_F(Records, AreNotTakenFromAnotherProgram) {
  std::filesystem::create_directories(folder_.Path("state"));
  Sql("CREATE TABLE songs (title TEXT); PRAGMA journal_mode = WAL");
  const std::string before = folder_.Read("state/records.sqlite");
  EXPECT_EQ(MessageOf(Use::kWrite), file_ + ": is a database of another program");
  EXPECT_EQ(MessageOf(Use::kRead), file_ + ": is a database of another program");
  EXPECT_EQ(folder_.Read("state/records.sqlite"), before);
}

TEST_F(Records, AreNotTouchedWhereALaterVersionHasWrittenThem) {
  RunRecords(file_, Use::kWrite).Write(Flash(1));
  Sql("PRAGMA user_version = 99; PRAGMA journal_mode = WAL");
  const std::string before = folder_.Read("state/records.sqlite");
  for (const Use use : {Use::kWrite, Use::kRead}) {
    EXPECT_THAT(MessageOf(use), HasSubstr("expected records of version 2 or earlier, found 99"));
  }
  EXPECT_EQ(folder_.Read("state/records.sqlite"), before);
  Sql("PRAGMA user_version = 2");
  EXPECT_THAT(Found(), SizeIs(1));
}

/// A file as a version of the past made it, with one run.
struct EarlierVersion {
  int version;
  const char* file;
};

constexpr EarlierVersion kEarlierVersions[] = {
    {1,
     R"(CREATE TABLE runs (
          number INTEGER PRIMARY KEY,
          id TEXT NOT NULL UNIQUE CHECK (length(id) = 32),
          started INTEGER NOT NULL,
          command TEXT NOT NULL,
          bay TEXT NOT NULL,
          bus TEXT NOT NULL,
          ecu TEXT NOT NULL,
          images TEXT NOT NULL,
          image_sha256 TEXT NOT NULL,
          settings TEXT NOT NULL,
          phases TEXT NOT NULL,
          outcome TEXT NOT NULL CHECK (outcome IN ('unfinished', 'done', 'failed', 'cancelled')),
          message TEXT NOT NULL,
          microseconds INTEGER NOT NULL,
          version TEXT NOT NULL,
          artifacts TEXT NOT NULL
        ) STRICT;
        CREATE INDEX runs_by_start ON runs (started);
        PRAGMA application_id = 0x514D524B;
        INSERT INTO runs VALUES (7, '0123456789abcdef0123456789abcdef', 1700000001000, 'flash', 'left',
          'sim:', 'ECU 7 REV B', '["a.s19"]', '0123abcd', '["form = can"]',
          '[{"phase":"erase","began":100,"ended":2100}]', 'failed', 'why', 4711, '0.2.0', '/tmp/out');
        PRAGMA user_version = 1;)"},
};

class RecordsOfAnEarlierVersion : public Records,
                                  public ::testing::WithParamInterface<EarlierVersion> {
 protected:
  RecordsOfAnEarlierVersion() {
    std::filesystem::create_directories(folder_.Path("state"));
    Sql(GetParam().file);
  }

  static RunRecord Kept() {
    return {.id = "0123456789abcdef0123456789abcdef",
            .started = At(1),
            .command = "flash",
            .bay = "left",
            .bus = "sim:",
            .ecu = "ECU 7 REV B",
            .images = {"a.s19"},
            .image_sha256 = "0123abcd",
            .settings = {"form = can"},
            .phases = {{"erase", Duration(100), Duration(2100)}},
            .outcome = OutcomeState::kFailed,
            .message = "why",
            .time = Duration(4711),
            .version = "0.2.0",
            .artifacts = "/tmp/out"};
  }

  /// Of the file as it is, as another program sees it.
  [[nodiscard]] std::string Dump() const {
    std::string text;
    sqlite3* handle = nullptr;
    EXPECT_EQ(sqlite3_open(file_.c_str(), &handle), SQLITE_OK);
    const auto append = [](void* to, int count, char** cells, char** /*names*/) {
      for (int cell = 0; cell < count; ++cell) {
        *static_cast<std::string*>(to) += std::string(cells[cell] == nullptr ? "" : cells[cell]);
        *static_cast<std::string*>(to) += '\n';
      }
      return 0;
    };
    for (const char* const query :
         {"PRAGMA integrity_check", "PRAGMA user_version", "SELECT sql FROM sqlite_schema",
          "SELECT * FROM runs ORDER BY number"}) {
      EXPECT_EQ(sqlite3_exec(handle, query, append, &text, nullptr), SQLITE_OK);
    }
    sqlite3_close(handle);
    return text;
  }
};

TEST_P(RecordsOfAnEarlierVersion, AreBroughtUpToThisOne) {
  EXPECT_THAT(Found(), ElementsAre(Kept()));
  const RunRecord later = Flash(2);
  RunRecords(file_, Use::kWrite).Write(later);
  EXPECT_THAT(Found(), ElementsAre(later, Kept()));
}

TEST_P(RecordsOfAnEarlierVersion, AreWholeWhereverBringingThemUpIsKilled) {
  const std::string original = folder_.Read("state/records.sqlite");
  const std::string before = Dump();
  constexpr std::size_t kSector = 512;
  int killed = 0;
  for (std::size_t room = 0;; room += kSector) {
    static_cast<void>(folder_.Write("state/records.sqlite", original));
    const pid_t process = ::fork();
    if (process == 0) {
      // The kernel kills whoever writes beyond, into the journal or into the file.
      const quillmark::testing::FileLimit limit(room, SIG_DFL);
      const RunRecords records(file_, Use::kWrite);
      ::_exit(0);
    }
    int status = -1;
    ASSERT_EQ(::waitpid(process, &status, 0), process);
    if (WIFEXITED(status)) {
      EXPECT_EQ(WEXITSTATUS(status), 0);
      break;
    }
    ASSERT_EQ(WTERMSIG(status), SIGXFSZ);
    ++killed;
    EXPECT_EQ(Dump(), before) << "killed at " << room;
    EXPECT_THAT(Found(), ElementsAre(Kept()));
  }
  EXPECT_GT(killed, 4);
  EXPECT_NE(Dump(), before);
}

INSTANTIATE_TEST_SUITE_P(Each, RecordsOfAnEarlierVersion, ::testing::ValuesIn(kEarlierVersions),
                         [](const auto& each) {
                           return "Version" + std::to_string(each.param.version);
                         });

TEST_F(Records, OfAnEmptyFileAreNone) {
  std::filesystem::create_directories(folder_.Path("state"));
  std::ofstream(file_).close();
  EXPECT_THAT(Found(), IsEmpty());
  RunRecords(file_, Use::kWrite).Write(Flash(1));
  EXPECT_THAT(Found(), SizeIs(1));
}

TEST_F(Records, AreNotCreatedByAReader) {
  EXPECT_THAT(MessageOf(Use::kRead), HasSubstr(file_ + ": "));
  EXPECT_FALSE(std::filesystem::exists(file_));
}

TEST_F(Records, SayWhichRowSomebodyHasChanged) {
  RunRecords(file_, Use::kWrite).Write(Flash(1));
  Sql("UPDATE runs SET phases = 'none'");
  EXPECT_THROW(static_cast<void>(Found()), DamagedRecords);
}

TEST_F(Records, WaitForOthersNoLongerThanTheyMay) {
  RunRecords records(file_, Use::kWrite);
  sqlite3* other = nullptr;
  ASSERT_EQ(sqlite3_open(file_.c_str(), &other), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(other, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK);
  try {
    records.Write(Flash(1), std::chrono::milliseconds(50));
    ADD_FAILURE() << "the file is locked";
  } catch (const RecordsError& error) {
    EXPECT_EQ(error.what(), file_ + ": database is locked");
  }
  sqlite3_close(other);
  records.Write(Flash(1));
  EXPECT_THAT(Found(), SizeIs(1));
}

TEST(StationRecords, TakeNoPasswordInAUrlAndDoNotRepeatIt) {
  for (const char* const url :
       {"postgresql://me:secret@host/plant", "postgres://me:secret@/plant",
        "postgresql://:secret@h", "postgresql://me:sec?secret@host/plant",
        "postgresql://me:sec/secret@host/plant", "postgresql://host:5432/plant?password=secret",
        "postgresql://host/plant?user=a&PASSWORD=secret",
        "postgresql://host/plant?p%61ss%77ord=secret", "postgresql://host/?sslpassword=secret"}) {
    EXPECT_TRUE(StationRecords::IsServer(url));
    try {
      const StationRecords records(url);
      ADD_FAILURE() << url;
    } catch (const std::invalid_argument& error) {
      EXPECT_THAT(error.what(), HasSubstr("~/.pgpass or PGPASSWORD"));
      EXPECT_THAT(error.what(), ::testing::Not(HasSubstr("secret")));
    }
  }
}

TEST(StationRecords, AreOnAServerAndNotInAFile) {
  for (const char* const name :
       {"", "records.sqlite", "postgresql", "./postgresql://x", "mysql://x"}) {
    EXPECT_FALSE(StationRecords::IsServer(name));
    EXPECT_THROW(StationRecords{name}, std::invalid_argument);
  }
}

TEST_F(Records, UsuallyLieInTheUsersStateFolder) {
  ::setenv("XDG_STATE_HOME", "/state", 1);
  ::setenv("HOME", "/users/me", 1);
  EXPECT_EQ(UsualRecords(), "/state/quillmark/records.sqlite");
  ::setenv("XDG_STATE_HOME", "state", 1);
  EXPECT_EQ(UsualRecords(), "/users/me/.local/state/quillmark/records.sqlite");
  ::unsetenv("XDG_STATE_HOME");
  ::unsetenv("HOME");
  EXPECT_EQ(UsualRecords(), "");
}

}  // namespace
}  // namespace quillmark::host::testing
