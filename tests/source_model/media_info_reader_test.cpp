// ReadMediaInfo on small media that ffmpeg and x264 make here: a Matroska file with H.264, AC-3,
// a text subtitle and chapters, and a Blu-ray style .m2ts clip. Constant frame rate throughout,
// or the library gives no frame rate.
#include "korvindel/source/media_info_reader.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/support/test_support.h"

namespace korvindel::source {
namespace {

namespace fs = std::filesystem;

using test_support::RunQuiet;

// The media are made once for the whole suite, because each clip costs an ffmpeg run. Tests read
// the shared files and keep their results in a SourceInfo of their own.
class MediaInfoReaderTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // The process id in the folder name keeps test processes that run at the same time apart.
    dir_ = new fs::path(fs::temp_directory_path() / ("korvindel-mi-" + std::to_string(::getpid())));
    fs::create_directories(*dir_);
    // The temporary stream closes at the end of the statement, so the text is on disk before
    // ffmpeg reads it. With a time base of 1/1000, starts 0 and 1000 are the chapters at 0 and 1
    // second.
    std::ofstream(*dir_ / "chapters.txt") << ";FFMETADATA1\n"
                                             "[CHAPTER]\nTIMEBASE=1/1000\nSTART=0\nEND=1000\n"
                                             "[CHAPTER]\nTIMEBASE=1/1000\nSTART=1000\nEND=2000\n";
    std::ofstream(*dir_ / "subs.srt") << "1\n00:00:00,000 --> 00:00:01,000\nHola\n";
    // A non-ASCII name: the library must be set to UTF-8 to open it.
    mkv_ = new fs::path(*dir_ / "Película.mkv");
    test_support::MediaRecipe mkv;
    mkv.inputs = {(*dir_ / "subs.srt").string(), (*dir_ / "chapters.txt").string()};
    // Inputs 0 and 1 are the picture and sound of the recipe itself. The two files listed above
    // follow as 2 and 3, so changing their order means changing these numbers too.
    mkv.streams = {"-map", "0:v", "-map", "1:a", "-map", "2:s", "-map_chapters", "3"};
    mkv.codecs = {"-c:a",
                  "ac3",
                  "-b:a",
                  "640k",
                  "-ac",
                  "6",
                  "-c:s",
                  "srt",
                  "-metadata:s:a:0",
                  "language=eng",
                  "-metadata:s:s:0",
                  "language=spa",
                  "-metadata:s:s:0",
                  "title=Spanish FORCED"};
    // The result is kept and not asserted here. SetUp checks it before each test, so no test body
    // runs over media that were not made.
    ok_ = RunQuiet(test_support::MediaCommand(mkv, mkv_->string()));
    m2ts_ = new fs::path(*dir_ / "00001.m2ts");
    // The second clip is tried only if the first succeeded. Its 448k and "fra" differ from the
    // Matroska file, so a mix-up of the two would show.
    ok_ = ok_ && test_support::MakeSmallClip(
                     *m2ts_, {.audio_bitrate = "448k", .language = "fra", .m2ts = true});
  }
  static void TearDownTestSuite() {
    std::error_code ec;
    // The error_code form does not throw, so a file that cannot be removed does not break the
    // teardown.
    fs::remove_all(*dir_, ec);
    delete dir_;
    delete mkv_;
    delete m2ts_;
  }
  void SetUp() override { ASSERT_TRUE(ok_) << "ffmpeg could not make the test media"; }

  static fs::path* dir_;
  static fs::path* mkv_;
  static fs::path* m2ts_;
  static bool ok_;
};

fs::path* MediaInfoReaderTest::dir_ = nullptr;
fs::path* MediaInfoReaderTest::mkv_ = nullptr;
fs::path* MediaInfoReaderTest::m2ts_ = nullptr;
bool MediaInfoReaderTest::ok_ = false;

TEST_F(MediaInfoReaderTest, MatroskaTracksAndChapters) {
  SourceInfo s;
  s.isMkv = 1;
  const std::optional<std::string> chapters = ReadMediaInfo(mkv_->string(), s);
  // Asserted first because the next line reads the value, which is undefined for an empty
  // optional.
  ASSERT_TRUE(chapters.has_value());
  EXPECT_EQ(*chapters, "00:00:00.000\n00:00:01.000");
  EXPECT_EQ(s.noChapters, 0);
  EXPECT_EQ(s.generalCount, 1);
  EXPECT_GT(s.general[0].overallBitrate, 0);

  ASSERT_EQ(s.videoCount, 1);
  const TrackInfo::Video& v = s.video[0];
  // Matroska numbers its tracks in the order they were mapped: video 1, audio 2, subtitle 3.
  EXPECT_EQ(v.streamId, 1);
  EXPECT_EQ(v.format, "AVC");
  EXPECT_EQ(v.width, 320);
  EXPECT_EQ(v.height, 240);
  EXPECT_EQ(v.frameRate, "23.976");
  EXPECT_EQ(v.frameRateRatio, "24000/1001");
  EXPECT_EQ(v.scanType, "p");
  EXPECT_EQ(v.aspectRatio, "4:3");
  EXPECT_EQ(v.durationText, "00:00:02");
  // 48 frames at 24000/1001 last 2.002 seconds, and the audio may end slightly apart from that,
  // hence the tolerance.
  EXPECT_NEAR(v.durationMs, 2000, 50);
  EXPECT_EQ(v.frameCount, 48);

  ASSERT_EQ(s.audioCount, 1);
  const TrackInfo::Audio& a = s.audio[0];
  EXPECT_EQ(a.streamId, 2);
  EXPECT_EQ(a.format, "AC-3");
  EXPECT_EQ(a.bitrate, 640);
  EXPECT_EQ(a.hasCore, 0);
  EXPECT_EQ(a.languageCode, "eng");
  EXPECT_EQ(a.languageName, "English");
  EXPECT_EQ(a.channelsText, "6 ch");
  EXPECT_EQ(a.samplingRateText, "48.0 kHz");
  EXPECT_EQ(a.codecId, "A_AC3");

  ASSERT_EQ(s.subtitleCount, 1);
  const TrackInfo::Subtitle& t = s.subtitle[0];
  EXPECT_EQ(t.streamId, 3);
  EXPECT_EQ(t.format, "UTF-8");
  EXPECT_EQ(t.codecId, "S_TEXT/UTF8");
  EXPECT_EQ(t.languageCode, "spa");
  EXPECT_EQ(t.languageName, "Spanish");
  EXPECT_EQ(t.title, "Spanish FORCED");
  // The word FORCED in the title leads to the -1 mark, since a text subtitle has no count of
  // forced captions here.
  EXPECT_EQ(t.forcedCaptions, -1);
}

TEST_F(MediaInfoReaderTest, BlurayClipWithPlaylistLength) {
  SourceInfo s;
  s.playlist[1].durationText = "0:00:01";  // the title plays only the first second
  EXPECT_FALSE(ReadMediaInfo(m2ts_->string(), s).has_value());
  ASSERT_EQ(s.videoCount, 1);
  EXPECT_EQ(s.video[0].streamId, 4113);
  EXPECT_EQ(s.video[0].format, "AVC");
  // The length follows playlist row 1: 0:00:01 gives 1000 ms although the clip is longer.
  EXPECT_DOUBLE_EQ(s.video[0].durationMs, 1000.0);
  // One second holds about 24 frames, so more than 40 shows that the frame count still belongs to
  // the whole clip.
  EXPECT_GT(s.video[0].frameCount, 40);
  ASSERT_EQ(s.audioCount, 1);
  EXPECT_EQ(s.audio[0].streamId, 4352);  // 0x1100, as on a disc
  EXPECT_EQ(s.audio[0].bitrate, 448);
  EXPECT_EQ(s.audio[0].languageCode, "fra");
  EXPECT_EQ(s.subtitleCount, 0);
}

// The clip has one video stream, as the previous test shows. The second row is derived from the
// first when is3D is set: it takes the width, the id 4114 and the format MVC.
TEST_F(MediaInfoReaderTest, ThreeDimensionalTitleGetsTheDependentView) {
  SourceInfo s;
  s.is3D = 1;
  ReadMediaInfo(m2ts_->string(), s);
  ASSERT_EQ(s.videoCount, 2);
  EXPECT_EQ(s.video[1].streamId, 4114);
  EXPECT_EQ(s.video[1].format, "MVC");
  EXPECT_EQ(s.video[1].width, 320);
  // The rate is the base rate divided by 1.5 and cut to a whole number, so a base of 100 would
  // give 66.
  EXPECT_EQ(s.video[1].bitrate, static_cast<int>(s.video[0].bitrate / 1.5));
}

TEST_F(MediaInfoReaderTest, UnreadableFileLeavesTablesEmpty) {
  SourceInfo s;
  s.isMkv = 1;
  // No value comes back even with isMkv set. That tells an unread file from a Matroska file
  // without chapters, which gives an empty text.
  EXPECT_FALSE(ReadMediaInfo((*dir_ / "missing.mkv").string(), s).has_value());
  EXPECT_EQ(s.videoCount, 0);
  EXPECT_EQ(s.audioCount, 0);
  // The flag stays 0 because nothing was read that could show chapters to be absent.
  EXPECT_EQ(s.noChapters, 0);
}

}  // namespace
}  // namespace korvindel::source
