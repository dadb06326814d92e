/*
 * Unpacks a VC-1 advanced profile sequence header, field by field in bit order, into size, scan
 * flags, frame rate and aspect ratio. Fields without a use here are still read, because each one
 * moves the position of the next.
 */
#include "tools/es/vc1.h"

#include <vector>

#include "tools/es/bit_reader.h"

namespace korvindel::es {

std::optional<Vc1SequenceHeader> ParseVc1SequenceHeader(const uint8_t* data, size_t size) {
  std::vector<uint8_t> raw = RemoveEmulationPrevention(data, size, 64);
  BitReader br(raw.data(), raw.size());
  if (br.Bits(2) != 3) return std::nullopt;  // advanced profile only: what Blu-ray carries
  br.Bits(3 + 2 + 3 + 5 + 1);                // level, colour format, post-processing fields
  Vc1SequenceHeader h;
  // Sizes are coded as half the size minus one: 959 gives (959 + 1) * 2 = 1920.
  h.width = static_cast<int>(br.Bits(12) + 1) * 2;
  h.height = static_cast<int>(br.Bits(12) + 1) * 2;
  h.pulldown = br.Bit() != 0;
  h.interlace = br.Bit() != 0;
  h.tfcntr = br.Bit() != 0;
  br.Bits(2);  // frame interpolation, reserved
  h.psf = br.Bit() != 0;
  if (br.Bit()) {  // display extension
    br.Bits(28);
    if (br.Bit()) {
      const uint32_t ratio = br.Bits(4);
      if (ratio == 15) {
        const uint32_t w = br.Bits(8), hh = br.Bits(8);
        if (w > 0 && hh > 0 && static_cast<double>(w) / hh < 1.2) {
          h.aspect_w = 4;
          h.aspect_h = 3;
        }
      }
    }
    if (br.Bit()) {
      if (br.Bit() == 0) {
        static const int kNr[8] = {0, 24, 25, 30, 50, 60, 48, 72};
        const uint32_t nr = br.Bits(8);
        const uint32_t dr = br.Bits(4);
        // nr can be as large as 255 while kNr has eight entries, so the range test must come
        // before the lookup. nr 1 with dr 2 gives 24000/1001.
        if (nr >= 1 && nr <= 7 && (dr == 1 || dr == 2)) {
          h.fps_num = kNr[nr] * 1000;
          h.fps_den = dr == 2 ? 1001 : 1000;
          if (dr == 1) {
            h.fps_num /= 1000;
            h.fps_den = 1;
          }
        }
      } else {
        const uint32_t exp = br.Bits(16);
        // The explicit rate counts 32nds of a frame per second, minus one: 799 gives 800/32, which
        // is 25.
        h.fps_num = static_cast<int>(exp + 1);
        h.fps_den = 32;
      }
    }
  }
  if (br.overrun() || h.width < 16 || h.height < 16) return std::nullopt;
  return h;
}

}  // namespace korvindel::es
