// End to end with the real x264 and mkvmerge: job records written straight into the store are
// worked off by korvindel-cli start. A two-pass job (its disc muxer stood in by a copy of the
// encoded stream into the output folder), a CRF job to Matroska (eac3to stood in by a copy of a
// pre-made AC3 stream), and a job stopped in its second pass and started again, which must
// give the same stream as the uninterrupted run.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "korvindel/job/job_queue.h"
#include "platform/process.h"
#include "platform/registry_store.h"
#include "tests/support/test_support.h"

namespace korvindel::job {
namespace {

namespace fs = std::filesystem;
using platform::ChildProcess;
using platform::OutputMode;
using platform::OutputTarget;
using platform::Priority;
using platform::QuoteArgument;

std::string Read(const fs::path& p) {
  return test_support::ReadWhole(p);
}

class EndToEnd : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    root_ = fs::path(KORVINDEL_TEST_BIN_DIR) / ("e2e_" + std::to_string(getpid()));
    fs::remove_all(root_);
    for (const char* d : {"config", "cache", "home", "prog", "control", "media", "out"})
      fs::create_directories(root_ / d);
    const fs::path prog = root_ / "prog";
    const fs::path fake = fs::path(KORVINDEL_TEST_BIN_DIR) / "fake_tool";
    const std::pair<const char*, fs::path> links[] = {{"x264/x264_x64", "/usr/bin/x264"},
                                                      {"x264/x264", "/usr/bin/x264"},
                                                      {"mkvtoolnix/mkvmerge", "/usr/bin/mkvmerge"},
                                                      {"tsMuxeR/1.10.6/tsMuxeR", fake},
                                                      {"eac3to/eac3to", fake}};
    for (const auto& [rel, target] : links) {
      fs::create_directories((prog / rel).parent_path());
      fs::create_symlink(target, prog / rel);
    }
    setenv("XDG_CONFIG_HOME", (root_ / "config").c_str(), 1);
    setenv("XDG_CACHE_HOME", (root_ / "cache").c_str(), 1);
    setenv("HOME", (root_ / "home").c_str(), 1);
    setenv("KORVINDEL_PROGRAM_DIR", prog.c_str(), 1);
    setenv("FAKE_TOOL_DIR", (root_ / "control").c_str(), 1);
    setenv("FAKE_EAC3TO_PREMADE", (root_ / "media").c_str(), 1);
    setenv("FAKE_TSMUXER_COPY", "1", 1);
    // Two seconds of constant-rate 1080p video with AC3 audio, and a separate AC3 stream.
    ASSERT_EQ(
        Run("ffmpeg -y -v error -f lavfi -i testsrc2=size=1920x1080:rate=24000/1001:duration=2"
            " -f lavfi -i sine=frequency=440:duration=2 -c:v libx264 -preset ultrafast"
            " -x264-params force-cfr=1 -pix_fmt yuv420p -c:a ac3 -f mpegts " +
            QuoteArgument((root_ / "media/clip.m2ts").string())),
        0u);
    ASSERT_EQ(Run("ffmpeg -y -v error -f lavfi -i sine=frequency=440:duration=2 -c:a ac3 " +
                  QuoteArgument((root_ / "media/premade.ac3").string())),
              0u);
  }
  static void TearDownTestSuite() {
    if (std::getenv("KORVINDEL_KEEP_E2E") == nullptr) fs::remove_all(root_);
  }

  static uint32_t Run(const std::string& command, std::string* output = nullptr) {
    ChildProcess p;
    std::string log = (root_ / "run.log").string();
    if (!p.Start(command, OutputTarget::LogFile(log), Priority::Normal, OutputMode::Redirected))
      return platform::kStartFailedExitCode;
    uint32_t code = p.Wait();
    if (output != nullptr) *output = Read(log);
    return code;
  }

  static std::string Cli() {
    return QuoteArgument((fs::path(KORVINDEL_PROGRAM_DIR) / "korvindel-cli").string()) + " start";
  }

  // Writes records into the store the CLI will read.
  static void StoreJobs(const std::vector<std::pair<int, JobRecord>>& jobs) {
    auto store = platform::RegistryStore::OpenDefault();
    ASSERT_NE(store, nullptr);
    JobQueue queue(store.get(), nullptr);
    queue.LoadQueue();
    for (const auto& [slot, record] : jobs) queue.slot(slot) = record;
    ASSERT_TRUE(queue.SaveQueue());
  }

  static JobState StoredState(int slot) {
    auto store = platform::RegistryStore::OpenDefault();
    JobQueue queue(store.get(), nullptr);
    queue.LoadQueue();
    return queue.StateOf(slot);
  }

  static JobRecord TwoPassJob(const std::string& name) {
    JobRecord j{};
    ClearRecord(j);
    j.state = static_cast<int32_t>(JobState::Pending);
    j.medium = 0;
    j.videoRate = 2000;
    j.frameCount = 48;
    SetText(j.videoCodec, "AVC");
    SetText(j.outputName, name);
    SetText(j.sourcePath, (root_ / "media/clip.m2ts").string());
    SetText(j.outputPath, (root_ / "out" / name).string());
    SetText(j.x264Fps, "24000/1001");
    SetText(j.fpsText, "23.976");
    SetText(j.audioCodecId, "A_AC3");
    SetText(j.audioLanguage, "eng");
    SetText(j.x264Preset, "veryfast");
    SetText(j.x264Tune, "none");
    // x264's multi-threaded rate control depends on timing; one thread makes the stream a
    // function of its input, so a resumed encode can be compared with an uninterrupted one.
    SetText(j.x264Extra, "--threads 1");
    j.videoTrackNo = 1;
    j.audioTrackNo = 2;
    return j;
  }

  // ffprobe's "codec,width,height,frames" line of each stream of a file.
  static std::string Probe(const fs::path& file) {
    std::string out;
    Run("ffprobe -v error -count_frames -show_entries "
        "stream=codec_name,width,height,nb_read_frames -of csv=p=0 " +
            QuoteArgument(file.string()),
        &out);
    return out;
  }

  static fs::path root_;
};

fs::path EndToEnd::root_;

TEST_F(EndToEnd, TwoPassAndCrfToMatroskaRunToFinished) {
  JobRecord mkv = TwoPassJob("CRFMKV");
  mkv.medium = 7;
  mkv.videoRate = 23;
  SetText(mkv.outputPath, (root_ / "out/CRFMKV.mkv").string());
  SetText(mkv.chapters, "00:00:00.000;00:00:01.000");
  StoreJobs({{0, TwoPassJob("REF")}, {1, mkv}});

  std::string output;
  ASSERT_EQ(Run(Cli(), &output), 0u) << output;
  EXPECT_NE(output.find("[STEP 1/3 - X264 PASS 1] Recode video using x264, 1st pass..."),
            std::string::npos)
      << output;
  EXPECT_NE(output.find("[STEP 1/3 - EAC3TO] Extract audio..."), std::string::npos);
  EXPECT_NE(output.find("[STEP 3/3 - MKVMERGE] Muxing audio/video/subs and creating MKV file..."),
            std::string::npos);
  // Finished jobs are not stored.
  EXPECT_EQ(StoredState(0), JobState::Empty);
  EXPECT_EQ(StoredState(1), JobState::Empty);

  EXPECT_EQ(Probe(root_ / "out/REF/ES.264"), "h264,1920,1080,48\n");
  std::string probed = Probe(root_ / "out/CRFMKV.mkv");
  EXPECT_EQ(probed.substr(0, probed.find('\n')), "h264,1920,1080,48") << probed;
  EXPECT_EQ(probed.substr(probed.find('\n') + 1, 3), "ac3") << probed;
  std::string chapters;
  Run("mkvextract " + QuoteArgument((root_ / "out/CRFMKV.mkv").string()) + " chapters --simple -",
      &chapters);
  EXPECT_NE(chapters.find("CHAPTER02=00:00:01.000"), std::string::npos) << chapters;
  // Nothing of either job is left in the temporary folder but the shared files.
  for (const auto& e : fs::directory_iterator(root_ / "cache/Korvindel"))
    ADD_FAILURE() << "left behind: " << e.path();
}

TEST_F(EndToEnd, StoppedInSecondPassResumesToTheSameStream) {
  ASSERT_TRUE(fs::exists(root_ / "out/REF/ES.264")) << "needs the uninterrupted run first";
  StoreJobs({{0, TwoPassJob("RESUME")}});
  const fs::path temp = root_ / "cache/Korvindel";
  ChildProcess cli;
  ASSERT_TRUE(cli.Start(Cli(), OutputTarget::LogFile((root_ / "stop.log").string()),
                        Priority::Normal, OutputMode::Redirected));
  const fs::path pass2 = temp / "RESUME.job_0.x264_pass2_log.txt";
  for (int i = 0; i < 6000 && !fs::exists(pass2); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  ASSERT_TRUE(fs::exists(pass2));
  kill(cli.pid(), SIGINT);
  EXPECT_EQ(cli.Wait(), 3u) << Read(root_ / "stop.log");
  EXPECT_EQ(StoredState(0), JobState::Stopped);
  EXPECT_TRUE(fs::exists(temp / "RESUME.job_0.stats"));
  EXPECT_FALSE(fs::exists(temp / "RESUME.job_0.264"));
  EXPECT_FALSE(fs::exists(root_ / "out/RESUME"));

  std::string output;
  ASSERT_EQ(Run(Cli(), &output), 0u) << output;
  // The first pass was skipped: its statistics were not written again.
  EXPECT_EQ(output.find("x264_x64 [", output.find("X264 PASS 1")),
            output.find("x264_x64 [", output.find("X264 PASS 2")))
      << output;
  EXPECT_FALSE(fs::exists(temp / "RESUME.job_0.stats"));  // cleaned up after the mux

  const std::string reference = Read(root_ / "out/REF/ES.264");
  EXPECT_GT(reference.size(), 1000u);
  EXPECT_TRUE(Read(root_ / "out/RESUME/ES.264") == reference);
}

}  // namespace
}  // namespace korvindel::job
