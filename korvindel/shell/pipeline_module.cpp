/*
 * Joins the job pipeline, the queue view and the shell's hooks. Install registers callbacks that
 * call Ensure, which builds the view and the pipeline once the toolkit, the queue and the main
 * panel exist. User actions then go to the pipeline or the view, while HandOverSettings copies the
 * shell's settings and flags into the pipeline. At the end StopWorkers stops the queue and joins
 * the worker before the objects go.
 */
#include "korvindel/shell/pipeline_module.h"

#include "korvindel/config/language.h"
#include "korvindel/job/job_queue.h"
#include "korvindel/shell/app.h"
#include "platform/file_lock.h"
#include "platform/user_paths.h"
#include "ui/toolkit.h"

namespace korvindel::shell {

std::string MainWindowTitleWithShutdown(bool shutdown_when_done) {
  std::string title = MainWindowTitle(/*is64Bit=*/true);
  if (shutdown_when_done) title += "  *** SHUTDOWN COMPUTER WHEN FINISH ALL JOBS ***";
  return title;
}

// One button both starts and stops: a currentJob of -1 means that no job is running, so the press
// starts the next one without a question. With any other value it asks first and then stops the
// queue.
void CallGo(ui::Toolkit& ui, job::Pipeline& pipeline, const job::JobQueue& queue) {
  if (queue.currentJob.load() == -1) {
    pipeline.StartNextJob(true);
    if (pipeline.QueueBusy()) ui.popups().Message("ERROR", job::kQueueBusyMessage);
    return;
  }
  if (ui.popups().Confirm("CONFIRM", "Are you sure?")) pipeline.StopQueue();
}

void CallCancelJob(ui::Toolkit& ui, job::Pipeline& pipeline, const job::JobQueue& queue) {
  // With no job running there is nothing to cancel, so the question is not asked.
  if (queue.currentJob.load() == -1) return;
  if (ui.popups().Confirm("CONFIRM", "Are you sure?")) pipeline.CancelJob();
}

// Reads the pipeline's current options, flips the one flag and writes the whole set back, so the
// other options keep their values. The menu check mark and the window title are then set from the
// same new value; a bar of 0 skips the check mark.
void MenuShutdown(ui::Toolkit& ui, int panel, job::Pipeline& pipeline) {
  job::RunOptions options = pipeline.CurrentRunOptions();
  options.shutdownWhenDone = !options.shutdownWhenDone;
  pipeline.SetRunOptions(options);
  int bar = ui.MenuBarOf(panel);
  if (bar != 0) ui.SetMenuChecked(bar, ui::MENUBAR_OPTIONS_SUTDOWN, options.shutdownWhenDone);
  ui.SetPanelTitle(panel, MainWindowTitleWithShutdown(options.shutdownWhenDone));
}

// The handlers hold references to the toolkit, pipeline, queue and view, so these must outlive the
// registrations. Only the panel handle is copied.
void RegisterPipelineCallbacks(ui::Toolkit& ui, int panel, job::Pipeline& pipeline,
                               job::JobQueue& queue, QueuePanel& view) {
  using ui::Event;
  ui.RegisterCallback("CallGo", [&](int, int, Event e, const ui::EventData&) {
    if (e == Event::kCommit) CallGo(ui, pipeline, queue);
  });
  ui.RegisterCallback("CallCancelJob", [&](int, int, Event e, const ui::EventData&) {
    if (e == Event::kCommit) CallCancelJob(ui, pipeline, queue);
  });
  ui.RegisterCallback("CallTimerStatus", [&pipeline](int, int, Event e, const ui::EventData&) {
    if (e == Event::kTimerTick) pipeline.PollToolProgress();
  });
  ui.RegisterCallback("CallSelectCola", [&view](int, int, Event e, const ui::EventData&) {
    if (e == Event::kValueChanged) view.UpdateQueueButtons();
    if (e == Event::kRightClick) view.ShowQueueMenu();
  });
  ui.RegisterCallback("MenuShutdown",
                      [&ui, panel, &pipeline](int, int, Event, const ui::EventData&) {
                        MenuShutdown(ui, panel, pipeline);
                      });
  // The four buttons share one handler; the control handle passed on tells the view which was
  // pressed.
  for (const char* name : {"CallDeleteJob", "CallUpJob", "CallDownJob", "CallClear"})
    ui.RegisterCallback(name, [&view](int, int control, Event e, const ui::EventData&) {
      if (e == Event::kCommit) view.PressQueueButton(control);
    });
  // The view offers these menu items but knows no pipeline, so it hands out the slot and the
  // pipeline acts on it.
  view.onRemoveAndDeleteSource = [&pipeline](int slot) { pipeline.MenuRemoveDelete(slot); };
  view.onOpenOutputFolder = [&pipeline](int slot) { pipeline.MenuOpen(slot); };
  view.onOpenSourceFolder = [&pipeline](int slot) { pipeline.MenuOpenSource(slot); };
  view.onViewErrorLog = [&pipeline](int slot) { pipeline.MenuError(slot); };
}

PipelineModule::PipelineModule(App& app, platform::Desktop& desktop)
    : app_(app), desktop_(desktop) {}

PipelineModule::~PipelineModule() {
  // The worker has to be joined first, as it could otherwise still use the objects released below.
  StopWorkers();
  // The pipeline reports to the view: it goes first.
  pipeline_.reset();
  view_.reset();
}

// Does nothing before the pipeline exists, and nothing is lost by that: Ensure calls it right
// after building one. The run options are read first and only two flags replaced, so the shutdown
// choice made in the menu survives.
void PipelineModule::HandOverSettings() {
  if (!pipeline_) return;
  pipeline_->SetSettings(job::JobSettingsOf(app_.settings));
  job::RunOptions options = pipeline_->CurrentRunOptions();
  options.debugMode = debugMode.load();
  options.soundOnFinish = soundOnFinish.load();
  pipeline_->SetRunOptions(options);
}

// Returns true once the parts exist and builds them only once. When it returns false nothing has
// been created, so a later call simply tries again.
bool PipelineModule::Ensure() {
  if (pipeline_) return true;
  if (app_.toolkit == nullptr || app_.queue == nullptr || app_.mainPanel == 0) return false;
  // The view comes first because the pipeline is given a reference to it.
  view_ = std::make_unique<QueuePanel>(*app_.toolkit, app_.mainPanel, *app_.queue, desktop_);
  pipeline_ = std::make_unique<job::Pipeline>(*app_.queue, runner_, desktop_, *view_);
  pipeline_->programDir = platform::ProgramDir();
  pipeline_->workerLockPath = platform::QueueWorkerLockPath();
  // The lookup's result is ignored; if it fills in nothing, the name stays empty.
  pipeline_->languageName = [](std::string_view code) {
    std::string name;
    config::LanguageNameOf(code, &name);
    return name;
  };
  HandOverSettings();
  // Uses the names Install registers too, this time with handlers that refer directly to the new
  // objects.
  RegisterPipelineCallbacks(*app_.toolkit, app_.mainPanel, *pipeline_, *app_.queue, *view_);
  return true;
}

void PipelineModule::Install() {
  auto& hooks = app_.hooks;
  // The callbacks are bound by name when the main panel loads, before the module can build
  // its parts; each one builds them on first use.
  hooks.registerCallbacks.push_back([this](ui::Toolkit& ui) {
    using ui::Event;
    // The event is tested before Ensure, so other events never build the parts.
    ui.RegisterCallback("CallGo", [this](int, int, Event e, const ui::EventData&) {
      if (e != Event::kCommit || !Ensure()) return;
      // The settings are the GUI thread's; the job picked now gets a copy of them.
      HandOverSettings();
      CallGo(*app_.toolkit, *pipeline_, *app_.queue);
    });
    ui.RegisterCallback("CallCancelJob", [this](int, int, Event e, const ui::EventData&) {
      if (e == Event::kCommit && Ensure()) CallCancelJob(*app_.toolkit, *pipeline_, *app_.queue);
    });
    ui.RegisterCallback("CallTimerStatus", [this](int, int, Event e, const ui::EventData&) {
      if (e == Event::kTimerTick && Ensure()) pipeline_->PollToolProgress();
    });
    ui.RegisterCallback("CallSelectCola", [this](int, int, Event e, const ui::EventData&) {
      if (!Ensure()) return;
      if (e == Event::kValueChanged) view_->UpdateQueueButtons();
      if (e == Event::kRightClick) view_->ShowQueueMenu();
    });
    ui.RegisterCallback("MenuShutdown", [this](int, int, Event, const ui::EventData&) {
      if (Ensure()) MenuShutdown(*app_.toolkit, app_.mainPanel, *pipeline_);
    });
    for (const char* name : {"CallDeleteJob", "CallUpJob", "CallDownJob", "CallClear"})
      ui.RegisterCallback(name, [this](int, int control, Event e, const ui::EventData&) {
        if (e == Event::kCommit && Ensure()) view_->PressQueueButton(control);
      });
  });
  hooks.mainPanelReady.push_back([this](App&) { Ensure(); });
  hooks.settingsChanged.push_back([this](App&) { HandOverSettings(); });
  hooks.redrawQueue = [this] {
    if (Ensure()) view_->RedrawQueue();
  };
  // Does not call Ensure: without a pipeline there is no queue to stop.
  hooks.stopQueue = [this] {
    if (pipeline_) pipeline_->StopQueue();
  };
  // The hook set earlier is kept and run after this module's own worker has ended.
  auto previous = hooks.stopWorkers;
  hooks.stopWorkers = [this, previous] {
    StopWorkers();
    if (previous) previous();
  };
}

// Stopping comes before joining, or the join would wait for the running job to finish by itself.
// The stopWorkers hook and the destructor both come here, so it can run when the worker has
// already ended.
void PipelineModule::StopWorkers() {
  if (!pipeline_) return;
  pipeline_->StopQueue();
  pipeline_->JoinWorker();
}

}  // namespace korvindel::shell
