/*
 * Derives a job's temporary file names, the choice of steps and their n/m numbers from its record
 * and context. The predicates combine the record's codes, and the step numbers build on them:
 * ExtractionApplies shifts the later steps by one, and a single encoding pass shortens the total
 * by one. A changed predicate therefore also changes the numbering.
 */
#include "korvindel/job/job_files.h"

#include <cstdarg>
#include <fstream>
#include <iterator>

#include "korvindel/config/settings.h"
#include "korvindel/job/tool_runner.h"
#include "platform/text_format.h"

namespace korvindel::job {

std::string Format(const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::string out = platform::FormatTextV(format, args);
  va_end(args);
  return out;
}

// A failed open makes the first iterator equal the end iterator, which yields the empty string.
std::string ReadLogFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A member added to JobSettings keeps its default until it is assigned here too.
JobSettings JobSettingsOf(const config::Settings& s) {
  JobSettings j;
  j.TempPath = s.TempPath;
  j.SoundPath = s.SoundPath;
  j.UseArcsoft = s.UseArcsoft;
  j.NoWeightp = s.NoWeightp;
  j.OpenCL = s.OpenCL;
  j.SaveX264Log = s.SaveX264Log;
  j.FontName = s.FontName;
  j.FontSize = s.FontSize;
  j.FontColor = s.FontColor;
  j.FontBorder = s.FontBorder;
  j.FontBottomOffset = s.FontBottomOffset;
  return j;
}

// The slot keeps jobs with equal output names apart: "Film" in slot 7 gives "Film.job_7".
std::string JobStem(const JobRecord& job, const JobContext& ctx) {
  return JoinPath(ctx.tempPath, std::string(TextOf(job.outputName)) + Format(".job_%d", ctx.slot));
}

std::string TsMuxerMetaPath(const JobContext& ctx) {
  return JoinPath(ctx.tempPath, Format("tsmuxer.job_%d.meta", ctx.slot));
}

std::string_view VideoSuffix(const JobRecord& job) {
  std::string_view codec = TextOf(job.videoCodec);
  if (codec == "AVC") return ".h264";
  if (codec == "VC-1") return ".vc1";
  if (codec == "MPEG Video") return ".m2v";
  return "";
}

// The target decides before the codec: 640 is neither FLAC nor copy and gives ".ac3" whatever the
// source.
std::string_view AudioSuffix(const JobRecord& job) {
  if (job.audioTarget == kAudioTargetFlac) return ".flac";
  if (job.audioTarget != kAudioTargetCopy) return ".ac3";
  std::string_view id = TextOf(job.audioCodecId);
  if (id == "A_AC3") return job.keepHdAudio ? ".thd+ac3" : ".ac3";
  if (id == "A_DTS") return job.keepHdAudio ? ".dtshd" : ".dts";
  if (id == "A_LPCM") return ".pcm";
  return "";
}

std::string_view SubtitleSuffix(const JobRecord& job) {
  return TextOf(job.subtitleCodecId) == "S_TEXT/UTF8" ? ".srt" : ".sup";
}

// videoUntouched only cancels the last group; an Mkv target, for example, needs extraction even
// when the video is untouched.
bool ExtractionApplies(const JobRecord& j) {
  return j.joinPlaylist != 0 || j.audioTarget != kAudioTargetCopy ||
         SubtitleTargetOf(j) == SubtitleTarget::OnlyForced || MediumOf(j) == TargetMedium::Mkv ||
         j.sourceIsMkv != 0 || ResizeModeOf(j) == ResizeMode::To720pWithSubtitle ||
         Mode3dOf(j) != Mode3d::TwoD ||
         ((j.multiVideo != 0 || j.interlacedAvc != 0) && j.videoUntouched == 0);
}

bool IsMvcDisc(const JobRecord& j) {
  return IsMvcIso(Mode3dOf(j));
}

bool HasChapters(const JobRecord& j) {
  return TextOf(j.chapters).size() >= 11;
}

bool SubtitleResizeApplies(const JobRecord& j) {
  return ResizeModeOf(j) == ResizeMode::To720pWithSubtitle ||
         ((ResizeModeOf(j) != ResizeMode::None || j.cropHeight != 0) &&
          MediumOf(j) == TargetMedium::Mkv && TextOf(j.subtitleCodecId) == "S_HDMV/PGS");
}

// Each condition here also appears in ExtractionApplies, so extraction runs whenever this is true.
bool FrameCountFromLogApplies(const JobRecord& j) {
  return j.joinPlaylist != 0 || Mode3dOf(j) != Mode3d::TwoD ||
         ((j.multiVideo != 0 || j.interlacedAvc != 0) && j.videoUntouched == 0);
}

namespace {
int E(const JobRecord& j) {
  return ExtractionApplies(j) ? 1 : 0;
}
bool CrfOrMvc(const JobRecord& j) {
  return IsCrfMedium(j.medium) || IsMvcDisc(j);
}
}  // namespace

StepNumber ExtractionStepNumber(const JobRecord& j) {
  return {1, j.videoUntouched == 1 ? 2 : (CrfOrMvc(j) ? 3 : 4)};
}
StepNumber MvcStepNumber(const JobRecord&) {
  return {2, 3};
}
StepNumber X264Pass1StepNumber(const JobRecord& j) {
  int n = 1 + E(j);
  return {n, n + 2};
}
StepNumber X264Pass2StepNumber(const JobRecord& j) {
  int n = 2 + E(j);
  return {n, n + 1};
}
StepNumber X264CrfStepNumber(const JobRecord& j) {
  int n = 1 + E(j);
  return {n, n + 1};
}
// Must equal the total the earlier steps announce: a two-pass job with extraction counts 1/4, 2/4,
// 3/4 and ends here at 4/4; without extraction it ends at 3/3.
StepNumber TsMuxerStepNumber(const JobRecord& j) {
  int n = j.videoUntouched == 1 ? E(j) + 1 : (CrfOrMvc(j) ? E(j) + 2 : E(j) + 3);
  return {n, n};
}
// Fixed numbers suffice because an Mkv target makes ExtractionApplies true: extraction comes
// first, then an encode unless the video is untouched.
StepNumber MkvMergeStepNumber(const JobRecord& j) {
  int n = j.videoUntouched == 1 ? 2 : 3;
  return {n, n};
}

std::string ToolPath(const JobContext& ctx, std::string_view relative) {
  return JoinPath(ctx.programDir, relative);
}

}  // namespace korvindel::job
