// The pipeline as the application shell plugs it in: the tool runner, the queue view (the
// pipeline's observer) and the driver, created once the main panel and the queue exist, their
// callbacks registered before the main panel loads, the settings and session flags handed over
// whenever they change, and the worker stopped and joined when the program ends.
#pragma once

#include <memory>
#include <string>

#include "korvindel/job/pipeline.h"
#include "korvindel/job/tool_runner.h"
#include "korvindel/shell/queue_panel.h"

namespace korvindel::ui {
class Toolkit;
}

namespace korvindel::shell {

struct App;

// "Korvindel v2.1.7   (64-bit mode)", with the shutdown note when that option is on.
std::string MainWindowTitleWithShutdown(bool shutdown_when_done);

// The buttons and menu items of the queue: Start/Stop Jobs (with its confirmation), Cancel Job,
// the shutdown option; each acts on the pipeline.
void CallGo(ui::Toolkit& ui, job::Pipeline& pipeline, const job::JobQueue& queue);
void CallCancelJob(ui::Toolkit& ui, job::Pipeline& pipeline, const job::JobQueue& queue);
void MenuShutdown(ui::Toolkit& ui, int panel, job::Pipeline& pipeline);

// Binds the pipeline's callbacks by the names the panel declarations give them (CallGo,
// CallCancelJob, CallTimerStatus, CallSelectCola, the queue menu and MenuShutdown).
void RegisterPipelineCallbacks(ui::Toolkit& ui, int panel, job::Pipeline& pipeline,
                               job::JobQueue& queue, QueuePanel& view);

class PipelineModule {
 public:
  PipelineModule(App& app, platform::Desktop& desktop);
  ~PipelineModule();
  PipelineModule(const PipelineModule&) = delete;
  PipelineModule& operator=(const PipelineModule&) = delete;

  // Adds the module to the shell's hooks: callbacks, stopQueue, redrawQueue, stopWorkers,
  // settingsChanged.
  void Install();
  // Stops a running job (it stays Stopped) and joins the worker.
  void StopWorkers();

  // Null until the main panel and the queue exist.
  job::Pipeline* pipeline() { return pipeline_.get(); }
  QueuePanel* view() { return view_.get(); }
  job::ToolRunner& runner() { return runner_; }

 private:
  bool Ensure();
  // The settings and the session flags as the shell holds them now, into the pipeline.
  void HandOverSettings();

  App& app_;
  platform::Desktop& desktop_;
  job::ToolRunner runner_;
  std::unique_ptr<QueuePanel> view_;
  std::unique_ptr<job::Pipeline> pipeline_;
};

}  // namespace korvindel::shell
