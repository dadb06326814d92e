// Reading eac3to's listing of a Blu-ray folder or playlist: whether the disc has one obvious
// main title or the user must choose, the playlist rows of the selection panel, and the rules
// that pick the clip to analyse for a chosen playlist. Pure over the listing text.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "korvindel/source/source_info.h"

namespace korvindel::source {

inline constexpr const char* kUnreadableListingText = "Unable to read BD structure.";
inline constexpr const char* kTwoMainPlaylistsText =
    "This Blu-Ray seems to contain two or more main playlists.";

// Whole minutes of "h:mm:ss" in seconds (the seconds are ignored); -1 without hours and minutes.
int ParseClockToSeconds(std::string_view clock);

struct ListingOutcome {
  enum class Kind {
    kUnreadable,  // "ERROR" pop-up: unable to read the structure
    kSelection,   // open the playlist selection
    kMainTitle,   // analyse the main title's clip
  };
  Kind kind = Kind::kUnreadable;
  std::string selectionInfo;  // the selection panel's INFO text; empty keeps the resource text
  // kMainTitle: the clip file name ("00100.m2ts") and playlist row 1, all empty when the
  // listing has no first entry.
  std::string clipName;
  std::string playlistFile;
  std::string durationText;
};
ListingOutcome ReadListing(std::string_view listing);

// The text of the main panel's PLAYLIST: "00800.mpls (1:54:33)".
std::string PlaylistCaption(const PlaylistEntry& row);

// The selection panel's items ("00800.mpls  (1:54:33)", value = entry number) and the playlist
// rows they describe, written into `source`.
struct PlaylistItem {
  std::string text;
  int value = 0;
};
std::vector<PlaylistItem> FillPlaylistChoices(std::string_view listing, SourceInfo& source);

// M2TS of the selection panel: "00001 + 00002 + 00003"; nothing for an empty clip list.
std::optional<std::string> PlaylistClipsText(std::string_view clip_list);

// The disc root: `path` cut at its last "/BDMV" (any letter case); the path itself without one.
std::string DiscRootOf(std::string_view path);

// What the clips of a chosen playlist look like on disk. `clip_size` gives a clip's size, or
// nothing when it cannot be opened.
struct ClipSurvey {
  std::string largestClipPath;
  int opened = 0;
  int small = 0;  // below 90 000 000 bytes, opened or not
};
ClipSurvey SurveyClips(
    std::string_view disc_root, std::string_view clip_list,
    const std::function<std::optional<std::uint64_t>(const std::string&)>& clip_size);

// Sets playlistNo, singleClipSource or joinPlaylist for chosen playlist `n` from the survey:
// one clip played alone, one big clip among small extras, or parts to be joined.
void ApplyClipSurvey(const ClipSurvey& survey, int n, SourceInfo& source);

// The title the output is named after: the disc folder's name for a path inside a disc, else
// the file name without its extension; empty when neither applies.
std::string TitleFromStreamPath(std::string_view stream_path);

}  // namespace korvindel::source
