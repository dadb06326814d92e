// Interleaves elementary streams into a Blu-ray transport stream: 192-byte source packets
// (arrival time stamp + TS packet), PAT/PMT and PCR at a steady pace, and each stream's access
// units sent ahead of their decode time at no more than the recording rate. Collects what the
// clip information needs: the EP map, the source-packet count and the presentation times.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "tools/tsmuxer/elementary_stream.h"
#include "tools/tsmuxer/stream_codes.h"

namespace korvindel::tsmuxer {

struct MuxTrack {
  std::unique_ptr<ElementaryStream> stream;
  uint16_t pid = 0;
  std::string language;  // 3 letters, for the navigation files
  int plane = -1;        // 3D: offset sequence of a subtitle (3d-plane=), -1 none
};

struct MuxSettings {
  int64_t start_pts = 54000000;  // 600 s: where the first presentation time of a clip lands
  // How far the first PCR leads the first time stamp (at least; up to a second more when the
  // streams' start needs that much preload), and how far ahead audio and subtitles are sent.
  int64_t vbv_len_ms = 500;
  bool pcr_on_own_pid = true;  // PCR on 0x1001 rather than in video packets
  bool new_audio_pes = true;   // stream_id 0xFD with an extension id for Dolby/DTS audio
  int64_t max_rate_bps = 48000000;
  // When set, an MVC dependent view (stream type 0x20) goes into this second transport stream
  // (a 3D disc's dependent-view clip) with its own PAT/PMT and PCR; both files share one
  // arrival-time line and the rate limit applies to the two together.
  std::string dependent_path;
};

struct EpEntry {
  int64_t pts = 0;       // 90 kHz, of the I picture
  uint32_t spn = 0;      // source packet that starts the picture's PES packet
  uint32_t end_spn = 0;  // source packet holding the picture's last byte
};

struct TrackResult {
  uint16_t pid = 0;
  StreamInfo info;
  std::string language;
  int plane = -1;
  int64_t first_pts = -1;
  int64_t end_pts = -1;  // last PTS plus its duration
  int64_t units = 0;
};

struct MuxResult {
  uint64_t source_packets = 0;
  uint16_t pcr_pid = 0;
  int64_t start_pts = 0;  // presentation start of the clip (90 kHz)
  int64_t end_pts = 0;
  std::vector<EpEntry> ep_map;  // of the first video track
  uint16_t ep_pid = 0;
  std::vector<TrackResult> tracks;
  double max_rate_bps = 0;
  // The dependent-view stream when MuxSettings::dependent_path was set (else empty / 0).
  uint64_t dependent_source_packets = 0;
  std::vector<EpEntry> dependent_ep_map;  // its anchor pictures
  uint16_t dependent_ep_pid = 0;
};

// fraction in [0,1], called often; the caller throttles.
using ProgressFn = std::function<void(double fraction)>;

// Writes the transport stream to `output_path`; throws MuxError (or writes nothing sensible
// and throws) on any failure.
MuxResult MuxTransportStream(std::vector<MuxTrack>& tracks, const MuxSettings& settings,
                             const std::string& output_path, const ProgressFn& progress);

}  // namespace korvindel::tsmuxer
