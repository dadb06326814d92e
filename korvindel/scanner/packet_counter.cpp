#include "korvindel/scanner/packet_counter.h"

namespace korvindel::scanner {
namespace {

constexpr std::uint8_t kSync = 0x47;
// The loop touches one cache line a packet and is bound by how many lines are on their way
// from memory at once; asking for the lines 32 packets ahead keeps more of them in flight.
// A prefetch never faults, so running past the block's end is harmless.
constexpr std::size_t kPrefetchBytes = 32 * kPacketBytes;

}  // namespace

PacketCounter::PacketCounter() = default;

PacketCounter::PacketCounter(const source::SourceInfo& source) {
  auto add = [this](int pid, int row) {
    if (pid < kFirstTrackPid || pid >= static_cast<int>(row_of_pid_.size())) return;
    std::uint8_t& slot = row_of_pid_[static_cast<std::size_t>(pid)];
    if (slot == 0) slot = static_cast<std::uint8_t>(row + 1);
  };
  for (int i = 0; i < source.videoCount && i < source::kMaxVideo; ++i)
    add(source.video[i].streamId, i);
  for (int i = 0; i < source.audioCount && i < source::kMaxAudio; ++i)
    add(source.audio[i].streamId, kAudioBase + i);
  for (int i = 0; i < source.subtitleCount && i < source::kMaxSubtitle; ++i)
    add(source.subtitle[i].streamId, kSubtitleBase + i);
}

int PacketCounter::RowOf(int pid) const {
  if (pid < 0 || pid >= static_cast<int>(row_of_pid_.size())) return -1;
  return static_cast<int>(row_of_pid_[static_cast<std::size_t>(pid)]) - 1;
}

bool IsForcedCaptionPacket(const std::uint8_t* p) {
  return p[159] == 0x0A && p[160] == 0x31 && p[170] == 0x16 && p[180] == 0x80 &&
         (p[187] & 0x40) != 0;
}

bool PacketCounter::Count(const std::uint8_t* block, std::size_t size, ScanCounts& counts) const {
  // A tail too short to hold a sync byte is a cut-off packet, ignored like any other.
  if (size <= 4) return true;
  if (block[4] != kSync) return false;
  const std::size_t packets = size / kPacketBytes;
  counts.scannedPackets += static_cast<std::uint32_t>(packets);
  const std::uint8_t* p = block;
  for (std::size_t k = 0; k < packets; ++k, p += kPacketBytes) {
    __builtin_prefetch(p + kPrefetchBytes);
    if (p[4] != kSync) return false;
    const unsigned pid = (static_cast<unsigned>(p[5] & 0x1F) << 8) | p[6];
    const int row = static_cast<int>(row_of_pid_[pid]) - 1;
    if (row < 0) continue;
    ++counts.packets[static_cast<std::size_t>(row)];
    if (row >= kSubtitleBase && IsForcedCaptionPacket(p))
      ++counts.forcedCaptions[static_cast<std::size_t>(row - kSubtitleBase)];
  }
  return true;
}

}  // namespace korvindel::scanner
