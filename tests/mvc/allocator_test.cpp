// The system-memory frame allocator: frame layout, the checks of each call, and the pools
// shared between decoders.
#include <gtest/gtest.h>

#include "mvccore/sysmem_allocator.h"

namespace mvccore {
namespace {

// The real buffer allocator, counting what it hands out and able to run dry after `limit`.
class CountingBuffers : public SysMemBufferAllocator {
 public:
  // Buffers handed out and not yet freed. Tests expect 0 at the end to prove that nothing leaked.
  int live = 0;
  // Caps the buffers alive at once, not the total ever made, so allocation works again after a
  // release.
  int limit = 1 << 30;
  mfxStatus AllocBuffer(mfxU32 nbytes, mfxU16 type, mfxMemId* mid) override {
    if (live >= limit) return MFX_ERR_MEMORY_ALLOC;
    const mfxStatus st = SysMemBufferAllocator::AllocBuffer(nbytes, type, mid);
    // Only successful calls change the count, so the refused calls made by the tests do not skew
    // it.
    if (st == MFX_ERR_NONE) ++live;
    return st;
  }
  mfxStatus FreeBuffer(mfxMemId mid) override {
    const mfxStatus st = SysMemBufferAllocator::FreeBuffer(mid);
    if (st == MFX_ERR_NONE) --live;
    return st;
  }
};

// Minimum and suggested count start out equal and the crop covers the whole frame; tests that need
// them to differ change the fields afterwards.
mfxFrameAllocRequest Request(mfxU32 fourcc, mfxU16 w, mfxU16 h, mfxU16 frames,
                             mfxU16 type = MFX_MEMTYPE_FROM_DECODE | MFX_MEMTYPE_SYSTEM_MEMORY) {
  mfxFrameAllocRequest r{};
  r.Info.FourCC = fourcc;
  r.Info.Width = w;
  r.Info.Height = h;
  r.Info.CropW = w;
  r.Info.CropH = h;
  r.NumFrameMin = frames;
  r.NumFrameSuggested = frames;
  r.Type = type;
  return r;
}

class AllocatorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    params.pBufferAllocator = &buffers;
    ASSERT_EQ(frames.Init(&params), MFX_ERR_NONE);
  }
  // Declared before the frame allocator, so it is destroyed after it and is still there when that
  // destructor gives back outstanding frames.
  CountingBuffers buffers;
  SysMemAllocatorParams params;
  SysMemFrameAllocator frames;
};

TEST_F(AllocatorTest, LaysOutPlanesAtAlignedPitches) {
  // The pitch is the row's byte length rounded up to a multiple of 32: an NV12 row of 720 becomes
  // 736, while 64 YUY2 pixels take 128 bytes and need no rounding. plane_bytes is counted from
  // that pitch, not from the width.
  struct Case {
    mfxU32 fourcc;
    mfxU16 width, height;
    mfxU16 pitch;
    mfxU32 plane_bytes;
  } cases[] = {
      {MFX_FOURCC_NV12, 1920, 1088, 1920, 1920u * 1088 * 3 / 2},
      {MFX_FOURCC_NV12, 720, 480, 736, 736u * 480 * 3 / 2},
      {MFX_FOURCC_YV12, 64, 64, 64, 64u * 64 * 3 / 2},
      {MFX_FOURCC_YUY2, 64, 32, 128, 2u * 64 * 32},
      {MFX_FOURCC_RGB3, 64, 32, 192, 3u * 64 * 32},
      {MFX_FOURCC_RGB4, 64, 32, 256, 4u * 64 * 32},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.width);
    EXPECT_EQ(FramePlaneBytes(c.fourcc, c.width, c.height), c.plane_bytes);
    mfxFrameAllocRequest rq = Request(c.fourcc, c.width, c.height, 2);
    mfxFrameAllocResponse rs{};
    ASSERT_EQ(frames.AllocFrames(&rq, &rs), MFX_ERR_NONE);
    ASSERT_EQ(rs.NumFrameActual, 2);
    mfxFrameData d{};
    // Locks the second of the two frames, so a handle other than the first is checked too.
    ASSERT_EQ(frames.LockFrame(rs.mids[1], &d), MFX_ERR_NONE);
    EXPECT_EQ(d.Pitch, c.pitch);
    const bool rgb = c.fourcc == MFX_FOURCC_RGB3 || c.fourcc == MFX_FOURCC_RGB4;
    // For RGB the lowest address is B, with R two bytes further on, so starting from Y's slot
    // would miss the plane's beginning.
    mfxU8* first = rgb ? d.B : d.Y;  // R shares Y's slot
    EXPECT_EQ(reinterpret_cast<uintptr_t>(first) % 32, 0u);
    if (rgb) EXPECT_EQ(d.R, d.B + 2);
    // The last byte of the planes is writable (ASan checks the block's size).
    first[c.plane_bytes - 1] = 0xAB;
    if (c.fourcc == MFX_FOURCC_NV12) {
      // The chroma offset uses the height rounded up to 32. The heights here, 1088 and 480, are
      // already multiples, so it equals pitch * height.
      EXPECT_EQ(d.UV, d.Y + size_t{c.pitch} * ((c.height + 31) & ~31));
      EXPECT_EQ(d.V, d.UV + 1);
    }
    // YV12 stores V before U: at 64x64 the V plane takes 32 * 32 = 1024 bytes and U follows
    // directly.
    if (c.fourcc == MFX_FOURCC_YV12) EXPECT_EQ(d.U, d.V + (c.pitch / 2) * (c.height / 2));
    ASSERT_EQ(frames.UnlockFrame(rs.mids[1], &d), MFX_ERR_NONE);
    // Unlocking clears the pointers, so a later use of them cannot quietly reach the frame's
    // memory.
    EXPECT_EQ(d.Y, nullptr);
    EXPECT_EQ(d.UV, nullptr);
    EXPECT_EQ(d.V, nullptr);
    EXPECT_EQ(d.Pitch, 0);
    if (c.fourcc == MFX_FOURCC_RGB4) EXPECT_NE(d.A, nullptr);  // alpha is left as it was
    EXPECT_EQ(frames.FreeFrames(&rs), MFX_ERR_NONE);
  }
  EXPECT_EQ(buffers.live, 0);
}

TEST_F(AllocatorTest, RefusesBadRequestsAndHandles) {
  mfxFrameAllocResponse rs{};
  mfxFrameAllocRequest rq = Request(MFX_FOURCC_NV12, 64, 64, 0);
  EXPECT_EQ(frames.AllocFrames(&rq, &rs), MFX_ERR_MEMORY_ALLOC);  // no frames suggested
  EXPECT_EQ(frames.AllocFrames(nullptr, &rs), MFX_ERR_MEMORY_ALLOC);
  rq = Request(MFX_FOURCC_NV12, 64, 64, 1, MFX_MEMTYPE_SYSTEM_MEMORY);  // no component
  EXPECT_EQ(frames.AllocFrames(&rq, &rs), MFX_ERR_UNSUPPORTED);
  rq = Request(MFX_FOURCC_NV12, 64, 64, 1, MFX_MEMTYPE_FROM_ENCODE);  // not system memory
  EXPECT_EQ(frames.AllocFrames(&rq, &rs), MFX_ERR_UNSUPPORTED);
  // The memory type is the valid default here, so the refusal is due to the pixel format alone.
  rq = Request(MFX_FOURCC_P010, 64, 64, 1);
  EXPECT_EQ(frames.AllocFrames(&rq, &rs), MFX_ERR_UNSUPPORTED);
  mfxHDL handle = nullptr;
  EXPECT_EQ(frames.GetFrameHDL(nullptr, &handle), MFX_ERR_UNSUPPORTED);
  EXPECT_EQ(frames.FreeFrames(nullptr), MFX_ERR_INVALID_HANDLE);
  EXPECT_EQ(frames.FreeFrames(&rs), MFX_ERR_INVALID_HANDLE);  // never handed out

  // A block whose header was overwritten is not a frame.
  rq = Request(MFX_FOURCC_NV12, 64, 64, 1);
  ASSERT_EQ(frames.AllocFrames(&rq, &rs), MFX_ERR_NONE);
  mfxU8* data = nullptr;
  // A frame's handle is also a handle of the buffer layer, where locking it gives the start of the
  // block with the frame header.
  ASSERT_EQ(buffers.LockBuffer(rs.mids[0], &data), MFX_ERR_NONE);
  // Flipping all bits changes the byte whatever it holds, and the same XOR further down restores
  // it before the frame is freed.
  data[0] ^= 0xFF;
  mfxFrameData d{};
  EXPECT_EQ(frames.LockFrame(rs.mids[0], &d), MFX_ERR_INVALID_HANDLE);
  EXPECT_EQ(d.Y, nullptr);
  // The header is still damaged here, so this result shows that the missing output struct is
  // reported ahead of the bad handle.
  EXPECT_EQ(frames.LockFrame(rs.mids[0], nullptr), MFX_ERR_NULL_PTR);
  EXPECT_EQ(frames.LockFrame(nullptr, &d), MFX_ERR_INVALID_HANDLE);
  data[0] ^= 0xFF;
  EXPECT_EQ(frames.FreeFrames(&rs), MFX_ERR_NONE);

  // The buffer layer's own checks.
  mfxMemId mid = nullptr;
  EXPECT_EQ(buffers.AllocBuffer(16, MFX_MEMTYPE_SYSTEM_MEMORY, nullptr), MFX_ERR_NULL_PTR);
  EXPECT_EQ(buffers.AllocBuffer(16, MFX_MEMTYPE_FROM_DECODE, &mid), MFX_ERR_UNSUPPORTED);
  EXPECT_EQ(buffers.LockBuffer(nullptr, &data), MFX_ERR_INVALID_HANDLE);
  EXPECT_EQ(buffers.UnlockBuffer(nullptr), MFX_ERR_INVALID_HANDLE);
  EXPECT_EQ(buffers.FreeBuffer(nullptr), MFX_ERR_INVALID_HANDLE);
}

TEST(AllocatorLifecycle, InitAndCallbackTable) {
  SysMemFrameAllocator frames;
  mfxFrameData d{};
  // The handle is null as well, but the missing Init is what gets reported.
  EXPECT_EQ(frames.LockFrame(nullptr, &d), MFX_ERR_NOT_INITIALIZED);
  EXPECT_EQ(frames.UnlockFrame(nullptr, &d), MFX_ERR_NOT_INITIALIZED);
  mfxAllocatorParams other;
  // Init needs the derived parameter type and refuses the plain base. The failed attempt does not
  // prevent the next Init from succeeding.
  EXPECT_EQ(frames.Init(&other), MFX_ERR_NOT_INITIALIZED);
  ASSERT_EQ(frames.Init(nullptr), MFX_ERR_NONE);  // makes its own buffer allocator

  // The SDK calls through the C table.
  mfxFrameAllocator* table = &frames;
  mfxFrameAllocRequest rq = Request(MFX_FOURCC_NV12, 32, 32, 3);
  mfxFrameAllocResponse rs{};
  ASSERT_EQ(table->Alloc(table->pthis, &rq, &rs), MFX_ERR_NONE);
  EXPECT_EQ(table->Lock(table->pthis, rs.mids[2], &d), MFX_ERR_NONE);
  EXPECT_EQ(table->Unlock(table->pthis, rs.mids[2], &d), MFX_ERR_NONE);
  // A null pthis is refused without touching rs, which still describes the three frames that the
  // next call frees.
  EXPECT_EQ(table->Alloc(nullptr, &rq, &rs), MFX_ERR_MEMORY_ALLOC);
  EXPECT_EQ(table->Free(table->pthis, &rs), MFX_ERR_NONE);
  // Close (and the destructor) release what is still out.
  ASSERT_EQ(table->Alloc(table->pthis, &rq, &rs), MFX_ERR_NONE);
}

TEST_F(AllocatorTest, DecodersShareAPoolOfTheirCropSize) {
  // The tests above leave out the external-frame flag; with it, equal decoder requests are served
  // from one pool.
  const mfxU16 external =
      MFX_MEMTYPE_EXTERNAL_FRAME | MFX_MEMTYPE_FROM_DECODE | MFX_MEMTYPE_SYSTEM_MEMORY;
  mfxFrameAllocRequest rq = Request(MFX_FOURCC_NV12, 64, 64, 4, external);
  mfxFrameAllocResponse first{}, second{}, other{};
  ASSERT_EQ(frames.AllocFrames(&rq, &first), MFX_ERR_NONE);
  // The same request yields the same handles, so four buffers stay alive instead of eight.
  ASSERT_EQ(frames.AllocFrames(&rq, &second), MFX_ERR_NONE);
  EXPECT_EQ(second.mids[0], first.mids[0]);
  EXPECT_EQ(buffers.live, 4);
  // A larger minimum than the shared pool has cannot be met from it.
  mfxFrameAllocRequest bigger = rq;
  bigger.NumFrameMin = 5;
  EXPECT_EQ(frames.AllocFrames(&bigger, &other), MFX_ERR_MEMORY_ALLOC);
  // Another crop size gets a pool of its own.
  mfxFrameAllocRequest cropped = rq;
  cropped.Info.CropH = 60;
  ASSERT_EQ(frames.AllocFrames(&cropped, &other), MFX_ERR_NONE);
  EXPECT_EQ(buffers.live, 8);
  // Each successful AllocFrames needs its own FreeFrames. The first one only drops a share; the
  // second returns the four buffers, and a third finds no such pool.
  EXPECT_EQ(frames.FreeFrames(&first), MFX_ERR_NONE);
  EXPECT_EQ(buffers.live, 8);  // still shared
  EXPECT_EQ(frames.FreeFrames(&second), MFX_ERR_NONE);
  EXPECT_EQ(buffers.live, 4);
  EXPECT_EQ(frames.FreeFrames(&second), MFX_ERR_INVALID_HANDLE);
  // The pool with the other crop size was never freed, so Close has to return its four buffers.
  EXPECT_EQ(frames.Close(), MFX_ERR_NONE);
  EXPECT_EQ(buffers.live, 0);
}

TEST_F(AllocatorTest, PartialPoolIsReleasedWhole) {
  // Five frames are wanted and three can be made. That is below the minimum of 4, so the call
  // fails; with a minimum of 2 the same three are accepted and reported in NumFrameActual.
  buffers.limit = 3;
  mfxFrameAllocRequest rq = Request(MFX_FOURCC_NV12, 64, 64, 5);
  rq.NumFrameMin = 4;
  mfxFrameAllocResponse rs{};
  EXPECT_EQ(frames.AllocFrames(&rq, &rs), MFX_ERR_MEMORY_ALLOC);
  EXPECT_EQ(buffers.live, 0);  // the three made frames went back
  rq.NumFrameMin = 2;
  ASSERT_EQ(frames.AllocFrames(&rq, &rs), MFX_ERR_NONE);
  EXPECT_EQ(rs.NumFrameActual, 3);
  EXPECT_EQ(frames.FreeFrames(&rs), MFX_ERR_NONE);
  EXPECT_EQ(buffers.live, 0);
}

}  // namespace
}  // namespace mvccore
