/*
 * Turns the text of a disc listing into the choice of what to open. ReadListing compares the first
 * two numbered entries and either names the main title or asks for a selection;
 * FillPlaylistChoices then turns the entries into panel items and playlist rows. For a chosen row,
 * SurveyClips measures its clips through the caller's size function and ApplyClipSurvey records
 * how to open them. The parsing helpers return views into the listing, so that text must outlive
 * them.
 */
#include "korvindel/source/bluray_listing.h"

#include <algorithm>
#include <climits>
#include <cstdio>

#include "korvindel/source/media_info_fields.h"

namespace korvindel::source {
namespace {

constexpr std::uint64_t kSmallClipBytes = 90'000'000;

char LowerAscii(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c;
}

// Returns the first match, or the last with `from_end`, comparing ASCII letters without case. The
// size test comes first because the unsigned subtraction below would wrap for a needle longer than
// the text.
std::size_t FindIgnoringCase(std::string_view text, std::string_view needle, bool from_end) {
  if (needle.size() > text.size()) return std::string_view::npos;
  const std::size_t last = text.size() - needle.size();
  for (std::size_t k = 0; k <= last; ++k) {
    const std::size_t at = from_end ? last - k : k;
    bool same = true;
    for (std::size_t j = 0; same && j < needle.size(); ++j) {
      same = LowerAscii(text[at + j]) == LowerAscii(needle[j]);
    }
    if (same) return at;
  }
  return std::string_view::npos;
}

// Empty pieces are kept so that positions stay fixed: "a,,b" gives three pieces, and an empty text
// gives one empty piece.
std::vector<std::string_view> Split(std::string_view text, char separator) {
  std::vector<std::string_view> pieces;
  std::size_t start = 0;
  for (;;) {
    const std::size_t at = text.find(separator, start);
    pieces.push_back(
        text.substr(start, at == std::string_view::npos ? std::string_view::npos : at - start));
    if (at == std::string_view::npos) return pieces;
    start = at + 1;
  }
}

// Pieces between separators, empty ones left out (as a tokenizer gives them).
std::vector<std::string_view> Tokens(std::string_view text, char separator) {
  std::vector<std::string_view> tokens;
  for (std::string_view piece : Split(text, separator)) {
    if (!piece.empty()) tokens.push_back(piece);
  }
  return tokens;
}

// Removes the blank after a comma; the test is needed because substr(1) throws on an empty view.
std::string_view DropFirst(std::string_view text) {
  return text.empty() ? text : text.substr(1);
}

// The entry line of marker `at`: from `skip` characters after it to the next line feed.
std::string_view EntryLine(std::string_view listing, std::size_t at, std::size_t skip) {
  // Limited to the listing's size, since substr throws when the start lies past the end.
  const std::size_t start = std::min(at + skip, listing.size());
  const std::size_t end = listing.find('\n', start);
  return listing.substr(start,
                        end == std::string_view::npos ? std::string_view::npos : end - start);
}

struct EntryPieces {
  std::string_view playlist, clip, length;
};
// "00800.mpls, 00100.m2ts, 1:54:33" gives the playlist, clip and length without their leading
// blanks. Pieces after the third are ignored.
std::optional<EntryPieces> ThreePieces(std::string_view line) {
  const std::vector<std::string_view> pieces = Split(line, ',');
  if (pieces.size() < 3) return std::nullopt;
  return EntryPieces{pieces[0], DropFirst(pieces[1]), DropFirst(pieces[2])};
}

std::string Format(const char* format, int value) {
  char text[32];
  std::snprintf(text, sizeof text, format, value);
  return text;
}

}  // namespace

int ParseClockToSeconds(std::string_view clock) {
  const std::vector<std::string_view> pieces = Tokens(clock, ':');
  if (pieces.size() < 2) return -1;
  // Absurd hours or minutes would overflow the sum or the int: keep each piece to a range no
  // disc comes near, which still compares as "long".
  constexpr long long kLimit = 1'000'000;
  const long long hours = std::clamp(LeadingNumber(pieces[0]), -kLimit, kLimit);
  const long long minutes = std::clamp(LeadingNumber(pieces[1]), -kLimit, kLimit);
  // "1:54:33" gives 3600 + 3240 = 6840. With both pieces at the limit the sum is 3,660,000,000,
  // more than an int holds, so it is clamped once more.
  return static_cast<int>(std::clamp<long long>(hours * 3600 + minutes * 60, INT_MIN, INT_MAX));
}

ListingOutcome ReadListing(std::string_view listing) {
  ListingOutcome out;
  if (listing.empty() || FindIgnoringCase(listing, "<ERROR>", false) != std::string_view::npos) {
    return out;
  }
  // The leading line feed ties the number to the start of a line, so "11) " is not taken for "1)
  // ".
  const std::size_t first = listing.find("\n1) ");
  const std::size_t second = listing.find("\n2) ");
  if (first == std::string_view::npos) {
    out.kind = ListingOutcome::Kind::kMainTitle;
    return out;
  }
  // The first entry names its clip on its own line; several clips are listed on the next one.
  const std::string_view first_line = EntryLine(listing, first, 4);
  if (first_line.find(".m2ts") == std::string_view::npos ||
      first_line.find('+') != std::string_view::npos) {
    out.kind = ListingOutcome::Kind::kSelection;
    return out;
  }
  const std::optional<EntryPieces> main = ThreePieces(first_line);
  // Returning here leaves the default kind, so a first entry with fewer than three pieces is
  // reported as unreadable.
  if (!main) return out;
  if (second != std::string_view::npos) {
    const std::string_view second_line = EntryLine(listing, second, 4);
    if (second_line.find(".m2ts") != std::string_view::npos) {
      const std::optional<EntryPieces> other = ThreePieces(second_line);
      if (!other) return out;
      // A second long title (over 40 minutes, or over 8 beside a short first one) may be
      // another cut of the film: let the user choose.
      const int d1 = ParseClockToSeconds(main->length);
      const int d2 = ParseClockToSeconds(other->length);
      // Lengths are whole minutes, so 2401 is first reached at 41 minutes (2460) and 501 at 9
      // minutes (540). A 75-minute first title (4500) beside a 10-minute second (600) asks the
      // user; a 90-minute first (5400) beside the same second does not. A first length that cannot
      // be read is -1 and counts as short.
      if (d2 >= 2401 || (d1 < 4800 && d2 >= 501)) {
        out.kind = ListingOutcome::Kind::kSelection;
        out.selectionInfo = kTwoMainPlaylistsText;
        return out;
      }
    }
  }
  out.kind = ListingOutcome::Kind::kMainTitle;
  out.playlistFile = std::string(main->playlist);
  out.clipName = std::string(main->clip);
  out.durationText = std::string(main->length);
  return out;
}

std::string PlaylistCaption(const PlaylistEntry& row) {
  return row.playlistFile.str() + " (" + row.durationText.str() + ")";
}

// Entries are read in number order up to the first missing number. Items carry the entry number,
// which is also the row index, so row 0 is not written; rows after the last entry found keep their
// old content.
std::vector<PlaylistItem> FillPlaylistChoices(std::string_view listing, SourceInfo& source) {
  std::vector<PlaylistItem> items;
  for (int i = 1; i <= kMaxPlaylist; ++i) {
    const std::string marker = Format("\n%d) ", i);
    const std::size_t at = listing.find(marker);
    if (at == std::string_view::npos) break;
    // The marker begins with a line feed of its own; starting two characters on finds the one that
    // ends this entry.
    const std::size_t line_end = listing.find('\n', at + 2);
    if (line_end == std::string_view::npos) continue;
    const std::size_t start = at + marker.size();
    const std::string_view line = listing.substr(start, line_end - start);
    const std::vector<std::string_view> pieces = Split(line, ',');
    if (pieces.size() < 2) break;
    std::string_view clip_list;
    std::string_view length;
    if (pieces.size() >= 3) {
      clip_list = DropFirst(pieces[1]);
      length = DropFirst(pieces[2]);
    } else {
      // "   [1+2].m2ts" on the following line.
      length = DropFirst(pieces[1]);
      const std::size_t next = line_end + 1;
      const std::size_t next_end = listing.find('\n', next);
      if (next_end == std::string_view::npos) break;
      // Four characters cover the three blanks and the opening bracket; the limit keeps a shorter
      // line from running into the next one.
      const std::size_t from = std::min(next + 4, next_end);
      clip_list = listing.substr(from, next_end - from);
    }
    length = length.substr(0, length.find(' '));
    // "1+2].m2ts" becomes "1+2". A single clip such as "00100.m2ts" has no bracket and stays
    // whole; its leading number is taken later.
    clip_list = clip_list.substr(0, clip_list.find(']'));

    const std::string_view playlist = pieces[0];
    items.push_back({std::string(playlist) + "  (" + std::string(length) + ")", i});
    PlaylistEntry& row = source.playlist[i];
    row.durationText = length;
    row.clipList = clip_list;
    const std::size_t mpls = FindIgnoringCase(playlist, ".mpls", false);
    // Five more characters keep the extension and drop whatever follows it. Without the extension
    // the row's file name is left unchanged.
    if (mpls != std::string_view::npos) row.playlistFile = playlist.substr(0, mpls + 5);
  }
  return items;
}

std::optional<std::string> PlaylistClipsText(std::string_view clip_list) {
  const std::vector<std::string_view> pieces = Tokens(clip_list, '+');
  if (pieces.empty()) return std::nullopt;
  std::string text;
  for (std::string_view piece : pieces) {
    if (!text.empty()) text += " + ";
    text += Format("%05d", static_cast<int>(LeadingNumber(piece)));
  }
  return text;
}

// The last "/BDMV" that is a whole path component: a folder such as "BDMV-rips" above the disc
// must not be taken for the disc's own BDMV folder.
std::size_t FindBdmvComponent(std::string_view path) {
  std::size_t end = path.size();
  for (;;) {
    const std::size_t at = FindIgnoringCase(path.substr(0, end), "/BDMV", true);
    if (at == std::string_view::npos) return at;
    // The following character is read from the full path, not the shortened one. In
    // "/Film/BDMV/BDMV-old/a" the last match is followed by "-" and is rejected; the next search
    // ends inside that match, so it must move left and finds "/Film/BDMV".
    if (at + 5 == path.size() || path[at + 5] == '/') return at;
    end = at + 4;  // look again further left
  }
}

std::string DiscRootOf(std::string_view path) {
  const std::size_t at = FindBdmvComponent(path);
  return std::string(at == std::string_view::npos ? path : path.substr(0, at));
}

ClipSurvey SurveyClips(
    std::string_view disc_root, std::string_view clip_list,
    const std::function<std::optional<std::uint64_t>(const std::string&)>& clip_size) {
  ClipSurvey survey;
  std::uint64_t largest = 0;
  bool any = false;
  for (std::string_view piece : Tokens(clip_list, '+')) {
    const std::string path = std::string(disc_root) + "/BDMV/STREAM/" +
                             Format("%05d.m2ts", static_cast<int>(LeadingNumber(piece)));
    const std::optional<std::uint64_t> size = clip_size(path);
    // A clip that cannot be opened counts as 0 bytes, so it is also small. If none opens, all tie
    // at 0 and the last clip's path is kept.
    const std::uint64_t bytes = size.value_or(0);
    if (size) ++survey.opened;
    if (bytes < kSmallClipBytes) ++survey.small;
    if (!any || bytes >= largest) {  // the later clip wins a tie
      largest = bytes;
      survey.largestClipPath = path;
      any = true;
    }
  }
  return survey;
}

void ApplyClipSurvey(const ClipSurvey& survey, int n, SourceInfo& source) {
  // Three opened clips with two small ones are played as one big clip; four opened with one small
  // are joined, and so are three that are all small. With none or one opened there is nothing to
  // join. Each branch leaves the other fields as they were.
  if (survey.opened <= 1) {
    source.playlistNo = n;
  } else if (survey.small == survey.opened - 1) {
    source.playlistNo = n;
    source.singleClipSource = 1;
  } else {
    source.joinPlaylist = n;
  }
}

std::string TitleFromStreamPath(std::string_view path) {
  auto last_component = [](std::string_view text) {
    const std::size_t slash = text.rfind('/');
    return std::string(slash == std::string_view::npos ? text : text.substr(slash + 1));
  };
  const std::size_t bdmv = FindBdmvComponent(path);
  // "/media/Film/BDMV/STREAM/00001.m2ts" gives "Film". A path that starts with "/BDMV" has no
  // folder name before it, so it falls through to the file name and gives "00001".
  if (bdmv != std::string_view::npos && bdmv > 0) return last_component(path.substr(0, bdmv));
  const std::size_t dot = path.rfind('.');
  // Only the last dot is cut, so "/rips/Film.Part.mkv" gives "Film.Part".
  if (dot != std::string_view::npos && dot > 0) return last_component(path.substr(0, dot));
  return {};
}

}  // namespace korvindel::source
