// Velkan's encoding side: a second SDK session whose encoder turns the decoded frames of both
// views back into one MVC stream within the Blu-ray 3D limits.
#pragma once

#include <mfx/mfxvideo.h>
// After the structures it extends.
#include <mfx/mfxmvc.h>

#include <cstdint>
#include <memory>
#include <string>

#include "mvccore/mvc_decode_core.h"
#include "mvccore/sysmem_allocator.h"

namespace velkan {

struct EncoderSettings {
  int target_kbps = 0;
  int target_usage = 4;
  int max_kbps = 60000;
  int buffer_kbit = 30000;
};

// The encode parameters for the decoder's frame info (every member a pure function of the
// settings, so tests check them without a session).
struct EncodeParameters {
  mfxVideoParam params{};
  mfxExtMVCSeqDesc mvc{};
  mfxExtCodingOption options{};
  mfxExtBuffer* ext[2] = {nullptr, nullptr};
};
void BuildEncodeParameters(const mfxFrameInfo& decoded, const EncoderSettings& s,
                           EncodeParameters* out);
// The output buffer holds (buffer_size / 8) · 3072 bytes.
inline uint32_t OutputBufferBytes(int buffer_kbit) {
  return static_cast<uint32_t>(buffer_kbit / 8) * 3072u;
}
std::string TargetBlock(const mfxVideoParam& p);

class StereoEncoder {
 public:
  StereoEncoder() = default;
  ~StereoEncoder() { Close(); }
  StereoEncoder(const StereoEncoder&) = delete;
  StereoEncoder& operator=(const StereoEncoder&) = delete;

  // Prints the encoder info and target block to stdout; throws mvccore::FatalError.
  void Init(const mfxVideoParam& decoded, const EncoderSettings& settings);
  void Close();

  mfxSession session() const { return session_; }
  mfxBitstream& output() { return output_; }
  // The first surface the encoder does not hold, or nullptr.
  mfxFrameSurface1* FreeSurface();

 private:
  mfxSession session_ = nullptr;
  bool encoder_created_ = false;
  EncodeParameters parameters_;
  mfxBitstream output_{};
  mvccore::AlignedBuffer output_data_;
  std::unique_ptr<mvccore::SysMemFrameAllocator> allocator_;
  mfxFrameAllocResponse response_{};
  std::unique_ptr<mfxFrameSurface1[]> surfaces_;
  mfxU16 surface_count_ = 0;
};

const char* ImplementationName(mfxIMPL impl);

}  // namespace velkan
