/*
 * Turns a job record into the texts of the queue view: one coloured top line and a list of detail
 * lines. BuildQueueViewItem puts them together from helpers that each form one line or one
 * optional piece. A piece that does not apply comes back empty and brings its own leading " / "
 * when it does, so callers append it without a check.
 */
#include "korvindel/job/queue_view_text.h"

#include <cstdlib>
#include <string_view>

namespace korvindel::job {
namespace {

std::string Num(int32_t value) {
  return std::to_string(value);
}

// Which eye the AVC base view feeds, for the video line.
std::string_view EyeText(int8_t mode3d) {
  // The record stores the mode as a raw byte; a value outside the enum matches no case and yields
  // empty text, as 2D does.
  switch (static_cast<Mode3d>(mode3d)) {
    case Mode3d::SbsLeftAvc:
    case Mode3d::TabLeftAvc:
    case Mode3d::MvcIsoLeftAvc:
      return " / 3D MVC  (left->AVC, right->MVC)";
    case Mode3d::SbsLeftMvc:
    case Mode3d::TabLeftMvc:
    case Mode3d::MvcIsoLeftMvc:
      return " / 3D MVC  (left->MVC, right->AVC)";
    case Mode3d::TwoD:
      break;
  }
  return {};
}

std::string_view ThreeDText(int8_t mode3d) {
  switch (static_cast<Mode3d>(mode3d)) {
    case Mode3d::SbsLeftAvc:
    case Mode3d::SbsLeftMvc:
      return " / 3D SBS";
    case Mode3d::TabLeftAvc:
    case Mode3d::TabLeftMvc:
      return " / 3D TAB";
    case Mode3d::MvcIsoLeftAvc:
    case Mode3d::MvcIsoLeftMvc:
      return " / 3D MVC";
    case Mode3d::TwoD:
      break;
  }
  return {};
}

bool IsMvcIso(int8_t mode3d) {
  return mode3d == static_cast<int8_t>(Mode3d::MvcIsoLeftAvc) ||
         mode3d == static_cast<int8_t>(Mode3d::MvcIsoLeftMvc);
}

// A crop height of 800 with a resize gives " / crop 800 + resize 720p", a resize alone " / resize
// 720p", and neither gives nothing.
std::string PictureText(const JobRecord& record) {
  if (record.cropHeight != 0) {
    std::string text = " / crop " + Num(record.cropHeight);
    if (ResizeModeOf(record) != ResizeMode::None) text += " + resize 720p";
    return text;
  }
  if (ResizeModeOf(record) != ResizeMode::None) return " / resize 720p";
  return {};
}

std::string TargetVideoLine(const JobRecord& record) {
  const std::string_view mediaLabel = TextOf(record.mediaLabel);
  if (record.videoUntouched == 1) return "Target video: untouched / " + std::string(mediaLabel);
  std::string line = "Target video: AVC / ";
  line += mediaLabel;
  line += " / ";
  line += RateText(record);
  // The MVC modes get no tune entry, though the preset and the extra options still follow.
  if (!IsMvcIso(record.mode3d)) {
    line += " / tune ";
    line += TextOf(record.x264Tune);
  }
  line += " / preset ";
  line += TextOf(record.x264Preset);
  if (const std::string_view extra = TextOf(record.x264Extra); !extra.empty()) {
    line += " / ";
    line += extra;
  }
  line += PictureText(record);
  line += ThreeDText(record.mode3d);
  return line;
}

// True when the text starts with a number that is not zero ("640", "1509.5"; not "", "0").
bool ReadsAsNonZero(std::string_view text) {
  // strtod needs a terminated string, which a string_view does not promise, hence the copy.
  const std::string copy(text);
  return std::strtod(copy.c_str(), nullptr) != 0.0;
}

std::string TargetAudioLine(const JobRecord& record) {
  const std::string kbps(TextOf(record.audioKbpsText));
  // The field holds either a marker or a bitrate, so both markers must be ruled out first, or they
  // would be printed as a rate. With 640 the line reads "recode to AC3 640 Kbps".
  if (record.audioTarget == kAudioTargetFlac) return "Target audio: recode to FLAC (lossless)";
  if (record.audioTarget != kAudioTargetCopy)
    return "Target audio: recode to AC3 " + Num(record.audioTarget) + " Kbps";
  if (record.keepHdAudio == 0) {
    if (record.audioCoreOnly != 0) return "Target audio: downconvert to Core " + kbps + " Kbps";
    return "Target audio: untouched " + kbps + " Kbps";
  }
  // The bitrate of an HD track is shown as approximate, and left out when its text is empty, zero
  // or not a number.
  if (ReadsAsNonZero(kbps)) return "Target audio: untouched HD track ~" + kbps + " Kbps";
  return "Target audio: untouched HD track";
}

std::string SubtitleLine(const JobRecord& record) {
  std::string_view tail;
  switch (static_cast<SubtitleTarget>(record.subtitleTarget)) {
    case SubtitleTarget::Selected:
      break;
    case SubtitleTarget::MarkForced:
      tail = " / mark as forced";
      break;
    case SubtitleTarget::OnlyForced:
      tail = " / extract only forced captions";
      break;
    // Takes in every other value, including one outside the enum, so the track fields are read
    // only for a real subtitle choice.
    default:
      return "Subtitle: none";
  }
  std::string line = "Subtitle: ";
  line += TextOf(record.subtitleCodecId);
  line += " / track " + Num(record.subtitleStreamId) + " / ";
  line += TextOf(record.subtitleLanguage);
  line += tail;
  return line;
}

}  // namespace

std::string RateText(const JobRecord& record) {
  // One field carries both meanings: 18 reads "CRF 18" with a CRF medium, while 9000 reads "9000
  // Kbps" with another.
  if (IsCrfMedium(record.medium)) return "CRF " + Num(record.videoRate);
  return Num(record.videoRate) + " Kbps";
}

QueueViewItem BuildQueueViewItem(int slot, const JobRecord& record) {
  QueueViewItem item;
  item.slot = slot;
  // Read once, so that the label and the colour agree even if the state changes while the texts
  // are built.
  const JobState state = record.LoadState();

  // The path follows the label directly, so any space between them has to be part of the label.
  item.topLine = std::string(JobStateLabel(state));
  item.topLine += TextOf(record.outputPath);
  const std::string mediaLabel(TextOf(record.mediaLabel));
  // The same test as in TargetVideoLine; keep the two alike, or the top line and the detail line
  // would contradict each other.
  if (record.videoUntouched == 1) {
    item.topLine += " (" + mediaLabel + ")";
  } else {
    item.topLine += " (" + mediaLabel + " / " + RateText(record) + " / " +
                    std::string(TextOf(record.x264Preset)) + ")";
  }
  if (state == JobState::Finished) item.colour = LineColour::Green;
  if (state == JobState::Failed) item.colour = LineColour::Red;

  auto& details = item.details;
  // A joined job shows the disc root instead of a source file and gets one more line, seven
  // instead of six, so the lines after the first have no fixed index.
  const bool joined = record.joinPlaylist != 0;
  details.push_back(
      "Source: " + std::string(joined ? TextOf(record.discRoot) : TextOf(record.sourcePath)) +
      "  [" + std::string(TextOf(record.playlistFile)) + "]");
  if (joined) details.push_back("Join parts: " + std::string(TextOf(record.joinedParts)));
  details.push_back("Video: " + std::string(TextOf(record.videoCodec)) + " / " +
                    std::string(TextOf(record.fpsText)) + " fps / " + Num(record.LoadFrameCount()) +
                    " frames" + std::string(EyeText(record.mode3d)));
  details.push_back(TargetVideoLine(record));
  details.push_back("Audio: " + std::string(TextOf(record.audioCodecId)) + " / track " +
                    Num(record.audioStreamId) + " / " + std::string(TextOf(record.audioLanguage)));
  details.push_back(TargetAudioLine(record));
  details.push_back(SubtitleLine(record));
  return item;
}

}  // namespace korvindel::job
