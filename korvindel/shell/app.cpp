/*
 * Provides the single App, answers small questions about it, and binds the shell's callback names
 * to their handlers. The toolkit calls those handlers later, each with the App given at
 * registration, so that App must outlive the callbacks.
 */
#include "korvindel/shell/app.h"

#include <cstdio>

#include "korvindel/job/job_queue.h"
#include "korvindel/shell/about_panel.h"
#include "korvindel/shell/settings_dialog.h"
#include "korvindel/shell/startup.h"
#include "ui/toolkit.h"

namespace korvindel::shell {

App& TheApp() {
  // Built on the first call and shared by all later ones.
  static App app;
  return app;
}

std::string MainWindowTitle(bool is64Bit) {
  char title[64];
  // For 64-bit this gives 32 characters, well within the buffer; snprintf would cut a longer title
  // rather than overrun.
  std::snprintf(title, sizeof title, "%s v%s   (%d-bit mode)", "Korvindel", kProgramVersion,
                is64Bit ? 64 : 32);
  return title;
}

bool JobIsRunning(const App& app) {
  if (app.queue == nullptr) return false;
  // Read once, so the slot that is checked is the one whose state is asked, even if the queue
  // moves on in between. The range check must come first.
  const int current = app.queue->currentJob.load();
  return job::JobQueue::IsValidSlot(current) && job::IsRunningState(app.queue->StateOf(current));
}

void RegisterShellCallbacks(ui::Toolkit& tk, App& app) {
  using ui::Event;
  using ui::EventData;
  App* a = &app;
  // Most callbacks act on the commit event only; this wraps that rule once.
  auto on_commit = [&tk](const char* name, std::function<void(int panel)> fn) {
    // fn is captured by copy because the callback outlives this function's locals.
    tk.RegisterCallback(name, [fn](int panel, int, Event event, const EventData&) {
      if (event == Event::kCommit) fn(panel);
    });
  };
  // Registered directly, as the main panel needs every event with its data, not just commits.
  tk.RegisterCallback("MainPanelCallback", [a](int panel, int, Event event, const EventData& d) {
    MainPanelCallback(*a, panel, event, d);
  });
  on_commit("CallMenuExit", [a](int) { ConfirmExit(*a); });
  on_commit("CallSalir", [a](int) { ConfirmExit(*a); });
  on_commit("CallMenuSettings", [a](int) { CallMenuSettings(*a); });
  // Handlers given p work on the panel the event came from; the others need only the App.
  on_commit("CallPrefNoSubt", [a](int p) { CallPrefNoSubt(*a, p); });
  on_commit("CallSelectTempFolder", [a](int p) { CallSelectTempFolder(*a, p); });
  on_commit("CallSelectOutFolder", [a](int p) { CallSelectOutFolder(*a, p); });
  on_commit("CallSelectSoundFile", [a](int p) { CallSelectSoundFile(*a, p); });
  on_commit("CallPlaySound", [a](int p) { CallPlaySound(*a, p); });
  on_commit("CallSetFont", [a](int p) { CallSetFont(*a, p); });
  on_commit("CallResetFont", [a](int p) { CallResetFont(*a, p); });
  on_commit("CallSettingsSave", [a](int p) { CallSettingsSave(*a, p); });
  on_commit("CallSettingsCancel", [a](int p) { CallSettingsCancel(*a, p); });
  on_commit("MenuSound", [a](int) { MenuSound(*a); });
  on_commit("MenuDebug", [a](int) { MenuDebug(*a); });
  on_commit("MenuX264Log", [a](int) { MenuX264Log(*a); });
  on_commit("CallMenuAbout", [a](int) { CallMenuAbout(*a); });
  on_commit("CallAboutWebpage", [a](int) { CallAboutWebpage(*a); });
  on_commit("CallAboutClose", [a](int p) { CallAboutClose(*a, p); });
  on_commit("CallMenuWeb", [a](int) { CallMenuWeb(*a); });
  // Closes the panel it belongs to (the 3D mode panel uses it too); the advanced-options code
  // may register its own version over this one.
  on_commit("CallAdvancedCancel", [a](int p) { a->toolkit->DiscardPanel(p); });
}

}  // namespace korvindel::shell
