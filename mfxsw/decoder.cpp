/*
 * Decodes H.264, MPEG-2 and VC-1 through libavcodec behind the Media SDK's decoder calls, copying
 * each picture into an NV12 surface of the caller. DecodeHeader reads the stream's parameters,
 * Init opens one decoder or two, and DecodeFrameAsync then collects input and returns pictures.
 * For stereo H.264, Route splits the input into NAL units and RouteNal rewrites the dependent view
 * as an ordinary AVC stream for the second decoder. NextView pairs the results, base view first,
 * and Emit copies one out. Unfinished input and the position within an access unit carry over
 * between calls.
 */
#include "mfxsw/decoder.h"

#include <algorithm>
#include <cstring>
#include <numeric>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "mfxsw/h264_syntax.h"

namespace mfxsw {
namespace {

constexpr uint8_t kStartCode[4] = {0, 0, 0, 1};
constexpr uint8_t kAccessUnitDelimiter[6] = {0, 0, 0, 1, 9, 0xF0};

// Gives the first matching buffer, or null. The result still belongs to the caller, and null
// entries in the list are passed over.
mfxExtMVCSeqDesc* FindMvcDescription(const mfxVideoParam* par) {
  if (par->ExtParam == nullptr) return nullptr;
  for (mfxU16 k = 0; k < par->NumExtParam; ++k) {
    mfxExtBuffer* b = par->ExtParam[k];
    if (b != nullptr && b->BufferId == MFX_EXTBUFF_MVC_SEQ_DESC)
      return reinterpret_cast<mfxExtMVCSeqDesc*>(b);
  }
  return nullptr;
}

void FillFrameInfo(const SpsInfo& s, mfxVideoParam* par) {
  mfxFrameInfo& fi = par->mfx.FrameInfo;
  const int w = s.CodedWidth(), h = s.CodedHeight();
  fi.FourCC = MFX_FOURCC_NV12;
  fi.ChromaFormat = MFX_CHROMAFORMAT_YUV420;
  fi.Width = static_cast<mfxU16>((w + 15) & ~15);
  // Streams that may contain fields are rounded to 32 lines so that each field has a multiple of
  // 16: a height of 720 stays 720 for frames only but becomes 736 otherwise.
  fi.Height = static_cast<mfxU16>(s.frame_mbs_only ? (h + 15) & ~15 : (h + 31) & ~31);
  fi.CropX = static_cast<mfxU16>(s.crop_left * s.CropUnitX());
  fi.CropY = static_cast<mfxU16>(s.crop_top * s.CropUnitY());
  // Crop offsets count in crop units, not pixels: 1088 lines with crop_bottom 4 and a unit of 2
  // leave 1080.
  fi.CropW = static_cast<mfxU16>(w - (s.crop_left + s.crop_right) * s.CropUnitX());
  fi.CropH = static_cast<mfxU16>(h - (s.crop_top + s.crop_bottom) * s.CropUnitY());
  // Without timing in the stream, the frame rate already in `par` is left untouched.
  if (s.num_units_in_tick != 0 && s.time_scale != 0) {
    // A frame lasts two field ticks.
    uint64_t n = s.time_scale, d = uint64_t{s.num_units_in_tick} * 2;
    // The sums are 64-bit so that doubling the tick cannot overflow. A time_scale of 48000 with
    // 1001 units gives 48000/2002, reduced to 24000/1001.
    const uint64_t g = std::gcd(n, d);
    fi.FrameRateExtN = static_cast<mfxU32>(n / g);
    fi.FrameRateExtD = static_cast<mfxU32>(d / g);
  }
  // 0:0 is the SDK's "unspecified": no ratio in the VUI, or a reserved one.
  const bool sar = s.aspect_ratio_idc == 255 || (s.aspect_ratio_idc > 0 && s.aspect_ratio_idc < 17);
  fi.AspectRatioW = static_cast<mfxU16>(sar ? s.sar_w : 0);
  fi.AspectRatioH = static_cast<mfxU16>(sar ? s.sar_h : 0);
  fi.PicStruct = s.frame_mbs_only ? MFX_PICSTRUCT_PROGRESSIVE : MFX_PICSTRUCT_UNKNOWN;
  par->mfx.CodecProfile = static_cast<mfxU16>(s.profile_idc);
  par->mfx.CodecLevel = static_cast<mfxU16>(s.level_idc);
}

// The MVC description in the caller's buffer, or the counts it needs (NOT_ENOUGH_BUFFER).
mfxStatus FillMvcDescription(const MvcExtension& mvc, mfxExtMVCSeqDesc* d) {
  // The counts are written before the capacity check, so that after NOT_ENOUGH_BUFFER the caller
  // can read them, allocate the arrays and call again.
  d->NumView = static_cast<mfxU32>(mvc.views.size());
  d->NumViewId = static_cast<mfxU32>(mvc.views.size());
  d->NumOP = static_cast<mfxU32>(mvc.operation_points.size());
  if (d->NumViewAlloc < d->NumView || d->NumViewIdAlloc < d->NumViewId ||
      d->NumOPAlloc < d->NumOP || d->View == nullptr || d->ViewId == nullptr ||
      (d->NumOP > 0 && d->OP == nullptr))
    return MFX_ERR_NOT_ENOUGH_BUFFER;
  for (size_t i = 0; i < mvc.views.size(); ++i) {
    mfxMVCViewDependency& v = d->View[i];
    // The dependency fields stay zero because DecodeHeader has already refused streams whose views
    // refer to each other.
    v = {};
    v.ViewId = static_cast<mfxU16>(mvc.views[i].view_id);
    d->ViewId[i] = v.ViewId;
  }
  d->NumRefsTotal = static_cast<mfxU16>(mvc.views.size());
  for (size_t k = 0; k < mvc.operation_points.size(); ++k) {
    const MvcOperationPoint& op = mvc.operation_points[k];
    // No memory is allocated for the target list: it points into the caller's ViewId array, which
    // must live as long as the operation points do.
    mfxMVCOperationPoint& o = d->OP[k];
    o = {};
    o.TemporalId = static_cast<mfxU16>(op.temporal_id);
    o.LevelIdc = static_cast<mfxU16>(op.level_idc);
    o.NumViews = static_cast<mfxU16>(op.num_views);
    o.NumTargetViews = static_cast<mfxU16>(op.target_views.size());
    // Every operation point here targets all views, which ViewId lists once each.
    o.TargetViewId = d->ViewId;
  }
  return MFX_ERR_NONE;
}

// The libavcodec decoder of an SDK codec, or none.
AVCodecID CodecFor(mfxU32 codec) {
  switch (codec) {
    case MFX_CODEC_AVC:
      return AV_CODEC_ID_H264;
    case MFX_CODEC_MPEG2:
      return AV_CODEC_ID_MPEG2VIDEO;
    case MFX_CODEC_VC1:
      return AV_CODEC_ID_VC1;
    default:
      return AV_CODEC_ID_NONE;
  }
}

// MPEG-2 and VC-1 headers are read by decoding the first picture with libavcodec, which
// knows every variant of their sequence headers.
mfxStatus ProbeHeader(AVCodecID codec, const uint8_t* data, size_t size, mfxVideoParam* par) {
  ViewDecoder probe;
  if (!probe.Open(codec)) return MFX_ERR_MEMORY_ALLOC;
  if (!probe.Feed(data, size)) return MFX_ERR_UNSUPPORTED;
  // The probe is not flushed, so a decoder that still holds back its first picture leads to
  // MORE_DATA, and the caller retries with a longer buffer.
  if (!probe.HasPicture()) return MFX_ERR_MORE_DATA;
  AVFrame* f = probe.TakePicture();
  const AVCodecContext* c = probe.context();
  // Only the first picture is looked at, so its field flags decide the height rounding and
  // PicStruct for the whole stream.
  const bool interlaced = f->interlaced_frame != 0;
  mfxFrameInfo& fi = par->mfx.FrameInfo;
  fi.FourCC = MFX_FOURCC_NV12;
  fi.ChromaFormat = MFX_CHROMAFORMAT_YUV420;
  fi.Width = static_cast<mfxU16>((f->width + 15) & ~15);
  fi.Height = static_cast<mfxU16>(interlaced ? (f->height + 31) & ~31 : (f->height + 15) & ~15);
  fi.CropX = fi.CropY = 0;
  fi.CropW = static_cast<mfxU16>(f->width);
  fi.CropH = static_cast<mfxU16>(f->height);
  if (c->framerate.num > 0 && c->framerate.den > 0) {
    fi.FrameRateExtN = static_cast<mfxU32>(c->framerate.num);
    fi.FrameRateExtD = static_cast<mfxU32>(c->framerate.den);
  }
  fi.AspectRatioW = static_cast<mfxU16>(f->sample_aspect_ratio.num);
  fi.AspectRatioH = static_cast<mfxU16>(f->sample_aspect_ratio.den);
  fi.PicStruct = !interlaced          ? MFX_PICSTRUCT_PROGRESSIVE
                 : f->top_field_first ? MFX_PICSTRUCT_FIELD_TFF
                                      : MFX_PICSTRUCT_FIELD_BFF;
  // The format is tested before the frame is released, as av_frame_free also clears the pointer.
  // Anything but 8-bit 4:2:0 is refused because Emit can only copy that layout.
  const bool planar = f->format == AV_PIX_FMT_YUV420P || f->format == AV_PIX_FMT_YUVJ420P;
  av_frame_free(&f);
  return planar ? MFX_ERR_NONE : MFX_ERR_UNSUPPORTED;
}

// One row of planar Cb and Cr into NV12's interleaved chroma. Every decoded picture passes
// through here, so it goes 16 samples at a time where the processor allows.
void InterleaveChroma(const uint8_t* u, const uint8_t* v, uint8_t* uv, int count) {
  int x = 0;
#if defined(__SSE2__)
  // Runs only while 16 whole samples remain, so neither source row is read past `count`; the
  // scalar loop finishes the rest. A count of 20 takes one pass here and four steps there. The
  // loads and stores are unaligned because rows may start at any address.
  for (; x + 16 <= count; x += 16) {
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(u + x));
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(v + x));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(uv + 2 * x), _mm_unpacklo_epi8(a, b));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(uv + 2 * x + 16), _mm_unpackhi_epi8(a, b));
  }
#endif
  for (; x < count; ++x) {
    uv[2 * x] = u[x];
    uv[2 * x + 1] = v[x];
  }
}

// `data` must not point into `*out`, since the insertion may move the vector's storage.
void Append(std::vector<uint8_t>* out, const uint8_t* data, size_t size) {
  out->insert(out->end(), data, data + size);
}

}  // namespace

mfxStatus Decoder::DecodeHeader(mfxBitstream* bs, mfxVideoParam* par) {
  if (bs == nullptr || par == nullptr) return MFX_ERR_NULL_PTR;
  const AVCodecID codec = CodecFor(par->mfx.CodecId);
  if (codec == AV_CODEC_ID_NONE) return MFX_ERR_UNSUPPORTED;
  // The bitstream's offset and length are not changed anywhere in this method, so the same bytes
  // can be passed on to DecodeFrameAsync for decoding.
  if (bs->Data == nullptr || bs->DataLength == 0) return MFX_ERR_MORE_DATA;
  const uint8_t* data = bs->Data + bs->DataOffset;
  const size_t size = bs->DataLength;
  if (codec != AV_CODEC_ID_H264) return ProbeHeader(codec, data, size, par);
  std::optional<SpsInfo> sps;
  std::optional<SubsetSps> subset;
  for (const NalUnit& n : SplitNalUnits(data, size)) {
    // Only the first SPS and the first subset SPS count. One that cannot be parsed ends the call
    // as unsupported, while a missing SPS asks for more data.
    if (n.type == 7 && !sps && (data[n.start] & 0x60) != 0) {  // an SPS is always referenced
      sps = ParseSpsData(RemoveEmulationPrevention(data + n.start + 1, n.end - n.start - 1));
      if (!sps) return MFX_ERR_UNSUPPORTED;
    } else if (n.type == 15 && !subset) {
      subset = ParseSubsetSps(RemoveEmulationPrevention(data + n.start + 1, n.end - n.start - 1));
      if (!subset) return MFX_ERR_UNSUPPORTED;
    }
  }
  if (!sps) return MFX_ERR_MORE_DATA;
  // A dependent view predicted from the base view would need an MVC decoding process; refuse
  // it here rather than show wrong pictures later.
  if (subset && subset->mvc.HasInterViewReferences()) return MFX_ERR_UNSUPPORTED;
  FillFrameInfo(*sps, par);
  mfxExtMVCSeqDesc* desc = FindMvcDescription(par);
  // When the caller attached no MVC description, or the data has no subset SPS, the stream is
  // reported as plain AVC and the description is left as it was.
  if (desc == nullptr || !subset) return MFX_ERR_NONE;
  // Replaces the base view's profile set by FillFrameInfo. The frame fields are already complete
  // here, even if the next call returns NOT_ENOUGH_BUFFER.
  par->mfx.CodecProfile = MFX_PROFILE_AVC_STEREO_HIGH;
  return FillMvcDescription(subset->mvc, desc);
}

mfxStatus Decoder::Query(const mfxVideoParam* in, mfxVideoParam* out) {
  if (out == nullptr) return MFX_ERR_NULL_PTR;
  // A null input asks which fields can be configured, and the SDK's convention is to answer with
  // non-zero values in them.
  if (in == nullptr) {
    out->mfx.CodecId = 1;
    out->IOPattern = 1;
    return MFX_ERR_NONE;
  }
  if (CodecFor(in->mfx.CodecId) == AV_CODEC_ID_NONE) return MFX_ERR_UNSUPPORTED;
  if (in->IOPattern != MFX_IOPATTERN_OUT_SYSTEM_MEMORY) return MFX_ERR_UNSUPPORTED;
  // Both pointers may name the same structure. Extension buffers are not copied, so those of `out`
  // stay as the caller set them.
  if (in != out) {
    out->mfx = in->mfx;
    out->IOPattern = in->IOPattern;
    out->AsyncDepth = in->AsyncDepth;
  }
  return MFX_ERR_NONE;
}

mfxStatus Decoder::QueryIOSurf(const mfxVideoParam* par, mfxFrameAllocRequest* request) {
  if (par == nullptr || request == nullptr) return MFX_ERR_NULL_PTR;
  if (CodecFor(par->mfx.CodecId) == AV_CODEC_ID_NONE) return MFX_ERR_UNSUPPORTED;
  if (par->IOPattern != MFX_IOPATTERN_OUT_SYSTEM_MEMORY) return MFX_ERR_UNSUPPORTED;
  *request = {};
  request->Info = par->mfx.FrameInfo;
  request->Type = MFX_MEMTYPE_EXTERNAL_FRAME | MFX_MEMTYPE_FROM_DECODE | MFX_MEMTYPE_SYSTEM_MEMORY;
  // Pictures are copied out synchronously, so the application's surfaces are never held.
  request->NumFrameMin = 2;
  // One surface is added for each asynchronous operation: an AsyncDepth of 4 suggests 6.
  request->NumFrameSuggested = static_cast<mfxU16>(2 + par->AsyncDepth);
  return MFX_ERR_NONE;
}

mfxStatus Decoder::Init(const mfxVideoParam* par) {
  if (par == nullptr) return MFX_ERR_NULL_PTR;
  const AVCodecID codec = CodecFor(par->mfx.CodecId);
  if (codec == AV_CODEC_ID_NONE) return MFX_ERR_UNSUPPORTED;
  if (par->IOPattern != MFX_IOPATTERN_OUT_SYSTEM_MEMORY) return MFX_ERR_INVALID_VIDEO_PARAM;
  if (par->mfx.FrameInfo.FourCC != MFX_FOURCC_NV12 || par->mfx.FrameInfo.Width == 0)
    return MFX_ERR_INVALID_VIDEO_PARAM;
  params_ = *par;
  // The extension buffers belong to the caller and may be gone after this call, so the stored copy
  // must not keep pointers to them. The MVC description is therefore looked up in `par` below.
  params_.ExtParam = nullptr;
  params_.NumExtParam = 0;
  const mfxExtMVCSeqDesc* desc = FindMvcDescription(par);
  // A second decoder is used only for H.264 with a description of at least two views. Otherwise
  // RouteNal drops the dependent view's units and just the base view is decoded.
  mvc_ = codec == AV_CODEC_ID_H264 && desc != nullptr && desc->NumView >= 2;
  split_nal_units_ = codec == AV_CODEC_ID_H264;
  base_ = std::make_unique<ViewDecoder>();
  if (!base_->Open(codec)) return MFX_ERR_MEMORY_ALLOC;
  if (mvc_) {
    dependent_ = std::make_unique<ViewDecoder>();
    if (!dependent_->Open(AV_CODEC_ID_H264)) return MFX_ERR_MEMORY_ALLOC;
    side_ = std::make_unique<SideWorker>();
  }
  return MFX_ERR_NONE;
}

mfxStatus Decoder::GetVideoParam(mfxVideoParam* par) const {
  if (par == nullptr) return MFX_ERR_NULL_PTR;
  // An existing base decoder is the sign that Init has run; DecodeFrameAsync makes the same test.
  if (!base_) return MFX_ERR_NOT_INITIALIZED;
  par->mfx = params_.mfx;
  par->IOPattern = params_.IOPattern;
  par->AsyncDepth = params_.AsyncDepth;
  return MFX_ERR_NONE;
}

// Appends one NAL unit, given without its start code, to the chunk of its view, or drops it.
// Returns false only for a subset SPS with inter-view references. The two position flags are
// members because an access unit may be spread over several input buffers.
bool Decoder::RouteNal(const uint8_t* nal, size_t size) {
  const int type = nal[0] & 0x1F;
  // In a combined access unit the dependent view's units follow the base view's slices: from
  // the first unit after a base slice that is neither a slice nor a prefix, up to the next
  // access unit delimiter.
  if (type == 9) {
    // A delimiter starts a new access unit, which begins with the base view again.
    in_dependent_ = false;
    seen_base_slice_ = false;
  } else if (type == 15 || type == 20 || type == 24) {
    // The dependent stream gets its own delimiter once per access unit, on entry, so its decoder
    // can tell where one picture ends and the next begins.
    if (!in_dependent_)
      Append(&dependent_chunk_, kAccessUnitDelimiter, sizeof kAccessUnitDelimiter);
    in_dependent_ = true;
  } else if (!in_dependent_ && seen_base_slice_ && type != 1 && type != 5 && type != 14) {
    // With types 9, 7, 8, 5, 8, 20 the first four go to the base view. The second 8 follows a base
    // slice, so it opens the dependent part here and 20 stays in it.
    Append(&dependent_chunk_, kAccessUnitDelimiter, sizeof kAccessUnitDelimiter);
    in_dependent_ = true;
  }
  if (!in_dependent_) {
    if (type == 1 || type == 5) seen_base_slice_ = true;
    if (type == 14 || type > 23) return true;  // MVC prefix units mean nothing to AVC
    Append(&base_chunk_, kStartCode, 4);
    Append(&base_chunk_, nal, size);
    return true;
  }
  if (!mvc_) return true;
  switch (type) {
    case 15: {
      std::vector<uint8_t> rbsp = RemoveEmulationPrevention(nal + 1, size - 1);
      std::optional<SubsetSps> subset = ParseSubsetSps(rbsp);
      // DecodeHeader saw only the first subset SPS, so later ones are checked here too. The flag
      // stays set, and every later DecodeFrameAsync call reports the stream as unsupported.
      if (subset && subset->mvc.HasInterViewReferences()) {
        failed_unsupported_ = true;
        return false;
      }
      // The AVC decoder does not use subset parameter sets, so it is given this one rewritten as
      // an ordinary SPS.
      std::optional<std::vector<uint8_t>> sps = SubsetSpsToSps(nal, size);
      if (!sps) return true;  // damaged: the slices that need it will be concealed
      Append(&dependent_chunk_, kStartCode, 4);
      Append(&dependent_chunk_, sps->data(), sps->size());
      return true;
    }
    case 20: {
      // A usable unit has the header byte, three extension bytes and at least one byte of slice
      // data.
      if (size < 5) return true;
      // The three bytes of MVC header extension go; non_idr_flag tells IDR from non-IDR.
      const uint8_t header = static_cast<uint8_t>((nal[0] & 0x60) | ((nal[1] & 0x40) ? 1 : 5));
      Append(&dependent_chunk_, kStartCode, 4);
      // The reference bits are kept and the type becomes 1 or 5: a first byte of 0x74 turns into
      // 0x61 for a non-IDR slice and 0x65 for an IDR one.
      dependent_chunk_.push_back(header);
      Append(&dependent_chunk_, nal + 4, size - 4);
      return true;
    }
    case 6:
    case 8:
      Append(&dependent_chunk_, kStartCode, 4);
      Append(&dependent_chunk_, nal, size);
      return true;
    default:
      return true;  // delimiters, prefix and other units of the dependent view
  }
}

// Feeds what has collected in pending_ to the decoders. `final` means no more input will follow,
// so the last unit is taken as complete too.
bool Decoder::Route(bool final) {
  if (!split_nal_units_) {  // one view, split into pictures by libavcodec's parser
    const bool ok = pending_.empty() || base_->Feed(pending_.data(), pending_.size());
    pending_.clear();
    return ok;
  }
  std::vector<NalUnit> units = SplitNalUnits(pending_.data(), pending_.size());
  size_t complete = units.size();
  size_t keep_from = pending_.size();
  if (!final) {
    // The last unit may continue in the next buffer: keep it from its start code on.
    keep_from = 0;
    if (!units.empty()) {
      --complete;
      // The unit's start is the byte after its start code, so stepping back 3 keeps the code and
      // the next scan finds the unit again. If the last unit starts at 40, the bytes from 37 on
      // stay. With no unit found, everything stays.
      keep_from = units.back().start - 3;
    }
  }
  base_chunk_.clear();
  dependent_chunk_.clear();
  for (size_t k = 0; k < complete; ++k) {
    const NalUnit& n = units[k];
    if (!RouteNal(pending_.data() + n.start, n.end - n.start)) return false;
  }
  // Erasing comes after the routing loop because the units are offsets into pending_.
  pending_.erase(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(keep_from));
  if (side_ && !base_chunk_.empty() && !dependent_chunk_.empty()) {
    // The two views' pictures are independent: they decode side by side.
    side_->Start(
        [this] { return dependent_->Feed(dependent_chunk_.data(), dependent_chunk_.size()); });
    const bool base_ok = base_->Feed(base_chunk_.data(), base_chunk_.size());
    // Wait comes first in the expression so that it runs even when the base view failed: the
    // worker is still reading dependent_chunk_, which the next call clears.
    return side_->Wait() && base_ok;
  }
  // With data for one view only there is nothing to run in parallel, so it is decoded on this
  // thread.
  if (!base_chunk_.empty() && !base_->Feed(base_chunk_.data(), base_chunk_.size())) return false;
  if (dependent_ && !dependent_chunk_.empty() &&
      !dependent_->Feed(dependent_chunk_.data(), dependent_chunk_.size()))
    return false;
  return true;
}

// Tells which view goes out next: 0 for base, 1 for dependent, -1 for none yet.
int Decoder::NextView() const {
  const bool base = base_->HasPicture();
  if (!mvc_) return base ? 0 : -1;
  const bool dep = dependent_->HasPicture();
  // The base picture has gone out, so its partner is due. A waiting base picture may overtake it
  // only while draining, when a missing partner can no longer arrive.
  if (next_view_ == 1) {
    if (dep) return 1;
    return draining_ && base ? 0 : -1;
  }
  // A base picture is held until a dependent one is ready, which keeps the output in pairs.
  // Draining lifts this, so leftovers of either view still come out.
  if (base && (dep || draining_)) return 0;
  return draining_ && dep ? 1 : -1;
}

mfxStatus Decoder::Emit(int view, mfxFrameSurface1* work, mfxFrameSurface1** out,
                        mfxSyncPoint* sync) {
  // Tested before TakePicture, so the picture stays queued and the caller can ask again with a
  // surface.
  if (work == nullptr) return MFX_ERR_MORE_SURFACE;
  AVFrame* f = (view == 0 ? base_ : dependent_)->TakePicture();
  // With two views the turn passes to the other one; with a single view it stays at 0.
  next_view_ = mvc_ ? 1 - view : 0;
  // The SDK stores the pitch as two 16-bit halves.
  const mfxU32 pitch = work->Data.PitchLow | (mfxU32{work->Data.PitchHigh} << 16);
  const bool planar = f->format == AV_PIX_FMT_YUV420P || f->format == AV_PIX_FMT_YUVJ420P;
  if (!planar || work->Data.Y == nullptr || work->Data.UV == nullptr ||
      f->width > work->Info.Width || f->height > work->Info.Height || pitch < work->Info.Width) {
    av_frame_free(&f);
    return MFX_ERR_UNSUPPORTED;
  }
  // Rows are copied one at a time because the two strides usually differ. The source offset is
  // signed, as libavcodec allows a negative linesize.
  for (int y = 0; y < f->height; ++y)
    std::memcpy(work->Data.Y + size_t{pitch} * y, f->data[0] + ptrdiff_t{f->linesize[0]} * y,
                static_cast<size_t>(f->width));
  // Chroma sizes round up, so an odd width of 5 has 3 chroma samples.
  const int cw = (f->width + 1) / 2, ch = (f->height + 1) / 2;
  for (int y = 0; y < ch; ++y)
    InterleaveChroma(f->data[1] + ptrdiff_t{f->linesize[1]} * y,
                     f->data[2] + ptrdiff_t{f->linesize[2]} * y, work->Data.UV + size_t{pitch} * y,
                     cw);
  work->Info.CropX = 0;
  work->Info.CropY = 0;
  work->Info.CropW = static_cast<mfxU16>(f->width);
  work->Info.CropH = static_cast<mfxU16>(f->height);
  work->Info.FrameId.ViewId = static_cast<mfxU16>(view);
  work->Info.PicStruct = MFX_PICSTRUCT_PROGRESSIVE;
  work->Data.TimeStamp = static_cast<mfxU64>(f->pts);
  // The count runs across both views. The sync point is this number plus one, so the first
  // picture, numbered 0, does not yield a null handle.
  work->Data.FrameOrder = frame_order_++;
  av_frame_free(&f);
  *out = work;
  // The copy is done: every sync point is already signalled.
  *sync = reinterpret_cast<mfxSyncPoint>(uintptr_t{work->Data.FrameOrder} + 1);
  return MFX_ERR_NONE;
}

mfxStatus Decoder::DecodeFrameAsync(mfxBitstream* bs, mfxFrameSurface1* work,
                                    mfxFrameSurface1** out, mfxSyncPoint* sync) {
  if (!base_) return MFX_ERR_NOT_INITIALIZED;
  if (out == nullptr || sync == nullptr) return MFX_ERR_NULL_PTR;
  *out = nullptr;
  if (failed_unsupported_) return MFX_ERR_UNSUPPORTED;
  // Finished pictures go out before any input is read. The bitstream is then left untouched, and
  // the caller has to pass it again.
  int view = NextView();
  if (view >= 0) return Emit(view, work, out, sync);
  if (bs != nullptr) {
    if (bs->Data == nullptr && bs->DataLength != 0) return MFX_ERR_NULL_PTR;
    if (bs->DataLength > 0) {
      // The whole buffer is taken over and marked as consumed, so the caller may reuse its memory
      // even when the answer is MORE_DATA.
      Append(&pending_, bs->Data + bs->DataOffset, bs->DataLength);
      bs->DataOffset += bs->DataLength;
      bs->DataLength = 0;
    }
    if (!Route(false))
      return failed_unsupported_ ? MFX_ERR_UNSUPPORTED : MFX_ERR_UNDEFINED_BEHAVIOR;
  } else if (!draining_) {
    // A null bitstream means the end of input. The remaining data is routed and the decoders
    // flushed just once; later calls only collect pictures. The flag is set before NextView runs
    // again, as it lets unpaired pictures out.
    draining_ = true;
    if (!Route(true) || !base_->Flush() || (dependent_ && !dependent_->Flush()))
      return failed_unsupported_ ? MFX_ERR_UNSUPPORTED : MFX_ERR_UNDEFINED_BEHAVIOR;
  }
  view = NextView();
  if (view >= 0) return Emit(view, work, out, sync);
  // While draining, this answer means that no pictures are left.
  return MFX_ERR_MORE_DATA;
}

}  // namespace mfxsw
