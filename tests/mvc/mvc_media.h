// Test media for the MVC tests: two views from ffmpeg's test source (the right one the same
// picture shifted), encoded into a real MVC pair by make_mvc_pair through the runtime, and
// the picture quality of decoded frames against those views.
#pragma once

#include <mfx/mfxvideo.h>

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "mfxsw/h264_syntax.h"
#include "tests/support/test_support.h"

namespace mvc_media {

namespace fs = std::filesystem;
namespace ts = korvindel::test_support;

struct Views {
  int width = 320, height = 240, frames = 24;
  fs::path left, right;
  std::vector<uint8_t> Frame(int view, int index) const {
    const size_t bytes = size_t(width) * height * 3 / 2;
    std::vector<uint8_t>& all = cache[view];
    if (all.empty()) all = ts::ReadBytes(view == 0 ? left : right);
    if (all.size() < bytes * (index + 1)) return std::vector<uint8_t>(bytes);
    return std::vector<uint8_t>(all.begin() + bytes * index, all.begin() + bytes * (index + 1));
  }
  mutable std::vector<uint8_t> cache[2];
};

// Raw NV12 views in `dir`; false when ffmpeg failed.
inline bool MakeViews(const fs::path& dir, Views* v, const std::string& source = "testsrc2") {
  v->left = dir / "left.nv12";
  v->right = dir / "right.nv12";
  const std::string size = std::to_string(v->width) + "x" + std::to_string(v->height);
  const std::string frames = std::to_string(v->frames);
  const std::string common = " -frames:v " + frames + " -pix_fmt nv12 -f rawvideo ";
  const std::string in = "-f lavfi -i " + source + "=size=" + size + ":rate=24000/1001";
  return ts::RunShell("ffmpeg -v error -y " + in + common + ts::ShellQuote(v->left.string()))
                 .exit_code == 0 &&
         ts::RunShell("ffmpeg -v error -y " + in + " -vf \"crop=iw-16:ih:16:0,pad=iw+16:ih:0:0\"" +
                      common + ts::ShellQuote(v->right.string()))
                 .exit_code == 0;
}

// PREFIX.avc.h264, PREFIX.mvc.h264 and PREFIX.3d.h264 from the views.
inline bool MakePair(const Views& v, const fs::path& prefix, int kbps, bool inter_view = false) {
  const std::string maker = std::string(KORVINDEL_TEST_BIN_DIR) + "/make_mvc_pair";
  std::string cmd = ts::ShellQuote(maker) + " " + ts::ShellQuote(v.left.string()) + " " +
                    ts::ShellQuote(v.right.string()) + " " + std::to_string(v.width) + " " +
                    std::to_string(v.height) + " 24000 1001 " + std::to_string(kbps) + " " +
                    ts::ShellQuote(prefix.string());
  if (inter_view) cmd += " --inter-view";
  return ts::RunShell(cmd).exit_code == 0;
}

// Splits a combined MVC stream the way extraction delivers it: the dependent view's units
// (from a type 24 delimiter to the next access unit delimiter) into PREFIX.mvc.h264, the rest
// into PREFIX.avc.h264.
inline bool SplitCombined(const fs::path& combined, const fs::path& prefix) {
  const std::vector<uint8_t> in = ts::ReadBytes(combined);
  std::vector<uint8_t> out[2];
  bool dependent = false;
  for (const mfxsw::NalUnit& n : mfxsw::SplitNalUnits(in.data(), in.size())) {
    if (n.type == 9) dependent = false;
    if (n.type == 24) dependent = true;
    std::vector<uint8_t>& o = out[dependent ? 1 : 0];
    o.insert(o.end(), {0, 0, 0, 1});
    o.insert(o.end(), in.begin() + n.start, in.begin() + n.end);
  }
  return ts::WriteBytes(prefix.string() + ".avc.h264", out[0]) &&
         ts::WriteBytes(prefix.string() + ".mvc.h264", out[1]);
}

// PSNR of the luma and both chroma planes of an NV12 surface against a packed NV12 frame.
inline double Psnr(const mfxFrameSurface1& s, const std::vector<uint8_t>& ref, int w, int h) {
  double squared = 0;
  size_t count = 0;
  const size_t pitch = s.Data.Pitch;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x, ++count) {
      const double d = double(s.Data.Y[pitch * y + x]) - ref[size_t(w) * y + x];
      squared += d * d;
    }
  const uint8_t* uv = ref.data() + size_t(w) * h;
  for (int y = 0; y < h / 2; ++y)
    for (int x = 0; x < w; ++x, ++count) {
      const double d = double(s.Data.UV[pitch * y + x]) - uv[size_t(w) * y + x];
      squared += d * d;
    }
  const double mse = squared / double(count);
  return mse == 0 ? 99.0 : 10.0 * std::log10(255.0 * 255.0 / mse);
}

}  // namespace mvc_media
