// The software runtime as the SDK dispatcher loads it: sessions, and MVC pairs decoded by the
// decode core into both views.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "mfxsw/h264_syntax.h"
#include "mvccore/mvc_decode_core.h"
#include "tests/mvc/mvc_media.h"

namespace {

using mvc_media::ts::ScratchDir;

TEST(SoftwareRuntime, ServesSoftwareAndRefusesHardware) {
  mfxVersion wanted{};
  wanted.Major = 1;
  wanted.Minor = 7;
  mfxSession session = nullptr;
  EXPECT_EQ(MFXInit(MFX_IMPL_HARDWARE_ANY, &wanted, &session), MFX_ERR_UNSUPPORTED);
  ASSERT_EQ(MFXInit(MFX_IMPL_SOFTWARE, &wanted, &session), MFX_ERR_NONE);
  mfxIMPL impl = 0;
  mfxVersion version{};
  EXPECT_EQ(MFXQueryIMPL(session, &impl), MFX_ERR_NONE);
  EXPECT_EQ(impl & 0xFF, MFX_IMPL_SOFTWARE);
  EXPECT_EQ(MFXQueryVersion(session, &version), MFX_ERR_NONE);
  EXPECT_EQ(version.Major, 1);
  EXPECT_GE(version.Minor, 7);
  // What a software runtime does not offer says so.
  mfxVideoParam vpp{};
  EXPECT_EQ(MFXVideoVPP_Init(session, &vpp), MFX_ERR_UNSUPPORTED);
  EXPECT_EQ(MFXClose(session), MFX_ERR_NONE);
}

class MvcDecodeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(mvc_media::MakeViews(dir.path(), &views));
    ASSERT_TRUE(mvc_media::MakePair(views, dir.path() / "pair", 3000));
  }
  // Runs the core up to an initialised decoder; the failure message, or "".
  std::string Prepare(mvccore::MvcDecodeCore& core, const std::string& prefix) {
    try {
      core.Open(prefix + ".avc.h264", prefix + ".mvc.h264");
      core.InitSession(1, 7);
      core.ParseHeader();
      core.InitDecoder();
    } catch (const mvccore::FatalError& e) {
      return e.what();
    }
    return "";
  }
  ScratchDir dir{"mvc_decode_test"};
  mvc_media::Views views;
};

TEST_F(MvcDecodeTest, DecodesBothViewsInTurn) {
  mvccore::MvcDecodeCore core(nullptr, "");
  ASSERT_EQ(Prepare(core, (dir.path() / "pair").string()), "");
  const mfxFrameInfo& fi = core.params().mfx.FrameInfo;
  EXPECT_EQ(fi.CropW, 320);
  EXPECT_EQ(fi.CropH, 240);
  EXPECT_EQ(fi.FrameRateExtN, 24000u);
  EXPECT_EQ(fi.FrameRateExtD, 1001u);
  int count[2] = {0, 0};
  double worst[2] = {99, 99};
  int expected_view = 0;
  while (mfxFrameSurface1* s = core.DecodeNextFrame()) {
    const int view = s->Info.FrameId.ViewId;
    ASSERT_EQ(view, expected_view) << "frame " << count[0] + count[1];
    expected_view ^= 1;
    ASSERT_LT(count[view], views.frames);
    const double psnr =
        mvc_media::Psnr(*s, views.Frame(view, count[view]), views.width, views.height);
    worst[view] = std::min(worst[view], psnr);
    ++count[view];
  }
  EXPECT_EQ(count[0], views.frames);
  EXPECT_EQ(count[1], views.frames);
  EXPECT_GT(worst[0], 30.0);
  EXPECT_GT(worst[1], 30.0);
}

TEST_F(MvcDecodeTest, RefusesWhatItCannotDecodeAtTheHeader) {
  // A dependent view that declares inter-view prediction, as real discs do.
  ASSERT_TRUE(mvc_media::MakePair(views, dir.path() / "iv", 3000, /*inter_view=*/true));
  mvccore::MvcDecodeCore core(nullptr, "");
  EXPECT_EQ(Prepare(core, (dir.path() / "iv").string()), mvccore::kHeaderMessage);

  // A "dependent view" that is plain AVC behind type-24 delimiters has no MVC header.
  std::vector<uint8_t> avc = mvc_media::ts::ReadBytes(dir.path() / "pair.avc.h264");
  for (const mfxsw::NalUnit& n : mfxsw::SplitNalUnits(avc.data(), avc.size()))
    if (n.type == 9) avc[n.start] = 24;
  ASSERT_TRUE(mvc_media::ts::WriteBytes(dir.path() / "plain.mvc.h264", avc));
  std::filesystem::copy_file(dir.path() / "pair.avc.h264", dir.path() / "plain.avc.h264");
  mvccore::MvcDecodeCore plain(nullptr, "");
  EXPECT_EQ(Prepare(plain, (dir.path() / "plain").string()), mvccore::kHeaderMessage);
}

}  // namespace
