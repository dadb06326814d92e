/*
 * Decides which tracks eac3to must pull out of a job's source, then builds the matching window
 * title and command line, and afterwards reads the frame count from eac3to's log. PlanExtraction
 * comes first; its plan feeds both ExtractionTitle and ExtractionCommandLine, so the title names
 * the work that is really due. The log path on the command line is the one ReadFrameCountFromLog
 * opens, so the two must stay equal.
 */
#include "korvindel/job/extraction_step.h"

#include <cstdlib>

#include "platform/process.h"

namespace korvindel::job {

using platform::QuoteArgument;

namespace {

// " %d: "path"" with the path quoted so that any byte survives.
std::string TrackRequest(int track, const std::string& path) {
  return Format(" %d: ", track) + QuoteArgument(path);
}

}  // namespace

// A track is requested only when the job needs it as a separate file and that file does not exist
// yet, so a repeated run reuses earlier results. An empty text in the plan means nothing to
// extract for that kind, and outputs lists just the files this run will create.
ExtractionPlan PlanExtraction(const JobRecord& j, const JobContext& ctx) {
  ExtractionPlan plan;
  const std::string stem = JobStem(j, ctx);
  const bool mkvTarget = MediumOf(j) == TargetMedium::Mkv;
  if (j.joinPlaylist != 0 || (j.videoUntouched == 1 && mkvTarget) || Mode3dOf(j) != Mode3d::TwoD ||
      ((j.multiVideo != 0 || j.interlacedAvc != 0) && j.videoUntouched == 0)) {
    if (Mode3dOf(j) != Mode3d::TwoD) {
      // The second eye is requested as the track after the first: with videoTrackNo 2 the AVC
      // stream is track 2 and the MVC stream track 3. Each is checked separately, so one may be
      // reused while the other is extracted.
      std::string avc = stem + ".avc.h264", mvc = stem + ".mvc.h264";
      if (!ctx.exists(avc)) {
        plan.video += TrackRequest(j.videoTrackNo, avc);
        plan.outputs.push_back(avc);
      }
      if (!ctx.exists(mvc)) {
        plan.video += TrackRequest(j.videoTrackNo + 1, mvc);
        plan.outputs.push_back(mvc);
      }
    } else {
      std::string video = stem + std::string(VideoSuffix(j));
      if (!ctx.exists(video)) {
        plan.video = TrackRequest(j.videoTrackNo, video);
        plan.outputs.push_back(video);
      }
    }
  }
  // The None test comes first because the other conditions, such as an Mkv target, also hold for
  // jobs without subtitles.
  if (SubtitleTargetOf(j) != SubtitleTarget::None &&
      (SubtitleTargetOf(j) == SubtitleTarget::OnlyForced || j.joinPlaylist != 0 || mkvTarget ||
       j.sourceIsMkv != 0 || ResizeModeOf(j) == ResizeMode::To720pWithSubtitle ||
       Mode3dOf(j) != Mode3d::TwoD)) {
    std::string sub = stem + std::string(SubtitleSuffix(j));
    if (!ctx.exists(sub)) {
      plan.subtitle = TrackRequest(j.subtitleTrackNo, sub);
      plan.outputs.push_back(sub);
    }
  }
  if (j.audioTarget != kAudioTargetCopy || j.joinPlaylist != 0 || mkvTarget || j.sourceIsMkv != 0 ||
      IsMvcDisc(j)) {
    std::string audio = stem + std::string(AudioSuffix(j));
    if (!ctx.exists(audio)) {
      if (j.audioTarget != kAudioTargetCopy) {
        std::string downmix = std::string(j.down16 ? " -down16" : "") + (j.down6 ? " -down6" : "");
        std::string decoder = ctx.settings.UseArcsoft != 0 ? "" : " -libav";
        plan.audio = TrackRequest(j.audioTrackNo, audio);
        // Apart from the copy and FLAC constants, audioTarget is the AC3 bitrate itself. Track 3
        // with target 640 and down6 gives " 3: ", the path, then " -640 -down6 -libav"; FLAC has
        // no rate to pass.
        if (j.audioTarget != kAudioTargetFlac) plan.audio += Format(" -%d", j.audioTarget);
        plan.audio += downmix + decoder;
      } else if (TextOf(j.audioCodecId) == "A_AC3") {
        // eac3to strips dialogue normalisation from AC3 by default; this keeps a copied track as
        // it was.
        plan.audio = TrackRequest(j.audioTrackNo, audio) + " -keepDialnorm";
      } else {
        // The DTS core is cut out only for an Mkv target; for other media the whole track is
        // copied even with audioCoreOnly set.
        bool core = mkvTarget && j.audioCoreOnly != 0 && TextOf(j.audioCodecId) == "A_DTS";
        plan.audio = TrackRequest(j.audioTrackNo, audio) + (core ? " -core" : "");
      }
      plan.outputs.push_back(audio);
    }
  }
  return plan;
}

// Picks the title from which plan texts are non-empty. A 2D plan should hold at least one request,
// since an empty one falls through to the titles for video, audio and subtitles together.
std::string ExtractionTitle(const JobRecord& j, const ExtractionPlan& plan) {
  const int m = ExtractionStepNumber(j).m;
  const bool V = !plan.video.empty(), A = !plan.audio.empty(), S = !plan.subtitle.empty();
  const bool forced = SubtitleTargetOf(j) == SubtitleTarget::OnlyForced;
  const bool join = j.joinPlaylist != 0;
  const bool ac3 = j.audioTarget != kAudioTargetCopy && j.audioTarget != kAudioTargetFlac;
  const int rate = j.audioTarget;
  auto t = [m](const char* tail) { return Format("[STEP 1/%d - EAC3TO] %s", m, tail); };
  // Here the pattern becomes part of the format string, so it must contain exactly one %d, for the
  // rate. Titles passed to t() are inserted as plain text.
  auto ta = [m, rate](const char* pattern) {
    return Format((std::string("[STEP 1/%d - EAC3TO] ") + pattern).c_str(), m, rate);
  };
  // In 3D the subtitle wording follows the job's setting, not the plan, so it appears even when
  // the subtitle file is being reused.
  if (Mode3dOf(j) != Mode3d::TwoD) {
    bool subs = SubtitleTargetOf(j) != SubtitleTarget::None;
    if (A)
      return t(subs ? "Extract left/right eye video, audio and subs..."
                    : "Extract left/right eye video and audio...");
    return t(subs ? "Extract left/right eye video and subs..." : "Extract left/right eye video...");
  }
  if (!V && !A && S) return t(forced ? "Extract forced captions..." : "Extract subtitles...");
  if (!V && A && !S) return ac3 ? ta("Recode audio to AC3 %d...") : t("Extract audio...");
  if (!V && A && S) {
    if (ac3)
      return ta(forced ? "Recode audio to AC3 %d and extract forced captions..."
                       : "Recode audio to AC3 %d and extract subtitles...");
    return t(forced ? "Extract audio and forced captions..." : "Extract audio and subtitles...");
  }
  if (V && !A && !S) return t(join ? "Join m2ts parts..." : "Extract video...");
  if (V && !A && S) {
    if (join)
      return t(forced ? "Join m2ts parts and extract forced captions..."
                      : "Join m2ts parts and extract subtitles...");
    return t(forced ? "Extract video and forced captions..." : "Extract video and subtitles...");
  }
  if (V && A && !S) {
    if (ac3)
      return ta(join ? "Join m2ts parts and recode audio to AC3 %d..."
                     : "Extract video and recode audio to AC3 %d...");
    return t(join ? "Join m2ts parts and extract audio..." : "Extract video and audio...");
  }
  // V, A and S.
  if (ac3) {
    if (forced)
      return ta(join ? "Join m2ts parts, recode audio to AC3 %d and extract forced captions..."
                     : "Extract video, recode audio to AC3 %d and extract forced captions...");
    return ta(join ? "Join m2ts parts, recode audio to AC3 %d and extract subtitles..."
                   : "Extract video, recode audio to AC3 %d and extract subtitles...");
  }
  if (forced)
    return t(join ? "Join m2ts parts, extract audio and forced captions..."
                  : "Extract video, audio and forced captions...");
  return t(join ? "Join m2ts parts, extract audio and subtitles..."
                : "Extract video, audio and subtitles...");
}

std::string ExtractionCommandLine(const JobRecord& j, const JobContext& ctx,
                                  const ExtractionPlan& plan) {
  const std::string exe = QuoteArgument(ToolPath(ctx, "eac3to/eac3to"));
  const std::string log = JobStem(j, ctx) + ".eac3to_log.txt";
  const std::string progress = ctx.debugMode ? "" : " -progressnumbers";
  const std::string parts = plan.video + plan.audio + plan.subtitle;
  const std::string tail = parts + progress + " -log=" + QuoteArgument(log);
  // A playlist to join wins over playlistNo, and 0 in both means title 1. With playlistNo 3 and
  // joinPlaylist 5 the source is followed by " 5)".
  int title = j.playlistNo != 0 ? j.playlistNo : 1;
  if (j.joinPlaylist != 0) title = j.joinPlaylist;
  std::string_view discRoot = TextOf(j.discRoot);
  // Without a disc root the source is a single file, which takes no title number.
  if (discRoot.empty()) return exe + " " + QuoteArgument(TextOf(j.sourcePath)) + tail;
  if (j.openedFromMpls != 0) {
    std::string mpls =
        std::string(discRoot) + "/BDMV/PLAYLIST/" + std::string(TextOf(j.playlistFile));
    return exe + " " + QuoteArgument(mpls) + Format(" %d)", title) + tail;
  }
  return exe + " " + QuoteArgument(discRoot) + Format(" %d)", title) + tail;
}

// Takes the first line that starts with "Video track" and has a "contains " part. On false,
// frame_count is left untouched.
bool ReadFrameCountFromLogText(std::string_view text, int32_t* frame_count) {
  size_t pos = 0;
  while (pos < text.size()) {
    size_t end = text.find('\n', pos);
    if (end == std::string_view::npos) end = text.size();
    // Only the first 511 bytes of a line are examined, but the next search still starts after its
    // real end.
    std::string_view line = text.substr(pos, std::min<size_t>(end - pos, 511));
    pos = end + 1;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    // A blank line ends the search, so a "Video track" line after it is not considered. The
    // carriage return is removed first so that a CRLF blank line counts too.
    if (line.empty()) return false;
    if (line.substr(0, 11) != "Video track") continue;
    size_t at = line.find("contains ");
    if (at == std::string_view::npos) continue;
    std::string number(line.substr(at + 9));
    // Interlaced video is reported in fields, two per frame: "contains 345600 fields" gives
    // 172800, as does "contains 172800 frames". The 9 above is the length of "contains ".
    long n = std::strtol(number.c_str(), nullptr, 10);
    *frame_count = static_cast<int32_t>(line.find("fields") != std::string_view::npos ? n / 2 : n);
    return true;
  }
  return false;
}

// Meant to run after eac3to has finished its log; when no count is found the job keeps the one it
// had.
void ReadFrameCountFromLog(JobRecord& job, const JobContext& ctx) {
  const std::string text = ReadLogFile(JobStem(job, ctx) + ".eac3to_log.txt");
  int32_t count = 0;
  if (ReadFrameCountFromLogText(text, &count)) job.StoreFrameCount(count);
}

}  // namespace korvindel::job
