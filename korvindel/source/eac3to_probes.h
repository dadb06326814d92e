// What the analysis reads from eac3to's chapter and core-bitrate runs: the chapter start times
// of its chapter file, the 3D marker of its log, and the lossy core rates of DTS-HD tracks.
// Pure over the texts the tool leaves.
#pragma once

#include <string>
#include <string_view>

#include "korvindel/source/source_info.h"

namespace korvindel::source {

// Which chapter command a path needs; a Matroska file never starts eac3to.
enum class ChapterProbeKind { kMatroska, kClipFile, kPlaylistFile, kDiscFolder };
ChapterProbeKind ChapterProbeKindOf(std::string_view path, bool opened_from_mpls);

// Start times of CHAPTERnn=hh:mm:ss.mmm lines, each followed by a line feed (name lines and
// the last line are left out); empty when there are none.
std::string ChapterListFromFile(std::string_view chapter_file);

// A log line containing "(right eye)" before the first empty line marks a 3D title.
bool LogMarksRightEye(std::string_view log);

// Replaces the assumed core rate of every "MA" or "HRA" audio row with the one the listing
// gives; stops at the first row it cannot find.
void ApplyCoreBitrates(std::string_view log, SourceInfo& source);

// Sets the eye labels of video rows 0 and 1 from the title's playlist file (its MVC base view
// flag), found beside the STREAM folder of `stream_path`. Leaves them empty when that file
// cannot be read or parsed.
void DetectEyeOrder(std::string_view stream_path, SourceInfo& source);

}  // namespace korvindel::source
