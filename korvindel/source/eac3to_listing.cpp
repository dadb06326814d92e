/*
 * Turns the text of a disc listing into decisions and rows for the source record. ChooseMainTitle
 * looks at entries 1 and 2 and either settles on a clip or leaves the choice to the user;
 * ParsePlaylistChoices builds the rows for such a choice and StorePlaylistChoices copies them into
 * the playlist table. For a chosen row, ClipPathsOf names the stream files, PickPlaylistClip
 * weighs them by the sizes its caller filled in, and ApplyPlaylistPick records the outcome.
 * Nothing is kept between calls: results are returned or written to the SourceInfo passed in.
 */
#include "korvindel/source/eac3to_listing.h"

#include <cstdio>

#include "korvindel/source/text_search.h"

namespace korvindel::source {
namespace {

constexpr auto npos = std::string_view::npos;

// Removes the blank that follows a comma in the listing, so " 2:12:07" becomes "2:12:07". The
// empty case is needed because substr(1) of an empty view throws.
std::string_view DropFirst(std::string_view piece) {
  return piece.empty() ? piece : piece.substr(1);
}

// The text of the entry whose marker ("\nN) ") starts at `marker`: from the character after
// ") " to the next line feed, or to the end of the listing.
std::string_view EntryLine(std::string_view listing, std::size_t marker, std::size_t marker_size) {
  const std::size_t start = marker + marker_size;
  // The search begins past the marker's own leading line feed, which would otherwise be found at
  // once as the end of the line.
  std::size_t end = listing.find('\n', marker + 2);
  if (end == npos) end = listing.size();
  return start <= end ? listing.substr(start, end - start) : std::string_view{};
}

// The leading line feed ties the number to the start of a line, so looking for entry 1 does not
// stop inside "11) ". An entry is therefore found only when a line feed precedes it.
std::string EntryMarker(int i) {
  return "\n" + std::to_string(i) + ") ";
}

}  // namespace

int ParseClockToSeconds(std::string_view clock) {
  const auto pieces = SplitPieces(clock, ":");
  if (pieces.size() < 2) return -1;
  return LeadingInt(pieces[0]) * 3600 + LeadingInt(pieces[1]) * 60;
}

MainTitleChoice ChooseMainTitle(std::string_view listing) {
  // The kind starts as kUnreadable, and each return before it is set reports just that: an empty
  // listing, an error mark, or an entry with fewer than three pieces.
  MainTitleChoice choice;
  if (listing.empty() || ContainsNoCase(listing, "<ERROR>")) return choice;

  const std::string m1 = EntryMarker(1), m2 = EntryMarker(2);
  const std::size_t p1 = listing.find(m1);
  const std::size_t p2 = listing.find(m2);
  if (p1 == npos) {
    choice.kind = MainTitleChoice::Kind::kMainTitle;
    return choice;
  }
  const std::string_view line1 = EntryLine(listing, p1, m1.size());
  // A title made of several clips lists them on the next line or joins them with "+".
  if (line1.find(".m2ts") == npos || line1.find('+') != npos) {
    choice.kind = MainTitleChoice::Kind::kSelection;
    return choice;
  }
  const auto pieces1 = SplitPieces(line1, ",");
  if (pieces1.size() < 3) return choice;

  // A second entry whose line names no ".m2ts" is not compared, and the first title is kept.
  if (p2 != npos) {
    const std::string_view line2 = EntryLine(listing, p2, m2.size());
    if (line2.find(".m2ts") != npos) {
      const auto pieces2 = SplitPieces(line2, ",");
      if (pieces2.size() < 3) return choice;
      // The lengths are whole minutes given in seconds: 0:40:59 counts as 2400 and stays under the
      // 2401 limit below, while 0:41:00 gives 2460 and reaches it. An unreadable length is -1,
      // which makes the first title count as short and never lets the second one pass a limit.
      const int d1 = ParseClockToSeconds(DropFirst(pieces1[2]));
      const int d2 = ParseClockToSeconds(DropFirst(pieces2[2]));
      // A second title of 40 minutes or more, or a short first title with a second one of
      // more than 8 minutes, leaves the choice of the main title to the user.
      if (d2 >= 2401 || (d1 < 4800 && d2 >= 501)) {
        choice.kind = MainTitleChoice::Kind::kSelection;
        choice.selectionInfo = kTwoMainPlaylistsText;
        return choice;
      }
    }
  }
  choice.kind = MainTitleChoice::Kind::kMainTitle;
  // For "1) 00800.mpls, 00100.m2ts, 2:12:07" the three fields become "00800.mpls", "00100.m2ts"
  // and "2:12:07". The first piece starts right after the marker, so it has no blank to drop.
  choice.playlistFile = std::string(pieces1[0]);
  choice.clipFile = std::string(DropFirst(pieces1[1]));
  choice.durationText = std::string(DropFirst(pieces1[2]));
  return choice;
}

std::vector<PlaylistChoice> ParsePlaylistChoices(std::string_view listing) {
  std::vector<PlaylistChoice> choices;
  // Entries must be numbered without gaps: the first missing number ends the search. Rows gathered
  // before any break are still returned.
  for (int i = 1; i <= kMaxPlaylist; ++i) {
    const std::string marker = EntryMarker(i);
    const std::size_t pos = listing.find(marker);
    if (pos == npos) break;
    const std::size_t lf = listing.find('\n', pos + 2);
    // Unlike EntryLine, which reads on to the end of the listing, this passes over an entry whose
    // line has no closing line feed.
    if (lf == npos) continue;
    const std::size_t start = pos + marker.size();
    const std::string_view line =
        start <= lf ? listing.substr(start, lf - start) : std::string_view{};
    const auto pieces = SplitPieces(line, ",");
    if (pieces.size() < 2) break;

    std::string_view clips, length;
    if (pieces.size() >= 3) {
      clips = DropFirst(pieces[1]);
      length = DropFirst(pieces[2]);
    } else {
      // "N) 00801.mpls, 2:12:07" with "   [130+131+2].m2ts" on the next line.
      length = DropFirst(pieces[1]);
      const std::size_t next_lf = listing.find('\n', lf + 1);
      if (next_lf == npos) break;
      // Skips the line feed at lf, three blanks and the "[", so the clip list starts at its first
      // digit. On a shorter line the start would lie past next_lf and the unsigned length would
      // wrap, hence the check.
      const std::size_t clip_start = lf + 5;
      clips = clip_start <= next_lf ? listing.substr(clip_start, next_lf - clip_start)
                                    : std::string_view{};
    }
    // Keeps the time alone when more text follows it. The leading blank has to be gone by now, or
    // this cut would leave nothing.
    if (const std::size_t blank = length.find(' '); blank != npos) length = length.substr(0, blank);
    // "130+131+2].m2ts" becomes "130+131+2"; a plain "00100.m2ts" has no bracket and stays whole.
    if (const std::size_t bracket = clips.find(']'); bracket != npos)
      clips = clips.substr(0, bracket);

    PlaylistChoice c;
    c.entry = i;
    c.label = std::string(pieces[0]) + "  (" + std::string(length) + ")";
    c.durationText = std::string(length);
    c.clipList = std::string(clips);
    if (const std::size_t mpls = FindNoCase(pieces[0], ".mpls"); mpls != npos) {
      c.playlistFile = std::string(pieces[0].substr(0, mpls + 5));
    }
    choices.push_back(std::move(c));
  }
  return choices;
}

void StorePlaylistChoices(const std::vector<PlaylistChoice>& choices, SourceInfo& source) {
  for (const PlaylistChoice& c : choices) {
    // The entry number is used directly as the index into the playlist table, so the range is
    // checked first. Rows without a choice keep their old contents.
    if (c.entry < 1 || c.entry > kMaxPlaylist) continue;
    PlaylistEntry& row = source.playlist[c.entry];
    row.durationText = c.durationText;
    row.clipList = c.clipList;
    // A choice without a ".mpls" name keeps the file name already in the row.
    if (!c.playlistFile.empty()) row.playlistFile = c.playlistFile;
  }
}

std::optional<std::string> PlaylistClipsText(std::string_view clipList) {
  const auto pieces = SplitPieces(clipList, "+");
  if (pieces.empty()) return std::nullopt;
  std::string text;
  for (std::size_t i = 0; i < pieces.size(); ++i) {
    // Sixteen bytes hold any int, sign and terminating zero included. The list "130+131+2" comes
    // out as "00130 + 00131 + 00002".
    char number[16];
    std::snprintf(number, sizeof number, "%05d", LeadingInt(pieces[i]));
    if (i > 0) text += " + ";
    text += number;
  }
  return text;
}

std::string PlaylistLabel(const PlaylistEntry& row) {
  return row.playlistFile.str() + " (" + row.durationText.str() + ")";
}

std::string DiscRootOf(std::string_view path) {
  const std::size_t pos = RFindComponentNoCase(path, "BDMV");
  return std::string(pos == npos ? path : path.substr(0, pos));
}

std::string StreamPathOf(std::string_view root, std::string_view clip) {
  // An empty root is the file-system root: "/BDMV" was cut from the path's start.
  std::string path(root);
  if (path.empty() || path.back() != '/') path.push_back('/');
  return path + "BDMV/STREAM/" + std::string(clip);
}

std::vector<std::string> ClipPathsOf(std::string_view root, std::string_view clipList) {
  std::vector<std::string> paths;
  for (std::string_view piece : SplitPieces(clipList, "+")) {
    char name[32];
    std::snprintf(name, sizeof name, "%05d.m2ts", LeadingInt(piece));
    paths.push_back(StreamPathOf(root, name));
  }
  return paths;
}

PlaylistClipPick PickPlaylistClip(const std::vector<ClipFile>& clips) {
  PlaylistClipPick pick;
  std::uint64_t largest = 0;
  bool any = false;
  for (const ClipFile& clip : clips) {
    const std::uint64_t size = clip.sizeBytes.value_or(0);
    if (clip.sizeBytes) ++pick.opened;
    if (size < kSmallClipBytes) ++pick.small;
    if (!any || size >= largest) {
      largest = size;
      pick.largestPath = clip.path;
      any = true;
    }
  }
  // With at most one clip opened there is nothing to join or to set apart, so the playlist is used
  // as it is.
  if (pick.opened <= 1) {
    pick.kind = PlaylistClipPick::Kind::kPlaylist;
  } else if (pick.small == pick.opened - 1) {
    pick.kind = PlaylistClipPick::Kind::kSingleClip;
  } else {
    pick.kind = PlaylistClipPick::Kind::kJoin;
  }
  return pick;
}

// No case clears the fields of the others, so values from an earlier pick stay in the record. This
// matters because readers such as VideoTimingOf look at joinPlaylist before playlistNo.
void ApplyPlaylistPick(const PlaylistClipPick& pick, int entry, SourceInfo& source) {
  switch (pick.kind) {
    case PlaylistClipPick::Kind::kPlaylist:
      source.playlistNo = entry;
      break;
    case PlaylistClipPick::Kind::kSingleClip:
      source.playlistNo = entry;
      source.singleClipSource = 1;
      break;
    case PlaylistClipPick::Kind::kJoin:
      source.joinPlaylist = entry;
      break;
  }
}

std::string TitleOfStreamPath(std::string_view streamPath) {
  const std::size_t bdmv = FindComponentNoCase(streamPath, "BDMV");
  // A match at position 0 has no folder name in front of it, so the title then comes from the file
  // name, as for a path without the component: "/video/Film.m2ts" gives "Film".
  if (bdmv != npos && bdmv > 0) {
    const std::string_view before = streamPath.substr(0, bdmv);
    const std::size_t slash = before.rfind('/');
    return std::string(slash == npos ? before : before.substr(slash + 1));
  }
  const std::size_t dot = streamPath.rfind('.');
  if (dot != npos && dot > 0) {
    const std::string_view before = streamPath.substr(0, dot);
    const std::size_t slash = before.rfind('/');
    return std::string(slash == npos ? before : before.substr(slash + 1));
  }
  return {};
}

}  // namespace korvindel::source
