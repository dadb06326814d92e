#include "tools/eac3to/wav_writer.h"

#include <algorithm>

extern "C" {
#include <libavutil/channel_layout.h>
}

namespace eac3to {
namespace {

void Put16(std::vector<uint8_t>* v, uint32_t x) {
  v->push_back(static_cast<uint8_t>(x));
  v->push_back(static_cast<uint8_t>(x >> 8));
}
void Put32(std::vector<uint8_t>* v, uint32_t x) {
  Put16(v, x & 0xFFFF);
  Put16(v, x >> 16);
}
void PutTag(std::vector<uint8_t>* v, const char* tag) {
  for (int i = 0; i < 4; ++i) v->push_back(static_cast<uint8_t>(tag[i]));
}

// Blu-ray LPCM channel assignments (the high nibble of the packet header's third byte): the
// channel count, the speakers, and where each coded channel goes in WAV order. The positions
// are the ones FFmpeg's decoder uses, so a file it decodes and our .pcm agree.
struct Assignment {
  int channels;
  uint64_t mask;
  int to_wav[8];
};
constexpr Assignment kAssignments[16] = {
    {0, 0, {}},
    {1, 0x4, {0}},                         // mono
    {0, 0, {}},                            // dual mono: not used on discs
    {2, 0x3, {0, 1}},                      // stereo
    {3, 0x7, {0, 1, 2}},                   // L R C
    {3, 0x103, {0, 1, 2}},                 // L R S
    {4, 0x107, {0, 1, 2, 3}},              // L R C S
    {4, 0x603, {0, 1, 2, 3}},              // L R Ls Rs
    {5, 0x607, {0, 1, 2, 3, 4}},           // 5.0
    {6, 0x60F, {0, 1, 2, 4, 5, 3}},        // 5.1: LFE comes last on the disc
    {7, 0x637, {0, 1, 2, 5, 3, 4, 6}},     // 7.0
    {8, 0x63F, {0, 1, 2, 6, 4, 5, 7, 3}},  // 7.1
    {0, 0, {}},
    {0, 0, {}},
    {0, 0, {}},
    {0, 0, {}},
};

}  // namespace

uint64_t DefaultChannelMask(int channels) {
  AVChannelLayout layout{};
  av_channel_layout_default(&layout, channels);
  uint64_t mask = layout.order == AV_CHANNEL_ORDER_NATIVE ? layout.u.mask : 0;
  av_channel_layout_uninit(&layout);
  return mask;
}

std::vector<uint8_t> WavHeader(const WavFormat& f, uint64_t data_bytes) {
  const bool extensible = f.channels > 2 || f.container_bits > 16 ||
                          (f.valid_bits != 0 && f.valid_bits != f.container_bits);
  const uint32_t fmt_size = extensible ? 40 : 16;
  const uint32_t block = static_cast<uint32_t>(f.channels * f.container_bits / 8);
  const uint64_t riff = 4 + 8 + fmt_size + 8 + data_bytes + (data_bytes & 1);
  std::vector<uint8_t> h;
  h.reserve(68);
  PutTag(&h, "RIFF");
  Put32(&h, riff > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<uint32_t>(riff));
  PutTag(&h, "WAVE");
  PutTag(&h, "fmt ");
  Put32(&h, fmt_size);
  Put16(&h, extensible ? 0xFFFE : 1);
  Put16(&h, static_cast<uint32_t>(f.channels));
  Put32(&h, static_cast<uint32_t>(f.sample_rate));
  Put32(&h, static_cast<uint32_t>(f.sample_rate) * block);
  Put16(&h, block);
  Put16(&h, static_cast<uint32_t>(f.container_bits));
  if (extensible) {
    Put16(&h, 22);
    Put16(&h, static_cast<uint32_t>(f.valid_bits ? f.valid_bits : f.container_bits));
    Put32(&h, static_cast<uint32_t>(f.channel_mask));
    // KSDATAFORMAT_SUBTYPE_PCM
    static constexpr uint8_t kPcmGuid[16] = {0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x10, 0x00,
                                             0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};
    for (uint8_t b : kPcmGuid) h.push_back(b);
  }
  PutTag(&h, "data");
  Put32(&h, data_bytes > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<uint32_t>(data_bytes));
  return h;
}

WavWriter::WavWriter(OutputFile* file) : file_(file), bluray_(true) {}

WavWriter::WavWriter(OutputFile* file, const WavFormat& format, bool big_endian)
    : file_(file), bluray_(false), big_endian_(big_endian), format_(format) {}

void WavWriter::Fail(const std::string& message) {
  if (error_.empty()) error_ = message;
}

void WavWriter::Begin(int64_t, int64_t, int64_t) {
  if (bluray_) FlushBlurayPacket();
}

void WavWriter::Data(const uint8_t* data, size_t size) {
  if (!error_.empty()) return;
  if (bluray_) {
    // One frame is a few kilobytes; a packet that never ends is damage.
    if (packet_.size() + size <= kMaxPacketBytes) packet_.insert(packet_.end(), data, data + size);
    return;
  }
  if (!header_written_) {
    std::vector<uint8_t> h = WavHeader(format_, 0);
    file_->Write(h.data(), h.size());
    header_written_ = true;
  }
  WriteSamples(data, size);
}

void WavWriter::WriteSamples(const uint8_t* data, size_t size) {
  const size_t bytes = static_cast<size_t>(format_.container_bits / 8);
  if (!big_endian_ || bytes <= 1) {
    file_->Write(data, size);
    data_bytes_ += size;
    return;
  }
  // Swap whole samples; a piece that ends inside one keeps the rest for the next piece.
  out_.clear();
  carry_.insert(carry_.end(), data, data + size);
  size_t whole = carry_.size() / bytes * bytes;
  out_.resize(whole);
  for (size_t i = 0; i < whole; i += bytes)
    for (size_t b = 0; b < bytes; ++b) out_[i + b] = carry_[i + bytes - 1 - b];
  carry_.erase(carry_.begin(), carry_.begin() + static_cast<long>(whole));
  file_->Write(out_.data(), out_.size());
  data_bytes_ += out_.size();
}

void WavWriter::FlushBlurayPacket() {
  const uint8_t* p = packet_.data();
  const size_t n = packet_.size();
  if (n <= 4 || !error_.empty()) {
    packet_.clear();
    return;
  }
  const Assignment& a = kAssignments[p[2] >> 4];
  const int bits_code = p[3] >> 6;
  const int rate_code = p[2] & 0x0F;
  const int rate = rate_code == 1 ? 48000 : rate_code == 4 ? 96000 : rate_code == 5 ? 192000 : 0;
  if (a.channels == 0 || bits_code == 0 || rate == 0) {
    packet_.clear();  // a header no disc uses: damage, skipped like a bad frame
    return;
  }
  if (!header_written_) {
    format_.channels = a.channels;
    format_.sample_rate = rate;
    format_.container_bits = bits_code == 1 ? 16 : 24;
    format_.valid_bits = bits_code == 1 ? 16 : bits_code == 2 ? 20 : 24;
    format_.channel_mask = a.mask;
    bluray_code_[0] = p[2];
    bluray_code_[1] = p[3];
    std::vector<uint8_t> h = WavHeader(format_, 0);
    file_->Write(h.data(), h.size());
    header_written_ = true;
  } else if (p[2] != bluray_code_[0] || p[3] != bluray_code_[1]) {
    // One WAV header cannot describe a second format.
    Fail("The LPCM track changes its format mid-stream.");
    packet_.clear();
    return;
  }
  const size_t bytes = static_cast<size_t>(format_.container_bits / 8);
  const size_t coded = static_cast<size_t>(a.channels + (a.channels & 1));
  const size_t group = coded * bytes;
  const size_t samples = (n - 4) / group;
  out_.resize(samples * static_cast<size_t>(a.channels) * bytes);
  const uint8_t* in = p + 4;
  uint8_t* out = out_.data();
  for (size_t s = 0; s < samples; ++s) {
    for (int ch = 0; ch < a.channels; ++ch) {
      const uint8_t* src = in + static_cast<size_t>(ch) * bytes;
      uint8_t* dst = out + static_cast<size_t>(a.to_wav[ch]) * bytes;
      for (size_t b = 0; b < bytes; ++b) dst[b] = src[bytes - 1 - b];  // big to little endian
    }
    in += group;
    out += static_cast<size_t>(a.channels) * bytes;
  }
  file_->Write(out_.data(), out_.size());
  data_bytes_ += out_.size();
  packet_.clear();
}

bool WavWriter::Finish() {
  if (bluray_) FlushBlurayPacket();
  if (!error_.empty()) return false;
  if (!header_written_) {
    Fail("The audio track holds no samples.");
    return false;
  }
  if (data_bytes_ & 1) {
    const uint8_t pad = 0;  // RIFF chunks end on an even offset
    file_->Write(&pad, 1);
  }
  std::vector<uint8_t> h = WavHeader(format_, data_bytes_);
  if (!file_->Rewrite(0, h.data(), h.size())) {
    Fail("Writing file \"" + file_->final_path() + "\" failed.");
    return false;
  }
  return true;
}

}  // namespace eac3to
