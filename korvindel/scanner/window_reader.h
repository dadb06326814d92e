// One sequential pass over a file in windows of whole 192000-byte blocks, without copying: the
// file is mapped a window at a time, so the resident pages stay at one window however large
// the file, and the disk is asked for the next window while the current one is counted. A file
// that cannot be mapped is read block by block into one buffer.
#pragma once

#include <cstddef>
#include <cstdint>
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
  void Unmap();
  // The file's size now; it only ever goes down from the size at the start.
  std::uint64_t CurrentSize();

  int fd_;
  std::uint64_t file_size_ = 0;
  std::uint64_t offset_ = 0;  // the first byte not yet handed out
  bool reading_ = false;      // plain reads from offset_ on
  void* mapped_ = nullptr;
  std::size_t mapped_size_ = 0;
  std::vector<std::uint8_t> buffer_;
};

}  // namespace korvindel::scanner
