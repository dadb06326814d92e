/*
 * Checks the probes that run eac3to on a source and turn its log and chapter file into fields of
 * the source: chapter times, the 3D mark and the core bitrates of DTS-HD tracks. The fixture joins
 * a scratch folder, a tool double and the source. A test queues an answer, calls a probe, then
 * checks the result, the command line and that the temporary files are gone. The parsers are also
 * tested directly on texts, without a run.
 */
#include "korvindel/source/probes.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>

#include "fake_eac3to.h"

namespace korvindel::source {
namespace {

namespace fs = std::filesystem;

// A chapter file of n chapters as eac3to writes it: a time line and a name line each.
std::string ChapterFile(int n) {
  std::string text;
  for (int i = 1; i <= n; ++i) {
    char lines[96];
    std::snprintf(lines, sizeof lines,
                  "CHAPTER%02d=00:%02d:00.000\r\nCHAPTER%02dNAME=Chapter %02d\r\n", i, i * 5 % 60,
                  i, i);
    text += lines;
  }
  return text;
}

// The "(right eye)" mark stands before the first empty line, which is as far as the 3D check
// reads.
const char kTitleListing3D[] =
    "eac3to v3.34, command line: eac3to /d 1) 1: cap.txt\n"
    "------------------------------------------------------------------------------\n"
    "M2TS, 2 video tracks, 1 audio track, 0:00:05, 24p /1.001\n"
    "1: Chapters, 2 chapters\n"
    "2: h264/AVC  (left eye), 1080p24 /1.001 (16:9)\n"
    "3: h264/MVC (right eye), 1080p24 /1.001 (16:9)\n"
    "4: DTS Master Audio, English, 5.1 channels, 24 bits, 48kHz\n"
    "   (core: DTS, 5.1 channels, 24 bits, 1509kbps, 48kHz)\n"
    "\n"
    "Done.\n";

class ProbeTest : public ::testing::Test {
 protected:
  ScratchDir dir;
  FakeEac3to fake;
  // Must come after dir and fake, since members are initialized in the order of their declaration
  // and this one uses both.
  Eac3to tool{"/prog/eac3to/eac3to", dir.path(), &fake};
  SourceInfo source;

  // True if a probe left its log or chapter file in the scratch folder.
  bool Leftovers() const { return fs::exists(tool.LogPath()) || fs::exists(tool.ChapterPath()); }
};

TEST_F(ProbeTest, CommandLinesOfTheThreeSourceKinds) {
  const std::string tail =
      " 1: \"" + dir.path() + "/cap.txt\" -log=\"" + dir.path() + "/eac3to_log.txt\"";
  // A stream file is named directly, without a title number, and its extension matches in upper
  // case too. The call also marks the source as a single clip.
  EXPECT_EQ(ChapterCommand(tool, "/v/My Clip.M2TS", 0, source),
            "\"/prog/eac3to/eac3to\" \"/v/My Clip.M2TS\"" + tail);
  EXPECT_EQ(source.singleClipSource, 1);

  SourceInfo disc;
  EXPECT_EQ(ChapterCommand(tool, "/media/MOVIE", 3, disc),
            "\"/prog/eac3to/eac3to\" \"/media/MOVIE\" 3)" + tail);
  EXPECT_EQ(disc.singleClipSource, 0);

  // A playlist file: the playlist row of the join, else of the choice, else row 1.
  SourceInfo mpls;
  // The row picks the playlist file, while the number before the bracket is the title argument as
  // passed in.
  mpls.openedFromMpls = 1;
  mpls.playlist[1].playlistFile = "00800.mpls";
  mpls.playlist[5].playlistFile = "00005.mpls";
  EXPECT_EQ(ChapterCommand(tool, "/media/MOVIE", 1, mpls),
            "\"/prog/eac3to/eac3to\" \"/media/MOVIE/BDMV/PLAYLIST/00800.mpls\" 1)" + tail);
  mpls.playlistNo = 5;
  EXPECT_EQ(ChapterCommand(tool, "/media/MOVIE", 5, mpls),
            "\"/prog/eac3to/eac3to\" \"/media/MOVIE/BDMV/PLAYLIST/00005.mpls\" 5)" + tail);

  // Quotes and backslashes in a path survive the command line's splitting.
  const std::string odd = "/v/a \"quoted\" name\\.m2ts";
  const auto args = platform::SplitCommandLine(ChapterCommand(tool, odd, 0, source));
  ASSERT_GE(args.size(), 2u);
  // Splitting the command line must give back the same path, otherwise the tool would open another
  // file.
  EXPECT_EQ(args[1], odd);
}

TEST_F(ProbeTest, DiscTitleChaptersAnd3DMark) {
  fake.answers.push_back({kTitleListing3D, ChapterFile(16)});
  const ChapterProbeResult result = ProbeChapters(tool, "/media/MOVIE", 3, source);
  ASSERT_EQ(fake.commands.size(), 1u);
  EXPECT_FALSE(result.matroska);
  EXPECT_EQ(source.is3D, 1);
  EXPECT_EQ(result.bitrateMaximum, 60000);
  EXPECT_EQ(source.noChapters, 0);
  std::string expected;
  // The same wrapped minutes as in ChapterFile, but with a bare line feed: the carriage returns of
  // the file must not reach the list.
  for (int i = 1; i <= 16; ++i) {
    char line[32];
    std::snprintf(line, sizeof line, "00:%02d:00.000\n", i * 5 % 60);
    expected += line;
  }
  EXPECT_EQ(result.chapters, expected);
  EXPECT_FALSE(Leftovers());
}

TEST_F(ProbeTest, MissingToolLeavesNoChaptersAnd2D) {
  // The third value keeps the double from writing a log, so the probe has to cope with a file that
  // is not there.
  fake.answers.push_back({"", "", false});
  const ChapterProbeResult result = ProbeChapters(tool, "/v/clip.m2ts", 0, source);
  EXPECT_EQ(result.chapters, "");
  EXPECT_EQ(source.noChapters, 1);
  EXPECT_EQ(source.is3D, 0);
  EXPECT_EQ(result.bitrateMaximum, 0);
}

TEST_F(ProbeTest, MatroskaNeverRunsTheTool) {
  const ChapterProbeResult result = ProbeChapters(tool, "/v/Film.MKV", 0, source);
  EXPECT_TRUE(result.matroska);
  EXPECT_EQ(source.isMkv, 1);
  // Chapters are not reported as missing here, though no run has looked for them.
  EXPECT_EQ(source.noChapters, 0);
  EXPECT_TRUE(fake.commands.empty());
}

TEST(ChapterListOf, TimeLinesOnlyAndNeverTheLastLine) {
  EXPECT_EQ(ChapterListOf("CHAPTER01=00:00:00.000\nCHAPTER01NAME=Chapter 1\n"), "00:00:00.000\n");
  // The last line is left out even when it is a time line.
  EXPECT_EQ(ChapterListOf("CHAPTER01=00:00:00.000\nCHAPTER02=00:05:00.750\n"), "00:00:00.000\n");
  // Values shorter than ten characters and lines without "=" do not count.
  EXPECT_EQ(ChapterListOf("CHAPTER01=0:00\nnothing\nCHAPTER02=00:05:00.750\nCHAPTER02NAME=x\n"),
            "00:05:00.750\n");
  EXPECT_EQ(ChapterListOf(""), "");
}

TEST(LogMarksRightEye, ReadsUpToTheFirstEmptyLine) {
  std::istringstream marked(kTitleListing3D);
  EXPECT_TRUE(LogMarksRightEye(marked));
  std::istringstream after_blank("eac3to v3.34\n\n3: h264/MVC (Right Eye), 1080p24\n");
  EXPECT_FALSE(LogMarksRightEye(after_blank));
  // An empty line ending in CR LF counts as empty too, so the mark behind it must not be found.
  std::istringstream crlf("M2TS, 2 video tracks\r\n\r\n3: h264/MVC (right eye)\r\n");
  EXPECT_FALSE(LogMarksRightEye(crlf));
  // A line longer than 499 characters is read in pieces, none of them empty.
  std::istringstream long_line(std::string(998, 'x') + "\n3: h264/MVC (right eye)\n");
  // 998 is twice 499, so two full pieces leave just the line end. Taken as an empty line, that
  // rest would stop the reading before the mark.
  EXPECT_TRUE(LogMarksRightEye(long_line));
}

// Audio rows as the MediaInfo reader leaves them for a title with two DTS-HD tracks.
SourceInfo TwoDtsHdTracks() {
  // Rows 0 and 2 carry a DTS-HD profile and row 1 has none, so a reader must skip the middle row
  // yet still count it when it works out track numbers.
  SourceInfo s;
  s.videoCount = 1;
  s.audioCount = 3;
  s.audio[0].formatProfile = "MA";
  s.audio[0].bitrate = 1509;
  s.audio[1].formatProfile = "";  // AC3
  s.audio[1].bitrate = 640;
  s.audio[2].formatProfile = "HRA";
  s.audio[2].bitrate = 1509;
  return s;
}

TEST(ApplyCoreBitrates, CoreRatesOfTheDtsHdRows) {
  const std::string listing =
      "M2TS, 1 video track, 3 audio tracks, 1:45:49, 24p /1.001\n"
      "1: Chapters, 12 chapters\n"
      "2: h264/AVC, 1080p24 /1.001 (16:9)\n"
      "3: DTS Master Audio, German, 5.1 channels, 24 bits, 48kHz\n"
      "   (core: DTS, 5.1 channels, 24 bits, 1509kbps, 48kHz)\n"
      "4: AC3, English, 5.1 channels, 640kbps, 48kHz, dialnorm: -27dB\n"
      "5: DTS Hi-Res, English, 7.1 channels, 24 bits, 48kHz\n"
      "   (core: DTS, 5.1 channels, 24 bits, 768kbps, 48kHz)\n";
  SourceInfo s = TwoDtsHdTracks();
  // Cleared first, so that 1509 below can come only from the listing.
  s.audio[0].bitrate = 0;
  s.audio[2].bitrate = 0;
  ApplyCoreBitrates(listing, s);
  EXPECT_EQ(s.audio[0].bitrate, 1509);
  EXPECT_EQ(s.audio[1].bitrate, 640);
  // Chapters take number 1 and the video 2, so audio row 0 is track 3 and row 2 is track 5, whose
  // core runs at 768 kbps. Losing count of the AC3 row would look at track 4 instead.
  EXPECT_EQ(s.audio[2].bitrate, 768);

  // Without "1: Chapters" the first audio track is number 2.
  SourceInfo no_chapters = TwoDtsHdTracks();
  ApplyCoreBitrates(
      "2: DTS Master Audio, English, 5.1 channels, 48kHz\n"
      "   (core: DTS, 5.1 channels, 24 bits, 1536kbps, 48kHz)\n",
      no_chapters);
  EXPECT_EQ(no_chapters.audio[0].bitrate, 1536);
}

TEST(ApplyCoreBitrates, StopsWhereTheListingHasNoCore) {
  // The first DTS-HD row's description holds no "(core": no row changes, not even the third.
  SourceInfo s = TwoDtsHdTracks();
  ApplyCoreBitrates(
      "2: TrueHD/AC3, English, 7.1 channels, 48kHz\n"
      "   (embedded: AC3, 5.1 channels, 640kbps, 48kHz)\n"
      "4: DTS Hi-Res, English, 7.1 channels, 48kHz\n"
      "   (core: DTS, 5.1 channels, 24 bits, 768kbps, 48kHz)\n",
      s);
  // Track 4 does offer a core rate of 768, but the search has already ended at track 2.
  EXPECT_EQ(s.audio[0].bitrate, 1509);
  EXPECT_EQ(s.audio[2].bitrate, 1509);

  SourceInfo failed = TwoDtsHdTracks();
  // The core rate of 768 is readable here, yet the error mark at the end makes the whole listing
  // void.
  ApplyCoreBitrates("2: DTS Master Audio (core: DTS, 768kbps, 48kHz)\nAborted. <ERROR>\n", failed);
  EXPECT_EQ(failed.audio[0].bitrate, 1509);
}

TEST_F(ProbeTest, CoreBitrateRunReadsAndDeletesItsLog) {
  source = TwoDtsHdTracks();
  fake.answers.push_back(
      {"2: DTS Master Audio, English, 5.1 channels, 48kHz\r\n"
       "   (core: DTS, 5.1 channels, 24 bits, 1536kbps, 48kHz)\r\n",
       "", true});
  ProbeCoreBitrates(tool, "/media/M/BDMV/STREAM/00100.m2ts", source);
  ASSERT_EQ(fake.commands.size(), 1u);
  // Unlike the chapter run, this one asks for no track and writes no chapter file.
  EXPECT_EQ(fake.commands[0],
            "\"/prog/eac3to/eac3to\" \"/media/M/BDMV/STREAM/00100.m2ts\" -log=\"" + dir.path() +
                "/eac3to_log.txt\"");
  EXPECT_EQ(source.audio[0].bitrate, 1536);
  EXPECT_FALSE(Leftovers());
}

TEST_F(ProbeTest, ListingReadsAtMost30000BytesOfTheLog) {
  // 10000 bytes more than the limit, so the result shows the cut; the log must be deleted even
  // though it was not read to its end.
  fake.answers.push_back({std::string(40000, 'a'), "", true});
  EXPECT_EQ(RunListing(tool, "/media/M").size(), 30000u);
  EXPECT_FALSE(Leftovers());
}

}  // namespace
}  // namespace korvindel::source
