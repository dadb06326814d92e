/*
 * Connects the session with the source, target and scan panels and plugs them into the shell's
 * hooks. Install only stores functions; the panels get their callbacks and the main panel's handle
 * when the shell runs those hooks. The stored functions capture this object, so it must outlive
 * their use.
 */
#include "korvindel/shell/main_panel_road.h"

#include <utility>

#include "korvindel/shell/app.h"
#include "ui/toolkit.h"

namespace korvindel::shell {

MainPanelRoad::MainPanelRoad(ui::Toolkit& toolkit, App& app, std::string programDir)
    : app_(app),
      session_(app.settings, std::move(programDir),
               [&toolkit]() -> platform::UserQuestions& { return toolkit.popups(); }),
      target_(toolkit, app, session_),
      opening_(toolkit, session_.sourceModel(), target_.OpeningHooks()),
      scan_(toolkit, session_,
            [this](const std::function<void()>& act) { target_.ActOnSession(act); }) {
  // Set afterwards because target_ is built before opening_, which needs its hooks.
  target_.SetResetSourceView([this] { opening_.ResetSourceView(); });
}

void MainPanelRoad::Install() {
  app_.hooks.registerCallbacks.push_back([this](ui::Toolkit&) {
    opening_.RegisterCallbacks();
    target_.RegisterCallbacks();
    scan_.RegisterCallbacks();
  });
  app_.hooks.mainPanelReady.push_back([this](App& app) {
    opening_.SetMainPanel(app.mainPanel);
    target_.SetMainPanel(app.mainPanel);
    scan_.SetMainPanel(app.mainPanel);
  });
  app_.hooks.sourceHasVideo = [this] { return session_.source().videoCount > 0; };
  // A scan still reading is stopped before the program's state goes.
  auto previous = app_.hooks.stopWorkers;
  // Wraps the earlier hook, which may be empty, and runs it after the scan has stopped.
  app_.hooks.stopWorkers = [this, previous] {
    scan_.scan().StopReading();
    if (previous) previous();
  };
  app_.hooks.replanAfterSettings = [this] { target_.ReplanFromSettings(); };
}

}  // namespace korvindel::shell
