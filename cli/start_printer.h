// korvindel-cli's observer of the pipeline: prints what the window's progress bar and status
// text show, each when it changes: the bar's label (the step title, "Done!") as a line of its
// own, the status text (the pipeline's notes and the tools' progress lines) indented by two
// blanks. Events come from the worker and from the polling thread; printing is serialised.
#pragma once

#include <atomic>
#include <mutex>
#include <optional>
#include <string>

#include "korvindel/job/pipeline_observer.h"

namespace korvindel::cli {

class StartPrinter : public job::PipelineObserver {
 public:
  void JobPicked(int slot) override;
  void StepStarted(job::PipelineStep step, job::JobState state, const std::string& title) override;
  void StatusText(job::PipelineStep step, const std::string& text) override;
  void ToolProgress(const std::optional<job::Progress>& progress, int second_passes) override;
  void JobEnded(int slot, job::JobState state) override;
  void QueueIdle(job::QueueRest how) override;

  bool anyFailed() const { return failed_.load(); }
  bool anyStopped() const { return stopped_.load(); }
  // Whether a job is picked and the progress is worth polling.
  bool running() const { return running_.load(); }

 private:
  // The bar's label and the status text as the window would hold them; caller holds mutex_.
  void Label(const std::string& label);
  void Status(const std::string& text);
  void ResetStatus();

  std::mutex mutex_;
  std::string label_, status_;
  std::atomic<bool> failed_{false}, stopped_{false}, running_{false};
};

}  // namespace korvindel::cli
