// korvindel-cli's queue commands, run as built against a store in a temporary folder.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

#include "korvindel/job/cleanup.h"
#include "korvindel/job/job_queue.h"
#include "platform/registry_store.h"
#include "tests/job/job_test_support.h"
#include "tests/support/test_support.h"

namespace korvindel::job {
namespace {

using platform::kProductKey;
using platform::ReadStatus;
using platform::RegistryStore;
using testing::MakeJob;

using CliResult = test_support::CapturedRun;

// Each test puts records into the store, runs the built program as a process of its own, and then
// judges its exit code, its output and what it left in the store. The two sides share files but no
// memory, so a change counts only if the program really saved it.
class QueueCliTest : public ::testing::Test {
 protected:
  void SetUp() override {
    store_ = RegistryStore::Open(StorePath());
    ASSERT_TRUE(store_);
  }

  // Has to match the place the program derives from XDG_CONFIG_HOME, which Run sets to the
  // temporary folder.
  std::string StorePath() const { return (dir_.path() / "korvindel" / "registry.sqlite").string(); }

  // Bypasses the queue's save rules, so a finished job can be stored too, which the queue itself
  // would leave out.
  void StoreJob(int slot, const JobRecord& record) {
    ASSERT_TRUE(store_->Write(kProductKey, SlotValueName(slot), platform::RegType::Binary, &record,
                              kJobRecordSize));
  }
  bool IsStored(int slot) {
    return store_->Read(kProductKey, SlotValueName(slot), kJobRecordSize).status == ReadStatus::Ok;
  }
  // Reads the name at its fixed offset of 80. A missing value gives "(none)", which no test uses
  // as a name.
  std::string StoredName(int slot) {
    auto value = store_->Read(kProductKey, SlotValueName(slot), kJobRecordSize);
    if (value.status != ReadStatus::Ok) return "(none)";
    return std::string(reinterpret_cast<const char*>(value.data.data()) + 80);
  }

  // The redirected folders also keep the tests away from the queue and settings of the user who
  // runs them.
  CliResult Run(const std::vector<std::string>& args) {
    return test_support::RunCapturing(
        std::string(KORVINDEL_PROGRAM_DIR) + "/korvindel-cli", args,
        {{"XDG_CONFIG_HOME", dir_.path().string()},
         // Deleting a job reads the settings: keep their folders here.
         {"XDG_CACHE_HOME", (dir_.path() / "cache").string()}},
        dir_.path());
  }

  testing::TempDir dir_{"queue-cli"};
  std::unique_ptr<RegistryStore> store_;
};

// The job for slot 7 is stored first, so the listing must follow slot numbers and not the order of
// writing.
TEST_F(QueueCliTest, QueueListsJobsInSlotOrderWithIndentedDetails) {
  StoreJob(7, MakeJob(JobState::X264Crf, "Later"));  // was running: shown as stopped
  StoreJob(3, MakeJob(JobState::Pending, "Earlier"));
  const CliResult result = Run({"queue"});
  EXPECT_EQ(result.exit_code, 0) << result.err;
  EXPECT_EQ(result.out,
            "[PENDING]     /home/user/Korvindel/Earlier (AVCHD BD5 / 3200 Kbps / slow)\n"
            "  Source: /media/discs/Earlier  [00800.mpls]\n"
            "  Video: AVC / 23.976 fps / 8000 frames\n"
            "  Target video: AVC / AVCHD BD5 / 3200 Kbps / tune film / preset slow\n"
            "  Audio: A_AC3 / track 4352 / eng\n"
            "  Target audio: untouched 640 Kbps\n"
            "  Subtitle: S_HDMV/PGS / track 4608 / eng\n"
            "[STOPPED]     /home/user/Korvindel/Later (AVCHD BD5 / 3200 Kbps / slow)\n"
            "  Source: /media/discs/Later  [00800.mpls]\n"
            "  Video: AVC / 23.976 fps / 8000 frames\n"
            "  Target video: AVC / AVCHD BD5 / 3200 Kbps / tune film / preset slow\n"
            "  Audio: A_AC3 / track 4352 / eng\n"
            "  Target audio: untouched 640 Kbps\n"
            "  Subtitle: S_HDMV/PGS / track 4608 / eng\n");

  // The handle is closed before its file is deleted. Without any store the command still succeeds
  // and prints nothing.
  store_.reset();
  std::filesystem::remove_all(dir_.path() / "korvindel");
  const CliResult empty = Run({"queue"});
  EXPECT_EQ(empty.exit_code, 0);
  EXPECT_EQ(empty.out, "");
}

// Declining, or giving no answer at all, keeps the job but is no error: the exit code stays 0. The
// question goes to the error stream, and --answer works before as well as after the command.
TEST_F(QueueCliTest, DeleteAsksAndFollowsTheAnswer) {
  StoreJob(3, MakeJob(JobState::Stopped, "Kept"));
  const CliResult unanswered = Run({"delete", "3"});
  EXPECT_EQ(unanswered.exit_code, 0);
  EXPECT_NE(unanswered.err.find(
                "[CONFIRM] This will remove the selected job and TEMP files.\n\nAre you sure?\n"),
            std::string::npos)
      << unanswered.err;
  EXPECT_TRUE(IsStored(3));

  const CliResult no = Run({"--answer", "no", "delete", "3"});
  EXPECT_EQ(no.exit_code, 0);
  EXPECT_TRUE(IsStored(3));

  const CliResult yes = Run({"delete", "3", "--answer", "yes"});
  EXPECT_EQ(yes.exit_code, 0) << yes.err;
  EXPECT_FALSE(IsStored(3));

  // A finished job goes without a question.
  StoreJob(4, MakeJob(JobState::Finished, "Done"));
  const CliResult finished = Run({"delete", "4"});
  EXPECT_EQ(finished.exit_code, 0);
  EXPECT_EQ(finished.err.find("[CONFIRM]"), std::string::npos);
  EXPECT_FALSE(IsStored(4));
}

TEST_F(QueueCliTest, DeleteRemovesTheJobsTemporaryFilesAndKeepsItsOutput) {
  namespace fs = std::filesystem;
  const fs::path temp = dir_.path() / "temp";
  fs::create_directories(temp);
  ASSERT_EQ(Run({"set", "TempPath", temp.string()}).exit_code, 0);
  // A stopped two-pass job that recodes its audio: extraction, x264 and tsMuxeR files.
  JobRecord job = MakeJob(JobState::Stopped, "Film");
  // A target other than 0 makes the job recode its audio, which adds files to the list.
  job.audioTarget = 640;
  const fs::path output = dir_.path() / "out" / "Film";
  SetText(job.outputPath, output.string());
  StoreJob(5, job);
  // Asks the program's own code which files this job would own in a given slot. Only the slot
  // differs between the calls, so the slot must make the names distinct.
  auto files_of = [&](int slot) {
    JobContext ctx;
    ctx.slot = slot;
    ctx.tempPath = temp.string();
    return TemporaryFilesOf(job, ctx);
  };
  const std::vector<std::string> mine = files_of(5);
  const std::vector<std::string> theirs = files_of(6);  // same name, the job in slot 6
  // An empty list would let the loops below pass without checking a single file.
  ASSERT_GE(mine.size(), 10u);
  auto touch = [](const fs::path& p) {
    fs::create_directories(p.parent_path());
    std::ofstream(p) << "x";
  };
  for (const auto& f : mine) touch(f);
  for (const auto& f : theirs) touch(f);
  touch(output / "BDMV" / "index.bdmv");
  touch(temp / "error_log.txt");

  // Forced: debug mode keeps temporary files of ended jobs, not of removed ones.
  const CliResult result = Run({"--debug", "delete", "5", "--answer", "yes"});
  ASSERT_EQ(result.exit_code, 0) << result.err;
  EXPECT_FALSE(IsStored(5));
  for (const auto& f : mine) EXPECT_FALSE(fs::exists(f)) << f;
  // A path found in both lists would have to be gone and present at once, so these two loops also
  // show that the lists do not overlap.
  for (const auto& f : theirs) EXPECT_TRUE(fs::exists(f)) << f;
  EXPECT_TRUE(fs::exists(output / "BDMV" / "index.bdmv"));
  EXPECT_TRUE(fs::exists(temp / "error_log.txt"));
}

TEST_F(QueueCliTest, HelpLinesUpEveryCommandsDescription) {
  const CliResult help = Run({"--help"});
  EXPECT_EQ(help.exit_code, 0);
  std::set<size_t> columns;
  size_t commands = 0;
  std::istringstream lines(help.err);
  for (std::string line; std::getline(lines, line);) {
    // Only lines indented by two spaces are taken as commands.
    if (line.rfind("  ", 0) != 0) continue;
    ++commands;
    // The search starts behind the indentation, and the next double space ends the command; a
    // single space, as in "up SLOT", does not. In "  up SLOT    text" the gap is at 9 and the
    // description at column 13.
    const size_t gap = line.find("  ", 2);
    ASSERT_NE(gap, std::string::npos) << line;
    columns.insert(line.find_first_not_of(' ', gap));
  }
  EXPECT_GE(commands, 5u) << help.err;
  EXPECT_EQ(columns.size(), 1u) << help.err;
}

TEST_F(QueueCliTest, UpAndDownMoveStoredJobs) {
  StoreJob(7, MakeJob(JobState::Pending, "Seven"));
  StoreJob(8, MakeJob(JobState::Failed, "Eight"));
  EXPECT_EQ(Run({"up", "7"}).exit_code, 0);
  EXPECT_EQ(StoredName(6), "Seven");
  EXPECT_FALSE(IsStored(7));
  // The first move left slot 7 empty, so this job moves up into it and leaves slot 8 empty, which
  // sets up the refusal below.
  EXPECT_EQ(Run({"up", "8"}).exit_code, 0);
  EXPECT_EQ(StoredName(7), "Eight");

  // Down never moves into an empty slot.
  const CliResult into_empty = Run({"down", "7"});
  EXPECT_EQ(into_empty.exit_code, 1);
  EXPECT_NE(into_empty.err.find("slot 7 cannot be moved down"), std::string::npos)
      << into_empty.err;
  EXPECT_EQ(Run({"down", "6"}).exit_code, 0);
  EXPECT_EQ(StoredName(6), "Eight");
  EXPECT_EQ(StoredName(7), "Seven");
  // One job is pending and the other failed, so there is nothing done to clear.
  EXPECT_EQ(Run({"clear"}).exit_code, 0);
  EXPECT_EQ(StoredName(7), "Seven");
}

// Exit code 64 marks a malformed command line, and 1 a proper command that the queue cannot carry
// out. A slot number must be digits to its end and within 0 to 99; "-1" is read as a bad number,
// and a number too big for 64 bits must not wrap round into the valid range.
TEST_F(QueueCliTest, BadSlotsAndRefusalsAreClearErrors) {
  StoreJob(0, MakeJob(JobState::Pending));
  struct Case {
    std::vector<std::string> args;
    int exit_code;
    const char* message;
  };
  const Case cases[] = {
      {{"delete", "abc"}, 64, "bad slot number 'abc' (a number from 0 to 99)"},
      {{"up", "100"}, 64, "bad slot number '100'"},
      {{"down", "-1"}, 64, "bad slot number '-1'"},
      {{"delete", "3x"}, 64, "bad slot number '3x'"},
      {{"up", "99999999999999999999"}, 64, "bad slot number"},
      {{"delete"}, 64, "usage: korvindel-cli delete SLOT"},
      {{"up", "1", "2"}, 64, "usage: korvindel-cli up SLOT"},
      {{"delete", "5"}, 1, "slot 5 is empty"},
      {{"up", "0"}, 1, "the job in slot 0 cannot be moved up"},
      {{"queue", "extra"}, 64, "usage: korvindel-cli queue"},
  };
  for (const Case& c : cases) {
    const CliResult result = Run(c.args);
    SCOPED_TRACE(c.args[0] + " " + (c.args.size() > 1 ? c.args[1] : ""));
    EXPECT_EQ(result.exit_code, c.exit_code);
    EXPECT_NE(result.err.find(c.message), std::string::npos) << result.err;
  }
  // None of the commands above may have touched the one job there is.
  EXPECT_TRUE(IsStored(0));
}

// A store that refuses writes: every change says so with exit 74 and the queue stays as it was.
TEST_F(QueueCliTest, ChangesTheStoreRefusesExit74) {
  // With slot 2 empty and slot 4 pending, both moves of slot 3 would be allowed, so only the store
  // can make them fail.
  StoreJob(3, MakeJob(JobState::Pending, "Three"));
  StoreJob(4, MakeJob(JobState::Pending, "Four"));
  // The triggers are part of the database file, so they bind the program's connection as well.
  // They would also stop StoreJob, so the jobs are stored first.
  ASSERT_TRUE(testing::RefuseStoreWrites(StorePath()));
  for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
           {"up", "3"}, {"down", "3"}, {"--answer", "yes", "delete", "4"}}) {
    const CliResult result = Run(args);
    // The slot comes last, so the word before it is the command: index 2 of the four words in the
    // delete case.
    SCOPED_TRACE(args[args.size() - 2]);
    EXPECT_EQ(result.exit_code, 74);
    EXPECT_NE(
        result.err.find("the queue could not be saved to " + StorePath() + "; nothing changed"),
        std::string::npos)
        << result.err;
  }
  EXPECT_EQ(StoredName(3), "Three");
  EXPECT_EQ(StoredName(4), "Four");
}

}  // namespace
}  // namespace korvindel::job
