/*
 * Checks the rules that turn the texts MediaInfo reports into the fields of a SourceInfo. Most of
 * them are small functions from text to value, where odd or empty text gives a neutral result such
 * as 0 or an empty string. The later tests work on a whole SourceInfo: the timing is weighed
 * against the playlist rows, a 3D source gets its second view, and a source is cleared for the
 * next one. FixedText is tested here too, since its cut must respect multi-byte characters.
 */
#include "korvindel/source/media_info_fields.h"

#include <gtest/gtest.h>

#include <string>

namespace korvindel::source {
namespace {

// Reading stops at the first character that is no digit, so the hex form is never looked at. Text
// that does not start with a digit gives 0.
TEST(StreamIdFromText, TakesTheNumberBeforeTheHexForm) {
  EXPECT_EQ(StreamIdFromText("4113 (0x1011)"), 4113);
  EXPECT_EQ(StreamIdFromText("2"), 2);
  EXPECT_EQ(StreamIdFromText(""), 0);
  EXPECT_EQ(StreamIdFromText("(0x1011)"), 0);
  EXPECT_EQ(StreamIdFromText("abc"), 0);
}

TEST(PickLanguagePiece, TakesTheFirstPieceOfTheWantedLength) {
  struct Case {
    const char* text;
    LanguagePiece wanted;
    const char* expected;
  };
  const Case cases[] = {
      {"eng", LanguagePiece::kThreeLetters, "eng"},
      {"en", LanguagePiece::kThreeLetters, "en"},  // no "/": taken whole, converted later
      {"en / eng", LanguagePiece::kThreeLetters, "eng"},
      {"en / en", LanguagePiece::kThreeLetters, ""},
      {"English / English", LanguagePiece::kLongerThanThree, "English"},
      {"fr / French", LanguagePiece::kLongerThanThree, "French"},
      {"en / eng", LanguagePiece::kLongerThanThree, ""},
      {"", LanguagePiece::kThreeLetters, ""},
  };
  // The length test applies only to text with a "/" in it: "en / en" has no piece of three letters
  // and gives an empty result, while "en" alone passes.
  for (const Case& c : cases) {
    EXPECT_EQ(PickLanguagePiece(c.text, c.wanted), c.expected) << c.text;
  }
}

// Channels keep the number and "ch", a profile ends before the first " / ", and a duration loses
// its milliseconds. Text already in the short form comes through unchanged.
TEST(TextRules, CutChannelsProfileAndDuration) {
  EXPECT_EQ(ChannelsTextOf("6 channels"), "6 ch");
  EXPECT_EQ(ChannelsTextOf("8 ch"), "8 ch");
  EXPECT_EQ(FormatProfileOf("MA / Core"), "MA");
  EXPECT_EQ(FormatProfileOf("TrueHD"), "TrueHD");
  EXPECT_EQ(FormatProfileOf("Layer 3"), "Layer 3");
  EXPECT_EQ(DurationTextOf("01:54:33.123"), "01:54:33");
  EXPECT_EQ(DurationTextOf(""), "");
}

TEST(FrameRateRatioOf, MatchesOnlyTheExactTexts) {
  EXPECT_EQ(FrameRateRatioOf("23.976"), "24000/1001");
  EXPECT_EQ(FrameRateRatioOf("24.000"), "24/1");
  EXPECT_EQ(FrameRateRatioOf("29.970"), "30000/1001");
  EXPECT_EQ(FrameRateRatioOf("59.940"), "60000/1001");
  EXPECT_EQ(FrameRateRatioOf("60.000"), "60/1");
  // The text is compared, not the number: "23.98" and "24" find nothing, and the caller has to
  // cope with an empty ratio.
  EXPECT_EQ(FrameRateRatioOf("23.98"), "");
  EXPECT_EQ(FrameRateRatioOf("24"), "");
}

TEST(ScanTypeOf, InterlacedFormsGiveI) {
  EXPECT_EQ(ScanTypeOf("Interlaced"), "i");
  EXPECT_EQ(ScanTypeOf("interlaced"), "i");
  EXPECT_EQ(ScanTypeOf("MBAFF"), "i");
  EXPECT_EQ(ScanTypeOf("PAFF"), "i");
  EXPECT_EQ(ScanTypeOf("Progressive"), "p");
  EXPECT_EQ(ScanTypeOf(""), "p");
  // "Interlaced" is accepted in two spellings but MBAFF only in capitals. Whatever is not
  // recognised, empty text included, counts as progressive.
  EXPECT_EQ(ScanTypeOf("mbaff"), "p");
}

TEST(ParseClockToMs, CountsWholeSecondsOnly) {
  // Seconds do count here, unlike in ParseClockToSeconds: 3600 + 3240 + 33 = 6873 seconds.
  EXPECT_DOUBLE_EQ(ParseClockToMs("1:54:33"), 6873000.0);
  EXPECT_DOUBLE_EQ(ParseClockToMs("01:54:33.999"), 6873000.0);
  EXPECT_DOUBLE_EQ(ParseClockToMs("2:00"), 7200000.0);  // pieces count from hours
  EXPECT_DOUBLE_EQ(ParseClockToMs(""), 0.0);
}

TEST(AudioBitratesOf, SplitsLosslessAndCoreRates) {
  struct Case {
    const char* bitrate;
    const char* profile;
    AudioBitrates expected;
  };
  // The expected values are the bitrate, the lossless bitrate and the core flag, with rates in
  // thousands of the input. In a pair, the first part is the lossless rate and the second the
  // core: "4608000 / 640000" gives 640 and 4608. A part that is missing or no number gives 0, yet
  // the slash alone is enough to set the core flag.
  const Case cases[] = {
      {"Variable / 1509000", "MA", {1509, 0, 1}},
      {"3500000", "MA", {1509, 3500, 1}},  // single value of a lossless track: core assumed
      {"2300000", "HRA", {1509, 2300, 1}},
      {"640000", "", {640, 0, 0}},
      {"4608000 / 640000", "TrueHD", {640, 4608, 1}},
      {"4608000 /", "", {0, 4608, 1}},
      {"", "", {0, 0, 0}},
  };
  for (const Case& c : cases) {
    const AudioBitrates got = AudioBitratesOf(c.bitrate, c.profile);
    EXPECT_EQ(got.bitrate, c.expected.bitrate) << c.bitrate;
    EXPECT_EQ(got.hdBitrate, c.expected.hdBitrate) << c.bitrate;
    EXPECT_EQ(got.hasCore, c.expected.hasCore) << c.bitrate;
  }
}

TEST(TitleMarksForced, AnyLetterCase) {
  EXPECT_TRUE(TitleMarksForced("Forced"));
  EXPECT_TRUE(TitleMarksForced("English FORCED subs"));
  EXPECT_TRUE(TitleMarksForced("Forzado"));
  EXPECT_FALSE(TitleMarksForced("Commentary"));
  EXPECT_FALSE(TitleMarksForced(""));
}

TEST(VideoTimingOf, ShortensToTheTitleAndJoinsPlaylists) {
  SourceInfo source;
  source.playlist[1].durationText = "1:54:33";
  VideoTiming t = VideoTimingOf(source, "23.976", "6900000", "165000");
  // The title lasts 6873 seconds, less than the 6900 reported, so the shorter value wins. In the
  // next case 6800 is already below it and stays.
  EXPECT_DOUBLE_EQ(t.durationMs, 6873000.0);
  EXPECT_DOUBLE_EQ(t.frameCount, 165000.0);  // left as MediaInfo gave it

  t = VideoTimingOf(source, "23.976", "6800000", "163000");
  EXPECT_DOUBLE_EQ(t.durationMs, 6800000.0);

  // The chosen single-clip playlist counts, not row 1.
  source.playlistNo = 3;
  source.playlist[3].durationText = "0:10:00";
  t = VideoTimingOf(source, "23.976", "6800000", "163000");
  EXPECT_DOUBLE_EQ(t.durationMs, 600000.0);

  // A joined playlist's length gives both the duration and the frame count.
  source.playlistNo = 0;
  source.joinPlaylist = 2;
  source.playlist[2].durationText = "2:00:00";
  // The reported 100 and 5 are ignored: two hours are 7200 seconds, and at 24 frames each that
  // makes 172800.
  t = VideoTimingOf(source, "24.000", "100", "5");
  EXPECT_DOUBLE_EQ(t.durationMs, 7200000.0);
  EXPECT_DOUBLE_EQ(t.frameCount, 172800.0);
}

TEST(AddDependentView, CopiesTheBaseViewAsMvc) {
  SourceInfo source;
  source.is3D = 1;
  source.videoCount = 1;
  source.video[0].streamId = 4113;
  source.video[0].format = "AVC";
  source.video[0].bitrate = 25001;
  source.video[0].width = 1920;
  // The new view is a copy of video[0] with the next stream id, the format MVC and two thirds of
  // the bitrate: 25001 * 2 / 3 gives 16667. The base view itself keeps its values.
  AddDependentView(source);
  EXPECT_EQ(source.videoCount, 2);
  EXPECT_EQ(source.video[1].streamId, 4114);
  EXPECT_EQ(source.video[1].format, "MVC");
  EXPECT_EQ(source.video[1].bitrate, 16667);
  EXPECT_EQ(source.video[1].width, 1920);
  EXPECT_EQ(source.video[0].format, "AVC");

  SourceInfo flat;
  // A source that is not marked as 3D must not gain a view.
  AddDependentView(flat);
  EXPECT_EQ(flat.videoCount, 0);
}

TEST(FixedText, CutsWithoutSplittingACharacter) {
  // One of the 8 bytes is for the closing zero, so 7 bytes of text fit.
  FixedText<8> text;
  text = "Bokm\xC3\xA5l!";  // 8 bytes: must drop the last, keep the two-byte character
  EXPECT_EQ(text.view(), "Bokm\xC3\xA5l");
  text = "Volap\xC3\xBCk";  // 7 bytes + zero would not fit; the cut falls inside "ü"
  EXPECT_EQ(text.view(), "Volap\xC3\xBC");
  FixedText<7> shorter;
  // Only 6 bytes fit now, which would end between the two bytes of the "ü", so the cut moves back
  // to 5.
  shorter = "Volap\xC3\xBCk";
  EXPECT_EQ(shorter.view(), "Volap");
}

TEST(ClearSource, KeepsTheLastOpenedFolder) {
  SourceInfo source;
  source.lastOpenedFolder = "/media/disc";
  source.videoCount = 2;
  source.mode3d = 10;
  source.playlist[4].playlistFile = "00004.mpls";
  // Everything goes back to its default except lastOpenedFolder; the checks sample a count, a mode
  // and a playlist row.
  ClearSource(source);
  EXPECT_EQ(source.lastOpenedFolder, "/media/disc");
  EXPECT_EQ(source.videoCount, 0);
  EXPECT_EQ(source.mode3d, 0);
  EXPECT_TRUE(source.playlist[4].playlistFile.empty());
}

}  // namespace
}  // namespace korvindel::source
