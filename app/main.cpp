// korvindel: the windowed front end. Builds the model's panels as Qt windows and runs the
// application shell's start-up, event loop and teardown.
#include <QApplication>
#include <QSessionManager>
#include <clocale>
#include <cstdlib>
#include <memory>

#include "korvindel/job/job_queue.h"
#include "korvindel/shell/app.h"
#include "korvindel/shell/instance_guard.h"
#include "korvindel/shell/main_panel_road.h"
#include "korvindel/shell/pipeline_module.h"
#include "korvindel/shell/startup.h"
#include "korvindel/shell/title_lookup_module.h"
#include "korvindel/shell/update_check.h"
#include "platform/desktop.h"
#include "platform/registry_store.h"
#include "platform/user_paths.h"
#include "ui/qt/panel_layouts.h"
#include "ui/qt/qt_front_end.h"
#include "ui/qt/qt_popups.h"

namespace {

// Without a display (and no platform chosen explicitly) Qt would abort; the program ends with
// −1 instead, as when the toolkit cannot be initialised.
bool DisplayAvailable() {
  for (const char* name : {"QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY"}) {
    const char* value = std::getenv(name);
    if (value != nullptr && value[0] != '\0') return true;
  }
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace korvindel;
  if (std::setlocale(LC_CTYPE, "") == nullptr) std::setlocale(LC_CTYPE, "C.UTF-8");
  if (!DisplayAvailable()) return -1;

  QApplication application(argc, argv);
  QApplication::setApplicationName("Korvindel");
  QApplication::setApplicationVersion(shell::kProgramVersion);
  QApplication::setDesktopFileName("korvindel");
  QApplication::setWindowIcon(ui::qt::AppIcon());
  // The loop ends when the model says so (exit confirmation, end of session), not when the
  // last window closes.
  QApplication::setQuitOnLastWindowClosed(false);

  ui::Toolkit& toolkit = ui::Ui();
  shell::App& app = shell::TheApp();
  ui::qt::QtFrontEnd front_end(toolkit);
  ui::qt::QtPopups popups([&front_end, &app] { return front_end.WindowOf(app.mainPanel); });
  toolkit.SetPopups(&popups);

  std::unique_ptr<platform::RegistryStore> store = platform::RegistryStore::OpenDefault();
  job::JobQueue queue(store.get(), &popups);
  app.store = store.get();
  app.queue = &queue;
  app.settingsEnv = config::SettingsEnvironment::System();
  app.playSound = [](const std::string& path) { platform::SystemDesktop().PlaySound(path); };
  app.openWithDesktop = [](const std::string& target) { platform::SystemDesktop().Open(target); };

  // The road of a job: the source and target sections and Add to Queue, then the pipeline
  // behind Start Jobs and the queue view. Both plug into the shell's hooks before start-up.
  shell::MainPanelRoad road(toolkit, app, platform::ProgramDir());
  road.Install();
  shell::PipelineModule pipeline(app, platform::SystemDesktop());
  pipeline.Install();
  // The title lookup for the opened sources, and the update check with its notice and banner.
  shell::TitleLookupModule titles(app, road, config::ImdbService(app.settingsEnv));
  titles.Install();
  shell::UpdateModule updates(app, config::UpdateService(app.settingsEnv));
  updates.Install();

  // The session manager's last call before the session ends.
  QObject::connect(
      &application, &QGuiApplication::commitDataRequest, &front_end,
      [&toolkit, &app](QSessionManager&) {
        toolkit.FirePanel(app.mainPanel, ui::Event::kSystemMessage, {shell::kMsgEndSession, 1, 0});
      });

  shell::Startup startup(toolkit, app);
  shell::StartupOptions options;
  options.program_dir = platform::ProgramDir();
  options.runtime_dir = shell::InstanceGuard::DefaultRuntimeDir();
  if (auto code = startup.Start(options)) {
    toolkit.SetPopups(nullptr);
    return *code;
  }
  QApplication::exec();
  const int code = startup.TearDown();
  toolkit.SetPopups(nullptr);
  return code;
}
