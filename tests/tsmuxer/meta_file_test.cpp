// The .meta shapes the pipeline writes, and the parsing rules the tool promises.
#include "tools/tsmuxer/meta_file.h"

#include <gtest/gtest.h>

namespace korvindel::tsmuxer {
namespace {

TEST(MetaFileTest, ParsesThePipelinesTwoDimensionalJob) {
  // The literals join into four CRLF-ended lines: options first, then one line per track. Spaces
  // and a comma inside the quoted paths check that quoting, not the separator, decides where a
  // path ends.
  const char* text =
      "MUXOPT --no-pcr-on-video-pid --new-audio-pes --avchd --vbr --auto-chapters=5 "
      "--vbv-len=500\r\n"
      "V_MPEG4/ISO/AVC, \"/tmp/a b/movie.job_3.264\", fps=23.976\r\n"
      "A_AC3, \"/src/00001.m2ts\", down-to-ac3, timeshift=-120ms, track=4352, lang=eng\r\n"
      "S_HDMV/PGS, \"/tmp/x, y.forced.sup\", fps=23.976, 3d-plane=0, lang=ger\r\n";
  MetaParseResult result = ParseMeta(text);
  // Stops the test here on a parse failure, because the next line dereferences the optional; the
  // parser's error text is printed instead.
  ASSERT_TRUE(result.meta) << result.error;
  const MetaFile& meta = *result.meta;
  EXPECT_TRUE(meta.HasOption("no-pcr-on-video-pid"));
  EXPECT_TRUE(meta.HasOption("avchd"));
  EXPECT_FALSE(meta.HasOption("blu-ray"));
  EXPECT_EQ(meta.Option("auto-chapters"), "5");
  EXPECT_EQ(meta.Option("vbv-len"), "500");
  ASSERT_EQ(meta.tracks.size(), 3u);
  EXPECT_EQ(meta.tracks[0].codec, "V_MPEG4/ISO/AVC");
  EXPECT_EQ(meta.tracks[0].path, "/tmp/a b/movie.job_3.264");
  EXPECT_EQ(meta.tracks[0].Get("fps"), "23.976");
  EXPECT_TRUE(meta.tracks[1].Has("down-to-ac3"));
  // Values stay as text with sign and unit; turning them into numbers is not the parser's job.
  EXPECT_EQ(meta.tracks[1].Get("timeshift"), "-120ms");
  EXPECT_EQ(meta.tracks[1].Get("track"), "4352");
  EXPECT_EQ(meta.tracks[1].Get("lang"), "eng");
  EXPECT_EQ(meta.tracks[2].path, "/tmp/x, y.forced.sup");  // comma inside quotes
  EXPECT_EQ(meta.tracks[2].Get("3d-plane"), "0");
  EXPECT_EQ(meta.tracks[2].line_number, 4);
}

TEST(MetaFileTest, ParsesTheMvcDiscAndTextSubtitleLines) {
  // Both video lines name the same file and differ only in codec and subTrack, so tracks must not
  // be merged by path. The comment and the blank line produce no track.
  const char* text =
      "MUXOPT --no-pcr-on-video-pid --new-audio-pes --blu-ray --label=\"My Movie 3D\" --vbr "
      "--custom-chapters=00:00:00.000;00:05:00.750 --vbv-len=500 --right-eye\n"
      "V_MPEG4/ISO/MVC, \"/t/m.job_0.264\", subTrack=1\n"
      "V_MPEG4/ISO/AVC, \"/t/m.job_0.264\", subTrack=2\n"
      "# a comment\n"
      "\n"
      "S_TEXT/UTF8, \"/t/m.srt\", font-name=\"DejaVu Sans\", font-size=65, "
      "font-color=0xffffffff, bottom-offset=24, font-border=5, text-align=center, "
      "video-width=1920, video-height=1080, fps=23.976, lang=eng, some-future-option=1\n";
  MetaParseResult result = ParseMeta(text);
  ASSERT_TRUE(result.meta) << result.error;
  const MetaFile& meta = *result.meta;
  EXPECT_EQ(meta.Option("label"), "My Movie 3D");
  // Semicolons do not split an option; the whole chapter list comes back as one value.
  EXPECT_EQ(meta.Option("custom-chapters"), "00:00:00.000;00:05:00.750");
  EXPECT_TRUE(meta.HasOption("right-eye"));
  ASSERT_EQ(meta.tracks.size(), 3u);
  EXPECT_EQ(meta.tracks[0].codec, "V_MPEG4/ISO/MVC");
  EXPECT_EQ(meta.tracks[0].Get("subTrack"), "1");
  EXPECT_EQ(meta.tracks[1].Get("subTrack"), "2");
  EXPECT_EQ(meta.tracks[2].Get("font-name"), "DejaVu Sans");
  EXPECT_EQ(meta.tracks[2].Get("font-color"), "0xffffffff");
  EXPECT_EQ(meta.tracks[2].Get("some-future-option"), "1");  // kept, ignored by the muxer
}

TEST(MetaFileTest, RejectsStreamLinesWithoutAFile) {
  // In turn: no path at all, an empty quoted path, and a path with no codec before it. Each must
  // fail with an error that names the line.
  for (const char* text : {"A_AC3\n", "A_AC3, \"\"\n", ", \"x.ac3\"\n"}) {
    MetaParseResult result = ParseMeta(text);
    EXPECT_FALSE(result.meta) << text;
    EXPECT_NE(result.error.find("line 1"), std::string::npos);
  }
}

TEST(MetaFileTest, SplitsOnlyOutsideQuotes) {
  // Spaces around each piece are trimmed but the quotes stay, so the caller has to strip them.
  // Empty text gives one empty piece, not an empty list.
  EXPECT_EQ(SplitOutsideQuotes("a, \"b,c\" ,d", ','),
            (std::vector<std::string>{"a", "\"b,c\"", "d"}));
  EXPECT_EQ(SplitOutsideQuotes("", ','), (std::vector<std::string>{""}));
}

TEST(MetaFileTest, ReadsFrameRates) {
  // The rounded film and NTSC rates map to exact fractions: 23.976 becomes 24000/1001. Other
  // decimals are taken in thousandths and not reduced, so 12.5 is 12500/1000. Zero and trailing
  // text are refused.
  struct {
    const char* text;
    bool ok;
    int num;
    int den;
  } cases[] = {{"23.976", true, 24000, 1001},
               {"29.97", true, 30000, 1001},
               {"59.94", true, 60000, 1001},
               {"24", true, 24, 1},
               {"25", true, 25, 1},
               {"50", true, 50, 1},
               {"12.5", true, 12500, 1000},
               {"0", false, 0, 0},
               {"abc", false, 0, 0},
               {"24fps", false, 0, 0},
               {"", false, 0, 0}};
  for (const auto& c : cases) {
    // Reset for each case, so a value left by the previous rate cannot make this one pass.
    int num = 0, den = 0;
    EXPECT_EQ(ParseFrameRate(c.text, &num, &den), c.ok) << c.text;
    if (c.ok) {
      EXPECT_EQ(num, c.num) << c.text;
      EXPECT_EQ(den, c.den) << c.text;
    }
  }
}

TEST(MetaFileTest, ReadsChapterTimes) {
  EXPECT_EQ(ParseClockTimeMs("00:00:00.000"), 0);
  // 5 * 60000 + 750 = 300750 ms.
  EXPECT_EQ(ParseClockTimeMs("00:05:00.750"), 300750);
  // The fraction is a decimal part, not a count of milliseconds: ".5" adds 500, giving 3600000 +
  // 120000 + 3500.
  EXPECT_EQ(ParseClockTimeMs("1:02:03.5"), 3723500);
  EXPECT_EQ(ParseClockTimeMs("12.25"), 12250);
  // Failure is -1 because 0 is a valid time. More than three fields, or a fraction anywhere but in
  // the seconds, is refused.
  EXPECT_EQ(ParseClockTimeMs("00:0x:00"), -1);
  EXPECT_EQ(ParseClockTimeMs("1:2:3:4"), -1);
  EXPECT_EQ(ParseClockTimeMs(""), -1);
  EXPECT_EQ(ParseClockTimeMs("00:01.5:00"), -1);
}

}  // namespace
}  // namespace korvindel::tsmuxer
