// Reads a PGS subtitle stream (".sup": "PG" segments with a 13-byte header) into captions:
// what is on screen from one display set to the next, as YCbCr + alpha pictures.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace suptitle {

struct CaptionPicture {
  int x = 0, y = 0, width = 0, height = 0;
  // width * height samples each, row by row.
  std::vector<uint8_t> luma, cb, cr, alpha;
};

struct Caption {
  int64_t start_90k = 0;
  int64_t end_90k = 0;  // the next display set's time; INT64_MAX when none follows
  bool forced = false;  // any of its composition objects is flagged forced
  int video_width = 0, video_height = 0;  // the frame size the positions refer to
  std::vector<CaptionPicture> pictures;
};

// Stops quietly at the first damaged or truncated segment and keeps what came before.
std::vector<Caption> ReadPgsCaptions(const uint8_t* data, size_t size);

}  // namespace suptitle
