// The built-in functions: Import, LoadPlugin, the version queries and the YV12 filters the
// 3D scripts use (frame selection, halving, stacking, trimming) plus BlankClip.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "avisynth/script_env.h"

namespace avs {
namespace {

const int kPlanes[3] = {kPlaneY, kPlaneU, kPlaneV};

// A filter over one or more clips; frames are asked of the children in argument order, so
// a source that only decodes forward (one frame after the other) works through it.
class Filter : public IClip {
 public:
  // vi_ starts as a copy of the first child's properties, and derived constructors change what
  // their filter alters. Blank passes no children and sets vi_ itself.
  explicit Filter(std::vector<PClip> children) : children_(std::move(children)) {
    if (!children_.empty()) vi_ = children_[0]->GetVideoInfo();
  }
  bool GetParity(int) override { return false; }
  void GetAudio(void*, int64_t, int64_t, IScriptEnvironment*) override {}
  void SetCacheHints(int, int) override {}
  const VideoInfo& GetVideoInfo() override { return vi_; }

 protected:
  std::vector<PClip> children_;
  VideoInfo vi_;
};

// Called from filter constructors, so a wrong format fails when the filter is created and not at
// its first frame.
void RequireYV12(const PClip& c, const char* name, IScriptEnvironment* env) {
  const VideoInfo& vi = c->GetVideoInfo();
  if (!vi.IsYV12()) env->ThrowError("%s: only YV12 clips are supported", name);
}

class Select : public Filter {
 public:
  // Output frame n is source frame 2n + offset. Of 5 frames, offset 0 keeps 0, 2 and 4, which is
  // (5 + 1) / 2 = 3, and offset 1 keeps 1 and 3, which is 5 / 2 = 2.
  Select(PClip c, int offset) : Filter({std::move(c)}), offset_(offset) {
    const int n = vi_.num_frames;
    vi_.num_frames = offset == 0 ? (n + 1) / 2 : n / 2;
    // The rate halves with the frame count, so the duration stays. An odd numerator cannot be
    // halved exactly, so the denominator doubles instead: 24000/1001 becomes 12000/1001, but 25/1
    // becomes 25/2.
    if (vi_.fps_numerator % 2 == 0)
      vi_.fps_numerator /= 2;
    else
      vi_.fps_denominator *= 2;
  }
  PVideoFrame GetFrame(int n, IScriptEnvironment* env) override {
    return children_[0]->GetFrame(2 * n + offset_, env);
  }

 private:
  int offset_;
};

// Halves width or height with a (1 2 1)/4 kernel centred on every other sample.
class ReduceBy2 : public Filter {
 public:
  enum class Axis { kHorizontal, kVertical };
  ReduceBy2(PClip c, Axis axis, IScriptEnvironment* env) : Filter({std::move(c)}), axis_(axis) {
    const char* name = axis == Axis::kHorizontal ? "HorizontalReduceBy2" : "VerticalReduceBy2";
    RequireYV12(children_[0], name, env);
    int& size = axis == Axis::kHorizontal ? vi_.width : vi_.height;
    // The halved luma size must still be even, since chroma has half of it again: 1080 gives 540
    // and chroma 270, while 1078 would give 539. size refers into vi_, so the division below sets
    // the output size directly.
    if (size % 4) env->ThrowError("%s: YV12 needs a size divisible by 4 here, got %d", name, size);
    size /= 2;
  }
  PVideoFrame GetFrame(int n, IScriptEnvironment* env) override {
    const PVideoFrame src = children_[0]->GetFrame(n, env);
    PVideoFrame dst = env->NewVideoFrame(vi_, 16);
    for (int plane : kPlanes) {
      const int w = dst->GetRowSize(plane), h = dst->GetHeight(plane);
      const int sw = src->GetRowSize(plane), sh = src->GetHeight(plane);
      const int sp = src->GetPitch(plane), dp = dst->GetPitch(plane);
      const uint8_t* s = src->GetReadPtr(plane);
      uint8_t* d = dst->GetWritePtr(plane);
      for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
          int a, b, c;
          // b is the centre sample, a and c its neighbours. At the first column or row there is no
          // neighbour before it, so the clamp to 0 uses the centre sample again.
          if (axis_ == Axis::kHorizontal) {
            const uint8_t* row = s + static_cast<ptrdiff_t>(y) * sp;
            b = row[2 * x];
            a = row[std::max(2 * x - 1, 0)];
            c = row[std::min(2 * x + 1, sw - 1)];
          } else {
            const int sy = 2 * y;
            b = s[static_cast<ptrdiff_t>(sy) * sp + x];
            a = s[static_cast<ptrdiff_t>(std::max(sy - 1, 0)) * sp + x];
            c = s[static_cast<ptrdiff_t>(std::min(sy + 1, sh - 1)) * sp + x];
          }
          // The weights add up to 4 and the + 2 rounds to nearest: 10, 20, 33 give (10 + 40 + 33 +
          // 2) >> 2 = 21. The largest result is 255, so the cast loses nothing.
          d[static_cast<ptrdiff_t>(y) * dp + x] = static_cast<uint8_t>((a + 2 * b + c + 2) >> 2);
        }
      }
    }
    return dst;
  }

 private:
  Axis axis_;
};

class Stack : public Filter {
 public:
  enum class Axis { kHorizontal, kVertical };
  Stack(std::vector<PClip> clips, Axis axis, IScriptEnvironment* env)
      : Filter(std::move(clips)), axis_(axis) {
    const char* name = axis == Axis::kHorizontal ? "StackHorizontal" : "StackVertical";
    int total = 0;
    // The clips must agree in the size across the stacking direction; the sizes along it are added
    // up. The length is that of the longest clip, while the rate stays that of the first.
    for (const PClip& c : children_) {
      RequireYV12(c, name, env);
      const VideoInfo& vi = c->GetVideoInfo();
      if (axis == Axis::kHorizontal ? vi.height != vi_.height : vi.width != vi_.width)
        env->ThrowError(axis == Axis::kHorizontal ? "StackHorizontal: image heights don't match"
                                                  : "StackVertical: image widths don't match");
      total += axis == Axis::kHorizontal ? vi.width : vi.height;
      vi_.num_frames = std::max(vi_.num_frames, vi.num_frames);
    }
    (axis == Axis::kHorizontal ? vi_.width : vi_.height) = total;
  }
  PVideoFrame GetFrame(int n, IScriptEnvironment* env) override {
    PVideoFrame dst = env->NewVideoFrame(vi_, 16);
    int offset = 0;  // luma columns or rows done
    for (const PClip& c : children_) {
      // A clip that has run out repeats its last frame: with 100 and 90 frames stacked, output
      // frames 90 to 99 show frame 89 of the shorter one.
      const int last = c->GetVideoInfo().num_frames - 1;
      const PVideoFrame src = c->GetFrame(std::min(n, last), env);
      for (int plane : kPlanes) {
        // offset counts in luma samples, and chroma planes are half as large each way: a second
        // clip starting at luma column 1920 starts at chroma column 960.
        const int shift = plane == kPlaneY ? 0 : 1;
        uint8_t* d = dst->GetWritePtr(plane);
        if (axis_ == Axis::kHorizontal)
          d += offset >> shift;
        else
          d += static_cast<ptrdiff_t>(offset >> shift) * dst->GetPitch(plane);
        env->BitBlt(d, dst->GetPitch(plane), src->GetReadPtr(plane), src->GetPitch(plane),
                    src->GetRowSize(plane), src->GetHeight(plane));
      }
      offset += axis_ == Axis::kHorizontal ? src->GetRowSize() : src->GetHeight();
    }
    return dst;
  }

 private:
  Axis axis_;
};

class Trim : public Filter {
 public:
  Trim(PClip c, int first, int last, IScriptEnvironment* env) : Filter({std::move(c)}) {
    const int n = vi_.num_frames;
    if (first < 0) first = 0;
    // last has three meanings: 0 is up to the end, a negative value is a frame count, and a
    // positive one is the last frame included. On 100 frames, (10, 0) keeps 10 to 99, (10, -5) has
    // end 15 and keeps 10 to 14, and (10, 19) has end 20 and keeps 10 to 19.
    int end = last == 0 ? n : last < 0 ? first - last : last + 1;  // one past the last frame
    end = std::min(end, n);
    // Also catches a start past the clip's end: first 120 on 100 frames leaves end at 100.
    if (end <= first) env->ThrowError("Trim: the clip would have no frames");
    first_ = first;
    vi_.num_frames = end - first;
  }
  PVideoFrame GetFrame(int n, IScriptEnvironment* env) override {
    return children_[0]->GetFrame(first_ + n, env);
  }

 private:
  int first_ = 0;
};

class Blank : public Filter {
 public:
  Blank(const VideoInfo& vi, int color_yuv) : Filter({}), color_(color_yuv) { vi_ = vi; }
  PVideoFrame GetFrame(int, IScriptEnvironment* env) override {
    PVideoFrame f = env->NewVideoFrame(vi_, 16);
    // The colour is packed as Y, U, V from the high byte down, in the order of kPlanes: 0x108080
    // gives Y 16 and U and V 128, which is black.
    const uint8_t value[3] = {static_cast<uint8_t>(color_ >> 16), static_cast<uint8_t>(color_ >> 8),
                              static_cast<uint8_t>(color_)};
    for (int i = 0; i < 3; ++i)
      for (int y = 0; y < f->GetHeight(kPlanes[i]); ++y)
        std::memset(
            f->GetWritePtr(kPlanes[i]) + static_cast<ptrdiff_t>(y) * f->GetPitch(kPlanes[i]),
            value[i], f->GetRowSize(kPlanes[i]));
    return f;
  }

 private:
  int color_;
};

// Valid only for functions registered with &env as user data, which are Import and LoadPlugin; the
// others get a null pointer.
ScriptEnvironment& Env(void* user_data) {
  return *static_cast<ScriptEnvironment*>(user_data);
}

// Appends in argument order, which becomes the stacking order. The clips come back through out;
// both callers ignore the return value.
AVSValue Clips(const AVSValue& array, std::vector<PClip>& out) {
  for (int i = 0; i < array.ArraySize(); ++i) out.push_back(array[i].AsClip());
  return AVSValue();
}

}  // namespace

// In the signature strings, c is a clip, i an integer, f a float and s a string; a + takes one or
// more values, and a name in brackets makes an argument optional. The lambdas read their arguments
// by position in that string, so both must change together.
void RegisterBuiltinFilters(ScriptEnvironment& env) {
  env.AddFunction(
      "Import", "s",
      [](AVSValue a, void* u, IScriptEnvironment*) { return Env(u).Import(a[0].AsString()); },
      &env);
  env.AddFunction(
      "LoadPlugin", "s",
      [](AVSValue a, void* u, IScriptEnvironment*) {
        Env(u).LoadPlugin(a[0].AsString());
        return AVSValue(true);
      },
      &env);
  env.AddFunction(
      "VersionNumber", "",
      [](AVSValue, void*, IScriptEnvironment*) { return AVSValue(kVersionNumber); }, nullptr);
  env.AddFunction(
      "VersionString", "",
      [](AVSValue, void*, IScriptEnvironment*) {
        return AVSValue("AviSynth-compatible script host 2.60 (Korvindel)");
      },
      nullptr);
  env.AddFunction(
      "SelectEven", "c",
      [](AVSValue a, void*, IScriptEnvironment*) { return AVSValue(new Select(a[0].AsClip(), 0)); },
      nullptr);
  env.AddFunction(
      "SelectOdd", "c",
      [](AVSValue a, void*, IScriptEnvironment*) { return AVSValue(new Select(a[0].AsClip(), 1)); },
      nullptr);
  env.AddFunction(
      "HorizontalReduceBy2", "c",
      [](AVSValue a, void*, IScriptEnvironment* e) {
        return AVSValue(new ReduceBy2(a[0].AsClip(), ReduceBy2::Axis::kHorizontal, e));
      },
      nullptr);
  env.AddFunction(
      "VerticalReduceBy2", "c",
      [](AVSValue a, void*, IScriptEnvironment* e) {
        return AVSValue(new ReduceBy2(a[0].AsClip(), ReduceBy2::Axis::kVertical, e));
      },
      nullptr);
  // With "c+" the clips arrive as one array in a[0], not as separate arguments, so Clips unpacks
  // them first.
  env.AddFunction(
      "StackHorizontal", "c+",
      [](AVSValue a, void*, IScriptEnvironment* e) {
        std::vector<PClip> clips;
        Clips(a[0], clips);
        return AVSValue(new Stack(std::move(clips), Stack::Axis::kHorizontal, e));
      },
      nullptr);
  env.AddFunction(
      "StackVertical", "c+",
      [](AVSValue a, void*, IScriptEnvironment* e) {
        std::vector<PClip> clips;
        Clips(a[0], clips);
        return AVSValue(new Stack(std::move(clips), Stack::Axis::kVertical, e));
      },
      nullptr);
  env.AddFunction(
      "Trim", "cii",
      [](AVSValue a, void*, IScriptEnvironment* e) {
        return AVSValue(new Trim(a[0].AsClip(), a[1].AsInt(), a[2].AsInt(), e));
      },
      nullptr);
  env.AddFunction(
      "BlankClip", "[length]i[width]i[height]i[fps]f[fps_denominator]i[color_yuv]i",
      [](AVSValue a, void*, IScriptEnvironment* e) {
        VideoInfo vi;
        vi.num_frames = a[0].AsInt(240);
        vi.width = a[1].AsInt(640);
        vi.height = a[2].AsInt(480);
        // The rate is cut to a whole numerator, so 23.976 would become 23; a fractional rate needs
        // both values, such as 24000 and 1001.
        vi.fps_numerator = static_cast<unsigned>(a[3].AsFloat(24));
        vi.fps_denominator = static_cast<unsigned>(a[4].AsInt(1));
        vi.pixel_type = kPixelTypeYV12;
        // Odd sizes are refused because the chroma planes have half the width and height.
        if (vi.num_frames <= 0 || vi.width <= 0 || vi.height <= 0 || vi.width % 2 ||
            vi.height % 2 || vi.fps_numerator == 0 || vi.fps_denominator == 0)
          e->ThrowError("BlankClip: bad clip size or rate");
        return AVSValue(new Blank(vi, a[5].AsInt(0x108080)));
      },
      nullptr);
}

}  // namespace avs
