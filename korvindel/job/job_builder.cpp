#include "korvindel/job/job_builder.h"

#include <cmath>
#include <cstdio>
#include <string_view>

#include "korvindel/config/settings.h"
#include "korvindel/job/job_queue.h"
#include "platform/user_questions.h"

namespace korvindel::job {
namespace {

using source::SourceInfo;
using source::TrackInfo;

constexpr const char* kWarning = "WARNING";
constexpr const char* kSorry = "SORRY";

constexpr const char* kQueueFullText =
    "The queue is full.\n\nWait to complete some job or clean the completed jobs.";
constexpr const char* kOldWindowsText =
    "Minimal OS version required for 3D SBS/TAB conversions is Windows 7.\n\nYou can continue, "
    "but are warned!!!";
constexpr const char* kAvisynthText =
    "This conversion requires Avisynth v2.5.8 or superior (32-bit) but is not detected in the "
    "system.\n\nPlease, install it before continue.";
constexpr const char* kRemux3dText =
    "Can't be used \"Remux mode\" in 3D SBS/TAB conversions due it's necessary to recode the "
    "video.\n\nPlease, select another output option or 2D+3D .ISO mode.";
constexpr const char* kIsoMediaText =
    "Only BD Remux or BD-25 or BD9 media are supported in 2D+3D .ISO mode.\n\nPlease, select "
    "supported target media or select 3D SBS/TAB modes.";
constexpr const char* kCrfLowText =
    "CRF parameter is very low and the file size obtained can be very large. CRF recommended "
    "values are 17 to 25.\n\nWould you like to continue anyway?";
constexpr const char* kCrfHighText =
    "CRF parameter is very high and the obtained video quality may be poor. CRF recommended "
    "values are 17 to 25.\n\nWould you like to continue anyway?";
constexpr const char* kLosslessText =
    "The lossless mode can produce a larger file size than the source!!! Only makes sense to\n"
    "use when source is ultra high quality (uncompressed video).\n\nIf you're making a backup of "
    "BLU-RAY you may want to create a BD Remux (untouched video).\n\nChoose the option you "
    "want:";
constexpr const char* kMkvRemuxText =
    "We detected that the output format is MKV same as input.\n\nDo you want to remux only "
    "instead of recoding?";
constexpr const char* kCrfLowTipText =
    "CRF parameter is very low and the file size obtained can be very large. CRF recommended "
    "values are 17 to 25.\n\nTIP: To keep the video untouched you can put CRF = 1 and the "
    "program will create a BD Remux.\n\nWould you like to continue anyway?";
constexpr const char* kLowBitrateText =
    "The bitrate is very low and the video quality may be poor. It is recommended to\nchoose a "
    "media of greater size or lower the audio bitrate.\n\nWould you like to continue anyway?";
constexpr const char* kResolutionText =
    "The video resolution should be 1080, 720, 576 or 480 to meet the specifications of "
    "Blu-Ray/AVCHD.\n\nWould you like to continue anyway?";
constexpr const char* kScanVideoText =
    "It is recommended to scan the video source to calculate the exact bitrate\nand make sure it "
    "fits in the destination media.\n\nWould you like to scan the bitrates before proceeding?";
constexpr const char* kScanHdAudioText =
    "The HD audio has a variable bitrate and is necessary to scan the source to calculate the "
    "exact bitrate.\n\nWould you like to scan the bitrates before proceeding?";
constexpr const char* kDotNetText =
    "This conversion requires .NET Framework v4 but is NOT detected in the system.\n\nPlease, "
    "install it before continue.";
constexpr const char* kSubtitleFormatText =
    "%s subtitles are not supported. Please select PGS or UTF-8 formats if available.";
constexpr const char* kScanForcedText =
    "You have marked the forced subtitles option but have not done scanning bit rates.\n\nDo you "
    "want to scan the source to find if exist forced subtitles?";
constexpr const char* kScanSubsText =
    "The subs have a variable bitrate and is necessary to scan the source to calculate the exact "
    "bit rate.\n\nWould you like to scan the bit rates before proceeding?";
constexpr const char* kJavaText =
    "This conversion requires Java Runtime but is NOT detected in the system.\n\nPlease, install "
    "it before continue.";

std::string Format(const char* format, const std::string& value) {
  const int size = std::snprintf(nullptr, 0, format, value.c_str());
  std::string text(static_cast<std::size_t>(size > 0 ? size : 0), '\0');
  std::snprintf(text.data(), text.size() + 1, format, value.c_str());
  return text;
}

std::string FormatPathTooLong(const std::string& path, std::size_t max_bytes) {
  const int limit = static_cast<int>(max_bytes);
  const int size = std::snprintf(nullptr, 0, kPathTooLongText, path.c_str(), limit);
  std::string text(static_cast<std::size_t>(size > 0 ? size : 0), '\0');
  std::snprintf(text.data(), text.size() + 1, kPathTooLongText, path.c_str(), limit);
  return text;
}

char LowerAscii(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c;
}

// Position of the last occurrence of `needle`, ignoring the letter case of ASCII letters.
std::size_t RFindIgnoringCase(std::string_view text, std::string_view needle) {
  if (needle.size() > text.size()) return std::string_view::npos;
  for (std::size_t at = text.size() - needle.size() + 1; at-- > 0;) {
    bool same = true;
    for (std::size_t k = 0; same && k < needle.size(); ++k) {
      same = LowerAscii(text[at + k]) == LowerAscii(needle[k]);
    }
    if (same) return at;
  }
  return std::string_view::npos;
}

void CutAtLast(std::string& text, std::string_view needle) {
  const std::size_t at = RFindIgnoringCase(text, needle);
  if (at != std::string::npos) text.resize(at);
}

// The MEDIA ring's items that are no job medium of their own.
constexpr int kRingMkvRemux = 8;  // Matroska with the video untouched

// The AUDIO ring's value for keeping the HD track whole.
constexpr int32_t kAudioTargetKeepHd = 1;

int ClampedInt(double value) {
  if (!(value > -2147483648.0)) return value != value ? 0 : INT32_MIN;
  if (value >= 2147483647.0) return INT32_MAX;
  return static_cast<int>(value);  // truncates toward zero
}

template <typename Row, int N>
const Row& RowAt(const Row (&rows)[N], int index) {
  static const Row kNone{};
  return index >= 0 && index < N ? rows[index] : kNone;
}

}  // namespace

namespace {

// One Add to Queue: the request, the outcome it fills and what the steps pass on to each other.
// Each step answers false when the add stops there (the outcome then says how).
struct JobBuild {
  JobBuild(const SourceInfo& source_in, const AddJobInput& request,
           platform::UserQuestions& questions, AddJobOutcome& outcome)
      : source(source_in), in(request), popups(questions), out(outcome) {}

  const SourceInfo& source;
  const AddJobInput& in;
  platform::UserQuestions& popups;
  AddJobOutcome& out;
  JobRecord& r = out.record;
  std::string output_path;
  std::string output_name;
  int ring_index = 0;
  Mode3d m3 = Mode3d::TwoD;
  bool single_clip = false;
  bool scanned = false;
  int o = 1;  // the number of the first track
  std::string media_label;

  bool Refuse(AddJobFocus focus) {
    out.result = AddJobResult::kRefused;
    out.focus = focus;
    return false;
  }
  bool ScanFirst() {
    out.result = AddJobResult::kScanFirst;
    return false;
  }
  const TrackInfo::Video& Video() const { return RowAt(source.video, in.videoIndex); }
  const std::string& LabelOf(int index) const {
    return in.mediaLabels[static_cast<std::size_t>(index >= 0 && index < 9 ? index : 0)];
  }

  // 1. to 6.: slot, paths, medium, 3D mode, disc root, chapters.
  bool PathsAndMode() {
    // 1. A free slot.
    if (in.freeSlot < 0) {
      popups.Message("JOB CAN NOT BE ADDED", kQueueFullText);
      return Refuse(AddJobFocus::kNone);
    }
    // Every job extracts, recodes or muxes one audio track; without one it would only fail at
    // its first step.
    if (in.audioIndex < 0 || in.audioIndex >= source.audioCount) {
      popups.Message("JOB CAN NOT BE ADDED", kNoAudioText);
      return Refuse(AddJobFocus::kNone);
    }

    // 2. Paths, rate and chapters as the panel holds them. A path the record cannot hold whole
    // is refused: a cut one names another file or folder.
    ClearRecord(r);
    output_path = in.outputPath;
    while (!output_path.empty() && output_path.back() == ' ') output_path.pop_back();
    constexpr std::size_t kPathMax = sizeof(JobRecord::sourcePath) - 1;
    static_assert(sizeof(JobRecord::outputPath) - 1 == kPathMax);
    for (const std::string* path :
         {&in.sourcePath, static_cast<const std::string*>(&output_path)}) {
      if (path->size() <= kPathMax) continue;
      popups.Message("JOB CAN NOT BE ADDED", FormatPathTooLong(*path, kPathMax));
      return Refuse(path == &output_path ? AddJobFocus::kOut : AddJobFocus::kNone);
    }
    SetText(r.sourcePath, in.sourcePath);
    SetText(r.outputPath, output_path);
    r.videoRate = in.bitrate;
    const std::size_t slash = output_path.rfind('/');
    output_name = slash == std::string::npos ? std::string() : output_path.substr(slash + 1);

    // 3. The medium; a Matroska output's name loses its extension.
    ring_index = in.mediaIndex;
    r.medium = ring_index == kRingMkvRemux ? static_cast<int32_t>(TargetMedium::Mkv) : ring_index;
    if (MediumOf(r) == TargetMedium::Mkv) CutAtLast(output_name, ".mkv");

    // 4. The job's 3D mode: the chosen one, one up when the base view is the right eye.
    single_clip = source.singleClipSource != 0;
    if (source.is3D) {
      if (static_cast<Mode3d>(source.mode3d) != Mode3d::TwoD) {
        if (!in.prerequisites.windows7OrLater &&
            static_cast<Mode3d>(source.mode3d) != Mode3d::MvcIsoLeftAvc) {
          popups.Message(kWarning, kOldWindowsText);
        }
        m3 = static_cast<Mode3d>(source.mode3d +
                                 (source.video[0].eyeLabel.view().starts_with('r') ? 1 : 0));
        if (IsMvcIso(m3)) CutAtLast(output_name, ".iso");
      }
      single_clip = false;
      out.singleClipSource = false;
    }
    // The name is the stem of every temporary file and the last part of the output; without
    // one the job would write into (and its clean-up act on) the output folder itself.
    if (output_name.empty() || output_name == "." || output_name == "..") {
      popups.Message(kNoOutputNameTitle, Format(kNoOutputNameText, output_path));
      return Refuse(AddJobFocus::kOut);
    }
    SetText(r.outputName, output_name);

    // 5. The disc root of a Blu-ray folder or playlist.
    if (!single_clip) {
      const std::size_t at = RFindIgnoringCase(in.sourcePath, "/BDMV");
      if (at != std::string::npos)
        SetText(r.discRoot, std::string_view(in.sourcePath).substr(0, at));
    }

    // 6. Chapters one a line become one ";"-separated text.
    SetText(r.chapters, ChaptersForRecord(in.chapters));

    return true;
  }

  // 7. to 10.: what the 3D mode and the medium allow, and the risky rates.
  bool TargetChecks() {
    // 7.
    const TrackInfo::Video& video = Video();
    media_label = LabelOf(ring_index);

    // 8. and 9. 3D modes and the media they allow.
    if (IsSbsOrTab(m3)) {
      if (!in.prerequisites.avisynth) popups.Message(kWarning, kAvisynthText);
      if (ring_index == static_cast<int>(TargetMedium::BdRemux) || ring_index == kRingMkvRemux) {
        popups.Message(kSorry, kRemux3dText);
        return Refuse(AddJobFocus::kMedia);
      }
    }
    // The disc image goes to BD9, BD-25, the custom size or BD Remux.
    const bool isoMedium = ring_index == static_cast<int>(TargetMedium::AvchdBd9) ||
                           ring_index == static_cast<int>(TargetMedium::Bd25) ||
                           ring_index == static_cast<int>(TargetMedium::Custom) ||
                           ring_index == static_cast<int>(TargetMedium::BdRemux);
    if (IsMvcIso(m3) && !isoMedium) {
      popups.Message(kSorry, kIsoMediaText);
      return Refuse(AddJobFocus::kNone);
    }

    // 10. Risky rates.
    if (MediumOf(r) == TargetMedium::AvchdCrf || MediumOf(r) == TargetMedium::Mkv) {
      if (IsSbsOrTab(m3)) {
        if (r.videoRate < 16 && !popups.Confirm(kWarning, kCrfLowText)) {
          return Refuse(AddJobFocus::kBitrate);
        }
        if (r.videoRate > 25 && !popups.Confirm(kWarning, kCrfHighText)) {
          return Refuse(AddJobFocus::kBitrate);
        }
      } else if (r.videoRate == 0) {
        if (popups.Choose(kWarning, kLosslessText, "BD Remux (recommended)", "Lossless") == 1) {
          r.videoRate = 1;
          out.videoUntouched = true;
        }
      } else {
        if (source.isMkv && MediumOf(r) == TargetMedium::Mkv && r.videoRate > 1 &&
            popups.Choose("TIP", kMkvRemuxText, "Remux only", "Full Recode CRF") == 1) {
          r.videoRate = 1;
          out.videoUntouched = true;
        }
        if (r.videoRate > 25 && !popups.Confirm(kWarning, kCrfHighText)) {
          return Refuse(AddJobFocus::kBitrate);
        }
        if (r.videoRate > 1 && r.videoRate < 16 && !popups.Confirm(kWarning, kCrfLowTipText)) {
          return Refuse(AddJobFocus::kBitrate);
        }
      }
    } else {
      int threshold = 3500;
      if (video.width < 1440 || in.advanced.resize720) {
        threshold = 2000;
      } else if (IsMvcIso(m3)) {
        threshold = 7000;
      }
      if (r.videoRate < threshold && !popups.Confirm(kWarning, kLowBitrateText)) {
        return Refuse(AddJobFocus::kNone);
      }
    }

    return true;
  }

  // 11. to 15.: picture, video track, playlist, untouched video, track numbers.
  bool VideoAndPlaylist() {
    // 11. Picture size and filter.
    const int v = in.videoIndex;
    const TrackInfo::Video& video = Video();
    const PictureRules picture = PictureRulesOf(r.medium, video.width, video.height,
                                                in.advanced.resize720 != 0, in.advanced.crop);
    if (picture.unusualSize && !popups.Confirm(kWarning, kResolutionText)) {
      return Refuse(AddJobFocus::kNone);
    }
    SetText(r.videoFilter, picture.videoFilter);
    r.videoWidth = picture.width;
    r.videoHeight = picture.height;

    // 12. The video track.
    const bool interlaced = video.scanType.view().starts_with('i');
    SetText(r.x264Fps, video.frameRateRatio.view());
    SetText(r.fpsText, video.frameRate.view());
    if (interlaced) SetText(r.fieldOrderOption, " --tff");
    r.videoStreamId = video.streamId;
    r.frameCount = ClampedInt(video.frameCount);
    SetText(r.videoCodec, video.format.view());

    // 13. The playlist played.
    if (source.joinPlaylist != 0) {
      r.joinPlaylist = source.joinPlaylist;
      SetText(r.joinedParts, source.Playlist(source.joinPlaylist).clipList.view());
      SetText(r.playlistFile, source.Playlist(source.joinPlaylist).playlistFile.view());
    }
    if (source.playlistNo != 0) {
      r.playlistNo = static_cast<int8_t>(source.playlistNo);
      SetText(r.playlistFile, source.Playlist(source.playlistNo).playlistFile.view());
    }
    if (source.joinPlaylist == 0 && source.playlistNo == 0) {
      SetText(r.playlistFile, source.Playlist(1).playlistFile.view());
    }
    r.openedFromMpls = static_cast<int8_t>(source.openedFromMpls != 0);

    // 14. An untouched video, after a scan question for a size medium without a known rate.
    scanned = source.video[0].packetCount != 0;
    if (out.videoUntouched) {
      if (MediumOf(r) == TargetMedium::Mkv) media_label = LabelOf(8);
      if (MediumOf(r) == TargetMedium::AvchdCrf) media_label = LabelOf(6);
      if (MediumOf(r) != TargetMedium::AvchdCrf && MediumOf(r) != TargetMedium::BdRemux &&
          MediumOf(r) != TargetMedium::Mkv && !source.isMkv && !scanned && video.bitrate == 0 &&
          popups.Confirm(kWarning, kScanVideoText)) {
        return ScanFirst();
      }
      r.videoUntouched = 1;
    }

    // 15. Track numbering: eac3to counts the chapters as track 1 of a title or file.
    // eac3to lists a Matroska file's chapters as track 1 as well, so only a source without
    // chapters (or a single clip) numbers its tracks from 1.
    o = (single_clip || source.noChapters) ? 1 : 2;
    r.interlacedAvc = static_cast<int8_t>(interlaced && video.format == "AVC");
    r.videoTrackNo = static_cast<int8_t>(v + o);
    r.multiVideo = static_cast<int8_t>(source.videoCount > 1);
    r.sourceIsMkv = static_cast<int8_t>(source.isMkv != 0);
    r.mode3d = static_cast<int8_t>(m3);
    if (IsMvcIso(m3)) media_label += " 2D+3D";
    if (m3 == Mode3d::SbsLeftAvc || m3 == Mode3d::SbsLeftMvc) media_label += " 3DSBS";
    if (m3 == Mode3d::TabLeftAvc || m3 == Mode3d::TabLeftMvc) media_label += " 3DTAB";
    SetText(r.mediaLabel, media_label);

    return true;
  }

  // 16. to 18.: the audio target and track.
  bool Audio() {
    // 16. and 17. The audio target; a whole lossless track needs its measured rate.
    const int a = in.audioIndex;
    r.audioTarget = in.audioTarget;
    r.keepHdAudio = 0;
    if (r.audioTarget == kAudioTargetKeepHd) {
      r.audioTarget = kAudioTargetCopy;
      r.keepHdAudio = 1;
    }
    if (!scanned && r.keepHdAudio && MediumOf(r) != TargetMedium::AvchdCrf &&
        MediumOf(r) != TargetMedium::Mkv && !source.isMkv &&
        popups.Confirm(kWarning, kScanHdAudioText)) {
      return ScanFirst();
    }

    // 18. The audio track.
    const TrackInfo::Audio& audio = RowAt(source.audio, a);
    r.audioTrackNo = static_cast<int8_t>(source.videoCount + a + o);
    r.audioStreamId = audio.streamId;
    r.audioDelay = audio.delayMs;
    r.audioCoreOnly = r.keepHdAudio ? 0 : audio.hasCore;
    SetText(r.audioLanguage, audio.languageCode.view());
    // MediaInfo's CodecID is a Matroska identifier only for Matroska files; in a transport
    // stream it is the stream type number ("129" for AC-3), which the muxer does not take and
    // which names no extracted file. Such an identifier goes by the format like an empty one.
    if (audio.codecId.view().starts_with("A_")) {
      SetText(r.audioCodecId, audio.codecId.view());
    } else if (audio.format == "AC-3") {
      SetText(r.audioCodecId, "A_AC3");
    } else if (audio.format == "DTS") {
      SetText(r.audioCodecId, "A_DTS");
    } else if (audio.format == "PCM") {
      SetText(r.audioCodecId, "A_LPCM");
    } else {
      SetText(r.audioCodecId, audio.codecId.view());
    }
    int shown_kbps = audio.bitrate;
    if (r.keepHdAudio) shown_kbps = audio.hdBitrate != 0 ? audio.hdBitrate : audio.scanBitrate;
    SetText(r.audioKbpsText, std::to_string(shown_kbps));
    r.down16 = static_cast<int8_t>(audio.resolutionText == "24 bits" && in.down16);
    r.down6 = static_cast<int8_t>((audio.channelsText == "7 ch" || audio.channelsText == "8 ch") &&
                                  in.down6);

    return true;
  }

  // 19.: the subtitle track.
  bool Subtitle() {
    // 19. The subtitle track.
    if (source.subtitleCount != 0) {
      const int s = in.subtitleIndex;
      const TrackInfo::Subtitle& sub = RowAt(source.subtitle, s);
      const std::string_view format = sub.format.view();
      r.subtitleTarget = in.subtitleTarget;
      if (IsSbsOrTab(m3) && SubtitleTargetOf(r) != SubtitleTarget::None &&
          !in.prerequisites.dotNet4) {
        popups.Message(kWarning, kDotNetText);
      }
      if (SubtitleTargetOf(r) != SubtitleTarget::None && MediumOf(r) != TargetMedium::Mkv &&
          format != "PGS" && format != "UTF-8") {
        popups.Message(kWarning, Format(kSubtitleFormatText, std::string(format)));
        return Refuse(AddJobFocus::kNone);
      }
      if (format == "PGS" && in.forcedSubtitle && !in.noSubtitle && !scanned && !source.isMkv &&
          popups.Confirm(kWarning, kScanForcedText)) {
        return ScanFirst();
      }
      if (SubtitleTargetOf(r) != SubtitleTarget::None && format == "PGS" &&
          MediumOf(r) != TargetMedium::AvchdCrf && MediumOf(r) != TargetMedium::Mkv && !scanned &&
          !source.isMkv && !IsSbsOrTab(m3) && popups.Confirm(kWarning, kScanSubsText)) {
        return ScanFirst();
      }
      r.subtitleTrackNo = static_cast<int8_t>(source.videoCount + source.audioCount + s + o);
      r.subtitleStreamId = sub.streamId;
      SetText(r.subtitleLanguage, sub.languageCode.view());
      if (sub.codecId.view().starts_with("S_")) {
        SetText(r.subtitleCodecId, sub.codecId.view());
      } else if (format == "PGS") {
        SetText(r.subtitleCodecId, "S_HDMV/PGS");
      } else if (format == "UTF-8") {
        SetText(r.subtitleCodecId, "S_TEXT/UTF8");
      } else if (format == "ASS") {
        SetText(r.subtitleCodecId, "S_TEXT/ASS");
      } else {
        SetText(r.subtitleCodecId, sub.codecId.view());
      }
    }

    return true;
  }

  // 20. and 21.: encoder options.
  void EncoderOptions() {
    // 20. and 21. Encoder options; a resized picture needs its PGS subtitle resized too.
    SetText(r.x264Preset, in.preset);
    SetText(r.x264Tune, in.advanced.tune.view());
    SetText(r.x264Extra, in.advanced.extraParams.view());
    r.resizeMode = in.advanced.resize720;
    r.cropHeight = in.advanced.crop;
    if (ResizeModeOf(r) != ResizeMode::None && SubtitleTargetOf(r) != SubtitleTarget::None &&
        TextOf(r.subtitleCodecId) == "S_HDMV/PGS") {
      r.resizeMode = 2;
      if (!in.prerequisites.java) popups.Message(kWarning, kJavaText);
    }
  }
};

}  // namespace

AddJobOutcome BuildJob(const SourceInfo& source, const AddJobInput& in,
                       platform::UserQuestions& popups) {
  AddJobOutcome out;
  out.videoUntouched = in.videoUntouched;
  out.singleClipSource = source.singleClipSource != 0;
  JobBuild build(source, in, popups, out);
  if (!build.PathsAndMode() || !build.TargetChecks() || !build.VideoAndPlaylist() ||
      !build.Audio() || !build.Subtitle()) {
    return out;
  }
  build.EncoderOptions();

  // 22.
  out.record.state = static_cast<int32_t>(JobState::Pending);
  out.result = AddJobResult::kAdded;
  out.focus = AddJobFocus::kGo;
  return out;
}

AddJobInput MakeAddJobInput(const planning::TargetSection& section,
                            const planning::SourceSelection& selection,
                            const std::string& source_text, const std::string& chapters,
                            const config::Settings& settings, const Prerequisites& prerequisites,
                            int free_slot) {
  AddJobInput in;
  in.freeSlot = free_slot;
  in.sourcePath = source_text;
  in.outputPath = section.out;
  in.bitrate = section.bitrate;
  in.chapters = chapters;
  in.mediaIndex = section.media.selected;
  for (std::size_t i = 0; i < in.mediaLabels.size() && i < section.media.items.size(); ++i) {
    in.mediaLabels[i] = section.media.items[i].label;
  }
  in.videoIndex = selection.video;
  in.audioIndex = selection.audio;
  in.subtitleIndex = selection.subtitle;
  in.audioTarget = section.audio.empty() ? 0 : section.audio.Value();
  in.subtitleTarget = section.subtitle.empty() ? 0 : section.subtitle.Value();
  in.preset = section.preset;
  in.advanced = section.advanced;
  in.videoUntouched = section.plan.videoUntouched;
  in.down16 = settings.Down16 != 0;
  in.down6 = settings.Down6 != 0;
  in.forcedSubtitle = settings.ForcedSubtitle != 0;
  in.noSubtitle = settings.NoSubtitle != 0;
  in.prerequisites = prerequisites;
  return in;
}

AddJobOutcome AddToQueue(JobQueue& queue, source::SourceInfo& source,
                         planning::TargetSection& section,
                         const planning::SourceSelection& selection, const std::string& source_text,
                         const std::string& chapters, const config::Settings& settings,
                         const Prerequisites& prerequisites, platform::UserQuestions& popups) {
  const int slot = queue.FindFreeSlot();
  const AddJobInput in =
      MakeAddJobInput(section, selection, source_text, chapters, settings, prerequisites, slot);
  AddJobOutcome out = BuildJob(source, in, popups);
  // A remux answer and a 3D title change the window even when the add stops later.
  section.plan.videoUntouched = out.videoUntouched;
  source.singleClipSource = out.singleClipSource ? 1 : 0;
  if (out.result != AddJobResult::kAdded) return out;
  queue.slot(slot) = out.record;
  source::ClearSource(source);
  planning::ClearTargetForNewSource(section);
  queue.SaveQueue();
  out.saved = !queue.LastSaveFailed();
  return out;
}

}  // namespace korvindel::job
