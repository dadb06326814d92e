// Turns the stream lines of a .meta into opened readers with their PIDs and languages.
#pragma once

#include <cstdio>
#include <vector>

#include "tools/tsmuxer/meta_file.h"
#include "tools/tsmuxer/ts_muxer.h"

namespace korvindel::tsmuxer {

// Video first (0x1011...), then audio (0x1100 + n), then subtitles (0x1200 + n), as the
// navigation files list them. Throws MuxError for an unknown or unsupported codec, a missing
// input, or bytes that are not what the line declares.
std::vector<MuxTrack> OpenTracks(const MetaFile& meta, std::FILE* out);

// Reads the `track=` value: a PID (0x1011 or 4113) or, below 0x20, a 1-based track number.
bool ParseTrackSelector(const std::string& text, int* value);

}  // namespace korvindel::tsmuxer
