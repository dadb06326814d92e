// One elementary stream of a transport stream (.m2ts or .ts) as a plain byte stream, so the
// elementary-stream readers work on `track=` inputs unchanged.
#pragma once

#include <memory>
#include <string>

#include "tools/tsmuxer/elementary_stream.h"

namespace korvindel::tsmuxer {

// selector: a PID, or below 0x20 the 1-based position of the stream in the program map.
// Throws MuxError when the file is no transport stream or has no such stream.
std::unique_ptr<ByteSource> OpenTransportStreamTrack(const std::string& path, int selector);

}  // namespace korvindel::tsmuxer
