// korvindel-cli start: presses Start Jobs and works the queue off headless, with the same
// status timer as the window, printing each step title and the tools' progress lines.
// Ctrl+C stops the queue (the job keeps its files to resume); a second Ctrl+C within two
// seconds cancels that job and deletes its temporary files. SIGTERM and SIGHUP (a closed
// terminal, a shutdown) only ever stop, like the first Ctrl+C. A failed tool's error-log entry
// is shown on standard error as well.
#include <signal.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>

#include "cli/cli_command.h"
#include "cli/start_printer.h"
#include "korvindel/config/language.h"
#include "korvindel/config/settings.h"
#include "korvindel/job/job_queue.h"
#include "korvindel/job/pipeline.h"
#include "korvindel/job/tool_runner.h"
#include "platform/desktop.h"
#include "platform/file_lock.h"
#include "platform/registry_store.h"
#include "platform/user_paths.h"

namespace korvindel::cli {
namespace {

constexpr int kExitJobFailed = 2;
constexpr int kExitStopped = 3;
constexpr int kExitQueueBusy = 75;  // EX_TEMPFAIL: another process works the queue off

std::atomic<int> interrupts{0};
std::atomic<int> terminations{0};

void OnInterrupt(int) {
  interrupts.fetch_add(1);
}

void OnTerminate(int) {
  terminations.fetch_add(1);
}

// The window's status timer fires once a second; the printer polls as often.
constexpr auto kProgressPoll = std::chrono::seconds(1);

int RunStart(CliContext& context) {
  using namespace std::chrono;
  auto store = platform::RegistryStore::OpenDefault();
  config::Settings settings;
  config::MachineIdentifier machine_id{};
  config::LoadSettings(store.get(), *context.popups, config::SettingsEnvironment::System(),
                       &settings, &machine_id);

  job::JobQueue queue(store.get(), context.popups);
  job::ToolRunner runner;
  runner.on_log_entry = [](const std::string& entry) {
    std::fprintf(stderr, "%s", entry.c_str());
    std::fflush(stderr);
  };
  platform::Desktop& desktop = platform::SystemDesktop();
  StartPrinter printer;
  job::Pipeline pipeline(queue, runner, desktop, printer);
  pipeline.programDir = platform::ProgramDir();
  pipeline.workerLockPath = platform::QueueWorkerLockPath();
  pipeline.languageName = [](std::string_view code) {
    std::string name;
    config::LanguageNameOf(code, &name);
    return name;
  };
  pipeline.SetSettings(job::JobSettingsOf(settings));
  job::RunOptions options;
  options.debugMode = context.debug;
  pipeline.SetRunOptions(options);
  queue.LoadQueue();

  struct sigaction action {};
  action.sa_handler = OnInterrupt;
  sigemptyset(&action.sa_mask);
  struct sigaction previous {};
  sigaction(SIGINT, &action, &previous);
  struct sigaction terminate = action;
  terminate.sa_handler = OnTerminate;
  struct sigaction previous_term {
  }, previous_hup{};
  sigaction(SIGTERM, &terminate, &previous_term);
  sigaction(SIGHUP, &terminate, &previous_hup);

  pipeline.StartNextJob(true);
  if (pipeline.QueueBusy()) context.popups->Message("ERROR", job::kQueueBusyMessage);
  int seen = 0;
  int stopped_slot = -1;
  bool stopped = false;
  steady_clock::time_point stopped_at{};
  steady_clock::time_point next_poll = steady_clock::now() + kProgressPoll;
  for (;;) {
    if (terminations.load() > 0 && stopped_slot < 0) {
      stopped_slot = queue.currentJob.load();
      if (stopped_slot >= 0) {
        pipeline.StopQueue();
        stopped = true;
      }
      stopped_at = steady_clock::now() - seconds(3);  // nobody is there to cancel
    }
    int now = interrupts.load();
    if (now > seen) {
      seen = now;
      if (stopped_slot < 0) {
        stopped_slot = queue.currentJob.load();
        if (stopped_slot >= 0) {
          std::fprintf(stderr,
                       "Stopping; press Ctrl+C again within 2 seconds to cancel the job.\n");
          pipeline.StopQueue();
          stopped = true;
          stopped_at = steady_clock::now();
        }
      } else {
        pipeline.CancelStoppedJob(stopped_slot);
        break;
      }
    }
    const bool idle = queue.currentJob.load() == -1 && !pipeline.WorkerActive();
    // After a stop, wait out the grace period in which a second Ctrl+C cancels.
    if (idle && (stopped_slot < 0 || steady_clock::now() - stopped_at > seconds(2))) break;
    if (steady_clock::now() >= next_poll) {
      if (printer.running()) pipeline.PollToolProgress();
      next_poll += kProgressPoll;
    }
    std::this_thread::sleep_for(milliseconds(20));
  }
  pipeline.JoinWorker();
  sigaction(SIGINT, &previous, nullptr);
  sigaction(SIGTERM, &previous_term, nullptr);
  sigaction(SIGHUP, &previous_hup, nullptr);
  stopped = stopped || printer.anyStopped();
  const bool failed = printer.anyFailed();
  int exit_code = kExitOk;
  if (pipeline.QueueBusy())
    exit_code = kExitQueueBusy;
  else if (!stopped && !failed && queue.LastSaveFailed())
    exit_code = kExitStoreFailed;
  else if (stopped)
    exit_code = kExitStopped;
  else if (failed)
    exit_code = kExitJobFailed;
  if (exit_code == kExitStoreFailed) {
    std::fprintf(stderr,
                 "korvindel-cli: the queue could not be saved to %s; the jobs' new states are "
                 "lost and finished jobs may run again\n",
                 store ? store->path().c_str() : "the settings store");
  }
  return exit_code;
}

const CommandRegistrar kStart("start", "start                      work the queue off", RunStart);

}  // namespace
}  // namespace korvindel::cli
