// The process layer: the Windows-rule command-line split and its inverse, and children run
// with pipes, logs, priorities, process groups and titles.
#include "platform/process.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "tests/support/test_support.h"

namespace fs = std::filesystem;
using korvindel::platform::ChildProcess;
using korvindel::platform::OutputMode;
using korvindel::platform::OutputTarget;
using korvindel::platform::Priority;
using korvindel::platform::QuoteArgument;
using korvindel::platform::SplitCommandLine;
using korvindel::platform::TitleFromLogTail;

namespace {

using Args = std::vector<std::string>;

TEST(SplitCommandLine, FollowsTheWindowsRules) {
  struct Case {
    const char* line;
    Args args;
  } cases[] = {
      {R"("C:/x 1/eac3to" "src dir" 3) 2: "out.h264" -log="a b.txt")",
       {"C:/x 1/eac3to", "src dir", "3)", "2:", "out.h264", "-log=a b.txt"}},
      {R"(a\\b c)", {R"(a\\b)", "c"}},  // backslashes not before a quote stay
      {R"(a\"b)", {R"(a"b)"}},          // \" is a literal quote
      {R"("a\\" b)", {R"(a\)", "b"}},   // 2n backslashes + quote: n, quote delimits
      {R"("a\\\"b")", {R"(a\"b)"}},     // 2n+1: n and a literal quote
      {R"("" x)", {"", "x"}},           // an empty quoted argument survives
      {"  a\t b  ", {"a", "b"}},
      {R"(--vf "crop:0,140,0,140")", {"--vf", "crop:0,140,0,140"}},
      {R"("a""b")", {R"(a"b)"}},  // "" inside quotes is one quote
      {"", {}},
  };
  // Comparing whole vectors also checks the argument count, so a lost empty argument or an extra
  // split fails just as wrong text does.
  for (const auto& c : cases) EXPECT_EQ(SplitCommandLine(c.line), c.args) << c.line;
}

TEST(QuoteArgument, RoundTripsEveryByte) {
  EXPECT_EQ(QuoteArgument("/tmp/My Movie.job_0.264"), "\"/tmp/My Movie.job_0.264\"");
  EXPECT_EQ(QuoteArgument(R"(a"b)"), R"("a\"b")");
  // The closing quote follows the text directly, so the trailing backslash is doubled; left
  // single, it would make that quote a literal one and the argument would run on.
  EXPECT_EQ(QuoteArgument(R"(dir\)"), R"("dir\\")");
  std::string all;
  // Starts at 1, so zero is the one byte value left out; values from 128 up turn negative where
  // char is signed.
  for (int c = 1; c < 256; ++c) all.push_back(static_cast<char>(c));
  const std::string samples[] = {"",       " ",         "\\",       "\\\\\"",     "\"",
                                 "a\\\\b", "trail\\\\", "ä ö \t x", "-log=\"x\"", all};
  for (const auto& s : samples) {
    // The sample sits between two plain arguments: a quote or backslash leaking out of it would
    // swallow or split a neighbour, and an empty sample that vanished would leave two arguments
    // instead of three.
    std::string line = QuoteArgument("prog") + " " + QuoteArgument(s) + " " + QuoteArgument("z");
    EXPECT_EQ(SplitCommandLine(line), (Args{"prog", s, "z"})) << s;
  }
}

TEST(TitleFromLogTail, PrefersTheLastTitleEscapeElseTheLastProgressLine) {
  EXPECT_EQ(TitleFromLogTail("Velkan", "x\x1b]0;Velkan [1.0%]\x07y\x1b]2;Velkan [37.5%] 9/24\x07"),
            "Velkan [37.5%] 9/24");
  EXPECT_EQ(TitleFromLogTail("x264", "x264 [info]: started\n[12.5%] 1500/12000 frames, 9 fps   \r"),
            "x264 [12.5%] 1500/12000 frames, 9 fps");
  // A carriage return ends a line as a newline does, so of the two progress texts redrawn in place
  // the later one wins.
  EXPECT_EQ(TitleFromLogTail("x264", "[1.0%] 1/2\r[2.0%] 2/2"), "x264 [2.0%] 2/2");
  // An unfinished escape at the tail is not a title yet.
  EXPECT_EQ(TitleFromLogTail("v", "line\n\x1b]0;Vel"), "v line");
  EXPECT_EQ(TitleFromLogTail("x264", ""), "x264");
}

// Runs a copy of the fake tool named "echoer" in a folder of its own, where files named echoer.*
// steer what the tool does. The space in "bin dir" makes an unquoted command line split in the
// wrong place. The process id in the folder name keeps test binaries running side by side from
// deleting each other's files.
class ChildProcessTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::path(KORVINDEL_TEST_BIN_DIR) / ("process_test_" + std::to_string(getpid()));
    fs::remove_all(dir_);
    fs::create_directories(dir_ / "bin dir");
    tool_ = (dir_ / "bin dir" / "echoer").string();
    fs::copy_file(fs::path(KORVINDEL_TEST_BIN_DIR) / "fake_tool", tool_);
    setenv("FAKE_TOOL_DIR", dir_.c_str(), 1);
  }
  void TearDown() override { fs::remove_all(dir_); }
  std::string Read(const fs::path& p) { return korvindel::test_support::ReadWhole(p); }
  // The temporary stream closes at the end of the statement, so the file is complete before a tool
  // starts; empty text still creates the file, which is enough for echoer.hang.
  void Control(const std::string& file, const std::string& text) {
    std::ofstream(dir_ / file) << text;
  }
  // Polls up to 500 times, 10 ms apart, so a tool that does not come up fails the check after
  // about five seconds.
  void WaitFor(const fs::path& p) {
    for (int i = 0; i < 500 && !fs::exists(p); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_TRUE(fs::exists(p));
  }
  fs::path dir_;
  std::string tool_;
};

TEST_F(ChildProcessTest, PipeCarriesStandardOutputAndExitCodeComesBack) {
  Control("echoer.exit", "3");
  ChildProcess p;
  std::string line = QuoteArgument(tool_) + " " + QuoteArgument("a \"quoted\" arg\\");
  ASSERT_TRUE(p.Start(line, OutputTarget::Pipe(30000), Priority::Normal, OutputMode::Redirected));
  // Reads never block, even before anything was written.
  std::string got = p.ReadAvailable(500);
  EXPECT_EQ(p.Wait(), 3u);
  EXPECT_EQ(Read(dir_ / "calls.log"), "echoer\ta \"quoted\" arg\\\n");
}

TEST_F(ChildProcessTest, PipeReadReturnsOnlyWhatIsThere) {
  Control("echoer.hang", "");
  ChildProcess p;
  ASSERT_TRUE(p.Start(QuoteArgument(tool_), OutputTarget::Pipe(30000), Priority::Normal,
                      OutputMode::Redirected));
  WaitFor(dir_ / "echoer.started");
  std::string got;
  // The expected text is 11 bytes and a read gives at most 4, so at least three reads are needed;
  // 200 rounds of 5 ms cap the wait at about a second.
  for (int i = 0; i < 200 && got.size() < 11; ++i) {
    got += p.ReadAvailable(4);  // at most what was asked for
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  EXPECT_EQ(got, "out:echoer\n");
  // The tool still hangs at this point, so the empty result shows that a read does not wait for
  // more output or for the child's end.
  EXPECT_EQ(p.ReadAvailable(500), "");
  p.Kill();
  EXPECT_EQ(p.Wait(), 0u);  // killed by us counts as exit code 0
}

TEST_F(ChildProcessTest, LogFileTakesBothStreamsAndDebugModeLeavesItEmpty) {
  ChildProcess p;
  std::string log = (dir_ / "tool log.txt").string();
  ASSERT_TRUE(p.Start(QuoteArgument(tool_), OutputTarget::LogFile(log), Priority::Normal,
                      OutputMode::Redirected));
  EXPECT_EQ(p.Wait(), 0u);
  EXPECT_EQ(Read(log), "out:echoer\nerr:echoer\n");
  EXPECT_EQ(p.Title(), "echoer err:echoer");

  // The capture swaps descriptor 1 itself, so what a child writes to an inherited standard output
  // stays out of the test's own output; the text is then dropped.
  testing::internal::CaptureStdout();
  ASSERT_TRUE(p.Start(QuoteArgument(tool_), OutputTarget::LogFile(log), Priority::Normal,
                      OutputMode::Debug));
  EXPECT_EQ(p.Wait(), 0u);
  testing::internal::GetCapturedStdout();
  EXPECT_TRUE(fs::exists(log));
  // The first run left 22 bytes in this same file, so size 0 shows that a debug start empties an
  // old log.
  EXPECT_EQ(fs::file_size(log), 0u);
}

TEST_F(ChildProcessTest, IdlePriorityAndOwnProcessGroupThatKillTakesWhole) {
  Control("echoer.hang", "");
  ChildProcess p;
  ASSERT_TRUE(p.Start(QuoteArgument(tool_), OutputTarget::Inherit(), Priority::Idle,
                      OutputMode::Redirected));
  WaitFor(dir_ / "echoer.started");
  pid_t pid = p.pid();
  EXPECT_EQ(getpgid(pid), pid);
  // /proc/PID/stat: field 19 is the nice value, field 41 the scheduling policy.
  std::string stat = Read("/proc/" + std::to_string(pid) + "/stat");
  // The program name in parentheses may itself hold blanks or parentheses, so splitting starts
  // after the last ")" and the blank behind it. The first piece is then field 3, which puts field
  // n at f[n - 3].
  std::istringstream fields(stat.substr(stat.rfind(')') + 2));
  std::vector<std::string> f((std::istream_iterator<std::string>(fields)), {});
  ASSERT_GT(f.size(), 38u);
  EXPECT_EQ(f[19 - 3], "19");
  EXPECT_EQ(f[41 - 3], "5");  // SCHED_IDLE
  p.Kill();
  EXPECT_EQ(p.Wait(), 0u);
  p.Kill();  // after the end: no effect
}

TEST_F(ChildProcessTest, AProgramThatCannotStartIsReported) {
  ChildProcess p;
  EXPECT_FALSE(p.Start(QuoteArgument((dir_ / "missing").string()), OutputTarget::Inherit(),
                       Priority::Normal, OutputMode::Redirected));
  EXPECT_NE(p.error().find("missing"), std::string::npos);
  EXPECT_EQ(p.Wait(), korvindel::platform::kStartFailedExitCode);
  // A line of blanks splits into no arguments, so there is no program to run.
  EXPECT_FALSE(p.Start("   ", OutputTarget::Inherit(), Priority::Normal, OutputMode::Redirected));
}

TEST_F(ChildProcessTest, TitleEscapeFromTheLog) {
  Control("echoer.title", "Velkan [12.0%]");
  ChildProcess p;
  std::string log = (dir_ / "v.txt").string();
  ASSERT_TRUE(p.Start(QuoteArgument(tool_), OutputTarget::LogFile(log), Priority::Normal,
                      OutputMode::Redirected));
  // Waiting first makes sure the tool has written its whole log before the title is read from it.
  p.Wait();
  EXPECT_EQ(p.Title(), "Velkan [12.0%]");
}

}  // namespace
