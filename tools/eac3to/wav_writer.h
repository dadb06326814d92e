// .pcm output as a WAV file (RIFF/WAVE, little-endian samples): the muxers that take the
// extracted track need the channel count, rate and sample size a header carries.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tools/eac3to/es_sink.h"
#include "tools/eac3to/output_file.h"

namespace eac3to {

struct WavFormat {
  int channels = 0;
  int sample_rate = 0;
  int container_bits = 0;     // bits a sample takes in the file: 16, 24 or 32
  int valid_bits = 0;         // 20 for 20-bit Blu-ray LPCM in 24-bit containers
  uint64_t channel_mask = 0;  // speaker bits in WAV (and FFmpeg's native) order
};

// The usual speaker set for a channel count (FFmpeg's default layouts).
uint64_t DefaultChannelMask(int channels);

// The header before data_bytes of samples. WAVE_FORMAT_EXTENSIBLE with the channel mask when
// a plain PCM header cannot describe the format (more than 2 channels or 16 bits); sizes past
// what 32 bits hold are written as 0xFFFFFFFF, which readers take as "up to the end".
std::vector<uint8_t> WavHeader(const WavFormat& format, uint64_t data_bytes);

// Writes a PCM track as WAV. Blu-ray LPCM packets (a 4-byte header, big-endian samples, odd
// channel counts padded) are unpacked into WAV's channel order; raw PCM from Matroska is
// taken as format says (big_endian: byte-swapped on the way).
class WavWriter : public EsSink {
 public:
  // Blu-ray LPCM: the format comes from the packets themselves.
  explicit WavWriter(OutputFile* file);
  // Raw interleaved samples in WAV channel order.
  WavWriter(OutputFile* file, const WavFormat& format, bool big_endian);

  void Begin(int64_t pts, int64_t dts, int64_t duration) override;
  void Data(const uint8_t* data, size_t size) override;
  bool Finish() override;
  const char* error() const override { return error_.c_str(); }

 private:
  void FlushBlurayPacket();
  void WriteSamples(const uint8_t* data, size_t size);
  void Fail(const std::string& message);

  OutputFile* file_;
  bool bluray_;
  bool big_endian_ = true;
  WavFormat format_;
  bool header_written_ = false;
  uint8_t bluray_code_[2] = {};  // the packet header's format bytes
  std::vector<uint8_t> packet_;
  std::vector<uint8_t> out_;
  std::vector<uint8_t> carry_;  // a sample split between two pieces of raw input
  uint64_t data_bytes_ = 0;
  std::string error_;
};

}  // namespace eac3to
