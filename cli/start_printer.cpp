/*
 * Turns pipeline events into printed lines, remembering the last label and status so that a repeat
 * prints nothing. Each event handler takes mutex_ and then calls Label, Status or ResetStatus,
 * which do not lock for themselves. A stopped job leaves both texts alone; they are reset when the
 * queue reports that it stopped.
 */
#include "cli/start_printer.h"

#include <cstdio>

namespace korvindel::cli {

using job::JobState;

void StartPrinter::Label(const std::string& label) {
  // "Idle" is remembered but not printed, so the next job's first title prints even when it equals
  // the previous one.
  if (label != label_ && label != "Idle") {
    std::printf("%s\n", label.c_str());
    std::fflush(stdout);
  }
  label_ = label;
}

void StartPrinter::Status(const std::string& text) {
  // Empty text only clears the memory, after which the same text prints again.
  if (!text.empty() && text != status_) {
    std::printf("  %s\n", text.c_str());
    std::fflush(stdout);
  }
  status_ = text;
}

void StartPrinter::ResetStatus() {
  Label("Idle");
  Status("");
}

void StartPrinter::JobPicked(int) {
  std::lock_guard<std::mutex> lock(mutex_);
  ResetStatus();
  running_ = true;
}

void StartPrinter::StepStarted(job::PipelineStep, JobState, const std::string& title) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (!title.empty()) Label(title);
}

void StartPrinter::StatusText(job::PipelineStep, const std::string& text) {
  std::lock_guard<std::mutex> lock(mutex_);
  Status(text);
}

void StartPrinter::ToolProgress(const std::optional<job::Progress>& progress, int second_passes) {
  std::lock_guard<std::mutex> lock(mutex_);
  // Each pass extends the label held at that moment: "Encode" becomes "Encode (2nd pass)...".
  for (int i = 0; i < second_passes; ++i) Label(label_ + " (2nd pass)...");
  if (progress) Status(progress->text);
}

void StartPrinter::JobEnded(int, JobState state) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (state == JobState::Finished) {
    Status("");
    Label("Done!");
  } else if (state == JobState::Failed) {
    // Stays set when the next job is picked, so anyFailed() covers the whole run.
    failed_ = true;
    ResetStatus();
  } else if (state == JobState::Stopped || state == JobState::Canceled) {
    stopped_ = true;
  }
}

void StartPrinter::QueueIdle(job::QueueRest how) {
  std::lock_guard<std::mutex> lock(mutex_);
  running_ = false;
  if (how == job::QueueRest::kStopped) ResetStatus();
}

}  // namespace korvindel::cli
