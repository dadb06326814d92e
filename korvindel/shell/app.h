// The program-wide state of the application shell: the main panel and its menu bar, the
// settings, the store and the queue, and the hooks through which the other subsystems plug
// into start-up, exit and the settings dialog. One App exists per run (TheApp()); tests
// reset it between cases.
#pragma once

#include <atomic>
#include <functional>
#include <string>
#include <vector>

#include "korvindel/config/settings.h"

namespace korvindel::platform {
class RegistryStore;
}
namespace korvindel::job {
class JobQueue;
}
namespace korvindel::ui {
class Toolkit;
}

namespace korvindel::shell {

// The shell works on the settings of config/ throughout.
using config::MachineIdentifier;
using config::Settings;
using config::SettingsEnvironment;

// Session flags of the Options menu; start off, never stored. The pipeline gets them passed in
// (PipelineModule forwards every change), it never reads these.
inline std::atomic<bool> soundOnFinish{false};  // "Play sound when finish a job" (MenuSound)
inline std::atomic<bool> debugMode{false};      // "Debug mode (show CMD window)" (MenuDebug)

inline constexpr const char* kProgramVersion = "2.1.7";
// Routed system messages, by their Windows numbers, as the main panel callback receives them
// (data1 = message, data2 = first parameter, data3 = second parameter).
inline constexpr int kMsgActivate = 6;
inline constexpr int kMsgQueryEndSession = 17;
inline constexpr int kMsgEndSession = 22;
inline constexpr int kMsgNotifyIcon = 1025;
inline constexpr int kNotifyIconId = 1;
inline constexpr int kNotifyLeftButtonUp = 514;
inline constexpr int kNotifyBalloonClick = 1029;
// Window show states as the placement query reports them.
inline constexpr int kShowNormal = 1;
inline constexpr int kShowMinimized = 2;

enum class BannerState { kMax, kMin };

struct App;

// Where other subsystems plug in. Every hook may be empty; the shell then skips that step.
struct ShellHooks {
  // Registers the callbacks of other subsystems on the toolkit before the main panel loads.
  std::vector<std::function<void(ui::Toolkit&)>> registerCallbacks;
  // Called once the main panel and its menu bar exist and the settings are applied, before the
  // queue is restored: where subsystems that need the panel handle build their objects and
  // fill the hooks below.
  std::vector<std::function<void(App&)>> mainPanelReady;
  // Stops the running job: its tool is terminated, the job marked stopped, the queue saved.
  std::function<void()> stopQueue;
  // Rebuilds the queue view from the queue (RedrawQueue).
  std::function<void()> redrawQueue;
  // Starts the one-shot update check thread.
  std::function<void()> startUpdateCheck;
  // Loads or refreshes the banner.
  std::function<void(BannerState)> refreshBanner;
  // Removes the notification-area icon if one is shown.
  std::function<void()> removeNotifyIcon;
  // Opens the download address the update check received (notification icon click).
  std::function<void()> openDownloadAddress;
  // Stops and joins every worker thread (pipeline, scan, update check) before the globals go.
  std::function<void()> stopWorkers;
  // Whether a source with at least one video track is loaded, and the re-planning a Save
  // of the settings then runs (ResetTargetFromSettings, the target rings, PlanTarget).
  std::function<bool()> sourceHasVideo;
  std::function<void()> replanAfterSettings;
  // After the settings or the session flags changed (settings dialog Save, the Options menu
  // toggles): the pipeline takes the values it works with from here.
  std::vector<std::function<void(App&)>> settingsChanged;
};

struct App {
  ui::Toolkit* toolkit = nullptr;
  int mainPanel = 0;
  int mainMenuBar = 0;
  int lastShowState = kShowNormal;
  bool isWindows7OrLater = true;
  bool is64BitWindows = true;
  platform::RegistryStore* store = nullptr;
  SettingsEnvironment settingsEnv;
  Settings settings;
  MachineIdentifier machineId{};
  job::JobQueue* queue = nullptr;
  ShellHooks hooks;
  // Plays a sound file without waiting; opens an address or path with the desktop.
  std::function<void(const std::string& path)> playSound;
  std::function<void(const std::string& address)> openWithDesktop;
};

App& TheApp();

// "Korvindel v2.1.7   (64-bit mode)".
std::string MainWindowTitle(bool is64Bit);

// True while the queue's current job is in one of the running states.
bool JobIsRunning(const App& app);

// Registers every callback of the shell (exit, settings dialog, menu toggles, about panel)
// on the toolkit, bound to app.
void RegisterShellCallbacks(ui::Toolkit& toolkit, App& app);

}  // namespace korvindel::shell
