// Velkan's pure parts: the progress line, the encode parameters and the texts built from them.
#include <gtest/gtest.h>

#include "velkan/command_line.h"
#include "velkan/progress.h"
#include "velkan/stereo_encoder.h"

namespace velkan {
namespace {

// Each row gives the frames done, the frames in total and the elapsed milliseconds. In the first,
// 1500 frames in 63.966 s make 23.45 fps, and the 10500 left need 447.76 s, cut down to 0:07:27.
// The percentage stops at 100.0 when 31 of 30 frames are done, a zero rate gives a zero eta, and
// the hours run past 24: 99999 frames at 0.1 fps need 999990 s, or 277:46:30.
TEST(VelkanProgress, LineAndTitle) {
  struct Case {
    uint32_t encoded, frames, elapsed_ms;
    const char* title;
  } cases[] = {
      {1500, 12000, 63966, "Velkan [12.5%] 1500/12000 frames, 23.45 fps, eta 0:07:27"},
      {24, 24, 2000, "Velkan [100.0%] 24/24 frames, 12.00 fps, eta 0:00:00"},
      {31, 30, 1000, "Velkan [100.0%] 31/30 frames, 31.00 fps, eta 0:00:00"},
      {0, 100, 5000, "Velkan [0.0%] 0/100 frames, 0.00 fps, eta 0:00:00"},
      {10, 100, 0, "Velkan [10.0%] 10/100 frames, 0.00 fps, eta 0:00:00"},  // no time yet
      {1, 100000, 10000, "Velkan [0.0%] 1/100000 frames, 0.10 fps, eta 277:46:30"},
  };
  for (const Case& c : cases) {
    const ProgressText text = FormatProgress(c.encoded, c.frames, c.elapsed_ms);
    EXPECT_EQ(text.title, c.title);
    // The carriage return without a newline lets the next progress line overwrite this one on a
    // terminal.
    EXPECT_EQ(text.line, std::string(c.title) + "\r");
  }
  EXPECT_EQ(TitleEscape("Velkan [1.0%]"), "\x1b]0;Velkan [1.0%]\x07");
}

// The buffer argument is in kilobits and the SDK field in kilobytes, so 30000 / 8 = 3750. The
// initial delay is nine tenths of that: 3375, or 2812 for 3125 after dropping the half. The output
// buffer holds 3072 bytes for each whole kilobyte, so 30007 ends at the same 11520000 as 30000.
TEST(VelkanEncodeParameters, BluRay3dLimitsFromTheArguments) {
  mfxFrameInfo decoded{};
  decoded.FourCC = MFX_FOURCC_NV12;
  decoded.CropW = 1920;
  decoded.CropH = 1080;
  decoded.FrameRateExtN = 24000;
  decoded.FrameRateExtD = 1001;
  struct Case {
    int max_kbps, buffer_kbit;
    mfxU16 buffer_kb, initial_kb;
    uint32_t output_bytes;
  } cases[] = {
      {60000, 30000, 3750, 3375, 11520000},
      {25000, 25000, 3125, 2812, 9600000},
      {60000, 30007, 3750, 3375, 11520000},  // rounded down to whole kilobytes
  };
  for (const Case& c : cases) {
    EncodeParameters p;
    BuildEncodeParameters(decoded, {18000, 4, c.max_kbps, c.buffer_kbit}, &p);
    const mfxInfoMFX& m = p.params.mfx;
    EXPECT_EQ(m.BufferSizeInKB, c.buffer_kb);
    EXPECT_EQ(m.InitialDelayInKB, c.initial_kb);
    EXPECT_EQ(m.MaxKbps, c.max_kbps);
    EXPECT_EQ(OutputBufferBytes(c.buffer_kbit), c.output_bytes);
    EXPECT_EQ(m.CodecProfile, MFX_PROFILE_AVC_STEREO_HIGH);
    EXPECT_EQ(m.CodecLevel, MFX_LEVEL_AVC_41);
    EXPECT_EQ(m.GopPicSize, 24);
    EXPECT_EQ(m.GopRefDist, 4);
    EXPECT_EQ(m.NumSlice, 6);
    EXPECT_EQ(p.params.NumExtParam, 2);
    EXPECT_EQ(p.params.ExtParam[0]->BufferId, MFX_EXTBUFF_MVC_SEQ_DESC);
    EXPECT_EQ(p.mvc.NumView, 2u);
    EXPECT_EQ(p.params.ExtParam[1]->BufferId, MFX_EXTBUFF_CODING_OPTION);
    // Switching CAVLC off selects CABAC entropy coding.
    EXPECT_EQ(p.options.CAVLC, MFX_CODINGOPTION_OFF);
    EXPECT_EQ(m.FrameInfo.CropW, 1920);
  }
  EncodeParameters p;
  BuildEncodeParameters(decoded, {18000, 4, 60000, 30000}, &p);
  // TargetBlock sees only the SDK parameters, so the 30000 Kbits in the text are the stored 3750
  // kilobytes times 8.
  EXPECT_EQ(TargetBlock(p.params),
            "Target Information:\n\n"
            " - Resolution:\t1920x1080\n"
            " - Frame Rate:\t24000/1001 (23.976 fps)\n"
            " - Codec:\tAVC, Level: 4.1, Profile: AVC Stereo High\n"
            " - Num Slice:\t6\n"
            " - Num Ref:\t4\n"
            " - GOP:\t\t24-4-0 Open\n"
            " - Buffer Size:\t30000 Kbits\n"
            " - Max Bitrate:\t60000 Kbps\n"
            " - Bitrate:\t18000 Kbps\n"
            " - Tar. Usage:\t4\n\n");
}

TEST(VelkanCapabilityReport, HardwareVerdictAndTip) {
  const auto version = [](mfxU16 major, mfxU16 minor) {
    mfxVersion v{};
    v.Major = major;
    v.Minor = minor;
    return v;
  };
  // A hardware level equal to the required 1.7 is enough for the HW verdict; 1.4 below falls back
  // to SW and adds the tip.
  const std::string hw = CapabilityReport(version(1, 35), version(1, 7));
  EXPECT_NE(hw.find("Max. API LEVEL   1.35    1.7 \n\n"), std::string::npos);
  EXPECT_NE(hw.find("runs on HW in this system :))\n"), std::string::npos);
  const std::string old = CapabilityReport(version(1, 35), version(1, 4));
  EXPECT_NE(old.find("runs on SW in this system :((\n"), std::string::npos);
  // The tip is exactly the last 55 characters, so this also fails if a newline follows it.
  EXPECT_EQ(old.substr(old.size() - 55), "           *** TIP: UPDATE Intel HD Graphics Driver ***");
  EXPECT_EQ(LeadingNumber("24abc"), 24);
  EXPECT_EQ(LeadingNumber("abc"), 0);
}

}  // namespace
}  // namespace velkan
