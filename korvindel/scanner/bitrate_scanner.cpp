#include "korvindel/scanner/bitrate_scanner.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <vector>

namespace korvindel::scanner {
namespace {

// Files are mapped a window at a time: no copy into user space, and the resident pages of the
// mapping stay bounded. A window is a whole number of pages and of 192000-byte blocks, so the
// blocks fall where sequential reads would put them.
constexpr std::size_t kWindowBytes = 4 * 1536000;  // 1536000 = lcm(4096, 192000)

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
  struct stat st {};
  const std::uint64_t size = ::fstat(fd, &st) == 0 ? static_cast<std::uint64_t>(st.st_size) : 0;
  ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
  std::vector<std::uint8_t> buffer;  // only when a file cannot be mapped
  std::uint64_t offset = 0;
  // Like a read loop: at least one block, then on while blocks come and no stop was asked for.
  for (;;) {
    std::size_t length = 0;
    const std::uint8_t* window = nullptr;
    void* mapped = MAP_FAILED;
    if (offset < size) {
      length = static_cast<std::size_t>(std::min<std::uint64_t>(kWindowBytes, size - offset));
      mapped = ::mmap(nullptr, length, PROT_READ, MAP_SHARED | MAP_POPULATE, fd,
                      static_cast<off_t>(offset));
      if (mapped != MAP_FAILED) {
        window = static_cast<const std::uint8_t*>(mapped);
        ::posix_fadvise(fd, static_cast<off_t>(offset + length), kWindowBytes, POSIX_FADV_WILLNEED);
      }
    }
    if (window == nullptr && offset < size) {
      // Not mappable (a special file system): plain reads of one block into one buffer.
      buffer.resize(kBlockBytes);
      const ssize_t n = ::pread(fd, buffer.data(), kBlockBytes, static_cast<off_t>(offset));
      length = n > 0 ? static_cast<std::size_t>(n) : 0;
      window = buffer.data();
    }
    if (length == 0) return true;  // end of file, or a read error
    bool in_sync = true;
    bool stop = false;
    for (std::size_t at = 0; at < length; at += kBlockBytes) {
      const std::size_t n = std::min(kBlockBytes, length - at);
      in_sync = counter_.Count(window + at, n, counts);
      if (!in_sync || state_.load(std::memory_order_relaxed) != 0) {
        stop = true;
        break;
      }
    }
    if (mapped != MAP_FAILED) ::munmap(mapped, length);
    Publish(counts);
    if (!in_sync) return false;
    if (stop) return true;
    offset += length;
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
