// The road of a job in the window: the session (the model behind the main window) and its two
// panel adapters, the source section (SourceOpening) and the target section (TargetPanel),
// plugged into the shell's hooks. The window program and its tests install the same object,
// so both walk the same callbacks.
#pragma once

#include <string>

#include "korvindel/session/session.h"
#include "korvindel/shell/scan_panel.h"
#include "korvindel/shell/source_opening.h"
#include "korvindel/shell/target_panel.h"
#include "korvindel/source/source_info.h"

namespace korvindel::shell {

class MainPanelRoad {
 public:
  // programDir: where eac3to is looked for (program folder/eac3to/eac3to).
  MainPanelRoad(ui::Toolkit& toolkit, App& app, std::string programDir);
  MainPanelRoad(const MainPanelRoad&) = delete;
  MainPanelRoad& operator=(const MainPanelRoad&) = delete;

  // Adds the callbacks and the main-panel step to app.hooks (before Startup::Start), and the
  // settings dialog's re-planning hooks.
  void Install();

  session::Session& session() { return session_; }
  source::SourceInfo& source() { return session_.source(); }
  SourceOpening& opening() { return opening_; }
  TargetPanel& target() { return target_; }
  ScanPanel& scan() { return scan_; }

 private:
  App& app_;
  session::Session session_;
  TargetPanel target_;
  SourceOpening opening_;
  ScanPanel scan_;
};

}  // namespace korvindel::shell
