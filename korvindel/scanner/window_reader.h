// One sequential pass over a file in windows of whole 192000-byte blocks, without copying. The
// file is mapped a window at a time (so the resident pages stay at two windows, however large
// the file), and a helper thread fills the page tables of the next window while the caller
// counts the current one. The caller never waits for the helper: a window it reaches first is
// faulted in as it is read. A file that cannot be mapped is read block by block into one buffer.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

namespace korvindel::scanner {

class WindowReader {
 public:
  // fd stays the caller's; it must stay open while this lives.
  explicit WindowReader(int fd);
  ~WindowReader();
  WindowReader(const WindowReader&) = delete;
  WindowReader& operator=(const WindowReader&) = delete;

  // The next window's bytes, empty at the end of the file or on a read error. Valid until the
  // next call.
  struct Window {
    const std::uint8_t* data = nullptr;
    std::size_t size = 0;
  };
  Window Next();

 private:
  enum SlotState : int { kIdle = 0, kPending = 1, kFilling = 2 };
  struct Slot {
    void* address = nullptr;
    std::size_t size = 0;
    std::uint64_t offset = 0;
    std::atomic<int> state{kIdle};
  };
  // Maps the window at `offset` into `slot` (no page is touched yet); false when not mappable.
  bool Map(Slot& slot, std::uint64_t offset);
  // The file's size now; it only ever goes down from the size at the start.
  std::uint64_t CurrentSize();
  void Unmap(Slot& slot);
  void Helper();

  int fd_;
  std::uint64_t file_size_ = 0;
  std::uint64_t next_offset_ = 0;  // the first byte not yet handed out or mapped ahead
  bool reading_ = false;           // plain reads from next_offset_ on
  std::vector<std::uint8_t> buffer_;
  Slot slots_[2];
  int current_ = -1;  // the slot handed out last, -1 before the first

  std::mutex mutex_;
  std::condition_variable wake_;
  Slot* to_fill_ = nullptr;
  bool quit_ = false;
  std::thread helper_;
};

}  // namespace korvindel::scanner
