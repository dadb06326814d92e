// Writes PGS display sets (.sup "PG" records): a caption bitmap shown from one time to another.
// Used to turn rendered text subtitles into presentation graphics.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

namespace korvindel::tsmuxer {

struct PgsBitmap {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
  std::vector<uint8_t> indices;                 // width * height palette indices, 0 clear
  std::vector<std::array<uint8_t, 4>> palette;  // RGBA by index; index 0 is transparent
};

class PgsEncoder {
 public:
  PgsEncoder(int video_width, int video_height) : width_(video_width), height_(video_height) {}

  // Appends the display set that shows `bitmap` at start and the one that clears it at end.
  void AddCaption(const PgsBitmap& bitmap, int64_t start_90k, int64_t end_90k,
                  std::vector<uint8_t>* sup) {
    Show(bitmap, start_90k, sup);
    Clear(end_90k, sup);
  }
  // The two halves, for captions that follow each other without a gap.
  void Show(const PgsBitmap& bitmap, int64_t start_90k, std::vector<uint8_t>* sup);
  void Clear(int64_t time_90k, std::vector<uint8_t>* sup);

 private:
  void Segment(std::vector<uint8_t>* sup, int64_t pts, int64_t dts, uint8_t type,
               const std::vector<uint8_t>& body);
  std::vector<uint8_t> Composition(uint8_t state, bool with_object, const PgsBitmap& bitmap);
  std::vector<uint8_t> Window(const PgsBitmap& bitmap);

  int width_;
  int height_;
  PgsBitmap last_;  // the window of the caption on screen
  uint16_t composition_number_ = 0;
};

// Run-length coding of one bitmap as PGS object data.
std::vector<uint8_t> EncodePgsRle(const uint8_t* indices, int width, int height);

}  // namespace korvindel::tsmuxer
