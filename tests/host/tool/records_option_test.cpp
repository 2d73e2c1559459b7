// SPDX-License-Identifier: MIT
// --records of flash, verify and read, and what history shows of it.
#include <gmock/gmock.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <nlohmann/json.hpp>
#include <random>
#include <sstream>
#include <thread>

#include "quillmark/host/records.h"
#include "support/file_limit.h"
#include "tests/host/station/http_client.h"
#include "tests/host/tool/images.h"
#include "tests/host/tool/tool_process.h"

namespace quillmark::host::testing {
namespace {

using ::testing::AllOf;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;
using ::testing::SizeIs;
using ::testing::StartsWith;

class RecordsOption : public ToolTest {
 protected:
  [[nodiscard]] std::vector<std::string> FlashCommand(std::vector<std::string> options = {}) const {
    options.insert(options.begin(), {"flash", image_, "--records", file_});
    return options;
  }

  ToolResult Flash(const std::vector<std::string>& options = {}) {
    return Run(FlashCommand(options));
  }

  /// The oldest first.
  [[nodiscard]] std::vector<RunRecord> Runs() const {
    std::vector<RunRecord> runs = RunRecords(file_, RunRecords::Use::kRead).Find({});
    std::reverse(runs.begin(), runs.end());
    return runs;
  }

  ToolResult History(std::vector<std::string> options = {}) {
    options.insert(options.begin(), {"history", "--records", file_});
    return Run(options);
  }

  /// A run that an ECU or another program might have left.
  void Write(const RunRecord& run) const { RunRecords(file_, RunRecords::Use::kWrite).Write(run); }

  const std::string image_ = folder_.Write("a.s19", kTwoSegments);
  const std::string file_ = folder_.Path("records.sqlite");
};

TEST_F(RecordsOption, KeepsARunWithAllThatIsKnownOfIt) {
  const auto before = std::chrono::system_clock::now() - std::chrono::seconds(1);
  EXPECT_EQ(Flash({"--verify", "--artifacts", folder_.Path("out"), "--block", "64"}).status, 0);
  ASSERT_THAT(Runs(), SizeIs(1));
  const RunRecord run = Runs().front();
  EXPECT_GT(run.started, before);
  EXPECT_LT(run.started, std::chrono::system_clock::now());
  EXPECT_EQ(run.command, "flash");
  EXPECT_EQ(run.bay, "");
  EXPECT_EQ(run.bus, "sim:");
  EXPECT_EQ(run.ecu, "SIMULATED ECU 001 REV A");
  EXPECT_THAT(run.images, ElementsAre(image_));
  const auto result = nlohmann::json::parse(folder_.Read("out/result.json"));
  EXPECT_EQ(run.image_sha256, result["image_sha256"]);
  EXPECT_EQ(run.settings, result["settings"].get<std::vector<std::string>>());
  EXPECT_THAT(run.settings, ::testing::Contains("block = 64"));
  EXPECT_EQ(run.outcome, OutcomeState::kDone);
  EXPECT_EQ(run.message, "");
  EXPECT_EQ(run.phases.size(), result["phases"].size());
  EXPECT_EQ(run.phases[1].name, result["phases"][1]["phase"]);
  EXPECT_GT(run.phases[1].began.count(), 0);
  EXPECT_GT(run.time, run.phases.back().began);
  EXPECT_EQ(run.version, result["version"]);
  EXPECT_EQ(run.artifacts, folder_.Path("out"));
}

TEST_F(RecordsOption, TellsFailuresFromSuccesses) {
  EXPECT_EQ(Flash({"--repeat", "0", "--fault", "bad-checksum@2"}).status, 76);
  EXPECT_EQ(Run({"verify", image_, "--records", file_}).status, 1);
  EXPECT_EQ(Run({"read", "--range", "0:4", "-o", folder_.Path("m.bin"), "--records", file_}).status,
            0);
  EXPECT_EQ(Flash({"--expect-ecu", "ANOTHER"}).status, 69);
  const std::vector<RunRecord> runs = Runs();
  ASSERT_THAT(runs, SizeIs(4));
  EXPECT_EQ(runs[0].outcome, OutcomeState::kFailed);
  EXPECT_THAT(runs[0].message, StartsWith("download at 0x008000: "));
  EXPECT_EQ(runs[1].command, "verify");
  EXPECT_EQ(runs[1].outcome, OutcomeState::kFailed);
  EXPECT_EQ(runs[2].command, "read");
  EXPECT_EQ(runs[2].outcome, OutcomeState::kDone);
  EXPECT_EQ(runs[2].ecu, "SIMULATED ECU 001 REV A");
  EXPECT_EQ(runs[3].outcome, OutcomeState::kFailed);
  EXPECT_EQ(runs[3].ecu, "SIMULATED ECU 001 REV A");
}

TEST_F(RecordsOption, UsesTheUsersStateFolderUnlessTold) {
  EXPECT_EQ(Run({"history"}).out, "no run fits\n");
  EXPECT_EQ(Run({"flash", image_, "--no-records"}).status, 0);
  EXPECT_FALSE(std::filesystem::exists(state_.Path("quillmark")));
  EXPECT_EQ(Run({"flash", image_}).err, "");
  EXPECT_TRUE(std::filesystem::exists(state_.Path("quillmark/records.sqlite")));
  EXPECT_THAT(Run({"history"}).out, HasSubstr("Z  done        flash "));
}

TEST_F(RecordsOption, RefusesAFileThatCannotHoldRecordsBeforeAnythingIsSent) {
  static_cast<void>(folder_.Write("file", ""));
  for (const std::string& file : {folder_.Path("file/records"), folder_.Path("")}) {
    const ToolResult result = Run({"flash", image_, "--records", file});
    EXPECT_EQ(result.status, 73);
    EXPECT_THAT(result.err, HasSubstr("nothing was sent"));
    EXPECT_THAT(result.out, Not(HasSubstr("identify")));
  }
  EXPECT_EQ(Run({"flash", image_, "--records", image_}).status, 73);
  EXPECT_EQ(folder_.Read("a.s19"), kTwoSegments);
  EXPECT_EQ(Run({"flash", image_, "--records", file_, "--trace", file_}).status, 73);
}

TEST_F(RecordsOption, DoesNotStopARunWhoseUsualRecordsCannotBeWritten) {
  static_cast<void>(state_.Write("quillmark", "no folder"));
  const ToolResult result = Run({"flash", image_});
  EXPECT_EQ(result.status, 0);
  EXPECT_THAT(result.err, AllOf(StartsWith("quillmark: warning: the record of this run is"),
                                HasSubstr("; --records FILE names another file")));
  ::unsetenv("XDG_STATE_HOME");
  ::unsetenv("HOME");
  const ToolResult homeless = Run({"flash", image_});
  EXPECT_EQ(homeless.status, 0);
  EXPECT_THAT(homeless.err, HasSubstr("expected a folder for it in $XDG_STATE_HOME or $HOME"));
}

TEST_F(RecordsOption, SaysWhereADamagedFileIsKept) {
  EXPECT_EQ(Flash().status, 0);
  std::filesystem::resize_file(file_, 5000);
  EXPECT_EQ(History().status, 65);
  const ToolResult result = Flash();
  EXPECT_EQ(result.status, 0);
  EXPECT_THAT(result.err, AllOf(StartsWith("quillmark: warning: the records in " + file_ +
                                           " were damaged: they are now in " + file_ + ".damaged-"),
                                HasSubstr(", and new ones were begun\n")));
  EXPECT_THAT(Runs(), SizeIs(1));
}

TEST_F(RecordsOption, IsListedByFilter) {
  EXPECT_EQ(Flash().status, 0);
  EXPECT_EQ(Flash({"--repeat", "0", "--fault", "bad-checksum@2"}).status, 76);
  EXPECT_THAT(History().out,
              AllOf(HasSubstr("  failed      flash "), HasSubstr("  done        flash "),
                    HasSubstr("\n                      download at 0x008000: ")));
  EXPECT_THAT(History({"--outcome", "failed"}).out, Not(HasSubstr("  done ")));
  EXPECT_THAT(History({"--last", "1"}).out, Not(HasSubstr("  done ")));
  EXPECT_EQ(History({"--ecu", "REV B"}).out, "no run fits\n");
  EXPECT_EQ(History({"--image", "b.s19"}).out, "no run fits\n");
  EXPECT_EQ(History({"--search", "block = 77"}).out, "no run fits\n");
  EXPECT_EQ(History({"--since", "2100-01-01"}).out, "no run fits\n");
  EXPECT_EQ(History({"--until", "2000-01-01T12:30"}).out, "no run fits\n");
  EXPECT_THAT(History({"--ecu", "rev a", "--image", "A.S19", "--since", "2001-02-03"}).out,
              HasSubstr("SIMULATED ECU 001 REV A  " + image_));
  for (const char* const wrong : {"2026-02-30", "yesterday", "2026-11-22T1", "2026-11-22ZZ"}) {
    EXPECT_EQ(History({"--since", wrong}).status, 64) << wrong;
  }
  EXPECT_EQ(History({"--outcome", "good"}).status, 64);
  EXPECT_EQ(Run({"history", "--records", folder_.Path("none")}).status, 66);
}

TEST_F(RecordsOption, TakesADayAsAWhole) {
  using namespace std::chrono;
  Write({.id = NewRunId(), .started = sys_days(2026y / 11 / 22) + 23h + 59min, .command = "read"});
  EXPECT_THAT(History({"--since", "2026-11-22", "--until", "2026-11-22"}).out,
              StartsWith("2026-11-22T23:59:00Z  unfinished  read            -  -\n"));
  EXPECT_EQ(History({"--until", "2026-11-21"}).out, "no run fits\n");
  EXPECT_EQ(History({"--since", "2026-11-23"}).out, "no run fits\n");
  EXPECT_EQ(History({"--until", "2026-11-22T23:59Z"}).out, "no run fits\n");
}

TEST_F(RecordsOption, IsATableThatASpreadsheetTakesForNoFormula) {
  Write({.id = std::string(32, 'a'),
         .started =
             std::chrono::system_clock::time_point(std::chrono::milliseconds(1'795'000'000'042)),
         .command = "flash",
         .ecu = "=cmd|' /C calc'!A0",
         .images = {"+a, \"b\".bin", "c"},
         .image_sha256 = "ff",
         .settings = {"form = can", "rl = 0x00"},
         .phases = {{"erase", Duration(0), Duration(1'500'000)}},
         .outcome = OutcomeState::kFailed,
         .message = "-1\n@x",
         .time = Duration(1'500'000),
         .version = "0.2.0"});
  EXPECT_EQ(History({"--csv"}).out,
            "\"id\",\"started\",\"command\",\"outcome\",\"message\",\"seconds\",\"station\","
            "\"bay\",\"bus\","
            "\"ecu\",\"images\",\"image_sha256\",\"settings\",\"phases\",\"version\","
            "\"artifacts\"\r\n"
            "\"aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa\",\"2026-11-18T11:06:40.042Z\",\"flash\","
            "\"failed\",\"'-1\n@x\",\"1.5\",\"\",\"\",\"\",\"'=cmd|' /C calc'!A0\","
            "\"'+a, \"\"b\"\".bin; c\",\"ff\",\"form = can; rl = 0x00\",\"erase 1.5\",\"0.2.0\","
            "\"\"\r\n");
  EXPECT_EQ(History({"--csv", "--json"}).status, 64);
}

TEST_F(RecordsOption, ShowsHostileTextAndObeysNone) {
  const std::string hostile =
      "\x1B]0;owned\x07\r\n\x9B"
      "31m";
  Write({.id = NewRunId(),
         .command = hostile,
         .bay = hostile,
         .ecu = hostile,
         .images = {hostile},
         .message = hostile,
         .version = hostile,
         .artifacts = hostile});
  for (const std::vector<std::string>& options :
       {std::vector<std::string>{}, std::vector<std::string>{"--json"},
        std::vector<std::string>{"--csv"}}) {
    const std::string out = History(options).out;
    EXPECT_THAT(out, HasSubstr("\\u001b]0;owned\\u0007"));
    EXPECT_THAT(out, AllOf(Not(HasSubstr("\x1B")), Not(HasSubstr("\x07")), Not(HasSubstr("\x9B"))));
  }
}

TEST_F(RecordsOption, RefusesAPasswordWithoutShowingIt) {
  for (const std::vector<std::string>& command :
       {FlashCommand({"--records", "postgresql://me:secret@host/plant"}),
        std::vector<std::string>{"history", "--records",
                                 "postgresql://host/plant?password=secret"}}) {
    const ToolResult result = Run(command);
    EXPECT_EQ(result.status, 64);
    EXPECT_THAT(result.err, HasSubstr("put the password into ~/.pgpass or PGPASSWORD"));
    EXPECT_THAT(result.out + result.err, Not(HasSubstr("secret")));
  }
  EXPECT_FALSE(std::filesystem::exists(file_));
}

TEST_F(RecordsOption, NeedsAServerForWhatAServerHas) {
  EXPECT_EQ(Flash({"--records", folder_.Path("other")}).status, 64);
  for (const char* const option : {"--all-stations", "--forward"}) {
    const ToolResult result = Run({"history", option});
    EXPECT_EQ(result.status, 64);
    EXPECT_THAT(result.err, HasSubstr("expected --records postgresql://HOST/DATABASE as well"));
  }
  EXPECT_THAT(Run({"history", "--schema"}).out, StartsWith("-- The records of all stations"));
}

TEST_F(RecordsOption, NamesTheStation) {
  EXPECT_EQ(Flash({"--station", "line 3"}).status, 0);
  EXPECT_EQ(Flash().status, 0);
  const std::vector<RunRecord> runs = Runs();
  ASSERT_THAT(runs, SizeIs(2));
  EXPECT_EQ(runs[0].station, "line 3");
  EXPECT_NE(runs[1].station, "");
  EXPECT_NE(runs[1].station, "line 3");
  EXPECT_THAT(History({"--station", "LINE", "--json"}).out, HasSubstr(R"("station":"line 3")"));
}

TEST_F(RecordsOption, KeepsRunsOfSeveralProcessesAtOnce) {
  std::vector<std::unique_ptr<ToolProcess>> flashes;
  for (int count = 0; count < 6; ++count) {
    flashes.push_back(std::make_unique<ToolProcess>(
        FlashCommand(), "/dev/null", folder_.Path("stderr" + std::to_string(count))));
  }
  for (const auto& flash : flashes) {
    EXPECT_EQ(flash->Wait(), 0);
  }
  EXPECT_THAT(Runs(), SizeIs(6));
}

/// Kills at random moments of a flash. `tests/campaign/run --kills N` has N of them.
class KilledAtAnyMoment : public RecordsOption {
 protected:
  static int CountMoments() {
    const char* const text = std::getenv("QUILLMARK_KILL_MOMENTS");
    return text == nullptr ? 10 : std::atoi(text);
  }

  [[nodiscard]] std::vector<std::string> Command() const {
    return {"flash", big_image_, "--base", "0", "--verify", "--json", "--records", file_};
  }

  /// How long a flash takes that nothing disturbs.
  std::chrono::nanoseconds Whole() {
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(Run(Command()).status, 0);
    return std::chrono::steady_clock::now() - start;
  }

  /// What the process said is what had happened before.
  static void ExpectTruth(const RunRecord& run, const std::string& said) {
    if (run.outcome == OutcomeState::kDone) {
      EXPECT_THAT(said, HasSubstr("{\"event\":\"done\""));
    } else {
      EXPECT_EQ(run.outcome, OutcomeState::kUnfinished);
    }
    if (said.find("\"about-to-erase\"") != std::string::npos) {
      EXPECT_EQ(run.ecu, "SIMULATED ECU 001 REV A");
    }
  }

  const std::string big_image_ = folder_.Write("b.bin", Pattern(20'000));
};

TEST_F(KilledAtAnyMoment, AFlashIsRecordedAsUnfinishedUnlessItWasDone) {
  const auto whole = Whole();
  std::mt19937 random(std::random_device{}());
  std::vector<RunRecord> before = Runs();
  int unfinished = 0;
  for (int i = 0; i < CountMoments(); ++i) {
    const double moment = std::uniform_real_distribution(0.0, 1.2)(random);
    SCOPED_TRACE(moment);
    ToolProcess flash(Command(), "/dev/null", folder_.Path("stderr"));
    std::this_thread::sleep_for(whole * moment);
    flash.Signal(SIGKILL);
    const int status = flash.Wait();
    ASSERT_EQ(RunRecords(file_, RunRecords::Use::kWrite).set_aside(), "");
    std::vector<RunRecord> after = Runs();
    const bool is_recorded = after.size() > before.size();
    ASSERT_EQ(after.size(), before.size() + (is_recorded ? 1 : 0));
    EXPECT_TRUE(std::equal(before.begin(), before.end(), after.begin()));
    EXPECT_TRUE(is_recorded || flash.output().find("\"progress\"") == std::string::npos);
    if (is_recorded) {
      ExpectTruth(after.back(), flash.output());
      EXPECT_TRUE(status != 0 || after.back().outcome == OutcomeState::kDone);
      unfinished += after.back().outcome == OutcomeState::kUnfinished ? 1 : 0;
    }
    before = std::move(after);
  }
  std::cout << CountMoments() << " kills: " << before.size()
            << " runs recorded with the first one, " << unfinished << " unfinished\n";
}

/// A station with two bays that flash at the same time.
class StationKilledAtAnyMoment : public KilledAtAnyMoment {
 protected:
  using Json = nlohmann::json;

  class Served {
   public:
    Served(const std::vector<std::string>& command, const std::string& error_file)
        : process_(command, "/dev/null", error_file), client_(UrlOf(process_)) {}

    [[nodiscard]] Json Get(const std::string& path) const {
      const std::string answer = client_.Get(path);
      return Json::parse(answer.substr(answer.find("\r\n\r\n") + 4));
    }

    void Post(const std::string& path, const std::string& body = "") const {
      EXPECT_THAT(client_.Post(path, body), StartsWith("HTTP/1.1 200"));
    }

    /// Waits until it is so of every bay.
    template <typename Fits>
    void Await(Fits fits) const {
      for (Json bays; bays.empty() || !std::all_of(bays.begin(), bays.end(), fits);) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        bays = Get("/api/state").at("bays");
      }
    }

    void Kill() {
      process_.Signal(SIGKILL);
      EXPECT_EQ(process_.Wait(), 1000 + SIGKILL);
    }

   private:
    static std::string UrlOf(ToolProcess& process) {
      process.ReadUntil("\n");
      return Json::parse(process.output()).at("url").get<std::string>();
    }

    ToolProcess process_;
    HttpClient client_;
  };

  [[nodiscard]] Served Start() const {
    return {{"station", "--bays", bays_, "--records", file_, "--artifacts", folder_.Path("runs"),
             "--json", "--no-open"},
            folder_.Path("stderr")};
  }

  /// Up to the questions.
  void Begin(const Served& station) const {
    for (const std::string bay : {"/api/bays/0", "/api/bays/1"}) {
      station.Post(bay + "/image?name=b.bin&base=0", Pattern(20'000));
      station.Post(bay + "/flash?image=1");
    }
    station.Await([](const Json& bay) { return !bay.at("question").is_null(); });
  }

  static void Answer(const Served& station) {
    for (const std::string bay : {"/api/bays/0", "/api/bays/1"}) {
      station.Post(bay + "/answer?question=1&answer=yes");
    }
  }

  /// How long both take from the answers on if nothing disturbs them.
  std::chrono::nanoseconds Whole() {
    Served station = Start();
    Begin(station);
    const auto start = std::chrono::steady_clock::now();
    Answer(station);
    station.Await([](const Json& bay) { return bay.at("work") == "nothing"; });
    const auto whole = std::chrono::steady_clock::now() - start;
    station.Kill();
    return whole;
  }

  static std::string LogOf(const RunRecord& run) {
    std::ifstream file(run.artifacts / "log.jsonl");
    return {std::istreambuf_iterator<char>(file), {}};
  }

  const std::string bays_ = folder_.Write(
      "bays.json",
      R"({"defaults": {"verify": true}, "bays": [{"bay": "left"}, {"bay": "right"}]})");
};

TEST_F(StationKilledAtAnyMoment, RecordsEachFlashAsUnfinishedUnlessItWasDone) {
  const auto whole = Whole();
  std::mt19937 random(std::random_device{}());
  std::vector<RunRecord> before = Runs();
  ASSERT_THAT(before, SizeIs(2));
  std::size_t unfinished = 0;
  for (int i = 0; i < CountMoments(); i += 2) {
    const double moment = std::uniform_real_distribution(-0.1, 1.2)(random);
    SCOPED_TRACE(moment);
    Served station = Start();
    Begin(station);
    if (moment >= 0) {
      Answer(station);
      std::this_thread::sleep_for(whole * moment);
    }
    station.Kill();
    ASSERT_EQ(RunRecords(file_, RunRecords::Use::kWrite).set_aside(), "");
    std::vector<RunRecord> after = Runs();
    ASSERT_EQ(after.size(), before.size() + 2);
    EXPECT_TRUE(std::equal(before.begin(), before.end(), after.begin()));
    for (std::size_t run = before.size(); run < after.size(); ++run) {
      ExpectTruth(after[run], LogOf(after[run]));
      unfinished += after[run].outcome == OutcomeState::kUnfinished ? 1 : 0;
    }
    before = std::move(after);
  }
  // The next station shows them all.
  Served station = Start();
  const Json shown = station.Get("/api/runs").at("runs");
  EXPECT_EQ(shown.size(), before.size());
  EXPECT_EQ(static_cast<std::size_t>(
                std::count_if(shown.begin(), shown.end(),
                              [](const Json& run) { return run.at("outcome") == "unfinished"; })),
            unfinished);
  station.Kill();
  std::cout << CountMoments() << " flashes in stations that were killed: " << unfinished
            << " unfinished\n";
}

TEST_F(RecordsOption, DoesNotStopARunThatTheDiskHasNoRoomFor) {
  EXPECT_EQ(Flash().status, 0);
  const auto room = static_cast<rlim_t>(std::filesystem::file_size(file_));
  const std::string image = folder_.Write("c.bin", Pattern(100));
  ToolResult result;
  for (int count = 0; count < 30 && result.status == 0; ++count) {
    const quillmark::testing::FileLimit limit(room, SIG_DFL);
    result = Run({"flash", image, "--base", "0", "--records", file_});
  }
  EXPECT_THAT(result.status, ::testing::AnyOf(73, 74));
  EXPECT_THAT(result.err, HasSubstr(file_ + ": "));
  for (const RunRecord& run : Runs()) {
    EXPECT_NE(run.outcome, OutcomeState::kFailed);
  }
}

}  // namespace
}  // namespace quillmark::host::testing
