// The bitrate scanner alone over one clip, without the source analysis: the reading thread
// and its counting as korvindel-cli runs them, for timing and peak memory side by side with
// dd (bench_scan.sh). Counts the PIDs our muxer gives video, audio and subtitles.
//   scan_clip CLIP
#include <cstdio>

#include "korvindel/scanner/bitrate_scanner.h"
#include "korvindel/scanner/scan_files.h"

int main(int argc, char** argv) {
  using namespace korvindel;
  if (argc != 2) {
    std::fprintf(stderr, "usage: scan_clip CLIP\n");
    return 64;
  }
  source::SourceInfo source;
  source.videoCount = 2;
  source.video[0].streamId = 0x1011;
  source.video[1].streamId = 0x1012;
  source.audioCount = 4;
  source.subtitleCount = 4;
  for (int i = 0; i < 4; ++i) {
    source.audio[i].streamId = 0x1100 + i;
    source.subtitle[i].streamId = 0x1200 + i;
  }
  const std::optional<std::uint64_t> size = scanner::ReadableFileSize(argv[1]);
  if (!size) {
    std::fprintf(stderr, "scan_clip: cannot open %s\n", argv[1]);
    return 1;
  }
  scanner::BitrateScanner scan;
  scan.Start({{argv[1]}, static_cast<std::uint32_t>(*size / 192)}, scanner::PacketCounter(source));
  scan.Join();
  const scanner::ScanProgress p = scan.Progress();
  std::printf("Scanned %u packets in %.3f s (%.2f MB/s); video %u packets\n",
              p.counts.scannedPackets, p.readSeconds,
              p.readSeconds > 0 ? p.counts.scannedPackets * 192.0 / 1e6 / p.readSeconds : 0.0,
              p.counts.packets[0]);
  return p.unopenedFile.empty() ? 0 : 1;
}
