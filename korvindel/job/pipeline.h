// The pipeline driver: works the queue off one job at a time on a worker thread, running each
// job's steps in their fixed order, and Stop/Cancel from the GUI. The worker moves on to the
// next job itself; it is one thread per run of the queue, joined before a new run starts and
// when the pipeline is destroyed, so no thread outlives the program.
#pragma once

#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

#include "korvindel/job/job_files.h"
#include "korvindel/job/job_record.h"
#include "platform/file_lock.h"

namespace korvindel::platform {
class Desktop;
}
namespace korvindel::shell {
struct Settings;
}
namespace korvindel::ui {
class Toolkit;
}

namespace korvindel::job {

class JobQueue;
class QueuePanel;
class ToolRunner;

// "Korvindel v2.1.7   (64-bit mode)", with the shutdown note when that option is on.
std::string MainWindowTitle(bool shutdown_when_done);

// The Java the prerequisite check accepts (see shell::DetectJava); "" when there is none.
std::string FindJava();

class Pipeline {
 public:
  Pipeline(JobQueue& queue, ToolRunner& runner, const shell::Settings& settings, ui::Toolkit& ui,
           int panel, QueuePanel& view, platform::Desktop& desktop);
  // Stops a running job (it stays Stopped, to resume later) and joins the worker.
  ~Pipeline();
  Pipeline(const Pipeline&) = delete;
  Pipeline& operator=(const Pipeline&) = delete;

  std::string programDir;
  // The English name of a language code, for mkvmerge's subtitle track name.
  std::function<std::string(std::string_view code)> languageName;
  std::function<std::string()> findJava = FindJava;
  // "Shut down computer when finish all jobs"; a session option, never stored.
  std::atomic<bool> shutdownWhenDone{false};
  // The lock file held while a worker runs, so that two processes (the window, a second
  // korvindel-cli start) never run the same queue's jobs at once; empty: no lock (tests).
  std::string workerLockPath;
  // Called on the worker thread when a job ends (Finished, Failed, Stopped or Canceled).
  std::function<void(int slot, JobState state)> onJobEnded;

  // GUI thread.
  void StartNextJob(bool includeFailed);
  void CallGo();
  void CallCancelJob();
  void StopQueue();
  void CancelJob();
  void MenuShutdown();
  // Turns a job that was just stopped into a cancelled one: Canceled, temporary files deleted
  // (the CLI's second interrupt). Joins the worker first.
  void CancelStoppedJob(int slot);
  // Pop-up menu actions of Part of the queue view that act on a job's files.
  void MenuRemoveDelete(int slot);
  void MenuOpen(int slot);
  void MenuOpenSource(int slot);
  void MenuError(int slot);
  // Deletes a job's temporary files (the queue's Delete calls it forced).
  void DeleteTemporaryFiles(int slot, const JobRecord& record, bool force);

  // Whether the last start was refused because another process works the queue off.
  bool QueueBusy() const { return queue_busy_.load(); }
  // Whether a worker is still running (a job, or the tail of a stopped one).
  bool WorkerActive() const { return worker_active_.load(); }
  // Joins a finished or stopping worker (GUI thread).
  void JoinWorker();

  JobContext ContextFor(int slot) const;

 private:
  enum class Outcome { Finished, Failed, Ended };

  void WorkerLoop(int slot);
  Outcome RunJob(int slot);
  // Picks the next job (or goes idle); caller holds mutex_.
  int PickNext(bool includeFailed);
  bool BeginStep(int slot, JobState state, const std::string& title, int status_left);
  bool Cancelled(int slot);
  // The rule after every tool: true when the job goes on.
  bool AfterTool(int slot, uint32_t exit_code, const std::string& command_line,
                 const std::vector<std::string>& partial_outputs, Outcome* outcome);
  void Gui(std::function<void()> fn);
  void GoIdleUi();
  void Status(const std::string& text, int left);
  void ClearStatus();

  JobQueue& queue_;
  ToolRunner& runner_;
  const shell::Settings& settings_;
  ui::Toolkit& ui_;
  int panel_;
  QueuePanel& view_;
  platform::Desktop& desktop_;
  std::thread::id gui_thread_;
  std::mutex mutex_;  // orders job transitions of the worker against Stop and Cancel
  std::thread worker_;
  std::atomic<bool> worker_active_{false};
  std::atomic<bool> queue_busy_{false};
  platform::FileLock worker_lock_;
};

// Binds the pipeline's callbacks by the names the panel declarations give them (CallGo,
// CallCancelJob, CallTimerStatus, CallSelectCola, the queue menu and MenuShutdown).
void RegisterPipelineCallbacks(ui::Toolkit& ui, Pipeline& pipeline, QueuePanel& view);

}  // namespace korvindel::job
