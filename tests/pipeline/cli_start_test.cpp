// korvindel-cli start over fake tools: exit codes for finished, failed and stopped queues, and
// Ctrl+C once (stop, files kept) or twice (cancel, files deleted), TERM and HUP, a killed CLI,
// and a second start while the first one runs.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <fstream>
#include <thread>

#include "pipeline_harness.h"
#include "platform/process.h"
#include "platform/registry_store.h"
#include "tests/job/job_test_support.h"

namespace korvindel::job {
namespace {

namespace fs = std::filesystem;
using platform::ChildProcess;
using platform::OutputMode;
using platform::OutputTarget;
using platform::Priority;

// Runs the real korvindel-cli as a child process against a private store, cache and set of fake
// tools, then judges it from outside by exit code, log text, saved job state and leftover files. A
// test fills the harness queue, copies it into the store and starts the CLI, which inherits the
// environment set up beforehand. Tests that interrupt a run first make the fake encoder hang and
// wait for its started file, so that the signal lands at a known point. The store is the only
// queue state the two processes share.
class CliStart : public ::testing::Test {
 protected:
  void SetUp() override {
    h_ = std::make_unique<testing::Harness>("cli_start");
    setenv("XDG_CONFIG_HOME", (h_->root / "config").c_str(), 1);
    setenv("XDG_CACHE_HOME", (h_->root / "cache").c_str(), 1);
    setenv("HOME", (h_->root / "home").c_str(), 1);
    // This variable points the CLI at the fake tools, while the macro of the same name in StartCli
    // is the build-time folder holding the CLI binary itself.
    setenv("KORVINDEL_PROGRAM_DIR", h_->program.c_str(), 1);
    temp_ = h_->root / "cache/Korvindel";
  }
  // Writes the harness queue's slots into the store the CLI reads.
  void Store() {
    auto store = platform::RegistryStore::OpenDefault();
    JobQueue queue(store.get(), nullptr);
    // Every slot is copied, empty ones too, so a save also replaces whatever an earlier run left
    // in the store.
    for (int i = 0; i < kQueueSlots; ++i) queue.slot(i) = h_->queue->slot(i);
    ASSERT_TRUE(queue.SaveQueue());
  }
  JobState Stored(int slot) {
    // The store is opened afresh on each call, so the answer is what the CLI process saved and not
    // the harness queue's own copy.
    auto store = platform::RegistryStore::OpenDefault();
    JobQueue queue(store.get(), nullptr);
    queue.LoadQueue();
    return queue.StateOf(slot);
  }
  bool StartCli(ChildProcess& cli) {
    return cli.Start(
        platform::QuoteArgument((fs::path(KORVINDEL_PROGRAM_DIR) / "korvindel-cli").string()) +
            " start",
        OutputTarget::LogFile((h_->root / "cli.log").string()), Priority::Normal,
        OutputMode::Redirected);
  }
  std::string Output() { return testing::ReadFile(h_->root / "cli.log"); }

  std::unique_ptr<testing::Harness> h_;
  fs::path temp_;
};

TEST_F(CliStart, FinishedFailedAndStoppedExitCodes) {
  h_->AddJob(0).audioTarget = 448;
  Store();
  ChildProcess cli;
  ASSERT_TRUE(StartCli(cli));
  EXPECT_EQ(cli.Wait(), 0u) << Output();
  EXPECT_NE(Output().find("[STEP 4/4 - TSMUXER] Muxing audio/video/subs and creating AVCHD folders "
                          "structure...\n"),
            std::string::npos)
      << Output();

  h_->Control("tsMuxeR.exit", "1");
  h_->Control("tsMuxeR.say", "Error: lost sync in the AC3 stream\n");
  // The CLI changed only the store, so the harness queue still holds the job as it was added and
  // can be saved again for the failing run.
  Store();
  ASSERT_TRUE(StartCli(cli));
  EXPECT_EQ(cli.Wait(), 2u) << Output();
  EXPECT_EQ(Stored(0), JobState::Failed);
  // The reason is shown, not only left in the error log.
  EXPECT_NE(Output().find("  EXIT CODE     => 1 (0x00000001)\n"), std::string::npos) << Output();
  EXPECT_NE(Output().find("                   Error: lost sync in the AC3 stream\n"),
            std::string::npos)
      << Output();
}

// Whether a process is gone (or only a zombie nobody reaps, as under a minimal init).
bool Gone(pid_t pid) {
  // The tool is the CLI's child, not the test's, so it cannot be waited for here. A missing stat
  // file reads as empty text; a zombie reads like "123 (x264_x64) Z 1", where the state letter
  // follows the bracketed name.
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(stat)), {});
  return text.empty() || text.find(") Z ") != std::string::npos;
}

bool GoneWithin(pid_t pid, std::chrono::seconds limit) {
  const auto until = std::chrono::steady_clock::now() + limit;
  while (!Gone(pid)) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

TEST_F(CliStart, TermAndHupStopLikeTheFirstInterrupt) {
  for (int sig : {SIGTERM, SIGHUP}) {
    SCOPED_TRACE(sig);
    h_->AddJob(0).audioTarget = 448;
    Store();
    // The fake encoder hangs only if its arguments contain this text, so the first pass completes
    // and leaves its statistics before the second one blocks.
    h_->Control("x264_x64.hang", "--pass 2");
    // A started file left from the SIGTERM round would end the wait below at once and yield the
    // pid of a dead tool.
    fs::remove(h_->control / "x264_x64.started");
    ChildProcess cli;
    ASSERT_TRUE(StartCli(cli));
    ASSERT_TRUE(h_->WaitForFile(h_->control / "x264_x64.started"));
    const pid_t tool = std::stoi(testing::ReadFile(h_->control / "x264_x64.started"));
    kill(cli.pid(), sig);
    EXPECT_EQ(cli.Wait(), 3u) << Output();
    EXPECT_EQ(Stored(0), JobState::Stopped);
    EXPECT_TRUE(fs::exists(temp_ / "MOVIE.job_0.stats"));
    EXPECT_TRUE(GoneWithin(tool, std::chrono::seconds(5)));
  }
}

TEST_F(CliStart, KilledCliTakesItsToolAlong) {
  h_->AddJob(0).audioTarget = 448;
  Store();
  h_->Control("x264_x64.hang", "--pass 2");
  ChildProcess cli;
  ASSERT_TRUE(StartCli(cli));
  ASSERT_TRUE(h_->WaitForFile(h_->control / "x264_x64.started"));
  const pid_t tool = std::stoi(testing::ReadFile(h_->control / "x264_x64.started"));
  // SIGKILL cannot be caught, so no handler in the CLI gets to run and the tool's end must not
  // depend on one.
  kill(cli.pid(), SIGKILL);
  cli.Wait();
  EXPECT_TRUE(GoneWithin(tool, std::chrono::seconds(5)));
}

TEST_F(CliStart, SecondStartWhileOneRunsIsRefused) {
  h_->AddJob(0).audioTarget = 448;
  Store();
  h_->Control("x264_x64.hang", "--pass 2");
  ChildProcess first;
  ASSERT_TRUE(StartCli(first));
  // Once the encoder has announced itself, the first CLI is certainly in the middle of the job
  // when the second one starts.
  ASSERT_TRUE(h_->WaitForFile(h_->control / "x264_x64.started"));

  ChildProcess second;
  ASSERT_TRUE(StartCli(second));
  EXPECT_EQ(second.Wait(), 75u) << Output();
  EXPECT_NE(Output().find("[ERROR] The job queue is being worked off by another Korvindel"),
            std::string::npos)
      << Output();
  // The first run's files are untouched and it goes on to stop normally.
  EXPECT_TRUE(fs::exists(temp_ / "MOVIE.job_0.ac3"));
  kill(first.pid(), SIGINT);
  EXPECT_EQ(first.Wait(), 3u);
  EXPECT_EQ(Stored(0), JobState::Stopped);
}

// The jobs run, but a store that refuses every change cannot record it: exit 74, not 0.
TEST_F(CliStart, QueueThatCannotBeSavedExits74) {
  h_->AddJob(0).audioTarget = 448;
  Store();
  // This must follow Store, whose own save would otherwise be refused too.
  ASSERT_TRUE(testing::RefuseStoreWrites(platform::RegistryStore::DefaultPath()));
  ChildProcess cli;
  ASSERT_TRUE(StartCli(cli));
  EXPECT_EQ(cli.Wait(), 74u) << Output();
  EXPECT_NE(Output().find("the queue could not be saved to"), std::string::npos) << Output();
}

TEST_F(CliStart, InterruptOnceStopsTwiceCancels) {
  h_->AddJob(0).audioTarget = 448;
  Store();
  h_->Control("x264_x64.hang", "--pass 2");
  ChildProcess cli;
  ASSERT_TRUE(StartCli(cli));
  ASSERT_TRUE(h_->WaitForFile(h_->control / "x264_x64.started"));
  kill(cli.pid(), SIGINT);
  EXPECT_EQ(cli.Wait(), 3u) << Output();
  EXPECT_EQ(Stored(0), JobState::Stopped);
  EXPECT_TRUE(fs::exists(temp_ / "MOVIE.job_0.stats"));
  EXPECT_TRUE(fs::exists(temp_ / "MOVIE.job_0.ac3"));

  fs::remove(h_->control / "x264_x64.started");
  // Store is not called again: this start picks up the stopped job as the CLI saved it, and the
  // hang file is still in place to block the second pass once more.
  ASSERT_TRUE(StartCli(cli));
  ASSERT_TRUE(h_->WaitForFile(h_->control / "x264_x64.started"));
  kill(cli.pid(), SIGINT);
  // A second SIGINT sent while the first is still pending would merge with it and count as one, so
  // the first is given time to be delivered.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  kill(cli.pid(), SIGINT);
  // Stopping and cancelling end with the same code; only the stored state and the remaining files
  // tell them apart.
  EXPECT_EQ(cli.Wait(), 3u) << Output();
  EXPECT_EQ(Stored(0), JobState::Empty);  // cancelled jobs are not kept
  for (const auto& e : fs::directory_iterator(temp_))
    EXPECT_EQ(e.path().filename(), "error_log.txt") << e.path();
}

}  // namespace
}  // namespace korvindel::job
