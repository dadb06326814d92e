/*
 * Decodes the bit fields after a DTS sync word: the core frame's format, and the length of an
 * extension substream. Both parsers ask for 16 bytes, which cover every bit they read, so neither
 * checks the reader's overrun flag. Neither compares the size it finds with the bytes given.
 */
#include "tools/es/dts.h"

#include "tools/es/bit_reader.h"

namespace korvindel::es {

namespace {

constexpr int kRates[16] = {0,     8000, 16000, 32000, 0,     0,     11025, 22050,
                            44100, 0,    0,     12000, 24000, 48000, 0,     0};
constexpr int kChannels[16] = {1, 2, 2, 2, 2, 3, 3, 4, 4, 5, 6, 6, 6, 7, 8, 8};
constexpr int kBitrates[32] = {32,   56,   64,   96,  112, 128, 192,  224,  256,  320,  384,
                               448,  512,  576,  640, 768, 960, 1024, 1152, 1280, 1344, 1408,
                               1411, 1472, 1536, 0,   0,   0,   0,    0,    0,    0};

}  // namespace

std::optional<DtsCoreHeader> ParseDtsCoreHeader(const uint8_t* data, size_t size) {
  if (size < 16 || !IsDtsCoreSync(data, size)) return std::nullopt;
  BitReader br(data + 4, size - 4);
  br.Skip(1 + 5);  // frame type, deficit sample count
  const bool crc = br.Bit() != 0;
  const uint32_t blocks = br.Bits(7) + 1;
  const uint32_t frame_size = br.Bits(14) + 1;
  const uint32_t amode = br.Bits(6);
  const uint32_t sfreq = br.Bits(4);
  const uint32_t rate = br.Bits(5);
  br.Skip(10);  // fixed bit, dynamic range, time stamp, aux, HDCD, ext audio id + flag, ASPF
  const uint32_t lff = br.Bits(2);
  br.Skip(1);  // predictor history
  // These 16 bits are present only when the flag was set; leaving them in place would shift pcmr.
  if (crc) br.Skip(16);
  br.Skip(1 + 4 + 2);  // multirate interpolator, encoder version, copy history
  const uint32_t pcmr = br.Bits(3);
  if (blocks < 6 || frame_size < 96 || kRates[sfreq] == 0) return std::nullopt;
  DtsCoreHeader h;
  h.frame_size = frame_size;
  h.samples = static_cast<int>(blocks) * 32;
  h.sample_rate = kRates[sfreq];
  h.amode = static_cast<int>(amode);
  // amode has six bits but the table only 16 entries, so user-defined arrangements must not index
  // it.
  h.main_channels = amode < 16 ? kChannels[amode] : 0;
  h.lfe = lff == 1 || lff == 2;  // 3 is invalid
  h.bits = pcmr <= 1 ? 16 : pcmr <= 3 ? 20 : 24;
  h.nominal_kbps = kBitrates[rate];
  // 2012 bytes and 512 samples at 48 kHz give 1509, even where the nominal rate says 1536.
  h.actual_kbps =
      static_cast<int>(static_cast<int64_t>(h.frame_size) * 8 * h.sample_rate / h.samples / 1000);
  return h;
}

size_t DtsHdSubstreamSize(const uint8_t* data, size_t size) {
  if (size < 16 || !IsDtsHdSync(data, size)) return 0;
  BitReader br(data + 4, size - 4);
  br.Skip(8);  // user defined
  br.Skip(2);  // substream index
  const bool wide = br.Bit() != 0;
  // The flag widens both size fields, to 12 and 20 bits from 8 and 16. The second one holds the
  // size minus one.
  br.Skip(wide ? 12 : 8);  // header size
  return br.Bits(wide ? 20 : 16) + 1;
}

}  // namespace korvindel::es
