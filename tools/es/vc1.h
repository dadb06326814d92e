// VC-1 advanced profile sequence headers (SMPTE 421M Annex E framing).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

namespace korvindel::es {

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

// Parses the bytes after a 00 00 01 0F start code; nothing for anything but advanced profile.
std::optional<Vc1SequenceHeader> ParseVc1SequenceHeader(const uint8_t* data, size_t size);

}  // namespace korvindel::es
