// The queue view and the progress display of the main panel: the job tree with its colours,
// the queue buttons and pop-up menu, the progress bar, status text and taskbar progress.
// Everything here runs on the GUI thread; the pipeline thread reaches it through Post().
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "korvindel/job/job_files.h"
#include "korvindel/job/tool_progress.h"

namespace korvindel::platform {
class Desktop;
}
namespace korvindel::ui {
class Toolkit;
}

namespace korvindel::job {

class JobQueue;
class ToolRunner;

class QueuePanel {
 public:
  QueuePanel(ui::Toolkit& ui, int panel, JobQueue& queue, ToolRunner& runner,
             platform::Desktop& desktop);

  void RedrawQueue();
  void UpdateQueueButtons();
  void ShowQueueMenu();
  // The queue buttons beside the view: Remove (asks first), Up and Down act on the selected
  // job, Clear Completed on all finished and cancelled ones.
  void PressQueueButton(int control);
  // One status-timer tick: read the running tool's progress and show it.
  void PollToolProgress();
  void ResetStatus();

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
  void Show(const Progress& progress);
  int SelectedSlot() const;

  ui::Toolkit& ui_;
  int panel_;
  JobQueue& queue_;
  ToolRunner& runner_;
  platform::Desktop& desktop_;
  bool taskbarState_ = false;
  int status_left_ = 0;
  std::optional<PipeProgressReader> pipe_reader_;
  int reader_state_ = -1;  // the job state the pipe reader belongs to
};

}  // namespace korvindel::job
