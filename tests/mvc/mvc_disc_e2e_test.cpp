// A Blu-ray 3D title made from a real MVC pair, worked off by korvindel-cli in the
// "MVC (2D+3D .ISO)" mode: extraction, Velkan with the software runtime, tsMuxeR, and the
// image read back with libbluray and decoded again into both views.
#include <gtest/gtest.h>
#include <libbluray/bluray.h>
#include <libbluray/log_control.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "mvccore/mvc_decode_core.h"
#include "tests/mvc/mvc_media.h"
#include "tests/support/test_support.h"
#include "tests/tsmuxer/tsmuxer_test_support.h"

namespace {

namespace fs = std::filesystem;
namespace ts = korvindel::test_support;
using korvindel::tsmuxer::testing::Quote;
using korvindel::tsmuxer::testing::RunCommand;

// The payload of every PES packet of `pid` in a Blu-ray transport stream, in order.
std::vector<uint8_t> ElementaryStream(const uint8_t* bytes, int64_t size, int pid) {
  // Each packet is 192 bytes: 4 extra bytes, then a 188-byte transport packet that `t` points at.
  // A partial packet at the end is ignored.
  std::vector<uint8_t> es;
  for (int64_t p = 0; p + 192 <= size; p += 192) {
    const uint8_t* t = bytes + p + 4;
    // Skips packets without the 0x47 sync byte, of another PID or without payload. The PID's 13
    // bits span two bytes: 0x10 and 0x11 give 0x1011.
    if (t[0] != 0x47 || ((((t[1] & 0x1F) << 8) | t[2]) != pid) || !(t[3] & 0x10)) continue;
    size_t offset = 4;
    // An adaptation field precedes the payload: its length byte plus that many bytes, so a length
    // of 7 moves the offset from 4 to 12.
    if (t[3] & 0x20) offset += 1 + t[4];
    if (t[1] & 0x40) {  // a PES header starts here
      // The fixed PES header is 9 bytes, and its last one gives the length of the optional fields.
      // The check keeps that read inside the packet; with 5 optional bytes, 14 are skipped.
      if (offset + 9 > 188) continue;
      offset += 9 + t[offset + 8];
    }
    // The lengths come from the stream and can push the offset past the packet, in which case
    // nothing is appended.
    if (offset < 188) es.insert(es.end(), t + offset, t + 188);
  }
  return es;
}

// Gives each test its own sandbox and source views. MakeDisc turns the views into a 3D disc
// folder, and Cli runs the program on it.
class MvcDiscTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id keeps test processes running at the same time out of each other's folders.
    root_ = fs::path(KORVINDEL_TEST_BIN_DIR) / ("mvc-disc-e2e-" + std::to_string(getpid()));
    korvindel::test_support::MakeUserSandbox(root_);
    // Set before MakeViews, which reads them. A height of 180 is no multiple of 16, so the pair is
    // coded at 192 lines and cropped; 48 frames at 24000/1001 last about as long as the 2 seconds
    // of audio.
    views_.width = 320;
    views_.height = 180;
    views_.frames = 48;
    ASSERT_TRUE(mvc_media::MakeViews(root_ / "media", &views_));
  }
  void TearDown() override {
    if (std::getenv("KORVINDEL_KEEP_E2E") == nullptr) fs::remove_all(root_);
  }

  // A 3D Blu-ray folder by our tsMuxeR from a pair made by our encoder; its path.
  fs::path MakeDisc(const std::string& name, bool inter_view) {
    const fs::path media = root_ / "media";
    // The checks here are EXPECT because gtest's ASSERT cannot be used in a function that returns
    // a value. A failed step is recorded and the next ones still run.
    EXPECT_TRUE(mvc_media::MakePair(views_, media / name, 6000, inter_view));
    const fs::path audio = media / (name + ".ac3");
    const auto sound = RunCommand(
        "ffmpeg -v error -y -f lavfi -i sine=frequency=440:sample_rate=48000 -t 2 -ac 2 "
        "-c:a ac3 -b:a 192k " +
        Quote(audio.string()));
    EXPECT_EQ(sound.exit_code, 0) << sound.out;
    const fs::path meta = media / (name + ".meta");
    korvindel::tsmuxer::testing::WriteText(
        meta,
        "MUXOPT --no-pcr-on-video-pid --new-audio-pes --blu-ray --vbr --vbv-len=500\n"
        "V_MPEG4/ISO/MVC, \"" +
            (media / (name + ".mvc.h264")).string() +
            "\"\n"
            "V_MPEG4/ISO/AVC, \"" +
            (media / (name + ".avc.h264")).string() +
            "\"\n"
            "A_AC3, \"" +
            audio.string() + "\", lang=eng\n");
    const fs::path disc = media / name;
    const auto r = RunCommand(Quote(korvindel::tsmuxer::testing::TsMuxerPath()) + " " +
                              Quote(meta.string()) + " " + Quote(disc.string()));
    EXPECT_EQ(r.exit_code, 0) << r.out;
    return disc;
  }

  // The arguments reach the command line as given, so callers must quote paths themselves.
  static ts::CommandOutput Cli(const std::string& args) {
    return RunCommand(Quote(std::string(KORVINDEL_PROGRAM_DIR) + "/korvindel-cli") + " " + args);
  }

  fs::path root_;
  mvc_media::Views views_;
};

TEST_F(MvcDiscTest, StereoTitleIsReencodedByVelkanIntoA3DImage) {
  const std::string source = Quote(MakeDisc("STEREO_TRIP", false).string());
  ts::CommandOutput r = Cli("open " + source + " --mode3d mvc --bitrate 1200 --x264 ''");
  ASSERT_EQ(r.exit_code, 0) << r.out;
  r = Cli("--answer yes --answer yes add " + source + " --mode3d mvc --bitrate 1200 --x264 ''");
  ASSERT_EQ(r.exit_code, 0) << r.out;
  r = Cli("start");
  ASSERT_EQ(r.exit_code, 0) << r.out;
  EXPECT_NE(r.out.find("MVC ENCODER] Recode MVC 3D video using Velkan..."), std::string::npos)
      << r.out;
  const fs::path temp = root_ / "cache/Korvindel";
  // Whatever the finished job left in its temporary folder is reported entry by entry, without
  // ending the test.
  if (fs::exists(temp))
    for (const auto& e : fs::directory_iterator(temp)) ADD_FAILURE() << "left: " << e.path();

  const std::string iso = (root_ / "home/Korvindel/STEREO TRIP [2D+3D].ISO").string();
  bd_set_debug_mask(0);
  BLURAY* bd = bd_open(iso.c_str(), nullptr);
  ASSERT_NE(bd, nullptr) << iso << "\n" << r.out;
  const BLURAY_DISC_INFO* info = bd_get_disc_info(bd);
  ASSERT_NE(info, nullptr);
  EXPECT_EQ(info->content_exist_3D, 1);
  // libbluray allocates the buffer and the caller frees it. After a failed read the result is an
  // empty stream.
  const auto stream = [&](const char* clip, int pid) {
    void* data = nullptr;
    int64_t size = 0;
    std::vector<uint8_t> es;
    if (bd_read_file(bd, clip, &data, &size))
      es = ElementaryStream(static_cast<const uint8_t*>(data), size, pid);
    free(data);
    return es;
  };
  // The base view is in the first clip under PID 0x1011, the dependent view in the second under
  // 0x1012.
  ASSERT_TRUE(ts::WriteBytes(root_ / "back.avc.h264", stream("BDMV/STREAM/00000.m2ts", 0x1011)));
  ASSERT_TRUE(ts::WriteBytes(root_ / "back.mvc.h264", stream("BDMV/STREAM/00001.m2ts", 0x1012)));
  bd_close(bd);

  // Both views decode again, every frame, and still show the source views.
  mvccore::MvcDecodeCore core(nullptr, "");
  core.Open((root_ / "back.avc.h264").string(), (root_ / "back.mvc.h264").string());
  core.InitSession(1, 7);
  core.ParseHeader();
  core.InitDecoder();
  int count[2] = {0, 0};
  // 99 is what Psnr returns for identical pictures, so the minimum starts at the top.
  double worst[2] = {99, 99};
  while (mfxFrameSurface1* s = core.DecodeNextFrame()) {
    const int view = s->Info.FrameId.ViewId;
    // Stops before an index past the last source frame, for which Frame would return a zero-filled
    // picture.
    ASSERT_LT(count[view], views_.frames);
    worst[view] = std::min(worst[view], mvc_media::Psnr(*s, views_.Frame(view, count[view]),
                                                        views_.width, views_.height));
    ++count[view];
  }
  EXPECT_EQ(count[0], views_.frames);
  EXPECT_EQ(count[1], views_.frames);
  // The pictures went through two lossy encodes, so they are only close to the source: 30 dB is a
  // mean squared error of about 65.
  EXPECT_GT(worst[0], 30.0);
  EXPECT_GT(worst[1], 30.0);
}

// The disc differs from the other test's in its dependent view's subset SPS, which declares
// inter-view references. Adding the job still succeeds; the refusal comes when Velkan runs.
TEST_F(MvcDiscTest, InterViewPredictionFailsTheJobWithItsErrorLogEntry) {
  const std::string source = Quote(MakeDisc("REAL_DISC", true).string());
  ts::CommandOutput r =
      Cli("--answer yes --answer yes add " + source + " --mode3d mvc --bitrate 1200 --x264 ''");
  ASSERT_EQ(r.exit_code, 0) << r.out;
  r = Cli("start");
  EXPECT_EQ(r.exit_code, 2) << r.out;  // a job failed
  const std::string log = ts::ReadWhole(root_ / "cache/Korvindel/error_log.txt");
  EXPECT_NE(log.find("Velkan\""), std::string::npos) << log;
  EXPECT_NE(log.find("EXIT CODE     => 255 (0x000000FF)"), std::string::npos) << log;
  const std::string velkan_log =
      ts::ReadWhole(root_ / "cache/Korvindel/REAL DISC [2D+3D].job_0.Velkan_log.txt");
  EXPECT_NE(velkan_log.find("Velkan: Lunevault: Invalid or not suported stream header\n"),
            std::string::npos)
      << velkan_log;
  // No re-encoded video is left behind.
  for (const auto& e : fs::recursive_directory_iterator(root_ / "cache"))
    EXPECT_NE(e.path().extension(), ".264") << e.path();
}

}  // namespace
