// One libavcodec decoder over an elementary byte stream: bytes in, pictures out in display
// order. The runtime's decoder runs one per view.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>

extern "C" {
#include <libavcodec/avcodec.h>
}

namespace mfxsw {

class ViewDecoder {
 public:
  ViewDecoder() = default;
  ~ViewDecoder();
  ViewDecoder(const ViewDecoder&) = delete;
  ViewDecoder& operator=(const ViewDecoder&) = delete;

  bool Open(AVCodecID codec);
  // Parses and decodes `size` bytes; false on a decoder error that is not recoverable.
  bool Feed(const uint8_t* data, size_t size);
  // End of stream: the parser's last picture, then every picture the decoder holds.
  bool Flush();

  bool HasPicture() const { return !pictures_.empty(); }
  size_t PictureCount() const { return pictures_.size(); }
  // The oldest decoded picture; the caller frees it with av_frame_free.
  AVFrame* TakePicture();
  const AVCodecContext* context() const { return context_; }

 private:
  bool Decode(const uint8_t* data, size_t size);
  bool Receive();

  AVCodecContext* context_ = nullptr;
  AVCodecParserContext* parser_ = nullptr;
  AVPacket* packet_ = nullptr;
  std::deque<AVFrame*> pictures_;
  bool flushed_ = false;
};

}  // namespace mfxsw
