// The clip Lunevault gives the script: frames requested strictly in order, decoded on demand.
#pragma once

#include <memory>
#include <string>

#include "avisynth/include/avisynth_plugin.h"
#include "mvccore/mvc_decode_core.h"

namespace lunevault {

// Width, height (1088 → 1080, 544 → 540), YV12, and for view 2 / −2 both views interleaved
// at twice the count and rate.
inline avs::VideoInfo VideoInfoFor(const mfxFrameInfo& info, int num_frames, int view) {
  avs::VideoInfo vi;
  vi.width = info.Width;
  vi.height = info.Height == 1088 ? 1080 : info.Height == 544 ? 540 : info.Height;
  vi.pixel_type = avs::kPixelTypeYV12;
  vi.fps_denominator = info.FrameRateExtD;
  const bool both = view == 2 || view == -2;
  vi.num_frames = both ? num_frames * 2 : num_frames;
  vi.fps_numerator = both ? info.FrameRateExtN * 2 : info.FrameRateExtN;
  return vi;
}

class LunevaultClip : public avs::IClip {
 public:
  // An empty `mvc` path reads `avc` alone (AVC, MPEG-2 or VC-1; view other than 0: MVC).
  LunevaultClip(const std::string& avc, const std::string& mvc, int num_frames, int view,
                avs::IScriptEnvironment* env);
  avs::PVideoFrame GetFrame(int n, avs::IScriptEnvironment* env) override;
  bool GetParity(int) override { return false; }
  void GetAudio(void*, int64_t, int64_t, avs::IScriptEnvironment*) override {}
  void SetCacheHints(int, int) override {}
  const avs::VideoInfo& GetVideoInfo() override { return vi_; }

 private:
  void Hold(const mfxFrameSurface1& s);
  void Copy(const uint8_t* y, const uint8_t* uv, int pitch, avs::PVideoFrame& out);
  static void Blank(avs::PVideoFrame& out);

  avs::IScriptEnvironment* env_;
  int view_;
  int last_frame_ = -1;
  avs::VideoInfo vi_;
  std::unique_ptr<mvccore::MvcDecodeCore> core_;
  // View −2: the base-view picture held back until its dependent view has gone out.
  mvccore::AlignedBuffer held_y_, held_uv_;
  int held_pitch_ = 0;
  bool holding_ = false;
};

}  // namespace lunevault
