// The two short eac3to runs that complete MediaInfo's view of a title: the chapter list (whose
// log also tells a 3D title by its "(right eye)" track) and the bitrates of the lossy cores of
// DTS-HD tracks.
#pragma once

#include <istream>
#include <string>
#include <string_view>

#include "korvindel/source/eac3to_runner.h"
#include "korvindel/source/source_info.h"

namespace korvindel::source {

inline constexpr int kBitrateMaximum2D = 40000;
inline constexpr int kBitrateMaximum3D = 60000;

// The playlist row a probe or the eye-order reading uses: joinPlaylist, else playlistNo,
// else 1.
int CurrentPlaylistRow(const SourceInfo& source);

// The chapter command for a clip file, a title of a playlist file (openedFromMpls) or a title
// of a disc folder. Sets singleClipSource for a clip file, as the command then reads one clip.
std::string ChapterCommand(const Eac3to& tool, std::string_view path, int title,
                           SourceInfo& source);

// Reads the log line by line (pieces of at most 499 characters) up to its end or its first
// empty line; true when a line read so far holds "(right eye)" (letter case ignored).
bool LogMarksRightEye(std::istream& log);

// The start times of a chapter file, one per line: the values of its key=value lines whose key
// does not end in "E" (the NAME lines) and whose "=..." part has at least 11 characters. The
// file's last line is never taken (eac3to ends the file with a name line).
std::string ChapterListOf(std::string_view chapterFile);

// What the chapter probe changes on the main panel.
struct ChapterProbeResult {
  // A Matroska file: SCAN dimmed, ADVANCED enabled, CAPITOLS left alone (MediaInfo reads its
  // chapters). Otherwise SCAN and ADVANCED are enabled and CAPITOLS gets `chapters`.
  bool matroska = false;
  std::string chapters;
  int bitrateMaximum = 0;  // 60000 for a 3D title; 0 leaves BITRATE's maximum alone
};
ChapterProbeResult ProbeChapters(const Eac3to& tool, const std::string& path, int title,
                                 SourceInfo& source);

// "\"%s\" \"%s\" -log=\"%s\"" over the stream file.
std::string CoreBitrateCommand(const Eac3to& tool, std::string_view streamPath);
// Sets the bitrate of every "MA" or "HRA" audio row from its "(core ... kbps ... z)"
// description in the listing; stops at the first row it cannot find.
void ApplyCoreBitrates(std::string_view listing, SourceInfo& source);
void ProbeCoreBitrates(const Eac3to& tool, const std::string& streamPath, SourceInfo& source);

}  // namespace korvindel::source
