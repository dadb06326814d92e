// Lunevault: the source plug-in that decodes a Blu-ray 3D pair (or one AVC, MPEG-2 or VC-1
// stream) through the decode core and hands the frames of one view, or of both interleaved,
// to the script as a YV12 clip.
#include <dlfcn.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

#include "avisynth/include/avisynth_plugin.h"
#include "lunevault/lunevault_clip.h"

namespace lunevault {

using avs::AVSValue;
using avs::IScriptEnvironment;
using avs::PVideoFrame;

namespace {

// Where the plug-in's folder matters: the dispatcher loads the runtime by its bare name, and
// a library already loaded under that name is what such a dlopen finds. So the runtime in
// the program folder's mfx/ is loaded first (the working directory is left alone, as moving
// it would send the encoder's relative output paths elsewhere). Skipped silently when the
// folder cannot be found; the dispatcher then searches as usual.
void LoadRuntimeBesidePlugin() {
  static void* runtime = [] {
    Dl_info self{};
    if (dladdr(reinterpret_cast<void*>(&LoadRuntimeBesidePlugin), &self) == 0 ||
        self.dli_fname == nullptr)
      return static_cast<void*>(nullptr);
    std::string dir = self.dli_fname;
    const size_t slash = dir.rfind('/');
    dir = slash == std::string::npos ? "." : dir.substr(0, slash);
    return dlopen((dir + "/mfx/libmfx-gen.so.1.2").c_str(), RTLD_NOW | RTLD_LOCAL);
  }();
  (void)runtime;
}

}  // namespace

LunevaultClip::LunevaultClip(const std::string& avc, const std::string& mvc, int num_frames,
                             int view, IScriptEnvironment* env)
    : env_(env), view_(view) {
  // The core reports through the host, which raises the script error and does not return.
  core_ = std::make_unique<mvccore::MvcDecodeCore>(
      [this](const std::string& message) { env_->ThrowError("%s", message.c_str()); },
      "Lunevault: ");
  core_->CheckParameters();
  core_->Open(avc, mvc);
  LoadRuntimeBesidePlugin();
  core_->InitSession(1, 3);
  core_->ParseHeader(view);
  const mfxFrameInfo& info = core_->params().mfx.FrameInfo;
  if (view == -2) {
    const size_t pitch = (info.Width + 31u) / 32u * 32u;
    held_pitch_ = static_cast<int>(pitch);
    held_y_ = mvccore::AllocateAligned(pitch * info.Height);
    if (!held_y_) env->ThrowError("Lunevault: ERROR -> NULL pointer -> BufferY");
    held_uv_ = mvccore::AllocateAligned(pitch * (info.Height / 2u));
    if (!held_uv_) env->ThrowError("Lunevault: ERROR -> NULL pointer -> BufferUV");
  }
  core_->InitDecoder();
  vi_ = VideoInfoFor(core_->request().Info, num_frames, view);
}

void LunevaultClip::Hold(const mfxFrameSurface1& s) {
  const int rows = s.Info.Height;
  env_->BitBlt(held_y_.get(), held_pitch_, s.Data.Y, s.Data.Pitch,
               held_pitch_ < s.Data.Pitch ? held_pitch_ : s.Data.Pitch, rows);
  env_->BitBlt(held_uv_.get(), held_pitch_, s.Data.UV, s.Data.Pitch,
               held_pitch_ < s.Data.Pitch ? held_pitch_ : s.Data.Pitch, rows / 2);
  holding_ = true;
}

PVideoFrame LunevaultClip::GetFrame(int n, IScriptEnvironment* env) {
  if (n != last_frame_ + 1)
    env->ThrowError(
        "Lunevault: ERROR -> Only linear decoding is allowed (current frame index = %d, "
        "requested frame = %d).",
        last_frame_, n);
  last_frame_ = n;
  PVideoFrame out = env->NewVideoFrame(vi_, 16);
  for (;;) {
    const mfxFrameSurface1* s = core_->DecodeNextFrame();
    if (s == nullptr) break;
    const int frame_view = s->Info.FrameId.ViewId;
    if ((view_ == 0 || view_ == 1) && frame_view != view_) continue;
    if (view_ == -2 && frame_view == 0) {
      if (!holding_) {
        Hold(*s);
        continue;
      }
      Copy(held_y_.get(), held_uv_.get(), held_pitch_, out);
      Hold(*s);
      return out;
    }
    Copy(s->Data.Y, s->Data.UV, s->Data.Pitch, out);
    return out;
  }
  // The base view of the last access unit is still held: it is the clip's last picture.
  if (view_ == -2 && holding_) {
    Copy(held_y_.get(), held_uv_.get(), held_pitch_, out);
    holding_ = false;
    return out;
  }
  Blank(out);
  return out;
}

void LunevaultClip::Copy(const uint8_t* y, const uint8_t* uv, int pitch, PVideoFrame& out) {
  env_->BitBlt(out->GetWritePtr(avs::kPlaneY), out->GetPitch(avs::kPlaneY), y, pitch,
               out->GetRowSize(avs::kPlaneY), out->GetHeight(avs::kPlaneY));
  uint8_t* u = out->GetWritePtr(avs::kPlaneU);
  uint8_t* v = out->GetWritePtr(avs::kPlaneV);
  const int cp = out->GetPitch(avs::kPlaneU);
  const int rows = out->GetHeight(avs::kPlaneU), cols = out->GetRowSize(avs::kPlaneU);
  for (int r = 0; r < rows; ++r) {
    const uint8_t* src = uv + static_cast<ptrdiff_t>(r) * pitch;
    uint8_t* du = u + static_cast<ptrdiff_t>(r) * cp;
    uint8_t* dv = v + static_cast<ptrdiff_t>(r) * cp;
    for (int c = 0; c < cols; ++c) {
      du[c] = src[2 * c];
      dv[c] = src[2 * c + 1];
    }
  }
}

void LunevaultClip::Blank(PVideoFrame& out) {
  for (int plane : {avs::kPlaneY, avs::kPlaneU, avs::kPlaneV})
    for (int r = 0; r < out->GetHeight(plane); ++r)
      std::memset(out->GetWritePtr(plane) + static_cast<ptrdiff_t>(r) * out->GetPitch(plane),
                  plane == avs::kPlaneY ? 0 : 127, out->GetRowSize(plane));
}

namespace {

AVSValue Create(AVSValue args, void*, IScriptEnvironment* env) {
  return AVSValue(new LunevaultClip(args[0].AsString(""), args[1].AsString(""), args[2].AsInt(0),
                                    args[3].AsInt(0), env));
}

}  // namespace
}  // namespace lunevault

extern "C" __attribute__((visibility("default"))) const char* AvisynthPluginInit2(
    avs::IScriptEnvironment* env) {
  env->AddFunction("Lunevault", "[SourceFileAVC]s[SourceFileMVC]s[NumFrames]i[ViewId]i",
                   lunevault::Create, nullptr);
  return "Lunevault Plugin";
}
