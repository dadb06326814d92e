// The software runtime as the SDK dispatcher loads it: sessions, MVC pairs decoded by the
// decode core into both views, and how its encoder holds the caller's surfaces.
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
    return Prepare(core, prefix + ".avc.h264", prefix + ".mvc.h264");
  }
  std::string Prepare(mvccore::MvcDecodeCore& core, const std::string& avc,
                      const std::string& mvc) {
    try {
      core.Open(avc, mvc);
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

// MPEG-2 through the same calls: the header from the stream, every picture decoded.
TEST(SoftwareRuntime, DecodesMpeg2) {
  ScratchDir dir("mvc_runtime_mpeg2_test");
  mvc_media::Views views;
  ASSERT_TRUE(mvc_media::MakeViews(dir.path(), &views));
  const std::string es = (dir.path() / "v.m2v").string();
  ASSERT_EQ(mvc_media::ts::RunShell("ffmpeg -v error -y -f rawvideo -pix_fmt nv12 -s 320x240 "
                                    "-r 24000/1001 -i " +
                                    mvc_media::ts::ShellQuote(views.left.string()) +
                                    " -c:v mpeg2video -q:v 2 -g 12 -bf 2 -f mpeg2video " +
                                    mvc_media::ts::ShellQuote(es))
                .exit_code,
            0);
  std::vector<uint8_t> bytes = mvc_media::ts::ReadBytes(es);
  mfxVersion wanted{};
  wanted.Major = 1;
  wanted.Minor = 3;
  mfxSession session = nullptr;
  ASSERT_EQ(MFXInit(MFX_IMPL_SOFTWARE, &wanted, &session), MFX_ERR_NONE);
  mfxBitstream bs{};
  bs.Data = bytes.data();
  bs.DataLength = static_cast<mfxU32>(bytes.size());
  bs.MaxLength = bs.DataLength;
  mfxVideoParam par{};
  par.mfx.CodecId = MFX_CODEC_MPEG2;
  par.IOPattern = MFX_IOPATTERN_OUT_SYSTEM_MEMORY;
  ASSERT_EQ(MFXVideoDECODE_DecodeHeader(session, &bs, &par), MFX_ERR_NONE);
  EXPECT_EQ(par.mfx.FrameInfo.CropW, 320);
  EXPECT_EQ(par.mfx.FrameInfo.CropH, 240);
  EXPECT_EQ(par.mfx.FrameInfo.FrameRateExtN, 24000u);
  EXPECT_EQ(par.mfx.FrameInfo.FrameRateExtD, 1001u);
  mfxFrameAllocRequest request{};
  ASSERT_EQ(MFXVideoDECODE_QueryIOSurf(session, &par, &request), MFX_ERR_NONE);
  mvccore::SysMemFrameAllocator allocator;
  ASSERT_EQ(allocator.Init(nullptr), MFX_ERR_NONE);
  mfxFrameAllocResponse response{};
  ASSERT_EQ(allocator.AllocFrames(&request, &response), MFX_ERR_NONE);
  mfxFrameSurface1 surface{};
  surface.Info = request.Info;
  ASSERT_EQ(allocator.LockFrame(response.mids[0], &surface.Data), MFX_ERR_NONE);
  ASSERT_EQ(MFXVideoDECODE_Init(session, &par), MFX_ERR_NONE);
  int frames = 0;
  double worst = 99;
  mfxBitstream* input = &bs;
  for (;;) {
    mfxFrameSurface1* out = nullptr;
    mfxSyncPoint sync = nullptr;
    const mfxStatus st = MFXVideoDECODE_DecodeFrameAsync(session, input, &surface, &out, &sync);
    if (st == MFX_ERR_MORE_DATA) {
      if (input == nullptr) break;
      input = nullptr;  // all of it was given: drain
      continue;
    }
    ASSERT_EQ(st, MFX_ERR_NONE);
    ASSERT_EQ(MFXVideoCORE_SyncOperation(session, sync, 1000), MFX_ERR_NONE);
    ASSERT_LT(frames, views.frames);
    worst = std::min(worst, mvc_media::Psnr(*out, views.Frame(0, frames), 320, 240));
    ++frames;
  }
  EXPECT_EQ(frames, views.frames);
  EXPECT_GT(worst, 30.0);
  MFXVideoDECODE_Close(session);
  allocator.FreeFrames(&response);
  MFXClose(session);
}

// The encoder reads the caller's surfaces in place: each view keeps the surface it was given
// locked until that view's next picture or the drain, so a caller that fills unlocked surfaces
// (as Velkan does) never overwrites a picture being encoded, and never runs out of them.
TEST(SoftwareRuntime, EncoderQueuesTwoPicturesPerViewAndGivesSurfacesBack) {
  ScratchDir dir("mvc_runtime_encode_test");
  mvc_media::Views views;
  ASSERT_TRUE(mvc_media::MakeViews(dir.path(), &views));
  mfxVersion wanted{};
  wanted.Major = 1;
  wanted.Minor = 7;
  mfxSession session = nullptr;
  ASSERT_EQ(MFXInit(MFX_IMPL_SOFTWARE, &wanted, &session), MFX_ERR_NONE);
  mfxVideoParam par{};
  par.IOPattern = MFX_IOPATTERN_IN_SYSTEM_MEMORY;
  mfxInfoMFX& m = par.mfx;
  m.CodecId = MFX_CODEC_AVC;
  m.CodecProfile = MFX_PROFILE_AVC_STEREO_HIGH;
  m.TargetUsage = 7;
  m.GopPicSize = 24;
  m.GopRefDist = 4;
  m.RateControlMethod = MFX_RATECONTROL_VBR;
  m.TargetKbps = 2000;
  m.MaxKbps = 4000;
  m.BufferSizeInKB = 500;
  m.FrameInfo.FourCC = MFX_FOURCC_NV12;
  m.FrameInfo.ChromaFormat = MFX_CHROMAFORMAT_YUV420;
  m.FrameInfo.Width = m.FrameInfo.CropW = static_cast<mfxU16>(views.width);
  m.FrameInfo.Height = m.FrameInfo.CropH = static_cast<mfxU16>(views.height);
  m.FrameInfo.FrameRateExtN = 24;
  m.FrameInfo.FrameRateExtD = 1;
  mfxFrameAllocRequest request{};
  ASSERT_EQ(MFXVideoENCODE_QueryIOSurf(session, &par, &request), MFX_ERR_NONE);
  // Two queued pictures for each view, one for the caller to fill.
  ASSERT_EQ(request.NumFrameMin, 5);
  ASSERT_EQ(MFXVideoENCODE_Init(session, &par), MFX_ERR_NONE);

  std::vector<uint8_t> out(4 << 20);
  mfxBitstream bs{};
  bs.Data = out.data();
  bs.MaxLength = static_cast<mfxU32>(out.size());
  int outputs = 0;
  const auto submit = [&](mfxFrameSurface1* s) {
    mfxSyncPoint sync = nullptr;
    const mfxStatus st = MFXVideoENCODE_EncodeFrameAsync(session, nullptr, s, &bs, &sync);
    bs.DataLength = 0;
    if (st == MFX_ERR_NONE) ++outputs;
    return st == MFX_ERR_NONE || st == MFX_ERR_MORE_DATA;
  };
  // Velkan's loop: each picture goes into a surface the runtime does not hold, and a pool of
  // the size asked for must never run dry, however far the views' encoders lag.
  constexpr int kPairs = 30;
  std::vector<std::vector<uint8_t>> pictures(request.NumFrameMin);
  std::vector<mfxFrameSurface1> surfaces(request.NumFrameMin);
  for (mfxFrameSurface1& s : surfaces) s.Info = m.FrameInfo;
  for (int k = 0; k < 2 * kPairs; ++k) {
    const int view = k % 2;
    mfxFrameSurface1* free = nullptr;
    int locked = 0;
    for (mfxFrameSurface1& s : surfaces) {
      if (s.Data.Locked != 0)
        ++locked;
      else if (free == nullptr)
        free = &s;
    }
    ASSERT_LE(locked, 4) << "picture " << k;
    ASSERT_NE(free, nullptr) << "picture " << k;
    const size_t slot = static_cast<size_t>(free - surfaces.data());
    pictures[slot] = views.Frame(view, (k / 2) % views.frames);
    free->Info.FrameId.ViewId = static_cast<mfxU16>(view);
    free->Data.Y = pictures[slot].data();
    free->Data.UV = pictures[slot].data() + size_t(views.width) * views.height;
    free->Data.Pitch = static_cast<mfxU16>(views.width);
    ASSERT_TRUE(submit(free));
    EXPECT_EQ(free->Data.Locked, 1);
  }
  for (int k = 0; k < kPairs && outputs < kPairs; ++k) ASSERT_TRUE(submit(nullptr));
  EXPECT_EQ(outputs, kPairs);  // one base/dependent pair per picture pair
  for (const mfxFrameSurface1& s : surfaces) EXPECT_EQ(s.Data.Locked, 0);
  EXPECT_EQ(MFXVideoENCODE_Close(session), MFX_ERR_NONE);
  MFXClose(session);
}

// Single-stream mode (the source plug-in's): the codec found by probing, or the MVC header
// when the dependent view is asked for.
TEST_F(MvcDecodeTest, SingleStreamModeProbesTheCodec) {
  const std::string m2v = (dir.path() / "v.m2v").string();
  ASSERT_EQ(mvc_media::ts::RunShell("ffmpeg -v error -y -f rawvideo -pix_fmt nv12 -s 320x240 "
                                    "-r 24000/1001 -i " +
                                    mvc_media::ts::ShellQuote(views.left.string()) +
                                    " -c:v mpeg2video -q:v 2 -f mpeg2video " +
                                    mvc_media::ts::ShellQuote(m2v))
                .exit_code,
            0);
  struct Case {
    std::string file;
    int view;
    mfxU32 codec;
    int frames[2];
  } cases[] = {
      {(dir.path() / "pair.avc.h264").string(), 0, MFX_CODEC_AVC, {24, 0}},
      {m2v, 0, MFX_CODEC_MPEG2, {24, 0}},
      {(dir.path() / "pair.3d.h264").string(), 1, MFX_CODEC_AVC, {24, 24}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    std::string message;
    mvccore::MvcDecodeCore core([&](const std::string& m) { message = m; }, "Lunevault: ");
    core.CheckParameters();
    core.Open(c.file, "");
    core.InitSession(1, 3);
    core.ParseHeader(c.view);
    core.InitDecoder();
    EXPECT_EQ(core.params().mfx.CodecId, c.codec);
    int count[2] = {0, 0};
    while (mfxFrameSurface1* f = core.DecodeNextFrame()) ++count[f->Info.FrameId.ViewId & 1];
    EXPECT_EQ(count[0], c.frames[0]);
    EXPECT_EQ(count[1], c.frames[1]);
    EXPECT_EQ(message, "");
  }
  // Nothing any decoder knows: the header message; a missing file: the plug-in's own text.
  ASSERT_TRUE(mvc_media::ts::WriteBytes(dir.path() / "noise.bin", std::vector<uint8_t>(5000, 7)));
  mvccore::MvcDecodeCore noise(nullptr, "Lunevault: ");
  EXPECT_EQ(Prepare(noise, (dir.path() / "noise.bin").string(), ""), mvccore::kHeaderMessage);
  mvccore::MvcDecodeCore missing(nullptr, "Lunevault: ");
  EXPECT_EQ(Prepare(missing, (dir.path() / "none").string(), ""),
            "Lunevault: Can't open Source File");
}

}  // namespace
