// The video encoding step's files and command lines: the chapter keyframe file, the Avisynth
// script for side-by-side and top-and-bottom 3D, Velkan's MVC re-encode and the x264 passes.
#pragma once

#include <string>
#include <vector>

#include "korvindel/job/job_files.h"
#include "korvindel/job/job_record.h"

namespace korvindel::job {

// 24, 25, 30, 50 or 60 from fpsText.
int KeyframeInterval(const JobRecord& job);
// The ".qpfile" text: "%d K -1\n" for every chapter time.
std::string ChapterKeyframesText(const JobRecord& job);
// Where x264 finds the script host (libavisynth.so) for a ".avs" input: the program folder.
std::string X264LibraryDir(const JobContext& ctx);

// The ".avs" text for mode3d 1 to 4.
std::string StereoScriptText(const JobRecord& job, const JobContext& ctx);
// Velkan's command line for an MVC disc.
std::string VelkanCommandLine(const JobRecord& job, const JobContext& ctx);
// The two x264 command lines: the first pass, and the second pass or CRF encode (all six
// forms by medium and 2D/3D).
std::string X264FirstPassCommandLine(const JobRecord& job, const JobContext& ctx);
std::string X264SecondPassOrCrfCommandLine(const JobRecord& job, const JobContext& ctx);
// "x264/x264" for 3D jobs, "x264/x264_x64" otherwise (the build counts as 64-bit).
std::string X264Executable(const JobRecord& job, const JobContext& ctx);
// BDSup2Sub under Java; empty when no Java was found.
std::string SubtitleResizeCommandLine(const JobRecord& job, const JobContext& ctx,
                                      const std::string& java_path);

inline constexpr const char* kVelkanBanner = "[MVC ENCODER PROCESS] Do not close this window!!!";
inline constexpr const char* kX264Pass1Banner = "[X264 PASS 1 PROCESS] Do not close this window!!!";
inline constexpr const char* kX264Banner = "[X264 PROCESS] Do not close this window!!!";
inline constexpr const char* kResizeBanner =
    "[RESIZING/CROPING SUBTITLES] Do not close this window!!!";

}  // namespace korvindel::job
