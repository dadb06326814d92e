// The Settings dialog (PANEL_PREF), the preparation of the main window from the settings, and
// the Options-menu toggles. Nothing typed into the dialog reaches the settings before Save.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "korvindel/shell/app.h"

namespace korvindel::shell {

// One entry of the preferred-language list: the label as shown and the code stored.
struct LanguageEntry {
  std::string label;  // "chi/zho (Chinese)"
  std::string code;   // "chi/zho"
};
// The 50 entries, in list order.
std::vector<LanguageEntry> PreferredLanguages();

// "0x00FFFFFF" for a colour reference, and back (hexadecimal, "0x" optional; 0 when unreadable).
std::string ColorText(uint32_t color);
uint32_t ParseColorText(const std::string& text);
// A Windows colour reference (red lowest) as the toolkit's 0xRRGGBB.
int ColorRefToRgb(uint32_t color);
uint32_t RgbToColorRef(int rgb);

// Start-up: relabels the custom medium, selects the stored medium and preset, prepares the
// bitrate field for CRF and remux media and sets the Scrape and LOG check marks.
void ApplySettingsToMainWindow(App& app);

// Callbacks of the dialog and the Options menu (bound by RegisterShellCallbacks).
void CallMenuSettings(App& app);
void CallPrefNoSubt(App& app, int panel);
void CallSelectTempFolder(App& app, int panel);
void CallSelectOutFolder(App& app, int panel);
void CallSelectSoundFile(App& app, int panel);
void CallPlaySound(App& app, int panel);
void CallSetFont(App& app, int panel);
void CallResetFont(App& app, int panel);
void CallSettingsSave(App& app, int panel);
void CallSettingsCancel(App& app, int panel);
// Runs the settingsChanged hooks (after a Save and after every Options toggle).
void NotifySettingsChanged(App& app);
void MenuSound(App& app);
void MenuDebug(App& app);
void MenuX264Log(App& app);

}  // namespace korvindel::shell
