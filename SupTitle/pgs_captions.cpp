/*
 * Turns the segments of a PGS stream into timed captions with finished pixels. ReadPgsCaptions
 * walks the segments once: composition, palette and object segments only store state, and the end
 * segment combines the placements, run-length data and colours held at that moment into one
 * caption. Palettes outlive a display set, and objects do too until a composition with an epoch or
 * acquisition flag clears them, so a later set may refer to data sent earlier. A caption's end is
 * not known when it is made; the next composition fills it in.
 */
#include "SupTitle/pgs_captions.h"

#include <algorithm>
#include <array>
#include <climits>
#include <cstdint>
#include <map>

namespace suptitle {
namespace {

enum : uint8_t {
  kPalette = 0x14,
  kObject = 0x15,
  kComposition = 0x16,
  kWindow = 0x17,
  kEnd = 0x80
};

// Reads a big-endian number; the caller must have checked the range. The bytes 01 2C give 1 << 8 |
// 0x2C = 300.
uint32_t Be(const uint8_t* p, int bytes) {
  uint32_t v = 0;
  for (int i = 0; i < bytes; ++i) v = v << 8 | p[i];
  return v;
}

struct Object {
  int width = 0, height = 0;
  std::vector<uint8_t> rle;
};

struct Placement {
  int object_id = 0;
  int x = 0, y = 0;
  bool forced = false;
  bool cropped = false;
  int crop_x = 0, crop_y = 0, crop_w = 0, crop_h = 0;
};

// Palette entry: Y, Cr, Cb, alpha.
using Palette = std::array<std::array<uint8_t, 4>, 256>;

// Run-length decoding into width * height palette indices; false when the data runs out or
// overflows a line.
bool DecodeRle(const std::vector<uint8_t>& rle, int width, int height, std::vector<uint8_t>* out) {
  out->assign(static_cast<size_t>(width) * height, 0);
  size_t i = 0;
  int x = 0, y = 0;
  while (y < height && i < rle.size()) {
    uint8_t color = rle[i++];
    uint32_t run = 1;
    if (color == 0) {
      if (i >= rle.size()) return false;
      const uint8_t flags = rle[i++];
      if (flags == 0) {  // end of line
        x = 0;
        ++y;
        continue;
      }
      // The low six bits are the run; 0x40 adds a low byte to make 14 bits, and 0x80 says that a
      // colour byte follows, otherwise the colour stays 0. So 00 85 07 is five samples of colour
      // 7, and 00 41 2C is 300 samples of colour 0.
      run = flags & 0x3F;
      if (flags & 0x40) {
        if (i >= rle.size()) return false;
        run = run << 8 | rle[i++];
      }
      if (flags & 0x80) {
        if (i >= rle.size()) return false;
        color = rle[i++];
      }
    }
    // Checked before the fill, which would otherwise spill into the next row or past the end of
    // the buffer.
    if (x + static_cast<int>(run) > width) return false;
    std::fill_n(out->begin() + static_cast<ptrdiff_t>(y) * width + x, run, color);
    x += static_cast<int>(run);
  }
  // Data that ends between two codes also gets here; the samples it did not reach keep index 0.
  return true;
}

}  // namespace

std::vector<Caption> ReadPgsCaptions(const uint8_t* data, size_t size) {
  std::vector<Caption> captions;
  std::map<int, Object> objects;
  std::map<int, Palette> palettes;
  std::vector<Placement> placements;
  int palette_id = 0, video_w = 0, video_h = 0;
  int64_t set_pts = 0;
  bool in_set = false;
  // A bound on what damaged data can make us hold: a feature film's captions are far below.
  size_t pixels_left = size_t{1} << 26;
  size_t pos = 0;
  while (pos + 13 <= size) {
    const uint8_t* h = data + pos;
    if (h[0] != 'P' || h[1] != 'G') break;
    const int64_t pts = Be(h + 2, 4);
    const uint8_t type = h[10];
    const size_t length = Be(h + 11, 2);
    if (pos + 13 + length > size) break;
    const uint8_t* b = h + 13;
    // Moved on before the switch, so that a case can simply break and unknown types are skipped.
    pos += 13 + length;
    switch (type) {
      case kComposition: {
        // Damage inside a case has to return, because a break would only leave the switch and go
        // on with the next segment.
        if (length < 11) return captions;
        video_w = static_cast<int>(Be(b, 2));
        video_h = static_cast<int>(Be(b + 2, 2));
        if ((b[7] & 0xC0) != 0) objects.clear();  // epoch start or acquisition point
        palette_id = b[9];
        const int count = b[10];
        placements.clear();
        size_t at = 11;
        for (int k = 0; k < count; ++k) {
          // An entry takes 8 bytes, or 16 with a crop rectangle, so the room is checked one by
          // one: after a cropped first entry the second starts at 11 + 8 + 8 = 27.
          if (at + 8 > length) return captions;
          Placement p;
          p.object_id = static_cast<int>(Be(b + at, 2));
          p.cropped = b[at + 3] & 0x80;
          p.forced = b[at + 3] & 0x40;
          p.x = static_cast<int>(Be(b + at + 4, 2));
          p.y = static_cast<int>(Be(b + at + 6, 2));
          at += 8;
          if (p.cropped) {
            if (at + 8 > length) return captions;
            p.crop_x = static_cast<int>(Be(b + at, 2));
            p.crop_y = static_cast<int>(Be(b + at + 2, 2));
            p.crop_w = static_cast<int>(Be(b + at + 4, 2));
            p.crop_h = static_cast<int>(Be(b + at + 6, 2));
            at += 8;
          }
          placements.push_back(p);
        }
        // Whatever was on screen ends here.
        if (!captions.empty() && captions.back().end_90k == INT64_MAX)
          captions.back().end_90k = pts;
        set_pts = pts;
        in_set = true;
        break;
      }
      case kPalette: {
        if (length < 2) return captions;
        Palette& pal = palettes[b[0]];
        // Five-byte entries replace only the indices they name; the others keep their colours from
        // earlier segments with this palette id.
        for (size_t at = 2; at + 5 <= length; at += 5)
          pal[b[at]] = {b[at + 1], b[at + 2], b[at + 3], b[at + 4]};
        break;
      }
      case kObject: {
        if (length < 4) return captions;
        Object& o = objects[static_cast<int>(Be(b, 2))];
        size_t at = 4;
        if (b[3] & 0x80) {  // first fragment: data length and size
          if (length < 11) return captions;
          o.width = static_cast<int>(Be(b + 7, 2));
          o.height = static_cast<int>(Be(b + 9, 2));
          o.rle.clear();
          at = 11;
        }
        // Later fragments have only four bytes ahead of their data and are appended in stream
        // order.
        o.rle.insert(o.rle.end(), b + at, b + length);
        break;
      }
      case kWindow:
        break;
      case kEnd: {
        // in_set limits a composition to one caption, even if the end segment is repeated.
        if (!in_set || placements.empty()) break;
        in_set = false;
        Caption c;
        c.start_90k = set_pts;
        c.end_90k = INT64_MAX;
        c.video_width = video_w;
        c.video_height = video_h;
        const Palette& pal = palettes[palette_id];
        for (const Placement& p : placements) {
          const auto it = objects.find(p.object_id);
          // PGS objects are at most 4096 pixels each way; anything larger is damage.
          if (it == objects.end() || it->second.width <= 0 || it->second.height <= 0 ||
              it->second.width > 4096 || it->second.height > 4096)
            continue;
          const Object& o = it->second;
          // Charged before decoding allocates anything. With 2^26 = 67108864 pixels, 32 objects of
          // 1920x1080 fit; a 33rd ends the reading and drops the caption being built.
          if (static_cast<size_t>(o.width) * o.height > pixels_left) return captions;
          pixels_left -= static_cast<size_t>(o.width) * o.height;
          std::vector<uint8_t> indices;
          if (!DecodeRle(o.rle, o.width, o.height, &indices)) continue;
          int cx = 0, cy = 0, cw = o.width, ch = o.height;
          if (p.cropped) {
            // A crop reaching past the object is cut to it: crop_x 100 in an object 80 wide gives
            // cx 80 and cw 0.
            cx = std::min(p.crop_x, o.width);
            cy = std::min(p.crop_y, o.height);
            cw = std::min(p.crop_w, o.width - cx);
            ch = std::min(p.crop_h, o.height - cy);
          }
          CaptionPicture pic;
          pic.x = p.x;
          pic.y = p.y;
          pic.width = cw;
          pic.height = ch;
          for (int y = 0; y < ch; ++y)
            for (int x = 0; x < cw; ++x) {
              // Rows step by the object's full width, also when only a cropped part is copied.
              const auto& e = pal[indices[static_cast<size_t>(cy + y) * o.width + cx + x]];
              pic.luma.push_back(e[0]);
              pic.cr.push_back(e[1]);
              pic.cb.push_back(e[2]);
              pic.alpha.push_back(e[3]);
            }
          c.forced = c.forced || p.forced;
          c.pictures.push_back(std::move(pic));
        }
        if (!c.pictures.empty()) captions.push_back(std::move(c));
        break;
      }
      default:
        break;
    }
  }
  return captions;
}

}  // namespace suptitle
