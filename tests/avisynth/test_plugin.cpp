// A plug-in for the host tests: a pattern source whose every pixel tells its place and frame,
// a function that echoes how its arguments were bound, and one that fails on a frame.
#include <cstdio>
#include <string>

#include "avisynth/include/avisynth_plugin.h"

namespace {

using avs::AVSValue;
using avs::IScriptEnvironment;

class Pattern : public avs::IClip {
 public:
  Pattern(int w, int h, int frames, int fail_at) : fail_at_(fail_at) {
    vi_.width = w;
    vi_.height = h;
    vi_.num_frames = frames;
    vi_.fps_numerator = 24;
    vi_.fps_denominator = 1;
    vi_.pixel_type = avs::kPixelTypeYV12;
  }
  // Y = x + 2y + 10n, U = 100 + x + n, V = 200 - y - n (mod 256).
  avs::PVideoFrame GetFrame(int n, IScriptEnvironment* env) override {
    if (n == fail_at_) env->ThrowError("TestPattern: frame %d refused", n);
    avs::PVideoFrame f = env->NewVideoFrame(vi_, 16);
    for (int y = 0; y < vi_.height; ++y)
      for (int x = 0; x < vi_.width; ++x)
        f->GetWritePtr(avs::kPlaneY)[y * f->GetPitch(avs::kPlaneY) + x] =
            static_cast<uint8_t>(x + 2 * y + 10 * n);
    for (int y = 0; y < vi_.height / 2; ++y)
      for (int x = 0; x < vi_.width / 2; ++x) {
        f->GetWritePtr(avs::kPlaneU)[y * f->GetPitch(avs::kPlaneU) + x] =
            static_cast<uint8_t>(100 + x + n);
        f->GetWritePtr(avs::kPlaneV)[y * f->GetPitch(avs::kPlaneV) + x] =
            static_cast<uint8_t>(200 - y - n);
      }
    return f;
  }
  bool GetParity(int) override { return false; }
  void GetAudio(void*, int64_t, int64_t, IScriptEnvironment*) override {}
  void SetCacheHints(int, int) override {}
  const avs::VideoInfo& GetVideoInfo() override { return vi_; }

 private:
  avs::VideoInfo vi_;
  int fail_at_;
};

AVSValue MakePattern(AVSValue a, void*, IScriptEnvironment* env) {
  if (a[0].AsInt(16) <= 0) env->ThrowError("TestPattern: width must be positive");
  return AVSValue(new Pattern(a[0].AsInt(16), a[1].AsInt(8), a[2].AsInt(4), a[3].AsInt(-1)));
}

// "Describe": each bound argument as type letter and value, "-" for one left out.
AVSValue Describe(AVSValue a, void*, IScriptEnvironment* env) {
  std::string out;
  for (int i = 0; i < a.ArraySize(); ++i) {
    const AVSValue& v = a[i];
    char part[64];
    if (!v.Defined())
      std::snprintf(part, sizeof part, "-");
    else if (v.IsInt())
      std::snprintf(part, sizeof part, "i%d", v.AsInt());
    else if (v.IsString())
      std::snprintf(part, sizeof part, "s%s", v.AsString());
    else if (v.IsBool())
      std::snprintf(part, sizeof part, "b%d", v.AsBool());
    else if (v.IsArray())
      std::snprintf(part, sizeof part, "a%d", v.ArraySize());
    else
      std::snprintf(part, sizeof part, "%c", v.Type());
    out += (i ? " " : "") + std::string(part);
  }
  return AVSValue(env->SaveString(out.c_str(), -1));
}

}  // namespace

extern "C" __attribute__((visibility("default"))) const char* AvisynthPluginInit2(
    IScriptEnvironment* env) {
  env->AddFunction("TestPattern", "[width]i[height]i[frames]i[fail_at]i", MakePattern, nullptr);
  env->AddFunction("Describe", "s[count]i[flag]b", Describe, nullptr);
  env->AddFunction("DescribeMany", "si*", Describe, nullptr);
  return "Test Plugin";
}
