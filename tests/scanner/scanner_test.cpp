// The bitrate scanner's counting rules, rates and texts on blocks built in memory by a small
// packet writer, and its reading thread on small files.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <vector>

#include "korvindel/scanner/bitrate_scanner.h"
#include "korvindel/scanner/packet_counter.h"
#include "korvindel/scanner/scan_files.h"
#include "korvindel/scanner/scan_rates.h"
#include "korvindel/scanner/scan_window_text.h"
#include "korvindel/scanner/window_reader.h"
#include "tests/support/test_support.h"

namespace korvindel::scanner {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

// Writes 192-byte Blu-ray packets: a 4-byte arrival stamp, then the transport packet.
struct PacketWriter {
  Bytes bytes;
  // A packet of `pid`; `sync` false leaves the sync byte out.
  PacketWriter& Packet(int pid, bool sync = true) {
    const std::size_t at = bytes.size();
    bytes.resize(at + kPacketBytes, 0xFF);
    std::uint8_t* p = bytes.data() + at;
    p[0] = p[1] = p[2] = p[3] = 0;
    p[4] = sync ? 0x47 : 0x00;
    p[5] = static_cast<std::uint8_t>(0x40 | ((pid >> 8) & 0x1F));
    p[6] = static_cast<std::uint8_t>(pid & 0xFF);
    p[7] = 0x10;
    return *this;
  }
  // A PGS packet whose PES ends with the transport packet and holds an epoch-start
  // composition of one object, forced or not: adaptation stuffing, then the PES header with
  // PTS and DTS, then the 19-byte composition segment.
  PacketWriter& Caption(int pid, bool forced) {
    Packet(pid);
    std::uint8_t* p = bytes.data() + bytes.size() - kPacketBytes;
    p[7] = 0x30;     // adaptation field and payload
    p[8] = 151 - 9;  // stuffing up to the PES start at 151
    p[9] = 0x00;
    const std::uint8_t pes[] = {0x00, 0x00, 0x01, 0xBD, 0x00, 0x22, 0x81,
                                0xC0, 0x0A, 0x31, 0x00, 0x01, 0x00, 0x01,  // PTS
                                0x11, 0x00, 0x01, 0x00, 0x01};             // DTS
    std::copy(std::begin(pes), std::end(pes), p + 151);
    const std::uint8_t pcs[] = {
        0x16, 0x00, 0x13, 0x07, 0x80, 0x04,
        0x38, 0x10, 0x00, 0x00, 0x80, 0x00,
        0x00, 0x01, 0x00, 0x00, 0x00, static_cast<std::uint8_t>(forced ? 0x40 : 0x00),
        0x00};
    std::copy(std::begin(pcs), std::end(pcs), p + 170);
    // Object position (x, y) follows the flags; here the composition ends at byte 191.
    p[188] = 0x00;
    p[189] = 0x10;
    p[190] = 0x00;
    p[191] = 0x10;
    return *this;
  }
  PacketWriter& Repeat(int pid, int n) {
    for (int i = 0; i < n; ++i) Packet(pid);
    return *this;
  }
};

source::SourceInfo TwoOfEach() {
  source::SourceInfo s;
  s.videoCount = 1;
  s.video[0].streamId = 0x1011;
  s.video[0].durationMs = 10000;
  s.audioCount = 2;
  s.audio[0].streamId = 0x1100;
  s.audio[1].streamId = 0x1101;
  s.subtitleCount = 1;
  s.subtitle[0].streamId = 0x1200;
  return s;
}

TEST(PacketCounter, CountsBlocksByTheRules) {
  struct Case {
    const char* what;
    Bytes block;
    bool in_sync;
    std::uint32_t scanned, video, audio0, audio1, subtitle;
  };
  const Case cases[] = {
      {"whole packets", PacketWriter().Repeat(0x1011, 3).Packet(0x1100).Packet(0x1200).bytes, true,
       5, 3, 1, 0, 1},
      {"a trailing partial packet is ignored",
       [] {
         Bytes b = PacketWriter().Repeat(0x1011, 2).bytes;
         b.resize(b.size() + 100, 0x47);
         return b;
       }(),
       true, 2, 2, 0, 0, 0},
      {"sync lost in the first packet counts nothing",
       PacketWriter().Packet(0x1011, false).Repeat(0x1011, 3).bytes, false, 0, 0, 0, 0, 0},
      {"sync lost later: all packets scanned, those before classified",
       PacketWriter().Repeat(0x1011, 2).Packet(0x1011, false).Repeat(0x1100, 2).bytes, false, 5, 2,
       0, 0, 0},
      {"PIDs below 0x1004 never count",
       PacketWriter().Packet(0x0000).Packet(0x0100).Packet(0x1001).Packet(0x1003).bytes, true, 4, 0,
       0, 0, 0},
      {"PIDs without a row only add to the scanned total",
       PacketWriter().Packet(0x1004).Packet(0x1FFF).Packet(0x1101).bytes, true, 3, 0, 0, 1, 0},
  };
  const PacketCounter counter(TwoOfEach());
  for (const Case& c : cases) {
    ScanCounts counts;
    EXPECT_EQ(counter.Count(c.block.data(), c.block.size(), counts), c.in_sync) << c.what;
    EXPECT_EQ(counts.scannedPackets, c.scanned) << c.what;
    EXPECT_EQ(counts.packets[0], c.video) << c.what;
    EXPECT_EQ(counts.packets[kAudioBase], c.audio0) << c.what;
    EXPECT_EQ(counts.packets[kAudioBase + 1], c.audio1) << c.what;
    EXPECT_EQ(counts.packets[kSubtitleBase], c.subtitle) << c.what;
  }
}

TEST(PacketCounter, APidInTwoTablesCountsInTheFirstOnly) {
  source::SourceInfo s = TwoOfEach();
  s.audio[1].streamId = 0x1011;     // also the video's
  s.subtitle[0].streamId = 0x1100;  // also the first audio's
  s.audioCount = 2;
  const PacketCounter counter(s);
  EXPECT_EQ(counter.RowOf(0x1011), 0);
  EXPECT_EQ(counter.RowOf(0x1100), kAudioBase);
  // A row below 0x1004 is never matched, even when a row names it.
  s.video[0].streamId = 0x1001;
  EXPECT_EQ(PacketCounter(s).RowOf(0x1001), -1);
}

TEST(PacketCounter, CountsForcedCaptionsOfSubtitleRowsOnly) {
  const PacketCounter counter(TwoOfEach());
  ScanCounts counts;
  const Bytes block = PacketWriter()
                          .Caption(0x1200, true)
                          .Caption(0x1200, false)
                          .Caption(0x1200, true)
                          .Caption(0x1100, true)  // same bytes on an audio PID: not a caption
                          .bytes;
  EXPECT_TRUE(counter.Count(block.data(), block.size(), counts));
  EXPECT_EQ(counts.packets[kSubtitleBase], 3u);
  EXPECT_EQ(counts.forcedCaptions[0], 2u);
  EXPECT_EQ(counts.packets[kAudioBase], 1u);
}

TEST(ScanRates, ForcedTrackRuleNeedsMoreThanTenMinutes) {
  struct Case {
    int forced;
    double kbps, elapsed_ms;
    int expected;
  } cases[] = {
      {0, 3.9, 600000, 0},    // exactly ten minutes: not yet
      {0, 3.9, 600001, -1},   // beyond: a forced-only track
      {-1, 3.9, 700000, -1},  // stays while thin
      {-1, 4.0, 700000, 0},   // 4.0 is not below 4.0
      {0, 3.9, 599000, 0},    //
      {12, 0.5, 900000, 12},  // counted captions always stay
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ApplyForcedTrackRule(c.forced, c.kbps, c.elapsed_ms), c.expected)
        << c.forced << " " << c.kbps << " " << c.elapsed_ms;
  }
  // 3.9 kbit/s over the whole duration from packet counts, as the refresh computes it.
  const double e = ScannedMs(1200000, 500, 1000);  // half of 20 minutes scanned
  EXPECT_DOUBLE_EQ(e, 600000);
  EXPECT_NEAR(LiveKbps(1590, e), 3.9, 0.01);
  EXPECT_EQ(ApplyForcedTrackRule(0, LiveKbps(1590, e), e), 0);
  EXPECT_EQ(ApplyForcedTrackRule(0, LiveKbps(1591, ScannedMs(1200000, 501, 1000)),
                                 ScannedMs(1200000, 501, 1000)),
            -1);
}

TEST(ScanRates, StoresRatesOverTheScannedPartOrNoneAtAll) {
  source::SourceInfo s = TwoOfEach();
  ScanCounts counts;
  counts.scannedPackets = 5000;
  counts.packets[0] = 4000;
  counts.packets[kAudioBase] = 300;
  counts.packets[kSubtitleBase] = 7;
  counts.forcedCaptions[0] = 3;
  TakeScanCounts(s, 10000, counts, {});
  ASSERT_EQ(StoreScanResults(s), RatesOutcome::kStored);
  // Half of 10 s scanned: 5000 ms.
  EXPECT_EQ(s.video[0].scanBitrate, std::lround(4000 * 1472.0 / 5000));
  EXPECT_EQ(s.audio[0].scanBitrate, std::lround(300 * 1536.0 / 5000));
  EXPECT_EQ(s.subtitle[0].scanBitrate, std::lround(7 * 1536.0 / 5000));
  EXPECT_EQ(s.subtitle[0].forcedCaptions, 3);
  EXPECT_EQ(s.general[0].scannedPackets, 5000u);

  // Nothing to divide by: no rates, and the totals say no scan ran.
  source::SourceInfo empty = TwoOfEach();
  TakeScanCounts(empty, 0, {}, {});
  EXPECT_EQ(StoreScanResults(empty), RatesOutcome::kNothingRead);
  source::SourceInfo no_duration = TwoOfEach();
  no_duration.video[0].durationMs = 0;
  TakeScanCounts(no_duration, 10000, counts, {});
  EXPECT_EQ(StoreScanResults(no_duration), RatesOutcome::kNoDuration);
  EXPECT_EQ(no_duration.video[0].scanBitrate, 0);
  EXPECT_EQ(no_duration.general[0].totalPackets, 0u);
  EXPECT_EQ(no_duration.subtitle[0].forcedCaptions, 3);  // what was counted stays

  // The reset drops a forced mark the analysis took from a title.
  s.subtitle[0].forcedCaptions = -1;
  ResetScanCounters(s);
  EXPECT_EQ(s.subtitle[0].forcedCaptions, 0);
  EXPECT_EQ(s.video[0].scanBitrate, 0);
  EXPECT_EQ(s.general[0].totalPackets, 0u);
}

TEST(ScanFiles, ListsTheClipsToRead) {
  std::vector<std::string> asked;
  const FileSizeOf size_of = [&asked](const std::string& path) -> std::optional<std::uint64_t> {
    asked.push_back(path);
    if (path.find("missing") != std::string::npos) return std::nullopt;
    return 192 * 1000 + 100;
  };
  source::SourceInfo s = TwoOfEach();
  ScanFileList one = ListScanFiles("/d/BDMV/STREAM/00005.m2ts", s, size_of);
  ASSERT_TRUE(one.files);
  EXPECT_EQ(one.files->paths, std::vector<std::string>{"/d/BDMV/STREAM/00005.m2ts"});
  EXPECT_EQ(one.files->totalPackets, 1000u);

  s.is3D = 1;
  one = ListScanFiles("/d/BDMV/STREAM/00005.m2ts", s, size_of);
  EXPECT_EQ(one.files->paths, std::vector<std::string>{"/d/BDMV/STREAM/SSIF/00005.ssif"});

  s.joinPlaylist = 2;
  s.playlist[2].clipList = "7+12+3";
  ScanFileList joined = ListScanFiles("/d/BDMV/STREAM/00012.m2ts", s, size_of);
  ASSERT_TRUE(joined.files);
  EXPECT_EQ(joined.files->paths, (std::vector<std::string>{"/d/BDMV/STREAM/SSIF/00007.ssif",
                                                           "/d/BDMV/STREAM/SSIF/00012.ssif",
                                                           "/d/BDMV/STREAM/SSIF/00003.ssif"}));
  EXPECT_EQ(joined.files->totalPackets, 3000u);
  s.is3D = 0;
  joined = ListScanFiles("/d/BDMV/STREAM/00012.m2ts", s, size_of);
  EXPECT_EQ(joined.files->paths.front(), "/d/BDMV/STREAM/00007.m2ts");

  // A joined playlist needs the source's folder; any clip that cannot be opened stops it.
  EXPECT_FALSE(ListScanFiles("00012.m2ts", s, size_of).files);
  const ScanFileList failed = ListScanFiles("/missing/STREAM/00012.m2ts", s, size_of);
  EXPECT_FALSE(failed.files);
  EXPECT_EQ(failed.unopened, "/missing/STREAM/00007.m2ts");
}

TEST(ScanWindowText, RowsAndStatusLine) {
  source::TrackInfo::Video v;
  v.streamId = 4113;
  v.format = "AVC";
  EXPECT_EQ(VideoStartRow(v), "\033p4l4113 (0x1011) \033p110lAVC");
  EXPECT_EQ(VideoLiveRow(v, 12345, 20000.4, 999),
            "\033p4l4113 (0x1011) \033p110lAVC \033p395r12.3 \033p490r20000 kbps \033p570r999");
  source::TrackInfo::Audio a;
  a.streamId = 4352;
  a.format = "AC-3";
  a.bitrate = 640;
  a.languageCode = "eng";
  a.languageName = "English";
  // A track without core shows its nominal rate whatever its packets say.
  EXPECT_EQ(AudioLiveRow(a, 1000, 123, 5),
            "\033p4l4352 (0x1100) \033p110lAC-3  \033p225leng \033p250l(English) \033p395r1.0 "
            "\033p490r640 kbps \033p570r5");
  a.hasCore = 1;
  a.formatProfile = "MA / Core";
  EXPECT_NE(AudioLiveRow(a, 1000, 3456.4, 5).find("AC-3 MA / Core"), std::string::npos);
  EXPECT_NE(AudioLiveRow(a, 1000, 3456.4, 5).find("\033p490r3456 kbps"), std::string::npos);
  source::TrackInfo::Subtitle s;
  s.streamId = 4608;
  s.format = "PGS";
  s.languageCode = "eng";
  s.languageName = "English";
  EXPECT_NE(SubtitleLiveRow(s, 4, 1000, 1.234, 7).find("PGS (4 forced) \033p225leng"),
            std::string::npos);
  EXPECT_NE(SubtitleLiveRow(s, -1, 1000, 1.234, 7).find("PGS (forced track)"), std::string::npos);
  EXPECT_NE(SubtitleLiveRow(s, 0, 1000, 1.234, 7).find("\033p490r1.23 kbps"), std::string::npos);
  EXPECT_EQ(ScanStatusText("00000.m2ts", 1500000, 9000000, 500000),
            "Scanning 00000.m2ts 1500000 packets of 9000000 (192.00 MB/s)...");
}

// The reading thread over files: clips in order, a sync fault ends only its own file, a
// stop keeps the counts so far, a clip that vanished ends the scan with its name.
class ScannerFiles : public ::testing::Test {
 protected:
  ScannerFiles() : dir_("korvindel-scanner-test-" + std::to_string(getpid())) {}
  std::string Write(const std::string& name, const Bytes& bytes) {
    const fs::path path = dir_.path() / name;
    EXPECT_TRUE(test_support::WriteBytes(path, bytes));
    return path.string();
  }
  static ScanProgress RunToEnd(BitrateScanner& scanner, ScanFiles files) {
    scanner.Start(std::move(files), PacketCounter(TwoOfEach()));
    scanner.Join();
    return scanner.Progress();
  }
  test_support::ScratchDir dir_;
};

TEST_F(ScannerFiles, ReadsEveryClipAndStopsAFileAtItsSyncFault) {
  // Three windows' worth in the first clip, so the counting crosses window edges.
  PacketWriter big;
  big.Repeat(0x1011, 3 * 32000 + 17).Repeat(0x1100, 5);
  PacketWriter damaged;
  damaged.Repeat(0x1011, 1500).Packet(0x1011, false).Repeat(0x1011, 100);
  const std::string a = Write("00001.m2ts", big.bytes);
  const std::string b = Write("00002.m2ts", damaged.bytes);
  const std::string c = Write("00003.m2ts", PacketWriter().Repeat(0x1101, 10).bytes);
  BitrateScanner scanner;
  const ScanProgress p = RunToEnd(scanner, {{a, b, c}, 0});
  EXPECT_TRUE(p.ended);
  EXPECT_EQ(p.state, ScanState::kSyncFault);
  EXPECT_EQ(p.counts.packets[0], 3u * 32000 + 17 + 1500);
  EXPECT_EQ(p.counts.packets[kAudioBase], 5u);
  EXPECT_EQ(p.counts.packets[kAudioBase + 1], 10u);  // the clip after the damaged one
  // The damaged clip's second block (from packet 1000) is scanned whole but counted only up
  // to the fault; its third block is never read.
  EXPECT_EQ(p.counts.scannedPackets, 3u * 32000 + 22 + 1601 + 10);
  EXPECT_EQ(p.currentFile, "00003.m2ts");

  const ScanProgress clean = RunToEnd(scanner, {{c}, 0});
  EXPECT_EQ(clean.state, ScanState::kStopped);
  EXPECT_EQ(clean.counts.scannedPackets, 10u);
}

TEST_F(ScannerFiles, AClipThatCannotBeOpenedEndsTheScanWithItsName) {
  const std::string c = Write("00003.m2ts", PacketWriter().Repeat(0x1101, 10).bytes);
  BitrateScanner scanner;
  const ScanProgress p = RunToEnd(scanner, {{c, (dir_.path() / "gone.m2ts").string()}, 0});
  EXPECT_TRUE(p.ended);
  EXPECT_NE(p.state, ScanState::kRunning);
  EXPECT_EQ(p.unopenedFile, (dir_.path() / "gone.m2ts").string());
  EXPECT_FALSE(p.unopenedReason.empty());
}

TEST_F(ScannerFiles, AStopKeepsTheCountsAndANewStartWaitsForTheOldThread) {
  PacketWriter many;
  many.Repeat(0x1011, 2000);
  std::vector<std::string> clips;
  for (int i = 0; i < 12; ++i) clips.push_back(Write(std::to_string(i) + ".m2ts", many.bytes));
  // The thread waits in the gate's open until the stop has been asked for.
  const std::string gate = (dir_.path() / "gate").string();
  ASSERT_EQ(::mkfifo(gate.c_str(), 0600), 0);
  std::vector<std::string> gated = {gate};
  gated.insert(gated.end(), clips.begin(), clips.end());
  BitrateScanner scanner;
  scanner.Start({gated, 0}, PacketCounter(TwoOfEach()));
  scanner.RequestStop();
  ::close(::open(gate.c_str(), O_WRONLY));
  scanner.Join();
  const ScanProgress stopped = scanner.Progress();
  EXPECT_EQ(stopped.state, ScanState::kStopped);
  // After a stop each further clip still gets its first block read.
  EXPECT_EQ(stopped.counts.scannedPackets, 12u * 1000);
  EXPECT_EQ(stopped.counts.packets[0], 12u * 1000);

  // Starting again while the first scan runs: the first is stopped and joined, the second
  // reads everything on its own.
  scanner.Start({clips, 0}, PacketCounter(TwoOfEach()));
  scanner.Start({{clips[0]}, 0}, PacketCounter(TwoOfEach()));
  scanner.Join();
  EXPECT_EQ(scanner.Progress().counts.packets[0], 2000u);
}

// A clip cut short by another program while it is read ends there; the windows already mapped
// past the new end are never touched (that would kill the process).
TEST_F(ScannerFiles, AClipCutShortWhileReadEndsAtItsNewEnd) {
  const std::string path = Write("00009.m2ts", PacketWriter().Repeat(0x1011, 64000).bytes);
  const int fd = ::open(path.c_str(), O_RDONLY);
  ASSERT_GE(fd, 0);
  {
    WindowReader reader(fd);
    WindowReader::Window w = reader.Next();
    ASSERT_GT(w.size, 0u);
    ASSERT_EQ(::truncate(path.c_str(), 1000000), 0);
    std::uint64_t total = w.size, sum = 0;
    while ((w = reader.Next()).size != 0) {
      for (std::size_t i = 0; i < w.size; i += 4096) sum += w.data[i];
      total += w.size;
    }
    EXPECT_LE(total, 3072000u + 1000000u);
    (void)sum;
  }
  ::close(fd);
}

}  // namespace
}  // namespace korvindel::scanner
