// The reader's assembly of rows, with the library's answers given as a table: covers what the
// generated media cannot carry (lossless audio with a core, more streams than the tables hold).
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <tuple>

#include "korvindel/source/media_info_reader.h"

namespace korvindel::source {
namespace {

// Stands in for the library behind the MediaProperties interface. The answers are looked up by
// stream kind, stream index and exact parameter name, so a row exists for the reader as soon as a
// test sets its fields, with no media file behind it.
class TableProperties : public MediaProperties {
 public:
  using Key = std::tuple<StreamKind, std::size_t, std::string>;
  std::map<Key, std::string> values;
  std::map<std::size_t, std::string> menu_names;

  void Set(StreamKind kind, std::size_t stream, const std::string& name, std::string value) {
    values[{kind, stream, name}] = std::move(value);
  }
  // A parameter that was never set gives an empty string, the same answer as one set to "". A test
  // can therefore leave fields out, and the reader has to treat both cases as "no value".
  std::string Get(StreamKind kind, std::size_t stream, const char* parameter) const override {
    auto it = values.find({kind, stream, parameter});
    return it == values.end() ? std::string() : it->second;
  }
  // Names by position exist for the first menu stream alone, where the chapter times live. Any
  // other kind or stream gets an empty name even if menu_names holds that index.
  std::string NameAt(StreamKind kind, std::size_t stream, std::size_t index) const override {
    if (kind != StreamKind::kMenu || stream != 0) return {};
    auto it = menu_names.find(index);
    return it == menu_names.end() ? std::string() : it->second;
  }
};

TEST(FillFromMediaInfo, BlurayClipRows) {
  TableProperties p;
  // The count of a kind is read from its stream 0, so audio below sets "2" on stream 0 and nothing
  // on stream 1.
  p.Set(StreamKind::kGeneral, 0, "StreamCount", "1");
  // Bits per second become whole kbps by truncation: 35123999 gives 35123, where rounding would
  // give 35124.
  p.Set(StreamKind::kGeneral, 0, "OverallBitRate", "35123999");
  p.Set(StreamKind::kVideo, 0, "StreamCount", "1");
  p.Set(StreamKind::kVideo, 0, "ID/String", "4113 (0x1011)");
  p.Set(StreamKind::kVideo, 0, "Duration/String3", "01:55:00.041");
  p.Set(StreamKind::kVideo, 0, "Duration", "6900041");
  p.Set(StreamKind::kVideo, 0, "FrameCount", "165436");
  p.Set(StreamKind::kVideo, 0, "FrameRate", "23.976");
  p.Set(StreamKind::kVideo, 0, "FrameRate/String", "23.976 (24000/1001) FPS");
  p.Set(StreamKind::kVideo, 0, "ScanType/String", "MBAFF");
  p.Set(StreamKind::kVideo, 0, "Format", "AVC");
  p.Set(StreamKind::kVideo, 0, "Width", "1920");
  p.Set(StreamKind::kVideo, 0, "Height", "1080");
  p.Set(StreamKind::kVideo, 0, "DisplayAspectRatio/String", "16:9");
  // An empty nominal rate must not end up as 0: the reader goes on to BitRate, and 28000500
  // becomes 28000.
  p.Set(StreamKind::kVideo, 0, "BitRate_Nominal", "");
  p.Set(StreamKind::kVideo, 0, "BitRate", "28000500");
  p.Set(StreamKind::kAudio, 0, "StreamCount", "2");
  p.Set(StreamKind::kAudio, 0, "ID/String", "4352 (0x1100)");
  // This stream has no Language/String3, so the two-letter code is all the reader can take. Stream
  // 1 below sets String3 and String1 instead, which covers the other pair of language fields.
  p.Set(StreamKind::kAudio, 0, "Language", "en");
  p.Set(StreamKind::kAudio, 0, "Language/String", "English");
  p.Set(StreamKind::kAudio, 0, "Format", "DTS");
  // Slash-separated values describe the lossless stream first and its core second. "MA / Core"
  // gives the profile "MA" and sets hasCore.
  p.Set(StreamKind::kAudio, 0, "Format_Profile", "MA / Core");
  // The pieces line up with the profile: "Variable" has no number, so hdBitrate stays 0, and
  // 1509000 becomes the core rate of 1509.
  p.Set(StreamKind::kAudio, 0, "BitRate", "Variable / 1509000");
  p.Set(StreamKind::kAudio, 0, "Channel(s)/String", "8 channels / 6 channels");
  p.Set(StreamKind::kAudio, 0, "BitDepth/String", "24 bits");
  p.Set(StreamKind::kAudio, 0, "Video_Delay", "-21");
  p.Set(StreamKind::kAudio, 1, "ID/String", "4353 (0x1101)");
  p.Set(StreamKind::kAudio, 1, "Language/String3", "fra");
  p.Set(StreamKind::kAudio, 1, "Language/String1", "French");
  p.Set(StreamKind::kAudio, 1, "Format", "AC-3");
  p.Set(StreamKind::kAudio, 1, "BitRate", "640000");
  // The sample depth arrives here under Resolution/String and in stream 0 under BitDepth/String.
  // Both must land in resolutionText.
  p.Set(StreamKind::kAudio, 1, "Resolution/String", "16 bits");
  p.Set(StreamKind::kAudio, 1, "dialnorm/String", "-27 dB");
  p.Set(StreamKind::kText, 0, "StreamCount", "1");
  p.Set(StreamKind::kText, 0, "ID/String", "4608 (0x1200)");
  p.Set(StreamKind::kText, 0, "Format", "PGS");
  // The title is the one hint of forced captions in this row. The mark expected for it is -1,
  // which SubtitleLine shows as a question and not as a count.
  p.Set(StreamKind::kText, 0, "Title", "Forzado");

  SourceInfo s;
  // Playlist rows count from 1. The length of the chosen title takes precedence over the clip's
  // own length when durationMs is worked out.
  s.playlist[1].durationText = "1:54:33";
  EXPECT_FALSE(FillFromMediaInfo(p, s).has_value());  // not Matroska: no chapter box text

  EXPECT_EQ(s.generalCount, 1);
  EXPECT_EQ(s.general[0].overallBitrate, 35123);
  ASSERT_EQ(s.videoCount, 1);
  const TrackInfo::Video& v = s.video[0];
  EXPECT_EQ(v.streamId, 4113);
  // The text keeps the clip's own time without its milliseconds, even though durationMs below
  // follows the playlist.
  EXPECT_EQ(v.durationText, "01:55:00");
  // 1:54:33 is 3600 + 3240 + 33 = 6873 seconds, not the 6900041 ms of the clip.
  EXPECT_DOUBLE_EQ(v.durationMs, 6873000.0);
  EXPECT_DOUBLE_EQ(v.frameCount, 165436.0);
  // The ratio is taken from the full text in brackets, so it stays whole although the text field
  // below loses its end.
  EXPECT_EQ(v.frameRateRatio, "24000/1001");
  EXPECT_EQ(v.frameRateText, "23.976 (24000/1");  // cut to its 16-byte field
  EXPECT_EQ(v.scanType, "i");
  EXPECT_EQ(v.bitrate, 28000);
  ASSERT_EQ(s.audioCount, 2);
  const TrackInfo::Audio& dts = s.audio[0];
  EXPECT_EQ(dts.languageCode, "en");  // two letters; the normalisation converts it
  EXPECT_EQ(dts.languageName, "English");
  EXPECT_EQ(dts.formatProfile, "MA");
  EXPECT_EQ(dts.hasCore, 1);
  EXPECT_EQ(dts.hdBitrate, 0);
  EXPECT_EQ(dts.bitrate, 1509);
  EXPECT_EQ(dts.channelsText, "8 ch");
  EXPECT_EQ(dts.resolutionText, "24 bits");
  EXPECT_EQ(dts.delayMs, -21);
  const TrackInfo::Audio& ac3 = s.audio[1];
  EXPECT_EQ(ac3.languageCode, "fra");
  EXPECT_EQ(ac3.languageName, "French");
  EXPECT_EQ(ac3.bitrate, 640);
  EXPECT_EQ(ac3.hasCore, 0);
  EXPECT_EQ(ac3.resolutionText, "16 bits");
  EXPECT_EQ(ac3.dialnormText, "-27 dB");
  ASSERT_EQ(s.subtitleCount, 1);
  EXPECT_EQ(s.subtitle[0].forcedCaptions, -1);
  EXPECT_EQ(s.subtitle[0].format, "PGS");
}

TEST(FillFromMediaInfo, ClampsCountsToTheTables) {
  TableProperties p;
  // These counts are above the table limits and no rows are set behind them. The reader must cut
  // the counts and fill the remaining rows from empty answers.
  p.Set(StreamKind::kGeneral, 0, "StreamCount", "9");
  p.Set(StreamKind::kVideo, 0, "StreamCount", "7");
  p.Set(StreamKind::kAudio, 0, "StreamCount", "33");
  p.Set(StreamKind::kText, 0, "StreamCount", "99");
  SourceInfo s;
  FillFromMediaInfo(p, s);
  EXPECT_EQ(s.generalCount, kMaxGeneral);
  EXPECT_EQ(s.videoCount, kMaxVideo);
  EXPECT_EQ(s.audioCount, kMaxAudio);
  EXPECT_EQ(s.subtitleCount, kMaxSubtitle);
}

TEST(FillFromMediaInfo, MatroskaChapters) {
  TableProperties p;
  p.Set(StreamKind::kMenu, 0, "Chapters_Pos_Begin", "3");
  // The end position is one past the last chapter: 3 to 5 covers the names at 3 and 4.
  p.Set(StreamKind::kMenu, 0, "Chapters_Pos_End", "5");
  p.menu_names[3] = "00:00:00.000";
  p.menu_names[4] = "00:05:12.345";
  SourceInfo s;
  s.isMkv = 1;
  // The times are joined by line breaks with none after the last. Comparing the optional with text
  // also fails if it holds no value.
  EXPECT_EQ(FillFromMediaInfo(p, s), "00:00:00.000\n00:05:12.345");
  EXPECT_EQ(s.noChapters, 0);

  TableProperties none;
  SourceInfo t;
  t.isMkv = 1;
  // A Matroska file without a menu gives an empty text, not a missing one, so the chapter box is
  // cleared, and noChapters records why.
  EXPECT_EQ(FillFromMediaInfo(none, t), "");
  EXPECT_EQ(t.noChapters, 1);
}

TEST(ReadMediaInfo, MissingLibraryStillAddsTheDependentView) {
  SetMediaInfoLibraryName("libkorvindel-no-such-mediainfo.so");
  EXPECT_EQ(BindMediaInfo(), -1);
  SourceInfo s;
  s.is3D = 1;
  s.isMkv = 1;
  EXPECT_FALSE(ReadMediaInfo("/nonexistent.m2ts", s).has_value());
  // The name is held outside the test, so it is set again before the checks to keep the missing
  // library from reaching later tests.
  SetMediaInfoLibraryName("");
  // The dependent view goes in row 1 even when no base view was read. Row 0 keeps its zero id, and
  // the count still becomes 2.
  EXPECT_EQ(s.videoCount, 2);
  EXPECT_EQ(s.video[0].streamId, 0);
  EXPECT_EQ(s.video[1].streamId, 4114);
  EXPECT_EQ(s.video[1].format, "MVC");
  EXPECT_EQ(s.audioCount, 0);
}

}  // namespace
}  // namespace korvindel::source
