/*
 * Shows the About panel with the program version and hands both website commands to the App's
 * desktop opener, doing nothing when that is unset.
 */
#include "korvindel/shell/about_panel.h"

#include <string>

#include "ui/toolkit.h"

namespace korvindel::shell {

void CallMenuAbout(App& app) {
  ui::Toolkit& tk = *app.toolkit;
  const int p = tk.LoadPanel(app.mainPanel, ui::PANEL_ABOU);
  // A panel that fails to load is silently skipped.
  if (p == 0) return;
  tk.SetCtrlVal(p, ui::PANEL_ABOU_VER, std::string("Version ") + kProgramVersion);
  tk.InstallPopup(p);
}

void CallAboutWebpage(App& app) {
  if (app.openWithDesktop) app.openWithDesktop(kWebsiteAddress);
}

void CallAboutClose(App& app, int panel) { app.toolkit->DiscardPanel(panel); }

void CallMenuWeb(App& app) {
  if (app.openWithDesktop) app.openWithDesktop(kWebsiteAddress);
}

}  // namespace korvindel::shell
