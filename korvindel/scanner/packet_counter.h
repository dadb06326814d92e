// Counting the 192-byte packets of a Blu-ray transport stream for the bitrate scanner: which
// track row a PID belongs to, how many packets each row has, and the forced captions among the
// subtitle packets. Pure over bytes in memory; the scan thread feeds it block by block.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "korvindel/source/source_info.h"

namespace korvindel::scanner {

inline constexpr std::size_t kPacketBytes = 192;
// The unit the counting works on: 1000 packets. A sync fault drops the rest of its block.
inline constexpr std::size_t kBlockBytes = 192000;
// PIDs below this (PAT, PMT, PCR, SIT) are never matched against a track row.
inline constexpr int kFirstTrackPid = 0x1004;

// The track rows of all three tables in one index: video rows first, then audio, then
// subtitles, as the scan window lists them.
inline constexpr int kAudioBase = source::kMaxVideo;
inline constexpr int kSubtitleBase = source::kMaxVideo + source::kMaxAudio;
inline constexpr int kRowCount = kSubtitleBase + source::kMaxSubtitle;

struct ScanCounts {
  std::uint32_t scannedPackets = 0;
  std::array<std::uint32_t, kRowCount> packets{};
  std::array<std::uint32_t, source::kMaxSubtitle> forcedCaptions{};
};

class PacketCounter {
 public:
  PacketCounter();
  // The PIDs of the source's rows; a PID two rows share counts for the first one only (video
  // before audio before subtitles).
  explicit PacketCounter(const source::SourceInfo& source);

  // Counts the whole packets of `block` (a trailing partial packet is ignored) into `counts`.
  // False on a sync fault: a block whose first packet is out of sync counts nothing; a later
  // one keeps its whole packets in scannedPackets but classifies only those before the fault.
  bool Count(const std::uint8_t* block, std::size_t size, ScanCounts& counts) const;

  // The row index a PID counts for, or -1.
  int RowOf(int pid) const;

 private:
  // PID -> row + 1; 0 for a PID no row has. A direct table keeps the per-packet work to one
  // load whatever the number of tracks.
  std::array<std::uint8_t, 8192> row_of_pid_{};
};

// Whether a subtitle packet starts a forced caption: a PES packet ending with the transport
// packet, with PTS and DTS, holding an epoch-start composition of one object whose forced flag
// is set. Offsets count from the start of the 192-byte packet.
bool IsForcedCaptionPacket(const std::uint8_t* packet);

}  // namespace korvindel::scanner
