// Velkan as built, through the dispatcher and the software runtime: its texts, its argument
// checks, and a real MVC pair re-encoded and decoded again.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "korvindel/job/tool_progress.h"
#include "korvindel/shell/intel_sdk_report.h"
#include "mvccore/mvc_decode_core.h"
#include "platform/process.h"
#include "tests/mvc/mvc_media.h"
#include "velkan/command_line.h"

namespace {

namespace fs = std::filesystem;
namespace ts = korvindel::test_support;

// The tests here run the built program as a child process and judge it by its exit code, its
// standard output and the files it leaves. The directory comes from a macro set by the build.
const std::string kVelkan = std::string(KORVINDEL_PROGRAM_DIR) + "/Velkan";

// Quoting each argument keeps paths with spaces whole. Standard error is thrown away, so the exact
// comparisons of r.out see standard output alone.
ts::CommandOutput RunVelkan(const std::vector<std::string>& args) {
  std::string cmd = ts::ShellQuote(kVelkan);
  for (const std::string& a : args) cmd += " " + ts::ShellQuote(a);
  return ts::RunShell(cmd + " 2>/dev/null");
}

// Two arguments are too few for a run, yet this counts as a request for help: the exit code is 0,
// not the 255 of a failed run. With no hardware runtime the level reads 0.0 and the report ends
// after the verdict, without the driver tip.
TEST(Velkan, ShortCommandLinePrintsUsageAndCapabilities) {
  ts::CommandOutput r = RunVelkan({"a.h264", "b.h264"});
  EXPECT_EQ(r.exit_code, 0);
  const std::string expected = std::string(velkan::kBanner) + velkan::UsageText() +
                               "Intel Media SDK System Capabilities: \n\n"
                               "                                        SW     HW  \n"
                               "                      Max. API LEVEL   1.35    0.0 \n\n"
                               "Velkan requires API LEVEL 1.7 so runs on SW in this system :((\n";
  EXPECT_EQ(r.out, expected);
  // The name is relative, so this looks in the working directory that the child inherited from the
  // test.
  EXPECT_FALSE(fs::exists("a.h264"));
}

// Help › Intel Media SDK System Analyzer shows the real Velkan's report: software here.
TEST(Velkan, HelpMenuReportShowsTheSoftwareRuntime) {
  const korvindel::shell::IntelSdkReport report = korvindel::shell::IntelSdkCapabilityReport(
      true, korvindel::shell::IntelSdkEnvironment::System(KORVINDEL_PROGRAM_DIR));
  EXPECT_EQ(report.title, korvindel::shell::kIntelSdkTitle);
  EXPECT_NE(report.text.find("Max. API LEVEL   1.35    0.0 \n\n"
                             "Velkan requires API LEVEL 1.7 so runs on SW in this system :((\n"),
            std::string::npos)
      << report.text;
}

// Each test gets its own scratch directory with source views and an encoded pair made from them.
// MakePair takes a path prefix and leaves prefix.avc.h264 and prefix.mvc.h264, the two inputs of
// Velkan. A failed ASSERT in SetUp keeps the test body from running on missing media.
class VelkanRunTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(mvc_media::MakeViews(dir.path(), &views));
    ASSERT_TRUE(mvc_media::MakePair(views, dir.path() / "pair", 3000));
  }
  std::string P(const std::string& name) const { return (dir.path() / name).string(); }
  ts::ScratchDir dir{"velkan_test"};
  mvc_media::Views views;
};

TEST_F(VelkanRunTest, ArgumentErrorsInOrder) {
  const std::string avc = P("pair.avc.h264"), mvc = P("pair.mvc.h264"), out = P("out.264");
  // Each row spoils one argument and keeps the others good, so the message shows which check
  // stopped the run. "x24" has no leading number and reads as 0, which is why it shares its
  // message with "0". The target usages 0 and 8 are the nearest values outside the range.
  struct Case {
    std::vector<std::string> args;
    const char* message;
  } cases[] = {
      {{P("none"), mvc, "24", out, "1500", "4"}, "Can't open Source File AVC"},
      {{avc, P("none"), "24", out, "1500", "4"}, "Can't open Source File MVC"},
      {{avc, mvc, "x24", out, "1500", "4"}, "ERROR: num_frames parameter not specified"},
      {{avc, mvc, "0", out, "1500", "4"}, "ERROR: num_frames parameter not specified"},
      {{avc, mvc, "24", P("no/such/out.264"), "1500", "4"}, "Can't open Output File"},
      {{avc, mvc, "24", out, "0", "4"}, "ERROR: Bitrate parameter not specified"},
      {{avc, mvc, "24", out, "1500", "0"}, "ERROR: Invalid 'target_usage' value (valid range 1-7)"},
      {{avc, mvc, "24", out, "1500", "8"}, "ERROR: Invalid 'target_usage' value (valid range 1-7)"},
  };
  // An output buffer too small for one picture pair ends the run instead of asking forever.
  {
    // The last argument is the buffer size in kilobits: 8 makes a single kilobyte. The arguments
    // themselves are accepted, so this failure comes from the encoder, and -5 is the SDK's code
    // for an output buffer that is too small.
    ts::CommandOutput r = RunVelkan({avc, mvc, "24", out, "1500", "4", "60000", "8"});
    EXPECT_EQ(r.exit_code, 255);
    EXPECT_NE(r.out.find("Velkan: ERROR -> EncodeFrameAsync returns error = -5\n"),
              std::string::npos)
        << r.out;
    EXPECT_FALSE(fs::exists(out + ".partial"));
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    ts::CommandOutput r = RunVelkan(c.args);
    EXPECT_EQ(r.exit_code, 255);
    // Comparing the whole output proves that nothing but the banner and one message is printed
    // before the run ends.
    EXPECT_EQ(r.out, std::string(velkan::kBanner) + "Velkan: " + c.message + "\n");
    // Nothing that looks like a result is left, not even after the output was created.
    EXPECT_FALSE(fs::exists(out));
    EXPECT_FALSE(fs::exists(out + ".partial"));
  }
}

TEST_F(VelkanRunTest, ReencodesBothViews) {
  const std::string out = P("out.264");
  ts::CommandOutput r =
      RunVelkan({P("pair.avc.h264"), P("pair.mvc.h264"), "24abc", out, "1500", "3", "40000"});
  ASSERT_EQ(r.exit_code, 0) << r.out;
  EXPECT_FALSE(fs::exists(out + ".partial"));
  EXPECT_NE(r.out.find("Intel Media SDK Decoder Info: API LEVEL 1.35 - SW\n\n"
                       "Source Information:\n\n - Resolution:\t320x240\n"
                       " - Frame Rate:\t24000/1001 (23.976 fps)\n\n"),
            std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find(" - Buffer Size:\t30000 Kbits\n - Max Bitrate:\t40000 Kbps\n"
                       " - Bitrate:\t1500 Kbps\n - Tar. Usage:\t3\n\n"),
            std::string::npos);
  // The pipeline's reader sees the finished run in the log's tail.
  const std::string title = korvindel::platform::TitleFromLogTail("Velkan", r.out);
  // Searching backwards from position 0 can only match at the start, so this is a prefix test; the
  // speed that follows varies from run to run.
  EXPECT_EQ(title.rfind("Velkan [100.0%] 24/24 frames, ", 0), 0u) << title;
  auto progress = korvindel::job::ParseVelkanTitle(title);
  ASSERT_TRUE(progress);
  // The value counts tenths of a percent, so 100.0% is 1000.
  EXPECT_EQ(progress->value, 1000);
  EXPECT_NE(r.out.find("Velkan [100.0%] 24/24 frames, "), std::string::npos);

  // Decoded again by the runtime: both views, every frame, close to the source views.
  ASSERT_TRUE(mvc_media::SplitCombined(out, dir.path() / "again"));
  mvccore::MvcDecodeCore core(nullptr, "");
  // The session must be open before the header can be parsed, and the header gives the decoder
  // what it is initialised with, so these calls keep this order. DecodeNextFrame then hands out
  // surfaces until it returns null.
  core.Open(P("again.avc.h264"), P("again.mvc.h264"));
  core.InitSession(1, 7);
  core.ParseHeader();
  core.InitDecoder();
  int count[2] = {0, 0};
  // Each entry keeps the lowest PSNR of its view. A view with no frames would stay at 99 and pass
  // the quality check, so the frame counts below are needed as well.
  double worst[2] = {99, 99};
  while (mfxFrameSurface1* s = core.DecodeNextFrame()) {
    const int view = s->Info.FrameId.ViewId;
    // This stops the test before an extra decoded frame could index past the last source frame.
    ASSERT_LT(count[view], views.frames);
    worst[view] = std::min(worst[view], mvc_media::Psnr(*s, views.Frame(view, count[view]),
                                                        views.width, views.height));
    ++count[view];
  }
  EXPECT_EQ(count[0], 24);
  EXPECT_EQ(count[1], 24);
  EXPECT_GT(worst[0], 30.0);
  EXPECT_GT(worst[1], 30.0);
}

TEST_F(VelkanRunTest, InterViewPredictionEndsWithTheHeaderMessage) {
  ASSERT_TRUE(mvc_media::MakePair(views, dir.path() / "iv", 3000, /*inter_view=*/true));
  const std::string out = P("out.264");
  // Only the pair differs from an ordinary run: its second view is predicted from the first. The
  // decoder refuses that at the header, and the text must match letter for letter.
  ts::CommandOutput r = RunVelkan({P("iv.avc.h264"), P("iv.mvc.h264"), "24", out, "1500", "4"});
  EXPECT_EQ(r.exit_code, 255);
  EXPECT_NE(r.out.find("Velkan: Lunevault: Invalid or not suported stream header\n"),
            std::string::npos)
      << r.out;
  EXPECT_FALSE(fs::exists(out));
  EXPECT_FALSE(fs::exists(out + ".partial"));
}

// Full HD at a Blu-ray rate, checked by ffprobe (base view) and by PSNR (both views); a run
// that is stopped leaves neither the output nor its temporary file.
TEST(VelkanFullHd, ReencodesAtBluRayRates) {
  ts::ScratchDir dir("velkan_full_hd_test");
  mvc_media::Views views;
  // The size and frame count are set before MakeViews, which makes the pictures to fit them.
  views.width = 1920;
  views.height = 1080;
  views.frames = 48;
  ASSERT_TRUE(mvc_media::MakeViews(dir.path(), &views));
  ASSERT_TRUE(mvc_media::MakePair(views, dir.path() / "pair", 30000));
  const std::string avc = (dir.path() / "pair.avc.h264").string();
  const std::string mvc = (dir.path() / "pair.mvc.h264").string();
  const std::string out = (dir.path() / "out.264").string();

  // After 0.3 s timeout sends TERM. The run must still be busy then: one that had already finished
  // would return 0 and fail the first check below.
  ts::CommandOutput stopped =
      ts::RunShell("timeout -s TERM 0.3 " + ts::ShellQuote(kVelkan) + " " + ts::ShellQuote(avc) +
                   " " + ts::ShellQuote(mvc) + " 48 " + ts::ShellQuote(out) + " 20000 7");
  EXPECT_NE(stopped.exit_code, 0);
  EXPECT_FALSE(fs::exists(out));
  EXPECT_FALSE(fs::exists(out + ".partial"));

  ts::CommandOutput r = RunVelkan({avc, mvc, "48", out, "20000", "7"});
  ASSERT_EQ(r.exit_code, 0) << r.out;
  EXPECT_NE(r.out.find(" - Resolution:\t1920x1080\n"), std::string::npos);
  // The target is the rate of the whole stream, both views together: the planner sizes a
  // disc with it.
  const double kbps = fs::file_size(out) * 8.0 / (48 * 1001.0 / 24000) / 1000;
  EXPECT_GT(kbps, 20000 * 0.6) << kbps;
  EXPECT_LT(kbps, 20000 * 1.3) << kbps;
  ASSERT_TRUE(mvc_media::SplitCombined(out, dir.path() / "again"));
  // A second decoder, independent of the SDK, counts the frames by decoding them. H.264 codes
  // whole 16-line rows, 1088 lines here, so a height of 1080 also shows that the cropping was
  // written.
  const ts::CommandOutput probe = ts::RunShell(
      "ffprobe -v error -count_frames -show_entries stream=profile,width,height,nb_read_frames "
      "-of csv=p=0 " +
      ts::ShellQuote((dir.path() / "again.avc.h264").string()));
  EXPECT_EQ(probe.out, "High,1920,1080,48\n");
  mvccore::MvcDecodeCore core(nullptr, "");
  core.Open((dir.path() / "again.avc.h264").string(), (dir.path() / "again.mvc.h264").string());
  core.InitSession(1, 7);
  core.ParseHeader();
  core.InitDecoder();
  int count[2] = {0, 0};
  double worst[2] = {99, 99};
  while (mfxFrameSurface1* s = core.DecodeNextFrame()) {
    const int view = s->Info.FrameId.ViewId;
    ASSERT_LT(count[view], views.frames);
    worst[view] = std::min(worst[view], mvc_media::Psnr(*s, views.Frame(view, count[view]),
                                                        views.width, views.height));
    ++count[view];
  }
  EXPECT_EQ(count[0], 48);
  EXPECT_EQ(count[1], 48);
  EXPECT_GT(worst[0], 30.0);
  EXPECT_GT(worst[1], 30.0);
}

}  // namespace
