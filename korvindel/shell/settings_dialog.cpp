/*
 * Carries the settings between app.settings, the settings panel and the main window.
 * CallMenuSettings() copies them into the panel's controls, the picker and reset handlers change
 * those controls alone, and CallSettingsSave() reads them back, stores them and tells the
 * listeners; CallSettingsCancel() just drops the panel. While the panel is open the font colour
 * lives in the text of its table cell, so writing and parsing that text have to agree. The menu
 * toggles bypass the panel and take effect at once.
 */
#include "korvindel/shell/settings_dialog.h"

#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "ui/toolkit.h"

namespace korvindel::shell {
namespace {

using ui::Toolkit;

constexpr int kFontRow = 0;
constexpr int kSizeRow = 1;
constexpr int kColorRow = 2;

// The text keeps the colour in its stored byte order, because CallSettingsSave() and CallSetFont()
// parse it back; the background needs it with red and blue swapped.
void SetColorCell(Toolkit& tk, int panel, uint32_t color) {
  tk.SetCell(panel, ui::PANEL_PREF_SUBS, kColorRow, 0, ColorText(color));
  tk.SetCellBackground(panel, ui::PANEL_PREF_SUBS, kColorRow, 0, ColorRefToRgb(color));
}

void FillLanguageRing(Toolkit& tk, int panel, int control) {
  // The label is what the ring shows and the code is the item's value, which SelectIfPresent()
  // matches against the stored language.
  for (const LanguageEntry& entry : PreferredLanguages()) {
    tk.InsertItem(panel, control, -1, entry.label, entry.code);
  }
}

// A ring shows a stored value that is not one of its items by keeping its first item; the
// value is then only changed when the user picks another one.
void SelectIfPresent(Toolkit& tk, int panel, int control, const ui::Value& value) {
  const int index = tk.FindItemByValue(panel, control, value);
  if (index >= 0) tk.SetCtrlIndex(panel, control, index);
}

uint32_t ToDword(int value) {
  return static_cast<uint32_t>(value);
}

}  // namespace

// Splits the list at each bar. An entry starting "abc/def" has a slash as its fourth character and
// gets the 7-character code "abc/def"; "abc Name" gets "abc". An entry shorter than 3 characters
// is its own code, as substr() stops at the end.
std::vector<LanguageEntry> PreferredLanguages() {
  std::vector<LanguageEntry> entries;
  std::string_view list = ui::kLanguageList;
  while (!list.empty()) {
    const size_t bar = list.find('|');
    const std::string_view entry = list.substr(0, bar);
    // The code is the first 7 characters when the fourth is "/", else the first 3.
    const size_t code_length = entry.size() > 3 && entry[3] == '/' ? 7 : 3;
    entries.push_back({std::string(entry), std::string(entry.substr(0, code_length))});
    // The last entry has no bar after it. Going on would add 1 to npos, which wraps to 0, remove
    // nothing and repeat the entry for ever.
    if (bar == std::string_view::npos) break;
    list.remove_prefix(bar + 1);
  }
  return entries;
}

std::string ColorText(uint32_t color) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%08X", color);
  return text;
}

// Base 16 accepts the 0x prefix that ColorText() writes. Text that does not start with a hex
// number gives 0, which is black.
uint32_t ParseColorText(const std::string& text) {
  return static_cast<uint32_t>(std::strtoul(text.c_str(), nullptr, 16));
}

// Red sits in the lowest byte of the stored form and in the third byte of the result: 0x000000FF
// becomes 0xFF0000. The top byte is dropped.
int ColorRefToRgb(uint32_t color) {
  const uint32_t red = color & 0xFF;
  const uint32_t green = (color >> 8) & 0xFF;
  const uint32_t blue = (color >> 16) & 0xFF;
  return static_cast<int>((red << 16) | (green << 8) | blue);
}

// Reverses ColorRefToRgb() for the lower 24 bits: green stays in place while red and blue trade
// ends, so 0xFF0000 becomes 0x0000FF.
uint32_t RgbToColorRef(int rgb) {
  const uint32_t v = static_cast<uint32_t>(rgb);
  return ((v >> 16) & 0xFF) | (v & 0xFF00) | ((v & 0xFF) << 16);
}

void ApplySettingsToMainWindow(App& app) {
  Toolkit& tk = *app.toolkit;
  const int main = app.mainPanel;
  const Settings& s = app.settings;
  char label[32];
  std::snprintf(label, sizeof label, "%d MB", static_cast<int>(s.CustomMedia));
  // The MB value is unsigned: a size above 2 GB MB must not turn negative.
  tk.ReplaceItem(main, ui::PANEL_MEDIA, 4, label, static_cast<double>(s.CustomMedia) * 1000000.0);
  // A stored number above 8 leaves the ring's selection alone. Item 4 is rewritten before this, so
  // its label and value are up to date if it is the one selected.
  if (s.Media <= 8) tk.SetCtrlIndex(main, ui::PANEL_MEDIA, static_cast<int>(s.Media));
  tk.SetCtrlVal(main, ui::PANEL_PRESETS, s.Preset);
  // Media 5 and 7 work with a CRF in place of a bitrate, so the same control is relabelled and
  // shows s.CRF.
  if (s.Media == 5 || s.Media == 7) {
    tk.SetLabel(main, ui::PANEL_BITRATE, "     CRF     ");
    tk.SetCtrlVal(main, ui::PANEL_BITRATE, static_cast<int>(s.CRF));
  }
  if (s.Media == 8) {
    tk.SetDimmed(main, ui::PANEL_BITRATE, true);
    tk.SetCtrlVal(main, ui::PANEL_BITRATE, 1);
  }
  // Indexed by s.Scrape, and not in the items' numeric order: 0 ticks SCRAPE_6, while 1 to 5 tick
  // the item of the same number. The check below keeps a stored 6 or more from reading past the
  // table.
  static constexpr int kScrapeItems[] = {
      ui::MENUBAR_OPTIONS_SCRAPE_6, ui::MENUBAR_OPTIONS_SCRAPE_1, ui::MENUBAR_OPTIONS_SCRAPE_2,
      ui::MENUBAR_OPTIONS_SCRAPE_3, ui::MENUBAR_OPTIONS_SCRAPE_4, ui::MENUBAR_OPTIONS_SCRAPE_5};
  if (s.Scrape <= 5) tk.SetMenuChecked(app.mainMenuBar, kScrapeItems[s.Scrape], true);
  if (s.SaveX264Log != 0) tk.SetMenuChecked(app.mainMenuBar, ui::MENUBAR_OPTIONS_LOG, true);
}

void CallMenuSettings(App& app) {
  Toolkit& tk = *app.toolkit;
  const Settings& s = app.settings;
  const int p = tk.LoadPanel(app.mainPanel, ui::PANEL_PREF);
  if (p == 0) return;
  // The rings need their items before SelectIfPresent() can find the stored languages in them.
  FillLanguageRing(tk, p, ui::PANEL_PREF_AUDIO);
  FillLanguageRing(tk, p, ui::PANEL_PREF_SUBT);

  tk.SetCtrlVal(p, ui::PANEL_PREF_TEMP_FOLDER, s.TempPath);
  tk.SetCtrlVal(p, ui::PANEL_PREF_OUT_FOLDER, s.OutPath);
  SelectIfPresent(tk, p, ui::PANEL_PREF_AUDIO, s.AudioLang);
  SelectIfPresent(tk, p, ui::PANEL_PREF_SUBT, s.SubtitleLang);
  tk.SetCtrlVal(p, ui::PANEL_PREF_FORCED, static_cast<int>(s.ForcedSubtitle));
  tk.SetCtrlVal(p, ui::PANEL_PREF_NO_SUBTITLE, static_cast<int>(s.NoSubtitle));
  SelectIfPresent(tk, p, ui::PANEL_PREF_MEDIA, static_cast<int>(s.Media));
  tk.SetCtrlVal(p, ui::PANEL_PREF_CUSTOM_MEDIA, static_cast<int>(s.CustomMedia));
  SelectIfPresent(tk, p, ui::PANEL_PREF_PRESETS, s.Preset);
  tk.SetCtrlVal(p, ui::PANEL_PREF_OPEN_CL, static_cast<int>(s.OpenCL));
  tk.SetCtrlVal(p, ui::PANEL_PREF_NO_WEIGHTP, static_cast<int>(s.NoWeightp));
  tk.SetCtrlVal(p, ui::PANEL_PREF_ARCSOFT, static_cast<int>(s.UseArcsoft));
  tk.SetCtrlVal(p, ui::PANEL_PREF_FLAC, static_cast<int>(s.UseFlac));
  tk.SetCtrlVal(p, ui::PANEL_PREF_DOWN16, static_cast<int>(s.Down16));
  tk.SetCtrlVal(p, ui::PANEL_PREF_DOWN6, static_cast<int>(s.Down6));
  SelectIfPresent(tk, p, ui::PANEL_PREF_CRF, static_cast<int>(s.CRF));
  tk.SetCell(p, ui::PANEL_PREF_SUBS, kFontRow, 0, s.FontName);
  tk.SetCell(p, ui::PANEL_PREF_SUBS, kSizeRow, 0, std::to_string(s.FontSize));
  SetColorCell(tk, p, s.FontColor);
  tk.SetCtrlVal(p, ui::PANEL_PREF_BORDER, static_cast<int>(s.FontBorder));
  tk.SetCtrlVal(p, ui::PANEL_PREF_OFFSET, static_cast<int>(s.FontBottomOffset));
  tk.SetCtrlVal(p, ui::PANEL_PREF_SOUND, s.SoundPath);

  if (s.NoSubtitle != 0) {
    tk.SetDimmed(p, ui::PANEL_PREF_FORCED, true);
    tk.SetDimmed(p, ui::PANEL_PREF_SUBT, true);
  }
  tk.InstallPopup(p);
}

// Dimming is all that changes here; CallSettingsSave() still reads the two controls when they are
// dimmed.
void CallPrefNoSubt(App& app, int panel) {
  Toolkit& tk = *app.toolkit;
  const bool no_subtitles = tk.GetInt(panel, ui::PANEL_PREF_NO_SUBTITLE) != 0;
  tk.SetDimmed(panel, ui::PANEL_PREF_FORCED, no_subtitles);
  tk.SetDimmed(panel, ui::PANEL_PREF_SUBT, no_subtitles);
}

void CallSelectTempFolder(App& app, int panel) {
  // The browser starts from the stored folder, not from the text being edited.
  auto chosen =
      app.toolkit->popups().SelectFolder("Select a temporary folder:", app.settings.TempPath);
  if (chosen) app.toolkit->SetCtrlVal(panel, ui::PANEL_PREF_TEMP_FOLDER, *chosen);
}

void CallSelectOutFolder(App& app, int panel) {
  auto chosen =
      app.toolkit->popups().SelectFolder("Select a folder for output:", app.settings.OutPath);
  if (chosen) app.toolkit->SetCtrlVal(panel, ui::PANEL_PREF_OUT_FOLDER, *chosen);
}

void CallSelectSoundFile(App& app, int panel) {
  Toolkit& tk = *app.toolkit;
  const std::string start = tk.GetString(panel, ui::PANEL_PREF_SOUND);
  auto chosen = tk.popups().SelectFile("Select a Sound File", "Sound Files (wav)", "*.wav", start);
  // A cancelled picker empties the field: that is how the user switches the sound off.
  tk.SetCtrlVal(panel, ui::PANEL_PREF_SOUND, chosen ? *chosen : std::string());
}

// Plays the path in the field, saved or not; without a playSound handler nothing happens.
void CallPlaySound(App& app, int panel) {
  const std::string path = app.toolkit->GetString(panel, ui::PANEL_PREF_SOUND);
  if (app.playSound) app.playSound(path);
}

void CallSetFont(App& app, int panel) {
  Toolkit& tk = *app.toolkit;
  // The picker starts from the table's cells, so an unsaved earlier choice is kept. atoi() gives 0
  // for a size cell that is no number.
  ui::FontChoice initial;
  initial.face = tk.GetCell(panel, ui::PANEL_PREF_SUBS, kFontRow, 0);
  initial.size_points = std::atoi(tk.GetCell(panel, ui::PANEL_PREF_SUBS, kSizeRow, 0).c_str());
  initial.color = ParseColorText(tk.GetCell(panel, ui::PANEL_PREF_SUBS, kColorRow, 0));
  auto chosen = tk.popups().SelectFont(initial);
  if (!chosen) return;
  tk.SetCell(panel, ui::PANEL_PREF_SUBS, kFontRow, 0, chosen->face);
  tk.SetCell(panel, ui::PANEL_PREF_SUBS, kSizeRow, 0, std::to_string(chosen->size_points));
  SetColorCell(tk, panel, chosen->color);
}

void CallResetFont(App& app, int panel) {
  Toolkit& tk = *app.toolkit;
  // The defaults go into the controls alone; app.settings changes on saving.
  tk.SetCell(panel, ui::PANEL_PREF_SUBS, kFontRow, 0, "Arial");
  tk.SetCell(panel, ui::PANEL_PREF_SUBS, kSizeRow, 0, "65");
  SetColorCell(tk, panel, 0x00FFFFFF);
  tk.SetCtrlVal(panel, ui::PANEL_PREF_BORDER, 2);
  tk.SetCtrlVal(panel, ui::PANEL_PREF_OFFSET, 24);
}

void CallSettingsSave(App& app, int panel) {
  Toolkit& tk = *app.toolkit;
  Settings& s = app.settings;
  s.TempPath = tk.GetString(panel, ui::PANEL_PREF_TEMP_FOLDER);
  s.OutPath = tk.GetString(panel, ui::PANEL_PREF_OUT_FOLDER);
  s.AudioLang = tk.GetString(panel, ui::PANEL_PREF_AUDIO);
  s.SubtitleLang = tk.GetString(panel, ui::PANEL_PREF_SUBT);
  s.ForcedSubtitle = ToDword(tk.GetInt(panel, ui::PANEL_PREF_FORCED));
  s.NoSubtitle = ToDword(tk.GetInt(panel, ui::PANEL_PREF_NO_SUBTITLE));
  s.Media = ToDword(tk.GetInt(panel, ui::PANEL_PREF_MEDIA));
  s.CustomMedia = ToDword(tk.GetInt(panel, ui::PANEL_PREF_CUSTOM_MEDIA));
  s.Preset = tk.GetString(panel, ui::PANEL_PREF_PRESETS);
  s.OpenCL = ToDword(tk.GetInt(panel, ui::PANEL_PREF_OPEN_CL));
  s.NoWeightp = ToDword(tk.GetInt(panel, ui::PANEL_PREF_NO_WEIGHTP));
  s.UseArcsoft = ToDword(tk.GetInt(panel, ui::PANEL_PREF_ARCSOFT));
  s.UseFlac = ToDword(tk.GetInt(panel, ui::PANEL_PREF_FLAC));
  s.Down16 = ToDword(tk.GetInt(panel, ui::PANEL_PREF_DOWN16));
  s.Down6 = ToDword(tk.GetInt(panel, ui::PANEL_PREF_DOWN6));
  s.CRF = ToDword(tk.GetInt(panel, ui::PANEL_PREF_CRF));
  s.FontName = tk.GetCell(panel, ui::PANEL_PREF_SUBS, kFontRow, 0);
  s.FontSize = ToDword(std::atoi(tk.GetCell(panel, ui::PANEL_PREF_SUBS, kSizeRow, 0).c_str()));
  s.FontColor = ParseColorText(tk.GetCell(panel, ui::PANEL_PREF_SUBS, kColorRow, 0));
  s.FontBorder = ToDword(tk.GetInt(panel, ui::PANEL_PREF_BORDER));
  s.FontBottomOffset = ToDword(tk.GetInt(panel, ui::PANEL_PREF_OFFSET));
  s.SoundPath = tk.GetString(panel, ui::PANEL_PREF_SOUND);
  // The controls have to be read before this, as the panel is gone afterwards.
  tk.DiscardPanel(panel);
  config::SaveSettings(app.store, &s);
  // Listeners run after the settings are saved and before any replanning, so replanning meets
  // whatever they have updated.
  NotifySettingsChanged(app);
  if (app.hooks.sourceHasVideo && app.hooks.sourceHasVideo() && app.hooks.replanAfterSettings) {
    app.hooks.replanAfterSettings();
  }
}

void CallSettingsCancel(App& app, int panel) {
  app.toolkit->DiscardPanel(panel);
}

void MenuSound(App& app) {
  // The flag is flipped for the running program but not written to the store here, unlike the log
  // setting in MenuX264Log().
  const bool on = !soundOnFinish.load();
  soundOnFinish = on;
  app.toolkit->SetMenuChecked(app.mainMenuBar, ui::MENUBAR_OPTIONS_SOUND, on);
  NotifySettingsChanged(app);
}

void MenuDebug(App& app) {
  const bool on = !debugMode.load();
  debugMode = on;
  app.toolkit->SetMenuChecked(app.mainMenuBar, ui::MENUBAR_OPTIONS_DEBUG, on);
  NotifySettingsChanged(app);
}

void MenuX264Log(App& app) {
  // Any non-zero value counts as on and turns to 0, so after a toggle the setting is 0 or 1.
  app.settings.SaveX264Log = app.settings.SaveX264Log != 0 ? 0 : 1;
  app.toolkit->SetMenuChecked(app.mainMenuBar, ui::MENUBAR_OPTIONS_LOG,
                              app.settings.SaveX264Log != 0);
  config::SaveSettings(app.store, &app.settings);
  NotifySettingsChanged(app);
}

void NotifySettingsChanged(App& app) {
  // Runs the listeners one after another on the calling thread; they must not add to or remove
  // from the list while the loop walks it.
  for (const auto& changed : app.hooks.settingsChanged) changed(app);
}

}  // namespace korvindel::shell
