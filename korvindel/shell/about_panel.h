// The About panel and the two website commands.
#pragma once

#include "korvindel/shell/app.h"

namespace korvindel::shell {

// The maker's web page the website commands open.
inline constexpr const char* kWebsiteAddress = "https://korvindel.example.org/";

void CallMenuAbout(App& app);  // opens PANEL_ABOU with "Version 2.1.7"
void CallAboutWebpage(App& app);
void CallAboutClose(App& app, int panel);
void CallMenuWeb(App& app);

}  // namespace korvindel::shell
