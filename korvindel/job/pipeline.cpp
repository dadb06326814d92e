#include "korvindel/job/pipeline.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <system_error>

#include "korvindel/job/cleanup.h"
#include "korvindel/job/encode_step.h"
#include "korvindel/job/extraction_step.h"
#include "korvindel/job/job_queue.h"
#include "korvindel/job/movie_object.h"
#include "korvindel/job/mux_step.h"
#include "korvindel/job/pgs_filters.h"
#include "korvindel/job/queue_panel.h"
#include "korvindel/job/tool_runner.h"
#include "korvindel/shell/app.h"
#include "korvindel/shell/prerequisites.h"
#include "korvindel/shell/settings.h"
#include "platform/desktop.h"
#include "platform/process.h"
#include "ui/toolkit.h"

namespace korvindel::job {

namespace fs = std::filesystem;
using platform::OutputTarget;
using platform::Priority;

namespace {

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

// Status text positions of the steps.
constexpr int kLeftExtraction = 325;
constexpr int kLeftSubtitleFilter = 300;
constexpr int kLeftResize = 250;
constexpr int kLeftMvc = 185;
constexpr int kLeftX264 = 170;
constexpr int kLeftMux = 325;
constexpr uint32_t kMkvMergeWarnings = 1;

}  // namespace

std::string MainWindowTitle(bool shutdown_when_done) {
  std::string title = shell::MainWindowTitle(/*is64Bit=*/true);
  if (shutdown_when_done) title += "  *** SHUTDOWN COMPUTER WHEN FINISH ALL JOBS ***";
  return title;
}

std::string FindJava() {
  return shell::DetectJava(shell::PrerequisiteEnvironment::System()).value_or(std::string());
}

Pipeline::Pipeline(JobQueue& queue, ToolRunner& runner, const shell::Settings& settings,
                   ui::Toolkit& ui, int panel, QueuePanel& view, platform::Desktop& desktop)
    : queue_(queue),
      runner_(runner),
      settings_(settings),
      ui_(ui),
      panel_(panel),
      view_(view),
      desktop_(desktop),
      gui_thread_(std::this_thread::get_id()) {
  auto& hooks = queue_.hooks();
  if (!hooks.redraw) hooks.redraw = [this] { Gui([this] { view_.RedrawQueue(); }); };
  if (!hooks.updateButtons) hooks.updateButtons = [this] { view_.UpdateQueueButtons(); };
  if (!hooks.selectItem)
    hooks.selectItem = [this](int slot) {
      int index = ui_.FindItemByValue(panel_, ui::PANEL_COLA2, slot);
      if (index >= 0) ui_.SetCtrlIndex(panel_, ui::PANEL_COLA2, index);
    };
  if (!hooks.deleteTempFiles)
    hooks.deleteTempFiles = [this](int slot, const JobRecord& record) {
      DeleteTemporaryFiles(slot, record, true);
    };
  runner_.set_temp_path(settings_.TempPath);
  runner_.on_failure_before_log = [this] {
    std::lock_guard<std::mutex> lock(mutex_);
    // A Stop or Cancel that came in meanwhile has already settled the job's state.
    int slot = queue_.currentJob.load();
    if (runner_.cancelRequest.load() == kNoCancel && JobQueue::IsValidSlot(slot))
      queue_.SetJobState(slot, JobState::Failed);
    Gui([this] { view_.ResetStatus(); });
  };
  languageName = [](std::string_view) { return std::string(); };
}

Pipeline::~Pipeline() {
  if (queue_.currentJob.load() != -1) {
    std::lock_guard<std::mutex> lock(mutex_);
    int slot = queue_.currentJob.load();
    if (slot != -1) {
      runner_.StopTool(kStopQueue);
      queue_.SetJobState(slot, JobState::Stopped);
      queue_.currentJob = -1;
      desktop_.KeepAwake(false);
    }
  }
  JoinWorker();
  // Work the worker posted refers to this object: run it now rather than after we are gone.
  if (std::this_thread::get_id() == gui_thread_) ui_.DrainPosted();
  auto& hooks = queue_.hooks();
  hooks = JobQueueHooks{};
  runner_.on_failure_before_log = nullptr;
}

void Pipeline::JoinWorker() {
  if (worker_.joinable() && worker_.get_id() != std::this_thread::get_id()) worker_.join();
}

void Pipeline::Gui(std::function<void()> fn) {
  if (std::this_thread::get_id() == gui_thread_)
    fn();
  else
    ui_.Post(std::move(fn));
}

JobContext Pipeline::ContextFor(int slot) const {
  JobContext ctx;
  ctx.slot = slot;
  ctx.tempPath = settings_.TempPath;
  ctx.programDir = programDir;
  ctx.settings = &settings_;
  ctx.debugMode = runner_.debugMode.load();
  ctx.exists = Exists;
  return ctx;
}

void Pipeline::DeleteTemporaryFiles(int slot, const JobRecord& record, bool force) {
  BorraTemporals(record, ContextFor(slot), force ? ForceCleanup::Yes : ForceCleanup::No);
}

void Pipeline::GoIdleUi() {
  Gui([this] {
    ui_.SetTimerEnabled(panel_, ui::PANEL_TIMER, false);
    ui_.SetLabel(panel_, ui::PANEL_GO, "__Start Jobs");
    desktop_.SetTaskbarState(platform::TaskbarState::NoProgress);
  });
}

int Pipeline::PickNext(bool includeFailed) {
  runner_.cancelRequest = kNoCancel;
  int slot = queue_.NextRunnableJob(includeFailed);
  queue_.currentJob = slot;
  if (slot == -1) {
    GoIdleUi();
    desktop_.KeepAwake(false);
    if (shutdownWhenDone.load()) desktop_.PowerOff();
    return -1;
  }
  Gui([this] {
    view_.ResetStatus();
    ui_.SetTimerEnabled(panel_, ui::PANEL_TIMER, true);
    ui_.SetLabel(panel_, ui::PANEL_GO, "__Stop Jobs");
    desktop_.SetTaskbarState(platform::TaskbarState::Normal);
  });
  desktop_.KeepAwake(true);
  return slot;
}

void Pipeline::StartNextJob(bool includeFailed) {
  JoinWorker();
  queue_busy_ = false;
  if (!workerLockPath.empty() && !worker_lock_.TryLock(workerLockPath)) {
    queue_busy_ = true;
    ui_.popups().Message(
        "ERROR",
        "The job queue is being worked off by another Korvindel process (the window or "
        "korvindel-cli start); its job cannot run twice. Wait until it has finished, or stop it "
        "there first.");
    return;
  }
  std::lock_guard<std::mutex> lock(mutex_);
  int slot = PickNext(includeFailed);
  if (slot < 0) {
    worker_lock_.Unlock();
    return;
  }
  worker_active_ = true;
  worker_ = std::thread([this, slot] { WorkerLoop(slot); });
}

void Pipeline::CallGo() {
  if (queue_.currentJob.load() == -1) {
    StartNextJob(true);
    return;
  }
  if (ui_.popups().Confirm("CONFIRM", "Are you sure?")) StopQueue();
}

void Pipeline::CallCancelJob() {
  if (queue_.currentJob.load() == -1) return;
  if (ui_.popups().Confirm("CONFIRM", "Are you sure?")) CancelJob();
}

void Pipeline::StopQueue() {
  std::lock_guard<std::mutex> lock(mutex_);
  int slot = queue_.currentJob.load();
  if (slot == -1) return;
  runner_.StopTool(kStopQueue);
  queue_.SetJobState(slot, JobState::Stopped);
  queue_.currentJob = -1;
  ui_.SetTimerEnabled(panel_, ui::PANEL_TIMER, false);
  ui_.SetLabel(panel_, ui::PANEL_GO, "__Start Jobs");
  view_.ResetStatus();
  desktop_.KeepAwake(false);
}

void Pipeline::CancelJob() {
  std::lock_guard<std::mutex> lock(mutex_);
  int slot = queue_.currentJob.load();
  if (slot == -1) return;
  runner_.StopTool(kCancelJob);
  queue_.SetJobState(slot, JobState::Canceled);
  queue_.currentJob = -1;
  ui_.SetTimerEnabled(panel_, ui::PANEL_TIMER, false);
  ui_.SetLabel(panel_, ui::PANEL_GO, "__Start Jobs");
  view_.ResetStatus();
  desktop_.KeepAwake(false);
}

void Pipeline::WorkerLoop(int slot) {
  while (slot >= 0) {
    Outcome outcome = RunJob(slot);
    if (onJobEnded) onJobEnded(slot, queue_.StateOf(slot));
    if (outcome == Outcome::Ended) break;
    std::lock_guard<std::mutex> lock(mutex_);
    // A Stop that came in after the job ended has already put the queue to idle.
    if (runner_.cancelRequest.load() != kNoCancel || queue_.currentJob.load() != slot) break;
    slot = PickNext(false);
  }
  worker_lock_.Unlock();
  worker_active_ = false;
}

bool Pipeline::Cancelled(int slot) {
  int request = runner_.cancelRequest.load();
  if (request == kNoCancel) return false;
  if (request == kCancelJob) DeleteTemporaryFiles(slot, queue_.slot(slot), false);
  return true;
}

bool Pipeline::BeginStep(int slot, JobState state, const std::string& title, int status_left) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (Cancelled(slot)) return false;
    queue_.SetJobState(slot, state);
  }
  Gui([this, title, status_left] { view_.StepStart(title, status_left); });
  return true;
}

void Pipeline::Status(const std::string& text, int left) {
  Gui([this, text, left] { view_.SetStatusText(text, left); });
}

void Pipeline::ClearStatus() {
  Gui([this] { view_.ClearStatusText(); });
}

bool Pipeline::AfterTool(int slot, uint32_t exit_code, const std::string& command_line,
                         const std::vector<std::string>& partial_outputs, Outcome* outcome) {
  int request = runner_.cancelRequest.load();
  if (request == kNoCancel && exit_code == 0) return true;
  for (const auto& file : partial_outputs) Remove(file);
  if (request == kCancelJob) DeleteTemporaryFiles(slot, queue_.slot(slot), false);
  if (request == kNoCancel) {
    runner_.LogToolFailure(command_line, exit_code);
    *outcome = Outcome::Failed;
  } else {
    *outcome = Outcome::Ended;
  }
  return false;
}

Pipeline::Outcome Pipeline::RunJob(int slot) {
  JobRecord& job = queue_.slot(slot);
  const JobContext ctx = ContextFor(slot);
  const std::string stem = JobStem(job, ctx);
  // The error log goes where this job's files go, also after a change of the setting.
  runner_.set_temp_path(ctx.tempPath);
  Outcome outcome = Outcome::Ended;
  Gui([this] { view_.SetBar(0); });

  // Extraction.
  if (ExtractionApplies(job)) {
    ExtractionPlan plan = PlanExtraction(job, ctx);
    if (!BeginStep(slot, JobState::Eac3to, plan.Empty() ? "" : ExtractionTitle(job, plan),
                   kLeftExtraction))
      return Outcome::Ended;
    if (!plan.Empty()) {
      std::string command = ExtractionCommandLine(job, ctx, plan);
      uint32_t code = runner_.RunTool(command, kExtractionBanner,
                                      OutputTarget::Pipe(kExtractionPipeBytes), Priority::Normal);
      if (!AfterTool(slot, code, command, plan.outputs, &outcome)) return outcome;
    }
    ClearStatus();
  }

  const std::string extractedSub = stem + std::string(SubtitleSuffix(job));
  const std::string forcedSub = stem + ".forced.sup";
  // Forced captions only.
  if (job.subtitleTarget == 3 && (job.mode3d == 0 || IsMvcDisc(job))) {
    if (Cancelled(slot)) return Outcome::Ended;
    Status("Extracting forced captions...", kLeftSubtitleFilter);
    if (!Exists(forcedSub)) ExtractForcedCaptions(extractedSub, forcedSub);
    ClearStatus();
  }
  // Every caption flagged forced, for MVC discs.
  if (job.subtitleTarget == 2 && IsMvcDisc(job)) {
    if (Cancelled(slot)) return Outcome::Ended;
    Status("Flagging all subs as forced...", kLeftSubtitleFilter);
    if (!Exists(forcedSub)) FlagAllCaptionsForced(extractedSub, forcedSub);
    ClearStatus();
  }
  // BDSup2Sub resize or crop.
  if (SubtitleResizeApplies(job)) {
    if (Cancelled(slot)) return Outcome::Ended;
    Status("Resizing/Croping subtitles using BDsup2sub...", kLeftResize);
    const std::string resized = stem + ".resized.sup";
    if (!Exists(resized)) {
      // A job that asked for subtitles must not end without them: no Java, a failed run or a
      // run that wrote nothing fails the job with the command line in the error log.
      const std::string java = findJava ? findJava() : std::string();
      const std::string command =
          SubtitleResizeCommandLine(job, ctx, java.empty() ? std::string("java") : java);
      uint32_t code = platform::kStartFailedExitCode;
      if (!java.empty()) {
        code = runner_.RunTool(command, kResizeBanner, OutputTarget::Inherit(), Priority::Normal);
      }
      // The tool writes "<output>.part" and renames it when done; a stop kills it outright.
      if (!AfterTool(slot, code, command, {resized, resized + ".part"}, &outcome)) return outcome;
      if (!Exists(resized)) {
        runner_.LogToolFailure(command, code);
        return Outcome::Failed;
      }
    }
    ClearStatus();
  }
  // Chapter keyframes.
  const std::string qpfile = stem + ".qpfile";
  if (job.videoUntouched == 0 && HasChapters(job) && !Exists(qpfile))
    WriteTextFile(qpfile, ChapterKeyframesText(job));
  // Frame count from eac3to's log.
  if (FrameCountFromLogApplies(job)) ReadFrameCountFromLog(job, ctx);
  // Avisynth script for side-by-side and top-and-bottom.
  const std::string avs = stem + ".avs";
  if (job.mode3d >= 1 && job.mode3d <= 4 && !Exists(avs))
    WriteTextFile(avs, StereoScriptText(job, ctx));

  const std::string video = stem + ".264";
  const std::string lock = stem + ".264.lock";
  auto encodeNeeded = [&] { return !Exists(video) || Exists(lock); };
  // MVC re-encode.
  if (job.videoUntouched == 0 && IsMvcDisc(job)) {
    StepNumber s = MvcStepNumber(job);
    if (!BeginStep(
            slot, JobState::MvcRecode,
            Format("[STEP %d/%d - MVC ENCODER] Recode MVC 3D video using Velkan...", s.n, s.m),
            kLeftMvc))
      return Outcome::Ended;
    if (encodeNeeded()) {
      std::string command = VelkanCommandLine(job, ctx);
      WriteTextFile(lock, "");
      uint32_t code = runner_.RunTool(
          command, kVelkanBanner, OutputTarget::LogFile(stem + ".Velkan_log.txt"), Priority::Idle);
      Remove(lock);
      if (!AfterTool(slot, code, command, {video}, &outcome)) return outcome;
    }
    ClearStatus();
  }
  // x264 first pass.
  if (job.videoUntouched == 0 && !IsCrfMedium(job.medium) && !IsMvcDisc(job)) {
    StepNumber s = X264Pass1StepNumber(job);
    if (!BeginStep(
            slot, JobState::X264Pass1,
            Format("[STEP %d/%d - X264 PASS 1] Recode video using x264, 1st pass...", s.n, s.m),
            kLeftX264))
      return Outcome::Ended;
    if (!Exists(stem + ".stats")) {
      std::string command = X264FirstPassCommandLine(job, ctx);
      uint32_t code = runner_.RunTool(command, kX264Pass1Banner,
                                      OutputTarget::LogFile(stem + ".x264_pass1_log.txt"),
                                      Priority::Idle, X264LibraryDir(ctx));
      // x264 writes the .stats only when the pass completes: nothing to remove.
      if (!AfterTool(slot, code, command, {}, &outcome)) return outcome;
    }
    ClearStatus();
  }
  // x264 second pass or CRF.
  if (job.videoUntouched == 0 && !IsMvcDisc(job)) {
    const bool crf = IsCrfMedium(job.medium);
    StepNumber s = crf ? X264CrfStepNumber(job) : X264Pass2StepNumber(job);
    std::string title =
        crf ? Format("[STEP %d/%d - X264 CRF] Recode video using x264, single pass CRF...", s.n,
                     s.m)
            : Format("[STEP %d/%d - X264 PASS 2] Recode video using x264, 2nd pass...", s.n, s.m);
    if (!BeginStep(slot, crf ? JobState::X264Crf : JobState::X264Pass2, title, kLeftX264))
      return Outcome::Ended;
    if (encodeNeeded()) {
      std::string command = X264SecondPassOrCrfCommandLine(job, ctx);
      std::string log = stem + (crf ? ".x264_log.txt" : ".x264_pass2_log.txt");
      WriteTextFile(lock, "");
      uint32_t code = runner_.RunTool(command, kX264Banner, OutputTarget::LogFile(log),
                                      Priority::Idle, X264LibraryDir(ctx));
      Remove(lock);
      if (!AfterTool(slot, code, command, {video}, &outcome)) return outcome;
    }
    ClearStatus();
  }

  // Muxing.
  const std::string output(TextOf(job.outputPath));
  if (job.medium != 7) {
    if (!BeginStep(slot, JobState::TsMuxer, TsMuxerTitle(job), kLeftMux)) return Outcome::Ended;
    WriteTextFile(TsMuxerMetaPath(ctx), TsMuxerMetaText(job, ctx));
  } else {
    if (!BeginStep(slot, JobState::MkvMerge, MkvMergeTitle(job), kLeftMux)) return Outcome::Ended;
    if (HasChapters(job)) WriteTextFile(MkvChapterFilePath(job, ctx), MkvChapterFileText(job));
  }
  // What the output path held before, so a failed mux removes only what it made itself.
  OutputSnapshot before(output);
  std::string command;
  uint32_t code;
  if (job.medium != 7) {
    command = TsMuxerCommandLine(job, ctx);
    code = runner_.RunTool(command, kTsMuxerBanner, OutputTarget::Pipe(0), Priority::Normal);
  } else {
    command = MkvMergeCommandLine(job, ctx, languageName(TextOf(job.subtitleLanguage)));
    code = runner_.RunTool(command, kMkvMergeBanner, OutputTarget::Pipe(0), Priority::Normal);
  }
  int request = runner_.cancelRequest.load();
  // mkvmerge's 1 means "finished with warnings" (damaged bytes it skipped, say): the file is
  // complete and playable, so it is kept and the warning goes to the error log.
  if (job.medium == 7 && code == kMkvMergeWarnings && request == kNoCancel) {
    runner_.LogToolWarning(command, code);
    code = 0;
  }
  if ((code == 0 && request == kNoCancel) || request == kCancelJob)
    DeleteTemporaryFiles(slot, job, false);
  if (code != 0 || request != kNoCancel) {
    before.RemoveCreated();
    if (request == kNoCancel) {
      runner_.LogToolFailure(command, code);
      return Outcome::Failed;
    }
    return Outcome::Ended;
  }
  if (job.medium != 7 && job.mode3d == 0 && (job.subtitleTarget == 2 || job.subtitleTarget == 3))
    WriteForcedSubtitleMovieObject(output);
  ClearStatus();

  // Finish.
  {
    std::lock_guard<std::mutex> guard(mutex_);
    if (runner_.cancelRequest.load() != kNoCancel) return Outcome::Ended;
    Gui([this] { view_.ShowDone(); });
    queue_.SetJobState(slot, JobState::Finished);
  }
  if (shell::soundOnFinish.load()) desktop_.PlaySound(settings_.SoundPath);
  return Outcome::Finished;
}

void Pipeline::CancelStoppedJob(int slot) {
  JoinWorker();
  if (!JobQueue::IsValidSlot(slot) || queue_.StateOf(slot) != JobState::Stopped) return;
  queue_.SetJobState(slot, JobState::Canceled);
  DeleteTemporaryFiles(slot, queue_.slot(slot), false);
}

void Pipeline::MenuShutdown() {
  bool on = !shutdownWhenDone.load();
  shutdownWhenDone = on;
  int bar = ui_.MenuBarOf(panel_);
  if (bar != 0) ui_.SetMenuChecked(bar, ui::MENUBAR_OPTIONS_SUTDOWN, on);
  ui_.SetPanelTitle(panel_, MainWindowTitle(on));
}

namespace {
std::string UpToLastSlash(std::string_view path) {
  size_t slash = path.find_last_of('/');
  return std::string(slash == std::string_view::npos ? path : path.substr(0, slash));
}
}  // namespace

void Pipeline::MenuRemoveDelete(int slot) {
  const JobRecord& job = queue_.slot(slot);
  if (job.sourceIsMkv != 0) {
    Remove(std::string(TextOf(job.sourcePath)));
  } else {
    std::string root(TextOf(job.discRoot));
    if (!root.empty()) DeleteFolder(root);
  }
  queue_.DeleteJob(slot, AskFirst::No);
}

void Pipeline::MenuOpen(int slot) {
  desktop_.Open(UpToLastSlash(TextOf(queue_.slot(slot).outputPath)));
}

void Pipeline::MenuOpenSource(int slot) {
  const JobRecord& job = queue_.slot(slot);
  desktop_.Open(job.sourceIsMkv != 0 ? UpToLastSlash(TextOf(job.sourcePath))
                                     : std::string(TextOf(job.discRoot)));
}

void Pipeline::MenuError(int) {
  desktop_.Open(JoinPath(settings_.TempPath, "error_log.txt"));
}

void RegisterPipelineCallbacks(ui::Toolkit& ui, Pipeline& pipeline, QueuePanel& view) {
  using ui::Event;
  ui.RegisterCallback("CallGo", [&pipeline](int, int, Event e, const ui::EventData&) {
    if (e == Event::kCommit) pipeline.CallGo();
  });
  ui.RegisterCallback("CallCancelJob", [&pipeline](int, int, Event e, const ui::EventData&) {
    if (e == Event::kCommit) pipeline.CallCancelJob();
  });
  ui.RegisterCallback("CallTimerStatus", [&view](int, int, Event e, const ui::EventData&) {
    if (e == Event::kTimerTick) view.PollToolProgress();
  });
  ui.RegisterCallback("CallSelectCola", [&view](int, int, Event e, const ui::EventData&) {
    if (e == Event::kValueChanged) view.UpdateQueueButtons();
    if (e == Event::kRightClick) view.ShowQueueMenu();
  });
  ui.RegisterCallback("MenuShutdown", [&pipeline](int, int, Event, const ui::EventData&) {
    pipeline.MenuShutdown();
  });
  for (const char* name : {"CallDeleteJob", "CallUpJob", "CallDownJob", "CallClear"})
    ui.RegisterCallback(name, [&view](int, int control, Event e, const ui::EventData&) {
      if (e == Event::kCommit) view.PressQueueButton(control);
    });
  view.onRemoveAndDeleteSource = [&pipeline](int slot) { pipeline.MenuRemoveDelete(slot); };
  view.onOpenOutputFolder = [&pipeline](int slot) { pipeline.MenuOpen(slot); };
  view.onOpenSourceFolder = [&pipeline](int slot) { pipeline.MenuOpenSource(slot); };
  view.onViewErrorLog = [&pipeline](int slot) { pipeline.MenuError(slot); };
}

}  // namespace korvindel::job
