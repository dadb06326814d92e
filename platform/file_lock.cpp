/*
 * Takes an exclusive flock on a file through a descriptor that stays open while the lock is held,
 * and names the lock file for the queue worker.
 */
#include "platform/file_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

#include "platform/user_paths.h"

namespace korvindel::platform {

bool FileLock::TryLock(const std::string& path) {
  // A lock already held counts as success, whatever path is passed.
  if (fd_ >= 0) return true;
  error_.clear();
  std::error_code ec;
  std::filesystem::create_directories(std::filesystem::path(path).parent_path(), ec);
  const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) {
    error_ = "cannot open " + path + ": " + std::strerror(errno);
    return false;
  }
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    // The reason is taken from errno before close, which may overwrite it.
    error_ = errno == EWOULDBLOCK ? "held by another process" : std::strerror(errno);
    ::close(fd);
    return false;
  }
  fd_ = fd;
  return true;
}

void FileLock::Unlock() {
  if (fd_ < 0) return;
  ::close(fd_);  // closing releases the flock
  fd_ = -1;
}

std::string QueueWorkerLockPath() {
  return ConfigHome() + "/korvindel/queue.lock";
}

}  // namespace korvindel::platform
