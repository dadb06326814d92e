#include "korvindel/shell/startup.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <thread>

#include "korvindel/job/job_queue.h"
#include "korvindel/shell/instance_guard.h"
#include "korvindel/shell/settings_dialog.h"

namespace korvindel::shell {

std::vector<CompanionFile> DefaultCompanionFiles() {
  std::vector<CompanionFile> files = {{CompanionFile::Where::kSystemLibrary, "libmediainfo.so.0"}};
  // The source plug-in is one of our own deliverables; a build that does not make it yet must
  // still start, so it is checked for only where the build puts it into the program folder.
#ifdef KORVINDEL_SHIPS_LUNEVAULT
  files.push_back({CompanionFile::Where::kProgramFolder, "Lunevault.so"});
#endif
  files.push_back({CompanionFile::Where::kSystemLibrary, "libmfx.so.1"});
  return files;
}

bool CompanionPresent(const CompanionFile& file, const std::string& program_dir) {
  if (file.where == CompanionFile::Where::kProgramFolder) {
    struct stat st {};
    const std::string path = program_dir + "/" + file.name;
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
  }
  // Loaded lazily and let go at once: only whether the loader finds it matters here.
  void* handle = ::dlopen(file.name.c_str(), RTLD_LAZY | RTLD_LOCAL);
  if (handle == nullptr) return false;
  ::dlclose(handle);
  return true;
}

StartupOptions HeadlessStartupOptions() {
  StartupOptions options;
  options.companions.clear();
  options.runtime_dir.clear();
  return options;
}

// ---------------------------------------------------------------- termination watcher

namespace {

struct TerminationWatcher {
  int pipe_fds[2] = {-1, -1};
  std::thread thread;
  struct sigaction old_term {
  }, old_int{}, old_hup{};
};

TerminationWatcher* g_watcher = nullptr;
std::atomic<int> g_signal_fd{-1};

void OnTerminationSignal(int) {
  const int fd = g_signal_fd.load();
  if (fd >= 0) {
    const char byte = 's';
    (void)!::write(fd, &byte, 1);
  }
}

}  // namespace

void InstallTerminationWatcher(ui::Toolkit& toolkit, int mainPanel) {
  if (g_watcher != nullptr) return;
  auto* w = new TerminationWatcher();
  if (::pipe2(w->pipe_fds, O_CLOEXEC | O_NONBLOCK) != 0) {
    delete w;
    return;
  }
  g_watcher = w;
  g_signal_fd = w->pipe_fds[1];
  struct sigaction action {};
  action.sa_handler = OnTerminationSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  ::sigaction(SIGTERM, &action, &w->old_term);
  ::sigaction(SIGINT, &action, &w->old_int);
  ::sigaction(SIGHUP, &action, &w->old_hup);
  w->thread = std::thread([w, &toolkit, mainPanel] {
    for (;;) {
      pollfd in{w->pipe_fds[0], POLLIN, 0};
      if (::poll(&in, 1, -1) <= 0) continue;
      char byte = 0;
      if (::read(w->pipe_fds[0], &byte, 1) != 1) continue;
      if (byte == 'q') return;  // RemoveTerminationWatcher
      toolkit.Post([&toolkit, mainPanel] {
        toolkit.FirePanel(mainPanel, ui::Event::kSystemMessage, {kMsgEndSession, 1, 0});
      });
    }
  });
}

void RemoveTerminationWatcher() {
  TerminationWatcher* w = g_watcher;
  if (w == nullptr) return;
  ::sigaction(SIGTERM, &w->old_term, nullptr);
  ::sigaction(SIGINT, &w->old_int, nullptr);
  ::sigaction(SIGHUP, &w->old_hup, nullptr);
  g_signal_fd = -1;
  const char byte = 'q';
  (void)!::write(w->pipe_fds[1], &byte, 1);
  w->thread.join();
  ::close(w->pipe_fds[0]);
  ::close(w->pipe_fds[1]);
  g_watcher = nullptr;
  delete w;
}

// ---------------------------------------------------------------- callbacks

void MainPanelCallback(App& app, int panel, ui::Event event, const ui::EventData& data) {
  if (event != ui::Event::kSystemMessage) return;
  // A first parameter of 0 is deactivation or the query-end-session message: nothing to do.
  if (data.data2 == 0) return;
  ui::Toolkit& tk = *app.toolkit;
  switch (data.data1) {
    case kMsgActivate: {
      const int state = tk.PanelShowState(panel);
      if (app.lastShowState == kShowMinimized && state != kShowMinimized &&
          app.hooks.refreshBanner) {
        app.hooks.refreshBanner(BannerState::kMax);
      }
      app.lastShowState = state;
      break;
    }
    case kMsgEndSession:
      // The session really ends: no question, the job is stopped and the loop left.
      if (JobIsRunning(app) && app.hooks.stopQueue) app.hooks.stopQueue();
      tk.QuitUserInterface();
      break;
    case kMsgNotifyIcon:
      if (data.data2 == kNotifyIconId &&
          (data.data3 == kNotifyLeftButtonUp || data.data3 == kNotifyBalloonClick) &&
          app.hooks.openDownloadAddress) {
        app.hooks.openDownloadAddress();
      }
      break;
    default:
      break;
  }
}

void ConfirmExit(App& app) {
  ui::Toolkit& tk = *app.toolkit;
  if (JobIsRunning(app)) {
    if (!tk.popups().Confirm(config::kProductName, kExitQuestion)) return;
    // The job may have ended while the question was open; stop only what still runs.
    if (JobIsRunning(app) && app.hooks.stopQueue) app.hooks.stopQueue();
  }
  tk.QuitUserInterface();
}

// ---------------------------------------------------------------- start-up and teardown

Startup::Startup(ui::Toolkit& toolkit, App& app) : toolkit_(toolkit), app_(app) {
  app_.toolkit = &toolkit_;
}

Startup::~Startup() {
  if (started_) TearDown();
}

std::optional<int> Startup::Start(const StartupOptions& options) {
  // Companion files, in order; the first missing one ends the start with no window.
  for (const CompanionFile& file : options.companions) {
    const bool present = options.companionPresent ? options.companionPresent(file)
                                                  : CompanionPresent(file, options.program_dir);
    if (!present) {
      toolkit_.popups().Message(config::kProductName, kFatalMissingFiles);
      return -1;
    }
  }

  // A Linux build counts as Windows 7 or later and as 64-bit.
  app_.isWindows7OrLater = true;
  app_.is64BitWindows = true;

  // The raise request arrives on the guard's thread; the window work happens on ours.
  ui::Toolkit* tk = &toolkit_;
  App* app = &app_;
  guard_ = InstanceGuard::Acquire(options.runtime_dir, [tk, app] {
    tk->Post([tk, app] {
      if (app->mainPanel != 0) tk->DisplayPanel(app->mainPanel);
    });
  });
  if (!guard_) {
    toolkit_.popups().Message(config::kProductName, kAlreadyRunning);
    return 0;
  }
  started_ = true;

  RegisterShellCallbacks(toolkit_, app_);
  for (const auto& registerFn : app_.hooks.registerCallbacks) registerFn(toolkit_);

  app_.mainPanel = toolkit_.LoadPanel(0, ui::PANEL);
  toolkit_.SetPanelTitle(app_.mainPanel, MainWindowTitle(app_.is64BitWindows));
  app_.mainMenuBar = toolkit_.LoadMenuBar(app_.mainPanel, ui::MENUBAR);
  // The banner control is a web view that this build does not have; the area stays empty.
  toolkit_.DisplayPanel(app_.mainPanel);

  config::LoadSettings(app_.store, toolkit_.popups(), app_.settingsEnv, &app_.settings,
                       &app_.machineId);
  ApplySettingsToMainWindow(app_);
  for (const auto& ready : app_.hooks.mainPanelReady) ready(app_);

  if (app_.queue != nullptr) {
    if (options.prepareQueue) options.prepareQueue(app_);
    app_.queue->LoadQueue();
  }
  if (app_.hooks.redrawQueue) app_.hooks.redrawQueue();

  InstallTerminationWatcher(toolkit_, app_.mainPanel);

  if (app_.hooks.refreshBanner) app_.hooks.refreshBanner(BannerState::kMax);
  bannerTimer_ = toolkit_.AddTimer(std::chrono::milliseconds(kBannerTimerMs), [tk, app] {
    const int state = tk->PanelShowState(app->mainPanel);
    if (app->hooks.refreshBanner) {
      app->hooks.refreshBanner(state == kShowMinimized ? BannerState::kMin : BannerState::kMax);
    }
    app->lastShowState = state;
  });
  if (app_.hooks.startUpdateCheck) app_.hooks.startUpdateCheck();
  return std::nullopt;
}

int Startup::TearDown() {
  if (!started_) return 0;
  started_ = false;
  RemoveTerminationWatcher();
  if (bannerTimer_ != 0) toolkit_.RemoveTimer(bannerTimer_);
  bannerTimer_ = 0;
  if (app_.hooks.removeNotifyIcon) app_.hooks.removeNotifyIcon();
  // Workers hold pointers into the queue, the settings and the panels: they are stopped and
  // joined while all of that still exists.
  if (app_.hooks.stopWorkers) app_.hooks.stopWorkers();
  toolkit_.DrainPosted();
  guard_.reset();
  return 0;
}

int Startup::Run(const StartupOptions& options) {
  if (auto code = Start(options)) return *code;
  toolkit_.RunUserInterface();
  return TearDown();
}

}  // namespace korvindel::shell
