// The pipeline as the application shell plugs it in: the tool runner, the queue view and the
// driver, created once the main panel and the queue exist, their callbacks registered before
// the main panel loads, and the worker stopped and joined when the program ends.
#pragma once

#include <memory>

#include "korvindel/job/pipeline.h"
#include "korvindel/job/queue_panel.h"
#include "korvindel/job/tool_runner.h"

namespace korvindel::shell {
struct App;
}

namespace korvindel::job {

class PipelineModule {
 public:
  PipelineModule(shell::App& app, platform::Desktop& desktop);
  ~PipelineModule();
  PipelineModule(const PipelineModule&) = delete;
  PipelineModule& operator=(const PipelineModule&) = delete;

  // Adds the module to the shell's hooks: callbacks, stopQueue, redrawQueue, stopWorkers.
  void Install();
  // Stops a running job (it stays Stopped) and joins the worker.
  void StopWorkers();

  // Null until the main panel and the queue exist.
  Pipeline* pipeline() { return pipeline_.get(); }
  QueuePanel* view() { return view_.get(); }
  ToolRunner& runner() { return runner_; }

 private:
  bool Ensure();

  shell::App& app_;
  platform::Desktop& desktop_;
  ToolRunner runner_;
  std::unique_ptr<QueuePanel> view_;
  std::unique_ptr<Pipeline> pipeline_;
};

}  // namespace korvindel::job
