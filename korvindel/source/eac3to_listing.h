// Reading eac3to's disc listing: which title is the main one, the rows of the playlist
// selection, and which clip of a chosen playlist to analyse. Pure functions of the listing
// text and of file sizes; the panel glue shows what they return.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "korvindel/source/source_info.h"

namespace korvindel::source {

inline constexpr char kUnreadableBdTitle[] = "ERROR";
inline constexpr char kUnreadableBdText[] = "Unable to read BD structure.";
inline constexpr char kSeveralVersionsText[] =
    "This Blu-Ray seems to contain several versions of the movie or multiangle";
inline constexpr char kTwoMainPlaylistsText[] =
    "This Blu-Ray seems to contain two or more main playlists.";

// "h:mm:ss" → hours × 3600 + minutes × 60 (seconds are ignored); −1 when the hours or the
// minutes piece is missing.
int ParseClockToSeconds(std::string_view clock);

// What the listing of a folder or playlist file decides.
struct MainTitleChoice {
  enum class Kind {
    kUnreadable,  // "Unable to read BD structure."
    kMainTitle,   // analyse `clipFile` of the disc; fields empty when the listing had no entry
    kSelection,   // let the user choose; `selectionInfo` empty keeps the panel's default text
  };
  Kind kind = Kind::kUnreadable;
  std::string selectionInfo;
  std::string playlistFile;
  std::string clipFile;
  std::string durationText;
};
MainTitleChoice ChooseMainTitle(std::string_view listing);

// One row of the playlist selection, for entry `entry` of the listing.
struct PlaylistChoice {
  int entry = 0;
  std::string label;         // "%s  (%s)": playlist file, length
  std::string playlistFile;  // cut after ".mpls"; empty when the piece names no ".mpls"
  std::string durationText;
  std::string clipList;  // "00100.m2ts" or "130+131+2"
};
std::vector<PlaylistChoice> ParsePlaylistChoices(std::string_view listing);
// Stores the choices in playlist rows 1 to 15.
void StorePlaylistChoices(const std::vector<PlaylistChoice>& choices, SourceInfo& source);

// The M2TS text of the selection panel: each clip number as "%05d", joined by " + "; nothing
// when the list has no piece.
std::optional<std::string> PlaylistClipsText(std::string_view clipList);

// "%s (%s)" of a playlist row, for the main panel's PLAYLIST.
std::string PlaylistLabel(const PlaylistEntry& row);

// The disc root of a folder or playlist path: the path before its last "BDMV" component
// (letter case ignored), else the path itself.
std::string DiscRootOf(std::string_view path);
// root/BDMV/STREAM/clip.
std::string StreamPathOf(std::string_view root, std::string_view clip);
// The stream files of a clip list, "%05d.m2ts" of each piece below root/BDMV/STREAM.
std::vector<std::string> ClipPathsOf(std::string_view root, std::string_view clipList);

// A clip of the chosen playlist; no size when it could not be opened.
struct ClipFile {
  std::string path;
  std::optional<std::uint64_t> sizeBytes;
};
inline constexpr std::uint64_t kSmallClipBytes = 90'000'000;

// Which clip to analyse and how the job will read the playlist.
struct PlaylistClipPick {
  enum class Kind {
    kPlaylist,    // playlistNo = n
    kSingleClip,  // playlistNo = n and singleClipSource: one big clip plus small ones
    kJoin,        // joinPlaylist = n: several big clips are joined
  };
  Kind kind = Kind::kPlaylist;
  std::string largestPath;  // on equal sizes the later clip
  int opened = 0;
  int small = 0;
};
PlaylistClipPick PickPlaylistClip(const std::vector<ClipFile>& clips);
void ApplyPlaylistPick(const PlaylistClipPick& pick, int entry, SourceInfo& source);

// The raw title of a stream path: the folder holding "BDMV", else the file name without its
// extension, else empty.
std::string TitleOfStreamPath(std::string_view streamPath);

}  // namespace korvindel::source
