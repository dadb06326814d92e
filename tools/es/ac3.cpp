/*
 * Reads the header of one AC3 or E-AC3 frame into an Ac3Header. The bsid picks one of two bit
 * layouts, which a single BitReader then walks in order, so a wrong skip spoils the fields after
 * it. frame_size is not compared with size; the caller has to see whether the whole frame is
 * there.
 */
#include "tools/es/ac3.h"

#include "tools/es/bit_reader.h"

namespace korvindel::es {

namespace {

constexpr int kRates[3] = {48000, 44100, 32000};
constexpr int kBitrates[19] = {32,  40,  48,  56,  64,  80,  96,  112, 128, 160,
                               192, 224, 256, 320, 384, 448, 512, 576, 640};
constexpr int kAcmodChannels[8] = {2, 1, 2, 3, 3, 4, 4, 5};

int Dialnorm(uint32_t code) {
  return code == 0 ? -31 : -static_cast<int>(code);
}

}  // namespace

std::optional<Ac3Header> ParseAc3Header(const uint8_t* data, size_t size) {
  if (size < 8 || !IsAc3Sync(data, size)) return std::nullopt;
  // Both layouts keep bsid in the top five bits of byte 5, so it can be read before the layout is
  // known.
  const int bsid = (data[5] >> 3) & 0x1F;
  Ac3Header h;
  BitReader br(data, size);
  br.Skip(16);
  if (bsid <= 10) {
    br.Skip(16);  // crc1
    const int fscod = static_cast<int>(br.Bits(2));
    const int frmsizecod = static_cast<int>(br.Bits(6));
    // Two codes share each bitrate, so codes from 38 up would index past the 19 entries.
    if (fscod == 3 || frmsizecod >= 38) return std::nullopt;
    const int kbps = kBitrates[frmsizecod / 2];
    h.sample_rate = kRates[fscod];
    // Words per frame: 2 per kbit/s at 48 kHz, 3 at 32 kHz; 44.1 kHz adds one for odd codes.
    const size_t words = fscod == 0   ? static_cast<size_t>(kbps) * 2
                         : fscod == 2 ? static_cast<size_t>(kbps) * 3
                                      : static_cast<size_t>(kbps) * 320 / 147 + (frmsizecod & 1);
    // At 44.1 kHz, code 16 gives 128 * 320 / 147 = 278 words or 556 bytes, and code 17 gives 279
    // words.
    h.frame_size = words * 2;
    h.samples = 1536;
    h.bitrate_kbps = kbps;
    br.Skip(5 + 3);  // bsid, bsmod
    const int acmod = static_cast<int>(br.Bits(3));
    // Mix fields depend on acmod: 7 skips four bits, 2 skips two, 1 skips none. Otherwise lfe
    // would come from the wrong bit.
    if ((acmod & 1) && acmod != 1) br.Skip(2);
    if (acmod & 4) br.Skip(2);
    if (acmod == 2) br.Skip(2);
    h.lfe = br.Bit() != 0;
    h.channels = kAcmodChannels[acmod] + (h.lfe ? 1 : 0);
    h.dialnorm_db = Dialnorm(br.Bits(5));
    return h;
  }
  if (bsid > 16) return std::nullopt;
  h.enhanced = true;
  h.stream_type = static_cast<int>(br.Bits(2));
  br.Skip(3);  // substreamid
  h.frame_size = (br.Bits(11) + 1) * size_t{2};
  const int fscod = static_cast<int>(br.Bits(2));
  int blocks = 6;
  if (fscod == 3) {
    // fscod2 takes the place of the block count, so half-rate frames keep six blocks.
    const int fscod2 = static_cast<int>(br.Bits(2));
    if (fscod2 == 3) return std::nullopt;
    h.sample_rate = kRates[fscod2] / 2;
  } else {
    static constexpr int kBlocks[4] = {1, 2, 3, 6};
    blocks = kBlocks[br.Bits(2)];
    h.sample_rate = kRates[fscod];
  }
  const int acmod = static_cast<int>(br.Bits(3));
  h.lfe = br.Bit() != 0;
  br.Skip(5);  // bsid
  h.channels = kAcmodChannels[acmod] + (h.lfe ? 1 : 0);
  h.dialnorm_db = Dialnorm(br.Bits(5));
  h.samples = 256 * blocks;
  // 1792 bytes and 1536 samples at 48 kHz give 448.
  h.bitrate_kbps = static_cast<int>(static_cast<int64_t>(h.frame_size) * 8 * h.sample_rate /
                                    (static_cast<int64_t>(h.samples) * 1000));
  return h;
}

}  // namespace korvindel::es
