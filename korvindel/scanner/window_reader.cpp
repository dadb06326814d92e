#include "korvindel/scanner/window_reader.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

#include "korvindel/scanner/packet_counter.h"

namespace korvindel::scanner {
namespace {

// A whole number of pages and of 192000-byte blocks (1536000 = lcm(4096, 192000)), so the
// blocks fall where sequential reads would put them.
constexpr std::size_t kWindowBytes = 2 * 1536000;

}  // namespace

WindowReader::WindowReader(int fd) : fd_(fd) {
  struct stat st {};
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode))
    file_size_ = static_cast<std::uint64_t>(st.st_size);
  ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
}

WindowReader::~WindowReader() {
  Unmap();
}

void WindowReader::Unmap() {
  if (mapped_ != nullptr) ::munmap(mapped_, mapped_size_);
  mapped_ = nullptr;
  mapped_size_ = 0;
}

std::uint64_t WindowReader::CurrentSize() {
  // A clip cut short while it is read (rewritten by another program) ends there; a cut that
  // comes after this check faults inside the scanner's guarded count instead.
  struct stat st {};
  if (::fstat(fd_, &st) == 0)
    file_size_ = std::min(file_size_, static_cast<std::uint64_t>(st.st_size));
  return file_size_;
}

WindowReader::Window WindowReader::Next() {
  Unmap();
  if (!reading_) {
    const std::uint64_t size = CurrentSize();
    if (offset_ >= size) return {};
    const auto length =
        static_cast<std::size_t>(std::min<std::uint64_t>(kWindowBytes, size - offset_));
    void* address =
        ::mmap(nullptr, length, PROT_READ, MAP_SHARED, fd_, static_cast<off_t>(offset_));
    if (address != MAP_FAILED) {
      // Have the disk start on the next window while this one is counted.
      ::posix_fadvise(fd_, static_cast<off_t>(offset_ + length), kWindowBytes, POSIX_FADV_WILLNEED);
      mapped_ = address;
      mapped_size_ = length;
      offset_ += length;
      return {static_cast<const std::uint8_t*>(address), length};
    }
    reading_ = true;
  }
  // Not mappable (a special file system): plain reads of one block into one buffer.
  buffer_.resize(kBlockBytes);
  const ssize_t n = ::pread(fd_, buffer_.data(), kBlockBytes, static_cast<off_t>(offset_));
  if (n <= 0) return {};
  offset_ += static_cast<std::uint64_t>(n);
  return {buffer_.data(), static_cast<std::size_t>(n)};
}

}  // namespace korvindel::scanner
