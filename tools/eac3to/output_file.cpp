/*
 * Collects written bytes in a buffer and sends them to a ".part" file, which Commit renames to the
 * final name. The first error is latched in failed_ and saved_errno_: later writes do nothing, and
 * Commit reports the error and deletes the file. Open comes first, and the destructor drops
 * whatever was not committed.
 */
#include "tools/eac3to/output_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

namespace eac3to {
namespace {

constexpr size_t kBufferSize = 512 << 10;

}  // namespace

OutputFile::~OutputFile() {
  Abort();
}

bool OutputFile::Open(const std::string& final_path, std::string* error) {
  final_path_ = final_path;
  // In the same directory as the final file, so the rename stays within one file system.
  temp_path_ = final_path + ".part";
  fd_ = ::open(temp_path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd_ < 0) {
    *error = "Creating file \"" + final_path + "\" failed: " + std::strerror(errno) + ".";
    temp_path_.clear();  // nothing of ours to delete
    return false;
  }
  buffer_.resize(kBufferSize);
  return true;
}

void OutputFile::Write(const uint8_t* data, size_t size) {
  if (fd_ < 0 || failed_) return;
  bytes_written_ += static_cast<int64_t>(size);
  // A piece that does not fit empties the buffer first, which keeps the bytes in order; one of
  // 524,288 bytes or more then goes straight to the file.
  if (used_ + size > buffer_.size()) {
    Flush();
    if (size >= buffer_.size()) {
      while (size > 0 && !failed_) {
        ssize_t w = ::write(fd_, data, size);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) {
          failed_ = true;
          saved_errno_ = errno;
          return;
        }
        data += w;
        size -= static_cast<size_t>(w);
      }
      return;
    }
  }
  std::memcpy(buffer_.data() + used_, data, size);
  used_ += size;
}

bool OutputFile::Rewrite(int64_t offset, const uint8_t* data, size_t size) {
  if (fd_ < 0 || failed_) return false;
  // The range may still sit in the buffer, and a later flush would write the old bytes over the
  // new. pwrite leaves the file position alone, so later writes still append.
  Flush();
  while (size > 0 && !failed_) {
    ssize_t w = ::pwrite(fd_, data, size, offset);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) {
      failed_ = true;
      saved_errno_ = w < 0 ? errno : ENOSPC;
      break;
    }
    data += w;
    size -= static_cast<size_t>(w);
    offset += w;
  }
  return !failed_;
}

void OutputFile::Flush() {
  size_t done = 0;
  while (done < used_ && !failed_) {
    ssize_t w = ::write(fd_, buffer_.data() + done, used_ - done);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) {
      failed_ = true;
      saved_errno_ = w < 0 ? errno : ENOSPC;
      break;
    }
    done += static_cast<size_t>(w);
  }
  used_ = 0;
}

// temp_path_ stays set, so Commit still renames the file and Abort still deletes it.
void OutputFile::CloseForExternalWriter() {
  if (fd_ >= 0) {
    ::close(fd_);
    fd_ = -1;
  }
}

bool OutputFile::Commit(std::string* error) {
  if (fd_ >= 0) {
    Flush();
    // close can report a write error that the system held back; an earlier error keeps its own
    // errno.
    if (::close(fd_) != 0 && !failed_) {
      failed_ = true;
      saved_errno_ = errno;
    }
    fd_ = -1;
  }
  if (!failed_ && ::rename(temp_path_.c_str(), final_path_.c_str()) != 0) {
    failed_ = true;
    saved_errno_ = errno;
  }
  if (failed_) {
    *error = "Writing file \"" + final_path_ + "\" failed: " + std::strerror(saved_errno_) + ".";
    Abort();
    return false;
  }
  // Keeps the destructor's Abort from trying to delete the file under its old name.
  temp_path_.clear();
  return true;
}

void OutputFile::Abort() {
  if (fd_ >= 0) {
    ::close(fd_);
    fd_ = -1;
  }
  if (!temp_path_.empty()) {
    ::unlink(temp_path_.c_str());
    temp_path_.clear();
  }
}

}  // namespace eac3to
