// An advisory lock (flock) on a file, held until Unlock or destruction. The system drops it
// when the holder dies, however it dies, so a killed process never leaves it stuck.
#pragma once

#include <string>

namespace korvindel::platform {

class FileLock {
 public:
  FileLock() = default;
  ~FileLock() { Unlock(); }
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;

  // Creates the file when needed and takes the lock without waiting. False when another
  // open of the file holds it (another process, or another FileLock here) or the file cannot
  // be opened; error() says which.
  bool TryLock(const std::string& path);
  void Unlock();
  bool held() const { return fd_ >= 0; }
  const std::string& error() const { return error_; }

 private:
  int fd_ = -1;
  std::string error_;
};

// The lock whoever works the job queue off holds: $XDG_CONFIG_HOME/korvindel/queue.lock, beside
// the store the queue lives in.
std::string QueueWorkerLockPath();

}  // namespace korvindel::platform
