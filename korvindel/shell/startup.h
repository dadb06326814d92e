// Start-up, the main panel callback, the exit confirmation and teardown of the main program.
// The front end (window or headless) calls StartUp, runs its event loop while StartUp's
// answer says so, then calls TearDown.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "korvindel/shell/app.h"
#include "ui/toolkit.h"

namespace korvindel::shell {

class InstanceGuard;

inline constexpr const char* kFatalMissingFiles =
    "FATAL ERROR: Some needed .dll are missing!! Reinstall/repair software can fix the problem.";
inline constexpr const char* kAlreadyRunning = "Another instance of Korvindel is already running!";
inline constexpr const char* kExitQuestion = "If you exit now will stop the current job.\n\nAre you sure?";
inline constexpr int kBannerTimerMs = 1800000;

// A file the program cannot run without: a file in the program folder, or a system library
// that must be loadable.
struct CompanionFile {
  enum class Where { kProgramFolder, kSystemLibrary };
  Where where = Where::kProgramFolder;
  std::string name;
};

// In the order they are checked: the MediaInfo library, Lunevault beside the program, the
// media SDK dispatcher.
std::vector<CompanionFile> DefaultCompanionFiles();
bool CompanionPresent(const CompanionFile& file, const std::string& program_dir);

struct StartupOptions {
  std::string program_dir;
  std::vector<CompanionFile> companions = DefaultCompanionFiles();
  // Injectable for tests; default CompanionPresent.
  std::function<bool(const CompanionFile&)> companionPresent;
  // Folder of the instance guard; empty runs without a guard.
  std::string runtime_dir;
  // Sets up the queue before LoadQueue (e.g. points it at the store); may be empty.
  std::function<void(App&)> prepareQueue;
};

class Startup {
 public:
  Startup(ui::Toolkit& toolkit, App& app);
  ~Startup();

  // Steps up to the event loop. Returns nothing when the loop is to run, else the exit code
  // (−1: a companion file is missing; 0: another instance runs).
  std::optional<int> Start(const StartupOptions& options);
  // After the loop: stops timers, the termination watcher and the instance guard, asks the
  // hooks to stop and join the workers, detaches the panels. Returns the exit code 0.
  int TearDown();

  // Headless run: Start, the toolkit's loop, TearDown.
  int Run(const StartupOptions& options);

 private:
  ui::Toolkit& toolkit_;
  App& app_;
  std::unique_ptr<InstanceGuard> guard_;
  int bannerTimer_ = 0;
  bool started_ = false;
};

// SIGTERM, SIGINT and SIGHUP become the end-of-session message of the main panel, posted to
// the GUI thread. Installed by Start, removed by TearDown.
void InstallTerminationWatcher(ui::Toolkit& toolkit, int mainPanel);
void RemoveTerminationWatcher();

// Callbacks (registered by RegisterShellCallbacks).
void MainPanelCallback(App& app, int panel, ui::Event event, const ui::EventData& data);
void ConfirmExit(App& app);  // CallMenuExit, CallSalir and the window's close button

}  // namespace korvindel::shell
