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

#include "cli/cli_command.h"
#include "korvindel/job/job_queue.h"
#include "korvindel/job/pipeline.h"
#include "korvindel/job/queue_panel.h"
#include "korvindel/job/tool_runner.h"
#include "korvindel/shell/settings.h"
#include "korvindel/source/language.h"
#include "platform/desktop.h"
#include "platform/file_lock.h"
#include "platform/registry_store.h"
#include "platform/user_paths.h"
#include "ui/toolkit.h"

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

// Prints what the main panel shows: the bar's label (the step title) and the status text
// (the tool's own progress line), each when it changes.
class StatusPrinter : public ui::ModelObserver {
 public:
  StatusPrinter(ui::Toolkit& ui, int panel) : ui_(ui), panel_(panel) {}
  void ControlChanged(int panel, int control, ui::Change what) override {
    if (panel != panel_) return;
    if (control == ui::PANEL_BARRA && what == ui::Change::kLabel) {
      std::string label = ui_.GetLabel(panel_, ui::PANEL_BARRA);
      if (label != label_ && label != "Idle") std::printf("%s\n", label.c_str());
      label_ = label;
    } else if (control == ui::PANEL_ESTAT && what == ui::Change::kValue) {
      std::string text = ui_.GetString(panel_, ui::PANEL_ESTAT);
      if (!text.empty() && text != status_) std::printf("  %s\n", text.c_str());
      status_ = text;
    }
    std::fflush(stdout);
  }

 private:
  ui::Toolkit& ui_;
  int panel_;
  std::string label_, status_;
};

int RunStart(CliContext& context) {
  using namespace std::chrono;
  shell::debugMode = context.debug;
  auto store = platform::RegistryStore::OpenDefault();
  shell::Settings settings;
  shell::MachineIdentifier machine_id{};
  shell::LoadSettings(store.get(), *context.popups, shell::SettingsEnvironment::System(), &settings,
                      &machine_id);

  ui::Toolkit& ui = ui::Ui();
  ui.SetPopups(context.popups);
  const int panel = ui.LoadPanel(0, ui::PANEL);
  ui.LoadMenuBar(panel, ui::MENUBAR);
  StatusPrinter printer(ui, panel);
  ui.AddObserver(&printer);

  job::JobQueue queue(store.get(), context.popups);
  job::ToolRunner runner;
  runner.on_log_entry = [](const std::string& entry) {
    std::fprintf(stderr, "%s", entry.c_str());
    std::fflush(stderr);
  };
  platform::Desktop& desktop = platform::SystemDesktop();
  job::QueuePanel view(ui, panel, queue, runner, desktop);
  int exit_code = kExitOk;
  {
    job::Pipeline pipeline(queue, runner, settings, ui, panel, view, desktop);
    pipeline.programDir = platform::ProgramDir();
    pipeline.workerLockPath = platform::QueueWorkerLockPath();
    pipeline.languageName = [](std::string_view code) {
      std::string name;
      source::LanguageNameOf(code, &name);
      return name;
    };
    std::atomic<bool> failed{false}, stopped{false};
    pipeline.onJobEnded = [&](int, job::JobState state) {
      if (state == job::JobState::Failed) failed = true;
      if (state == job::JobState::Stopped || state == job::JobState::Canceled) stopped = true;
    };
    job::RegisterPipelineCallbacks(ui, pipeline, view);
    queue.LoadQueue();
    view.RedrawQueue();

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

    ui.FireControl(panel, ui::PANEL_GO, ui::Event::kCommit);
    int seen = 0;
    int stopped_slot = -1;
    steady_clock::time_point stopped_at{};
    auto done = [&] {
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
          return true;
        }
      }
      bool idle = queue.currentJob.load() == -1 && !pipeline.WorkerActive();
      if (!idle) return false;
      // After a stop, wait out the grace period in which a second Ctrl+C cancels.
      return stopped_slot < 0 || steady_clock::now() - stopped_at > seconds(2);
    };
    while (!ui.RunUntil(done, milliseconds(500))) {
    }
    ui.DrainPosted();
    pipeline.JoinWorker();
    sigaction(SIGINT, &previous, nullptr);
    sigaction(SIGTERM, &previous_term, nullptr);
    sigaction(SIGHUP, &previous_hup, nullptr);
    if (pipeline.QueueBusy())
      exit_code = kExitQueueBusy;
    else if (!stopped && !failed && queue.LastSaveFailed())
      exit_code = kExitStoreFailed;
    else if (stopped)
      exit_code = kExitStopped;
    else if (failed)
      exit_code = kExitJobFailed;
  }
  ui.RemoveObserver(&printer);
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
