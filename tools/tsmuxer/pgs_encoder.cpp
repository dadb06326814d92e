/*
 * Turns palette bitmaps into PGS captions in SUP form. Show appends a full display set for one
 * bitmap: composition, window, palette, the run-length coded object and an end segment. Clear
 * appends a set without an object, which takes the caption off the screen. Both append to the
 * caller's buffer, and Clear relies on the position and size that the last Show stored in last_,
 * so it belongs after a Show.
 */
#include "tools/tsmuxer/pgs_encoder.h"

#include <algorithm>
#include <cmath>

#include "tools/es/pgs.h"

namespace korvindel::tsmuxer {

namespace {

// High byte first; bits above the low 16 are lost.
void Put16(std::vector<uint8_t>* out, int value) {
  out->push_back(static_cast<uint8_t>(value >> 8));
  out->push_back(static_cast<uint8_t>(value));
}

uint8_t Clamp(double v) {
  return static_cast<uint8_t>(std::clamp(std::lround(v), 16L, 240L));
}

}  // namespace

// Codes each row by itself and closes it with two zero bytes. One or two pixels of a colour other
// than 0 are written as they are; everything else becomes a zero byte, then a length with flag
// bits, then the colour unless it is 0.
std::vector<uint8_t> EncodePgsRle(const uint8_t* indices, int width, int height) {
  std::vector<uint8_t> out;
  for (int y = 0; y < height; ++y) {
    const uint8_t* row = indices + static_cast<size_t>(y) * width;
    int x = 0;
    while (x < width) {
      const uint8_t color = row[x];
      // The loop below stops at 16383, the longest run that fits the 14 length bits.
      int run = 1;
      while (x + run < width && row[x + run] == color && run < 16383) ++run;
      if (color != 0 && run < 3) {
        for (int i = 0; i < run; ++i) out.push_back(color);
      } else if (color == 0) {
        out.push_back(0);
        if (run < 64) {
          out.push_back(static_cast<uint8_t>(run));
        } else {
          // A run of 300, or 0x12C, of colour 0 gives 00 41 2C.
          out.push_back(static_cast<uint8_t>(0x40 | (run >> 8)));
          out.push_back(static_cast<uint8_t>(run));
        }
      } else {
        out.push_back(0);
        if (run < 64) {
          // Ten pixels of colour 5 give 00 8A 05, while 300 of them take the long form, 00 C1 2C
          // 05.
          out.push_back(static_cast<uint8_t>(0x80 | run));
        } else {
          out.push_back(static_cast<uint8_t>(0xC0 | (run >> 8)));
          out.push_back(static_cast<uint8_t>(run));
        }
        out.push_back(color);
      }
      x += run;
    }
    out.push_back(0);  // end of line
    out.push_back(0);
  }
  return out;
}

// The length field has 16 bits, so body must stay within 65535 bytes; Show splits its object data
// for this.
void PgsEncoder::Segment(std::vector<uint8_t>* sup, int64_t pts, int64_t dts, uint8_t type,
                         const std::vector<uint8_t>& body) {
  const auto head = es::SupHeader(static_cast<uint32_t>(pts), static_cast<uint32_t>(dts));
  sup->insert(sup->end(), head.begin(), head.end());
  sup->push_back(type);
  Put16(sup, static_cast<int>(body.size()));
  sup->insert(sup->end(), body.begin(), body.end());
}

std::vector<uint8_t> PgsEncoder::Composition(uint8_t state, bool with_object,
                                             const PgsBitmap& bitmap) {
  std::vector<uint8_t> body;
  Put16(&body, width_);
  Put16(&body, height_);
  body.push_back(0x10);  // frame rate field, fixed
  // Goes up with each composition, whether it shows or clears a caption.
  Put16(&body, composition_number_++);
  body.push_back(state);
  body.push_back(0);  // palette_update_flag
  body.push_back(0);  // palette_id
  body.push_back(with_object ? 1 : 0);
  if (with_object) {
    Put16(&body, 0);    // object_id
    body.push_back(0);  // window_id
    body.push_back(0);  // not cropped
    Put16(&body, bitmap.x);
    Put16(&body, bitmap.y);
  }
  return body;
}

std::vector<uint8_t> PgsEncoder::Window(const PgsBitmap& bitmap) {
  std::vector<uint8_t> body;
  body.push_back(1);
  body.push_back(0);
  Put16(&body, bitmap.x);
  Put16(&body, bitmap.y);
  Put16(&body, bitmap.width);
  Put16(&body, bitmap.height);
  return body;
}

void PgsEncoder::Show(const PgsBitmap& bitmap, int64_t start_90k, std::vector<uint8_t>* sup) {
  last_.x = bitmap.x;
  last_.y = bitmap.y;
  last_.width = bitmap.width;
  last_.height = bitmap.height;
  const int64_t pts = start_90k;
  // Give the decoder a little time to decode the object before it is shown.
  const int64_t dts = std::max<int64_t>(0, pts - 900);
  // State 0x80 opens a new epoch, so the decoder needs nothing from earlier sets.
  Segment(sup, pts, dts, 0x16, Composition(0x80, true, bitmap));
  Segment(sup, pts, dts, 0x17, Window(bitmap));
  std::vector<uint8_t> palette = {0, 0};  // palette_id, version
  // Entry 0 is never sent, and entries past 255 would not fit the one-byte index.
  for (size_t i = 1; i < bitmap.palette.size() && i < 256; ++i) {
    const auto& c = bitmap.palette[i];
    const double r = c[0], g = c[1], b = c[2];
    // BT.709 limited range, as HD players expect.
    const double y = 16 + 0.1826 * r + 0.6142 * g + 0.0620 * b;
    const double cb = 128 - 0.1006 * r - 0.3386 * g + 0.4392 * b;
    const double cr = 128 + 0.4392 * r - 0.3989 * g - 0.0403 * b;
    palette.push_back(static_cast<uint8_t>(i));
    // White, 255 in all three, gives 16 + 0.8588 * 255 = 235. Cr is stored before Cb.
    palette.push_back(static_cast<uint8_t>(std::clamp(std::lround(y), 16L, 235L)));
    palette.push_back(Clamp(cr));
    palette.push_back(Clamp(cb));
    palette.push_back(c[3]);
  }
  Segment(sup, pts, dts, 0x14, palette);
  const std::vector<uint8_t> rle = EncodePgsRle(bitmap.indices.data(), bitmap.width, bitmap.height);
  // Object data longer than one segment is split; the first part carries the size.
  const size_t total = rle.size() + 4;
  size_t offset = 0;
  bool first = true;
  // Runs at least once, so even empty data yields a segment flagged both first and last.
  while (first || offset < rle.size()) {
    std::vector<uint8_t> body;
    Put16(&body, 0);    // object_id
    body.push_back(0);  // version
    // The first part has 11 bytes ahead of the data, later ones 4. 100000 coded bytes split into
    // 65524 and 34476, and total is 100004 because it counts the width and height fields.
    const size_t room = first ? 65535 - 11 : 65535 - 4;
    const size_t take = std::min(room, rle.size() - offset);
    const bool last = offset + take == rle.size();
    body.push_back(static_cast<uint8_t>((first ? 0x80 : 0) | (last ? 0x40 : 0)));
    if (first) {
      body.push_back(static_cast<uint8_t>(total >> 16));
      body.push_back(static_cast<uint8_t>(total >> 8));
      body.push_back(static_cast<uint8_t>(total));
      Put16(&body, bitmap.width);
      Put16(&body, bitmap.height);
    }
    body.insert(body.end(), rle.begin() + static_cast<long>(offset),
                rle.begin() + static_cast<long>(offset + take));
    Segment(sup, pts, dts, 0x15, body);
    offset += take;
    first = false;
  }
  Segment(sup, pts, dts, 0x80, {});
}

void PgsEncoder::Clear(int64_t time_90k, std::vector<uint8_t>* sup) {
  // An empty composition in the window of the caption on screen.
  const int64_t dts = std::max<int64_t>(0, time_90k - 90);
  Segment(sup, time_90k, dts, 0x16, Composition(0x00, false, last_));
  Segment(sup, time_90k, dts, 0x17, Window(last_));
  Segment(sup, time_90k, dts, 0x80, {});
}

}  // namespace korvindel::tsmuxer
