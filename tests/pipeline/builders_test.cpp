// The step builders, byte for byte: command lines, step titles, description and script files,
// with the file-existence answers the builders ask for supplied by the test.
#include <gtest/gtest.h>

#include <set>

#include "korvindel/job/cleanup.h"
#include "korvindel/job/encode_step.h"
#include "korvindel/job/extraction_step.h"
#include "korvindel/job/job_files.h"
#include "korvindel/job/mux_step.h"
#include "korvindel/job/tool_runner.h"

namespace korvindel::job {
namespace {

// The base job is an AVC disc title at 3200 kbps in slot 0, with /t as the temporary folder, /p as
// the program folder and no existing files. Each test changes a few fields, calls a builder and
// compares the text it returns; no tool is started and no disk is read. SetUp may be called again
// inside a test to return to the base job, but it leaves ctx.debugMode alone, so a test that turns
// that on must turn it off itself.
class BuildersTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ClearRecord(job);
    job.state = 1;
    job.medium = 0;
    job.videoRate = 3200;
    job.frameCount = 2000;
    SetText(job.videoCodec, "AVC");
    SetText(job.outputName, "MOVIE");
    SetText(job.sourcePath, "/m/MOVIE/BDMV/STREAM/00100.m2ts");
    SetText(job.discRoot, "/m/MOVIE");
    SetText(job.outputPath, "/out/MOVIE");
    SetText(job.x264Fps, "24000/1001");
    SetText(job.fpsText, "23.976");
    SetText(job.audioCodecId, "A_AC3");
    SetText(job.audioLanguage, "eng");
    SetText(job.subtitleCodecId, "S_HDMV/PGS");
    SetText(job.subtitleLanguage, "spa");
    SetText(job.x264Preset, "slow");
    SetText(job.x264Tune, "none");
    SetText(job.playlistFile, "00800.mpls");
    job.videoTrackNo = 2;
    job.audioTrackNo = 3;
    job.subtitleTrackNo = 5;
    job.videoStreamId = 4113;
    job.audioStreamId = 4352;
    job.subtitleStreamId = 4608;
    // The settings and the file set are emptied here too, because a second SetUp in the same test
    // would otherwise keep the options set before it.
    settings = JobSettings{};
    files.clear();
    settings.FontName = "Arial";
    settings.FontSize = 65;
    settings.FontColor = 0x00ffffff;
    settings.FontBorder = 5;
    settings.FontBottomOffset = 24;
    ctx.slot = 0;
    ctx.tempPath = "/t";
    ctx.programDir = "/p";
    // The lambda looks into files at the moment of the call, so a test can change the set between
    // two builder calls without touching ctx.
    ctx.exists = [this](const std::string& p) { return files.count(p) != 0; };
  }
  JobRecord job{};
  JobContext ctx;
  // This is a reference into ctx, so a setting changed here reaches each builder that is given
  // ctx. It is declared after ctx because members are initialised in order.
  JobSettings& settings = ctx.settings;
  std::set<std::string> files;
};

// PlanExtraction decides which tracks are needed and not yet on disk, and the command line and
// title are then made from that plan. In the first case x264 can read the m2ts itself, so only the
// audio is extracted: playlist 3 becomes the selector "3)" and the target 448 becomes "-448".
TEST_F(BuildersTest, ExtractionCommandFormsAndOnlyMissingOutputs) {
  job.playlistNo = 3;
  job.audioTarget = 448;
  ExtractionPlan plan = PlanExtraction(job, ctx);
  EXPECT_EQ(ExtractionCommandLine(job, ctx, plan),
            R"("/p/eac3to/eac3to" "/m/MOVIE" 3) 3: "/t/MOVIE.job_0.ac3" -448 -libav)"
            R"( -progressnumbers -log="/t/MOVIE.job_0.eac3to_log.txt")");
  EXPECT_EQ(ExtractionTitle(job, plan), "[STEP 1/4 - EAC3TO] Recode audio to AC3 448...");
  // UseArcsoft takes away -libav, and debug mode takes away -progressnumbers.
  settings.UseArcsoft = 1;
  ctx.debugMode = true;
  EXPECT_EQ(ExtractionCommandLine(job, ctx, PlanExtraction(job, ctx)),
            R"("/p/eac3to/eac3to" "/m/MOVIE" 3) 3: "/t/MOVIE.job_0.ac3" -448)"
            R"( -log="/t/MOVIE.job_0.eac3to_log.txt")");
  // Opened from a playlist file, joined title, FLAC with both down-mixes.
  ctx.debugMode = false;
  settings.UseArcsoft = 0;
  // The source is now the playlist file instead of the disc root, and the selector comes from
  // joinPlaylist. Joining needs the video as well, so track 2 appears. Audio target 2 means FLAC,
  // unlike the larger targets, which are AC3 bit rates.
  job.openedFromMpls = 1;
  job.joinPlaylist = 2;
  job.audioTarget = 2;
  job.down16 = job.down6 = 1;
  job.subtitleTarget = 3;
  plan = PlanExtraction(job, ctx);
  EXPECT_EQ(ExtractionCommandLine(job, ctx, plan),
            R"("/p/eac3to/eac3to" "/m/MOVIE/BDMV/PLAYLIST/00800.mpls" 2) 2: "/t/MOVIE.job_0.h264")"
            R"( 3: "/t/MOVIE.job_0.flac" -down16 -down6 -libav 5: "/t/MOVIE.job_0.sup")"
            R"( -progressnumbers -log="/t/MOVIE.job_0.eac3to_log.txt")");
  EXPECT_EQ(ExtractionTitle(job, plan),
            "[STEP 1/4 - EAC3TO] Join m2ts parts, extract audio and forced captions...");
  // A restarted job asks only for what is missing.
  files = {"/t/MOVIE.job_0.h264", "/t/MOVIE.job_0.flac"};
  plan = PlanExtraction(job, ctx);
  // The joined text is empty only if both parts are.
  EXPECT_EQ(plan.video + plan.audio, "");
  EXPECT_EQ(plan.subtitle, R"( 5: "/t/MOVIE.job_0.sup")");
  EXPECT_EQ(plan.outputs, std::vector<std::string>{"/t/MOVIE.job_0.sup"});
  EXPECT_EQ(ExtractionTitle(job, plan), "[STEP 1/4 - EAC3TO] Extract forced captions...");
  // A file source has no title selector; copied DTS core for MKV; AC3 copy keeps dialnorm.
  job = JobRecord{};
  SetUp();
  // An empty disc root makes the builder use the source path, and with it the "n)" selector
  // disappears.
  SetText(job.discRoot, "");
  SetText(job.sourcePath, "/m/a b.mkv");
  job.sourceIsMkv = 1;
  job.medium = 7;
  job.videoUntouched = 1;
  SetText(job.audioCodecId, "A_DTS");
  job.audioCoreOnly = 1;
  EXPECT_EQ(ExtractionCommandLine(job, ctx, PlanExtraction(job, ctx)),
            R"("/p/eac3to/eac3to" "/m/a b.mkv" 2: "/t/MOVIE.job_0.h264" 3: "/t/MOVIE.job_0.dts")"
            R"( -core -progressnumbers -log="/t/MOVIE.job_0.eac3to_log.txt")");
  SetText(job.audioCodecId, "A_AC3");
  // audioCoreOnly is still 1 from the DTS case, but a copied AC3 track gets -keepDialnorm and no
  // -core.
  EXPECT_EQ(PlanExtraction(job, ctx).audio, R"( 3: "/t/MOVIE.job_0.ac3" -keepDialnorm)");
}

// The title depends on which parts of the plan are filled and on a few job fields. Joining
// replaces "Extract video" with "Join m2ts parts", subtitle target 3 says "forced captions" where
// 1 says "subtitles", and the modes 1, 10 and 11 speak of left and right eye. Audio targets such
// as 384 or 640 appear as the AC3 rate, while 0 and 2 read as plain extraction. The total follows
// the medium: 4 steps with two encoding passes, 3 with CRF, 2 for an untouched video.
TEST_F(BuildersTest, ExtractionTitleTable) {
  struct Row {
    bool v, a, s;
    int mode3d, subtitleTarget, audioTarget, join;
    int medium, untouched;
    const char* title;
  } rows[] = {
      {1, 1, 0, 1, 1, 0, 0, 0, 0,
       "[STEP 1/4 - EAC3TO] Extract left/right eye video, audio and subs..."},
      {1, 1, 0, 1, 0, 0, 0, 0, 0, "[STEP 1/4 - EAC3TO] Extract left/right eye video and audio..."},
      {1, 0, 1, 10, 1, 0, 0, 1, 0, "[STEP 1/3 - EAC3TO] Extract left/right eye video and subs..."},
      {1, 0, 0, 11, 0, 0, 0, 6, 1, "[STEP 1/2 - EAC3TO] Extract left/right eye video..."},
      {0, 0, 1, 0, 3, 0, 0, 0, 0, "[STEP 1/4 - EAC3TO] Extract forced captions..."},
      {0, 0, 1, 0, 1, 0, 0, 5, 0, "[STEP 1/3 - EAC3TO] Extract subtitles..."},
      {0, 1, 0, 0, 0, 640, 0, 0, 0, "[STEP 1/4 - EAC3TO] Recode audio to AC3 640..."},
      {0, 1, 0, 0, 0, 2, 0, 0, 0, "[STEP 1/4 - EAC3TO] Extract audio..."},
      {0, 1, 1, 0, 3, 384, 0, 0, 0,
       "[STEP 1/4 - EAC3TO] Recode audio to AC3 384 and extract forced captions..."},
      {0, 1, 1, 0, 1, 384, 0, 0, 0,
       "[STEP 1/4 - EAC3TO] Recode audio to AC3 384 and extract subtitles..."},
      {0, 1, 1, 0, 3, 0, 0, 0, 0, "[STEP 1/4 - EAC3TO] Extract audio and forced captions..."},
      {0, 1, 1, 0, 1, 0, 0, 7, 0, "[STEP 1/3 - EAC3TO] Extract audio and subtitles..."},
      {1, 0, 0, 0, 0, 0, 1, 0, 0, "[STEP 1/4 - EAC3TO] Join m2ts parts..."},
      {1, 0, 0, 0, 0, 0, 0, 7, 1, "[STEP 1/2 - EAC3TO] Extract video..."},
      {1, 0, 1, 0, 3, 0, 1, 0, 0,
       "[STEP 1/4 - EAC3TO] Join m2ts parts and extract forced captions..."},
      {1, 0, 1, 0, 1, 0, 1, 0, 0, "[STEP 1/4 - EAC3TO] Join m2ts parts and extract subtitles..."},
      {1, 0, 1, 0, 3, 0, 0, 0, 0, "[STEP 1/4 - EAC3TO] Extract video and forced captions..."},
      {1, 0, 1, 0, 1, 0, 0, 0, 0, "[STEP 1/4 - EAC3TO] Extract video and subtitles..."},
      {1, 1, 0, 0, 0, 448, 1, 0, 0,
       "[STEP 1/4 - EAC3TO] Join m2ts parts and recode audio to AC3 448..."},
      {1, 1, 0, 0, 0, 448, 0, 0, 0,
       "[STEP 1/4 - EAC3TO] Extract video and recode audio to AC3 448..."},
      {1, 1, 0, 0, 0, 0, 1, 0, 0, "[STEP 1/4 - EAC3TO] Join m2ts parts and extract audio..."},
      {1, 1, 0, 0, 0, 2, 0, 0, 0, "[STEP 1/4 - EAC3TO] Extract video and audio..."},
      {1, 1, 1, 0, 3, 640, 1, 0, 0,
       "[STEP 1/4 - EAC3TO] Join m2ts parts, recode audio to AC3 640 and extract forced "
       "captions..."},
      {1, 1, 1, 0, 3, 640, 0, 0, 0,
       "[STEP 1/4 - EAC3TO] Extract video, recode audio to AC3 640 and extract forced captions..."},
      {1, 1, 1, 0, 1, 640, 1, 0, 0,
       "[STEP 1/4 - EAC3TO] Join m2ts parts, recode audio to AC3 640 and extract subtitles..."},
      {1, 1, 1, 0, 1, 640, 0, 0, 0,
       "[STEP 1/4 - EAC3TO] Extract video, recode audio to AC3 640 and extract subtitles..."},
      {1, 1, 1, 0, 3, 0, 1, 0, 0,
       "[STEP 1/4 - EAC3TO] Join m2ts parts, extract audio and forced captions..."},
      {1, 1, 1, 0, 3, 2, 0, 0, 0,
       "[STEP 1/4 - EAC3TO] Extract video, audio and forced captions..."},
      {1, 1, 1, 0, 1, 0, 1, 0, 0,
       "[STEP 1/4 - EAC3TO] Join m2ts parts, extract audio and subtitles..."},
      {1, 1, 1, 0, 1, 0, 0, 0, 0, "[STEP 1/4 - EAC3TO] Extract video, audio and subtitles..."},
  };
  for (const auto& r : rows) {
    // Each field the table covers is set again for each row, so nothing carries over from the row
    // before.
    job.mode3d = static_cast<int8_t>(r.mode3d);
    job.subtitleTarget = r.subtitleTarget;
    job.audioTarget = r.audioTarget;
    job.joinPlaylist = r.join;
    job.medium = r.medium;
    job.videoUntouched = r.untouched;
    ExtractionPlan plan;
    // The title only asks whether a part is empty, so any text will do here.
    if (r.v) plan.video = " 2: \"v\"";
    if (r.a) plan.audio = " 3: \"a\"";
    if (r.s) plan.subtitle = " 5: \"s\"";
    EXPECT_EQ(ExtractionTitle(job, plan), r.title);
  }
}

// The log gives either frames or fields, and two fields make one frame: 86400 fields are 43200
// frames. The second log has Windows line ends, which must not disturb the match.
TEST(ReadFrameCount, FramesFieldsAndTheEmptyLineThatEndsTheSearch) {
  int32_t n = 7;
  EXPECT_TRUE(ReadFrameCountFromLogText("a\nVideo track 1 contains 86400 fields.\n", &n));
  EXPECT_EQ(n, 43200);
  EXPECT_TRUE(ReadFrameCountFromLogText("Video track 2 contains 86400 frames.\r\nDone.\n", &n));
  EXPECT_EQ(n, 86400);
  // The value 7 is set again so that the last check can show that a failed search leaves the
  // caller's number unchanged.
  n = 7;
  // A good line stands after the empty one, so finding it would mean that the search ran too far.
  EXPECT_FALSE(ReadFrameCountFromLogText("x\n\nVideo track 1 contains 5 frames.\n", &n));
  EXPECT_FALSE(ReadFrameCountFromLogText("Video track contain 5\n", &n));
  EXPECT_EQ(n, 7);
}

// The interval is the frame rate as a whole number, about one second of video: 23.976 gives 24 and
// 59.94 gives 60.
TEST_F(BuildersTest, KeyframeIntervalAndChapterFile) {
  const std::pair<const char*, int> cases[] = {{"23.976", 24}, {"24", 24}, {"25", 25},
                                               {"29.97", 30},  {"50", 50}, {"59.94", 60}};
  for (auto [fps, k] : cases) {
    SetText(job.fpsText, fps);
    EXPECT_EQ(KeyframeInterval(job), k) << fps;
  }
  SetText(job.fpsText, "23.976");
  SetText(job.chapters, "00:00:00.000;00:10:00.500;01:00:00.000");
  // Chapter times become frame numbers at the real rate, not at the rounded 24: 600.5 s x 23.976 =
  // 14397.6, so frame 14398, and 3600 s gives 86313.6, so 86314. K asks x264 for a keyframe there,
  // and -1 leaves the quantizer to x264.
  EXPECT_EQ(ChapterKeyframesText(job), "0 K -1\n14398 K -1\n86314 K -1\n");
  EXPECT_EQ(MkvChapterFileText(job),
            "CHAPTER01=00:00:00.000\nCHAPTER01NAME=Chapter 1\nCHAPTER02=00:10:00.500\n"
            "CHAPTER02NAME=Chapter 2\nCHAPTER03=01:00:00.000\nCHAPTER03NAME=Chapter 3\n");
}

// The expected lines are compared whole, so the order of the options counts as well as their
// values. The first form is a first pass: it writes the stats file and sends the picture data to
// /dev/null. A tune of "none" adds no --tune option.
TEST_F(BuildersTest, X264CommandLinesAllForms) {
  const std::string head = R"("/p/x264/x264_x64" --preset "slow" --bluray-compat --level "4.1")";
  const std::string colour =
      R"( --colorprim "bt709" --transfer "bt709" --colormatrix "bt709" --sar 1:1)";
  EXPECT_EQ(
      X264FirstPassCommandLine(job, ctx),
      head +
          R"( --vbv-bufsize 24000 --vbv-maxrate 24000 --bitrate 3200 --stats "/t/MOVIE.job_0.stats")"
          R"( --index "/t/MOVIE.job_0.index" --fps "24000/1001" --force-cfr --keyint 24)"
          R"( --open-gop --slices 4 )" +
          colour + R"( --pass 1 -o /dev/null "/m/MOVIE/BDMV/STREAM/00100.m2ts")");
  // Second pass with every option present.
  job.medium = 3;
  // For interlaced AVC the input is the extracted .h264 in the temporary folder instead of the
  // m2ts. It is read with the lavf demuxer, and the known frame count is passed along as --frames.
  job.interlacedAvc = 1;
  SetText(job.fieldOrderOption, " --tff");
  SetText(job.x264Tune, "film");
  SetText(job.x264Extra, "--aq-mode 2");
  SetText(job.videoFilter, R"( --vf "resize:1280,720")");
  settings.NoWeightp = 1;
  settings.OpenCL = 1;
  // The --qpfile option appears only because this file is reported as existing; the first pass
  // above, with an empty set, has none.
  files = {"/t/MOVIE.job_0.qpfile"};
  EXPECT_EQ(
      X264SecondPassOrCrfCommandLine(job, ctx),
      R"("/p/x264/x264_x64" --preset "slow" --tune "film" --bluray-compat --level "4.1")"
      R"( --vbv-bufsize 30000 --vbv-maxrate 40000 --bitrate 3200 --stats "/t/MOVIE.job_0.stats")"
      R"( --index "/t/MOVIE.job_0.index" --qpfile "/t/MOVIE.job_0.qpfile" --fps "24000/1001")"
      R"( --force-cfr --tff --keyint 24 --weightp 0 --open-gop --slices 4 --opencl)"
      R"( --opencl-clbin "/t/x264_lookahead.clbin" --aq-mode 2)" +
          colour +
          R"( --vf "resize:1280,720" --demuxer "lavf" --frames 2000 --pass 2)"
          R"( -o "/t/MOVIE.job_0.264" "/t/MOVIE.job_0.h264")");
  // The CRF forms.
  SetUp();
  // For the CRF media the videoRate field holds the quality, not a bit rate: 20 becomes --crf 20.
  // One pass is enough, so --stats and --pass are gone.
  job.medium = 5;
  job.videoRate = 20;
  EXPECT_EQ(
      X264SecondPassOrCrfCommandLine(job, ctx),
      head +
          R"( --vbv-bufsize 30000 --vbv-maxrate 40000 --crf 20 --index "/t/MOVIE.job_0.index")"
          R"( --fps "24000/1001" --force-cfr --keyint 24 --open-gop --slices 4 )" +
          colour + R"( -o "/t/MOVIE.job_0.264" "/m/MOVIE/BDMV/STREAM/00100.m2ts")");
  // An MKV file is not bound to the disc rules, so the Blu-ray flag, the VBV limits and the slices
  // are left out, and the keyframe interval is ten times longer: 240 instead of 24.
  job.medium = 7;
  EXPECT_EQ(
      X264SecondPassOrCrfCommandLine(job, ctx),
      R"("/p/x264/x264_x64" --preset "slow" --level "4.1" --crf 20 --index "/t/MOVIE.job_0.index")"
      R"( --fps "24000/1001" --force-cfr --keyint 240 --open-gop )" +
          colour + R"( -o "/t/MOVIE.job_0.264" "/m/MOVIE/BDMV/STREAM/00100.m2ts")");
  // 3D forms read the script, use x264/x264 and frame packing.
  const std::string head3d = R"("/p/x264/x264" --preset "slow" --bluray-compat --level "4.1")";
  // The script delivers finished frames with their rate, so --index, --fps and --force-cfr are
  // left out. Mode 3 stacks the eyes one above the other, which x264 numbers as frame packing 4;
  // mode 1 further down is side by side, number 3.
  job.mode3d = 3;
  EXPECT_EQ(X264SecondPassOrCrfCommandLine(job, ctx),
            R"("/p/x264/x264" --preset "slow" --level "4.1" --crf 20 --keyint 240 --open-gop)"
            R"( --frame-packing 4 )" +
                colour + R"( -o "/t/MOVIE.job_0.264" "/t/MOVIE.job_0.avs")");
  job.medium = 5;
  EXPECT_EQ(X264SecondPassOrCrfCommandLine(job, ctx),
            head3d +
                R"( --vbv-bufsize 30000 --vbv-maxrate 40000 --crf 20 --keyint 24 --open-gop)"
                R"( --slices 4 --frame-packing 4 )" +
                colour + R"( -o "/t/MOVIE.job_0.264" "/t/MOVIE.job_0.avs")");
  job.medium = 4;
  // The two rates lie on either side of the point where the VBV limits change for this medium:
  // 9999 still gets 24000 for both, and 10000 gets a buffer of 30000 and a maximum of 40000.
  job.videoRate = 9999;
  job.mode3d = 1;
  EXPECT_EQ(X264FirstPassCommandLine(job, ctx),
            head3d +
                R"( --vbv-bufsize 24000 --vbv-maxrate 24000 --bitrate 9999 --stats)"
                R"( "/t/MOVIE.job_0.stats" --keyint 24 --open-gop --slices 4 --frame-packing 3 )" +
                colour + R"( --pass 1 -o /dev/null "/t/MOVIE.job_0.avs")");
  job.videoRate = 10000;
  EXPECT_EQ(X264SecondPassOrCrfCommandLine(job, ctx),
            head3d +
                R"( --vbv-bufsize 30000 --vbv-maxrate 40000 --bitrate 10000 --stats)"
                R"( "/t/MOVIE.job_0.stats" --keyint 24 --open-gop --slices 4 --frame-packing 3 )" +
                colour + R"( --pass 2 -o "/t/MOVIE.job_0.264" "/t/MOVIE.job_0.avs")");
}

// After the two inputs, the frame count and the output, the numbers are bit rate, target usage,
// maximum rate and buffer size, in the order Velkan reads them. A rate of 11999 gets 25000 for
// both limits and 12000 gets 60000 and 30000. The preset picks the target usage: "veryfast" gives
// 6 and "medium" gives 4.
TEST_F(BuildersTest, VelkanScriptAndBdsup2sub) {
  job.mode3d = 10;
  job.medium = 4;
  job.videoRate = 11999;
  SetText(job.x264Preset, "veryfast");
  EXPECT_EQ(VelkanCommandLine(job, ctx),
            R"("/p/Velkan" "/t/MOVIE.job_0.avc.h264" "/t/MOVIE.job_0.mvc.h264" 2000)"
            R"( "/t/MOVIE.job_0.264" 11999 6 25000 25000)");
  job.videoRate = 12000;
  SetText(job.x264Preset, "medium");
  EXPECT_NE(VelkanCommandLine(job, ctx).find(" 12000 4 60000 30000"), std::string::npos);

  // The decoder plugin delivers both eyes in turn, so even frames are the left eye and odd ones
  // the right. Subtitles are drawn on each eye before it is halved and stacked, so each eye keeps
  // its own full copy. Target 3 limits them to forced captions. The script language ignores case,
  // so "interleaved" and "Interleaved" are the same clip.
  job.mode3d = 2;
  job.subtitleTarget = 3;
  EXPECT_EQ(StereoScriptText(job, ctx),
            "LoadPlugin(\"/p/Lunevault.so\")\nLoadPlugin(\"/p/SupTitle/SupTitle.so\")\n\n"
            "Interleaved = Lunevault(\"/t/MOVIE.job_0.avc.h264\", \"/t/MOVIE.job_0.mvc.h264\", "
            "2000, -2)\n\n"
            "Right = SelectOdd(Interleaved).SupTitle(\"/t/MOVIE.job_0.sup\", forcedOnly=true, "
            "swapCbCr=false, relocate=false)\nLeft = "
            "SelectEven(interleaved).SupTitle(\"/t/MOVIE.job_0.sup\", "
            "forcedOnly=true, swapCbCr=false, relocate=false)\n\n"
            "return StackHorizontal(HorizontalReduceBy2(Left), HorizontalReduceBy2(Right))\n");
  // This mode halves the height and stacks vertically. Without a subtitle target, neither the
  // SupTitle plugin nor its calls appear in the script.
  job.mode3d = 3;
  job.subtitleTarget = 0;
  EXPECT_EQ(
      StereoScriptText(job, ctx),
      "LoadPlugin(\"/p/Lunevault.so\")\n\nInterleaved = Lunevault(\"/t/MOVIE.job_0.avc.h264\", "
      "\"/t/MOVIE.job_0.mvc.h264\", 2000, 2)\n\nRight = SelectOdd(Interleaved)\n"
      "Left = SelectEven(interleaved)\n\n"
      "return StackVertical(VerticalReduceBy2(Left), VerticalReduceBy2(Right))\n");

  job.mode3d = 0;
  job.cropHeight = 800;
  EXPECT_EQ(SubtitleResizeCommandLine(job, ctx, "/usr/bin/java"),
            R"(/usr/bin/java -jar "/p/BDSup2Sub/BDSup2Sub.jar" -T keep -c 140 -o)"
            R"( "/t/MOVIE.job_0.resized.sup" "/t/MOVIE.job_0.sup")");
  // A resize takes the place of the crop option although cropHeight is still 800. The forced
  // target also changes the input to the .forced.sup file.
  job.resizeMode = 2;
  job.subtitleTarget = 3;
  EXPECT_EQ(
      SubtitleResizeCommandLine(job, ctx, "/opt/my jdk/bin/java"),
      R"("/opt/my jdk/bin/java" -jar "/p/BDSup2Sub/BDSup2Sub.jar" -T keep -r 720p -f lanczos3)"
      R"( -o "/t/MOVIE.job_0.resized.sup" "/t/MOVIE.job_0.forced.sup")");
  // Without java there is no command, and the empty text tells the caller so.
  EXPECT_EQ(SubtitleResizeCommandLine(job, ctx, ""), "");
}

// TsMuxerMetaText writes into the record it is given, so the cases work on a copy and start again
// from job. A track comes from the temporary folder if its file is there; otherwise it is taken
// from the source by its stream id, such as track=4113.
TEST_F(BuildersTest, TsMuxerDescriptionFiles) {
  // Remux from the source: three lines with track selectors, auto chapters.
  job.medium = 6;
  job.videoUntouched = 1;
  job.subtitleTarget = 1;
  // The delay is written as timeshift=-40ms only where the audio comes straight from the source;
  // the later cases keep the same field but read an extracted file and have no timeshift.
  job.audioDelay = -40;
  files = {"/m/MOVIE/BDMV/STREAM/00100.m2ts"};
  JobRecord j = job;
  EXPECT_EQ(
      TsMuxerMetaText(j, ctx),
      "MUXOPT --no-pcr-on-video-pid --new-audio-pes --avchd --vbr --auto-chapters=5 --vbv-len=500\n"
      "V_MPEG4/ISO/AVC, \"/m/MOVIE/BDMV/STREAM/00100.m2ts\", track=4113, fps=23.976\n"
      "A_AC3, \"/m/MOVIE/BDMV/STREAM/00100.m2ts\", timeshift=-40ms, track=4352, lang=eng\n"
      "S_HDMV/PGS, \"/m/MOVIE/BDMV/STREAM/00100.m2ts\", fps=23.976, track=4608, lang=spa\n");
  // With no chapters of its own, the job gets a mark every 5 minutes, and that choice is stored
  // back in the record.
  EXPECT_EQ(TextOf(j.chapters), "5");
  EXPECT_EQ(TsMuxerCommandLine(j, ctx),
            R"("/p/tsMuxeR/1.10.6/tsMuxeR" "/t/tsmuxer.job_0.meta" "/out/MOVIE")");
  EXPECT_EQ(TsMuxerTitle(j),
            "[STEP 1/1 - TSMUXER] Muxing audio/video/subs and creating AVCHD folders structure...");

  // Recoded AC3 audio and an SRT subtitle from the temporary folder, custom chapters.
  j = job;
  j.videoUntouched = 0;
  j.audioTarget = 448;
  j.sourceIsMkv = 1;
  SetText(j.audioCodecId, "A_DTS");
  SetText(j.subtitleCodecId, "S_TEXT/UTF8");
  SetText(j.chapters, "00:00:00.000;00:05:00.000");
  // The picture size is needed for text subtitles alone, because tsMuxeR has to render them; it
  // does not appear in the PGS lines.
  j.videoWidth = 1920;
  j.videoHeight = 1080;
  files = {"/t/MOVIE.job_0.ac3", "/t/MOVIE.job_0.srt"};
  EXPECT_EQ(TsMuxerMetaText(j, ctx),
            "MUXOPT --no-pcr-on-video-pid --new-audio-pes --avchd --vbr "
            "--custom-chapters=00:00:00.000;00:05:00.000 --vbv-len=500\n"
            "V_MPEG4/ISO/AVC, \"/t/MOVIE.job_0.264\", fps=23.976\n"
            "A_AC3, \"/t/MOVIE.job_0.ac3\", lang=eng\n"
            "S_TEXT/UTF8, \"/t/MOVIE.job_0.srt\", font-name=\"Arial\", font-size=65, "
            "font-color=0x00ffffff, bottom-offset=24, font-border=5, text-align=center, "
            "video-width=1920, video-height=1080, fps=23.976, lang=spa\n");
  // The DTS track was recoded to AC3, so the codec id in the record is changed to match the file
  // that is muxed.
  EXPECT_EQ(TextOf(j.audioCodecId), "A_AC3");

  // MVC disc, right eye first, re-encoded, forced subtitles, core only.
  j = job;
  // Mode 11 adds --right-eye and mode 10 does not. The re-encoded .264 holds both views, so the
  // same path is listed twice and subTrack tells them apart. The disc form also carries a label,
  // which the AVCHD form above lacks.
  j.mode3d = 11;
  j.medium = 3;
  j.videoUntouched = 0;
  j.subtitleTarget = 2;
  files = {"/t/MOVIE.job_0.ac3", "/t/MOVIE.job_0.forced.sup"};
  EXPECT_EQ(TsMuxerMetaText(j, ctx),
            "MUXOPT --no-pcr-on-video-pid --new-audio-pes --blu-ray --label=\"MOVIE\" --vbr "
            "--auto-chapters=5 --vbv-len=500 --right-eye\n"
            "V_MPEG4/ISO/MVC, \"/t/MOVIE.job_0.264\", subTrack=1\n"
            "V_MPEG4/ISO/AVC, \"/t/MOVIE.job_0.264\", subTrack=2\n"
            "A_AC3, \"/t/MOVIE.job_0.ac3\", lang=eng\n"
            "S_HDMV/PGS, \"/t/MOVIE.job_0.forced.sup\", fps=23.976, 3d-plane=0, lang=spa\n");
  // MVC output needs the other tsMuxeR folder; the flat AVCHD job above used 1.10.6.
  EXPECT_EQ(TsMuxerCommandLine(j, ctx),
            R"("/p/tsMuxeR/2.x/tsMuxeR" "/t/tsmuxer.job_0.meta" "/out/MOVIE")");
  // An untouched video keeps its two extracted files, one for each view, so no subTrack is needed.
  // The core-only choice shows up as down-to-ac3.
  j.videoUntouched = 1;
  j.audioCoreOnly = 1;
  j.mode3d = 10;
  std::string meta = TsMuxerMetaText(j, ctx);
  EXPECT_NE(
      meta.find(
          "V_MPEG4/ISO/MVC, \"/t/MOVIE.job_0.mvc.h264\"\nV_MPEG4/ISO/AVC, "
          "\"/t/MOVIE.job_0.avc.h264\"\nA_AC3, \"/t/MOVIE.job_0.ac3\", down-to-ac3, lang=eng\n"),
      std::string::npos)
      << meta;
}

// In mkvmerge the options before an input file apply to that file. The -A, -S, -T or -D switches
// therefore limit each input to the one kind of track it is there for, and the global options,
// title and chapters come last.
TEST_F(BuildersTest, MkvMergeCommandLine) {
  job.medium = 7;
  job.videoRate = 20;
  job.subtitleTarget = 2;
  job.mode3d = 0;
  // The quotes inside the name must come out escaped, or the command line would be split in the
  // middle of the path.
  SetText(job.outputPath, "/out/My \"Film\".mkv");
  SetText(job.chapters, "00:00:00.000;00:05:00.000");
  files = {"/t/MOVIE.job_0.ac3", "/t/MOVIE.job_0.sup", "/t/MOVIE.job_0.chapters.txt"};
  EXPECT_EQ(MkvMergeCommandLine(job, ctx, "Spanish"),
            R"("/p/mkvtoolnix/mkvmerge" "--output" "/out/My \"Film\".mkv" "--forced-track" "0:no")"
            R"( "-d" "0" "-A" "-S" "-T" "--no-global-tags" "--no-chapters" "/t/MOVIE.job_0.264")"
            R"( "--language" "0:eng" "--forced-track" "0:no" "--compression" "0:none" "-a" "0")"
            R"( "-D" "-S" "-T" "--no-global-tags" "--no-chapters" "/t/MOVIE.job_0.ac3")"
            R"( "--language" "0:spa" "--track-name" "0:Spanish Forced" "--forced-track" "0:yes")"
            R"( "--compression" "0:none" "-s" "0" "-D" "-A" "-T" "--no-global-tags")"
            R"( "--no-chapters" "/t/MOVIE.job_0.sup" "--title" "MOVIE")"
            R"( "--chapters" "/t/MOVIE.job_0.chapters.txt" "--disable-track-statistics-tags")");
  EXPECT_EQ(MkvMergeTitle(job),
            "[STEP 3/3 - MKVMERGE] Muxing audio/video/subs and creating MKV file...");
  // Side-by-side: stereo mode, no subtitle; a UTF-8 subtitle with resize keeps the .srt.
  job.mode3d = 1;
  std::string line = MkvMergeCommandLine(job, ctx, "Spanish");
  EXPECT_NE(line.find(R"("0:no" "--stereo-mode" "0:side_by_side_left_first" "-d")"),
            std::string::npos);
  EXPECT_EQ(line.find("--track-name"), std::string::npos);
  job.mode3d = 0;
  job.resizeMode = 1;
  SetText(job.subtitleCodecId, "S_TEXT/UTF8");
  EXPECT_EQ(MkvSubtitlePath(job, ctx), "/t/MOVIE.job_0.srt");
}

// Each row lists the steps a job runs, with their number and the total. Extraction is added by a
// recoded audio track, by several video parts, by 3D, or by MKV output; for medium 0 with audio
// target 448 it turns 3 steps into 4. CRF replaces the two passes with one step, an MVC disc has a
// single encoder step, and an untouched video has none.
TEST_F(BuildersTest, StepNumbering) {
  struct Row {
    int medium, untouched, mode3d, audioTarget, multiVideo;
    const char* steps;
  } rows[] = {
      {0, 0, 0, 0, 0, "P1 1/3 P2 2/3 TS 3/3"},
      {0, 0, 0, 448, 0, "E 1/4 P1 2/4 P2 3/4 TS 4/4"},
      {0, 0, 0, 0, 1, "E 1/4 P1 2/4 P2 3/4 TS 4/4"},
      {5, 0, 0, 0, 0, "CRF 1/2 TS 2/2"},
      {5, 0, 0, 640, 0, "E 1/3 CRF 2/3 TS 3/3"},
      {6, 1, 0, 0, 0, "TS 1/1"},
      {7, 1, 0, 0, 0, "E 1/2 MKV 2/2"},
      {7, 0, 0, 0, 0, "E 1/3 CRF 2/3 MKV 3/3"},
      {3, 0, 10, 0, 0, "E 1/3 MVC 2/3 TS 3/3"},
      {1, 0, 3, 0, 0, "E 1/4 P1 2/4 P2 3/4 TS 4/4"},
  };
  for (const auto& r : rows) {
    job.medium = r.medium;
    job.videoUntouched = r.untouched;
    job.mode3d = static_cast<int8_t>(r.mode3d);
    job.audioTarget = r.audioTarget;
    job.multiVideo = static_cast<int8_t>(r.multiVideo);
    std::string got;
    // The names and numbers are joined into one text, so a single comparison shows a wrong number,
    // a wrong total or a step out of place.
    auto add = [&](const char* name, StepNumber s) {
      got += (got.empty() ? "" : " ") + Format("%s %d/%d", name, s.n, s.m);
    };
    if (ExtractionApplies(job)) add("E", ExtractionStepNumber(job));
    bool mvc = IsMvcDisc(job);
    if (!r.untouched && mvc) add("MVC", MvcStepNumber(job));
    // An MVC disc is encoded by Velkan, so the x264 steps are asked for only when mvc is false.
    // The CRF media skip the first pass and use their own step number.
    if (!r.untouched && !mvc && !IsCrfMedium(job.medium)) add("P1", X264Pass1StepNumber(job));
    if (!r.untouched && !mvc)
      add(IsCrfMedium(job.medium) ? "CRF" : "P2",
          IsCrfMedium(job.medium) ? X264CrfStepNumber(job) : X264Pass2StepNumber(job));
    if (job.medium == 7)
      add("MKV", MkvMergeStepNumber(job));
    else
      add("TS", TsMuxerStepNumber(job));
    EXPECT_EQ(got, r.steps);
  }
}

// This list is what cleanup may delete for one job, and it depends on the kind of job. A two-pass
// encode leaves the stats files with their .mbtree and .temp companions, which x264 makes itself.
TEST_F(BuildersTest, TemporaryFilesOfAJob) {
  job.medium = 1;
  EXPECT_EQ(
      TemporaryFilesOf(job, ctx),
      (std::vector<std::string>{
          "/t/MOVIE.job_0.264", "/t/MOVIE.job_0.index", "/t/MOVIE.job_0.qpfile",
          "/t/MOVIE.job_0.264.lock", "/t/MOVIE.job_0.stats", "/t/MOVIE.job_0.stats.mbtree",
          "/t/MOVIE.job_0.stats.mbtree.temp", "/t/MOVIE.job_0.stats.temp", "/t/tsmuxer.job_0.meta",
          "/t/MOVIE.job_0.x264_pass1_log.txt", "/t/MOVIE.job_0.x264_pass2_log.txt"}));
  settings.SaveX264Log = 1;
  // Saving the x264 logs takes the two pass logs off the list: 11 names become 9.
  EXPECT_EQ(TemporaryFilesOf(job, ctx).size(), 9u);
  // An MKV remux with a resized PGS subtitle; another slot never shares a name.
  job.medium = 7;
  job.videoUntouched = 1;
  job.subtitleTarget = 1;
  job.resizeMode = 2;
  // The slot number is part of each name, so cleaning up slot 1 cannot touch the files of a job in
  // slot 0. No x264 file is listed, since the video is untouched.
  ctx.slot = 1;
  EXPECT_EQ(
      TemporaryFilesOf(job, ctx),
      (std::vector<std::string>{"/t/MOVIE.job_1.h264", "/t/MOVIE.job_1.ac3", "/t/MOVIE.job_1.sup",
                                "/t/MOVIE.job_1.resized.sup", "/t/MOVIE.job_1.chapters.txt",
                                "/t/MOVIE.job_1.resized.sup", "/t/MOVIE.job_1.eac3to_log.txt"}));
}

TEST(ErrorLog, EntryLayout) {
  std::tm t{};
  // In std::tm months count from 0 and years from 1900, so 2 prints as 03 and 126 as 2026.
  t.tm_mday = 5;
  t.tm_mon = 2;
  t.tm_year = 126;
  t.tm_hour = 9;
  t.tm_min = 7;
  t.tm_sec = 3;
  // The exit code is shown as a signed 32-bit number and in hexadecimal: 0xC0000005 is 3221225477,
  // and less 4294967296 that is -1073741819.
  std::string entry = FormatErrorLogEntry("\"/p/x\" a", 0xC0000005u, t);
  // The heading takes 24 characters, so 80 dashes bring it to 104, the length of the closing line.
  EXPECT_EQ(entry,
            "-[05/03/2026 - 09:07:03]" + std::string(80, '-') +
                "\n  LAST CMD LINE => \"/p/x\" a\n  EXIT CODE     => -1073741819 (0xC0000005)\n" +
                std::string(104, '-') + "\n\n");
  // A small code stays positive and its hexadecimal form is filled up to eight digits.
  EXPECT_NE(FormatErrorLogEntry("x", 1, t).find("=> 1 (0x00000001)\n"), std::string::npos);
}

}  // namespace
}  // namespace korvindel::job
