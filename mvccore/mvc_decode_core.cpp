/*
 * Decodes stereo H.264 from two files, or a single stream from one, through the Media SDK C API.
 * The order is Open, InitSession, ParseHeader, InitDecoder, then DecodeNextFrame until it returns
 * null; Close also runs from the destructor. Both header parsing and decoding consume bitstream_
 * and refill it when the SDK asks for more data: two files are interleaved one access unit per
 * view, a single file is read in blocks. Once end_of_input_ is set nothing more is read, and
 * failures surface as a thrown FatalError.
 */
#include "mvccore/mvc_decode_core.h"

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <new>
#include <thread>

namespace mvccore {

void AlignedFree::operator()(uint8_t* p) const {
  std::free(p);
}

// aligned_alloc wants a size that is a multiple of the alignment, so the size is rounded up to 32:
// 33 becomes 64, while 64 stays 64. The result is null on failure, which callers must test.
AlignedBuffer AllocateAligned(size_t bytes) {
  return AlignedBuffer(static_cast<uint8_t*>(std::aligned_alloc(32, (bytes + 31) & ~size_t{31})));
}

// A trial session finds out whether hardware is available and is closed at once; the real session
// is then opened with the implementation that was chosen. On failure the session is null.
bool OpenSession(mfxU16 api_major, mfxU16 api_minor, mfxSession* session) {
  mfxVersion version{};
  version.Major = api_major;
  version.Minor = api_minor;
  mfxSession trial = nullptr;
  mfxIMPL impl = MFX_IMPL_SOFTWARE;
  if (MFXInit(MFX_IMPL_HARDWARE_ANY, &version, &trial) == MFX_ERR_NONE) {
    MFXClose(trial);
    impl = MFX_IMPL_HARDWARE_ANY;
  }
  if (MFXInit(impl, &version, session) == MFX_ERR_NONE) return true;
  *session = nullptr;
  return false;
}

// Returns the offset of the first zero of a four-byte start code whose NAL type matches, or
// kNotFound. The type is the low five bits of the header byte, so 0x09 and 0x69 both count as type
// 9. A three-byte start code with no zero before it does not match.
uint32_t FindStartCode(const uint8_t* data, uint32_t fill, uint32_t start, int nal_type) {
  // i + 4 < fill keeps the type byte inside the buffer, also when fill is below 4.
  for (uint32_t i = start; uint64_t{i} + 4 < fill; ++i) {
    if (data[i] == 0 && data[i + 1] == 0 && data[i + 2] == 0 && data[i + 3] == 1 &&
        (data[i + 4] & 0x1F) == nal_type)
      return i;
  }
  return kNotFound;
}

MvcDecodeCore::MvcDecodeCore(FatalErrorHandler on_fatal, std::string prefix)
    : on_fatal_(std::move(on_fatal)), prefix_(std::move(prefix)) {}

MvcDecodeCore::~MvcDecodeCore() {
  Close();
}

// Does not return: the handler, if there is one, sees the prefixed text first, then the same text
// is thrown. Callers rely on this and have no code for carrying on.
void MvcDecodeCore::Fail(const std::string& message) {
  const std::string text = prefix_ + message;
  if (on_fatal_) on_fatal_(text);
  throw FatalError(text);
}

void MvcDecodeCore::FailHeader() {
  if (on_fatal_) on_fatal_(kHeaderMessage);
  throw FatalError(kHeaderMessage);
}

void MvcDecodeCore::OpenAvc(const std::string& path) {
  avc_.file = std::fopen(path.c_str(), "rb");
  if (avc_.file == nullptr) Fail("Can't open Source File AVC");
}

void MvcDecodeCore::OpenMvc(const std::string& path) {
  mvc_.file = std::fopen(path.c_str(), "rb");
  if (mvc_.file == nullptr) Fail("Can't open Source File MVC");
}

void MvcDecodeCore::ReadFirstBlocks() {
  avc_.data = AllocateAligned(kReadBufferBytes);
  if (!avc_.data) Fail("ERROR -> NULL pointer -> DataAVC");
  mvc_.data = AllocateAligned(kReadBufferBytes);
  if (!mvc_.data) Fail("ERROR -> NULL pointer -> DataMVC");
  avc_.fill = static_cast<uint32_t>(std::fread(avc_.data.get(), 1, kReadBufferBytes, avc_.file));
  if (avc_.fill == 0) Fail("Can't read Source File AVC");
  mvc_.fill = static_cast<uint32_t>(std::fread(mvc_.data.get(), 1, kReadBufferBytes, mvc_.file));
  if (mvc_.fill == 0) Fail("Can't read Source File MVC");
  // The combined bitstream's buffer, also allocated once.
  bitstream_data_ = AllocateAligned(kReadBufferBytes);
  if (!bitstream_data_) FailHeader();
  bitstream_.Data = bitstream_data_.get();
  bitstream_.MaxLength = kReadBufferBytes;
  // Type 9 delimits access units in the base view and type 24 in the dependent one. Anything
  // before the first delimiter is skipped, and from here on each position rests on a delimiter.
  avc_.position = FindStartCode(avc_.data.get(), avc_.fill, 0, 9);
  mvc_.position = FindStartCode(mvc_.data.get(), mvc_.fill, 0, 24);
  // A stream that does not begin with its delimiter within the first block is not one the
  // feeding can split: refuse it as a bad header instead of reading from nowhere.
  if (avc_.position == kNotFound || mvc_.position == kNotFound) FailHeader();
}

void MvcDecodeCore::OpenSingle(const std::string& path) {
  single_ = true;
  avc_.file = std::fopen(path.c_str(), "rb");
  if (avc_.file == nullptr) Fail("Can't open Source File");
  bitstream_data_ = AllocateAligned(kReadBufferBytes);
  if (!bitstream_data_) FailHeader();
  bitstream_.Data = bitstream_data_.get();
  bitstream_.MaxLength = kReadBufferBytes;
}

// Appends after the unread bytes. The loops call CompactBitstream first, so that space already
// consumed by the decoder becomes available again.
bool MvcDecodeCore::ReadMore() {
  const uint32_t used = bitstream_.DataOffset + bitstream_.DataLength;
  const size_t got = std::fread(bitstream_.Data + used, 1, bitstream_.MaxLength - used, avc_.file);
  bitstream_.DataLength += static_cast<mfxU32>(got);
  if (got == 0) end_of_input_ = true;
  return got > 0;
}

void MvcDecodeCore::Rewind() {
  std::rewind(avc_.file);
  bitstream_.DataOffset = 0;
  bitstream_.DataLength = 0;
  end_of_input_ = false;
}

void MvcDecodeCore::Open(const std::string& avc_path, const std::string& mvc_path) {
  if (mvc_path.empty()) {
    OpenSingle(avc_path);
    return;
  }
  OpenAvc(avc_path);
  OpenMvc(mvc_path);
  ReadFirstBlocks();
}

void MvcDecodeCore::InitSession(mfxU16 api_major, mfxU16 api_minor) {
  if (!OpenSession(api_major, api_minor, &session_)) Fail("Can't init decoder session");
}

// Copies behind the unread data, so the views lie in the bitstream in the order they were fed.
void MvcDecodeCore::Append(const uint8_t* data, uint32_t size) {
  // An access unit that does not fit the bitstream cannot be decoded: refuse the stream.
  if (size > bitstream_.MaxLength - bitstream_.DataOffset - bitstream_.DataLength) FailHeader();
  std::memcpy(bitstream_.Data + bitstream_.DataOffset + bitstream_.DataLength, data, size);
  bitstream_.DataLength += size;
}

// Appends one access unit, from the current delimiter up to the next, without its first skip
// bytes. With position 100, next delimiter at 900 and skip 5, it copies 795 bytes starting at 105
// and moves position to 900.
void MvcDecodeCore::FeedView(View& v, int nal_type, uint32_t skip) {
  uint8_t* data = v.data.get();
  for (;;) {
    // Starting four bytes further on keeps the search from finding the current delimiter again.
    const uint32_t next = FindStartCode(data, v.fill, v.position + 4, nal_type);
    if (next != kNotFound && next > 0) {
      if (v.position + skip <= next) Append(data + v.position + skip, next - v.position - skip);
      v.position = next;
      return;
    }
    // The unit runs past the loaded data: its beginning moves to the front of the buffer, the rest
    // is filled from the file, and the search is repeated.
    const uint32_t remaining = v.fill - v.position;
    std::memmove(data, data + v.position, remaining);
    v.position = 0;
    v.fill = remaining;
    // A full buffer without a next delimiter holds an access unit larger than the buffer.
    if (remaining == kReadBufferBytes) FailHeader();
    const size_t got = std::fread(data + remaining, 1, kReadBufferBytes - remaining, v.file);
    if (got == 0) {
      // The last unit has no delimiter after it, so everything left belongs to it.
      if (remaining > skip) Append(data + skip, remaining - skip);
      v.position = v.fill;  // nothing of this view is left
      end_of_input_ = true;
      return;
    }
    v.fill += static_cast<uint32_t>(got);
  }
}

// Moves the unread bytes to the front: with offset 300 and length 50, bytes 300 to 349 become 0 to
// 49. The ranges can overlap, hence memmove.
void MvcDecodeCore::CompactBitstream() {
  std::memmove(bitstream_.Data, bitstream_.Data + bitstream_.DataOffset, bitstream_.DataLength);
  bitstream_.DataOffset = 0;
}

void MvcDecodeCore::FeedPair() {
  // The base view goes first, so each pair forms one access unit with the dependent view behind
  // it.
  FeedView(avc_, 9, 0);
  // The dependent view's access unit follows without the start code and header byte of its
  // delimiter.
  FeedView(mvc_, 24, 5);
}

// Relies on the counts DecodeHeader has just stored in mvc_desc_. The arrays start zeroed and
// belong to this object until Close deletes them.
void MvcDecodeCore::AllocateMvcArrays() {
  mvc_desc_.View = new (std::nothrow) mfxMVCViewDependency[mvc_desc_.NumView]();
  mvc_desc_.ViewId = new (std::nothrow) mfxU16[mvc_desc_.NumViewId]();
  mvc_desc_.OP = new (std::nothrow) mfxMVCOperationPoint[mvc_desc_.NumOP]();
  if (mvc_desc_.View == nullptr || mvc_desc_.ViewId == nullptr || mvc_desc_.OP == nullptr)
    FailHeader();
  // The Alloc counts tell the SDK how many entries each array can hold.
  mvc_desc_.NumViewAlloc = mvc_desc_.NumView;
  mvc_desc_.NumViewIdAlloc = mvc_desc_.NumViewId;
  mvc_desc_.NumOPAlloc = mvc_desc_.NumOP;
}

// Starts from an empty bitstream, so Open must already have allocated its buffer. The view
// argument matters only for a single file, where 0 asks for the base view alone.
void MvcDecodeCore::ParseHeader(int view) {
  params_ = {};
  bitstream_ = {};
  params_.IOPattern = MFX_IOPATTERN_OUT_SYSTEM_MEMORY;
  if (!bitstream_data_) FailHeader();
  bitstream_.Data = bitstream_data_.get();
  bitstream_.MaxLength = kReadBufferBytes;
  bitstream_ptr_ = &bitstream_;
  decoder_created_ = true;  // the C API's decoder lives in the session
  if (single_ && view == 0) {
    // One stream and its base view only: the first codec whose header parses.
    for (mfxU32 codec : {MFX_CODEC_AVC, MFX_CODEC_MPEG2, MFX_CODEC_VC1}) {
      params_.mfx = {};
      params_.mfx.CodecId = codec;
      // Each attempt begins again at the top of the file, because the previous one may have
      // consumed data.
      Rewind();
      ReadMore();
      if (MFXVideoDECODE_DecodeHeader(session_, &bitstream_, &params_) == MFX_ERR_NONE) return;
    }
    params_.mfx = {};
    Rewind();
  }
  params_.mfx.CodecId = MFX_CODEC_AVC;
  mvc_desc_ = {};
  mvc_desc_.Header.BufferId = MFX_EXTBUFF_MVC_SEQ_DESC;
  mvc_desc_.Header.BufferSz = sizeof(mfxExtMVCSeqDesc);
  ext_params_[0] = &mvc_desc_.Header;
  params_.ExtParam = ext_params_;
  params_.NumExtParam = 1;
  // Starting with this status makes the first pass load data before any parsing.
  mfxStatus status = MFX_ERR_MORE_DATA;
  for (;;) {
    if (status == MFX_ERR_MORE_DATA) {
      CompactBitstream();
      if (end_of_input_) FailHeader();
      if (single_) {
        if (!ReadMore()) FailHeader();
      } else {
        FeedPair();
      }
    }
    status = MFXVideoDECODE_DecodeHeader(session_, &bitstream_, &params_);
    // mvc_desc_ has no arrays yet, so this status is the expected success: the MVC header was
    // found and its counts are known. Even MFX_ERR_NONE is refused below, since it brings no such
    // description.
    if (status == MFX_ERR_NOT_ENOUGH_BUFFER) {
      AllocateMvcArrays();
      return;
    }
    if (status != MFX_ERR_MORE_DATA) FailHeader();
  }
}

void MvcDecodeCore::InitDecoder() {
  if (check_parameters_) {
    mfxVideoParam checked = params_;
    // Positive statuses are warnings, so only negative ones count as failure, here and in the
    // calls below.
    if (MFXVideoDECODE_Query(session_, &params_, &checked) < MFX_ERR_NONE)
      Fail("Invalid or not suported stream params");
  }
  request_ = {};
  if (MFXVideoDECODE_QueryIOSurf(session_, &params_, &request_) < MFX_ERR_NONE)
    Fail("ERROR -> QueryIOSurf");
  allocator_.reset(new (std::nothrow) SysMemFrameAllocator);
  if (!allocator_) Fail("ERROR -> NULL pointer -> m_pSysMemFrameAllocator");
  if (allocator_->Init(nullptr) != MFX_ERR_NONE) Fail("ERROR -> FrameAllocator->Init");
  response_ = {};
  if (allocator_->AllocFrames(&request_, &response_) != MFX_ERR_NONE) Fail("ERROR -> AllocFrames");
  surfaces_.reset(new (std::nothrow) mfxFrameSurface1[response_.NumFrameActual]());
  if (!surfaces_) Fail("ERROR -> NULL pointer -> m_pmfxSurfaces");
  surface_count_ = response_.NumFrameActual;
  // Every surface keeps its memory locked from here on, so its Data pointers stay valid while
  // decoding.
  for (mfxU16 k = 0; k < surface_count_; ++k) {
    surfaces_[k].Info = request_.Info;
    if (allocator_->LockFrame(response_.mids[k], &surfaces_[k].Data) != MFX_ERR_NONE)
      Fail("ERROR -> LockFrames");
  }
  if (MFXVideoDECODE_Init(session_, &params_) < MFX_ERR_NONE) Fail("Can't init decoder");
}

// The decoder raises Data.Locked while it still needs a surface, so only those at zero may be
// overwritten.
mfxFrameSurface1* MvcDecodeCore::FreeSurface() {
  for (mfxU16 k = 0; k < surface_count_; ++k)
    if (surfaces_[k].Data.Locked == 0) return &surfaces_[k];
  Fail("ERROR -> GetFreeFrameSurface() -> No free frame surfaces");
}

// Returns the next picture, or null once the stream is drained. The surface still belongs to this
// object and may be picked as the work surface by the next call, so the caller must finish with it
// before then.
mfxFrameSurface1* MvcDecodeCore::DecodeNextFrame() {
  for (;;) {
    mfxFrameSurface1* work = FreeSurface();
    mfxFrameSurface1* out = nullptr;
    mfxSyncPoint sync = nullptr;
    const mfxStatus st =
        MFXVideoDECODE_DecodeFrameAsync(session_, bitstream_ptr_, work, &out, &sync);
    if (st == MFX_ERR_NONE) {
      MFXVideoCORE_SyncOperation(session_, sync, 1000);
      return out;
    }
    if (st == MFX_WRN_DEVICE_BUSY) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    } else if (st == MFX_ERR_MORE_DATA) {
      // More data requested while already draining means no picture is left.
      if (bitstream_ptr_ == nullptr) return nullptr;
      CompactBitstream();
      if (end_of_input_) {
        // A null bitstream tells the decoder that the input has ended and makes it hand out its
        // buffered pictures.
        bitstream_ptr_ = nullptr;
      } else if (single_) {
        if (!ReadMore()) bitstream_ptr_ = nullptr;
      } else {
        FeedPair();
      }
    } else if (st < MFX_ERR_NONE && st != MFX_ERR_MORE_SURFACE) {
      Fail("ERROR -> DecodeFrameAsync returns error = " + std::to_string(st));
    }
  }
}

// May be called repeatedly, as everything released is also cleared. The decoder is closed before
// the surfaces it works on are freed, and the frames go before the allocator that made them.
void MvcDecodeCore::Close() {
  for (View* v : {&avc_, &mvc_}) {
    if (v->file != nullptr) std::fclose(v->file);
    v->file = nullptr;
  }
  if (decoder_created_ && session_ != nullptr) MFXVideoDECODE_Close(session_);
  decoder_created_ = false;
  if (surfaces_ && allocator_) allocator_->FreeFrames(&response_);
  surfaces_.reset();
  surface_count_ = 0;
  allocator_.reset();
  if (session_ != nullptr) MFXClose(session_);
  session_ = nullptr;
  bitstream_data_.reset();
  avc_.data.reset();
  mvc_.data.reset();
  delete[] mvc_desc_.View;
  delete[] mvc_desc_.ViewId;
  delete[] mvc_desc_.OP;
  mvc_desc_.View = nullptr;
  mvc_desc_.ViewId = nullptr;
  mvc_desc_.OP = nullptr;
}

}  // namespace mvccore
