#include "korvindel/shell/main_panel_road.h"

#include <utility>

#include "korvindel/shell/app.h"
#include "ui/toolkit.h"

namespace korvindel::shell {

MainPanelRoad::MainPanelRoad(ui::Toolkit& toolkit, App& app, std::string programDir)
    : app_(app),
      programDir_(std::move(programDir)),
      target_(toolkit, app, source_),
      opening_(
          toolkit, source_,
          [this] {
            // Asked at every open, so a saved change of the folders or Scrape applies at once.
            return source::ProgramAnalysisServices(programDir_, app_.settings.TempPath,
                                                   app_.settings.OutPath,
                                                   static_cast<int>(app_.settings.Scrape));
          },
          target_.OpeningHooks()) {
  target_.SetResetSourceView([this] { opening_.ResetSourceView(); });
}

void MainPanelRoad::Install() {
  app_.hooks.registerCallbacks.push_back([this](ui::Toolkit&) {
    opening_.RegisterCallbacks();
    target_.RegisterCallbacks();
  });
  app_.hooks.mainPanelReady.push_back([this](App& app) {
    opening_.SetMainPanel(app.mainPanel);
    target_.SetMainPanel(app.mainPanel);
  });
  app_.hooks.sourceHasVideo = [this] { return source_.videoCount > 0; };
  app_.hooks.replanAfterSettings = [this] { target_.ReplanFromSettings(); };
}

}  // namespace korvindel::shell
