/*
 * Binds the job pipeline to the shell's hooks and builds its parts late. Install fills the hooks
 * and queues a step that registers the toolkit callbacks; Ensure creates the queue view and the
 * driver the first time one is needed and the toolkit, the queue and the main panel exist. The
 * hooks hold a pointer to this module, so it must stay alive for as long as the shell can call
 * them.
 */
#include "korvindel/job/pipeline_module.h"

#include "korvindel/job/job_queue.h"
#include "korvindel/shell/app.h"
#include "korvindel/source/language.h"
#include "platform/file_lock.h"
#include "platform/user_paths.h"
#include "ui/toolkit.h"

namespace korvindel::job {

PipelineModule::PipelineModule(shell::App& app, platform::Desktop& desktop)
    : app_(app), desktop_(desktop) {}

PipelineModule::~PipelineModule() {
  StopWorkers();
}

bool PipelineModule::Ensure() {
  if (pipeline_) return true;
  if (app_.toolkit == nullptr || app_.queue == nullptr || app_.mainPanel == 0) return false;
  view_ =
      std::make_unique<QueuePanel>(*app_.toolkit, app_.mainPanel, *app_.queue, runner_, desktop_);
  pipeline_ = std::make_unique<Pipeline>(*app_.queue, runner_, app_.settings, *app_.toolkit,
                                         app_.mainPanel, *view_, desktop_);
  // Filled in before Ensure returns, so the very click that caused the build already runs with
  // them; an empty lock path would mean no lock against a second process.
  pipeline_->programDir = platform::ProgramDir();
  pipeline_->workerLockPath = platform::QueueWorkerLockPath();
  pipeline_->languageName = [](std::string_view code) {
    std::string name;
    source::LanguageNameOf(code, &name);
    return name;
  };
  RegisterPipelineCallbacks(*app_.toolkit, *pipeline_, *view_);
  return true;
}

void PipelineModule::Install() {
  auto& hooks = app_.hooks;
  // The callbacks are bound by name when the main panel loads, before the module can build
  // its parts; each one builds them on first use.
  hooks.registerCallbacks.push_back([this](ui::Toolkit& ui) {
    using ui::Event;
    ui.RegisterCallback("CallGo", [this](int, int, Event e, const ui::EventData&) {
      if (e == Event::kCommit && Ensure()) pipeline_->CallGo();
    });
    ui.RegisterCallback("CallCancelJob", [this](int, int, Event e, const ui::EventData&) {
      if (e == Event::kCommit && Ensure()) pipeline_->CallCancelJob();
    });
    ui.RegisterCallback("CallTimerStatus", [this](int, int, Event e, const ui::EventData&) {
      if (e == Event::kTimerTick && Ensure()) view_->PollToolProgress();
    });
    ui.RegisterCallback("CallSelectCola", [this](int, int, Event e, const ui::EventData&) {
      if (!Ensure()) return;
      if (e == Event::kValueChanged) view_->UpdateQueueButtons();
      if (e == Event::kRightClick) view_->ShowQueueMenu();
    });
    ui.RegisterCallback("MenuShutdown", [this](int, int, Event, const ui::EventData&) {
      if (Ensure()) pipeline_->MenuShutdown();
    });
    for (const char* name : {"CallDeleteJob", "CallUpJob", "CallDownJob", "CallClear"})
      ui.RegisterCallback(name, [this](int, int control, Event e, const ui::EventData&) {
        if (e == Event::kCommit && Ensure()) view_->PressQueueButton(control);
      });
  });
  hooks.mainPanelReady.push_back([this](shell::App&) { Ensure(); });
  hooks.redrawQueue = [this] {
    if (Ensure()) view_->RedrawQueue();
  };
  // Does not call Ensure: without a pipeline there is nothing to stop, and a stop must not build
  // one.
  hooks.stopQueue = [this] {
    if (pipeline_) pipeline_->StopQueue();
  };
  // A single function, not a list like the other two, so the earlier handler is copied before it
  // is replaced and runs after our worker is joined.
  auto previous = hooks.stopWorkers;
  hooks.stopWorkers = [this, previous] {
    StopWorkers();
    if (previous) previous();
  };
}

void PipelineModule::StopWorkers() {
  if (!pipeline_) return;
  // Stop comes before the join; the worker picks its next job itself, so a join alone could wait
  // for the whole queue.
  pipeline_->StopQueue();
  pipeline_->JoinWorker();
}

}  // namespace korvindel::job
