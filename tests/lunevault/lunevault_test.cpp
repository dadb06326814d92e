// Lunevault through the script host: clip properties per view selector, the frame order of
// both views, the held base view of view −2, blank frames past the end, the linear-decoding
// error, and single-stream MPEG-2.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <string>

#include "avisynth/script_env.h"
#include "lunevault/lunevault_clip.h"
#include "tests/mvc/mvc_media.h"

namespace {

namespace fs = std::filesystem;
namespace ts = korvindel::test_support;
using avs::PClip;
using avs::PVideoFrame;

// Besides being loaded as the plugin, this path serves the last test as a source file that exists
// but holds no video.
const std::string kPlugin = std::string(KORVINDEL_PROGRAM_DIR) + "/Lunevault.so";

// PSNR of a YV12 frame against an NV12 source picture of the same size.
double Psnr(const PVideoFrame& f, const std::vector<uint8_t>& nv12, int w, int h) {
  double squared = 0;
  size_t count = 0;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x, ++count) {
      const double d = double(f->GetReadPtr(avs::kPlaneY)[y * f->GetPitch(avs::kPlaneY) + x]) -
                       nv12[size_t(w) * y + x];
      squared += d * d;
    }
  // NV12 keeps its chroma after the w * h luma bytes as U, V pairs, so a chroma row is also w
  // bytes long. The YV12 frame has separate U and V planes, each with its own pitch.
  const uint8_t* uv = nv12.data() + size_t(w) * h;
  // Each position adds a U and a V sample, hence the step of 2: at 320x240 the count ends at 76800
  // + 2 * 19200 = 115200.
  for (int y = 0; y < h / 2; ++y)
    for (int x = 0; x < w / 2; ++x, count += 2) {
      const double du = double(f->GetReadPtr(avs::kPlaneU)[y * f->GetPitch(avs::kPlaneU) + x]) -
                        uv[size_t(w) * y + 2 * x];
      const double dv = double(f->GetReadPtr(avs::kPlaneV)[y * f->GetPitch(avs::kPlaneV) + x]) -
                        uv[size_t(w) * y + 2 * x + 1];
      squared += du * du + dv * dv;
    }
  const double mse = squared / double(count);
  // Equal pictures would divide by zero, so they score 99. The 30 dB limit of the tests allows a
  // mean squared error of about 65, as 65025 / 65 is roughly 1000.
  return mse == 0 ? 99.0 : 10.0 * std::log10(255.0 * 255.0 / mse);
}

// Blank means luma 0 and both chroma planes 127, not 128. Only GetRowSize bytes of a row are read,
// so padding up to the pitch may hold anything.
bool IsBlank(const PVideoFrame& f) {
  for (int plane : {avs::kPlaneY, avs::kPlaneU, avs::kPlaneV})
    for (int y = 0; y < f->GetHeight(plane); ++y)
      for (int x = 0; x < f->GetRowSize(plane); ++x)
        if (f->GetReadPtr(plane)[y * f->GetPitch(plane) + x] != (plane == avs::kPlaneY ? 0 : 127))
          return false;
  return true;
}

class LunevaultTest : public ::testing::Test {
 protected:
  // Runs once for the suite, so the tests share one encoded pair and must leave its files as they
  // are.
  static void SetUpTestSuite() {
    dir_ = new ts::ScratchDir("lunevault");
    views_.frames = 12;
    ASSERT_TRUE(mvc_media::MakeViews(dir_->path(), &views_));
    ASSERT_TRUE(mvc_media::MakePair(views_, dir_->path() / "pair", 3000));
  }
  static void TearDownTestSuite() { delete dir_; }

  PClip Open(const std::string& call) {
    const std::string avc = (dir_->path() / "pair.avc.h264").string();
    const std::string mvc = (dir_->path() / "pair.mvc.h264").string();
    std::string script = "LoadPlugin(\"" + kPlugin + "\")\n" + call + "\n";
    // Searches from the start until no marker is left, so a path must not contain "@AVC" or "@MVC"
    // itself or the loop would not end.
    for (const auto& [from, to] : {std::pair<std::string, std::string>{"@AVC", avc}, {"@MVC", mvc}})
      for (size_t at; (at = script.find(from)) != std::string::npos;)
        script.replace(at, from.size(), to);
    return env_.RunScript(script, "t.avs").AsClip();
  }

  static ts::ScratchDir* dir_;
  static mvc_media::Views views_;
  avs::ScriptEnvironment env_;
};
ts::ScratchDir* LunevaultTest::dir_ = nullptr;
mvc_media::Views LunevaultTest::views_;

TEST_F(LunevaultTest, ClipPropertiesPerViewSelector) {
  // Selectors 2 and -2 deliver both views in turn, which doubles frame count and rate: 100 becomes
  // 200 and 24000 becomes 48000. The 5 shows that an unlisted selector counts as a single view.
  const struct {
    int view, frames;
    unsigned rate;
  } cases[] = {
      {0, 100, 24000}, {1, 100, 24000}, {2, 200, 48000}, {-2, 200, 48000}, {5, 100, 24000}};
  for (const auto& c : cases) {
    // The pair holds 12 frames, yet 100 are asked for: the clip's length follows the argument, not
    // the streams.
    const PClip clip = Open("Lunevault(\"@AVC\", \"@MVC\", 100, " + std::to_string(c.view) + ")");
    const avs::VideoInfo& vi = clip->GetVideoInfo();
    EXPECT_EQ(vi.num_frames, c.frames) << c.view;
    EXPECT_EQ(vi.fps_numerator, c.rate) << c.view;
    EXPECT_EQ(vi.fps_denominator, 1001u);
    EXPECT_EQ(vi.width, 320);
    EXPECT_EQ(vi.height, 240);
    EXPECT_TRUE(vi.IsYV12());
  }
  // The decoder's 16-row surfaces of a 1080-line picture make a 1080-line clip.
  mfxFrameInfo info{};
  info.Width = 1920;
  info.Height = 1088;
  info.FrameRateExtN = 24000;
  info.FrameRateExtD = 1001;
  EXPECT_EQ(lunevault::VideoInfoFor(info, 10, 2).height, 1080);
  info.Height = 544;
  EXPECT_EQ(lunevault::VideoInfoFor(info, 10, 0).height, 540);
}

TEST_F(LunevaultTest, BothViewsInOrderAndTheEnd) {
  const int n = views_.frames;
  for (int view : {2, -2}) {
    SCOPED_TRACE(view);
    // Two frames more than the pair holds per view: the last two are blank.
    const PClip clip = Open("Lunevault(\"@AVC\", \"@MVC\", " + std::to_string(n + 1) + ", " +
                            std::to_string(view) + ")");
    // Frames are requested strictly in order from 0, as the clip refuses anything else. With n =
    // 12 the clip has 26 frames: 0 to 23 carry pictures, 24 and 25 are blank.
    for (int i = 0; i < 2 * n; ++i) {
      const PVideoFrame f = clip->GetFrame(i, &env_);
      // View 2: base (left source) on even frames; −2: the dependent view first.
      const int source = (i % 2 == 0) == (view == 2) ? 0 : 1;
      // Two clip frames share one source index: frame 5 is picture 2 of the right source for view
      // 2, but of the left source for view -2.
      EXPECT_GT(Psnr(f, views_.Frame(source, i / 2), 320, 240), 30) << "frame " << i;
    }
    EXPECT_TRUE(IsBlank(clip->GetFrame(2 * n, &env_)));
    EXPECT_TRUE(IsBlank(clip->GetFrame(2 * n + 1, &env_)));
  }
}

TEST_F(LunevaultTest, OnlyLinearDecoding) {
  PClip clip = Open("Lunevault(\"@AVC\", \"@MVC\", 12, 0)");
  try {
    clip->GetFrame(5, &env_);
    ADD_FAILURE() << "frame 5 first";
  } catch (const avs::ScriptError& e) {
    EXPECT_STREQ(e.what(),
                 "Lunevault: ERROR -> Only linear decoding is allowed (current frame index = -1, "
                 "requested frame = 5).");
  }
  // The refused request must not move the position: it is still -1, so frame 0 is accepted as the
  // next one.
  EXPECT_GT(Psnr(clip->GetFrame(0, &env_), views_.Frame(0, 0), 320, 240), 30);
  try {
    // After frame 0 only frame 1 may follow; even repeating the current frame is an error.
    clip->GetFrame(0, &env_);
    ADD_FAILURE() << "frame 0 twice";
  } catch (const avs::ScriptError& e) {
    EXPECT_STREQ(e.what(),
                 "Lunevault: ERROR -> Only linear decoding is allowed (current frame index = 0, "
                 "requested frame = 0).");
  }
  // View 1 alone: the dependent view.
  clip = Open("Lunevault(SourceFileAVC=\"@AVC\", SourceFileMVC=\"@MVC\", NumFrames=12, ViewId=1)");
  EXPECT_GT(Psnr(clip->GetFrame(0, &env_), views_.Frame(1, 0), 320, 240), 30);
}

TEST_F(LunevaultTest, SingleStreamAndErrors) {
  const fs::path m2v = dir_->path() / "single.m2v";
  ASSERT_EQ(
      ts::RunShell("ffmpeg -v error -y -f rawvideo -pix_fmt nv12 -s 320x240 -r 24000/1001 -i " +
                   views_.left.string() + " -c:v mpeg2video -q:v 2 " + m2v.string())
          .exit_code,
      0);
  // An empty second file name selects single-stream decoding.
  const PClip clip = Open("Lunevault(\"" + m2v.string() + "\", \"\", 12, 0)");
  EXPECT_EQ(clip->GetVideoInfo().num_frames, 12);
  for (int i = 0; i < 12; ++i)
    EXPECT_GT(Psnr(clip->GetFrame(i, &env_), views_.Frame(0, i), 320, 240), 30) << i;

  // Turns the outcome into a string, so a call that wrongly succeeds shows up as a mismatch with
  // "no error". No frame is requested: these errors must come while the clip is being created.
  const auto error = [&](const std::string& call) {
    try {
      Open(call);
      return std::string("no error");
    } catch (const avs::ScriptError& e) {
      return std::string(e.what());
    }
  };
  EXPECT_EQ(error("Lunevault(\"/none.h264\", \"@MVC\", 12, 2)"),
            "Lunevault: Can't open Source File AVC\n(t.avs, line 2)");
  // Without a second file the message drops the "AVC" that the same failure carries for a pair.
  EXPECT_EQ(error("Lunevault(\"/none.h264\", \"\", 12, 0)"),
            "Lunevault: Can't open Source File\n(t.avs, line 2)");
  EXPECT_EQ(error("Lunevault(\"" + kPlugin + "\", \"\", 12, 0)"),
            "Lunevault: Invalid or not suported stream header\n(t.avs, line 2)");
}

}  // namespace
