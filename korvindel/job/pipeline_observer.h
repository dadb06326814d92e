// What the pipeline tells a front end while it works the queue off. The pipeline knows no
// panels: the window's queue panel turns these events into its bar, status text and taskbar,
// korvindel-cli into printed lines. Events come on the worker thread unless noted; an observer
// that touches a toolkit hands them to its own thread.
#pragma once

#include <optional>
#include <string>

#include "korvindel/job/job_record.h"
#include "korvindel/job/tool_progress.h"

namespace korvindel::job {

// The part of a job a status text belongs to (the window places each kind's text differently).
enum class PipelineStep {
  kExtraction,
  kSubtitleFilter,
  kSubtitleResize,
  kMvcEncode,
  kX264,
  kMux,
};

// How the queue came to rest.
enum class QueueRest {
  kNoJobLeft,  // the last runnable job ended (worker thread)
  kStopped,    // Stop or Cancel from the front end (its own thread)
};

class PipelineObserver {
 public:
  virtual ~PipelineObserver() = default;
  // A job was picked and is about to run.
  virtual void JobPicked(int slot) = 0;
  // A step began; title is empty when the step keeps the previous title.
  virtual void StepStarted(PipelineStep step, JobState state, const std::string& title) = 0;
  // The pipeline's own status text for a step; empty clears it.
  virtual void StatusText(PipelineStep step, const std::string& text) = 0;
  // The running tool's progress (PollToolProgress, on the caller's thread): the text and value
  // it reports, if a whole line came, and how many second passes began in what was read.
  virtual void ToolProgress(const std::optional<Progress>& progress, int second_passes) = 0;
  // A job ended: Finished (just before its state is stored), Failed, Stopped or Canceled.
  virtual void JobEnded(int slot, JobState state) = 0;
  // No job runs any more.
  virtual void QueueIdle(QueueRest how) = 0;
};

}  // namespace korvindel::job
