// VC-1 advanced profile elementary stream (SMPTE 421M Annex E framing): frames with their
// sequence and entry-point headers; display order from the picture types (B and BI frames
// show at once, I and P frames wait for the next anchor).
#pragma once

#include <deque>

#include "tools/tsmuxer/elementary_stream.h"
#include "tools/tsmuxer/nal_splitter.h"

namespace korvindel::tsmuxer {

struct Vc1SequenceHeader {
  int width = 0;
  int height = 0;
  bool interlace = false;
  bool pulldown = false;
  bool tfcntr = false;
  bool psf = false;
  int fps_num = 0;
  int fps_den = 1;
  int aspect_w = 16;
  int aspect_h = 9;
};

// Parses the bytes after a 00 00 01 0F start code; false for anything but advanced profile.
bool ParseVc1SequenceHeader(const uint8_t* data, size_t size, Vc1SequenceHeader* header);

class Vc1Stream : public ElementaryStream {
 public:
  Vc1Stream(std::unique_ptr<ByteSource> source, int fps_num, int fps_den);

  const StreamInfo& info() const override { return info_; }
  bool Next(AccessUnit* unit) override;
  uint64_t bytes_read() const override { return reader_.file_position(); }
  uint64_t total_bytes() const override { return reader_.file_size(); }

 private:
  struct Picture {
    std::vector<uint8_t> data;
    bool intra = false;
    bool anchor = true;
    int64_t decode = 0;
    int64_t display = -1;
  };

  bool ReadPicture();
  void Finish();
  void ReadFrameType(const uint8_t* data, size_t size);
  int64_t Ticks(int64_t frames) const;

  ChunkReader reader_;
  NalSplitter splitter_;
  StreamInfo info_;
  Vc1SequenceHeader sequence_;
  bool seen_sequence_ = false;
  Picture current_;
  bool has_frame_ = false;
  std::deque<Picture> queue_;
  int64_t held_decode_ = -1;
  int64_t next_display_ = 0;
  int64_t decoded_ = 0;
  bool input_done_ = false;
  int64_t shift_ = -1;
};

}  // namespace korvindel::tsmuxer
