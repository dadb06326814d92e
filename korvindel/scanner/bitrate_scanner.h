// The reading half of a bitrate scan: one thread walks the files once, in order, and counts
// their packets (PacketCounter); whoever started it polls a snapshot of the counts and may ask
// it to stop. The thread never touches the source model: the finished counts are taken into
// the rows by the owner of the model, on its own thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

#include "korvindel/scanner/packet_counter.h"
#include "korvindel/scanner/scan_files.h"

namespace korvindel::scanner {

// ScanState as the window and the thread share it.
enum class ScanState : int {
  kRunning = 0,
  kStopped = 1,    // reading ended, or a stop was asked for
  kSyncFault = 2,  // reading ended after a packet without its sync byte
};

struct ScanProgress {
  ScanState state = ScanState::kStopped;
  std::string currentFile;  // the file name being read (without its folder)
  ScanCounts counts;
  // Set when a file could not be opened by the thread: the scan ended there and nothing it
  // counted is to be stored.
  std::string unopenedFile;
  std::string unopenedReason;
  bool ended = false;      // the thread has finished its work
  double readSeconds = 0;  // from the first read to the end
};

class BitrateScanner {
 public:
  BitrateScanner() = default;
  ~BitrateScanner();
  BitrateScanner(const BitrateScanner&) = delete;
  BitrateScanner& operator=(const BitrateScanner&) = delete;

  // Starts the thread over `files`. A scanner whose previous thread is still alive first asks
  // it to stop and waits for it: two scans never read at once. `onEnd` runs on the scan thread
  // after its last count was published.
  void Start(ScanFiles files, PacketCounter counter, std::function<void()> onEnd = {});
  // Cancel Scan and Close: the thread stops after its current block.
  void RequestStop();
  // Waits for the thread, if one was started.
  void Join();

  ScanState state() const { return static_cast<ScanState>(state_.load()); }
  bool ended() const { return ended_.load(); }
  ScanProgress Progress() const;

 private:
  void Run();
  // Reads one file; false on a sync fault.
  bool ReadFile(int fd, ScanCounts& counts);
  void Publish(const ScanCounts& counts);

  ScanFiles files_;
  PacketCounter counter_;
  std::function<void()> on_end_;
  std::thread thread_;
  std::atomic<int> state_{static_cast<int>(ScanState::kStopped)};
  std::atomic<bool> ended_{true};

  mutable std::mutex mutex_;  // guards the snapshot below
  ScanCounts published_;
  std::string current_file_;
  std::string unopened_file_;
  std::string unopened_reason_;
  double read_seconds_ = 0;
};

}  // namespace korvindel::scanner
