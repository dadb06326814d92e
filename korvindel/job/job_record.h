// One queued job as a fixed 7480-byte record. The stored queue value is exactly these bytes,
// little-endian, fields packed without gaps, so the struct must keep this layout byte for byte:
// every offset is checked at compile time below.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <type_traits>

namespace korvindel::job {

// The job's state word (field `state`). 0 is the free slot.
enum class JobState : int32_t {
  Empty = 0,
  Pending = 1,
  Stopped = 2,
  Eac3to = 3,
  MvcRecode = 4,
  X264Pass1 = 5,
  X264Pass2 = 6,
  X264Crf = 7,
  TsMuxer = 8,
  MkvMerge = 9,
  Finished = 10,
  Canceled = 11,
  Failed = 12,
};

inline constexpr int32_t kLastJobState = 12;

// States 3 to 9: a step of the job is running.
constexpr bool IsRunningState(JobState state) {
  return state >= JobState::Eac3to && state <= JobState::MkvMerge;
}
// Pending, Stopped or Failed: the job waits and may be moved, deleted or started.
constexpr bool IsQueuedState(JobState state) {
  return state == JobState::Pending || state == JobState::Stopped || state == JobState::Failed;
}
// Finished or Canceled: the job is done and is never stored.
constexpr bool IsCompletedState(JobState state) {
  return state == JobState::Finished || state == JobState::Canceled;
}

// The label the queue view shows in front of a job, padded with blanks to 14 characters;
// empty for Empty and for codes outside the table.
std::string_view JobStateLabel(JobState state);

// Target medium codes (field `medium`). An MKV remux is Mkv with videoUntouched = 1.
enum class TargetMedium : int32_t {
  AvchdBd5 = 0,
  AvchdBd9 = 1,
  Usb4Gb = 2,
  Bd25 = 3,
  Custom = 4,
  AvchdCrf = 5,
  BdRemux = 6,
  Mkv = 7,
};

// Media whose videoRate is a CRF value rather than a bitrate.
constexpr bool IsCrfMedium(int32_t medium) {
  return medium == static_cast<int32_t>(TargetMedium::AvchdCrf) ||
         medium == static_cast<int32_t>(TargetMedium::Mkv);
}

// 3D mode codes (field `mode3d`). The "LeftMvc" codes are the chosen mode plus one, used when
// the base view is the right eye.
enum class Mode3d : int8_t {
  TwoD = 0,
  SbsLeftAvc = 1,
  SbsLeftMvc = 2,
  TabLeftAvc = 3,
  TabLeftMvc = 4,
  MvcIsoLeftAvc = 10,
  MvcIsoLeftMvc = 11,
};

// Audio target codes of field `audioTarget` that are not a bitrate.
inline constexpr int32_t kAudioTargetCopy = 0;
inline constexpr int32_t kAudioTargetFlac = 2;

// Subtitle target codes (field `subtitleTarget`).
enum class SubtitleTarget : int32_t {
  None = 0,
  Selected = 1,
  MarkForced = 2,
  OnlyForced = 3,
};

// Resize codes (field `resizeMode`).
enum class ResizeMode : int32_t {
  None = 0,
  To720p = 1,              // the picture only
  To720pWithSubtitle = 2,  // the picture and its PGS subtitle (BDSup2Sub)
};

// Field names follow the record's documented names so that the layout table and the code read
// alike. Text fields are UTF-8, zero-terminated inside their width; set them through SetText.
struct JobRecord {
  int32_t state;
  int32_t videoRate;
  int32_t medium;
  int32_t frameCount;
  int32_t audioStreamId;
  int32_t audioDelay;
  int32_t audioCoreOnly;
  int32_t audioTarget;
  int8_t audioTrackNo;
  int8_t keepHdAudio;
  int8_t interlacedAvc;
  int8_t subtitleTrackNo;
  int32_t videoWidth;
  int32_t videoHeight;
  int32_t subtitleStreamId;
  int32_t subtitleTarget;
  int32_t videoStreamId;
  int32_t joinPlaylist;
  int32_t videoUntouched;
  char videoCodec[16];
  char outputName[260];
  char sourcePath[260];
  char discRoot[260];
  char outputPath[260];
  char x264Fps[16];
  char fpsText[8];
  char fieldOrderOption[16];
  char audioCodecId[8];
  char audioLanguage[8];
  char subtitleCodecId[16];
  char subtitleLanguage[8];
  char joinedParts[3000];
  char chapters[3000];
  char x264Preset[16];
  char x264Tune[16];
  char mediaLabel[16];
  char audioKbpsText[8];
  char videoFilter[64];
  char x264Extra[128];
  int32_t resizeMode;
  int32_t cropHeight;
  int8_t videoTrackNo;
  int8_t sourceIsMkv;
  int8_t down16;
  int8_t down6;
  int8_t mode3d;
  int8_t playlistNo;
  int8_t multiVideo;
  char playlistFile[16];
  int8_t openedFromMpls;

  // `state` and `frameCount` are the words the pipeline thread changes while the GUI thread
  // reads them; they are accessed atomically, each written whole.
  JobState LoadState() const {
    return static_cast<JobState>(
        std::atomic_ref<int32_t>(const_cast<int32_t&>(state)).load(std::memory_order_acquire));
  }
  void StoreState(JobState value) {
    std::atomic_ref<int32_t>(state).store(static_cast<int32_t>(value), std::memory_order_release);
  }
  int32_t LoadFrameCount() const {
    return std::atomic_ref<int32_t>(const_cast<int32_t&>(frameCount))
        .load(std::memory_order_acquire);
  }
  void StoreFrameCount(int32_t value) {
    std::atomic_ref<int32_t>(frameCount).store(value, std::memory_order_release);
  }
};

inline constexpr size_t kJobRecordSize = 7480;

// The coded fields as their enums; the record keeps the raw numbers of the stored format.
constexpr TargetMedium MediumOf(const JobRecord& job) {
  return static_cast<TargetMedium>(job.medium);
}
constexpr Mode3d Mode3dOf(const JobRecord& job) {
  return static_cast<Mode3d>(job.mode3d);
}
constexpr SubtitleTarget SubtitleTargetOf(const JobRecord& job) {
  return static_cast<SubtitleTarget>(job.subtitleTarget);
}
constexpr ResizeMode ResizeModeOf(const JobRecord& job) {
  return static_cast<ResizeMode>(job.resizeMode);
}
// Side-by-side or top-and-bottom, either eye first: the modes encoded through a script.
constexpr bool IsSbsOrTab(Mode3d mode) {
  return mode >= Mode3d::SbsLeftAvc && mode <= Mode3d::TabLeftMvc;
}
// The 2D+3D disc image, either eye first.
constexpr bool IsMvcIso(Mode3d mode) {
  return mode == Mode3d::MvcIsoLeftAvc || mode == Mode3d::MvcIsoLeftMvc;
}

// Zero-fills a record (the state of a free slot and of a freshly built record).
void ClearRecord(JobRecord& record);

// Copies `text` into a fixed text field: cut to fit with its terminator, never in the middle
// of a UTF-8 character, and the bytes after the terminator zeroed.
void SetTextField(char* field, size_t capacity, std::string_view text);
template <size_t N>
void SetText(char (&field)[N], std::string_view text) {
  SetTextField(field, N, text);
}

// The text of a field up to its terminator; a field that lacks one (a damaged stored value)
// ends at its width instead of running into the next field.
inline std::string_view TextFieldView(const char* field, size_t capacity) {
  size_t length = 0;
  while (length < capacity && field[length] != '\0') ++length;
  return std::string_view(field, length);
}
template <size_t N>
std::string_view TextOf(const char (&field)[N]) {
  return TextFieldView(field, N);
}

// Puts a terminator in the last byte of every text field, so that a record read from outside
// can be handed to code that reads zero-terminated texts.
void TerminateTextFields(JobRecord& record);

// The layout is part of the stored format; any drift is a compile error.
static_assert(sizeof(JobRecord) == kJobRecordSize);
static_assert(std::is_standard_layout_v<JobRecord> && std::is_trivially_copyable_v<JobRecord>);
static_assert(std::atomic_ref<int32_t>::required_alignment <= alignof(JobRecord));
#define KORVINDEL_CHECK_OFFSET(field, offset) \
  static_assert(offsetof(JobRecord, field) == (offset), #field " moved")
KORVINDEL_CHECK_OFFSET(state, 0);
KORVINDEL_CHECK_OFFSET(videoRate, 4);
KORVINDEL_CHECK_OFFSET(medium, 8);
KORVINDEL_CHECK_OFFSET(frameCount, 12);
KORVINDEL_CHECK_OFFSET(audioStreamId, 16);
KORVINDEL_CHECK_OFFSET(audioDelay, 20);
KORVINDEL_CHECK_OFFSET(audioCoreOnly, 24);
KORVINDEL_CHECK_OFFSET(audioTarget, 28);
KORVINDEL_CHECK_OFFSET(audioTrackNo, 32);
KORVINDEL_CHECK_OFFSET(keepHdAudio, 33);
KORVINDEL_CHECK_OFFSET(interlacedAvc, 34);
KORVINDEL_CHECK_OFFSET(subtitleTrackNo, 35);
KORVINDEL_CHECK_OFFSET(videoWidth, 36);
KORVINDEL_CHECK_OFFSET(videoHeight, 40);
KORVINDEL_CHECK_OFFSET(subtitleStreamId, 44);
KORVINDEL_CHECK_OFFSET(subtitleTarget, 48);
KORVINDEL_CHECK_OFFSET(videoStreamId, 52);
KORVINDEL_CHECK_OFFSET(joinPlaylist, 56);
KORVINDEL_CHECK_OFFSET(videoUntouched, 60);
KORVINDEL_CHECK_OFFSET(videoCodec, 64);
KORVINDEL_CHECK_OFFSET(outputName, 80);
KORVINDEL_CHECK_OFFSET(sourcePath, 340);
KORVINDEL_CHECK_OFFSET(discRoot, 600);
KORVINDEL_CHECK_OFFSET(outputPath, 860);
KORVINDEL_CHECK_OFFSET(x264Fps, 1120);
KORVINDEL_CHECK_OFFSET(fpsText, 1136);
KORVINDEL_CHECK_OFFSET(fieldOrderOption, 1144);
KORVINDEL_CHECK_OFFSET(audioCodecId, 1160);
KORVINDEL_CHECK_OFFSET(audioLanguage, 1168);
KORVINDEL_CHECK_OFFSET(subtitleCodecId, 1176);
KORVINDEL_CHECK_OFFSET(subtitleLanguage, 1192);
KORVINDEL_CHECK_OFFSET(joinedParts, 1200);
KORVINDEL_CHECK_OFFSET(chapters, 4200);
KORVINDEL_CHECK_OFFSET(x264Preset, 7200);
KORVINDEL_CHECK_OFFSET(x264Tune, 7216);
KORVINDEL_CHECK_OFFSET(mediaLabel, 7232);
KORVINDEL_CHECK_OFFSET(audioKbpsText, 7248);
KORVINDEL_CHECK_OFFSET(videoFilter, 7256);
KORVINDEL_CHECK_OFFSET(x264Extra, 7320);
KORVINDEL_CHECK_OFFSET(resizeMode, 7448);
KORVINDEL_CHECK_OFFSET(cropHeight, 7452);
KORVINDEL_CHECK_OFFSET(videoTrackNo, 7456);
KORVINDEL_CHECK_OFFSET(sourceIsMkv, 7457);
KORVINDEL_CHECK_OFFSET(down16, 7458);
KORVINDEL_CHECK_OFFSET(down6, 7459);
KORVINDEL_CHECK_OFFSET(mode3d, 7460);
KORVINDEL_CHECK_OFFSET(playlistNo, 7461);
KORVINDEL_CHECK_OFFSET(multiVideo, 7462);
KORVINDEL_CHECK_OFFSET(playlistFile, 7463);
KORVINDEL_CHECK_OFFSET(openedFromMpls, 7479);
#undef KORVINDEL_CHECK_OFFSET

}  // namespace korvindel::job
