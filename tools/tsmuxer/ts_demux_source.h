// One elementary stream of a transport stream (.m2ts or .ts) as a plain byte stream, so the
// elementary-stream readers work on `track=` inputs unchanged.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "tools/tsmuxer/elementary_stream.h"

namespace korvindel::tsmuxer {

struct TsStreamFacts {
  int pid = 0;
  uint8_t stream_type = 0;
  int64_t first_pts = -1;  // 90 kHz, of the first PES packet seen; -1 when none was seen
};

struct TsProbe {
  size_t packet_size = 192;
  std::vector<TsStreamFacts> streams;  // in program map order
  // The time that becomes zero on the output's time line: the first video PTS (or the first
  // PTS of any stream when there is no video).
  int64_t time_origin = 0;

  const TsStreamFacts* Find(int pid) const;
};

// Reads the program map and the first time stamps from the start of the file. Throws
// MuxError when the file is no transport stream.
TsProbe ProbeTransportStream(const std::string& path);

// Picks the PID for a `track=` value: a PID, or below 0x20 the 1-based stream number.
int ResolveTrack(const TsProbe& probe, int selector);

enum class TsFraming {
  kElementary,   // payload bytes of the PES packets, joined
  kPgsSegments,  // each segment as a .sup "PG" record with its PES time stamps
};

std::unique_ptr<ByteSource> OpenTransportStreamTrack(const std::string& path, int pid,
                                                     TsFraming framing);

}  // namespace korvindel::tsmuxer
