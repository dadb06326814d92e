/*
 * Turns a job record into the text the encoding tools consume: command lines for x264, Velkan and
 * BDSup2Sub, a chapter keyframe list and an Avisynth script. Nothing is run or written here; the
 * functions return strings. The x264 forms share one set of prepared pieces from Values(), and
 * file names grow from the job stem, which is how one step finds the output of another. The
 * keyframe file has to be on disk before an x264 command line is built, since its presence decides
 * whether the option appears.
 */
#include "korvindel/job/encode_step.h"

#include <cmath>
#include <cstdlib>

#include "platform/process.h"

namespace korvindel::job {

using platform::QuoteArgument;

namespace {

// The copy gives strtod the terminating zero it needs. Text that does not start with a number
// yields 0, which KeyframeInterval turns into 24 and ChapterKeyframesText into frame 0 for every
// chapter.
double Fps(const JobRecord& j) {
  return std::strtod(std::string(TextOf(j.fpsText)).c_str(), nullptr);
}

std::string Q(std::string_view s) {
  return QuoteArgument(s);
}

// Pieces of an x264 command line, ready to be concatenated. File names, preset and fps are already
// quoted and must not be quoted again. The optional pieces tune, weightp, demuxer, qpfile and
// opencl are either empty or start with their own blank. fieldOrder and filter come straight from
// the job and are appended without a separator, so their texts must bring that blank themselves;
// extra gets one from the callers.
struct X264Values {
  std::string exe, preset, tune, weightp, demuxer, qpfile, opencl, extra, fieldOrder, fps, filter;
  std::string stats, index, out, input, avs;
  int vbvBuf = 0, vbvMax = 0, k = 0, packing = 0;
};

X264Values Values(const JobRecord& j, const JobContext& ctx) {
  X264Values v;
  const std::string stem = JobStem(j, ctx);
  v.exe = Q(X264Executable(j, ctx));
  v.preset = Q(TextOf(j.x264Preset));
  v.tune = TextOf(j.x264Tune) == "none" ? "" : " --tune " + Q(TextOf(j.x264Tune));
  bool noWeightp = ctx.settings.NoWeightp != 0;
  v.weightp = noWeightp ? " --weightp 0" : "";
  v.demuxer = j.interlacedAvc ? Format(" --demuxer \"lavf\" --frames %d", j.frameCount) : "";
  std::string qpfile = stem + ".qpfile";
  // x264 would fail on a missing qpfile, so the option is left out unless the file is there at
  // this moment.
  v.qpfile = ctx.exists(qpfile) ? " --qpfile " + Q(qpfile) : "";
  bool opencl = ctx.settings.OpenCL != 0;
  v.opencl = opencl ? " --opencl --opencl-clbin " +
                          Q(std::string(ctx.tempPath) +
                            (ctx.tempPath.empty() || ctx.tempPath.back() == '/' ? "" : "/") +
                            "x264_lookahead.clbin")
                    : "";
  v.extra = std::string(TextOf(j.x264Extra));
  v.fieldOrder = std::string(TextOf(j.fieldOrderOption));
  v.fps = Q(TextOf(j.x264Fps));
  v.filter = std::string(TextOf(j.videoFilter));
  // The smaller media get the tighter buffer. For Custom the rate decides: 9999 gives 24000/24000,
  // while 10000 already gives 30000/40000.
  if (MediumOf(j) == TargetMedium::AvchdBd5 || MediumOf(j) == TargetMedium::AvchdBd9 ||
      MediumOf(j) == TargetMedium::Usb4Gb ||
      (MediumOf(j) == TargetMedium::Custom && j.videoRate < 10000)) {
    v.vbvBuf = v.vbvMax = 24000;
  } else {
    v.vbvBuf = 30000;
    v.vbvMax = 40000;
  }
  v.k = KeyframeInterval(j);
  // x264's frame-packing codes: 3 is side by side, 4 is top and bottom. The 2D forms never use
  // this value.
  v.packing = (Mode3dOf(j) == Mode3d::SbsLeftAvc || Mode3dOf(j) == Mode3d::SbsLeftMvc) ? 3 : 4;
  v.stats = Q(stem + ".stats");
  v.index = Q(stem + ".index");
  v.out = Q(stem + ".264");
  v.avs = Q(stem + ".avs");
  // With one of these flags set x264 reads the extracted video track, so extraction must have run
  // first; otherwise it opens the source directly. The 3D forms ignore this and read the .avs
  // script.
  if (j.joinPlaylist != 0 || j.multiVideo != 0 || j.interlacedAvc != 0)
    v.input = Q(stem + std::string(VideoSuffix(j)));
  else
    v.input = Q(TextOf(j.sourcePath));
  return v;
}

const char* kColour =
    " --colorprim \"bt709\" --transfer \"bt709\" --colormatrix \"bt709\" --sar 1:1";

// The head every Blu-ray-bound form shares: preset, tune, compat, level and VBV.
std::string BlurayHead(const X264Values& v) {
  return v.exe + " --preset " + v.preset + v.tune +
         Format(" --bluray-compat --level \"4.1\" --vbv-bufsize %d --vbv-maxrate %d", v.vbvBuf,
                v.vbvMax);
}

bool Is3d(const JobRecord& j) {
  return IsSbsOrTab(Mode3dOf(j));
}

}  // namespace

int KeyframeInterval(const JobRecord& j) {
  // Each test overrides the one before, so the order must stay ascending. 29.97 passes 24 and 25
  // and ends at 30; 23.976 passes none and stays at 24. The comparisons are strict, so exactly 25
  // gives 25. The result is about one second of video.
  double f = Fps(j);
  int k = 24;
  if (f > 24) k = 25;
  if (f > 25) k = 30;
  if (f > 30) k = 50;
  if (f > 50) k = 60;
  return k;
}

std::string ChapterKeyframesText(const JobRecord& j) {
  const double f = Fps(j);
  std::string out;
  std::string chapters(TextOf(j.chapters));
  size_t pos = 0;
  while (pos <= chapters.size()) {
    size_t end = chapters.find(';', pos);
    if (end == std::string::npos) end = chapters.size();
    std::string t = chapters.substr(pos, end - pos);
    pos = end + 1;
    // A trailing or doubled semicolon leaves an empty piece, which must not become a keyframe at
    // 0.
    if (t.empty()) continue;
    int h = std::atoi(t.substr(0, 2).c_str());
    int m = t.size() > 3 ? std::atoi(t.substr(3, 2).c_str()) : 0;
    double s = t.size() > 6 ? std::strtod(t.c_str() + 6, nullptr) : 0.0;
    long frame = std::lround(f * (3600.0 * h + 60.0 * m + s));
    // K asks x264 for a keyframe at that frame, and -1 leaves the quantiser to its rate control.
    out += Format("%ld K -1\n", frame);
  }
  return out;
}

std::string X264LibraryDir(const JobContext& ctx) {
  return ctx.programDir;
}

std::string StereoScriptText(const JobRecord& j, const JobContext& ctx) {
  const std::string stem = JobStem(j, ctx);
  const std::string lunevault = ToolPath(ctx, "Lunevault.so");
  const std::string suptitle = ToolPath(ctx, "SupTitle/SupTitle.so");
  // load starts as a line break so that a script without subtitles still has a blank line after
  // the first LoadPlugin.
  std::string load = "\n", call;
  if (SubtitleTargetOf(j) != SubtitleTarget::None) {
    load = Format("LoadPlugin(\"%s\")\n\n", suptitle.c_str());
    std::string sub = stem + std::string(SubtitleSuffix(j));
    call = Format(SubtitleTargetOf(j) == SubtitleTarget::OnlyForced
                      ? ".SupTitle(\"%s\", forcedOnly=true, swapCbCr=false, relocate=false)"
                      : ".SupTitle(\"%s\", forcedOnly=false, swapCbCr=false, relocate=false)",
                  sub.c_str());
  }
  // This sign is the only thing in the script that differs between a LeftAvc mode and its LeftMvc
  // counterpart, since Left is always taken from the even frames.
  int view = (Mode3dOf(j) == Mode3d::SbsLeftAvc || Mode3dOf(j) == Mode3d::TabLeftAvc) ? 2 : -2;
  // Avisynth names are case-insensitive, so both spellings of Interleaved are one clip. The
  // subtitle call is attached to each eye before the halving below, so the captions shrink
  // together with the picture.
  std::string out = Format(
      "LoadPlugin(\"%s\")\n%sInterleaved = Lunevault(\"%s\", \"%s\", %d, %d)\n\nRight = "
      "SelectOdd(Interleaved)%s\nLeft = SelectEven(interleaved)%s\n\n",
      lunevault.c_str(), load.c_str(), (stem + ".avc.h264").c_str(), (stem + ".mvc.h264").c_str(),
      j.frameCount, view, call.c_str(), call.c_str());
  // Each eye loses half its width or height, so the joined frame keeps the original size: 960 +
  // 960 = 1920.
  out += (Mode3dOf(j) == Mode3d::SbsLeftAvc || Mode3dOf(j) == Mode3d::SbsLeftMvc)
             ? "return StackHorizontal(HorizontalReduceBy2(Left), HorizontalReduceBy2(Right))\n"
             : "return StackVertical(VerticalReduceBy2(Left), VerticalReduceBy2(Right))\n";
  return out;
}

std::string VelkanCommandLine(const JobRecord& j, const JobContext& ctx) {
  const std::string stem = JobStem(j, ctx);
  std::string_view p = TextOf(j.x264Preset);
  // Maps x264 preset names to Velkan's scale, from 1 for the slowest to 7 for the fastest;
  // "medium" and unknown names keep 4.
  int usage = 4;
  if (p == "placebo")
    usage = 1;
  else if (p == "veryslow" || p == "slower")
    usage = 2;
  else if (p == "slow")
    usage = 3;
  else if (p == "fast")
    usage = 5;
  else if (p == "faster" || p == "veryfast")
    usage = 6;
  else if (p == "superfast" || p == "ultrafast")
    usage = 7;
  // The arguments below are positional, so these two go last and in this order. A Custom job drops
  // to 25000 for both below a rate of 12000.
  int maxRate = 60000, buffer = 30000;
  if (MediumOf(j) == TargetMedium::AvchdBd5 || MediumOf(j) == TargetMedium::AvchdBd9 ||
      MediumOf(j) == TargetMedium::Usb4Gb ||
      (MediumOf(j) == TargetMedium::Custom && j.videoRate < 12000))
    maxRate = buffer = 25000;
  return Q(ToolPath(ctx, "Velkan")) + " " + Q(stem + ".avc.h264") + " " + Q(stem + ".mvc.h264") +
         Format(" %d ", j.frameCount) + Q(stem + ".264") +
         Format(" %d %d %d %d", j.videoRate, usage, maxRate, buffer);
}

std::string X264Executable(const JobRecord& j, const JobContext& ctx) {
  return ToolPath(ctx, Mode3dOf(j) != Mode3d::TwoD ? "x264/x264" : "x264/x264_x64");
}

// Only the .stats file matters from this pass, hence the output to /dev/null. The second pass
// reads it back, and x264 compares key settings with those recorded there, so the bitrate forms of
// both functions must change together. The 3D form has no index, fps, filter or demuxer options
// because its input is the script.
std::string X264FirstPassCommandLine(const JobRecord& j, const JobContext& ctx) {
  const X264Values v = Values(j, ctx);
  if (Is3d(j)) {
    return BlurayHead(v) + Format(" --bitrate %d --stats ", j.videoRate) + v.stats + v.fieldOrder +
           Format(" --keyint %d", v.k) + v.weightp +
           Format(" --open-gop --slices 4 --frame-packing %d", v.packing) + v.qpfile + v.opencl +
           " " + v.extra + kColour + " --pass 1 -o /dev/null " + v.avs;
  }
  return BlurayHead(v) + Format(" --bitrate %d --stats ", j.videoRate) + v.stats + " --index " +
         v.index + v.qpfile + " --fps " + v.fps + " --force-cfr" + v.fieldOrder +
         Format(" --keyint %d", v.k) + v.weightp + " --open-gop --slices 4" + v.opencl + " " +
         v.extra + kColour + v.filter + v.demuxer + " --pass 1 -o /dev/null " + v.input;
}

std::string X264SecondPassOrCrfCommandLine(const JobRecord& j, const JobContext& ctx) {
  const X264Values v = Values(j, ctx);
  const bool is3d = Is3d(j);
  if (MediumOf(j) == TargetMedium::Mkv) {
    // For Mkv and AvchdCrf, videoRate holds the CRF value instead of a bitrate. Mkv also drops the
    // Blu-ray limits, VBV and slices, and allows keyframes ten times further apart: 240 instead of
    // 24 for film.
    std::string head =
        v.exe + " --preset " + v.preset + v.tune + Format(" --level \"4.1\" --crf %d", j.videoRate);
    if (is3d)
      return head + v.fieldOrder + Format(" --keyint %d", 10 * v.k) + v.weightp +
             Format(" --open-gop --frame-packing %d", v.packing) + v.qpfile + v.opencl + " " +
             v.extra + kColour + " -o " + v.out + " " + v.avs;
    return head + " --index " + v.index + v.qpfile + " --fps " + v.fps + " --force-cfr" +
           v.fieldOrder + Format(" --keyint %d", 10 * v.k) + v.weightp + " --open-gop" + v.opencl +
           " " + v.extra + kColour + v.filter + v.demuxer + " -o " + v.out + " " + v.input;
  }
  if (MediumOf(j) == TargetMedium::AvchdCrf) {
    if (is3d)
      return BlurayHead(v) + Format(" --crf %d", j.videoRate) + v.fieldOrder +
             Format(" --keyint %d", v.k) + v.weightp +
             Format(" --open-gop --slices 4 --frame-packing %d", v.packing) + v.qpfile + v.opencl +
             " " + v.extra + kColour + " -o " + v.out + " " + v.avs;
    return BlurayHead(v) + Format(" --crf %d --index ", j.videoRate) + v.index + v.qpfile +
           " --fps " + v.fps + " --force-cfr" + v.fieldOrder + Format(" --keyint %d", v.k) +
           v.weightp + " --open-gop --slices 4" + v.opencl + " " + v.extra + kColour + v.filter +
           v.demuxer + " -o " + v.out + " " + v.input;
  }
  if (is3d)
    return BlurayHead(v) + Format(" --bitrate %d --stats ", j.videoRate) + v.stats + v.fieldOrder +
           Format(" --keyint %d", v.k) + v.weightp +
           Format(" --open-gop --slices 4 --frame-packing %d", v.packing) + v.qpfile + v.opencl +
           " " + v.extra + kColour + " --pass 2 -o " + v.out + " " + v.avs;
  return BlurayHead(v) + Format(" --bitrate %d --stats ", j.videoRate) + v.stats + " --index " +
         v.index + v.qpfile + " --fps " + v.fps + " --force-cfr" + v.fieldOrder +
         Format(" --keyint %d", v.k) + v.weightp + " --open-gop --slices 4" + v.opencl + " " +
         v.extra + kColour + v.filter + v.demuxer + " --pass 2 -o " + v.out + " " + v.input;
}

std::string SubtitleResizeCommandLine(const JobRecord& j, const JobContext& ctx,
                                      const std::string& java_path) {
  if (java_path.empty()) return {};
  const std::string stem = JobStem(j, ctx);
  // cropHeight is the height of the remaining picture, so the crop is the bar on one side: 800
  // gives (1080 - 800) / 2 = 140. When the subtitle is resized, no crop is passed.
  std::string crop = (j.cropHeight != 0 && ResizeModeOf(j) == ResizeMode::None)
                         ? Format(" -c %d", (1080 - j.cropHeight) / 2)
                         : "";
  std::string resize = ResizeModeOf(j) != ResizeMode::None ? " -r 720p -f lanczos3" : "";
  std::string input = SubtitleTargetOf(j) == SubtitleTarget::OnlyForced
                          ? stem + ".forced.sup"
                          : stem + std::string(SubtitleSuffix(j));
  // The Java path goes in bare, as the tool documents it, unless it holds a blank or quote
  // that would split it.
  std::string java =
      java_path.find_first_of(" \t\"") == std::string::npos ? java_path : Q(java_path);
  return java + " -jar " + Q(ToolPath(ctx, "BDSup2Sub/BDSup2Sub.jar")) + " -T keep" + crop +
         resize + " -o " + Q(stem + ".resized.sup") + " " + Q(input);
}

}  // namespace korvindel::job
