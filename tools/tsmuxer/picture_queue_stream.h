// The part MPEG-2 and VC-1 video readers share: pictures queued in decode order until their
// display index is known, decode times shifted so that no picture decodes after it shows.
#pragma once

#include <deque>

#include "tools/tsmuxer/elementary_stream.h"
#include "tools/tsmuxer/nal_splitter.h"

namespace korvindel::tsmuxer {

class PictureQueueStream : public ElementaryStream {
 public:
  const StreamInfo& info() const override { return info_; }
  bool Next(AccessUnit* unit) final;
  uint64_t bytes_read() const override { return reader_.file_position(); }
  uint64_t total_bytes() const override { return reader_.file_size(); }

 protected:
  struct Picture {
    std::vector<uint8_t> data;
    bool intra = false;
    bool anchor = true;
    int64_t decode = 0;
    int64_t display = -1;  // frames; -1 while it waits for a later picture
  };

  explicit PictureQueueStream(std::unique_ptr<ByteSource> source)
      : reader_(std::move(source)), splitter_(&reader_) {}

  // One start code unit (code, then `size` bytes after it); true when the unit belongs to the
  // picture being gathered in current_, false when it is skipped.
  virtual bool OnStartCode(uint8_t code, const uint8_t* data, size_t size) = 0;
  // Queues current_ when it holds a picture.
  virtual void FinishPicture() = 0;
  // The input ended: every picture still waiting gets its display index.
  virtual void EndOfInput() {}
  // Reads until at least one more picture is queued; false at the end of the input.
  bool ReadPicture();
  // Reads the first pictures, enough to find the headers.
  void ReadStart();
  int64_t Ticks(int64_t frames) const;

  ChunkReader reader_;
  NalSplitter splitter_;
  StreamInfo info_;
  std::deque<Picture> queue_;
  Picture current_;
  int64_t decoded_ = 0;

 private:
  bool input_done_ = false;
  int64_t shift_ = -1;
};

}  // namespace korvindel::tsmuxer
