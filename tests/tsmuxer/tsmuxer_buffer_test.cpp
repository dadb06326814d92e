// Clips of the tsMuxeR stand-in at real disc rates, replayed through the system target decoder
// model: every stream of every clip must be whole in its decoder buffer by its decode time and
// no buffer may overflow. Sources are noisy pictures that x264 cannot compress below the rate.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/ts_buffer_model.h"
#include "tsmuxer_test_support.h"

namespace korvindel::tsmuxer::testing {
namespace {

namespace fs = std::filesystem;
using test_support::CheckBuffersOfFile;
using test_support::ClipReport;
using test_support::FormatReport;

// DTS-HD Master Audio as a disc carries it, built from a DTS core (FFmpeg has no DTS-HD
// encoder): each core frame followed by an extension substream of `extension_bytes` that holds
// a lossless asset's sync word. Not decodable past the core, but the layout and rate are what
// the muxer has to carry.
std::string DtsHdMasterAudioShaped(const std::string& core, size_t extension_bytes) {
  std::string out;
  for (size_t at = 0; at + 16 <= core.size();) {
    const auto byte = [&](size_t i) {
      return static_cast<uint32_t>(static_cast<uint8_t>(core[at + i]));
    };
    // FSIZE: 14 bits after the sync word, the frame type, deficit count, CRC flag and blocks.
    const uint32_t bits = (byte(5) << 16) | (byte(6) << 8) | byte(7);
    const size_t frame = ((bits >> 4) & 0x3FFF) + 1;
    if (frame < 96 || at + frame > core.size()) break;
    out += core.substr(at, frame);
    // Sync, user byte, index 0, wide sizes: header size 15 (16 bytes), frame size - 1.
    const uint32_t size = static_cast<uint32_t>(extension_bytes - 1);
    std::string ext = {'\x64',
                       '\x58',
                       '\x20',
                       '\x25',
                       '\0',
                       static_cast<char>(0x20 | (15 >> 7)),
                       static_cast<char>(((15 & 0x7F) << 1) | (size >> 19)),
                       static_cast<char>(size >> 11),
                       static_cast<char>(size >> 3),
                       static_cast<char>((size & 0x07) << 5)};
    ext.resize(16, '\0');
    ext += std::string("\x41\xA2\x95\x47", 4);
    ext.resize(extension_bytes, '\0');
    out += ext;
    at += frame;
  }
  return out;
}

class TsMuxerBufferTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    media_ = fs::path(KORVINDEL_TEST_BIN_DIR) / "tsmuxer-rate-media";
    fs::create_directories(media_);
    // 8 s of 720p noise at 23.976 fps as the program encodes discs (level 4.1, VBV limits):
    // 36 Mbit/s peaking at 40 for Blu-ray, 22 peaking at 24 for AVCHD and each 3D view.
    const auto video = [&](const char* name, const char* rates) {
      const fs::path path = media_ / name;
      if (fs::exists(path)) return;
      RunCommand(
          "ffmpeg -v error -y -f lavfi -i testsrc2=size=1280x720:rate=24000/1001 "
          "-vf noise=alls=60:allf=t -t 8 -pix_fmt yuv420p -c:v libx264 -preset ultrafast " +
          std::string(rates) + " -x264-params keyint=24:bframes=2:force-cfr=1:level=4.1 -f h264 " +
          Quote(path.string()));
    };
    video("v40.h264", "-b:v 36M -maxrate 40M -bufsize 30M");
    video("v24.h264", "-b:v 22M -maxrate 24M -bufsize 24M");
    const auto audio = [&](const char* name, const char* args) {
      const fs::path path = media_ / name;
      if (fs::exists(path)) return;
      RunCommand("ffmpeg -v error -y -f lavfi -i sine=frequency=300:sample_rate=48000 -t 8 " +
                 std::string(args) + " " + Quote(path.string()));
    };
    audio("a640.ac3", "-ac 6 -c:a ac3 -b:a 640k");
    audio("a192.ac3", "-ac 2 -c:a ac3 -b:a 192k");
    audio("a.thd", "-ac 2 -strict -2 -c:a truehd -f truehd");
    audio("a.dts", "-ac 6 -strict -2 -c:a dca -b:a 1509k");
    audio("a71.wav", "-ac 8 -c:a pcm_s24le");
    audio("a20.wav", "-ac 2 -c:a pcm_s16le");
    const fs::path thd_ac3 = media_ / "a.thd+ac3";
    if (!fs::exists(thd_ac3)) {
      WriteText(thd_ac3, InterleaveTrueHdWithAc3(ReadText(media_ / "a.thd"),
                                                 ReadText(media_ / "a192.ac3"), 768));
    }
    const fs::path dtshd = media_ / "a.dtshd";
    if (!fs::exists(dtshd)) {
      // 5 kB of extension per 512-sample frame: about 3.8 Mbit/s on top of the core.
      WriteText(dtshd, DtsHdMasterAudioShaped(ReadText(media_ / "a.dts"), 5000));
    }
    const fs::path srt = media_ / "s.srt";
    if (!fs::exists(srt)) {
      std::string text;
      for (int i = 0; i < 7; ++i) {
        char cue[128];
        std::snprintf(cue, sizeof cue, "%d\r\n00:00:0%d,100 --> 00:00:0%d,900\r\nLine %d\r\n\r\n",
                      i + 1, i, i, i + 1);
        text += cue;
      }
      WriteText(srt, text);
    }
    const fs::path mvc = media_ / "m.job_0.264";
    if (!fs::exists(mvc)) WriteText(mvc, MakeSyntheticMvc(ReadText(media_ / "v24.h264")).combined);
  }

  void SetUp() override {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    work_ = fs::path(KORVINDEL_TEST_BIN_DIR) / "tsmuxer-rate-work" / info->name();
    fs::remove_all(work_);
    fs::create_directories(work_);
  }
  void TearDown() override { fs::remove_all(work_); }

  static std::string Media(const char* name) { return (media_ / name).string(); }

  static std::string Head(const char* mode) {
    return std::string("MUXOPT --no-pcr-on-video-pid --new-audio-pes ") + mode +
           " --vbr --auto-chapters=5 --vbv-len=500\n";
  }

  static std::string Subtitles() {
    return "S_TEXT/UTF8, \"" + Media("s.srt") +
           "\", font-name=\"Arial\", font-size=65, font-color=0x00ffffff, bottom-offset=24, "
           "font-border=5, text-align=center, video-width=1280, video-height=720, fps=23.976, "
           "lang=eng\n";
  }

  // Muxes `meta` into a folder and runs the model over each of `clips` (names in
  // BDMV/STREAM); every stream of each must pass.
  void MuxAndCheck(const std::string& meta, const std::vector<std::string>& clips,
                   size_t streams_in_first_clip) {
    const fs::path meta_path = work_ / "job.meta";
    WriteText(meta_path, meta);
    const fs::path out = work_ / "disc";
    const CommandResult run = RunCommand(Quote(TsMuxerPath()) + " " + Quote(meta_path.string()) +
                                         " " + Quote(out.string()));
    ASSERT_EQ(run.exit_code, 0) << run.out;
    for (const std::string& clip : clips) {
      const ClipReport report = CheckBuffersOfFile((out / "BDMV/STREAM" / clip).string());
      ASSERT_TRUE(report.ok) << clip << ": " << report.error;
      EXPECT_TRUE(report.Passed()) << clip << ": " << FormatReport(report);
      EXPECT_EQ(report.max_pcr_jitter_ticks, 0) << clip;
      EXPECT_LE(report.max_pcr_interval_ticks, 27000000 / 10) << clip;
      if (clip == clips.front()) {
        EXPECT_EQ(report.streams.size(), streams_in_first_clip);
      }
      // The leads, for the record of each run.
      std::printf("%s %s", clip.c_str(), FormatReport(report).c_str());
    }
  }

  static fs::path media_;
  fs::path work_;
};

fs::path TsMuxerBufferTest::media_;

TEST_F(TsMuxerBufferTest, BluRayAt40MbitWithSeveralAudioTracksAndSubtitles) {
  // The sources really run at disc rates (8 s): over 30 and 18 Mbit/s.
  ASSERT_GT(fs::file_size(Media("v40.h264")), 30000000u);
  ASSERT_GT(fs::file_size(Media("v24.h264")), 18000000u);
  MuxAndCheck(Head("--blu-ray") + "V_MPEG4/ISO/AVC, \"" + Media("v40.h264") +
                  "\", fps=23.976\n"
                  "A_AC3, \"" +
                  Media("a640.ac3") + "\", lang=eng\nA_AC3, \"" + Media("a640.ac3") +
                  "\", lang=fre\nA_AC3, \"" + Media("a.thd+ac3") + "\", lang=eng\nA_DTS, \"" +
                  Media("a.dts") + "\", lang=ger\n" + Subtitles(),
              {"00000.m2ts"}, 6);
}

TEST_F(TsMuxerBufferTest, BluRayWithDtsHdMasterAudio) {
  MuxAndCheck(Head("--blu-ray") + "V_MPEG4/ISO/AVC, \"" + Media("v24.h264") +
                  "\", fps=23.976\nA_DTS, \"" + Media("a.dtshd") + "\", lang=eng\nA_AC3, \"" +
                  Media("a640.ac3") + "\", lang=eng\n",
              {"00000.m2ts"}, 3);
}

TEST_F(TsMuxerBufferTest, BluRayAt40MbitWithLpcmSevenOneTwentyFourBit) {
  MuxAndCheck(Head("--blu-ray") + "V_MPEG4/ISO/AVC, \"" + Media("v40.h264") +
                  "\", fps=23.976\nA_LPCM, \"" + Media("a71.wav") + "\", lang=eng\n",
              {"00000.m2ts"}, 2);
}

TEST_F(TsMuxerBufferTest, AvchdAt24MbitWithAudioTracksAndSubtitles) {
  MuxAndCheck(Head("--avchd") + "V_MPEG4/ISO/AVC, \"" + Media("v24.h264") +
                  "\", fps=23.976\nA_AC3, \"" + Media("a640.ac3") + "\", lang=eng\nA_LPCM, \"" +
                  Media("a20.wav") + "\", lang=fre\nA_AC3, \"" + Media("a.thd+ac3") +
                  "\", lang=eng\n" + Subtitles(),
              {"00000.m2ts"}, 5);
}

TEST_F(TsMuxerBufferTest, ThreeDimensionalPairKeepsBothClipsAhead) {
  const std::string mvc = Media("m.job_0.264");
  MuxAndCheck(Head("--blu-ray") + "V_MPEG4/ISO/MVC, \"" + mvc +
                  "\", subTrack=1\nV_MPEG4/ISO/AVC, \"" + mvc + "\", subTrack=2\nA_AC3, \"" +
                  Media("a640.ac3") + "\", lang=eng\n" + Subtitles(),
              {"00000.m2ts", "00001.m2ts"}, 3);
}

}  // namespace
}  // namespace korvindel::tsmuxer::testing
