/*
 * Runs queued jobs one after another on a worker thread: extraction, subtitle work, encoding, then
 * muxing. Each step skips a tool whose finished output is already there, so a stopped job can pick
 * up where it left off. mutex_ guards the current job and its state against Stop and Cancel, and
 * tools run without it so that a stop can get through. Some observer calls are made while mutex_
 * is held, so an observer must not call StopQueue, CancelJob or StartNextJob from inside them. A
 * job works on a copy of the settings taken when it was picked.
 */
#include "korvindel/job/pipeline.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <system_error>

#include "korvindel/config/prerequisites.h"
#include "korvindel/job/cleanup.h"
#include "korvindel/job/encode_step.h"
#include "korvindel/job/extraction_step.h"
#include "korvindel/job/job_queue.h"
#include "korvindel/job/movie_object.h"
#include "korvindel/job/mux_step.h"
#include "korvindel/job/pgs_filters.h"
#include "korvindel/job/tool_progress.h"
#include "korvindel/job/tool_runner.h"
#include "platform/desktop.h"
#include "platform/process.h"

namespace korvindel::job {

namespace fs = std::filesystem;
using platform::OutputTarget;
using platform::Priority;

namespace {

// The timer reads at most this much of a pipe per tick.
constexpr size_t kPipePeekBytes = 500;

bool Exists(const std::string& path) {
  std::error_code ec;
  return fs::exists(path, ec);
}

void Remove(const std::string& path) {
  std::error_code ec;
  fs::remove(path, ec);
}

bool WriteTextFile(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
  return static_cast<bool>(out);
}

// Gives the folder part: "/films/a.mkv" becomes "/films". A path without a slash comes back whole.
std::string UpToLastSlash(std::string_view path) {
  size_t slash = path.find_last_of('/');
  return std::string(slash == std::string_view::npos ? path : path.substr(0, slash));
}
constexpr uint32_t kMkvMergeWarnings = 1;

}  // namespace

std::string FindJava() {
  return config::DetectJava(config::PrerequisiteEnvironment::System()).value_or(std::string());
}

Pipeline::Pipeline(JobQueue& queue, ToolRunner& runner, platform::Desktop& desktop,
                   PipelineObserver& observer)
    : queue_(queue), runner_(runner), desktop_(desktop), observer_(observer) {
  auto& hooks = queue_.hooks();
  // A hook the caller has already installed is kept; otherwise the queue deletes through this
  // pipeline.
  if (!hooks.deleteTempFiles)
    hooks.deleteTempFiles = [this](int slot, const JobRecord& record) {
      DeleteTemporaryFiles(slot, record, true);
    };
  // This hook locks mutex_, which is not recursive, so a tool failure must never be logged while
  // that lock is held. AfterTool and RunMuxAndFinish log outside it for this reason.
  runner_.on_failure_before_log = [this] {
    std::lock_guard<std::mutex> lock(mutex_);
    // A Stop or Cancel that came in meanwhile has already settled the job's state.
    int slot = queue_.currentJob.load();
    if (runner_.cancelRequest.load() == kNoCancel && JobQueue::IsValidSlot(slot))
      queue_.SetJobState(slot, JobState::Failed);
  };
  // The default gives an empty name, because calling an empty std::function would throw when the
  // mkvmerge command line is built.
  languageName = [](std::string_view) { return std::string(); };
}

// Stops a running job first, then waits for the worker, and only then clears the hooks. They
// capture this object, and the worker may still fire them until it has been joined.
Pipeline::~Pipeline() {
  if (queue_.currentJob.load() != -1) {
    std::lock_guard<std::mutex> lock(mutex_);
    // Read again under the lock, since the worker may have finished the queue between the first
    // look and here.
    int slot = queue_.currentJob.load();
    if (slot != -1) {
      runner_.StopTool(kStopQueue);
      queue_.SetJobState(slot, JobState::Stopped);
      queue_.currentJob = -1;
      desktop_.KeepAwake(false);
    }
  }
  JoinWorker();
  queue_.hooks().deleteTempFiles = nullptr;
  runner_.on_failure_before_log = nullptr;
}

void Pipeline::SetSettings(JobSettings settings) {
  std::lock_guard<std::mutex> lock(settings_mutex_);
  settings_ = std::move(settings);
}

JobSettings Pipeline::CurrentSettings() const {
  std::lock_guard<std::mutex> lock(settings_mutex_);
  return settings_;
}

void Pipeline::SetRunOptions(const RunOptions& options) {
  std::lock_guard<std::mutex> lock(settings_mutex_);
  options_ = options;
  // The runner holds its own copy of the flag, and both context builders read it from there.
  runner_.debugMode = options.debugMode;
}

RunOptions Pipeline::CurrentRunOptions() const {
  std::lock_guard<std::mutex> lock(settings_mutex_);
  return options_;
}

void Pipeline::JoinWorker() {
  // The thread check keeps the worker from joining itself, which would fail. Callers must not hold
  // mutex_ here, because the worker needs it to finish its loop.
  if (worker_.joinable() && worker_.get_id() != std::this_thread::get_id()) worker_.join();
}

// Uses the settings as saved now, for work on a job that is not running. A running job must use
// RunningContext, or a changed temporary folder would send its steps looking for files in the
// wrong place.
JobContext Pipeline::ContextFor(int slot) const {
  JobContext ctx;
  ctx.slot = slot;
  ctx.settings = CurrentSettings();
  ctx.tempPath = ctx.settings.TempPath;
  ctx.programDir = programDir;
  ctx.debugMode = runner_.debugMode.load();
  ctx.exists = Exists;
  return ctx;
}

// Same content as ContextFor, but built from the settings copied by PickNext, so a job's paths
// stay the same from its first step to its last.
JobContext Pipeline::RunningContext(int slot) const {
  JobContext ctx;
  ctx.slot = slot;
  ctx.settings = job_settings_;
  ctx.tempPath = job_settings_.TempPath;
  ctx.programDir = programDir;
  ctx.debugMode = runner_.debugMode.load();
  ctx.exists = Exists;
  return ctx;
}

void Pipeline::DeleteTemporaryFiles(int slot, const JobRecord& record, bool force) {
  BorraTemporals(record, ContextFor(slot), force ? ForceCleanup::Yes : ForceCleanup::No);
}

// The caller must hold mutex_. Clearing the cancel request and setting the current job then happen
// as one step for StopRunning, so a stop meant for the previous job cannot hit the next one.
// Returns -1 when no job is left, after reporting idle and, if asked, powering off.
int Pipeline::PickNext(bool includeFailed) {
  runner_.cancelRequest = kNoCancel;
  int slot = queue_.NextRunnableJob(includeFailed);
  queue_.currentJob = slot;
  if (slot == -1) {
    observer_.QueueIdle(QueueRest::kNoJobLeft);
    desktop_.KeepAwake(false);
    if (CurrentRunOptions().shutdownWhenDone) desktop_.PowerOff();
    return -1;
  }
  // The job works with the settings as they are now, whatever is saved while it runs.
  job_settings_ = CurrentSettings();
  observer_.JobPicked(slot);
  desktop_.KeepAwake(true);
  return slot;
}

void Pipeline::StartNextJob(bool includeFailed) {
  // Joined before mutex_ is taken: the old worker locks it in its own loop, so waiting with the
  // lock held would deadlock.
  JoinWorker();
  queue_busy_ = false;
  // The lock file stays held for as long as the worker runs and is released by WorkerLoop, or
  // below when there is nothing to do. If it cannot be taken, nothing starts and queue_busy_
  // records why. An empty path turns the check off.
  if (!workerLockPath.empty() && !worker_lock_.TryLock(workerLockPath)) {
    queue_busy_ = true;
    return;
  }
  std::lock_guard<std::mutex> lock(mutex_);
  int slot = PickNext(includeFailed);
  if (slot < 0) {
    worker_lock_.Unlock();
    return;
  }
  // Set before the thread starts, so a worker that ends at once cannot have its false overwritten.
  worker_active_ = true;
  worker_ = std::thread([this, slot] { WorkerLoop(slot); });
}

// Stops the tool, settles the state and empties the current job under one lock. The worker may
// still be unwinding when this returns; it notices through the cancel request or the changed
// current job. Without a current job this does nothing.
void Pipeline::StopRunning(int kind, JobState state) {
  std::lock_guard<std::mutex> lock(mutex_);
  int slot = queue_.currentJob.load();
  if (slot == -1) return;
  runner_.StopTool(kind);
  queue_.SetJobState(slot, state);
  queue_.currentJob = -1;
  observer_.QueueIdle(QueueRest::kStopped);
  desktop_.KeepAwake(false);
}

void Pipeline::StopQueue() {
  StopRunning(kStopQueue, JobState::Stopped);
}

void Pipeline::CancelJob() {
  StopRunning(kCancelJob, JobState::Canceled);
}

// A failed job is reported and the next one is picked, while an outcome of Ended leaves the loop.
void Pipeline::WorkerLoop(int slot) {
  while (slot >= 0) {
    Outcome outcome = RunJob(slot);
    // A finished job was already announced by RunMuxAndFinish, so reporting it here would announce
    // it twice.
    if (outcome != Outcome::Finished) observer_.JobEnded(slot, queue_.StateOf(slot));
    if (outcome == Outcome::Ended) break;
    std::lock_guard<std::mutex> lock(mutex_);
    // A Stop that came in after the job ended has already put the queue to idle.
    if (runner_.cancelRequest.load() != kNoCancel || queue_.currentJob.load() != slot) break;
    slot = PickNext(false);
  }
  worker_lock_.Unlock();
  worker_active_ = false;
}

// Tells whether the job must end. A cancel also deletes its temporary files, but a stop leaves
// them so that a later run can reuse them.
bool Pipeline::Cancelled(int slot) {
  int request = runner_.cancelRequest.load();
  if (request == kNoCancel) return false;
  if (request == kCancelJob)
    BorraTemporals(queue_.slot(slot), RunningContext(slot), ForceCleanup::No);
  return true;
}

bool Pipeline::BeginStep(int slot, PipelineStep step, JobState state, const std::string& title) {
  {
    // The check and the state change share one lock. Otherwise a Stop landing between them would
    // have its state overwritten by a running one.
    std::lock_guard<std::mutex> lock(mutex_);
    if (Cancelled(slot)) return false;
    queue_.SetJobState(slot, state);
  }
  observer_.StepStarted(step, state, title);
  return true;
}

// Decides what a tool's exit means. True only for exit code 0, no cancel request and no error
// reported by the caller. A pass that exits 0 with an error in its log therefore loses its outputs
// and ends as Failed. A stop or cancel gives Ended and logs no failure.
bool Pipeline::AfterTool(int slot, uint32_t exit_code, const std::string& command_line,
                         const std::vector<std::string>& partial_outputs, Outcome* outcome,
                         bool reported_error) {
  int request = runner_.cancelRequest.load();
  if (request == kNoCancel && exit_code == 0 && !reported_error) return true;
  // Partial files have to go even on a plain stop, because the steps take an existing output for a
  // complete one and would skip the work next time.
  for (const auto& file : partial_outputs) Remove(file);
  if (request == kCancelJob)
    BorraTemporals(queue_.slot(slot), RunningContext(slot), ForceCleanup::No);
  if (request == kNoCancel) {
    runner_.LogToolFailure(command_line, exit_code);
    *outcome = Outcome::Failed;
  } else {
    *outcome = Outcome::Ended;
  }
  return false;
}

Pipeline::Outcome Pipeline::RunJob(int slot) {
  const JobContext ctx = RunningContext(slot);
  const std::string stem = JobStem(queue_.slot(slot), ctx);
  // The error log goes where this job's files go, also after a change of the setting.
  runner_.set_temp_path(ctx.tempPath);
  // Ended is the default because the steps return false on a cancel without touching the outcome.
  // Only a real failure changes it.
  Outcome outcome = Outcome::Ended;
  if (!RunExtraction(slot, ctx, &outcome)) return outcome;
  if (!RunSubtitleWork(slot, ctx, stem, &outcome)) return outcome;
  if (!RunEncoding(slot, ctx, stem, &outcome)) return outcome;
  return RunMuxAndFinish(slot, ctx);
}

bool Pipeline::RunExtraction(int slot, const JobContext& ctx, Outcome* outcome) {
  JobRecord& job = queue_.slot(slot);
  if (!ExtractionApplies(job)) return true;
  ExtractionPlan plan = PlanExtraction(job, ctx);
  // The step is announced even when the plan is empty, with an empty title and no tool run.
  if (!BeginStep(slot, PipelineStep::kExtraction, JobState::Eac3to,
                 plan.Empty() ? "" : ExtractionTitle(job, plan)))
    return false;
  if (!plan.Empty()) {
    std::string command = ExtractionCommandLine(job, ctx, plan);
    uint32_t code = runner_.RunTool(command, kExtractionBanner,
                                    OutputTarget::Pipe(kExtractionPipeBytes), Priority::Normal);
    if (!AfterTool(slot, code, command, plan.outputs, outcome)) return false;
  }
  observer_.StatusText(PipelineStep::kExtraction, "");
  return true;
}

bool Pipeline::RunSubtitleWork(int slot, const JobContext& ctx, const std::string& stem,
                               Outcome* outcome) {
  JobRecord& job = queue_.slot(slot);
  const std::string extractedSub = stem + std::string(SubtitleSuffix(job));
  const std::string forcedSub = stem + ".forced.sup";
  const SubtitleTarget target = SubtitleTargetOf(job);
  // Forced captions only.
  if (target == SubtitleTarget::OnlyForced && (Mode3dOf(job) == Mode3d::TwoD || IsMvcDisc(job))) {
    if (Cancelled(slot)) return false;
    observer_.StatusText(PipelineStep::kSubtitleFilter, "Extracting forced captions...");
    // An existing forced file is taken as done, so a resumed job does not filter again.
    if (!Exists(forcedSub)) ExtractForcedCaptions(extractedSub, forcedSub);
    observer_.StatusText(PipelineStep::kSubtitleFilter, "");
  }
  // Every caption flagged forced, for MVC discs.
  if (target == SubtitleTarget::MarkForced && IsMvcDisc(job)) {
    if (Cancelled(slot)) return false;
    observer_.StatusText(PipelineStep::kSubtitleFilter, "Flagging all subs as forced...");
    if (!Exists(forcedSub)) FlagAllCaptionsForced(extractedSub, forcedSub);
    observer_.StatusText(PipelineStep::kSubtitleFilter, "");
  }
  // BDSup2Sub resize or crop.
  if (SubtitleResizeApplies(job)) {
    if (Cancelled(slot)) return false;
    observer_.StatusText(PipelineStep::kSubtitleResize,
                         "Resizing/Croping subtitles using BDsup2sub...");
    const std::string resized = stem + ".resized.sup";
    if (!Exists(resized)) {
      // A job that asked for subtitles must not end without them: no Java, a failed run or a
      // run that wrote nothing fails the job with the command line in the error log.
      const std::string java = findJava ? findJava() : std::string();
      const std::string command =
          SubtitleResizeCommandLine(job, ctx, java.empty() ? std::string("java") : java);
      // Stays in place when no Java is found, so AfterTool handles that case like a tool that
      // could not start.
      uint32_t code = platform::kStartFailedExitCode;
      if (!java.empty()) {
        code = runner_.RunTool(command, kResizeBanner, OutputTarget::Inherit(), Priority::Normal);
      }
      // The tool writes "<output>.part" and renames it when done; a stop kills it outright.
      if (!AfterTool(slot, code, command, {resized, resized + ".part"}, outcome)) return false;
      // Exit code 0 alone is not trusted: the job goes on only if the resized file is really
      // there.
      if (!Exists(resized)) {
        runner_.LogToolFailure(command, code);
        *outcome = Outcome::Failed;
        return false;
      }
    }
    observer_.StatusText(PipelineStep::kSubtitleResize, "");
  }
  // Chapter keyframes.
  const std::string qpfile = stem + ".qpfile";
  // Only recoded video can have keyframes placed at the chapters, and the file must exist before
  // the encoder starts.
  if (job.videoUntouched == 0 && HasChapters(job) && !Exists(qpfile))
    WriteTextFile(qpfile, ChapterKeyframesText(job));
  // Frame count from eac3to's log.
  if (FrameCountFromLogApplies(job)) ReadFrameCountFromLog(job, ctx);
  // Avisynth script for side-by-side and top-and-bottom.
  const std::string avs = stem + ".avs";
  if (IsSbsOrTab(Mode3dOf(job)) && !Exists(avs)) WriteTextFile(avs, StereoScriptText(job, ctx));
  return true;
}

bool Pipeline::RunEncoding(int slot, const JobContext& ctx, const std::string& stem,
                           Outcome* outcome) {
  JobRecord& job = queue_.slot(slot);
  const std::string video = stem + ".264";
  const std::string lock = stem + ".264.lock";
  // The lock file marks an unfinished encode. If the program dies half way, both .264 and
  // .264.lock remain and the next run encodes again; a .264 without a lock counts as complete.
  auto encodeNeeded = [&] { return !Exists(video) || Exists(lock); };
  // MVC re-encode.
  if (job.videoUntouched == 0 && IsMvcDisc(job)) {
    StepNumber s = MvcStepNumber(job);
    if (!BeginStep(
            slot, PipelineStep::kMvcEncode, JobState::MvcRecode,
            Format("[STEP %d/%d - MVC ENCODER] Recode MVC 3D video using Velkan...", s.n, s.m)))
      return false;
    if (encodeNeeded()) {
      std::string command = VelkanCommandLine(job, ctx);
      WriteTextFile(lock, "");
      uint32_t code = runner_.RunTool(
          command, kVelkanBanner, OutputTarget::LogFile(stem + ".Velkan_log.txt"), Priority::Idle);
      // Removed however the tool ended. If it failed or was stopped, AfterTool deletes the partial
      // .264, so the next run still encodes.
      Remove(lock);
      if (!AfterTool(slot, code, command, {video}, outcome)) return false;
    }
    observer_.StatusText(PipelineStep::kMvcEncode, "");
  }
  // x264 first pass.
  if (job.videoUntouched == 0 && !IsCrfMedium(job.medium) && !IsMvcDisc(job)) {
    StepNumber s = X264Pass1StepNumber(job);
    if (!BeginStep(
            slot, PipelineStep::kX264, JobState::X264Pass1,
            Format("[STEP %d/%d - X264 PASS 1] Recode video using x264, 1st pass...", s.n, s.m)))
      return false;
    // The first pass needs no lock file, as the .stats file itself shows that the pass was
    // completed.
    if (!Exists(stem + ".stats")) {
      std::string command = X264FirstPassCommandLine(job, ctx);
      const std::string log = stem + ".x264_pass1_log.txt";
      uint32_t code = runner_.RunTool(command, kX264Pass1Banner, OutputTarget::LogFile(log),
                                      Priority::Idle, X264LibraryDir(ctx));
      // x264 writes the .stats only when the pass completes, but a pass whose input failed
      // part way completes too: its statistics describe a short video.
      if (!AfterTool(slot, code, command, {stem + ".stats", stem + ".stats.mbtree"}, outcome,
                     code == 0 && X264LogReportsError(ReadLogFile(log))))
        return false;
    }
    observer_.StatusText(PipelineStep::kX264, "");
  }
  // x264 second pass or CRF.
  if (job.videoUntouched == 0 && !IsMvcDisc(job)) {
    // CRF needs a single pass, so the first pass above is skipped for it. Both variants write the
    // same .264 but report their own state and use separate log names.
    const bool crf = IsCrfMedium(job.medium);
    StepNumber s = crf ? X264CrfStepNumber(job) : X264Pass2StepNumber(job);
    std::string title =
        crf ? Format("[STEP %d/%d - X264 CRF] Recode video using x264, single pass CRF...", s.n,
                     s.m)
            : Format("[STEP %d/%d - X264 PASS 2] Recode video using x264, 2nd pass...", s.n, s.m);
    if (!BeginStep(slot, PipelineStep::kX264, crf ? JobState::X264Crf : JobState::X264Pass2, title))
      return false;
    if (encodeNeeded()) {
      std::string command = X264SecondPassOrCrfCommandLine(job, ctx);
      std::string log = stem + (crf ? ".x264_log.txt" : ".x264_pass2_log.txt");
      WriteTextFile(lock, "");
      uint32_t code = runner_.RunTool(command, kX264Banner, OutputTarget::LogFile(log),
                                      Priority::Idle, X264LibraryDir(ctx));
      Remove(lock);
      if (!AfterTool(slot, code, command, {video}, outcome,
                     code == 0 && X264LogReportsError(ReadLogFile(log))))
        return false;
    }
    observer_.StatusText(PipelineStep::kX264, "");
  }
  return true;
}

// Writes the muxer's input text, runs the muxer, cleans up and marks the job finished. The
// temporary files must survive until the tool has ended, since both muxers may read from them.
Pipeline::Outcome Pipeline::RunMuxAndFinish(int slot, const JobContext& ctx) {
  JobRecord& job = queue_.slot(slot);
  const std::string output(TextOf(job.outputPath));
  const bool matroska = MediumOf(job) == TargetMedium::Mkv;
  if (!matroska) {
    if (!BeginStep(slot, PipelineStep::kMux, JobState::TsMuxer, TsMuxerTitle(job)))
      return Outcome::Ended;
    std::string meta;
    {
      // The meta text normalises the record's chapters and audio codec in place.
      std::lock_guard<std::mutex> record_lock(queue_.record_mutex());
      meta = TsMuxerMetaText(job, ctx);
    }
    WriteTextFile(TsMuxerMetaPath(ctx), meta);
  } else {
    if (!BeginStep(slot, PipelineStep::kMux, JobState::MkvMerge, MkvMergeTitle(job)))
      return Outcome::Ended;
    // Must be written before the command line is built below, because MkvMergeCommandLine adds the
    // chapters option only when the file exists.
    if (HasChapters(job)) WriteTextFile(MkvChapterFilePath(job, ctx), MkvChapterFileText(job));
  }
  // What the output path held before, so a failed mux removes only what it made itself.
  OutputSnapshot before(output);
  std::string command;
  uint32_t code;
  if (!matroska) {
    command = TsMuxerCommandLine(job, ctx);
    code = runner_.RunTool(command, kTsMuxerBanner, OutputTarget::Pipe(0), Priority::Normal);
  } else {
    command = MkvMergeCommandLine(job, ctx, languageName(TextOf(job.subtitleLanguage)));
    code = runner_.RunTool(command, kMkvMergeBanner, OutputTarget::Pipe(0), Priority::Normal);
  }
  int request = runner_.cancelRequest.load();
  // mkvmerge's 1 means "finished with warnings" (damaged bytes it skipped, say): the file is
  // complete and playable, so it is kept and the warning goes to the error log.
  if (matroska && code == kMkvMergeWarnings && request == kNoCancel) {
    runner_.LogToolWarning(command, code);
    code = 0;
  }
  // Temporary files go after success or a cancel. After a failure or a stop they stay, so the job
  // can be tried again without extracting and encoding from the start.
  if ((code == 0 && request == kNoCancel) || request == kCancelJob)
    BorraTemporals(job, ctx, ForceCleanup::No);
  if (code != 0 || request != kNoCancel) {
    // Also reached when the tool exited with 0 but a stop or cancel came in before the request was
    // read, so that output is removed too.
    before.RemoveCreated();
    if (request == kNoCancel) {
      runner_.LogToolFailure(command, code);
      return Outcome::Failed;
    }
    return Outcome::Ended;
  }
  const SubtitleTarget target = SubtitleTargetOf(job);
  // Done after the mux because it replaces files tsMuxeR has just written. Of the tsMuxeR jobs,
  // only 2D ones get it; MVC discs have their captions flagged in the stream instead.
  if (!matroska && Mode3dOf(job) == Mode3d::TwoD &&
      (target == SubtitleTarget::MarkForced || target == SubtitleTarget::OnlyForced))
    WriteForcedSubtitleMovieObject(output);
  observer_.StatusText(PipelineStep::kMux, "");

  // Finish.
  {
    // The last chance for a Stop or Cancel to win. Once this lock is taken with no request
    // pending, the job becomes Finished and neither can change its state in between.
    std::lock_guard<std::mutex> guard(mutex_);
    if (runner_.cancelRequest.load() != kNoCancel) return Outcome::Ended;
    observer_.JobEnded(slot, JobState::Finished);
    queue_.SetJobState(slot, JobState::Finished);
  }
  if (CurrentRunOptions().soundOnFinish) desktop_.PlaySound(ctx.settings.SoundPath);
  return Outcome::Finished;
}

// Called repeatedly while a job runs. Extraction and the two muxers report through their output
// pipe, while the encoders show progress in their window title.
void Pipeline::PollToolProgress() {
  int slot = queue_.currentJob.load();
  if (!JobQueue::IsValidSlot(slot)) return;
  JobState state = queue_.StateOf(slot);
  if (!IsRunningState(state)) return;
  if (static_cast<int>(state) != reader_state_) {
    // A new step: forget any partial line of the previous tool.
    reader_state_ = static_cast<int>(state);
    // Encoder states leave the reader empty, which sends the code below to the title branches.
    pipe_reader_.reset();
    if (state == JobState::Eac3to) pipe_reader_.emplace(PipeTool::Eac3to);
    if (state == JobState::TsMuxer) pipe_reader_.emplace(PipeTool::TsMuxer);
    if (state == JobState::MkvMerge) pipe_reader_.emplace(PipeTool::MkvMerge);
  }
  std::optional<Progress> progress;
  int second_passes = 0;
  if (pipe_reader_) {
    std::string chunk = runner_.ReadToolOutput(kPipePeekBytes);
    if (chunk.empty()) return;
    progress = pipe_reader_->Feed(chunk);
    second_passes = pipe_reader_->second_passes();
  } else if (state == JobState::MvcRecode) {
    progress = ParseVelkanTitle(runner_.ToolTitle());
  } else {
    progress = ParseX264Title(runner_.ToolTitle(), queue_.slot(slot).LoadFrameCount());
  }
  // A second pass is reported even when the chunk held no progress value.
  if (progress || second_passes > 0) observer_.ToolProgress(progress, second_passes);
}

void Pipeline::CancelStoppedJob(int slot) {
  // Waits for the worker first, so it no longer uses the files deleted below. Jobs in a state
  // other than Stopped are left alone.
  JoinWorker();
  if (!JobQueue::IsValidSlot(slot) || queue_.StateOf(slot) != JobState::Stopped) return;
  queue_.SetJobState(slot, JobState::Canceled);
  DeleteTemporaryFiles(slot, queue_.slot(slot), false);
}

// Deletes the source itself, either the MKV file or the whole disc folder, and then the queue
// entry without asking. The paths are read before DeleteJob, because job refers to the slot being
// deleted.
void Pipeline::MenuRemoveDelete(int slot) {
  JobRecord& job = queue_.slot(slot);
  if (job.sourceIsMkv != 0) {
    Remove(std::string(TextOf(job.sourcePath)));
  } else {
    std::string root(TextOf(job.discRoot));
    // An empty disc root is skipped, so no folder deletion is attempted without a path.
    if (!root.empty()) DeleteFolder(root);
  }
  queue_.DeleteJob(slot, AskFirst::No);
}

void Pipeline::MenuOpen(int slot) {
  desktop_.Open(UpToLastSlash(TextOf(queue_.slot(slot).outputPath)));
}

void Pipeline::MenuOpenSource(int slot) {
  JobRecord& job = queue_.slot(slot);
  // An MKV source opens the folder that holds it, a disc its root folder.
  desktop_.Open(job.sourceIsMkv != 0 ? UpToLastSlash(TextOf(job.sourcePath))
                                     : std::string(TextOf(job.discRoot)));
}

// The slot is ignored because the log is not kept per job. It is looked up in the current
// temporary folder, which may differ from the one a running job started with.
void Pipeline::MenuError(int) {
  desktop_.Open(JoinPath(CurrentSettings().TempPath, "error_log.txt"));
}

}  // namespace korvindel::job
