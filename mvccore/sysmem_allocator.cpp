/*
 * Gives the SDK frames in process memory, in two layers. The SDK calls through a C callback table
 * whose entries forward to virtual methods. The pool layer checks a request, lets decoder requests
 * of equal crop size share one pool and counts the shares; beneath it, the system-memory layer
 * builds a pool with one buffer block per frame. A block starts with a tagged header and its data
 * area with a frame header, which locking reads back to work out the plane pointers. Init must
 * come before allocation, and closing releases the pools before the buffer allocator they came
 * from.
 */
#include "mvccore/sysmem_allocator.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>

namespace mvccore {
namespace {

constexpr mfxU32 kBufferId = 0x46465542;  // "BUFF"
constexpr mfxU32 kFrameId = 0x454D5246;   // "FRME"
constexpr size_t kBlockExtra = 64;
// 96 is a multiple of 32, so planes placed after the header keep the 32-byte alignment of the data
// area.
constexpr size_t kFrameHeaderBytes = 96;  // "FRME" and the frame info, rounded up

// Sits at the very start of a block; the block's address is the memory identifier handed out.
struct BufferHeader {
  mfxU32 id;
  mfxU32 nbytes;
  mfxU32 type;
};

struct FrameHeader {
  mfxU32 id;
  mfxFrameInfo info;
};
static_assert(sizeof(FrameHeader) <= kFrameHeaderBytes);

// Skips 32 bytes for the header, then rounds up to a multiple of 32. A block at 0x1010 gives
// 0x1030, rounded to 0x1040. The data begins at most 63 bytes in, which the 64 bytes of
// kBlockExtra cover.
mfxU8* DataArea(void* block) {
  const uintptr_t start = reinterpret_cast<uintptr_t>(block) + 32;
  return reinterpret_cast<mfxU8*>((start + 31) & ~uintptr_t{31});
}

BufferHeader* ValidBlock(mfxMemId mid) {
  if (mid == nullptr) return nullptr;
  auto* h = static_cast<BufferHeader*>(mid);
  return h->id == kBufferId ? h : nullptr;
}

mfxU16 Align32(mfxU16 v) {
  return static_cast<mfxU16>((v + 31) & ~31);
}

// The callback table's trampolines: a null pthis is an allocation failure.
template <typename T>
T* Self(mfxHDL pthis) {
  return static_cast<T*>(pthis);
}

}  // namespace

// Both dimensions are rounded up to 32 first, and LockFrame must use the same rounding or its
// planes would not match the size reserved here. NV12 at 1920x1080 becomes 1920x1088: 2088960
// bytes of luma plus 1044480 of chroma, 3133440 in all.
mfxU32 FramePlaneBytes(mfxU32 fourcc, mfxU16 width, mfxU16 height) {
  const mfxU32 w = Align32(width), h = Align32(height);
  switch (fourcc) {
    case MFX_FOURCC_NV12:
    case MFX_FOURCC_YV12:
      return w * h + (w / 2) * (h / 2) * 2;
    case MFX_FOURCC_YUY2:
      return 2 * w * h;
    case MFX_FOURCC_RGB3:
      return 3 * w * h;
    case MFX_FOURCC_RGB4:
      return 4 * w * h;
    default:
      return 0;
  }
}

MFXFrameAllocator::MFXFrameAllocator() : mfxFrameAllocator{} {
  // The table's functions have no object of their own, so pthis carries this one back to them. It
  // is stored as the same class that Self casts to, since a void pointer must be cast back to the
  // type it came from.
  pthis = this;
  Alloc = [](mfxHDL p, mfxFrameAllocRequest* rq, mfxFrameAllocResponse* rs) {
    return p ? Self<MFXFrameAllocator>(p)->AllocFrames(rq, rs) : MFX_ERR_MEMORY_ALLOC;
  };
  Lock = [](mfxHDL p, mfxMemId mid, mfxFrameData* d) {
    return p ? Self<MFXFrameAllocator>(p)->LockFrame(mid, d) : MFX_ERR_MEMORY_ALLOC;
  };
  Unlock = [](mfxHDL p, mfxMemId mid, mfxFrameData* d) {
    return p ? Self<MFXFrameAllocator>(p)->UnlockFrame(mid, d) : MFX_ERR_MEMORY_ALLOC;
  };
  GetHDL = [](mfxHDL p, mfxMemId mid, mfxHDL* h) {
    return p ? Self<MFXFrameAllocator>(p)->GetFrameHDL(mid, h) : MFX_ERR_MEMORY_ALLOC;
  };
  Free = [](mfxHDL p, mfxFrameAllocResponse* rs) {
    return p ? Self<MFXFrameAllocator>(p)->FreeFrames(rs) : MFX_ERR_MEMORY_ALLOC;
  };
}

MFXBufferAllocator::MFXBufferAllocator() : mfxBufferAllocator{} {
  pthis = this;
  Alloc = [](mfxHDL p, mfxU32 n, mfxU16 type, mfxMemId* mid) {
    return p ? Self<MFXBufferAllocator>(p)->AllocBuffer(n, type, mid) : MFX_ERR_MEMORY_ALLOC;
  };
  Lock = [](mfxHDL p, mfxMemId mid, mfxU8** ptr) {
    return p ? Self<MFXBufferAllocator>(p)->LockBuffer(mid, ptr) : MFX_ERR_MEMORY_ALLOC;
  };
  Unlock = [](mfxHDL p, mfxMemId mid) {
    return p ? Self<MFXBufferAllocator>(p)->UnlockBuffer(mid) : MFX_ERR_MEMORY_ALLOC;
  };
  Free = [](mfxHDL p, mfxMemId mid) {
    return p ? Self<MFXBufferAllocator>(p)->FreeBuffer(mid) : MFX_ERR_MEMORY_ALLOC;
  };
}

// Buffer blocks.

mfxStatus SysMemBufferAllocator::AllocBuffer(mfxU32 nbytes, mfxU16 type, mfxMemId* mid) {
  if (mid == nullptr) return MFX_ERR_NULL_PTR;
  if ((type & MFX_MEMTYPE_SYSTEM_MEMORY) == 0) return MFX_ERR_UNSUPPORTED;
  // The sum is done in size_t so that a size near the 32-bit limit does not wrap; calloc makes the
  // contents start at zero.
  void* block = std::calloc(size_t{nbytes} + kBlockExtra, 1);
  if (block == nullptr) return MFX_ERR_MEMORY_ALLOC;
  auto* h = static_cast<BufferHeader*>(block);
  h->id = kBufferId;
  h->nbytes = nbytes;
  h->type = type;
  *mid = block;
  return MFX_ERR_NONE;
}

mfxStatus SysMemBufferAllocator::LockBuffer(mfxMemId mid, mfxU8** ptr) {
  if (ptr == nullptr) return MFX_ERR_NULL_PTR;
  if (ValidBlock(mid) == nullptr) return MFX_ERR_INVALID_HANDLE;
  *ptr = DataArea(mid);
  return MFX_ERR_NONE;
}

mfxStatus SysMemBufferAllocator::UnlockBuffer(mfxMemId mid) {
  // The memory is mapped all the time, so unlocking has nothing to undo and just checks the
  // identifier.
  return ValidBlock(mid) != nullptr ? MFX_ERR_NONE : MFX_ERR_INVALID_HANDLE;
}

mfxStatus SysMemBufferAllocator::FreeBuffer(mfxMemId mid) {
  BufferHeader* h = ValidBlock(mid);
  if (h == nullptr) return MFX_ERR_INVALID_HANDLE;
  h->id = 0;  // a stale identifier still in some list no longer looks like a block
  std::free(mid);
  return MFX_ERR_NONE;
}

// Pools.

mfxStatus BaseFrameAllocator::CheckRequest(mfxFrameAllocRequest* request) {
  if (request == nullptr) return MFX_ERR_NULL_PTR;
  // These type bits say which SDK component asks (decoder, encoder or video processing); a request
  // naming none is refused.
  const bool component = (request->Type & 0x0F00) != 0;
  if (!component || (request->Type & MFX_MEMTYPE_SYSTEM_MEMORY) == 0) return MFX_ERR_UNSUPPORTED;
  return MFX_ERR_NONE;
}

mfxStatus BaseFrameAllocator::AllocFrames(mfxFrameAllocRequest* request,
                                          mfxFrameAllocResponse* response) {
  // The response is filled in on success alone, so a caller must check the status before using it.
  if (request == nullptr || response == nullptr || request->NumFrameSuggested == 0)
    return MFX_ERR_MEMORY_ALLOC;
  if (CheckRequest(request) != MFX_ERR_NONE) return MFX_ERR_UNSUPPORTED;
  // Pools are shared when both flags are set; any other request gets a pool of its own in
  // internal_.
  const bool external_decode =
      (request->Type & MFX_MEMTYPE_EXTERNAL_FRAME) && (request->Type & MFX_MEMTYPE_FROM_DECODE);
  if (external_decode) {
    // A decoder asking again for frames of the same size shares the pool it already has.
    for (SharedResponse& s : external_) {
      if (s.crop_w != request->Info.CropW || s.crop_h != request->Info.CropH) continue;
      // An existing pool is not enlarged: if it holds 10 frames and the new request needs at least
      // 12, the request fails.
      if (s.response.NumFrameActual < request->NumFrameMin) return MFX_ERR_MEMORY_ALLOC;
      ++s.shares;
      *response = s.response;
      return MFX_ERR_NONE;
    }
  }
  const mfxStatus st = AllocatePool(request, response);
  if (st != MFX_ERR_NONE) return st;
  if (external_decode) {
    // The first holder counts as one share; a later match adds another, and FreeFrames takes one
    // away per call.
    external_.push_back({*response, request->Info.CropW, request->Info.CropH,
                         static_cast<mfxU32>(request->Type & 0x0F00), 1});
  } else {
    internal_.push_back(*response);
  }
  return MFX_ERR_NONE;
}

// Drops one share of an external pool, or releases an internal pool outright. A pool handed out
// twice needs two calls before its memory goes. A response whose pool is no longer listed gets
// MFX_ERR_INVALID_HANDLE.
mfxStatus BaseFrameAllocator::FreeFrames(mfxFrameAllocResponse* response) {
  if (response == nullptr) return MFX_ERR_INVALID_HANDLE;
  // Every copy of a response this allocator handed out shares its identifier array, so the
  // array itself identifies the pool; the caller's array is never read, since a response
  // given back once more may point at an array already released.
  const auto same = [response](const mfxFrameAllocResponse& r) {
    return r.mids != nullptr && r.mids == response->mids &&
           r.NumFrameActual == response->NumFrameActual;
  };
  for (auto it = external_.begin(); it != external_.end(); ++it) {
    if (!same(it->response)) continue;
    if (--it->shares == 0) {
      const mfxStatus st = FreePool(&it->response);
      // Erasing invalidates the iterator, so the status is saved beforehand and the loop is left
      // at once.
      external_.erase(it);
      return st;
    }
    return MFX_ERR_NONE;
  }
  for (auto it = internal_.begin(); it != internal_.end(); ++it) {
    if (!same(*it)) continue;
    const mfxStatus st = FreePool(&*it);
    internal_.erase(it);
    return st;
  }
  return MFX_ERR_INVALID_HANDLE;
}

// Releases the pools whatever their share counts, so identifiers still held by the SDK become
// invalid.
mfxStatus BaseFrameAllocator::Close() {
  for (mfxFrameAllocResponse& r : internal_) FreePool(&r);
  for (SharedResponse& s : external_) FreePool(&s.response);
  internal_.clear();
  external_.clear();
  return MFX_ERR_NONE;
}

// System-memory frames.

SysMemFrameAllocator::~SysMemFrameAllocator() {
  // This has to run here and not in the base destructor: FreePool is pure virtual in the base, and
  // by then the override and buffers_ are gone.
  SysMemFrameAllocator::Close();
}

// A caller may lend a buffer allocator through SysMemAllocatorParams, which must then outlive this
// object's use of it. With null params, or a null pointer inside them, one is created and owned
// here.
mfxStatus SysMemFrameAllocator::Init(mfxAllocatorParams* params) {
  if (params != nullptr) {
    auto* sys = dynamic_cast<SysMemAllocatorParams*>(params);
    if (sys == nullptr) return MFX_ERR_NOT_INITIALIZED;
    buffers_ = sys->pBufferAllocator;
  }
  if (buffers_ == nullptr) {
    own_buffers_.reset(new (std::nothrow) SysMemBufferAllocator);
    if (!own_buffers_) return MFX_ERR_MEMORY_ALLOC;
    buffers_ = own_buffers_.get();
  }
  return MFX_ERR_NONE;
}

mfxStatus SysMemFrameAllocator::Close() {
  // The pools go first because FreePool returns their blocks through buffers_.
  const mfxStatus st = BaseFrameAllocator::Close();
  // A borrowed buffer allocator is neither destroyed nor forgotten.
  if (own_buffers_) {
    own_buffers_.reset();
    buffers_ = nullptr;
  }
  return st;
}

mfxStatus SysMemFrameAllocator::CheckRequest(mfxFrameAllocRequest* request) {
  return BaseFrameAllocator::CheckRequest(request);
}

mfxStatus SysMemFrameAllocator::LockFrame(mfxMemId mid, mfxFrameData* ptr) {
  if (buffers_ == nullptr) return MFX_ERR_NOT_INITIALIZED;
  if (ptr == nullptr) return MFX_ERR_NULL_PTR;
  mfxU8* data = nullptr;
  const mfxStatus st = buffers_->LockBuffer(mid, &data);
  if (st != MFX_ERR_NONE) return st;
  FrameHeader header;
  std::memcpy(&header, data, sizeof header);
  // A block from the same buffer allocator that was not made by AllocatePool lacks this tag and is
  // refused.
  if (header.id != kFrameId) {
    buffers_->UnlockBuffer(mid);
    return MFX_ERR_INVALID_HANDLE;
  }
  const mfxU32 w = Align32(header.info.Width), h = Align32(header.info.Height);
  mfxU8* s = data + kFrameHeaderBytes;
  switch (header.info.FourCC) {
    case MFX_FOURCC_NV12:
      ptr->Y = s;
      // Chroma follows the padded luma plane: for 1920x1080 it starts 1920 * 1088 = 2088960 bytes
      // after Y. V points one byte after U because the two are interleaved.
      ptr->UV = s + w * h;
      ptr->V = ptr->UV + 1;
      ptr->Pitch = static_cast<mfxU16>(w);
      break;
    case MFX_FOURCC_YV12:
      ptr->Y = s;
      // In YV12 the V plane comes before the U plane, each a quarter of the luma size.
      ptr->V = s + w * h;
      ptr->U = ptr->V + (w / 2) * (h / 2);
      ptr->Pitch = static_cast<mfxU16>(w);
      break;
    case MFX_FOURCC_YUY2:
      ptr->Y = s;
      // Packed as Y U Y V, so U is at byte 1 and V at byte 3 of each pixel pair.
      ptr->U = s + 1;
      ptr->V = s + 3;
      ptr->Pitch = static_cast<mfxU16>(2 * w);
      break;
    case MFX_FOURCC_RGB3:
      ptr->B = s;
      ptr->G = s + 1;
      ptr->R = s + 2;
      ptr->Pitch = static_cast<mfxU16>(3 * w);
      break;
    case MFX_FOURCC_RGB4:
      ptr->B = s;
      ptr->G = s + 1;
      ptr->R = s + 2;
      ptr->A = s + 3;
      ptr->Pitch = static_cast<mfxU16>(4 * w);
      break;
    default:
      buffers_->UnlockBuffer(mid);
      return MFX_ERR_UNSUPPORTED;
  }
  return MFX_ERR_NONE;
}

mfxStatus SysMemFrameAllocator::UnlockFrame(mfxMemId mid, mfxFrameData* ptr) {
  if (buffers_ == nullptr) return MFX_ERR_NOT_INITIALIZED;
  const mfxStatus st = buffers_->UnlockBuffer(mid);
  if (st == MFX_ERR_NONE && ptr != nullptr) {
    ptr->Pitch = 0;
    ptr->Y = nullptr;
    ptr->U = nullptr;
    ptr->V = nullptr;
  }
  return st;
}

mfxStatus SysMemFrameAllocator::GetFrameHDL(mfxMemId, mfxHDL*) {
  return MFX_ERR_UNSUPPORTED;
}

// Tries for the suggested number of frames but settles for fewer, down to NumFrameMin. With 10
// suggested and 6 required, 7 blocks make a pool of 7, while 5 are all freed again and the call
// fails.
mfxStatus SysMemFrameAllocator::AllocatePool(mfxFrameAllocRequest* request,
                                             mfxFrameAllocResponse* response) {
  if (buffers_ == nullptr) return MFX_ERR_NOT_INITIALIZED;
  const mfxU32 plane_bytes =
      FramePlaneBytes(request->Info.FourCC, request->Info.Width, request->Info.Height);
  if (plane_bytes == 0) return MFX_ERR_UNSUPPORTED;
  auto* mids = new (std::nothrow) mfxMemId[request->NumFrameSuggested]();
  if (mids == nullptr) return MFX_ERR_MEMORY_ALLOC;
  mfxU16 made = 0;
  for (; made < request->NumFrameSuggested; ++made) {
    mfxMemId mid = nullptr;
    if (buffers_->AllocBuffer(plane_bytes + kFrameHeaderBytes, request->Type, &mid) != MFX_ERR_NONE)
      break;
    mfxU8* data = nullptr;
    if (buffers_->LockBuffer(mid, &data) != MFX_ERR_NONE) {
      buffers_->FreeBuffer(mid);
      break;
    }
    // The frame's format and size travel inside the block, because LockFrame receives nothing but
    // the identifier.
    FrameHeader header{kFrameId, request->Info};
    std::memcpy(data, &header, sizeof header);
    buffers_->UnlockBuffer(mid);
    mids[made] = mid;
  }
  if (made < request->NumFrameMin || made == 0) {
    for (mfxU16 k = 0; k < made; ++k) buffers_->FreeBuffer(mids[k]);
    delete[] mids;
    return MFX_ERR_MEMORY_ALLOC;
  }
  // The identifier array now belongs to the pool and is deleted in FreePool; its address is also
  // what FreeFrames matches on.
  response->mids = mids;
  response->NumFrameActual = made;
  return MFX_ERR_NONE;
}

mfxStatus SysMemFrameAllocator::FreePool(mfxFrameAllocResponse* response) {
  if (response == nullptr) return MFX_ERR_NULL_PTR;
  if (buffers_ == nullptr) return MFX_ERR_NOT_INITIALIZED;
  mfxStatus st = MFX_ERR_NONE;
  if (response->mids != nullptr) {
    for (mfxU16 k = 0; k < response->NumFrameActual; ++k) {
      if (response->mids[k] == nullptr) continue;
      st = buffers_->FreeBuffer(response->mids[k]);
      if (st != MFX_ERR_NONE) return st;
    }
  }
  delete[] response->mids;
  // With the pointer cleared, freeing the same response object again does nothing.
  response->mids = nullptr;
  return st;
}

}  // namespace mvccore
