// The names of a job's temporary files and the record predicates that decide which steps a
// job runs. Everything here is a pure function of the record and the context.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "korvindel/job/job_record.h"

namespace korvindel::config {
struct Settings;
}

namespace korvindel::job {

// The settings a job works with, copied when the job is picked: a running job never sees a
// later change, and the pipeline never reads the live settings another thread edits.
struct JobSettings {
  std::string TempPath;
  std::string SoundPath;
  uint32_t UseArcsoft = 0;
  uint32_t NoWeightp = 0;
  uint32_t OpenCL = 0;
  uint32_t SaveX264Log = 0;
  std::string FontName;
  uint32_t FontSize = 0;
  uint32_t FontColor = 0;
  uint32_t FontBorder = 0;
  uint32_t FontBottomOffset = 0;
};
JobSettings JobSettingsOf(const config::Settings& settings);

// What the command-line and file builders read besides the record.
struct JobContext {
  int slot = 0;
  std::string tempPath;    // the TempPath setting
  std::string programDir;  // the folder the tools live below
  JobSettings settings;
  bool debugMode = false;
  // Whether a file exists; the builders ask only through this, so tests can answer.
  std::function<bool(const std::string& path)> exists;
};

// TempPath + "/" + outputName + ".job_%d".
std::string JobStem(const JobRecord& job, const JobContext& ctx);
// TempPath + "/tsmuxer.job_%d.meta".
std::string TsMuxerMetaPath(const JobContext& ctx);

// Suffix of the 2D video file by videoCodec (".h264", ".vc1", ".m2v", else "").
std::string_view VideoSuffix(const JobRecord& job);
// Suffix of the extracted (or recoded) audio file, "" for an unknown codec identifier.
std::string_view AudioSuffix(const JobRecord& job);
// ".srt" for "S_TEXT/UTF8", else ".sup".
std::string_view SubtitleSuffix(const JobRecord& job);

bool ExtractionApplies(const JobRecord& job);
bool IsMvcDisc(const JobRecord& job);
bool HasChapters(const JobRecord& job);  // chapters holds at least 11 characters
// The BDSup2Sub step runs for the job.
bool SubtitleResizeApplies(const JobRecord& job);
// The frame count is read back from eac3to's log.
bool FrameCountFromLogApplies(const JobRecord& job);

// Step numbering: n and m of "[STEP n/m - TOOL]".
struct StepNumber {
  int n = 0;
  int m = 0;
};
StepNumber ExtractionStepNumber(const JobRecord& job);
StepNumber MvcStepNumber(const JobRecord& job);
StepNumber X264Pass1StepNumber(const JobRecord& job);
StepNumber X264Pass2StepNumber(const JobRecord& job);
StepNumber X264CrfStepNumber(const JobRecord& job);
StepNumber TsMuxerStepNumber(const JobRecord& job);
StepNumber MkvMergeStepNumber(const JobRecord& job);

// A tool below the program folder ("eac3to/eac3to", "x264/x264_x64", ...).
std::string ToolPath(const JobContext& ctx, std::string_view relative);

// printf into a std::string.
std::string Format(const char* format, ...) __attribute__((format(printf, 1, 2)));

// A tool's log read whole; empty when it cannot be read.
std::string ReadLogFile(const std::string& path);

}  // namespace korvindel::job
