/*
 * Pins the exact text that the formatters produce for track lines, title and disc listings,
 * counts, log headers and chapter files. Three small builders make the tracks, and the tests set
 * the rarer fields, such as an embedded core or dialnorm, on the result. Expected strings are
 * compared whole in most places, so a changed space or comma fails a test.
 */
#include "tools/eac3to/formatters.h"

#include <gtest/gtest.h>

namespace eac3to {
namespace {

// The width follows from a 16:9 picture: 1080 gives 1920 and 720 gives 1280.
Track Video(Codec c, int height, int num, int den, bool interlaced = false, Eye eye = Eye::kNone) {
  Track t;
  t.kind = TrackKind::kVideo;
  t.codec = c;
  t.video.width = height * 16 / 9;
  t.video.height = height;
  t.video.rate_num = num;
  t.video.rate_den = den;
  t.video.interlaced = interlaced;
  t.video.dar_num = 16;
  t.video.dar_den = 9;
  t.video.eye = eye;
  return t;
}

// channels counts the LFE, so 6 with lfe set reads as 5.1. A zero for bits or kbps stands for a
// value that is not known, and the line then leaves it out.
Track Audio(Codec c, const char* lang, int channels, bool lfe, int bits, int kbps, int rate) {
  Track t;
  t.kind = TrackKind::kAudio;
  t.codec = c;
  t.language = lang;
  t.audio.channels = channels;
  t.audio.lfe = lfe;
  t.audio.bits = bits;
  t.audio.bitrate_kbps = kbps;
  t.audio.sample_rate = rate;
  return t;
}

Track Subtitle(Codec c, const char* lang) {
  Track t;
  t.kind = TrackKind::kSubtitle;
  t.codec = c;
  t.language = lang;
  return t;
}

TEST(Formatters, TrackLinesReadAsTheListingsThatTheMainProgramParses) {
  Track ac3 = Audio(Codec::kAc3, "English", 6, true, 0, 640, 48000);
  ac3.audio.dialnorm_db = -27;
  Track pcm = Audio(Codec::kLpcm, "English", 6, true, 16, 0, 48000);
  Track ma = Audio(Codec::kDtsHdMa, "German", 6, true, 24, 0, 48000);
  Track thd = Audio(Codec::kTrueHd, "English", 8, true, 24, 0, 48000);
  // The fields are present, codec, channels, lfe, bits, kbps and sample rate, in that order. With
  // this core present the codec reads "TrueHD/AC3".
  thd.audio.core = {true, Codec::kAc3, 6, true, 0, 640, 48000};
  // An interlaced track stores its frame rate but is listed by field rate: 30000/1001 becomes
  // "1080i60 /1.001". An empty language drops its field together with the comma, and the TrueHD
  // line shows no bit depth although the track has 24.
  struct Case {
    Track track;
    const char* text;
  } cases[] = {
      {Video(Codec::kH264, 1080, 24000, 1001), "h264/AVC, 1080p24 /1.001 (16:9)"},
      {Video(Codec::kVc1, 1080, 24, 1), "VC-1, 1080p24 (16:9)"},
      {Video(Codec::kMpeg2, 1080, 30000, 1001, true), "MPEG2, 1080i60 /1.001 (16:9)"},
      {Video(Codec::kH264, 720, 50, 1), "h264/AVC, 720p50 (16:9)"},
      {Video(Codec::kH264, 1080, 24000, 1001, false, Eye::kLeft),
       "h264/AVC  (left eye), 1080p24 /1.001 (16:9)"},
      {Video(Codec::kMvc, 1080, 24000, 1001, false, Eye::kRight),
       "h264/MVC (right eye), 1080p24 /1.001 (16:9)"},
      {ac3, "AC3, English, 5.1 channels, 640kbps, 48kHz, dialnorm: -27dB"},
      {pcm, "RAW/PCM, English, 5.1 channels, 16 bits, 48kHz"},
      {ma, "DTS Master Audio, German, 5.1 channels, 24 bits, 48kHz"},
      {thd, "TrueHD/AC3, English, 7.1 channels, 48kHz"},
      {Audio(Codec::kEac3, "", 2, false, 0, 224, 48000), "E-AC3, 2.0 channels, 224kbps, 48kHz"},
      {Audio(Codec::kDtsHdHra, "French", 8, true, 24, 0, 96000),
       "DTS Hi-Res, French, 7.1 channels, 24 bits, 96kHz"},
      {Audio(Codec::kFlac, "", 2, false, 16, 0, 44100), "FLAC, 2.0 channels, 16 bits, 44.1kHz"},
      {Subtitle(Codec::kPgs, "German"), "Subtitle (PGS), German"},
      {Subtitle(Codec::kPgs, ""), "Subtitle (PGS)"},
      {Subtitle(Codec::kTextSrt, "English"), "Subtitle (SRT), English"},
  };
  for (const Case& c : cases) EXPECT_EQ(TrackDescription(c.track, ListingStyle::kTitle), c.text);
}

TEST(Formatters, CoreLinesCarryKbpsAndEndInKilohertz) {
  Track ma = Audio(Codec::kDtsHdMa, "German", 6, true, 24, 0, 48000);
  ma.audio.core = {true, Codec::kDts, 6, true, 24, 1509, 48000};
  EXPECT_EQ(CoreDescription(ma), "(core: DTS, 5.1 channels, 24 bits, 1509kbps, 48kHz)");
  Track thd = Audio(Codec::kTrueHd, "English", 8, true, 24, 0, 48000);
  thd.audio.core = {true, Codec::kAc3, 6, true, 0, 640, 48000};
  EXPECT_EQ(CoreDescription(thd), "(embedded: AC3, 5.1 channels, 640kbps, 48kHz)");
  // A track without a core gives an empty string, not empty brackets.
  EXPECT_EQ(CoreDescription(Audio(Codec::kAc3, "", 6, true, 0, 640, 48000)), "");
}

TEST(Formatters, TitleListingNumbersChaptersFirstAndIndentsCores) {
  Title title;
  // 6349 s is 3600 + 45 * 60 + 49. The extra half second must be cut off, not rounded up to
  // 1:45:50.
  title.duration_90k = int64_t{6349} * 90000 + 45000;  // 1:45:49.5
  // The listing shows just the number of chapters, so their times can all be zero.
  title.chapters_90k = std::vector<int64_t>(12, 0);
  title.tracks.push_back(Video(Codec::kH264, 1080, 24000, 1001));
  Track ma = Audio(Codec::kDtsHdMa, "German", 6, true, 24, 0, 48000);
  ma.audio.core = {true, Codec::kDts, 6, true, 24, 1509, 48000};
  title.tracks.push_back(ma);
  title.tracks.push_back(Subtitle(Codec::kPgs, "German"));
  // Chapters take number 1 and push the first track to 2. The core line belongs to the track above
  // it and uses up no number.
  std::vector<std::string> expected = {
      "M2TS, 1 video track, 1 audio track, 1 subtitle track, 1:45:49, 24p /1.001",
      "1: Chapters, 12 chapters",
      "2: h264/AVC, 1080p24 /1.001 (16:9)",
      "3: DTS Master Audio, German, 5.1 channels, 24 bits, 48kHz",
      "   (core: DTS, 5.1 channels, 24 bits, 1509kbps, 48kHz)",
      "4: Subtitle (PGS), German",
  };
  EXPECT_EQ(TitleListingLines(title), expected);

  // With the chapters gone their line disappears and the video track moves up to number 1. The
  // second audio track checks the plural in the summary.
  title.chapters_90k.clear();
  title.container = Container::kMkv;
  title.tracks.push_back(Audio(Codec::kAc3, "", 2, false, 0, 192, 48000));
  EXPECT_EQ(TitleListingLines(title)[0],
            "MKV, 1 video track, 2 audio tracks, 1 subtitle track, 1:45:49, 24p /1.001");
  EXPECT_EQ(TitleListingLines(title)[1], "1: h264/AVC, 1080p24 /1.001 (16:9)");
}

TEST(Formatters, DiscEntriesUseTheSingleAndMultiClipForms) {
  // 6873 s is 1:54:33. With a single clip, its name stands on the first line.
  DiscEntry one{"00800.mpls", {"00100"}, int64_t{6873} * 90000, 16, {}};
  // In the disc listing this six-channel track reads "multi-channel", where the title listing
  // above gives "5.1 channels".
  Track dts = Audio(Codec::kDtsHdMa, "English", 6, true, 0, 0, 48000);
  one.tracks = {Video(Codec::kH264, 1080, 24000, 1001), dts};
  std::vector<std::string> expected_one = {
      "1) 00800.mpls, 00100.m2ts, 1:54:33",
      "   - Chapters, 16 chapters",
      "   - h264/AVC, 1080p24 /1.001 (16:9)",
      "   - DTS Master Audio, English, multi-channel, 48kHz",
  };
  EXPECT_EQ(DiscEntryLines(1, one), expected_one);

  // Several clips move to a line of their own, joined by plus signs and without leading zeros, so
  // "00002" becomes 2. Zero chapters give no chapter line.
  DiscEntry many{"00801.mpls",
                 {"00130", "00131", "00002", "00132", "00004"},
                 7927 * 90000,
                 0,
                 {Video(Codec::kH264, 1080, 24000, 1001)}};
  std::vector<std::string> expected_many = {
      "12) 00801.mpls, 2:12:07",
      "   [130+131+2+132+4].m2ts",
      "   - h264/AVC, 1080p24 /1.001 (16:9)",
  };
  EXPECT_EQ(DiscEntryLines(12, many), expected_many);
}

TEST(Formatters, ClocksRatesAndCounts) {
  EXPECT_EQ(FormatClock(0), "0:00:00");
  EXPECT_EQ(FormatClock(59), "0:00:59");
  // 36000 + 61 s is ten hours, one minute and one second; the hours are not padded.
  EXPECT_EQ(FormatClock(36000 + 61), "10:01:01");
  EXPECT_EQ(FormatFrameRate(24000, 1001), "24 /1.001");
  EXPECT_EQ(FormatFrameRate(60000, 1001), "60 /1.001");
  EXPECT_EQ(FormatFrameRate(25, 1), "25");
  // A zero numerator means no known rate and gives an empty string.
  EXPECT_EQ(FormatFrameRate(0, 1), "");
  EXPECT_EQ(FormatSampleRate(96000), "96kHz");
  EXPECT_EQ(FormatChannels(2, false), "2.0 channels");
  EXPECT_EQ(ChaptersDescription(1), "Chapters, 1 chapter");
  EXPECT_EQ(FrameCountLine(2, 96361, false), "Video track 2 contains 96361 frames.");
  // The last argument switches the unit from frames to fields; the number itself is printed as
  // given.
  EXPECT_EQ(FrameCountLine(1, 172800, true), "Video track 1 contains 172800 fields.");
  EXPECT_EQ(CaptionCountLine(5, 722), "Subtitle track 5 contains 722 captions.");
  // 115 s splits into 1 minute and 55 seconds. Below a minute, as in the next check, the minutes
  // are left out, and a count of one takes the singular.
  EXPECT_EQ(ProcessingTookLine(115), "eac3to processing took 1 minute, 55 seconds.");
  EXPECT_EQ(ProcessingTookLine(1), "eac3to processing took 1 second.");
  // Quotes are added for the argument with a space; the one without stays as it is.
  EXPECT_EQ(QuoteArgument("a b.m2ts"), "\"a b.m2ts\"");
  EXPECT_EQ(QuoteArgument("-log=x"), "-log=x");
}

TEST(Formatters, LogHeaderEndsWithSeventyEightDashes) {
  auto lines = LogHeaderLines("eac3to x.m2ts");
  ASSERT_EQ(lines.size(), 3u);
  // Tests the start of the line alone, so a new version number does not break the test.
  EXPECT_EQ(lines[0].rfind("eac3to v", 0), 0u);
  EXPECT_EQ(lines[1], "command line: eac3to x.m2ts");
  EXPECT_EQ(lines[2], std::string(78, '-'));
}

TEST(Formatters, ChapterFileIsOgmStyleWithMillisecondsRounded) {
  // 27067500 ticks at 90 per millisecond are 300750 ms, or 5:00.750. The last 89 ticks are 0.989
  // ms and must round up to .001, where cutting off would give .000.
  std::string text = ChapterFileText({0, 27067500, int64_t{3600} * 90000 + 89});
  EXPECT_EQ(text,
            "CHAPTER01=00:00:00.000\nCHAPTER01NAME=Chapter 01\n"
            "CHAPTER02=00:05:00.750\nCHAPTER02NAME=Chapter 02\n"
            "CHAPTER03=01:00:00.001\nCHAPTER03NAME=Chapter 03\n");
  EXPECT_EQ(ChapterFileText({}), "");
}

}  // namespace
}  // namespace eac3to
