/*
 * Turns chunks of an elementary stream, cut at any point, into decoded pictures with libavcodec.
 * Feed lets the parser gather whole coded pictures, Decode sends each to the codec, and Receive
 * moves whatever is ready into pictures_, where it waits for TakePicture. Open must succeed first,
 * and Flush comes last.
 */
#include "mfxsw/view_decoder.h"

#include <thread>

namespace mfxsw {

ViewDecoder::~ViewDecoder() {
  // Pictures that were never taken still belong to this object.
  for (AVFrame* f : pictures_) av_frame_free(&f);
  av_packet_free(&packet_);
  if (parser_ != nullptr) av_parser_close(parser_);
  avcodec_free_context(&context_);
}

bool ViewDecoder::Open(AVCodecID codec_id) {
  const AVCodec* codec = avcodec_find_decoder(codec_id);
  if (codec == nullptr) return false;
  context_ = avcodec_alloc_context3(codec);
  parser_ = av_parser_init(codec_id);
  packet_ = av_packet_alloc();
  if (context_ == nullptr || parser_ == nullptr || packet_ == nullptr) return false;
  // Two of these decode side by side with two encoders: on a small machine threads of their
  // own only add frame copies; on a larger one they let decoding keep up.
  context_->thread_count = std::thread::hardware_concurrency() > 2 ? 0 : 1;
  context_->thread_type = FF_THREAD_FRAME | FF_THREAD_SLICE;
  return avcodec_open2(context_, codec, nullptr) == 0;
}

bool ViewDecoder::Feed(const uint8_t* data, size_t size) {
  while (size > 0) {
    uint8_t* out = nullptr;
    int out_size = 0;
    const int used = av_parser_parse2(parser_, context_, &out, &out_size, data,
                                      static_cast<int>(size), AV_NOPTS_VALUE, AV_NOPTS_VALUE, 0);
    if (used < 0) return false;
    data += used;
    size -= static_cast<size_t>(used);
    // The parser keeps partial data between calls, so a chunk may complete no picture, one or
    // several.
    if (out_size > 0 && !Decode(out, static_cast<size_t>(out_size))) return false;
  }
  return true;
}

bool ViewDecoder::Flush() {
  // A second drain request would be reported as an error by the codec, so repeated calls return
  // early.
  if (flushed_) return true;
  flushed_ = true;
  uint8_t* out = nullptr;
  int out_size = 0;
  av_parser_parse2(parser_, context_, &out, &out_size, nullptr, 0, AV_NOPTS_VALUE, AV_NOPTS_VALUE,
                   0);
  if (out_size > 0 && !Decode(out, static_cast<size_t>(out_size))) return false;
  if (avcodec_send_packet(context_, nullptr) < 0) return false;
  return Receive();
}

bool ViewDecoder::Decode(const uint8_t* data, size_t size) {
  packet_->data = const_cast<uint8_t*>(data);
  packet_->size = static_cast<int>(size);
  const int sent = avcodec_send_packet(context_, packet_);
  // A damaged picture is the decoder's to conceal; only a broken decoder ends the stream.
  if (sent < 0 && sent != AVERROR_INVALIDDATA && sent != AVERROR(EAGAIN)) return false;
  // Draining after each packet keeps the codec ready to accept the next one.
  return Receive();
}

bool ViewDecoder::Receive() {
  for (;;) {
    AVFrame* frame = av_frame_alloc();
    if (frame == nullptr) return false;
    const int got = avcodec_receive_frame(context_, frame);
    if (got < 0) {
      av_frame_free(&frame);
      // The codec needs more input, is fully drained or met damaged data: none of these ends the
      // stream.
      return got == AVERROR(EAGAIN) || got == AVERROR_EOF || got == AVERROR_INVALIDDATA;
    }
    pictures_.push_back(frame);
  }
}

AVFrame* ViewDecoder::TakePicture() {
  if (pictures_.empty()) return nullptr;
  AVFrame* f = pictures_.front();
  pictures_.pop_front();
  return f;
}

}  // namespace mfxsw
