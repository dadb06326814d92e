// The muxing step's texts: the tsMuxeR description file and command line, the mkvmerge
// command line and its chapter file.
#pragma once

#include <string>

#include "korvindel/job/job_files.h"
#include "korvindel/job/job_record.h"

namespace korvindel::job {

// Applies the two record rewrites of the tsMuxeR step (chapters "5" when there are no usable
// chapters, audioCodecId "A_AC3" when the audio is recoded) and returns the .meta text.
std::string TsMuxerMetaText(JobRecord& job, const JobContext& ctx);
std::string TsMuxerCommandLine(const JobRecord& job, const JobContext& ctx);
std::string TsMuxerTitle(const JobRecord& job);

// The mkvmerge chapter file's text, and its path (TempPath + outputName + ".job_%d" +
// ".chapters.txt").
std::string MkvChapterFileText(const JobRecord& job);
std::string MkvChapterFilePath(const JobRecord& job, const JobContext& ctx);
// language_name: the English name of subtitleLanguage ("" when unknown).
std::string MkvMergeCommandLine(const JobRecord& job, const JobContext& ctx,
                                std::string_view language_name);
std::string MkvMergeTitle(const JobRecord& job);

// The video, audio and subtitle inputs as the two muxers take them.
std::string MuxVideoPath(const JobRecord& job, const JobContext& ctx);
std::string MuxAudioPath(const JobRecord& job, const JobContext& ctx);
std::string TsMuxerSubtitlePath(const JobRecord& job, const JobContext& ctx);
std::string MkvSubtitlePath(const JobRecord& job, const JobContext& ctx);

inline constexpr const char* kTsMuxerBanner = "[TSMUXER PROCESS] Do not close this window!!!";
inline constexpr const char* kMkvMergeBanner = "[MKVMERGE PROCESS] Do not close this window!!!";

}  // namespace korvindel::job
