// Frames in ordinary process memory for the SDK's decoders and encoders: a buffer allocator
// that hands out checked blocks, and a frame allocator that lays NV12 (and a few other)
// frames out in such blocks and remembers the pools it gave the SDK.
#pragma once

#include <mfx/mfxvideo.h>

#include <list>
#include <memory>

namespace mvccore {

struct mfxAllocatorParams {
  virtual ~mfxAllocatorParams() = default;
};

class MFXBufferAllocator;

struct SysMemAllocatorParams : mfxAllocatorParams {
  MFXBufferAllocator* pBufferAllocator = nullptr;
};

// The SDK's callback table, forwarding to virtual operations.
class MFXFrameAllocator : public mfxFrameAllocator {
 public:
  MFXFrameAllocator();
  virtual ~MFXFrameAllocator() = default;
  MFXFrameAllocator(const MFXFrameAllocator&) = delete;
  MFXFrameAllocator& operator=(const MFXFrameAllocator&) = delete;

  virtual mfxStatus Init(mfxAllocatorParams* params) = 0;
  virtual mfxStatus Close() = 0;
  virtual mfxStatus AllocFrames(mfxFrameAllocRequest* request, mfxFrameAllocResponse* response) = 0;
  virtual mfxStatus LockFrame(mfxMemId mid, mfxFrameData* ptr) = 0;
  virtual mfxStatus UnlockFrame(mfxMemId mid, mfxFrameData* ptr) = 0;
  virtual mfxStatus GetFrameHDL(mfxMemId mid, mfxHDL* handle) = 0;
  virtual mfxStatus FreeFrames(mfxFrameAllocResponse* response) = 0;
};

class BaseFrameAllocator : public MFXFrameAllocator {
 public:
  ~BaseFrameAllocator() override = default;
  mfxStatus AllocFrames(mfxFrameAllocRequest* request, mfxFrameAllocResponse* response) override;
  mfxStatus FreeFrames(mfxFrameAllocResponse* response) override;
  mfxStatus Close() override;

 protected:
  virtual mfxStatus CheckRequest(mfxFrameAllocRequest* request);
  virtual mfxStatus FreePool(mfxFrameAllocResponse* response) = 0;
  virtual mfxStatus AllocatePool(mfxFrameAllocRequest* request,
                                 mfxFrameAllocResponse* response) = 0;

 private:
  struct SharedResponse {
    mfxFrameAllocResponse response{};
    mfxU16 crop_w = 0, crop_h = 0;
    mfxU32 type = 0;
    int shares = 0;
  };
  std::list<mfxFrameAllocResponse> internal_;
  std::list<SharedResponse> external_;
};

class MFXBufferAllocator : public mfxBufferAllocator {
 public:
  MFXBufferAllocator();
  virtual ~MFXBufferAllocator() = default;
  MFXBufferAllocator(const MFXBufferAllocator&) = delete;
  MFXBufferAllocator& operator=(const MFXBufferAllocator&) = delete;

  virtual mfxStatus AllocBuffer(mfxU32 nbytes, mfxU16 type, mfxMemId* mid) = 0;
  virtual mfxStatus LockBuffer(mfxMemId mid, mfxU8** ptr) = 0;
  virtual mfxStatus UnlockBuffer(mfxMemId mid) = 0;
  virtual mfxStatus FreeBuffer(mfxMemId mid) = 0;
};

class SysMemBufferAllocator : public MFXBufferAllocator {
 public:
  mfxStatus AllocBuffer(mfxU32 nbytes, mfxU16 type, mfxMemId* mid) override;
  mfxStatus LockBuffer(mfxMemId mid, mfxU8** ptr) override;
  mfxStatus UnlockBuffer(mfxMemId mid) override;
  mfxStatus FreeBuffer(mfxMemId mid) override;
};

class SysMemFrameAllocator : public BaseFrameAllocator {
 public:
  SysMemFrameAllocator() = default;
  ~SysMemFrameAllocator() override;
  mfxStatus Init(mfxAllocatorParams* params) override;
  mfxStatus Close() override;
  mfxStatus LockFrame(mfxMemId mid, mfxFrameData* ptr) override;
  mfxStatus UnlockFrame(mfxMemId mid, mfxFrameData* ptr) override;
  mfxStatus GetFrameHDL(mfxMemId mid, mfxHDL* handle) override;

 protected:
  mfxStatus CheckRequest(mfxFrameAllocRequest* request) override;
  mfxStatus FreePool(mfxFrameAllocResponse* response) override;
  mfxStatus AllocatePool(mfxFrameAllocRequest* request, mfxFrameAllocResponse* response) override;

 private:
  MFXBufferAllocator* buffers_ = nullptr;
  std::unique_ptr<SysMemBufferAllocator> own_buffers_;
};

// Bytes of the planes of one frame, 0 for a FourCC this allocator does not lay out.
mfxU32 FramePlaneBytes(mfxU32 fourcc, mfxU16 width, mfxU16 height);

}  // namespace mvccore
