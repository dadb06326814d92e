/*
 * Sets up and tears down the media SDK session that encodes two views into one AVC Stereo High
 * stream. Init opens the session, prepares the output buffer and parameters, asks the SDK how many
 * surfaces it needs, allocates them and only then starts the encoder. The caller fills surfaces
 * taken from FreeSurface, submits them itself and empties the output buffer. A failing step throws
 * FatalError and leaves what was already acquired for Close to release.
 */
#include "velkan/stereo_encoder.h"

#include <cstdarg>
#include <cstdio>
#include <new>

namespace velkan {
namespace {

[[noreturn]] void Fail(const std::string& message) {
  throw mvccore::FatalError(message);
}

std::string Format(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string Format(const char* format, ...) {
  char buffer[512];
  va_list args;
  va_start(args, format);
  std::vsnprintf(buffer, sizeof buffer, format, args);
  va_end(args);
  return buffer;
}

}  // namespace

const char* ImplementationName(mfxIMPL impl) {
  // Only the low byte names the implementation. Higher bits carry the acceleration mode, so 0x0302
  // still gives "HW".
  switch (impl & 0xFF) {
    case 1:
      return "SW";
    case 2:
      return "HW";
    default:
      return "";
  }
}

void BuildEncodeParameters(const mfxFrameInfo& decoded, const EncoderSettings& s,
                           EncodeParameters* out) {
  *out = {};
  // The SDK recognises an extension buffer by the id and size in its header, so both must be set
  // on each one.
  out->mvc.Header.BufferId = MFX_EXTBUFF_MVC_SEQ_DESC;
  out->mvc.Header.BufferSz = sizeof(mfxExtMVCSeqDesc);
  out->mvc.NumView = 2;
  mfxExtCodingOption& co = out->options;
  co.Header.BufferId = MFX_EXTBUFF_CODING_OPTION;
  co.Header.BufferSz = sizeof(mfxExtCodingOption);
  co.EndOfSequence = MFX_CODINGOPTION_ON;
  co.CAVLC = MFX_CODINGOPTION_OFF;
  co.RecoveryPointSEI = MFX_CODINGOPTION_OFF;
  co.ViewOutput = MFX_CODINGOPTION_ON;
  co.SingleSeiNalUnit = MFX_CODINGOPTION_ON;
  co.RefPicListReordering = MFX_CODINGOPTION_ON;
  co.MVPrecision = MFX_MVPRECISION_QUARTERPEL;
  co.MaxDecFrameBuffering = 16;
  co.AUDelimiter = MFX_CODINGOPTION_ON;
  co.EndOfStream = MFX_CODINGOPTION_ON;
  co.PicTimingSEI = MFX_CODINGOPTION_ON;
  mfxInfoMFX& m = out->params.mfx;
  m.CodecId = MFX_CODEC_AVC;
  m.CodecProfile = MFX_PROFILE_AVC_STEREO_HIGH;
  m.CodecLevel = MFX_LEVEL_AVC_41;
  m.TargetUsage = static_cast<mfxU16>(s.target_usage);
  m.GopPicSize = 24;
  m.GopRefDist = 4;
  m.GopOptFlag = 0;
  m.IdrInterval = 0;
  m.RateControlMethod = MFX_RATECONTROL_VBR;
  // The members are 16-bit: larger values keep their low 16 bits.
  m.BufferSizeInKB = static_cast<mfxU16>(s.buffer_kbit / 8);
  // The initial delay is 90% of the buffer: 30000 Kbits gives 3750 KB and a delay of 3375 KB.
  m.InitialDelayInKB = static_cast<mfxU16>(static_cast<int>((s.buffer_kbit / 8) * 0.9));
  m.TargetKbps = static_cast<mfxU16>(s.target_kbps);
  m.MaxKbps = static_cast<mfxU16>(s.max_kbps);
  m.NumSlice = 6;
  m.NumRefFrame = 4;
  // Size, cropping and frame rate are taken over from the decoded stream, so the output matches
  // the source.
  m.FrameInfo = decoded;
  out->params.IOPattern = MFX_IOPATTERN_IN_SYSTEM_MEMORY;
  out->params.AsyncDepth = 0;
  // These pointers refer to members of *out itself. The structure must stay where it was built: a
  // copy would still point into the original.
  out->ext[0] = &out->mvc.Header;
  out->ext[1] = &out->options.Header;
  out->params.ExtParam = out->ext;
  out->params.NumExtParam = 2;
}

// Reads the built parameters rather than the settings, so it shows rounded values: 30001 Kbits is
// stored as 3750 KB and printed as 30000. Codec, level, profile and "Open" are fixed text and must
// be changed together with BuildEncodeParameters.
std::string TargetBlock(const mfxVideoParam& p) {
  const mfxInfoMFX& m = p.mfx;
  const mfxFrameInfo& fi = m.FrameInfo;
  const double fps = fi.FrameRateExtD != 0 ? double(fi.FrameRateExtN) / fi.FrameRateExtD : 0.0;
  std::string s = "Target Information:\n\n";
  s += Format(" - Resolution:\t%dx%d\n", fi.CropW, fi.CropH);
  s += Format(" - Frame Rate:\t%d/%d (%0.3f fps)\n", int(fi.FrameRateExtN), int(fi.FrameRateExtD),
              fps);
  s += Format(" - Codec:\t%s, Level: %s, Profile: %s\n", "AVC", "4.1", "AVC Stereo High");
  s += Format(" - Num Slice:\t%d\n", m.NumSlice);
  s += Format(" - Num Ref:\t%d\n", m.NumRefFrame);
  s += Format(" - GOP:\t\t%d-%d-%d %s\n", m.GopPicSize, m.GopRefDist, m.IdrInterval, "Open");
  s += Format(" - Buffer Size:\t%d Kbits\n", m.BufferSizeInKB * 8);
  s += Format(" - Max Bitrate:\t%d Kbps\n", m.MaxKbps);
  s += Format(" - Bitrate:\t%d Kbps\n", m.TargetKbps);
  s += Format(" - Tar. Usage:\t%d\n\n", m.TargetUsage);
  return s;
}

void StereoEncoder::Init(const mfxVideoParam& decoded, const EncoderSettings& settings) {
  if (!mvccore::OpenSession(1, 7, &session_)) Fail("Can't init encoder session");
  mfxVersion in_use{};
  mfxIMPL actual = 0;
  MFXQueryVersion(session_, &in_use);
  MFXQueryIMPL(session_, &actual);
  std::printf("Intel Media SDK Encoder Info: API LEVEL %d.%d - %s\n\n", in_use.Major, in_use.Minor,
              ImplementationName(actual));

  output_ = {};
  const uint32_t bytes = OutputBufferBytes(settings.buffer_kbit);
  // A size of 0 still allocates 32 bytes, so a null result can only mean that the allocation
  // failed.
  output_data_ = mvccore::AllocateAligned(bytes == 0 ? 32 : bytes);
  if (!output_data_) Fail("ERROR -> NULL pointer -> m_pMFXVideoENC");
  output_.Data = output_data_.get();
  output_.MaxLength = bytes;
  // Set ahead of MFXVideoENCODE_Init, so Close also calls MFXVideoENCODE_Close if one of the steps
  // in between fails.
  encoder_created_ = true;

  BuildEncodeParameters(decoded.mfx.FrameInfo, settings, &parameters_);
  std::fputs(TargetBlock(parameters_.params).c_str(), stdout);

  mfxFrameAllocRequest request{};
  // SDK warnings are positive and errors negative, so this comparison lets warnings pass.
  if (MFXVideoENCODE_QueryIOSurf(session_, &parameters_.params, &request) < MFX_ERR_NONE)
    Fail("ERROR -> QueryIOSurf");
  allocator_.reset(new (std::nothrow) mvccore::SysMemFrameAllocator);
  if (!allocator_) Fail("ERROR -> NULL pointer -> m_pSysMemFrameAllocatorENC");
  if (allocator_->Init(nullptr) != MFX_ERR_NONE) Fail("ERROR -> FrameAllocatorENC->Init");
  response_ = {};
  if (allocator_->AllocFrames(&request, &response_) != MFX_ERR_NONE)
    Fail("ERROR -> AllocFramesENC");
  // The trailing parentheses zero the array, so each surface starts with a Locked count of 0 and
  // counts as free.
  surfaces_.reset(new (std::nothrow) mfxFrameSurface1[response_.NumFrameActual]());
  if (!surfaces_) Fail("ERROR -> NULL pointer -> m_pmfxSurfacesENC");
  surface_count_ = response_.NumFrameActual;
  for (mfxU16 k = 0; k < surface_count_; ++k) {
    surfaces_[k].Info = request.Info;
    // Fills in the plane pointers and pitch that Run::Loop copies into. The frames stay locked for
    // the whole run.
    if (allocator_->LockFrame(response_.mids[k], &surfaces_[k].Data) != MFX_ERR_NONE)
      Fail("ERROR -> LockFramesENC");
  }
  if (MFXVideoENCODE_Init(session_, &parameters_.params) < MFX_ERR_NONE) Fail("Can't init encoder");
}

// The SDK raises Locked while it still uses a surface. Nothing is reserved here, so calling twice
// without submitting returns the same surface.
mfxFrameSurface1* StereoEncoder::FreeSurface() {
  for (mfxU16 k = 0; k < surface_count_; ++k)
    if (surfaces_[k].Data.Locked == 0) return &surfaces_[k];
  return nullptr;
}

// The encoder is closed before its surfaces are freed, since it may still refer to them, and the
// frames go back before their allocator is destroyed. Each step checks and then clears its state,
// so this also works after a partly failed Init or when called again.
void StereoEncoder::Close() {
  if (encoder_created_ && session_ != nullptr) MFXVideoENCODE_Close(session_);
  encoder_created_ = false;
  if (surfaces_ && allocator_) allocator_->FreeFrames(&response_);
  surfaces_.reset();
  surface_count_ = 0;
  allocator_.reset();
  if (session_ != nullptr) MFXClose(session_);
  session_ = nullptr;
  output_data_.reset();
  output_ = {};
}

}  // namespace velkan
