// SupTitle: draws the captions of a PGS (.sup) file onto the YV12 frames whose time they
// cover. The 3D script calls it on each eye.
#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "SupTitle/pgs_captions.h"
#include "avisynth/include/avisynth_plugin.h"

namespace suptitle {
namespace {

using avs::AVSValue;
using avs::IScriptEnvironment;
using avs::PVideoFrame;

class SupTitleClip : public avs::IClip {
 public:
  SupTitleClip(avs::PClip child, std::vector<Caption> captions, bool swap_cb_cr)
      : child_(std::move(child)), captions_(std::move(captions)), swap_(swap_cb_cr) {}

  PVideoFrame GetFrame(int n, IScriptEnvironment* env) override {
    PVideoFrame src = child_->GetFrame(n, env);
    const avs::VideoInfo& vi = child_->GetVideoInfo();
    // The frame's start time on the 90 kHz clock of the captions.
    const int64_t t = static_cast<int64_t>(n) * 90000 * vi.fps_denominator / vi.fps_numerator;
    const Caption* on = nullptr;
    for (const Caption& c : captions_)
      if (c.start_90k <= t && t < c.end_90k) on = &c;
    if (on == nullptr) return src;
    // The child's frame may be shared; draw on a copy.
    PVideoFrame dst = env->NewVideoFrame(vi, 16);
    for (int plane : {avs::kPlaneY, avs::kPlaneU, avs::kPlaneV})
      env->BitBlt(dst->GetWritePtr(plane), dst->GetPitch(plane), src->GetReadPtr(plane),
                  src->GetPitch(plane), src->GetRowSize(plane), src->GetHeight(plane));
    for (const CaptionPicture& p : on->pictures) Draw(*on, p, vi, dst);
    return dst;
  }
  bool GetParity(int n) override { return child_->GetParity(n); }
  void GetAudio(void*, int64_t, int64_t, IScriptEnvironment*) override {}
  void SetCacheHints(int, int) override {}
  const avs::VideoInfo& GetVideoInfo() override { return child_->GetVideoInfo(); }

 private:
  // Alpha blending; positions scale from the caption's frame size to the clip's, nearest
  // sample, so captions made for another size still land where they were meant.
  void Draw(const Caption& c, const CaptionPicture& p, const avs::VideoInfo& vi,
            PVideoFrame& f) const {
    const int cw = c.video_width > 0 ? c.video_width : vi.width;
    const int ch = c.video_height > 0 ? c.video_height : vi.height;
    const auto to_clip_x = [&](int x) { return static_cast<int>(int64_t(x) * vi.width / cw); };
    const auto to_clip_y = [&](int y) { return static_cast<int>(int64_t(y) * vi.height / ch); };
    const int x0 = std::max(0, to_clip_x(p.x)), x1 = std::min(vi.width, to_clip_x(p.x + p.width));
    const int y0 = std::max(0, to_clip_y(p.y)), y1 = std::min(vi.height, to_clip_y(p.y + p.height));
    const auto sample = [&](int x, int y) {
      const int sx = std::clamp(static_cast<int>(int64_t(x) * cw / vi.width) - p.x, 0, p.width - 1);
      const int sy =
          std::clamp(static_cast<int>(int64_t(y) * ch / vi.height) - p.y, 0, p.height - 1);
      return static_cast<size_t>(sy) * p.width + sx;
    };
    const auto blend = [](uint8_t& d, int s, int a) {
      d = static_cast<uint8_t>((s * a + d * (255 - a) + 127) / 255);
    };
    uint8_t* yp = f->GetWritePtr(avs::kPlaneY);
    const int ypitch = f->GetPitch(avs::kPlaneY);
    for (int y = y0; y < y1; ++y)
      for (int x = x0; x < x1; ++x) {
        const size_t i = sample(x, y);
        blend(yp[static_cast<ptrdiff_t>(y) * ypitch + x], p.luma[i], p.alpha[i]);
      }
    uint8_t* up = f->GetWritePtr(avs::kPlaneU);
    uint8_t* vp = f->GetWritePtr(avs::kPlaneV);
    const int cpitch = f->GetPitch(avs::kPlaneU);
    for (int y = y0 / 2; y < (y1 + 1) / 2; ++y)
      for (int x = x0 / 2; x < (x1 + 1) / 2; ++x) {
        // One chroma sample for a 2x2 block: its caption samples averaged.
        int a = 0, cb = 0, cr = 0, n = 0;
        for (int dy = 0; dy < 2; ++dy)
          for (int dx = 0; dx < 2; ++dx) {
            const int lx = 2 * x + dx, ly = 2 * y + dy;
            if (lx < x0 || lx >= x1 || ly < y0 || ly >= y1) {
              ++n;  // outside the caption: transparent
              continue;
            }
            const size_t i = sample(lx, ly);
            a += p.alpha[i];
            cb += p.cb[i] * p.alpha[i];
            cr += p.cr[i] * p.alpha[i];
            ++n;
          }
        if (a == 0) continue;
        const int u = (swap_ ? cr : cb) / a, v = (swap_ ? cb : cr) / a;
        blend(up[static_cast<ptrdiff_t>(y) * cpitch + x], u, a / n);
        blend(vp[static_cast<ptrdiff_t>(y) * cpitch + x], v, a / n);
      }
  }

  avs::PClip child_;
  std::vector<Caption> captions_;
  bool swap_;
};

AVSValue Create(AVSValue args, void*, IScriptEnvironment* env) {
  const avs::PClip child = args[0].AsClip();
  if (!child->GetVideoInfo().IsYV12()) env->ThrowError("SupTitle: only YV12 clips are supported");
  const char* path = args[1].AsString("");
  std::FILE* f = std::fopen(path, "rb");
  if (f == nullptr) env->ThrowError("SupTitle: can't open \"%s\"", path);
  std::vector<uint8_t> bytes;
  uint8_t buffer[65536];
  for (size_t got; (got = std::fread(buffer, 1, sizeof buffer, f)) > 0;)
    bytes.insert(bytes.end(), buffer, buffer + got);
  std::fclose(f);
  std::vector<Caption> captions = ReadPgsCaptions(bytes.data(), bytes.size());
  if (args[2].AsBool(false))
    captions.erase(std::remove_if(captions.begin(), captions.end(),
                                  [](const Caption& c) { return !c.forced; }),
                   captions.end());
  // relocate (moving captions into the picture area) has no effect on the frame sizes the
  // pipeline uses; it is accepted for the scripts' sake.
  return AVSValue(new SupTitleClip(child, std::move(captions), args[3].AsBool(false)));
}

}  // namespace
}  // namespace suptitle

extern "C" __attribute__((visibility("default"))) const char* AvisynthPluginInit2(
    avs::IScriptEnvironment* env) {
  env->AddFunction("SupTitle", "cs[forcedOnly]b[swapCbCr]b[relocate]b", suptitle::Create, nullptr);
  return "SupTitle Plugin";
}
