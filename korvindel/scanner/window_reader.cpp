#include "korvindel/scanner/window_reader.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

#include "korvindel/scanner/packet_counter.h"

#ifndef MADV_POPULATE_READ
#define MADV_POPULATE_READ 22
#endif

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
  helper_ = std::thread([this] { Helper(); });
}

WindowReader::~WindowReader() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    quit_ = true;
  }
  wake_.notify_all();
  helper_.join();
  for (Slot& slot : slots_) Unmap(slot);
}

void WindowReader::Helper() {
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    wake_.wait(lock, [this] { return quit_ || to_fill_ != nullptr; });
    if (quit_) return;
    Slot* slot = to_fill_;
    to_fill_ = nullptr;
    int pending = kPending;
    // The reader may have reached the window already; then it is left to its page faults.
    if (!slot->state.compare_exchange_strong(pending, kFilling)) continue;
    lock.unlock();
    ::madvise(slot->address, slot->size, MADV_POPULATE_READ);
    slot->state = kIdle;
    lock.lock();
  }
}

bool WindowReader::Map(Slot& slot, std::uint64_t offset) {
  if (offset >= CurrentSize()) {
    slot.address = nullptr;
    slot.size = 0;
    return true;
  }
  slot.size = static_cast<std::size_t>(std::min<std::uint64_t>(kWindowBytes, file_size_ - offset));
  void* address =
      ::mmap(nullptr, slot.size, PROT_READ, MAP_SHARED, fd_, static_cast<off_t>(offset));
  if (address == MAP_FAILED) {
    slot.address = nullptr;
    slot.size = 0;
    return false;
  }
  slot.address = address;
  slot.offset = offset;
  return true;
}

std::uint64_t WindowReader::CurrentSize() {
  // A clip cut short while it is read (rewritten by another program) must end there: touching
  // a mapped page past the end of the file would kill the process.
  struct stat st {};
  if (::fstat(fd_, &st) == 0)
    file_size_ = std::min(file_size_, static_cast<std::uint64_t>(st.st_size));
  return file_size_;
}

void WindowReader::Unmap(Slot& slot) {
  // Never under the helper's feet: it fills a window in one call, so this wait is short.
  while (slot.state.load() == kFilling) std::this_thread::yield();
  slot.state = kIdle;
  if (slot.address != nullptr) ::munmap(slot.address, slot.size);
  slot.address = nullptr;
  slot.size = 0;
}

WindowReader::Window WindowReader::Next() {
  if (!reading_) {
    if (current_ >= 0) Unmap(slots_[current_]);
    const int now = current_ < 0 ? 0 : 1 - current_;
    Slot& slot = slots_[now];
    if (slot.address == nullptr && next_offset_ < file_size_) {
      // The first window, or one the helper was not given: map it here.
      if (Map(slot, next_offset_)) {
        next_offset_ += slot.size;
      } else {
        reading_ = true;
      }
    }
    int pending = kPending;
    slot.state.compare_exchange_strong(pending, kIdle);
    current_ = now;
    if (!reading_) {
      // The window after this one goes to the helper, and the disk is asked for it too.
      Slot& ahead = slots_[1 - now];
      if (next_offset_ < file_size_ && Map(ahead, next_offset_) && ahead.address != nullptr) {
        ::posix_fadvise(fd_, static_cast<off_t>(next_offset_), static_cast<off_t>(ahead.size),
                        POSIX_FADV_WILLNEED);
        next_offset_ += ahead.size;
        ahead.state = kPending;
        {
          std::lock_guard<std::mutex> lock(mutex_);
          to_fill_ = &ahead;
        }
        wake_.notify_one();
      }
      if (slot.address != nullptr) {
        const std::uint64_t size = CurrentSize();
        const std::size_t valid =
            size <= slot.offset
                ? 0
                : static_cast<std::size_t>(std::min<std::uint64_t>(slot.size, size - slot.offset));
        return {static_cast<const std::uint8_t*>(slot.address), valid};
      }
      if (next_offset_ >= file_size_) return {};
    }
  }
  // Not mappable (a special file system): plain reads of one block into one buffer.
  buffer_.resize(kBlockBytes);
  const ssize_t n = ::pread(fd_, buffer_.data(), kBlockBytes, static_cast<off_t>(next_offset_));
  if (n <= 0) return {};
  next_offset_ += static_cast<std::uint64_t>(n);
  return {buffer_.data(), static_cast<std::size_t>(n)};
}

}  // namespace korvindel::scanner
