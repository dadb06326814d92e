// Decodes a Blu-ray 3D title's two elementary streams (base view AVC, dependent view MVC)
// through the SDK: the two files are interleaved access unit by access unit into one
// bitstream, and decoded frames come out one at a time tagged with their view.
#pragma once

#include <mfx/mfxvideo.h>
// After the structures it extends.
#include <mfx/mfxmvc.h>

#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>

#include "mvccore/sysmem_allocator.h"

namespace mvccore {

inline constexpr uint32_t kReadBufferBytes = 3840000;
inline constexpr const char* kHeaderMessage = "Lunevault: Invalid or not suported stream header";

// Reports an unrecoverable failure; it is not expected to return. Should it return, the core
// throws FatalError so that nothing runs on after a failure.
using FatalErrorHandler = std::function<void(const std::string& message)>;

struct FatalError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// A byte buffer aligned to 32 bytes, allocated once.
struct AlignedFree {
  void operator()(uint8_t* p) const;
};
using AlignedBuffer = std::unique_ptr<uint8_t, AlignedFree>;
AlignedBuffer AllocateAligned(size_t bytes);

// Opens a session on the hardware runtime when a trial session there succeeds, else on the
// software one; false when neither opens. Decoder and encoder choose their runtime alike.
bool OpenSession(mfxU16 api_major, mfxU16 api_minor, mfxSession* session);

// Index of the first 00 00 00 01 at or after `start` whose next byte has NAL type `nal_type`
// (low five bits), searched while i + 4 < fill; npos when there is none.
inline constexpr uint32_t kNotFound = UINT32_MAX;
uint32_t FindStartCode(const uint8_t* data, uint32_t fill, uint32_t start, int nal_type);

class MvcDecodeCore {
 public:
  // `prefix` goes before every message but the header message, which carries its own
  // ("" for Velkan, which adds its name when printing; "Lunevault: " for the plug-in).
  MvcDecodeCore(FatalErrorHandler on_fatal, std::string prefix);
  ~MvcDecodeCore();
  MvcDecodeCore(const MvcDecodeCore&) = delete;
  MvcDecodeCore& operator=(const MvcDecodeCore&) = delete;

  // Opening, in the steps a caller may check its other arguments between.
  void OpenAvc(const std::string& path);
  void OpenMvc(const std::string& path);
  void ReadFirstBlocks();
  // With an empty MVC path: single-stream mode (the source plug-in's), one file of AVC,
  // MPEG-2 or VC-1, nothing read yet.
  void Open(const std::string& avc_path, const std::string& mvc_path);
  // The source plug-in also has the decoder check the parsed parameters before Init.
  void CheckParameters() { check_parameters_ = true; }

  void InitSession(mfxU16 api_major, mfxU16 api_minor);
  // `view`: the view a single-stream caller wants; other than 0 reads the MVC header.
  void ParseHeader(int view = 0);
  void InitDecoder();
  // The next decoded frame (valid until the next call), or nullptr when none is left.
  mfxFrameSurface1* DecodeNextFrame();
  void Close();

  mfxSession session() const { return session_; }
  const mfxVideoParam& params() const { return params_; }
  const mfxFrameAllocRequest& request() const { return request_; }
  // Stops feeding: the decoder gives out what it holds, then nothing more.
  void StartDrain() { bitstream_ptr_ = nullptr; }
  bool draining() const { return bitstream_ptr_ == nullptr; }

  // Feeding, exposed for tests: compaction, then one access unit of each view.
  void CompactBitstream();
  void FeedPair();
  mfxBitstream& bitstream() { return bitstream_; }
  bool end_of_input() const { return end_of_input_; }

 private:
  struct View {
    std::FILE* file = nullptr;
    AlignedBuffer data;
    uint32_t fill = 0;
    uint32_t position = 0;
  };
  [[noreturn]] void Fail(const std::string& message);
  [[noreturn]] void FailHeader();
  void FeedView(View& view, int nal_type, uint32_t skip);
  void OpenSingle(const std::string& path);
  bool ReadMore();  // single-stream feeding: more of the file into the bitstream's free part
  void Rewind();
  void Append(const uint8_t* data, uint32_t size);
  void AllocateMvcArrays();
  mfxFrameSurface1* FreeSurface();

  FatalErrorHandler on_fatal_;
  std::string prefix_;
  View avc_, mvc_;
  bool end_of_input_ = false;
  bool single_ = false;
  bool check_parameters_ = false;
  mfxBitstream bitstream_{};
  AlignedBuffer bitstream_data_;
  mfxBitstream* bitstream_ptr_ = nullptr;
  mfxSession session_ = nullptr;
  bool decoder_created_ = false;
  mfxVideoParam params_{};
  mfxExtMVCSeqDesc mvc_desc_{};
  mfxExtBuffer* ext_params_[1] = {nullptr};
  mfxFrameAllocRequest request_{};
  std::unique_ptr<SysMemFrameAllocator> allocator_;
  mfxFrameAllocResponse response_{};
  std::unique_ptr<mfxFrameSurface1[]> surfaces_;
  mfxU16 surface_count_ = 0;
};

}  // namespace mvccore
