// Decodes an audio elementary stream and encodes it to AC3, FLAC or WAV while the demuxer runs,
// so a recode needs no second pass over the source. Everything runs on the caller's thread.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "tools/eac3to/es_sink.h"
#include "tools/eac3to/output_file.h"

struct AVCodecParameters;
struct AVFrame;
struct AVPacket;

namespace eac3to {

enum class RecodeTarget { kAc3, kFlac, kWav };  // kWav: .pcm with -down16/-down6

struct RecodeOptions {
  RecodeTarget target = RecodeTarget::kAc3;
  int ac3_bitrate_kbps = 640;
  bool down16 = false;  // FLAC, WAV: 16 bits with triangular dither
  bool down6 = false;   // 7.1 and 6.1 mixed down to 5.1
  int dialnorm_db = 0;  // AC3: keep this dialog normalisation; 0 = the encoder's -31 dB
};

class AudioRecoder : public EsSink {
 public:
  AudioRecoder(OutputFile* file, RecodeOptions options);
  ~AudioRecoder() override;

  // codec_id is an AVCodecID. With parse_frames the bytes are cut into frames by
  // libavcodec's parser (transport streams); without, each Begin starts one frame (Matroska,
  // and Blu-ray LPCM whose packets carry their own header). params may be null.
  bool Init(int codec_id, const AVCodecParameters* params, bool parse_frames, std::string* error);

  void Begin(int64_t pts, int64_t dts, int64_t duration) override;
  void Data(const uint8_t* data, size_t size) override;
  bool Finish() override;
  const char* error() const override { return error_.c_str(); }

  std::string EncoderDescription() const;  // for the log: "AC3 <640kbps>", "FLAC"

 private:
  struct State;
  void DecodePacket(const uint8_t* data, size_t size);
  void Drain();
  void Encode(AVFrame* frame);
  bool EncodeDirectly(AVFrame* frame);
  void FlushEncoder();
  bool SetUpEncoder(const AVFrame* first);
  void Convert(const AVFrame* frame);
  void EncodeFromFifo(bool final_flush);
  void WritePacket(AVPacket* pkt);
  void Fail(const std::string& message);

  OutputFile* file_;
  RecodeOptions options_;
  std::unique_ptr<State> s_;
  std::vector<uint8_t> pending_;
  bool parse_frames_ = false;
  bool have_packet_ = false;
  std::string error_;
};

}  // namespace eac3to
