// Side-by-side and top-and-bottom jobs from a Blu-ray 3D folder made of a real MVC pair,
// worked off by korvindel-cli: eac3to, Debian's x264 reading the pipeline's script through
// our host and Lunevault, tsMuxeR or mkvmerge. The outputs are checked by ffprobe and
// ffmpeg's PSNR against the source views.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "korvindel/job/pgs_filters.h"
#include "tests/mvc/mvc_media.h"
#include "tests/support/test_support.h"
#include "tests/tsmuxer/tsmuxer_test_support.h"
#include "tools/tsmuxer/pgs_encoder.h"

namespace {

namespace fs = std::filesystem;
namespace ts = korvindel::test_support;
using korvindel::tsmuxer::testing::Quote;
using korvindel::tsmuxer::testing::RunCommand;

class StereoE2eTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = fs::path(KORVINDEL_TEST_BIN_DIR) / ("stereo-e2e-" + std::to_string(getpid()));
    korvindel::test_support::MakeUserSandbox(root_);
    views_.width = 320;
    views_.height = 240;
    views_.frames = 24;
    ASSERT_TRUE(mvc_media::MakeViews(root_ / "media", &views_));
  }
  void TearDown() override {
    if (std::getenv("KORVINDEL_KEEP_E2E") == nullptr) fs::remove_all(root_);
  }

  // A 3D Blu-ray folder by our tsMuxeR: the pair, an AC-3 tone and optionally a .sup.
  fs::path MakeDisc(const std::string& name, const fs::path& sup = {}) {
    const fs::path media = root_ / "media";
    EXPECT_TRUE(mvc_media::MakePair(views_, media / name, 6000));
    const fs::path audio = media / (name + ".ac3");
    EXPECT_EQ(RunCommand("ffmpeg -v error -y -f lavfi -i sine=frequency=440:sample_rate=48000 "
                         "-t 1 -ac 2 -c:a ac3 -b:a 192k " +
                         Quote(audio.string()))
                  .exit_code,
              0);
    std::string meta =
        "MUXOPT --no-pcr-on-video-pid --new-audio-pes --blu-ray --vbr --vbv-len=500\n"
        "V_MPEG4/ISO/MVC, \"" +
        (media / (name + ".mvc.h264")).string() + "\"\nV_MPEG4/ISO/AVC, \"" +
        (media / (name + ".avc.h264")).string() + "\"\nA_AC3, \"" + audio.string() +
        "\", lang=eng\n";
    if (!sup.empty()) meta += "S_HDMV/PGS, \"" + sup.string() + "\", fps=23.976, lang=eng\n";
    korvindel::tsmuxer::testing::WriteText(media / (name + ".meta"), meta);
    const fs::path disc = media / name;
    const auto r =
        RunCommand(Quote(korvindel::tsmuxer::testing::TsMuxerPath()) + " " +
                   Quote((media / (name + ".meta")).string()) + " " + Quote(disc.string()));
    EXPECT_EQ(r.exit_code, 0) << r.out;
    return disc;
  }

  static ts::CommandOutput Cli(const std::string& args) {
    return RunCommand(Quote(std::string(KORVINDEL_PROGRAM_DIR) + "/korvindel-cli") + " " + args);
  }

  // "width,height,frames" of the first video stream, and its first frame's stereo tag.
  static std::string Probe(const fs::path& file) {
    return RunCommand(
               "ffprobe -v error -select_streams v:0 -count_frames -show_entries "
               "stream=width,height,nb_read_frames -of csv=p=0 " +
               Quote(file.string()))
               .out +
           RunCommand(
               "ffprobe -v error -select_streams v:0 -read_intervals %+#1 -show_entries "
               "frame_tags=stereo_mode -of csv=p=0 " +
               Quote(file.string()))
               .out;
  }

  // PSNR (dB, luma and chroma) of the part `crop` of each frame of `file` against source
  // view `view` scaled to the part's size by ffmpeg; both decoded to raw frames first so
  // frames pair by index, not by time stamp. The worst frame's.
  // Frames `skip_first` to `skip_last` (a caption's) are left out.
  double WorstPsnr(const fs::path& file, const std::string& crop, int w, int h, int view,
                   int skip_first = -1, int skip_last = -1) {
    const fs::path a = root_ / "a.yuv", b = root_ / "b.yuv";
    const fs::path& raw = view == 0 ? views_.left : views_.right;
    EXPECT_EQ(RunCommand("ffmpeg -v error -y -i " + Quote(file.string()) + " -vf crop=" + crop +
                         " -fps_mode passthrough -pix_fmt yuv420p -f rawvideo " + Quote(a.string()))
                  .exit_code,
              0);
    EXPECT_EQ(RunCommand("ffmpeg -v error -y -f rawvideo -pix_fmt nv12 -s 320x240 -i " +
                         Quote(raw.string()) + " -vf scale=" + std::to_string(w) + ":" +
                         std::to_string(h) + ":flags=bilinear -pix_fmt yuv420p -f rawvideo " +
                         Quote(b.string()))
                  .exit_code,
              0);
    const std::vector<uint8_t> got = ts::ReadBytes(a), want = ts::ReadBytes(b);
    const size_t frame = size_t(w) * h * 3 / 2;
    EXPECT_EQ(got.size(), want.size());
    double worst = 99;
    for (size_t f = 0; f + frame <= std::min(got.size(), want.size()); f += frame) {
      const int index = static_cast<int>(f / frame);
      if (index >= skip_first && index <= skip_last) continue;
      double squared = 0;
      for (size_t i = 0; i < frame; ++i) {
        const double d = double(got[f + i]) - want[f + i];
        squared += d * d;
      }
      const double mse = squared / double(frame);
      worst = std::min(worst, mse == 0 ? 99.0 : 10 * std::log10(255.0 * 255.0 / mse));
    }
    return got.empty() ? 0 : worst;
  }

  fs::path root_;
  mvc_media::Views views_;
};

fs::path Largest(const fs::path& dir) {
  fs::path best;
  uintmax_t size = 0;
  for (const auto& e : fs::recursive_directory_iterator(dir))
    if (e.is_regular_file() && e.file_size() > size) {
      size = e.file_size();
      best = e.path();
    }
  return best;
}

TEST_F(StereoE2eTest, SideBySideToAvchdInTwoPasses) {
  const std::string source = Quote(MakeDisc("STEREO_TRIP").string());
  ts::CommandOutput r =
      Cli("--answer yes --answer yes add " + source + " --mode3d sbs --bitrate 3000 --x264 ''");
  ASSERT_EQ(r.exit_code, 0) << r.out;
  r = Cli("start");
  ASSERT_EQ(r.exit_code, 0) << r.out;
  EXPECT_NE(r.out.find("X264 PASS 2]"), std::string::npos) << r.out;

  const fs::path out = root_ / "home/Korvindel/STEREO TRIP [3DSBS]";
  ASSERT_TRUE(fs::exists(out)) << r.out;
  const fs::path video = Largest(out);
  // Two half-width views side by side, every frame, flagged as frame packing 3.
  const std::string probe = Probe(video);
  EXPECT_NE(probe.find("320,240,24\n"), std::string::npos) << probe;
  EXPECT_NE(probe.find("left_right"), std::string::npos) << probe;
  EXPECT_GT(WorstPsnr(video, "160:240:0:0", 160, 240, 0), 30);
  EXPECT_GT(WorstPsnr(video, "160:240:160:0", 160, 240, 1), 30);
  const fs::path temp = root_ / "cache/Korvindel";
  if (fs::exists(temp))
    for (const auto& e : fs::directory_iterator(temp)) ADD_FAILURE() << "left: " << e.path();
}

// A white box caption from 0.25 s to 0.75 s, sized for the 320x240 views, over the test
// picture's blue bar (dark in both views).
std::vector<uint8_t> CaptionSup() {
  korvindel::tsmuxer::PgsBitmap box;
  box.x = 172;
  box.y = 180;
  box.width = 20;
  box.height = 20;
  box.indices.assign(20 * 20, 1);
  box.palette = {{0, 0, 0, 0}, {255, 255, 255, 255}};
  std::vector<uint8_t> sup;
  korvindel::tsmuxer::PgsEncoder(320, 240).AddCaption(box, 22500, 67500, &sup);
  return sup;
}

TEST_F(StereoE2eTest, TopAndBottomWithCaptionsToMatroskaCrf) {
  const fs::path sup = root_ / "media/caption.sup";
  ASSERT_TRUE(ts::WriteBytes(sup, CaptionSup()));
  const std::string source = Quote(MakeDisc("STEREO_TRIP", sup).string());
  const std::string choices = " --mode3d tab --media 'MKV crf' --sub 0 --sub-target 1 --x264 ''";
  // No bitrate scan first (the question the subtitle choice asks).
  ts::CommandOutput r = Cli("--answer no --answer yes --answer yes add " + source + choices);
  ASSERT_EQ(r.exit_code, 0) << r.out;
  r = Cli("start");
  ASSERT_EQ(r.exit_code, 0) << r.out;
  EXPECT_NE(r.out.find("X264 CRF]"), std::string::npos) << r.out;

  const fs::path mkv = Largest(root_ / "home/Korvindel");
  ASSERT_EQ(mkv.extension(), ".mkv") << r.out;
  const std::string probe = Probe(mkv);
  EXPECT_NE(probe.find("320,240,24"), std::string::npos) << probe;
  EXPECT_NE(probe.find("top_bottom"), std::string::npos) << probe;
  // Each half-height view is its source view where no caption is ...
  EXPECT_GT(WorstPsnr(mkv, "320:120:0:0", 320, 120, 0, 6, 17), 30);
  EXPECT_GT(WorstPsnr(mkv, "320:120:0:120", 320, 120, 1, 6, 17), 30);
  // ... which shows in both halves from frame 6 to 17 (0.25 s to 0.75 s at 23.976 fps) only:
  // luma of the box's middle, at (182, 95) in the top half and (182, 215) in the bottom one.
  const fs::path yuv = root_ / "tab.yuv";
  ASSERT_EQ(RunCommand("ffmpeg -v error -y -i " + Quote(mkv.string()) +
                       " -fps_mode passthrough -pix_fmt yuv420p -f rawvideo " + Quote(yuv.string()))
                .exit_code,
            0);
  const std::vector<uint8_t> frames = ts::ReadBytes(yuv);
  const size_t frame = 320 * 240 * 3 / 2;
  ASSERT_EQ(frames.size(), 24 * frame);
  for (int n = 0; n < 24; ++n) {
    const bool shown = n >= 6 && n <= 17;
    for (int y : {95, 215}) {
      const int luma = frames[n * frame + y * 320 + 182];
      if (shown)
        EXPECT_GT(luma, 220) << "frame " << n << " row " << y;
      else
        EXPECT_LT(luma, 120) << "frame " << n << " row " << y;
    }
  }
}

}  // namespace
