/*
 * Drives one bitrate scan at a time: Start launches the reading thread, Refresh turns a progress
 * snapshot into display rows, and Finish joins the thread and moves the counts into the source.
 * active_ spans the time from a successful Start to Finish, not just the reading. The packet total
 * fixed at the start is the base for the elapsed time in both Refresh and Finish.
 */
#include "korvindel/session/source_scan.h"

#include "korvindel/scanner/scan_files.h"
#include "korvindel/scanner/scan_window_text.h"
#include "korvindel/session/session.h"

namespace korvindel::session {
namespace {

using scanner::kAudioBase;
using scanner::kSubtitleBase;

}  // namespace

SourceScan::SourceScan(Session& session) : session_(session) {}

// Stops and joins without Finish, so destroying a scan in progress stores nothing.
SourceScan::~SourceScan() {
  scanner_.RequestStop();
  scanner_.Join();
}

ScanStart SourceScan::Start(std::function<void()> onEnd) {
  // active_ stays set after the thread has ended, so this also covers a scan that was read to its
  // end but not yet collected. Finish may store its results; the returned ScanEnd is dropped.
  if (active_) {
    scanner_.RequestStop();
    Finish();
  }
  source::SourceInfo& source = session_.source();
  ScanStart out;
  // The window dims SCAN for these; the command line is told.
  if (source.isMkv) {
    out.errorText = "A Matroska source holds no transport stream to scan.";
    return out;
  }
  scanner::ResetScanCounters(source);
  const scanner::ScanFileList list =
      scanner::ListScanFiles(session_.view().source, source, scanner::ReadableFileSize);
  if (!list.files) {
    out.errorText = list.unopened.empty()
                        ? "The source has no folder to find its clips in."
                        : "The clip \"" + list.unopened + "\" cannot be opened for scanning.";
    return out;
  }
  // This state is set before the thread starts because onEnd can be called on that thread before
  // Start returns.
  total_packets_ = list.files->totalPackets;
  previous_tick_ = 0;
  active_ = true;
  scanner_.Start(*list.files, scanner::PacketCounter(source), std::move(onEnd));
  out.started = true;
  return out;
}

void SourceScan::RequestStop() {
  scanner_.RequestStop();
}

// active_ is left set, so active() still reports a scan waiting for Finish.
void SourceScan::StopReading() {
  scanner_.RequestStop();
  scanner_.Join();
}

// The row order and the count limits must match those in Refresh, or live values would appear
// against the wrong tracks. Tracks beyond the array sizes get no row.
std::vector<std::string> SourceScan::StartRows() const {
  const source::SourceInfo& s = session_.source();
  std::vector<std::string> rows;
  for (int i = 0; i < s.videoCount && i < source::kMaxVideo; ++i)
    rows.push_back(scanner::VideoStartRow(s.video[i]));
  for (int i = 0; i < s.audioCount && i < source::kMaxAudio; ++i)
    rows.push_back(scanner::AudioStartRow(s.audio[i]));
  for (int i = 0; i < s.subtitleCount && i < source::kMaxSubtitle; ++i)
    rows.push_back(scanner::SubtitleStartRow(s.subtitle[i]));
  return rows;
}

ScanLive SourceScan::Refresh() {
  // One snapshot serves the whole tick, so the status line and all rows describe the same moment
  // of reading.
  const scanner::ScanProgress p = scanner_.Progress();
  const source::SourceInfo& s = session_.source();
  ScanLive live;
  live.state = p.state;
  live.scannedPackets = p.counts.scannedPackets;
  live.totalPackets = total_packets_;
  live.status =
      scanner::ScanStatusText(p.currentFile, live.scannedPackets, total_packets_, previous_tick_);
  // Moved on only after the status text has used the old value. With 1000 packets at the last tick
  // and 1500 now, the text is given both; updating first would give it 1500 twice.
  previous_tick_ = live.scannedPackets;
  const double e = scanner::ScannedMs(s.video[0].durationMs, live.scannedPackets, total_packets_);
  live.elapsedMs = e;
  // Packet counts lie in one flat array: video from 0, audio from kAudioBase, subtitles from
  // kSubtitleBase.
  auto packets = [&p](int row) { return p.counts.packets[static_cast<std::size_t>(row)]; };
  for (int i = 0; i < s.videoCount && i < source::kMaxVideo; ++i)
    live.rows.push_back(
        scanner::VideoLiveRow(s.video[i], e, scanner::LiveKbps(packets(i), e), packets(i)));
  for (int i = 0; i < s.audioCount && i < source::kMaxAudio; ++i) {
    const int row = kAudioBase + i;
    live.rows.push_back(
        scanner::AudioLiveRow(s.audio[i], e, scanner::LiveKbps(packets(row), e), packets(row)));
  }
  for (int i = 0; i < s.subtitleCount && i < source::kMaxSubtitle; ++i) {
    const int row = kSubtitleBase + i;
    const double kbps = scanner::LiveKbps(packets(row), e);
    // Forced captions are indexed by subtitle number alone: subtitle 2 uses forcedCaptions[2] but
    // packets[kSubtitleBase + 2].
    const int forced = scanner::ApplyForcedTrackRule(
        static_cast<int>(p.counts.forcedCaptions[static_cast<std::size_t>(i)]), kbps, e);
    live.rows.push_back(scanner::SubtitleLiveRow(s.subtitle[i], forced, e, kbps, packets(row)));
  }
  return live;
}

ScanEnd SourceScan::Finish() {
  ScanEnd end;
  if (!active_) return end;
  // Joining first makes the progress read below final. A second Finish returns before this with a
  // default ScanEnd.
  scanner_.Join();
  active_ = false;
  const scanner::ScanProgress p = scanner_.Progress();
  end.state = p.state;
  end.syncFault = p.state == scanner::ScanState::kSyncFault;
  end.scannedPackets = p.counts.scannedPackets;
  end.readSeconds = p.readSeconds;
  // A clip that could not be opened ends here, before any counts reach the rows. A scan stopped by
  // the user or by a sync fault goes on, and what it read is still taken.
  if (!p.unopenedFile.empty()) {
    end.errorText = "The clip \"" + p.unopenedFile + "\" cannot be opened (" + p.unopenedReason +
                    ").\n\nThe scan was ended; no bitrates were stored.";
    return end;
  }
  source::SourceInfo& s = session_.source();
  // The forced-track rule once more over everything read, so the stored mark does not depend on
  // when the last refresh tick came.
  const double e = scanner::ScannedMs(s.video[0].durationMs, end.scannedPackets, total_packets_);
  std::array<bool, source::kMaxSubtitle> forced_track{};
  // Covers every subtitle slot, not just the tracks present, so each entry handed to
  // TakeScanCounts is computed.
  for (int i = 0; i < source::kMaxSubtitle; ++i) {
    const auto row = static_cast<std::size_t>(i);
    const double kbps = scanner::LiveKbps(p.counts.packets[kSubtitleBase + row], e);
    forced_track[row] = scanner::ApplyForcedTrackRule(
                            static_cast<int>(p.counts.forcedCaptions[row]), kbps, e) == -1;
  }
  // The counts must be in the source first, because StoreScanResults is given nothing else to work
  // from.
  scanner::TakeScanCounts(s, total_packets_, p.counts, forced_track);
  switch (scanner::StoreScanResults(s)) {
    case scanner::RatesOutcome::kStored:
      end.stored = true;
      break;
    case scanner::RatesOutcome::kNothingRead:
      end.noteText = "No packets were read: no bitrates were stored.";
      break;
    case scanner::RatesOutcome::kNoDuration:
      end.noteText = "The source reports no duration: no bitrates were stored.";
      break;
  }
  return end;
}

}  // namespace korvindel::session
