// The runtime's encoder over libx264: plain AVC, or MVC stereo as two encoders with one GOP
// structure whose dependent view predicts only from itself (base view: AVC with prefix NAL
// units; dependent view: a delimiter, a subset SPS and NAL type 20 slices).
#pragma once

#include <mfx/mfxvideo.h>
// After the structures it extends.
#include <mfx/mfxmvc.h>

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

extern "C" {
#include <x264.h>
}

namespace mfxsw {

class Encoder {
 public:
  Encoder() = default;
  ~Encoder();
  Encoder(const Encoder&) = delete;
  Encoder& operator=(const Encoder&) = delete;

  static mfxStatus Query(const mfxVideoParam* in, mfxVideoParam* out);
  static mfxStatus QueryIOSurf(const mfxVideoParam* par, mfxFrameAllocRequest* request);

  mfxStatus Init(const mfxVideoParam* par);
  mfxStatus GetVideoParam(mfxVideoParam* par) const;
  mfxStatus EncodeFrameAsync(mfxFrameSurface1* surface, mfxBitstream* bs, mfxSyncPoint* sync);

 private:
  // One view's encoding thread. x264 reads the caller's surface itself (it copies the
  // picture into its own frame), so the runtime keeps no copy: a surface stays locked
  // (Data.Locked) from its submission until the caller's first call after its view's encoder
  // is done with it, and Locked only ever changes on the caller's thread. Up to kQueueDepth
  // pictures of a view may wait, so that the caller decodes ahead while a view is slow on a
  // picture instead of holding the other view up.
  struct Worker {
    std::thread thread;
    std::deque<mfxFrameSurface1*> pending;    // handed over in order; the front is being encoded
    std::vector<mfxFrameSurface1*> finished;  // encoded, still locked on the caller's behalf
    bool flush = false, done = false, failed = false;
  };
  static constexpr size_t kQueueDepth = 2;
  void Work(int view);
  bool Encode(int view, x264_picture_t* picture);
  std::vector<uint8_t> Collect(int view, const x264_nal_t* nals, int count, bool keyframe) const;
  // Bytes of the next output (a base/dependent pair, or one access unit), 0 when none; both
  // with mutex_ held.
  size_t ReadySize() const;
  void Write(mfxBitstream* bs);
  // With mutex_ held, on the caller's thread: unlocks the surfaces the views are done with.
  void ReleaseFinished();

  mfxVideoParam params_{};
  int views_ = 0;
  x264_t* encoders_[2] = {nullptr, nullptr};
  Worker workers_[2];
  std::mutex mutex_;
  std::condition_variable cv_;
  bool stop_ = false;
  std::deque<std::vector<uint8_t>> units_[2];
  bool flushed_ = false;
  uint32_t outputs_ = 0;
};

}  // namespace mfxsw
