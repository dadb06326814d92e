/*
 * Checks how the text of an eac3to disc listing becomes a choice of title, with no disc and no
 * eac3to run. The listings are built as strings and handed to ReadListing, which either settles on
 * a main title or calls for a selection, and to FillPlaylistChoices, which stores one row per
 * entry in a SourceInfo. The clip list of such a row is the kind of text that SurveyClips takes,
 * and ApplyClipSurvey then records whether the playlist is joined or one clip is played alone.
 * File sizes come from a callback, so the survey needs no real clips. The path rules at the end
 * work on plain strings.
 */
#include "korvindel/source/bluray_listing.h"

#include <gtest/gtest.h>

#include <climits>
#include <map>

namespace korvindel::source {
namespace {

// Only the second title's length varies here. A test that needs another first length replaces
// "1:54:33" in the result, so that text must stay in the first entry.
std::string Listing(const std::string& second_length) {
  return "eac3to v3.34, command line: /media/MOVIE\n"
         "1) 00800.mpls, 00100.m2ts, 1:54:33\n"
         "   - Chapters, 16 chapters\n"
         "   - h264/AVC, 1080p24 /1.001 (16:9)\n"
         "2) 00801.mpls, 00101.m2ts, " +
         second_length + "\n   - h264/AVC, 1080p24 /1.001 (16:9)\n";
}

// Hours and minutes count and seconds are dropped: 1:54:33 gives 3600 + 54 * 60 = 6840, and
// 0:40:59 gives 2400. Text without a colon gives -1, which callers must tell apart from a length.
TEST(ParseClockToSeconds, IgnoresSeconds) {
  EXPECT_EQ(ParseClockToSeconds("1:54:33"), 6840);
  EXPECT_EQ(ParseClockToSeconds("0:40:59"), 2400);
  EXPECT_EQ(ParseClockToSeconds("0:41"), 2460);
  EXPECT_EQ(ParseClockToSeconds("12"), -1);
  EXPECT_EQ(ParseClockToSeconds(""), -1);
  // Damaged listings: saturate, never wrap to a short (or negative) length.
  EXPECT_EQ(ParseClockToSeconds("9223372036854775807:0"), INT_MAX);
  EXPECT_GT(ParseClockToSeconds("0:9223372036854775807"), 1'000'000);
  EXPECT_EQ(ParseClockToSeconds("-9223372036854775807:0"), INT_MIN);
  // The hour count fits an int but its seconds do not: 600000 * 3600 = 2,160,000,000, above
  // INT_MAX at 2,147,483,647.
  EXPECT_EQ(ParseClockToSeconds("600000:0"), INT_MAX);
}

TEST(ReadListing, SecondLongTitleAsksTheUser) {
  struct Case {
    const char* first;
    const char* second;
    bool selection;
  };
  // The second length that triggers the question depends on the first title: 41 minutes beside
  // 1:54:33, but 9 minutes beside 1:19:00. Each limit is tried from both sides, and 0:40:59 still
  // counts as 40 minutes.
  const Case cases[] = {
      {"1:54:33", "0:40:01", false}, {"1:54:33", "0:40:59", false}, {"1:54:33", "0:41:00", true},
      {"1:19:00", "0:08:21", false}, {"1:19:00", "0:08:59", false}, {"1:19:00", "0:09:00", true},
  };
  for (const Case& c : cases) {
    std::string text = Listing(c.second);
    // find() stops at the first title, which comes first in the listing; 7 is the length of
    // "1:54:33".
    text.replace(text.find("1:54:33"), 7, c.first);
    const ListingOutcome out = ReadListing(text);
    if (c.selection) {
      EXPECT_EQ(out.kind, ListingOutcome::Kind::kSelection) << c.first << " " << c.second;
      EXPECT_EQ(out.selectionInfo, kTwoMainPlaylistsText);
    } else {
      ASSERT_EQ(out.kind, ListingOutcome::Kind::kMainTitle) << c.first << " " << c.second;
      EXPECT_EQ(out.clipName, "00100.m2ts");
      EXPECT_EQ(out.playlistFile, "00800.mpls");
      EXPECT_EQ(out.durationText, c.first);
    }
  }
}

TEST(ReadListing, SeveralClipsOrBrokenListings) {
  // The second title lasts one minute, so it is not a long rival that leads to the selection here,
  // but the first entry, which names its clips as [1+2] on a line of its own.
  const ListingOutcome joined =
      ReadListing("\n1) 00800.mpls, 1:54:33\n   [1+2].m2ts\n2) 00801.mpls, 0:01:00\n");
  EXPECT_EQ(joined.kind, ListingOutcome::Kind::kSelection);
  EXPECT_TRUE(joined.selectionInfo.empty());  // the panel's own text
  EXPECT_EQ(ReadListing("").kind, ListingOutcome::Kind::kUnreadable);
  // An error at the start makes the whole listing unreadable, even though a numbered entry follows
  // it.
  EXPECT_EQ(ReadListing("<Error> no disc\n1) a.m2ts, b, c\n").kind,
            ListingOutcome::Kind::kUnreadable);
  // The entry names a playlist and a clip but no length.
  EXPECT_EQ(ReadListing("\n1) 00800.mpls, 00100.m2ts\n").kind, ListingOutcome::Kind::kUnreadable);
  // No second entry: the first is the title, whatever its length.
  const ListingOutcome single = ReadListing("x\n1) 00001.mpls, 00055.m2ts, 0:01:30\n");
  EXPECT_EQ(single.kind, ListingOutcome::Kind::kMainTitle);
  EXPECT_EQ(single.clipName, "00055.m2ts");
  // No entry at all (a playlist file listed as a title).
  const ListingOutcome none = ReadListing("M2TS, 1 video track, 0:00:02\n1: h264/AVC\n");
  // kMainTitle does not promise a clip: clipName can be empty and has to be checked as well.
  EXPECT_EQ(none.kind, ListingOutcome::Kind::kMainTitle);
  EXPECT_TRUE(none.clipName.empty());
}

TEST(FillPlaylistChoices, RowsAndItems) {
  std::string listing =
      "eac3to v3.34\n"
      "1) 00800.mpls, 1:54:33\n"
      "   [1+2+3].m2ts\n"
      "   - Chapters, 16 chapters\n"
      "2) 00801.mpls, 00100.m2ts, 0:41:00\n";
  // Adds rows 3 to 12, from "3) 00803.MPLS" with 0:00:13 to "12) 00812.MPLS" with 0:00:22. They
  // bring in two-digit entry numbers and an upper-case extension, which must be kept as written.
  for (int i = 3; i <= 12; ++i) {
    listing += std::to_string(i) + ") 008" + (i < 10 ? "0" : "") + std::to_string(i) + ".MPLS, 00" +
               std::to_string(100 + i) + ".m2ts, 0:00:" + std::to_string(10 + i) + "\n";
  }
  SourceInfo s;
  const std::vector<PlaylistItem> items = FillPlaylistChoices(listing, s);
  ASSERT_EQ(items.size(), 12u);
  EXPECT_EQ(items[0].text, "00800.mpls  (1:54:33)");
  EXPECT_EQ(items[0].value, 1);
  // Rows of s.playlist are indexed by the entry number, from 1, while items start at 0; an item's
  // value is what links the two. Row 1 takes its clip list from the bracketed line below the
  // entry, row 2 from the entry itself.
  EXPECT_EQ(s.playlist[1].clipList, "1+2+3");
  EXPECT_EQ(s.playlist[1].durationText, "1:54:33");
  EXPECT_EQ(s.playlist[1].playlistFile, "00800.mpls");
  EXPECT_EQ(s.playlist[2].clipList, "00100.m2ts");
  EXPECT_EQ(items[11].text, "00812.MPLS  (0:00:22)");
  EXPECT_EQ(items[11].value, 12);
  EXPECT_EQ(s.playlist[12].playlistFile, "00812.MPLS");
  EXPECT_EQ(PlaylistCaption(s.playlist[1]), "00800.mpls (1:54:33)");
}

TEST(PlaylistClipsText, FiveDigitNumbers) {
  // Joined clip numbers are padded to five digits, a single clip file loses its extension, and an
  // empty list gives no text at all.
  EXPECT_EQ(PlaylistClipsText("1+2+3"), "00001 + 00002 + 00003");
  EXPECT_EQ(PlaylistClipsText("00100.m2ts"), "00100");
  EXPECT_FALSE(PlaylistClipsText("").has_value());
}

TEST(SurveyClips, OneBigClipAmongExtrasIsPlayedAlone) {
  std::map<std::string, std::uint64_t> sizes = {
      {"/d/BDMV/STREAM/00001.m2ts", 30'000'000'000}, {"/d/BDMV/STREAM/00002.m2ts", 12'000'000},
      {"/d/BDMV/STREAM/00003.m2ts", 8'000'000},      {"/d/BDMV/STREAM/00010.m2ts", 20'000'000'000},
      {"/d/BDMV/STREAM/00011.m2ts", 20'000'000'000},
  };
  // Stands in for the file system: a path that is not in the map has no size, like a missing clip.
  auto size_of = [&](const std::string& path) -> std::optional<std::uint64_t> {
    auto it = sizes.find(path);
    if (it == sizes.end()) return std::nullopt;
    return it->second;
  };
  SourceInfo s;
  ClipSurvey survey = SurveyClips("/d", "1+2+3", size_of);
  EXPECT_EQ(survey.largestClipPath, "/d/BDMV/STREAM/00001.m2ts");
  // Clip 1 has 30 GB and the other two 12 MB and 8 MB, so row 4 is recorded in playlistNo with
  // singleClipSource set, and nothing is joined.
  ApplyClipSurvey(survey, 4, s);
  EXPECT_EQ(s.playlistNo, 4);
  EXPECT_EQ(s.singleClipSource, 1);
  EXPECT_EQ(s.joinPlaylist, 0);

  SourceInfo j;
  survey = SurveyClips("/d", "10+11", size_of);
  EXPECT_EQ(survey.largestClipPath, "/d/BDMV/STREAM/00011.m2ts");  // the later one on a tie
  ApplyClipSurvey(survey, 2, j);
  // Two clips of 20 GB each make a real joined title, so the row goes into joinPlaylist and
  // playlistNo stays 0.
  EXPECT_EQ(j.joinPlaylist, 2);
  EXPECT_EQ(j.playlistNo, 0);

  SourceInfo one;
  survey = SurveyClips("/d", "00001.m2ts", size_of);
  ApplyClipSurvey(survey, 1, one);
  EXPECT_EQ(one.playlistNo, 1);
  // A playlist that has just one clip also sets playlistNo, but singleClipSource stays 0 because
  // no other clips were left out.
  EXPECT_EQ(one.singleClipSource, 0);

  // Missing clips count as small and unopened.
  survey = SurveyClips("/d", "1+7+8", size_of);
  EXPECT_EQ(survey.opened, 1);
  EXPECT_EQ(survey.small, 2);
}

TEST(PathRules, DiscRootAndTitle) {
  // The root is whatever stands before the BDMV folder, in upper or lower case; a path without
  // that folder comes back unchanged.
  EXPECT_EQ(DiscRootOf("/media/u/MOVIE/BDMV/PLAYLIST/00800.mpls"), "/media/u/MOVIE");
  EXPECT_EQ(DiscRootOf("/media/u/MOVIE/bdmv"), "/media/u/MOVIE");
  EXPECT_EQ(DiscRootOf("/media/u/MOVIE"), "/media/u/MOVIE");
  // On a disc the title is the folder above BDMV, since the clip name is only a number. Elsewhere
  // it is the file name without its extension.
  EXPECT_EQ(TitleFromStreamPath("/media/u/THE_FILM/BDMV/STREAM/00100.m2ts"), "THE_FILM");
  EXPECT_EQ(TitleFromStreamPath("/home/u/Videos/The Film (2010).mkv"), "The Film (2010)");
  EXPECT_EQ(TitleFromStreamPath("noextension"), "");
}

}  // namespace
}  // namespace korvindel::source
