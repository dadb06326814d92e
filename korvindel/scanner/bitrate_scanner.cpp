#include "korvindel/scanner/bitrate_scanner.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>

#include "korvindel/scanner/window_reader.h"
#include "platform/mapped_read_guard.h"

namespace korvindel::scanner {
namespace {

std::string BaseName(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

BitrateScanner::~BitrateScanner() {
  RequestStop();
  Join();
}

void BitrateScanner::Start(ScanFiles files, PacketCounter counter, std::function<void()> onEnd) {
  if (thread_.joinable()) {
    RequestStop();
    thread_.join();
  }
  files_ = std::move(files);
  counter_ = counter;
  on_end_ = std::move(onEnd);
  {
    std::lock_guard<std::mutex> lock(mutex_);
    published_ = {};
    current_file_.clear();
    unopened_file_.clear();
    unopened_reason_.clear();
    read_seconds_ = 0;
  }
  ended_ = false;
  state_ = static_cast<int>(ScanState::kRunning);
  thread_ = std::thread([this] { Run(); });
}

void BitrateScanner::RequestStop() {
  int running = static_cast<int>(ScanState::kRunning);
  state_.compare_exchange_strong(running, static_cast<int>(ScanState::kStopped));
}

void BitrateScanner::Join() {
  if (thread_.joinable()) thread_.join();
}

ScanProgress BitrateScanner::Progress() const {
  ScanProgress p;
  p.ended = ended_.load();
  p.state = state();
  std::lock_guard<std::mutex> lock(mutex_);
  p.counts = published_;
  p.currentFile = current_file_;
  p.unopenedFile = unopened_file_;
  p.unopenedReason = unopened_reason_;
  p.readSeconds = read_seconds_;
  return p;
}

void BitrateScanner::Publish(const ScanCounts& counts) {
  std::lock_guard<std::mutex> lock(mutex_);
  published_ = counts;
}

bool BitrateScanner::ReadFile(int fd, ScanCounts& counts) {
  WindowReader reader(fd);
  // Like a read loop: at least one block, then on while blocks come and no stop was asked for.
  for (;;) {
    const WindowReader::Window window = reader.Next();
    if (window.size == 0) return true;  // end of file, or a read error
    bool in_sync = true;
    bool stop = false;
    // A mapped window whose pages vanish (the clip cut short after the size check, a device that
    // fails or goes away) ends the file like a read error, not the process.
    const bool readable = platform::ReadMappedGuarded([&] {
      for (std::size_t at = 0; at < window.size; at += kBlockBytes) {
        in_sync = counter_.Count(window.data + at, std::min(kBlockBytes, window.size - at), counts);
        if (!in_sync || state_.load(std::memory_order_relaxed) != 0) {
          stop = true;
          break;
        }
      }
    });
    Publish(counts);
    if (!readable) return true;
    if (!in_sync) return false;
    if (stop) return true;
  }
}

void BitrateScanner::Run() {
  ScanCounts counts;
  bool sync_fault = false;
  const auto started = std::chrono::steady_clock::now();
  for (const std::string& path : files_.paths) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      current_file_ = BaseName(path);
    }
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
      // A clip that vanished since the start: end the scan with what went wrong, instead of
      // leaving it "running" for ever; nothing counted so far is stored.
      std::lock_guard<std::mutex> lock(mutex_);
      unopened_file_ = path;
      unopened_reason_ = std::strerror(errno);
      break;
    }
    if (!ReadFile(fd, counts)) sync_fault = true;
    ::close(fd);
  }
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  {
    std::lock_guard<std::mutex> lock(mutex_);
    published_ = counts;
    read_seconds_ = seconds;
  }
  state_ = static_cast<int>(sync_fault ? ScanState::kSyncFault : ScanState::kStopped);
  ended_ = true;
  if (on_end_) on_end_();
}

}  // namespace korvindel::scanner
