// The eac3to extraction: which outputs are asked for, the command line, the step title, and
// the frame count read back from eac3to's log.
#pragma once

#include <string>
#include <vector>

#include "korvindel/job/job_files.h"
#include "korvindel/job/job_record.h"

namespace korvindel::job {

struct ExtractionPlan {
  // The three command-line parts; each empty when that track is not asked for.
  std::string video, audio, subtitle;
  // The files those parts ask eac3to to write (deleted again when the run fails or stops).
  std::vector<std::string> outputs;
  bool Empty() const { return video.empty() && audio.empty() && subtitle.empty(); }
};

// Asks only for outputs that do not exist yet (ctx.exists).
ExtractionPlan PlanExtraction(const JobRecord& job, const JobContext& ctx);
// "[STEP 1/m - EAC3TO] ..." for the parts of the plan.
std::string ExtractionTitle(const JobRecord& job, const ExtractionPlan& plan);
// One of the three command forms (file source, playlist file, Blu-ray folder).
std::string ExtractionCommandLine(const JobRecord& job, const JobContext& ctx,
                                  const ExtractionPlan& plan);
inline constexpr const char* kExtractionBanner = "[EAC3TO PROCESS] Do not close this window!!!";
inline constexpr size_t kExtractionPipeBytes = 30000;

// The first "Video track ... contains N" line before the first empty line: N frames, or N / 2
// when the count is of fields. Returns false (frameCount unchanged) when none is found.
bool ReadFrameCountFromLogText(std::string_view log_text, int32_t* frame_count);
// Reads stem + ".eac3to_log.txt" and updates job.frameCount; nothing when the log is missing.
void ReadFrameCountFromLog(JobRecord& job, const JobContext& ctx);

}  // namespace korvindel::job
