// The bitrate scan of the session's source: the start (reset, file list, reading thread), the
// live view a front end refreshes once per second, and the end, which takes the counts into the
// track rows, stores the rates and refreshes the track lists and the plan. Everything except
// the reading runs on the thread that owns the session; the window and korvindel-cli are two
// views of it.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "korvindel/scanner/bitrate_scanner.h"
#include "korvindel/scanner/scan_rates.h"

namespace korvindel::session {

class Session;

struct ScanStart {
  bool started = false;
  std::string errorText;  // why not, for the "ERROR" pop-up
};

// One refresh tick of the scan window.
struct ScanLive {
  std::string status;             // the status line ("Scanning ...")
  std::vector<std::string> rows;  // video, audio, then subtitle rows, with column stops
  std::uint32_t scannedPackets = 0;
  std::uint32_t totalPackets = 0;
  double elapsedMs = 0;
  scanner::ScanState state = scanner::ScanState::kRunning;
};

struct ScanEnd {
  scanner::ScanState state = scanner::ScanState::kStopped;
  bool syncFault = false;
  bool stored = false;    // counts and rates are in the rows
  std::string errorText;  // a clip the thread could not open ("ERROR")
  std::string noteText;   // no rates could be computed ("WARNING")
  std::uint32_t scannedPackets = 0;
  double readSeconds = 0;  // the reading alone
};

class SourceScan {
 public:
  explicit SourceScan(Session& session);
  ~SourceScan();
  SourceScan(const SourceScan&) = delete;
  SourceScan& operator=(const SourceScan&) = delete;

  // StartBitrateScan. A scan still reading is stopped and finished first, so two never run
  // at once. onEnd is called on the scan thread when reading ends (post the Finish from it).
  ScanStart Start(std::function<void()> onEnd = {});
  // Cancel Scan / Close.
  void RequestStop();
  // At exit: the reading stopped and its thread joined; nothing is stored.
  void StopReading();
  bool reading() const { return active_ && !scanner_.ended(); }
  // Whether a started scan still waits for Finish.
  bool active() const { return active_; }

  // The rows before the first tick.
  std::vector<std::string> StartRows() const;
  // A refresh tick: the live rates, the forced-track rule on the subtitle rows, the status line
  // with the megabytes read since the previous tick.
  ScanLive Refresh();

  // After reading ended (waits for the thread): counts into the rows and rates stored. The
  // caller then runs Session::AfterScan (track lists and plan), between reading and showing its
  // controls. Nothing when no scan is active.
  ScanEnd Finish();

 private:
  Session& session_;
  scanner::BitrateScanner scanner_;
  bool active_ = false;
  std::uint32_t total_packets_ = 0;
  std::uint32_t previous_tick_ = 0;
};

}  // namespace korvindel::session
