// The runtime's decoder: AVC (with an MVC dependent view that predicts only from itself),
// MPEG-2 and VC-1, decoded with libavcodec into NV12 surfaces the application allocated.
#pragma once

#include <mfx/mfxvideo.h>
// After the structures it extends.
#include <mfx/mfxmvc.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "mfxsw/side_worker.h"
#include "mfxsw/view_decoder.h"

namespace mfxsw {

class Decoder {
 public:
  static mfxStatus DecodeHeader(mfxBitstream* bs, mfxVideoParam* par);
  static mfxStatus QueryIOSurf(const mfxVideoParam* par, mfxFrameAllocRequest* request);
  static mfxStatus Query(const mfxVideoParam* in, mfxVideoParam* out);

  mfxStatus Init(const mfxVideoParam* par);
  mfxStatus GetVideoParam(mfxVideoParam* par) const;
  mfxStatus DecodeFrameAsync(mfxBitstream* bs, mfxFrameSurface1* work, mfxFrameSurface1** out,
                             mfxSyncPoint* sync);

 private:
  enum class Route { kBase, kDependent };
  // Splits the buffered combined stream into the two views' streams; with `final` the last
  // NAL unit counts as complete.
  bool Route(bool final);
  bool RouteNal(const uint8_t* nal, size_t size);
  int NextView() const;
  mfxStatus Emit(int view, mfxFrameSurface1* work, mfxFrameSurface1** out, mfxSyncPoint* sync);

  mfxVideoParam params_{};
  bool mvc_ = false;
  bool split_nal_units_ = true;  // AVC: the combined stream is split into the views' units
  bool draining_ = false;
  std::vector<uint8_t> pending_;
  std::vector<uint8_t> base_chunk_, dependent_chunk_;
  bool in_dependent_ = false;
  bool seen_base_slice_ = false;
  bool failed_unsupported_ = false;
  std::unique_ptr<ViewDecoder> base_, dependent_;
  // Feeds the dependent view while the caller's thread feeds the base view; declared after
  // the decoders so that it stops first.
  std::unique_ptr<SideWorker> side_;
  int next_view_ = 0;
  uint32_t frame_order_ = 0;
};

}  // namespace mfxsw
