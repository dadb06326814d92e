#include "mfxsw/encoder.h"

#include <algorithm>
#include <cstring>

#include "mfxsw/h264_syntax.h"

namespace mfxsw {
namespace {

constexpr uint8_t kStartCode[4] = {0, 0, 0, 1};

const char* PresetForTargetUsage(int usage) {
  static const char* const kPresets[] = {"medium", "veryslow", "slower",   "slow",
                                         "medium", "fast",     "veryfast", "superfast"};
  return usage >= 1 && usage <= 7 ? kPresets[usage] : "medium";
}

const mfxExtBuffer* FindBuffer(const mfxVideoParam* par, mfxU32 id) {
  if (par->ExtParam == nullptr) return nullptr;
  for (mfxU16 k = 0; k < par->NumExtParam; ++k)
    if (par->ExtParam[k] != nullptr && par->ExtParam[k]->BufferId == id) return par->ExtParam[k];
  return nullptr;
}

int ViewCount(const mfxVideoParam* par) {
  auto* mvc = reinterpret_cast<const mfxExtMVCSeqDesc*>(FindBuffer(par, MFX_EXTBUFF_MVC_SEQ_DESC));
  if (par->mfx.CodecProfile == MFX_PROFILE_AVC_STEREO_HIGH || (mvc != nullptr && mvc->NumView >= 2))
    return 2;
  return 1;
}

bool FillX264Params(const mfxVideoParam* par, int view, x264_param_t* p) {
  const mfxInfoMFX& m = par->mfx;
  if (x264_param_default_preset(p, PresetForTargetUsage(m.TargetUsage), nullptr) < 0) return false;
  const mfxFrameInfo& fi = m.FrameInfo;
  p->i_csp = X264_CSP_NV12;
  p->i_width = fi.CropW != 0 ? fi.CropW : fi.Width;
  p->i_height = fi.CropH != 0 ? fi.CropH : fi.Height;
  p->i_fps_num = fi.FrameRateExtN != 0 ? fi.FrameRateExtN : 25;
  p->i_fps_den = fi.FrameRateExtD != 0 ? fi.FrameRateExtD : 1;
  p->i_timebase_num = p->i_fps_den;
  p->i_timebase_den = p->i_fps_num;
  p->b_vfr_input = 0;
  p->vui.i_sar_width = fi.AspectRatioW;
  p->vui.i_sar_height = fi.AspectRatioH;
  if (p->i_height >= 720) {
    p->vui.i_colorprim = 1;
    p->vui.i_transfer = 1;
    p->vui.i_colmatrix = 1;
  }
  if (m.CodecLevel != 0) p->i_level_idc = m.CodecLevel;
  if (m.GopPicSize != 0) p->i_keyint_max = m.GopPicSize;
  p->i_bframe = m.GopRefDist > 0 ? m.GopRefDist - 1 : p->i_bframe;
  // Both views must have the same picture types, so nothing may depend on the content.
  p->i_bframe_adaptive = X264_B_ADAPT_NONE;
  p->i_scenecut_threshold = 0;
  p->b_open_gop = (m.GopOptFlag & MFX_GOP_CLOSED) ? 0 : 1;
  if (m.NumRefFrame != 0) p->i_frame_reference = m.NumRefFrame;
  if (m.NumSlice != 0) p->i_slice_count = m.NumSlice;
  p->b_bluray_compat = 1;
  p->b_aud = 1;
  p->b_repeat_headers = 1;
  p->b_annexb = 1;
  p->i_log_level = X264_LOG_ERROR;  // a runtime speaks through its status codes
  // Each view has a thread of its own and half the cores: x264's own frame threads for both
  // views on a small machine only multiply the frame pools. A short lookahead keeps the two
  // views' pools small at 1080p.
  p->i_threads = static_cast<int>(std::max(1u, std::thread::hardware_concurrency() / 2));
  p->i_lookahead_threads = 1;
  p->i_sync_lookahead = 0;
  p->rc.i_lookahead = std::min(p->rc.i_lookahead, 12);
  p->i_sps_id = view;  // the views' parameter sets must not replace each other
  const mfxU32 mult = m.BRCParamMultiplier != 0 ? m.BRCParamMultiplier : 1;
  switch (m.RateControlMethod) {
    case MFX_RATECONTROL_CQP:
      p->rc.i_rc_method = X264_RC_CQP;
      p->rc.i_qp_constant = m.QPI != 0 ? m.QPI : 23;
      break;
    default: {
      // The rates and the buffer are those of the whole stream: each view gets an equal share,
      // as in the SDK's own MVC encoders, so that a stereo stream comes out at the rate asked.
      const mfxU32 views = static_cast<mfxU32>(ViewCount(par));
      const auto share = [&](mfxU32 total) {
        return static_cast<int>(total == 0 ? 0 : std::max<mfxU32>(total * mult / views, 1));
      };
      p->rc.i_rc_method = X264_RC_ABR;
      p->rc.i_bitrate = share(m.TargetKbps);
      p->rc.i_vbv_max_bitrate =
          share(m.RateControlMethod == MFX_RATECONTROL_CBR ? m.TargetKbps : m.MaxKbps);
      p->rc.i_vbv_buffer_size = share(m.BufferSizeInKB) * 8;
      if (m.BufferSizeInKB != 0 && m.InitialDelayInKB != 0)
        p->rc.f_vbv_buffer_init = static_cast<float>(m.InitialDelayInKB) / m.BufferSizeInKB;
      if (p->rc.i_bitrate <= 0) return false;
    }
  }
  auto* co =
      reinterpret_cast<const mfxExtCodingOption*>(FindBuffer(par, MFX_EXTBUFF_CODING_OPTION));
  if (co != nullptr && co->CAVLC == MFX_CODINGOPTION_ON) p->b_cabac = 0;
  return x264_param_apply_profile(p, "high") == 0;
}

// The three bytes of nal_unit_header_mvc_extension.
void AppendMvcExtension(std::vector<uint8_t>* out, bool idr, int view_id, bool anchor) {
  out->push_back(static_cast<uint8_t>(idr ? 0x00 : 0x40));  // svc 0, non_idr, priority 0
  out->push_back(static_cast<uint8_t>(view_id >> 2));
  // view_id low bits, temporal_id 0, anchor_pic_flag, inter_view_flag 0, reserved_one_bit.
  out->push_back(static_cast<uint8_t>(((view_id & 3) << 6) | (anchor ? 4 : 0) | 1));
}

}  // namespace

Encoder::~Encoder() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stop_ = true;
  }
  cv_.notify_all();
  for (Worker& w : workers_)
    if (w.thread.joinable()) w.thread.join();
  for (x264_t*& e : encoders_)
    if (e != nullptr) x264_encoder_close(e);
}

mfxStatus Encoder::Query(const mfxVideoParam* in, mfxVideoParam* out) {
  if (out == nullptr) return MFX_ERR_NULL_PTR;
  if (in == nullptr) {
    out->mfx.CodecId = 1;
    out->IOPattern = 1;
    return MFX_ERR_NONE;
  }
  if (in->mfx.CodecId != MFX_CODEC_AVC) return MFX_ERR_UNSUPPORTED;
  if (in != out) {
    out->mfx = in->mfx;
    out->IOPattern = in->IOPattern;
    out->AsyncDepth = in->AsyncDepth;
  }
  return MFX_ERR_NONE;
}

mfxStatus Encoder::QueryIOSurf(const mfxVideoParam* par, mfxFrameAllocRequest* request) {
  if (par == nullptr || request == nullptr) return MFX_ERR_NULL_PTR;
  if (par->mfx.CodecId != MFX_CODEC_AVC) return MFX_ERR_UNSUPPORTED;
  if (par->IOPattern != MFX_IOPATTERN_IN_SYSTEM_MEMORY) return MFX_ERR_UNSUPPORTED;
  *request = {};
  request->Info = par->mfx.FrameInfo;
  request->Type = MFX_MEMTYPE_EXTERNAL_FRAME | MFX_MEMTYPE_FROM_ENCODE | MFX_MEMTYPE_SYSTEM_MEMORY;
  // Each view holds the pictures queued for it; one more is the caller's to fill.
  request->NumFrameMin = static_cast<mfxU16>(ViewCount(par) * kQueueDepth + 1);
  request->NumFrameSuggested = request->NumFrameMin;
  return MFX_ERR_NONE;
}

mfxStatus Encoder::Init(const mfxVideoParam* par) {
  if (par == nullptr) return MFX_ERR_NULL_PTR;
  if (views_ != 0) return MFX_ERR_UNDEFINED_BEHAVIOR;
  if (par->mfx.CodecId != MFX_CODEC_AVC || par->IOPattern != MFX_IOPATTERN_IN_SYSTEM_MEMORY ||
      par->mfx.FrameInfo.FourCC != MFX_FOURCC_NV12)
    return MFX_ERR_INVALID_VIDEO_PARAM;
  const int views = ViewCount(par);
  for (int v = 0; v < views; ++v) {
    x264_param_t p;
    if (!FillX264Params(par, v, &p)) return MFX_ERR_INVALID_VIDEO_PARAM;
    encoders_[v] = x264_encoder_open(&p);
    if (encoders_[v] == nullptr) return MFX_ERR_INVALID_VIDEO_PARAM;
  }
  params_ = *par;
  params_.ExtParam = nullptr;
  params_.NumExtParam = 0;
  views_ = views;
  for (int v = 0; v < views; ++v) workers_[v].thread = std::thread([this, v] { Work(v); });
  return MFX_ERR_NONE;
}

mfxStatus Encoder::GetVideoParam(mfxVideoParam* par) const {
  if (par == nullptr) return MFX_ERR_NULL_PTR;
  if (views_ == 0) return MFX_ERR_NOT_INITIALIZED;
  par->mfx = params_.mfx;
  par->IOPattern = params_.IOPattern;
  return MFX_ERR_NONE;
}

std::vector<uint8_t> Encoder::Collect(int view, const x264_nal_t* nals, int count,
                                      bool keyframe) const {
  std::vector<uint8_t> unit;
  for (int k = 0; k < count; ++k) {
    const uint8_t* p = nals[k].p_payload;
    size_t size = static_cast<size_t>(nals[k].i_payload);
    size_t skip = 0;
    while (skip + 1 < size && p[skip] == 0) ++skip;
    if (skip < size && p[skip] == 1) ++skip;  // the start code x264 wrote
    p += skip;
    size -= skip;
    if (size == 0) continue;
    const int type = p[0] & 0x1F;
    const uint8_t ref_bits = p[0] & 0x60;
    if (views_ == 1) {
      unit.insert(unit.end(), kStartCode, kStartCode + 4);
      unit.insert(unit.end(), p, p + size);
      continue;
    }
    const bool slice = type == 1 || type == 5;
    if (view == 0) {
      if (slice) {  // an MVC base view slice is announced by a prefix unit
        std::vector<uint8_t> prefix;
        AppendMvcExtension(&prefix, type == 5, 0, keyframe);
        unit.insert(unit.end(), kStartCode, kStartCode + 4);
        unit.push_back(static_cast<uint8_t>(ref_bits | 14));
        AppendEscaped(prefix, &unit);
      }
      unit.insert(unit.end(), kStartCode, kStartCode + 4);
      unit.insert(unit.end(), p, p + size);
      continue;
    }
    switch (type) {
      case 9:  // the dependent view's delimiter
        unit.insert(unit.end(), kStartCode, kStartCode + 4);
        unit.push_back(24);
        unit.insert(unit.end(), p + 1, p + size);
        break;
      case 7:
        if (auto subset = SpsToSubsetSps(p, size, 0)) {
          unit.insert(unit.end(), kStartCode, kStartCode + 4);
          unit.insert(unit.end(), subset->begin(), subset->end());
        }
        break;
      case 8:
        unit.insert(unit.end(), kStartCode, kStartCode + 4);
        unit.insert(unit.end(), p, p + size);
        break;
      case 1:
      case 5: {
        unit.insert(unit.end(), kStartCode, kStartCode + 4);
        unit.push_back(static_cast<uint8_t>(ref_bits | 20));
        // The extension ends in reserved_one_bit, so no start code can form across it.
        AppendMvcExtension(&unit, type == 5, 1, keyframe);
        unit.insert(unit.end(), p + 1, p + size);
        break;
      }
      default:
        break;  // SEI messages of a dependent view would need MVC nesting; none are needed
    }
  }
  return unit;
}

bool Encoder::Encode(int view, x264_picture_t* picture) {
  x264_nal_t* nals = nullptr;
  int count = 0;
  x264_picture_t out;
  x264_picture_init(&out);
  const int bytes = x264_encoder_encode(encoders_[view], &nals, &count, picture, &out);
  if (bytes < 0) return false;
  if (bytes == 0) return true;
  std::vector<uint8_t> unit = Collect(view, nals, count, out.b_keyframe != 0);
  std::lock_guard<std::mutex> lock(mutex_);
  if (!unit.empty()) units_[view].push_back(std::move(unit));
  cv_.notify_all();
  return true;
}

void Encoder::Work(int view) {
  Worker& w = workers_[view];
  int64_t pts = 0;
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    cv_.wait(lock, [&] { return !w.pending.empty() || w.flush || stop_; });
    if (stop_) return;
    if (!w.pending.empty()) {
      // The surface stays at the front while it is read, so the caller counts it as queued.
      const mfxFrameData& d = w.pending.front()->Data;
      const int pitch = d.PitchLow | (int{d.PitchHigh} << 16);
      x264_picture_t pic;
      x264_picture_init(&pic);
      pic.img.i_csp = X264_CSP_NV12;
      pic.img.i_plane = 2;
      pic.img.plane[0] = d.Y;
      pic.img.plane[1] = d.UV;
      pic.img.i_stride[0] = pitch;
      pic.img.i_stride[1] = pitch;
      pic.i_pts = pts++;
      lock.unlock();
      const bool ok = Encode(view, &pic);
      lock.lock();
      w.finished.push_back(w.pending.front());
      w.pending.pop_front();
      if (!ok) w.failed = true;
      cv_.notify_all();
      continue;
    }
    // Flush: the pictures x264 still holds.
    lock.unlock();
    bool ok = true;
    while (ok && x264_encoder_delayed_frames(encoders_[view]) > 0) ok = Encode(view, nullptr);
    lock.lock();
    if (!ok) w.failed = true;
    w.done = true;
    cv_.notify_all();
    return;
  }
}

void Encoder::ReleaseFinished() {
  for (int v = 0; v < views_; ++v) {
    for (mfxFrameSurface1* s : workers_[v].finished)
      if (s->Data.Locked > 0) --s->Data.Locked;
    workers_[v].finished.clear();
  }
}

size_t Encoder::ReadySize() const {
  const bool pair = views_ == 2 && !units_[0].empty() && !units_[1].empty();
  if (pair) return units_[0].front().size() + units_[1].front().size();
  if (views_ == 1 || flushed_) {
    // After the flush a view left over on its own still goes out.
    for (int v = 0; v < views_; ++v)
      if (!units_[v].empty()) return units_[v].front().size();
  }
  return 0;
}

void Encoder::Write(mfxBitstream* bs) {
  const bool pair = views_ == 2 && !units_[0].empty() && !units_[1].empty();
  for (int v = 0; v < views_; ++v) {
    if (units_[v].empty()) continue;
    const std::vector<uint8_t>& u = units_[v].front();
    std::memcpy(bs->Data + bs->DataOffset + bs->DataLength, u.data(), u.size());
    bs->DataLength += static_cast<mfxU32>(u.size());
    units_[v].pop_front();
    if (!pair) break;
  }
}

mfxStatus Encoder::EncodeFrameAsync(mfxFrameSurface1* surface, mfxBitstream* bs,
                                    mfxSyncPoint* sync) {
  if (views_ == 0) return MFX_ERR_NOT_INITIALIZED;
  if (bs == nullptr || sync == nullptr) return MFX_ERR_NULL_PTR;
  if (bs->Data == nullptr || bs->DataOffset > bs->MaxLength ||
      bs->DataLength > bs->MaxLength - bs->DataOffset)
    return MFX_ERR_NULL_PTR;
  const auto fits = [&](size_t n) { return n <= bs->MaxLength - bs->DataOffset - bs->DataLength; };
  std::unique_lock<std::mutex> lock(mutex_);
  // Output that does not fit is asked for before the picture is taken, so the caller can
  // empty the buffer and hand the same picture in again.
  if (ReadySize() != 0 && !fits(ReadySize())) return MFX_ERR_NOT_ENOUGH_BUFFER;
  for (int v = 0; v < views_; ++v)
    if (workers_[v].failed) return MFX_ERR_UNDEFINED_BEHAVIOR;
  if (surface != nullptr) {
    if (surface->Data.Y == nullptr || surface->Data.UV == nullptr) return MFX_ERR_NULL_PTR;
    if (flushed_) return MFX_ERR_UNDEFINED_BEHAVIOR;
    const int view = views_ == 2 ? (surface->Info.FrameId.ViewId != 0 ? 1 : 0) : 0;
    Worker& w = workers_[view];
    // Each view encodes on its own thread; a view with a full queue takes its next picture
    // once its encoder is done with the oldest one. Between calls each view then holds at
    // most kQueueDepth surfaces, so the pool QueryIOSurf asks for always has a free one.
    cv_.wait(lock, [&] { return w.pending.size() < kQueueDepth || w.failed; });
    ReleaseFinished();
    if (w.failed) return MFX_ERR_UNDEFINED_BEHAVIOR;
    ++surface->Data.Locked;
    w.pending.push_back(surface);
    cv_.notify_all();
  } else if (!flushed_) {
    // Drain: every view finishes the pictures it holds.
    for (int v = 0; v < views_; ++v) workers_[v].flush = true;
    cv_.notify_all();
    cv_.wait(lock, [&] {
      for (int v = 0; v < views_; ++v)
        if (!workers_[v].done) return false;
      return true;
    });
    flushed_ = true;
    ReleaseFinished();
    for (int v = 0; v < views_; ++v)
      if (workers_[v].failed) return MFX_ERR_UNDEFINED_BEHAVIOR;
  }
  const size_t ready = ReadySize();
  if (ready == 0) return MFX_ERR_MORE_DATA;
  if (!fits(ready)) return surface != nullptr ? MFX_ERR_MORE_DATA : MFX_ERR_NOT_ENOUGH_BUFFER;
  Write(bs);
  *sync = reinterpret_cast<mfxSyncPoint>(uintptr_t{++outputs_});
  return MFX_ERR_NONE;
}

}  // namespace mfxsw
