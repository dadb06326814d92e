// The packet counter over arbitrary bytes: the first bytes choose the track PIDs, the rest is
// counted block by block as the scan thread would. No read outside the block, and the counts
// stay within the packets scanned.
#include <cstddef>
#include <cstdint>

#include "korvindel/scanner/packet_counter.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace korvindel;
  if (size < 8) return 0;
  source::SourceInfo source;
  source.videoCount = 1;
  source.audioCount = 1;
  source.subtitleCount = 2;
  source.video[0].streamId = (data[0] << 8) | data[1];
  source.audio[0].streamId = (data[2] << 8) | data[3];
  source.subtitle[0].streamId = (data[4] << 8) | data[5];
  source.subtitle[1].streamId = (data[6] << 8) | data[7];
  const scanner::PacketCounter counter(source);
  scanner::ScanCounts counts;
  data += 8;
  size -= 8;
  // Blocks of uneven sizes, so a block's tail and a short last block are both tried.
  for (size_t at = 0, n = 1 + size % 1000; at < size; at += n, n = n * 7 % 997 + 1) {
    const size_t block = n < size - at ? n : size - at;
    if (!counter.Count(data + at, block, counts)) break;
  }
  std::uint64_t classified = 0;
  for (std::uint32_t p : counts.packets) classified += p;
  if (classified > counts.scannedPackets) __builtin_trap();
  for (int i = 0; i < 2; ++i) {
    if (counts.forcedCaptions[static_cast<size_t>(i)] >
        counts.packets[static_cast<size_t>(scanner::kSubtitleBase + i)])
      __builtin_trap();
  }
  return 0;
}
