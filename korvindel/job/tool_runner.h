// The one way an outside tool is started, watched and ended. Only one tool runs at a time;
// the pipeline thread runs it and blocks until it ends, while the GUI thread may stop it or
// read its progress.
#pragma once

#include <atomic>
#include <cstdint>
#include <ctime>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/process.h"

namespace korvindel::job {

// What Stop and Cancel ask of the running job.
enum CancelKind : int { kNoCancel = 0, kStopQueue = 1, kCancelJob = 2 };

class ToolRunner {
 public:
  // 0 none, 1 stop the queue, 2 cancel the job; set by the GUI thread, read by the pipeline.
  std::atomic<int> cancelRequest{kNoCancel};
  // Debug mode (a run option the front end passes in): tools write to our own standard output
  // and error.
  std::atomic<bool> debugMode{false};

  // Runs a command line and blocks until the tool ends; returns its exit code. A tool that
  // cannot be started returns platform::kStartFailedExitCode, so callers treat it as failed.
  // `library_dir`: see platform::ChildProcess::Start.
  uint32_t RunTool(const std::string& command_line, std::string_view banner,
                   const platform::OutputTarget& output, platform::Priority priority,
                   const std::string& library_dir = {});

  // Stop (kind 1) or Cancel (kind 2): sets cancelRequest and kills the running tool's process
  // group; RunTool then returns 0 and the pipeline sees the request.
  void StopTool(int kind);

  // Appends the error-log entry for a failed call to TempPath's "error_log.txt", then runs
  // the failure hook (the pipeline marks the job Failed and moves the queue on).
  void LogToolFailure(const std::string& command_line, uint32_t exit_code);

  // Appends the entry for a call that succeeded with warnings (the tool's output kept); the
  // job goes on, so no failure hook runs.
  void LogToolWarning(const std::string& command_line, uint32_t exit_code);

  // For the status timer: what the tool's pipe holds now (never blocks), and its
  // console-title equivalent.
  std::string ReadToolOutput(size_t max_bytes) { return process_.ReadAvailable(max_bytes); }
  std::string ToolTitle() const { return process_.Title(); }

  void set_temp_path(std::string path) { temp_path_ = std::move(path); }
  const std::string& temp_path() const { return temp_path_; }
  // Called by LogToolFailure before the log is written (mark Failed, redraw, save, reset
  // status) and after it (start the next job).
  std::function<void()> on_failure_before_log;
  std::function<void()> on_failure_after_log;
  // Test and CLI observation: every command line as it is run, with its banner.
  std::function<void(const std::string& command_line, std::string_view banner)> on_run;
  // Every entry as it is appended to the error log (the CLI shows it on standard error).
  std::function<void(const std::string& entry)> on_log_entry;

 private:
  void AppendToErrorLog(const std::string& entry);

  platform::ChildProcess process_;
  std::string temp_path_;
};

// The error-log entry for one failed call, exactly as "error_log.txt" receives it. The tool's
// last output lines, when there are any, follow the exit code.
std::string FormatErrorLogEntry(const std::string& command_line, uint32_t exit_code,
                                const std::tm& local_time, std::string_view tool_output = {});

// The last non-empty lines (at most max_lines) of a tool's output, CR and LF both ending a
// line, so that a progress line rewritten in place counts once.
std::vector<std::string> LastLines(std::string_view output, size_t max_lines);

// dir + "/" + name, without doubling a separator that dir already ends with.
std::string JoinPath(std::string_view dir, std::string_view name);

}  // namespace korvindel::job
