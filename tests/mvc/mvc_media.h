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

#include "tests/support/test_support.h"

namespace mvc_media {

namespace fs = std::filesystem;
namespace ts = korvindel::test_support;

struct Views {
  int width = 320, height = 240, frames = 24;
  fs::path left, right;
  std::vector<uint8_t> Frame(int view, int index) const {
    const size_t bytes = size_t(width) * height * 3 / 2;
    std::vector<uint8_t> all = ts::ReadBytes(view == 0 ? left : right);
    return std::vector<uint8_t>(all.begin() + bytes * index, all.begin() + bytes * (index + 1));
  }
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
