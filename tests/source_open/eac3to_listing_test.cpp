#include "korvindel/source/eac3to_listing.h"

#include <gtest/gtest.h>

#include <string>

namespace korvindel::source {
namespace {

using Kind = MainTitleChoice::Kind;

// A disc listing as eac3to writes it into its log, after the log's header.
std::string Listing(const std::string& entries) {
  return "eac3to v3.34, command line: \"eac3to\" \"/disc\" -log=\"/tmp/eac3to_log.txt\"\n" +
         std::string(78, '-') + "\n" + entries;
}

std::string TwoSingleClipTitles(const std::string& first_length, const std::string& second_length) {
  return Listing("1) 00800.mpls, 00100.m2ts, " + first_length +
                 "\n   - Chapters, 16 chapters\n   - h264/AVC, 1080p24 /1.001 (16:9)\n\n"
                 "2) 00801.mpls, 00101.m2ts, " +
                 second_length + "\n   - h264/AVC, 1080p24 /1.001 (16:9)\n\n");
}

TEST(ParseClockToSeconds, IgnoresSecondsAndNeedsHoursAndMinutes) {
  EXPECT_EQ(ParseClockToSeconds("1:54:33"), 6840);
  EXPECT_EQ(ParseClockToSeconds("0:40:59"), 2400);
  EXPECT_EQ(ParseClockToSeconds("2:05"), 7500);
  EXPECT_EQ(ParseClockToSeconds("17"), -1);
  EXPECT_EQ(ParseClockToSeconds(""), -1);
}

// The duration rules between the first and the second title of a disc.
TEST(ChooseMainTitle, SecondTitleLengthDecidesBetweenMainTitleAndSelection) {
  struct Case {
    const char* first;
    const char* second;
    bool selection;
  };
  const Case cases[] = {
      {"1:54:33", "0:40:01", false},                                // d2 = 2400
      {"1:54:33", "0:40:59", false},                                // the seconds do not count
      {"1:54:33", "0:41:00", true},                                 // 2460 >= 2401
      {"1:19:00", "0:08:21", false},                                // d1 = 4740 < 4800, d2 = 480
      {"1:19:00", "0:08:59", false}, {"1:19:00", "0:09:00", true},  // 540 >= 501
      {"1:20:00", "0:30:00", false},  // d1 = 4800: only the 40-minute rule applies
  };
  for (const Case& c : cases) {
    const MainTitleChoice choice = ChooseMainTitle(TwoSingleClipTitles(c.first, c.second));
    SCOPED_TRACE(std::string(c.first) + " / " + c.second);
    if (c.selection) {
      EXPECT_EQ(choice.kind, Kind::kSelection);
      EXPECT_EQ(choice.selectionInfo, kTwoMainPlaylistsText);
    } else {
      ASSERT_EQ(choice.kind, Kind::kMainTitle);
      EXPECT_EQ(choice.playlistFile, "00800.mpls");
      EXPECT_EQ(choice.clipFile, "00100.m2ts");
      EXPECT_EQ(choice.durationText, c.first);
    }
  }
}

TEST(ChooseMainTitle, SeveralClipsInTheFirstTitleOpenTheSelectionWithItsDefaultText) {
  for (const std::string& first :
       {std::string("1) 00801.mpls, 2:12:07\n   [130+131+2+132+4].m2ts\n"),
        std::string("1) 00801.mpls, 00130.m2ts+00131.m2ts, 2:12:07\n")}) {
    const MainTitleChoice choice = ChooseMainTitle(Listing(first));
    EXPECT_EQ(choice.kind, Kind::kSelection) << first;
    EXPECT_EQ(choice.selectionInfo, "") << first;
  }
}

TEST(ChooseMainTitle, SingleTitleAndSecondTitleWithoutClipNameAreNotCompared) {
  MainTitleChoice only = ChooseMainTitle(Listing("1) 00001.mpls, 00005.m2ts, 0:00:05\n"));
  ASSERT_EQ(only.kind, Kind::kMainTitle);
  EXPECT_EQ(only.clipFile, "00005.m2ts");
  EXPECT_EQ(only.durationText, "0:00:05");

  // The second title spans several clips: its 3 hours do not count against the first.
  MainTitleChoice main = ChooseMainTitle(
      Listing("1) 00800.mpls, 00100.m2ts, 1:00:00\n\n2) 00801.mpls, 3:00:00\n   [1+2].m2ts\n"));
  EXPECT_EQ(main.kind, Kind::kMainTitle);
  EXPECT_EQ(main.playlistFile, "00800.mpls");
}

TEST(ChooseMainTitle, FailuresAndMissingEntries) {
  EXPECT_EQ(ChooseMainTitle("").kind, Kind::kUnreadable);
  EXPECT_EQ(ChooseMainTitle(Listing("This is no Blu-ray. <error>\n")).kind, Kind::kUnreadable);
  // A first entry naming its clip but no length.
  EXPECT_EQ(ChooseMainTitle(Listing("1) 00100.m2ts\n")).kind, Kind::kUnreadable);
  // A second single-clip entry missing its length.
  EXPECT_EQ(ChooseMainTitle(Listing("1) 00800.mpls, 00100.m2ts, 1:00:00\n2) 00101.m2ts\n")).kind,
            Kind::kUnreadable);
  // A title listing (a playlist file) has no numbered entries: nothing names a clip.
  const MainTitleChoice none = ChooseMainTitle(
      "M2TS, 1 video track, 1 audio track, 0:00:05, 24p /1.001\n1: h264/AVC, 1080p24\n");
  EXPECT_EQ(none.kind, Kind::kMainTitle);
  EXPECT_EQ(none.clipFile, "");
  // An entry at the very start of the text has no line feed before its number.
  EXPECT_EQ(ChooseMainTitle("1) 00800.mpls, 00100.m2ts, 1:00:00\n").clipFile, "");
}

TEST(ParsePlaylistChoices, ReadsBothEntryFormsAndStopsAtTheFirstMissingNumber) {
  const std::string listing = Listing(
      "1) 00800.mpls, 00100.m2ts, 1:54:33\n   - h264/AVC\n\n"
      "2) 00801.mpls, 2:12:07\n   [130+131+2+132+4].m2ts\n   - h264/AVC\n\n"
      "3) 00012.MPLS, 00020.m2ts, 0:01:10 (extra)\n\n"
      "5) 00013.mpls, 00021.m2ts, 0:00:30\n");
  const auto choices = ParsePlaylistChoices(listing);
  ASSERT_EQ(choices.size(), 3u);
  EXPECT_EQ(choices[0].entry, 1);
  EXPECT_EQ(choices[0].label, "00800.mpls  (1:54:33)");
  EXPECT_EQ(choices[0].clipList, "00100.m2ts");
  EXPECT_EQ(choices[1].label, "00801.mpls  (2:12:07)");
  EXPECT_EQ(choices[1].clipList, "130+131+2+132+4");
  EXPECT_EQ(choices[1].durationText, "2:12:07");
  // The length ends at its first blank; the playlist file name keeps its letter case.
  EXPECT_EQ(choices[2].durationText, "0:01:10");
  EXPECT_EQ(choices[2].playlistFile, "00012.MPLS");

  SourceInfo source;
  StorePlaylistChoices(choices, source);
  EXPECT_EQ(source.playlist[2].playlistFile, "00801.mpls");
  EXPECT_EQ(source.playlist[2].clipList, "130+131+2+132+4");
  EXPECT_EQ(PlaylistLabel(source.playlist[1]), "00800.mpls (1:54:33)");
  EXPECT_TRUE(source.playlist[5].playlistFile.empty());
}

TEST(ParsePlaylistChoices, EntriesTenToFifteenAndAtMostFifteen) {
  std::string entries;
  for (int i = 1; i <= 16; ++i) {
    char line[80];
    std::snprintf(line, sizeof line, "%d) %05d.mpls, %05d.m2ts, 0:%02d:00\n\n", i, i, 100 + i, i);
    entries += line;
  }
  const auto choices = ParsePlaylistChoices(Listing(entries));
  ASSERT_EQ(choices.size(), 15u);
  EXPECT_EQ(choices[9].label, "00010.mpls  (0:10:00)");
  EXPECT_EQ(choices[14].clipList, "00115.m2ts");
}

TEST(ParsePlaylistChoices, TruncatedListingsEndTheList) {
  // A two-piece entry whose clip line is the listing's last, unterminated line.
  EXPECT_TRUE(ParsePlaylistChoices(Listing("1) 00801.mpls, 2:12:07\n   [1+2].m2ts")).empty());
  // An entry line without a comma.
  EXPECT_TRUE(
      ParsePlaylistChoices(Listing("1) garbage\n2) 00800.mpls, 00100.m2ts, 1:00:00\n")).empty());
  // A two-piece entry followed by a line shorter than its four leading characters.
  const auto odd = ParsePlaylistChoices(Listing("1) 00801.mpls, 2:12:07\n\n"));
  ASSERT_EQ(odd.size(), 1u);
  EXPECT_EQ(odd[0].clipList, "");
}

TEST(PlaylistClipsText, FiveDigitNumbersJoinedByPlus) {
  EXPECT_EQ(PlaylistClipsText("1+2+3"), "00001 + 00002 + 00003");
  EXPECT_EQ(PlaylistClipsText("00100.m2ts"), "00100");
  EXPECT_EQ(PlaylistClipsText(""), std::nullopt);
  EXPECT_EQ(PlaylistClipsText("+"), std::nullopt);
}

TEST(PickPlaylistClip, SizesDecideBetweenOneClipAndJoining) {
  const std::uint64_t GB = 1'000'000'000;
  PlaylistClipPick pick = PickPlaylistClip({{"/d/BDMV/STREAM/00001.m2ts", 30 * GB},
                                            {"/d/BDMV/STREAM/00002.m2ts", 12'000'000},
                                            {"/d/BDMV/STREAM/00003.m2ts", 8'000'000}});
  EXPECT_EQ(pick.kind, PlaylistClipPick::Kind::kSingleClip);
  EXPECT_EQ(pick.largestPath, "/d/BDMV/STREAM/00001.m2ts");

  pick = PickPlaylistClip({{"a", 20 * GB}, {"b", 20 * GB}});
  EXPECT_EQ(pick.kind, PlaylistClipPick::Kind::kJoin);
  EXPECT_EQ(pick.largestPath, "b");  // the later of equal clips

  pick = PickPlaylistClip({{"a", 5 * GB}});
  EXPECT_EQ(pick.kind, PlaylistClipPick::Kind::kPlaylist);

  // Clips that cannot be opened count as small but not as opened.
  pick = PickPlaylistClip({{"a", 5 * GB}, {"b", std::nullopt}, {"c", 4 * GB}});
  EXPECT_EQ(pick.opened, 2);
  EXPECT_EQ(pick.small, 1);
  EXPECT_EQ(pick.kind, PlaylistClipPick::Kind::kSingleClip);
  EXPECT_EQ(pick.largestPath, "a");

  SourceInfo source;
  ApplyPlaylistPick(PickPlaylistClip({{"a", 20 * GB}, {"b", 20 * GB}}), 4, source);
  EXPECT_EQ(source.joinPlaylist, 4);
  EXPECT_EQ(source.playlistNo, 0);
}

TEST(Paths, DiscRootStreamPathsAndTitles) {
  EXPECT_EQ(DiscRootOf("/media/MOVIE/BDMV/PLAYLIST/00800.mpls"), "/media/MOVIE");
  EXPECT_EQ(DiscRootOf("/media/MOVIE/bdmv"), "/media/MOVIE");
  EXPECT_EQ(DiscRootOf("/media/MOVIE"), "/media/MOVIE");
  // Only a whole "BDMV" component marks the disc: a folder of rips keeps its full path.
  EXPECT_EQ(DiscRootOf("/home/u/BDMV-rips/MOVIE"), "/home/u/BDMV-rips/MOVIE");
  EXPECT_EQ(StreamPathOf("/media/MOVIE", "00100.m2ts"), "/media/MOVIE/BDMV/STREAM/00100.m2ts");
  EXPECT_EQ(StreamPathOf("", "00100.m2ts"), "/BDMV/STREAM/00100.m2ts");
  EXPECT_EQ(ClipPathsOf("/d", "130+2"),
            (std::vector<std::string>{"/d/BDMV/STREAM/00130.m2ts", "/d/BDMV/STREAM/00002.m2ts"}));

  EXPECT_EQ(TitleOfStreamPath("/media/THE_MOVIE/BDMV/STREAM/00100.m2ts"), "THE_MOVIE");
  EXPECT_EQ(TitleOfStreamPath("/home/u/BDMV-rips/MOVIE/BDMV/STREAM/00100.m2ts"), "MOVIE");
  EXPECT_EQ(TitleOfStreamPath("/home/u/Videos/My.Film.2010.mkv"), "My.Film.2010");
  EXPECT_EQ(TitleOfStreamPath("/BDMV/STREAM/00001.m2ts"), "00001");
  EXPECT_EQ(TitleOfStreamPath("noextension"), "");
}

}  // namespace
}  // namespace korvindel::source
