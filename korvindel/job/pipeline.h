// The pipeline driver: works the queue off one job at a time on a worker thread, running each
// job's steps in their fixed order, and Stop/Cancel from the front end. The worker moves on to
// the next job itself; it is one thread per run of the queue, joined before a new run starts and
// when the pipeline is destroyed, so no thread outlives the program. It reports through a
// PipelineObserver and knows no panels.
#pragma once

#include <atomic>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include "korvindel/job/job_files.h"
#include "korvindel/job/job_record.h"
#include "korvindel/job/pipeline_observer.h"
#include "korvindel/job/tool_progress.h"
#include "platform/file_lock.h"

namespace korvindel::platform {
class Desktop;
}

namespace korvindel::job {

class JobQueue;
class ToolRunner;

// The Java the prerequisite check accepts (see config::DetectJava); "" when there is none.
std::string FindJava();

// The session options of a run, passed in by the front end (never stored).
struct RunOptions {
  bool debugMode = false;         // tools write to our own output
  bool soundOnFinish = false;     // play SoundPath when a job finishes
  bool shutdownWhenDone = false;  // power off when the queue runs dry
};

// Why a start was refused while another process works the queue off.
inline constexpr const char* kQueueBusyMessage =
    "The job queue is being worked off by another Korvindel process (the window or "
    "korvindel-cli start); its job cannot run twice. Wait until it has finished, or stop it "
    "there first.";

class Pipeline {
 public:
  Pipeline(JobQueue& queue, ToolRunner& runner, platform::Desktop& desktop,
           PipelineObserver& observer);
  // Stops a running job (it stays Stopped, to resume later) and joins the worker.
  ~Pipeline();
  Pipeline(const Pipeline&) = delete;
  Pipeline& operator=(const Pipeline&) = delete;

  std::string programDir;
  // The English name of a language code, for mkvmerge's subtitle track name.
  std::function<std::string(std::string_view code)> languageName;
  std::function<std::string()> findJava = FindJava;
  // The lock file held while a worker runs, so that two processes (the window, a second
  // korvindel-cli start) never run the same queue's jobs at once; empty: no lock (tests).
  std::string workerLockPath;

  // The settings the next picked job takes its snapshot from (any thread).
  void SetSettings(JobSettings settings);
  JobSettings CurrentSettings() const;
  // Take effect at once: debug mode for the next tool, the others when a job or the queue ends.
  void SetRunOptions(const RunOptions& options);
  RunOptions CurrentRunOptions() const;

  // Front-end thread.
  void StartNextJob(bool includeFailed);
  void StopQueue();
  void CancelJob();
  // Turns a job that was just stopped into a cancelled one: Canceled, temporary files deleted
  // (the CLI's second interrupt). Joins the worker first.
  void CancelStoppedJob(int slot);
  // One status-timer tick: reads the running tool's progress and reports it to the observer.
  void PollToolProgress();
  // The queue view's menu actions that act on a job's files.
  void MenuRemoveDelete(int slot);
  void MenuOpen(int slot);
  void MenuOpenSource(int slot);
  void MenuError(int slot);
  // Deletes a job's temporary files (the queue's Delete calls it forced).
  void DeleteTemporaryFiles(int slot, const JobRecord& record, bool force);

  // Whether the last start was refused because another process works the queue off; the
  // front end then shows kQueueBusyMessage under "ERROR".
  bool QueueBusy() const { return queue_busy_.load(); }
  // Whether a worker is still running (a job, or the tail of a stopped one).
  bool WorkerActive() const { return worker_active_.load(); }
  // Joins a finished or stopping worker (front-end thread).
  void JoinWorker();

  // The context of a slot with the current settings.
  JobContext ContextFor(int slot) const;

 private:
  enum class Outcome { Finished, Failed, Ended };

  void WorkerLoop(int slot);
  Outcome RunJob(int slot);
  // The groups of steps of RunJob; each answers false when the job ends there (outcome set).
  bool RunExtraction(int slot, const JobContext& ctx, Outcome* outcome);
  bool RunSubtitleWork(int slot, const JobContext& ctx, const std::string& stem, Outcome* outcome);
  bool RunEncoding(int slot, const JobContext& ctx, const std::string& stem, Outcome* outcome);
  Outcome RunMuxAndFinish(int slot, const JobContext& ctx);
  JobContext RunningContext(int slot) const;
  // Picks the next job (or goes idle); caller holds mutex_.
  int PickNext(bool includeFailed);
  bool BeginStep(int slot, PipelineStep step, JobState state, const std::string& title);
  bool Cancelled(int slot);
  // The rule after every tool: true when the job goes on. reported_error: the tool exited 0
  // but said in its output that its work is incomplete.
  bool AfterTool(int slot, uint32_t exit_code, const std::string& command_line,
                 const std::vector<std::string>& partial_outputs, Outcome* outcome,
                 bool reported_error = false);
  void StopRunning(int kind, JobState state);

  JobQueue& queue_;
  ToolRunner& runner_;
  platform::Desktop& desktop_;
  PipelineObserver& observer_;
  mutable std::mutex settings_mutex_;  // guards settings_ and options_
  JobSettings settings_;
  RunOptions options_;
  // The running job's snapshot, taken in PickNext; only the thread running the job reads it.
  JobSettings job_settings_;
  std::mutex mutex_;  // orders job transitions of the worker against Stop and Cancel
  std::thread worker_;
  std::atomic<bool> worker_active_{false};
  // The status timer's reader of the running tool's pipe (front-end thread only).
  std::optional<PipeProgressReader> pipe_reader_;
  int reader_state_ = -1;  // the job state the pipe reader belongs to
  std::atomic<bool> queue_busy_{false};
  platform::FileLock worker_lock_;
};

}  // namespace korvindel::job
