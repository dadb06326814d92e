// The pipeline driver over fake tools: which steps run in which order with which titles,
// resume after a stop at every step, cancel, failures and the error log, debug mode, and the
// muxing step's care for an output folder that was there before.
#include <gtest/gtest.h>

#include "korvindel/job/job_files.h"
#include "pipeline_harness.h"

namespace korvindel::job {
namespace {

namespace fs = std::filesystem;
using testing::Harness;
using testing::ReadFile;
using Strings = std::vector<std::string>;

TEST(PipelineSteps, StepMatrix) {
  struct Case {
    const char* name;
    std::function<void(JobRecord&)> setup;
    Strings tools;
    Strings titles;
  } cases[] = {
      {"bd5",
       [](JobRecord&) {},
       {"x264_x64", "x264_x64", "tsMuxeR"},
       {"[STEP 1/3 - X264 PASS 1] Recode video using x264, 1st pass...",
        "[STEP 2/3 - X264 PASS 2] Recode video using x264, 2nd pass...",
        "[STEP 3/3 - TSMUXER] Muxing audio/video/subs and creating AVCHD folders structure..."}},
      {"ac3",
       [](JobRecord& j) { j.audioTarget = 448; },
       {"eac3to", "x264_x64", "x264_x64", "tsMuxeR"},
       {"[STEP 1/4 - EAC3TO] Recode audio to AC3 448...",
        "[STEP 2/4 - X264 PASS 1] Recode video using x264, 1st pass...",
        "[STEP 3/4 - X264 PASS 2] Recode video using x264, 2nd pass...",
        "[STEP 4/4 - TSMUXER] Muxing audio/video/subs and creating AVCHD folders structure..."}},
      {"mkvremux",
       [](JobRecord& j) {
         j.medium = 7;
         j.videoUntouched = 1;
       },
       {"eac3to", "mkvmerge"},
       {"[STEP 1/2 - EAC3TO] Extract video and audio...",
        "[STEP 2/2 - MKVMERGE] Muxing audio/video/subs and creating MKV file..."}},
      {"crf",
       [](JobRecord& j) {
         j.medium = 5;
         j.videoRate = 20;
       },
       {"x264_x64", "tsMuxeR"},
       {"[STEP 1/2 - X264 CRF] Recode video using x264, single pass CRF...",
        "[STEP 2/2 - TSMUXER] Muxing audio/video/subs and creating AVCHD folders structure..."}},
      {"mvc",
       [](JobRecord& j) {
         j.medium = 3;
         j.mode3d = 10;
         SetText(j.outputPath, j.outputPath + std::string(".iso"));
       },
       {"eac3to", "Velkan", "tsMuxeR"},
       {"[STEP 1/3 - EAC3TO] Extract left/right eye video and audio...",
        "[STEP 2/3 - MVC ENCODER] Recode MVC 3D video using Velkan...",
        "[STEP 3/3 - TSMUXER] Muxing audio/video/subs and creating BLU-RAY .ISO file..."}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Harness h(std::string("steps_") + c.name);
    c.setup(h.AddJob(0));
    h.Start();
    ASSERT_TRUE(h.RunUntilIdle());
    EXPECT_EQ(h.queue->StateOf(0), JobState::Finished);
    EXPECT_EQ(h.Tools(), c.tools);
    EXPECT_EQ(h.recorder->titles, c.titles);
    // A finished job leaves none of its temporary files behind.
    EXPECT_EQ(h.TempFiles(), Strings{});
    EXPECT_EQ(h.ui.GetLabel(h.panel, ui::PANEL_BARRA), "Done!");
    EXPECT_EQ(h.ui.GetLabel(h.panel, ui::PANEL_GO), "__Start Jobs");
    EXPECT_FALSE(h.desktop.awake);
  }
}

TEST(PipelineSteps, FrameCountComesFromTheLogAndX264ReadsTheExtractedStream) {
  Harness h("framecount");
  JobRecord& j = h.AddJob(0);
  j.multiVideo = 1;
  j.frameCount = 1000;
  SetText(j.chapters, "00:00:00.000;00:00:01.000");
  h.Start();
  ASSERT_TRUE(h.RunUntilIdle());
  EXPECT_EQ(h.queue->StateOf(0), JobState::Finished);
  EXPECT_EQ(j.frameCount, 48);
  Strings calls = h.Calls();
  ASSERT_EQ(calls.size(), 4u);
  EXPECT_NE(calls[1].find(" --qpfile " + (h.temp / "MOVIE.job_0.qpfile").string()),
            std::string::npos);
  EXPECT_NE(calls[1].find((h.temp / "MOVIE.job_0.h264").string()), std::string::npos);
}

// A job with every kind of step is stopped while each tool runs, then started again: the stopped
// step runs again, the ones before it are skipped.
TEST(PipelineResume, StopAtEachStepThenResume) {
  struct Case {
    const char* tool;
    const char* when;
    JobState state;
    Strings rest;
  } cases[] = {
      {"eac3to", "", JobState::Eac3to, {"eac3to", "x264_x64", "x264_x64", "tsMuxeR"}},
      {"x264_x64", "--pass 1", JobState::X264Pass1, {"x264_x64", "x264_x64", "tsMuxeR"}},
      {"x264_x64", "--pass 2", JobState::X264Pass2, {"x264_x64", "tsMuxeR"}},
      {"tsMuxeR", "", JobState::TsMuxer, {"tsMuxeR"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.tool) + c.when);
    Harness h(std::string("resume_") + c.tool);
    h.AddJob(0).audioTarget = 640;
    h.Control(std::string(c.tool) + ".hang", c.when);
    h.Start();
    ASSERT_TRUE(h.WaitForFile(h.control / (std::string(c.tool) + ".started")));
    EXPECT_EQ(h.queue->StateOf(0), c.state);
    shell::CallGo(h.ui, *h.pipeline, *h.queue);  // no answer: "no", the queue keeps running
    EXPECT_EQ(h.queue->StateOf(0), c.state);
    h.popups = ui::ScriptedPopups({"yes"});
    shell::CallGo(h.ui, *h.pipeline, *h.queue);
    ASSERT_TRUE(h.RunUntilIdle());
    EXPECT_EQ(h.queue->StateOf(0), JobState::Stopped);
    const std::string stem = (h.temp / "MOVIE.job_0").string();
    // The interrupted step's partial output is gone, finished steps' outputs stay.
    EXPECT_EQ(fs::exists(stem + ".264"), c.state == JobState::TsMuxer);
    EXPECT_FALSE(fs::exists(stem + ".264.lock"));
    EXPECT_EQ(fs::exists(stem + ".ac3"), c.state != JobState::Eac3to);
    EXPECT_EQ(fs::exists(stem + ".stats"), c.state > JobState::X264Pass1);
    EXPECT_FALSE(fs::exists(h.out / "MOVIE"));
    h.Uncontrol(std::string(c.tool) + ".hang");
    h.Calls();
    h.Start();
    ASSERT_TRUE(h.RunUntilIdle());
    EXPECT_EQ(h.queue->StateOf(0), JobState::Finished);
    EXPECT_EQ(h.Tools(), c.rest);
    EXPECT_TRUE(fs::exists(h.out / "MOVIE/BDMV/MovieObject.bdmv"));
  }
}

TEST(PipelineResume, LeftoverLockMarkerEncodesAgain) {
  Harness h("lock");
  h.AddJob(0);
  const std::string stem = (h.temp / "MOVIE.job_0").string();
  std::ofstream(stem + ".stats") << "s";
  std::ofstream(stem + ".264") << "half";
  std::ofstream(stem + ".264.lock");
  h.Start();
  ASSERT_TRUE(h.RunUntilIdle());
  EXPECT_EQ(h.Tools(), (Strings{"x264_x64", "tsMuxeR"}));
}

TEST(PipelineCancel, CancelDeletesExactlyTheJobsFiles) {
  Harness h("cancel");
  h.AddJob(0).audioTarget = 448;
  // Another job with the same name in slot 1 and the shared files must survive.
  h.AddJob(1).audioTarget = 448;
  std::ofstream(h.temp / "MOVIE.job_1.ac3") << "x";
  std::ofstream(h.temp / "error_log.txt") << "old";
  std::ofstream(h.temp / "x264_lookahead.clbin") << "bin";
  h.Control("x264_x64.hang", "--pass 2");
  h.Start();
  ASSERT_TRUE(h.WaitForFile(h.control / "x264_x64.started"));
  // The status timer reads x264's progress from its title: frame 24 of 48.
  h.ui.TickTimer(h.panel, ui::PANEL_TIMER);
  EXPECT_EQ(h.ui.GetInt(h.panel, ui::PANEL_BARRA), 500);
  EXPECT_EQ(h.desktop.progress.back(), 500);
  h.popups = ui::ScriptedPopups({"yes"});
  h.ui.FireControl(h.panel, ui::PANEL_CANCELAR, ui::Event::kCommit);
  ASSERT_TRUE(h.RunUntilIdle());
  EXPECT_EQ(h.queue->StateOf(0), JobState::Canceled);
  EXPECT_EQ(h.queue->StateOf(1), JobState::Pending);  // the queue does not go on after a cancel
  EXPECT_EQ(h.TempFiles(), (Strings{"MOVIE.job_1.ac3", "error_log.txt", "x264_lookahead.clbin"}));
  EXPECT_EQ(ReadFile(h.temp / "error_log.txt"), "old");
}

TEST(PipelineFailure, FailedToolIsLoggedAndTheQueueGoesOn) {
  Harness h("failure");
  h.AddJob(0).audioTarget = 448;
  h.AddJob(1, "SECOND");
  h.Control("eac3to.exit", "1");
  h.Start();
  ASSERT_TRUE(h.RunUntilIdle());
  EXPECT_EQ(h.queue->StateOf(0), JobState::Failed);
  EXPECT_EQ(h.queue->StateOf(1), JobState::Finished);
  Strings calls = h.Calls();
  ASSERT_EQ(calls.size(), 4u);
  std::string log = ReadFile(h.temp / "error_log.txt");
  EXPECT_NE(log.find("  LAST CMD LINE => \"" + (h.program / "eac3to/eac3to").string() + "\" \""),
            std::string::npos);
  EXPECT_NE(log.find("\n  EXIT CODE     => 1 (0x00000001)\n"), std::string::npos);
  // The failed run's outputs are removed, its log is kept for the retry.
  EXPECT_FALSE(fs::exists(h.temp / "MOVIE.job_0.ac3"));

  // Start Jobs retries a failed job; a tool that cannot be started fails it with -1.
  fs::remove(h.program / "eac3to/eac3to");
  h.Start();
  ASSERT_TRUE(h.RunUntilIdle());
  EXPECT_EQ(h.queue->StateOf(0), JobState::Failed);
  EXPECT_NE(ReadFile(h.temp / "error_log.txt").find("=> -1 (0xFFFFFFFF)"), std::string::npos);
}

// x264 ends with exit code 0 when its AviSynth input fails part way; its error line fails the
// job, and neither the short statistics nor the short video are kept for a retry.
TEST(PipelineFailure, X264InputErrorFailsTheJobDespiteExitZero) {
  for (const int medium : {0, 5}) {  // two passes (the first one fails), single-pass CRF
    Harness h("x264input");
    h.AddJob(0).medium = medium;
    const std::string said = "avs [error]: Lunevault: damaged occurred while reading frame 5\n";
    h.Control("x264_x64.say", said);
    h.Control("x264.say", said);
    h.Start();
    ASSERT_TRUE(h.RunUntilIdle());
    EXPECT_EQ(h.queue->StateOf(0), JobState::Failed) << medium;
    EXPECT_FALSE(fs::exists(h.temp / "MOVIE.job_0.stats")) << medium;
    EXPECT_FALSE(fs::exists(h.temp / "MOVIE.job_0.264")) << medium;
    const std::string log = ReadFile(h.temp / "error_log.txt");
    EXPECT_NE(log.find("EXIT CODE     => 0 (0x00000000)"), std::string::npos) << log;
    EXPECT_NE(log.find("avs [error]: Lunevault: damaged"), std::string::npos) << log;
  }
}

// mkvmerge's exit code 1 is a finished file with warnings: kept, the job finished, the warning
// in the error log. 2 stays a failure, and its last words go to the log as well.
TEST(PipelineFailure, MkvMergeWarningsKeepTheFile) {
  for (const char* exit_code : {"1", "2"}) {
    SCOPED_TRACE(exit_code);
    Harness h(std::string("mkvwarn") + exit_code);
    JobRecord& job = h.AddJob(0);
    job.medium = 7;
    job.videoUntouched = 1;
    const fs::path mkv(TextOf(job.outputPath));
    h.Control("mkvmerge.exit", exit_code);
    h.Control("mkvmerge.say", "Warning: 'v.h264' track 0: 400 bytes of invalid data skipped.\n");
    h.Start();
    ASSERT_TRUE(h.RunUntilIdle());
    const bool warning = std::string(exit_code) == "1";
    EXPECT_EQ(h.queue->StateOf(0), warning ? JobState::Finished : JobState::Failed);
    EXPECT_EQ(fs::exists(mkv), warning);
    std::string log = ReadFile(h.temp / "error_log.txt");
    EXPECT_NE(log.find(std::string("EXIT CODE     => ") + exit_code), std::string::npos);
    EXPECT_NE(log.find("  TOOL OUTPUT   => Progress: 43%\n"), std::string::npos) << log;
    EXPECT_NE(log.find("  Warning: 'v.h264' track 0: 400 bytes of invalid data skipped.\n"),
              std::string::npos)
        << log;
  }
}

TEST(PipelineFailure, FailedMuxKeepsTheUsersFolderAndRemovesOnlyWhatItMade) {
  Harness h("muxfail");
  h.AddJob(0);
  fs::create_directories(h.out / "MOVIE");
  std::ofstream(h.out / "MOVIE/family.jpg") << "mine";
  h.Control("tsMuxeR.exit", "2");
  h.Start();
  ASSERT_TRUE(h.RunUntilIdle());
  EXPECT_EQ(h.queue->StateOf(0), JobState::Failed);
  EXPECT_TRUE(fs::exists(h.out / "MOVIE/family.jpg"));
  EXPECT_FALSE(fs::exists(h.out / "MOVIE/BDMV"));
  // The temporary files stay so the retry starts at the mux.
  EXPECT_TRUE(fs::exists(h.temp / "MOVIE.job_0.264"));
  EXPECT_TRUE(fs::exists(h.temp / "tsmuxer.job_0.meta"));
}

TEST(PipelineDebug, DebugModeRunsWithoutPipeOrLogAndKeepsFiles) {
  Harness h("debug");
  h.SetRunOptions(/*debug=*/true, /*sound=*/false);
  h.AddJob(0).audioTarget = 448;
  ::testing::internal::CaptureStdout();
  ::testing::internal::CaptureStderr();
  h.Start();
  ASSERT_TRUE(h.RunUntilIdle());
  std::string out = ::testing::internal::GetCapturedStdout();
  std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(h.queue->StateOf(0), JobState::Finished);
  // The tools wrote to our own streams, the log files were created but stay empty.
  EXPECT_NE(out.find("process: 45%"), std::string::npos);
  EXPECT_NE(err.find("[X264 PASS 1 PROCESS] Do not close this window!!!"), std::string::npos);
  EXPECT_EQ(fs::file_size(h.temp / "MOVIE.job_0.x264_pass1_log.txt"), 0u);
  Strings calls = h.Calls();
  EXPECT_EQ(calls[0].find("-progressnumbers"), std::string::npos);
  // Debug mode keeps every temporary file; a forced clean-up (Delete) still removes them.
  EXPECT_TRUE(fs::exists(h.temp / "MOVIE.job_0.264"));
  h.pipeline->DeleteTemporaryFiles(0, h.queue->slot(0), true);
  EXPECT_EQ(h.TempFiles(), Strings{});
}

TEST(PipelineFinish, SoundShutdownTitleAndForcedSubtitleMovieObject) {
  Harness h("finish");
  h.SetRunOptions(/*debug=*/false, /*sound=*/true);
  h.ui.FireMenu(h.ui.MenuBarOf(h.panel), ui::MENUBAR_OPTIONS_SUTDOWN);
  EXPECT_EQ(h.ui.PanelTitle(h.panel),
            "Korvindel v2.1.7   (64-bit mode)  *** SHUTDOWN COMPUTER WHEN FINISH ALL JOBS ***");
  JobRecord& j = h.AddJob(0);
  j.subtitleTarget = 2;
  h.Start();
  ASSERT_TRUE(h.RunUntilIdle());
  EXPECT_EQ(h.desktop.sounds, Strings{"/snd/Finish.wav"});
  EXPECT_EQ(h.desktop.power_offs, 1);
  EXPECT_EQ(fs::file_size(h.out / "MOVIE/BDMV/MovieObject.bdmv"), 302u);
  EXPECT_EQ(fs::file_size(h.out / "MOVIE/BDMV/BACKUP/MovieObject.bdmv"), 302u);
}

}  // namespace
}  // namespace korvindel::job

namespace korvindel::job {
namespace {

namespace fs = std::filesystem;
using testing::Harness;

// Forced captions are filtered from the extracted subtitle and resized by BDSup2Sub under
// Java; a stop while Java runs removes its partial output and the job resumes there.
TEST(PipelineSubtitles, ForcedFilterThenResizeUnderJava) {
  Harness h("subtitles");
  JobRecord& j = h.AddJob(0);
  j.subtitleTarget = 3;
  j.resizeMode = 2;
  h.Control("java.hang");
  h.Start();
  ASSERT_TRUE(h.WaitForFile(h.control / "java.started"));
  const std::string stem = (h.temp / "MOVIE.job_0").string();
  EXPECT_TRUE(fs::exists(stem + ".forced.sup"));
  EXPECT_TRUE(fs::exists(stem + ".resized.sup"));
  h.pipeline->StopQueue();
  ASSERT_TRUE(h.RunUntilIdle());
  EXPECT_FALSE(fs::exists(stem + ".resized.sup"));
  std::vector<std::string> calls = h.Calls();
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[1], "java -jar " + (h.program / "BDSup2Sub/BDSup2Sub.jar").string() +
                          " -T keep -r 720p -f lanczos3 -o " + stem + ".resized.sup " + stem +
                          ".forced.sup");

  h.Uncontrol("java.hang");
  h.Start();
  ASSERT_TRUE(h.RunUntilIdle());
  EXPECT_EQ(h.queue->StateOf(0), JobState::Finished);
  EXPECT_EQ(h.Tools(), (std::vector<std::string>{"java", "x264_x64", "x264_x64", "tsMuxeR"}));
  // The disc of a forced-only subtitle gets the movie object that switches it on.
  EXPECT_EQ(fs::file_size(h.out / "MOVIE/BDMV/MovieObject.bdmv"), 302u);
}

// A resize that fails, writes nothing or finds no Java fails the job with the command line and
// exit code in the error log, instead of muxing the disc without its subtitle.
TEST(PipelineSubtitles, FailedOrMissingResizeFailsTheJob) {
  struct Case {
    const char* name;
    const char* control;  // fake tool control file, "" for none
    bool has_java;
    const char* exit_line;
  };
  const Case cases[] = {
      {"exit code", "java.exit", true, "  EXIT CODE     => 2 (0x00000002)\n"},
      {"no output", "java.nooutput", true, "  EXIT CODE     => 0 (0x00000000)\n"},
      {"no java", "", false, "  EXIT CODE     => -1 (0xFFFFFFFF)\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Harness h("resize_failure");
    JobRecord& j = h.AddJob(0);
    j.subtitleTarget = 1;
    j.resizeMode = 2;
    if (*c.control != '\0') h.Control(c.control, "2");
    if (!c.has_java) h.pipeline->findJava = [] { return std::string(); };
    h.Start();
    ASSERT_TRUE(h.RunUntilIdle());
    EXPECT_EQ(h.queue->StateOf(0), JobState::Failed);
    const std::string stem = (h.temp / "MOVIE.job_0").string();
    const std::string log = ReadFile(h.temp / "error_log.txt");
    EXPECT_NE(log.find("  LAST CMD LINE => " +
                       std::string(c.has_java ? h.program / "java/java" : "java") + " -jar \"" +
                       (h.program / "BDSup2Sub/BDSup2Sub.jar").string() +
                       "\" -T keep -r 720p -f lanczos3 -o \"" + stem + ".resized.sup\" \"" + stem +
                       ".sup\"\n"),
              std::string::npos)
        << log;
    EXPECT_NE(log.find(c.exit_line), std::string::npos) << log;
    EXPECT_FALSE(fs::exists(stem + ".resized.sup"));
    // The extraction ran, nothing after the failed step did.
    std::vector<std::string> expected{"eac3to"};
    if (c.has_java) expected.push_back("java");
    EXPECT_EQ(h.Tools(), expected);
  }
}

}  // namespace
}  // namespace korvindel::job
