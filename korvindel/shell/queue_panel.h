// The queue view and the progress display of the main panel: the job tree with its colours,
// the queue buttons and pop-up menu, the progress bar, status text and taskbar progress.
// It is the window's observer of the pipeline: the pipeline's events arrive on the worker thread
// and are handed to the GUI thread through Post(); everything else runs on the GUI thread. The
// pixel positions of the status text belong here, not to the pipeline.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <thread>

#include "korvindel/job/job_files.h"
#include "korvindel/job/pipeline_observer.h"
#include "korvindel/job/tool_progress.h"

namespace korvindel::platform {
class Desktop;
}
namespace korvindel::ui {
class Toolkit;
}

namespace korvindel::job {
class JobQueue;
}

namespace korvindel::shell {

using job::JobQueue;

// The left edge of the status text for each kind of step.
int StatusTextLeft(job::PipelineStep step);

class QueuePanel : public job::PipelineObserver {
 public:
  // Sets the queue's view hooks (redraw, buttons, selection); the destructor clears them.
  QueuePanel(ui::Toolkit& ui, int panel, JobQueue& queue, platform::Desktop& desktop);
  ~QueuePanel() override;
  QueuePanel(const QueuePanel&) = delete;
  QueuePanel& operator=(const QueuePanel&) = delete;

  void RedrawQueue();
  void UpdateQueueButtons();
  void ShowQueueMenu();
  // The queue buttons beside the view: Remove (asks first), Up and Down act on the selected
  // job, Clear Completed on all finished and cancelled ones.
  void PressQueueButton(int control);
  void ResetStatus();

  // job::PipelineObserver.
  void JobPicked(int slot) override;
  void StepStarted(job::PipelineStep step, job::JobState state, const std::string& title) override;
  void StatusText(job::PipelineStep step, const std::string& text) override;
  void ToolProgress(const std::optional<job::Progress>& progress, int second_passes) override;
  void JobEnded(int slot, job::JobState state) override;
  void QueueIdle(job::QueueRest how) override;

  // The display half of a step start: title on the bar (kept when title is empty), bar at 0,
  // status text position, taskbar indeterminate until the first value.
  void StepStart(const std::string& title, int status_left);
  void SetStatusText(const std::string& text, int left);
  void ClearStatusText();
  void ShowDone();
  void SetBar(int value);
  int status_left() const { return status_left_; }

  // The pop-up menu actions that are not queue moves.
  std::function<void(int slot)> onRemoveAndDeleteSource;
  std::function<void(int slot)> onOpenOutputFolder;
  std::function<void(int slot)> onOpenSourceFolder;
  std::function<void(int slot)> onViewErrorLog;

 private:
  void Show(const job::Progress& progress);
  int SelectedSlot() const;
  // Runs fn on the GUI thread: at once when called there, else posted.
  void Gui(std::function<void()> fn);

  ui::Toolkit& ui_;
  int panel_;
  JobQueue& queue_;
  platform::Desktop& desktop_;
  std::thread::id gui_thread_;
  bool taskbarState_ = false;
  int status_left_ = 0;
};

}  // namespace korvindel::shell
