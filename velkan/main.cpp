// Velkan: re-encodes a Blu-ray 3D title's two views (base AVC and dependent MVC elementary
// streams) into one MVC stream through the media SDK.
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>

#include "mvccore/mvc_decode_core.h"
#include "velkan/command_line.h"
#include "velkan/progress.h"
#include "velkan/stereo_encoder.h"

namespace {

using mvccore::FatalError;
namespace fs = std::filesystem;

// The output is written under a temporary name and renamed when complete, so a failed or
// stopped run never leaves a truncated file that looks like a result.
char g_partial_path[4096] = "";

// Runs as a signal handler, so it limits itself to unlink and _exit, which are async-signal-safe;
// no destructors run and stdio is not flushed. An empty path means there is no partial file to
// delete. Status 255 is also what a shell sees when Run::Main returns -1.
void RemovePartialAndExit(int) {
  if (g_partial_path[0] != '\0') ::unlink(g_partial_path);
  ::_exit(255);
}

// The value wraps after about 49.7 days. Callers only subtract two readings as uint32_t, which
// stays correct across one wrap.
uint32_t TickMs() {
  return static_cast<uint32_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                   std::chrono::steady_clock::now().time_since_epoch())
                                   .count());
}

// Opens a short-lived session just to learn its version. Asking for 1.0 as the minimum lets older
// implementations answer too; if the session or the query fails, the result stays 0.0.
mfxVersion TrialVersion(mfxIMPL impl) {
  mfxVersion wanted{};
  wanted.Major = 1;
  wanted.Minor = 0;
  mfxSession session = nullptr;
  mfxVersion got{};
  if (MFXInit(impl, &wanted, &session) == MFX_ERR_NONE) {
    if (MFXQueryVersion(session, &got) != MFX_ERR_NONE) got = {};
    MFXClose(session);
  }
  return got;
}

class Run {
 public:
  int Main(int argc, char** argv);

 private:
  void Start(int argc, char** argv);
  void Loop();
  void WriteOutput();
  void PrintProgress();
  void Cleanup();

  mvccore::MvcDecodeCore core_{nullptr, ""};
  velkan::StereoEncoder encoder_;
  std::FILE* output_ = nullptr;
  std::string target_path_, partial_path_;
  uint32_t frames_ = 0;
  velkan::EncoderSettings settings_;
  // Counts only frames whose ViewId is 1, so the two views of one picture add one, not two, and
  // the total compares directly with frames_.
  uint32_t decoded_pairs_ = 0;
  bool decode_finished_ = false;
  uint32_t encoded_ = 0;
  // 0 while decoded frames are submitted, 1 while the encoder is drained with null surfaces, 2
  // when Loop must end. It never goes backwards.
  int encoder_state_ = 0;
  uint32_t start_tick_ = 0, last_progress_tick_ = 0;
};

void Run::Start(int argc, char** argv) {
  core_.OpenAvc(argv[1]);
  core_.OpenMvc(argv[2]);
  const long frames = velkan::LeadingNumber(argv[3]);
  if (frames <= 0) throw FatalError("ERROR: num_frames parameter not specified");
  frames_ = static_cast<uint32_t>(frames);
  // Paths are made absolute before the working folder changes below.
  target_path_ = fs::absolute(argv[4]).string();
  partial_path_ = target_path_ + ".partial";
  output_ = std::fopen(partial_path_.c_str(), "wb");
  if (output_ == nullptr) throw FatalError("Can't open Output File");
  // Set only after fopen succeeded, so from here on the signal handler has a file to remove.
  std::snprintf(g_partial_path, sizeof g_partial_path, "%s", partial_path_.c_str());
  settings_.target_kbps = static_cast<int>(velkan::LeadingNumber(argv[5]));
  if (settings_.target_kbps == 0) throw FatalError("ERROR: Bitrate parameter not specified");
  settings_.target_usage = static_cast<int>(velkan::LeadingNumber(argv[6]));
  if (settings_.target_usage < 1 || settings_.target_usage > 7)
    throw FatalError("ERROR: Invalid 'target_usage' value (valid range 1-7)");
  // When the optional arguments are left out, the defaults in EncoderSettings stay in force.
  if (argc > 7) settings_.max_kbps = static_cast<int>(velkan::LeadingNumber(argv[7]));
  if (argc > 8) settings_.buffer_kbit = static_cast<int>(velkan::LeadingNumber(argv[8]));

  core_.ReadFirstBlocks();
  std::error_code ec;
  const fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  // Moves to the folder of the executable. A failure is ignored, and the output is unaffected
  // because its path is already absolute.
  if (!ec) fs::current_path(exe.parent_path(), ec);

  core_.InitSession(1, 7);
  mfxVersion version{};
  mfxIMPL impl = 0;
  MFXQueryVersion(core_.session(), &version);
  MFXQueryIMPL(core_.session(), &impl);
  std::printf("Intel Media SDK Decoder Info: API LEVEL %d.%d - %s\n\n", version.Major,
              version.Minor, velkan::ImplementationName(impl));
  // The source details printed below and the encoder setup both read core_.params(), so the header
  // has to be parsed first.
  core_.ParseHeader();
  const mfxFrameInfo& fi = core_.params().mfx.FrameInfo;
  std::printf("Source Information:\n\n");
  std::printf(" - Resolution:\t%dx%d\n", fi.CropW, fi.CropH);
  std::printf(" - Frame Rate:\t%d/%d (%0.3f fps)\n\n", int(fi.FrameRateExtN), int(fi.FrameRateExtD),
              fi.FrameRateExtD != 0 ? double(fi.FrameRateExtN) / fi.FrameRateExtD : 0.0);
  core_.InitDecoder();
  encoder_.Init(core_.params(), settings_);
  std::fflush(stdout);
  // The clock starts after all setup, so initialisation time does not lower the reported frame
  // rate.
  start_tick_ = last_progress_tick_ = TickMs();
}

void Run::WriteOutput() {
  mfxBitstream& bs = encoder_.output();
  if (bs.DataLength > 0 && std::fwrite(bs.Data, 1, bs.DataLength, output_) != bs.DataLength)
    throw FatalError("ERROR -> fwrite output file -> disk full?");
  // Marks the buffer as empty so that the encoder fills it from the front again. Without this the
  // same bytes would be written twice.
  bs.DataLength = 0;
}

void Run::PrintProgress() {
  const uint32_t now = TickMs();
  velkan::ProgressText text = velkan::FormatProgress(encoded_, frames_, now - start_tick_);
  std::fputs(text.line.c_str(), stdout);
  std::fputs(velkan::TitleEscape(text.title).c_str(), stdout);
  // The line ends in a carriage return, not a newline, so a line-buffered terminal might not show
  // it without the flush.
  std::fflush(stdout);
  last_progress_tick_ = now;
}

// Each pass decodes at most one frame, copies it into a free encoder surface and submits it. When
// decoding is finished the passes go on with null surfaces until the encoder has nothing more to
// give. Output collects in the encoder's buffer and reaches the file when that is full, and once
// more after the loop.
void Run::Loop() {
  while (encoder_state_ != 2) {
    mfxFrameSurface1* frame = core_.DecodeNextFrame();
    if (frame != nullptr) {
      if (frame->Info.FrameId.ViewId == 1) ++decoded_pairs_;
      // Running out of input is not the end: the decoder still holds its last pictures,
      // and they are encoded too. Decoding ends at the frame count or when nothing is left.
      if (decoded_pairs_ >= frames_) {
        core_.StartDrain();
        decode_finished_ = true;
      }
    } else {
      decode_finished_ = true;
      // With no frame left to submit, the encoder goes straight to draining.
      if (encoder_state_ == 0) encoder_state_ = 1;
    }

    mfxFrameSurface1* surface = encoder_.FreeSurface();
    if (surface == nullptr)
      throw FatalError("ERROR -> GetFreeFrameSurfaceENC() -> No free frame surfaces");
    if (frame != nullptr) {
      const mfxU16 pitch = surface->Data.Pitch;
      const mfxU16 rows = frame->Info.CropH != 0 ? frame->Info.CropH : frame->Info.Height;
      // Copies the smaller of the two pitches per row, so neither the source row nor the target
      // row is overrun when their padding differs.
      const mfxU16 width = std::min<mfxU16>(pitch, frame->Data.Pitch);
      for (mfxU16 y = 0; y < rows; ++y)
        std::memcpy(surface->Data.Y + size_t{pitch} * y,
                    frame->Data.Y + size_t{frame->Data.Pitch} * y, width);
      // The chroma plane has half as many rows as luma, rounded up: 1080 luma rows give 540, and 5
      // give 3.
      for (mfxU16 y = 0; y < (rows + 1) / 2; ++y)
        std::memcpy(surface->Data.UV + size_t{pitch} * y,
                    frame->Data.UV + size_t{frame->Data.Pitch} * y, width);
      // Tells the encoder which view this surface belongs to.
      surface->Info.FrameId = frame->Info.FrameId;
    }
    // A null surface asks the encoder for pictures it still holds back. A missing frame has
    // already moved encoder_state_ off 0, so null is never passed while it is 0.
    mfxFrameSurface1* submit = encoder_state_ == 0 && frame != nullptr ? surface : nullptr;
    // Repeats the call with the same surface while the device is busy or after the full buffer has
    // been written out, so no frame is skipped.
    for (;;) {
      mfxSyncPoint sync = nullptr;
      const mfxStatus st = MFXVideoENCODE_EncodeFrameAsync(encoder_.session(), nullptr, submit,
                                                           &encoder_.output(), &sync);
      if (st == MFX_ERR_NONE) {
        MFXVideoCORE_SyncOperation(encoder_.session(), sync, 1000);
        ++encoded_;
        // If decoding ended with this frame, the following passes drain the encoder.
        if (decode_finished_ && encoder_state_ == 0) encoder_state_ = 1;
        break;
      }
      if (st == MFX_WRN_DEVICE_BUSY) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      } else if (st == MFX_ERR_MORE_DATA || st == MFX_ERR_MORE_BITSTREAM) {
        // While frames are being fed, these statuses just lead on to the next frame; during
        // draining they end the run.
        if (encoder_state_ != 0) encoder_state_ = 2;
        break;
      } else if (st == MFX_ERR_NOT_ENOUGH_BUFFER) {
        // An empty buffer that is still too small would be asked for again forever.
        if (encoder_.output().DataLength == 0)
          throw FatalError("ERROR -> EncodeFrameAsync returns error = " + std::to_string(st));
        WriteOutput();
      } else if (st < MFX_ERR_NONE) {
        throw FatalError("ERROR -> EncodeFrameAsync returns error = " + std::to_string(st));
      }
    }
    if (TickMs() - last_progress_tick_ > 1000) PrintProgress();
  }
  WriteOutput();
  PrintProgress();
}

// Serves both the success and the failure path, and can run twice when the rename fails; clearing
// output_ prevents a second fclose.
void Run::Cleanup() {
  core_.Close();
  encoder_.Close();
  if (output_ != nullptr) std::fclose(output_);
  output_ = nullptr;
}

int Run::Main(int argc, char** argv) {
  try {
    Start(argc, argv);
    Loop();
    Cleanup();
    std::error_code ec;
    // The file is closed by now, so the final name appears only once the stream is complete. If
    // the rename fails, the throw leads to the handler below, which deletes the partial file.
    fs::rename(partial_path_, target_path_, ec);
    g_partial_path[0] = '\0';
    if (ec) throw FatalError("Can't open Output File");
    return 0;
  } catch (const FatalError& e) {
    std::printf("%s: %s\n", velkan::kName, e.what());
    std::fflush(stdout);
    Cleanup();
    // The path is still empty if Start failed before naming the output, for example on a bad frame
    // count.
    if (!partial_path_.empty()) ::unlink(partial_path_.c_str());
    g_partial_path[0] = '\0';
    return -1;
  }
}

}  // namespace

int main(int argc, char** argv) {
  std::fputs(velkan::kBanner, stdout);
  if (argc - 1 < 6) {
    std::fputs(velkan::UsageText().c_str(), stdout);
    std::fputs(velkan::CapabilityReport(TrialVersion(MFX_IMPL_SOFTWARE),
                                        TrialVersion(MFX_IMPL_HARDWARE_ANY))
                   .c_str(),
               stdout);
    std::fflush(stdout);
    return 0;
  }
  // Installed before Run creates the partial file, so an interrupted run can remove it.
  signal(SIGTERM, RemovePartialAndExit);
  signal(SIGINT, RemovePartialAndExit);
  signal(SIGHUP, RemovePartialAndExit);
  Run run;
  return run.Main(argc, argv);
}
