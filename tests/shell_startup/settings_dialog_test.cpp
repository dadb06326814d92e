/*
 * Drives the settings dialog on a scripted toolkit and checks what reaches the panel,
 * app_.settings and the store. The fixture starts the program for each test; the dialog tests then
 * open the panel from the options menu, set control values and fire the matching events
 * separately. Save closes the panel and writes the settings, which are read back from the store,
 * while Cancel closes it and leaves both copies as they were. The later tests call the code that
 * carries settings into the main window, fire the menu toggles and open the About panel.
 */
#include "korvindel/shell/settings_dialog.h"

#include "shell_fixture.h"

namespace korvindel::shell {
namespace {

// Runs every test against a started program, since the menu callbacks and the main panel exist
// only after Start. The store, queue and pop-ups come from the base fixture, so nothing here
// touches the user's own settings.
class SettingsDialogTest : public ShellFixture {
 protected:
  void SetUp() override {
    // The base part must come first: it opens the store and fills app_ with the pointers that
    // Start works with.
    ShellFixture::SetUp();
    startup_ = std::make_unique<Startup>(tk_, app_);
    // An empty result means the program may go on to its event loop; a number would be an exit
    // code, and no window could be relied on.
    ASSERT_EQ(startup_->Start(Options()), std::nullopt);
  }
  void TearDown() override {
    // The program goes before the base fixture deletes the folder that holds its store and runtime
    // files.
    startup_.reset();
    ShellFixture::TearDown();
  }

  // Opens the dialog the way a user does and returns its runtime handle. PANEL_PREF names the
  // panel's layout, while the handle belongs to this one loaded copy, so a test that saves and
  // opens again has to take the new handle.
  int OpenDialog() {
    tk_.FireMenu(app_.mainMenuBar, ui::MENUBAR_OPTIONS_SETTINGS);
    const int p = tk_.FindLoadedPanel(ui::PANEL_PREF);
    EXPECT_NE(p, 0);
    EXPECT_TRUE(tk_.FindPanel(p)->popup);
    return p;
  }
  // Fires the control's commit event, which is what runs its callback. Values the callback is to
  // read have to be set beforehand.
  void Press(int panel, int control) { tk_.FireControl(panel, control, ui::Event::kCommit); }
  // Reads the store into a fresh Settings instead of looking at app_.settings, so a change that
  // was made in memory but not written shows up as a difference. Its own pop-up object keeps
  // loading from using up answers queued in popups_.
  Settings Reloaded() {
    Settings s;
    MachineIdentifier id{};
    ui::ScriptedPopups quiet;
    LoadSettings(store_.get(), quiet, app_.settingsEnv, &s, &id);
    return s;
  }

  std::unique_ptr<Startup> startup_;
};

// The codes are the values that get stored, so the positions and spellings checked here tie the
// visible list to saved settings. Entry 6 shows that a code may hold two variants joined by a
// slash, and that the label is the code followed by the name in brackets.
TEST_F(SettingsDialogTest, LanguageListHasFiftyEntriesWithTheirCodes) {
  const auto languages = PreferredLanguages();
  ASSERT_EQ(languages.size(), 50u);
  EXPECT_EQ(languages[0].code, "eng");
  EXPECT_EQ(languages[6].label, "chi/zho (Chinese)");
  EXPECT_EQ(languages[6].code, "chi/zho");
  EXPECT_EQ(languages[11].label, "spa (Español)");
  EXPECT_EQ(languages[46].label, "tur (Türkçe)");
  EXPECT_EQ(languages[49].code, "vie");
}

TEST_F(SettingsDialogTest, OpeningShowsEverySettingAndTheColouredFontRow) {
  app_.settings.AudioLang = "chi/zho";
  app_.settings.SubtitleLang = "spa";
  // The stored number has red in its lowest byte, the reverse of the toolkit's colour order.
  app_.settings.FontColor = 0x000080FF;  // red FF, green 80, blue 00
  app_.settings.CRF = 18;
  app_.settings.Media = 7;
  const int p = OpenDialog();
  EXPECT_EQ(tk_.ItemCount(p, ui::PANEL_PREF_AUDIO), 50);
  // The list control is checked by the label at its selected index, whereas GetString on the
  // subtitle list yields the selected value. Both views matter, because the label is what the user
  // sees and the value is what gets saved.
  EXPECT_EQ(tk_.ItemLabel(p, ui::PANEL_PREF_AUDIO, tk_.GetCtrlIndex(p, ui::PANEL_PREF_AUDIO)),
            "chi/zho (Chinese)");
  EXPECT_EQ(tk_.GetString(p, ui::PANEL_PREF_SUBT), "spa");
  EXPECT_EQ(tk_.GetString(p, ui::PANEL_PREF_TEMP_FOLDER), app_.settings.TempPath);
  EXPECT_EQ(tk_.GetString(p, ui::PANEL_PREF_PRESETS), "medium");
  // The preset at index 5 has a label longer than its value: "medium (x264 default)" is shown and
  // "medium" is kept.
  EXPECT_EQ(tk_.ItemLabel(p, ui::PANEL_PREF_PRESETS, 5), "medium (x264 default)");
  EXPECT_EQ(tk_.GetInt(p, ui::PANEL_PREF_CRF), 18);
  EXPECT_EQ(tk_.GetInt(p, ui::PANEL_PREF_MEDIA), 7);
  EXPECT_EQ(tk_.GetInt(p, ui::PANEL_PREF_CUSTOM_MEDIA), 8000);
  EXPECT_EQ(tk_.GetCell(p, ui::PANEL_PREF_SUBS, 0, 0), "Arial");
  EXPECT_EQ(tk_.GetCell(p, ui::PANEL_PREF_SUBS, 1, 0), "65");
  EXPECT_EQ(tk_.GetCell(p, ui::PANEL_PREF_SUBS, 2, 0), "0x000080FF");
  // The cell's text keeps the stored form, but its background needs red in the high byte.
  // 0x000080FF has red FF, green 80 and blue 00, which gives 0xFF8000.
  EXPECT_EQ(tk_.GetCellBackground(p, ui::PANEL_PREF_SUBS, 2, 0), 0xFF8000);
  EXPECT_FALSE(tk_.IsDimmed(p, ui::PANEL_PREF_FORCED));
}

// Dimming has two sources that must agree: the check box callback while the dialog is open, and
// the stored setting when it is opened again. Both the forced check box and the subtitle language
// follow it.
TEST_F(SettingsDialogTest, NoSubtitlesDimsForcedAndLanguageNowAndOnReopen) {
  int p = OpenDialog();
  tk_.SetCtrlVal(p, ui::PANEL_PREF_NO_SUBTITLE, 1);
  Press(p, ui::PANEL_PREF_NO_SUBTITLE);
  EXPECT_TRUE(tk_.IsDimmed(p, ui::PANEL_PREF_FORCED));
  EXPECT_TRUE(tk_.IsDimmed(p, ui::PANEL_PREF_SUBT));
  tk_.SetCtrlVal(p, ui::PANEL_PREF_NO_SUBTITLE, 0);
  Press(p, ui::PANEL_PREF_NO_SUBTITLE);
  EXPECT_FALSE(tk_.IsDimmed(p, ui::PANEL_PREF_FORCED));
  // The box is ticked here without firing its event, so Save has to read the control itself. The
  // second dialog can then be dimmed only from the saved setting.
  tk_.SetCtrlVal(p, ui::PANEL_PREF_NO_SUBTITLE, 1);
  Press(p, ui::PANEL_PREF_SAVE);
  EXPECT_FALSE(tk_.IsLoaded(p));
  p = OpenDialog();
  EXPECT_TRUE(tk_.IsDimmed(p, ui::PANEL_PREF_FORCED));
  EXPECT_TRUE(tk_.IsDimmed(p, ui::PANEL_PREF_SUBT));
}

TEST_F(SettingsDialogTest, SaveStoresEveryControlAndReplansOnlyWithASource) {
  bool has_source = false;
  int replans = 0;
  app_.hooks.sourceHasVideo = [&] { return has_source; };
  app_.hooks.replanAfterSettings = [&] { ++replans; };
  // The queued answers are used up in the order the buttons are pressed below: temp folder, output
  // folder, font, sound. Moving a press without moving its answer would feed a folder to the font
  // dialog.
  popups_.AddAnswer("/data/tmp");                   // temp folder browser
  popups_.AddAnswer("cancel");                      // output folder browser: keeps the text
  popups_.AddAnswer("DejaVu Serif,40,0x00123456");  // font dialog
  popups_.AddAnswer("/data/ding.wav");              // sound picker
  int p = OpenDialog();
  Press(p, ui::PANEL_PREF_OPEN_TEMP);
  Press(p, ui::PANEL_PREF_OPEN_OUT);
  Press(p, ui::PANEL_PREF_FONT);
  Press(p, ui::PANEL_PREF_OPEN_SOUND);
  tk_.SetCtrlVal(p, ui::PANEL_PREF_AUDIO, std::string("ger/deu"));
  tk_.SetCtrlVal(p, ui::PANEL_PREF_SUBT, std::string("fin"));
  tk_.SetCtrlVal(p, ui::PANEL_PREF_FORCED, 0);
  tk_.SetCtrlVal(p, ui::PANEL_PREF_MEDIA, 3);
  tk_.SetCtrlVal(p, ui::PANEL_PREF_CUSTOM_MEDIA, 12000);
  tk_.SetCtrlVal(p, ui::PANEL_PREF_PRESETS, std::string("veryslow"));
  tk_.SetCtrlVal(p, ui::PANEL_PREF_CRF, 22);
  for (int check : {ui::PANEL_PREF_OPEN_CL, ui::PANEL_PREF_NO_WEIGHTP, ui::PANEL_PREF_FLAC,
                    ui::PANEL_PREF_DOWN16, ui::PANEL_PREF_DOWN6}) {
    tk_.SetCtrlVal(p, check, 1);
  }
  tk_.SetCtrlVal(p, ui::PANEL_PREF_ARCSOFT, 0);
  tk_.SetCtrlVal(p, ui::PANEL_PREF_BORDER, 3);
  tk_.SetCtrlVal(p, ui::PANEL_PREF_OFFSET, 30);
  // The font answer splits at its commas into the three cells of the row. Its colour 0x00123456
  // has red 56, green 34 and blue 12, so the background becomes 0x563412.
  EXPECT_EQ(tk_.GetCellBackground(p, ui::PANEL_PREF_SUBS, 2, 0), 0x563412);
  // Taken before Save, so the check below shows that the cancelled folder browser left the old
  // output path to be written back.
  const std::string out_before = app_.settings.OutPath;
  Press(p, ui::PANEL_PREF_SAVE);
  EXPECT_FALSE(tk_.IsLoaded(p));
  EXPECT_EQ(replans, 0);  // no source loaded: the target section is left alone

  const Settings s = Reloaded();
  EXPECT_EQ(s.TempPath, "/data/tmp");
  EXPECT_EQ(s.OutPath, out_before);
  EXPECT_EQ(s.AudioLang, "ger/deu");
  EXPECT_EQ(s.SubtitleLang, "fin");
  EXPECT_EQ(s.ForcedSubtitle, 0u);
  EXPECT_EQ(s.Media, 3u);
  EXPECT_EQ(s.CustomMedia, 12000u);
  EXPECT_EQ(s.Preset, "veryslow");
  EXPECT_EQ(s.CRF, 22u);
  // Each flag is stored as 0 or 1, so the sum reaches 5 only when all five boxes ticked in the
  // loop were saved.
  EXPECT_EQ(s.OpenCL + s.NoWeightp + s.UseFlac + s.Down16 + s.Down6, 5u);
  EXPECT_EQ(s.UseArcsoft, 0u);
  EXPECT_EQ(s.FontName, "DejaVu Serif");
  EXPECT_EQ(s.FontSize, 40u);
  EXPECT_EQ(s.FontColor, 0x00123456u);
  EXPECT_EQ(s.FontBorder, 3u);
  EXPECT_EQ(s.FontBottomOffset, 30u);
  EXPECT_EQ(s.SoundPath, "/data/ding.wav");

  // The hook captured has_source by reference, so the same hook now reports a source. The counter
  // stood at 0 after the first Save, which makes the expected total exactly one.
  has_source = true;
  p = OpenDialog();
  Press(p, ui::PANEL_PREF_SAVE);
  EXPECT_EQ(replans, 1);
}

// Cancelling behaves differently by button: the sound picker empties its field, while the output
// folder browser keeps the text. The empty path must then survive playing and saving.
TEST_F(SettingsDialogTest, CancelledSoundPickerEmptiesThePathAndResetRestoresFontDefaults) {
  int p = OpenDialog();
  Press(p, ui::PANEL_PREF_OPEN_SOUND);  // no answer: cancelled
  EXPECT_EQ(tk_.GetString(p, ui::PANEL_PREF_SOUND), "");
  tk_.SetCell(p, ui::PANEL_PREF_SUBS, 0, 0, "Other");
  tk_.SetCtrlVal(p, ui::PANEL_PREF_BORDER, 9);
  // Reset puts back the name, size and colour cells as well as the border (9 returns to 2) and the
  // offset, and repaints the colour cell to match its text.
  Press(p, ui::PANEL_PREF_RESET);
  EXPECT_EQ(tk_.GetCell(p, ui::PANEL_PREF_SUBS, 0, 0), "Arial");
  EXPECT_EQ(tk_.GetCell(p, ui::PANEL_PREF_SUBS, 1, 0), "65");
  EXPECT_EQ(tk_.GetCell(p, ui::PANEL_PREF_SUBS, 2, 0), "0x00FFFFFF");
  EXPECT_EQ(tk_.GetCellBackground(p, ui::PANEL_PREF_SUBS, 2, 0), 0xFFFFFF);
  EXPECT_EQ(tk_.GetInt(p, ui::PANEL_PREF_BORDER), 2);
  EXPECT_EQ(tk_.GetInt(p, ui::PANEL_PREF_OFFSET), 24);
  // Starts with a value the dialog would not pass, so an empty result proves that the play
  // callback ran and handed over the empty path.
  std::string played = "none";
  app_.playSound = [&](const std::string& path) { played = path; };
  Press(p, ui::PANEL_PREF_PLAY_SOUND);
  EXPECT_EQ(played, "");
  Press(p, ui::PANEL_PREF_SAVE);
  EXPECT_EQ(Reloaded().SoundPath, "");
}

// Changes the panel in several ways, including through Reset, and then cancels. The copy in
// memory, the store and the media list of the main window are checked separately, since each could
// be changed on its own.
TEST_F(SettingsDialogTest, CancelAfterChangingEverythingLeavesSettingsStoreAndWindowAlone) {
  const Settings before = app_.settings;
  // Item 4 of the media list carries the custom size, so a leaked value of 1 would change this
  // label.
  const std::string media_label = tk_.ItemLabel(app_.mainPanel, ui::PANEL_MEDIA, 4);
  const int p = OpenDialog();
  tk_.SetCtrlVal(p, ui::PANEL_PREF_TEMP_FOLDER, std::string("/elsewhere"));
  tk_.SetCtrlVal(p, ui::PANEL_PREF_MEDIA, 8);
  tk_.SetCtrlVal(p, ui::PANEL_PREF_CUSTOM_MEDIA, 1);
  tk_.SetCtrlVal(p, ui::PANEL_PREF_NO_SUBTITLE, 1);
  Press(p, ui::PANEL_PREF_RESET);
  Press(p, ui::PANEL_PREF_CANCEL);
  EXPECT_FALSE(tk_.IsLoaded(p));
  EXPECT_EQ(app_.settings.TempPath, before.TempPath);
  EXPECT_EQ(app_.settings.Media, before.Media);
  EXPECT_EQ(app_.settings.NoSubtitle, before.NoSubtitle);
  EXPECT_EQ(Reloaded().TempPath, before.TempPath);
  EXPECT_EQ(tk_.ItemLabel(app_.mainPanel, ui::PANEL_MEDIA, 4), media_label);
}

// The media choice decides what the bitrate control means. In these rows media 0 shows a plain
// bitrate of 0, media 5 and 7 relabel it and load the CRF of 19, and media 8 dims it at 1. Scrape
// mode 0 checks the sixth menu item, 1 and 5 check the item of their own number, and 9 checks
// none.
TEST_F(SettingsDialogTest, ApplySettingsPreparesMediaBitrateAndMenus) {
  struct Case {
    uint32_t media;
    uint32_t scrape;
    std::string bitrate_label;
    int bitrate;
    bool dimmed;
    int checked_item;  // 0: none
  };
  const Case cases[] = {
      {0, 1, "Video Bitrate", 0, false, ui::MENUBAR_OPTIONS_SCRAPE_1},
      {5, 0, "     CRF     ", 19, false, ui::MENUBAR_OPTIONS_SCRAPE_6},
      {7, 5, "     CRF     ", 19, false, ui::MENUBAR_OPTIONS_SCRAPE_5},
      {8, 9, "Video Bitrate", 1, true, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.media);
    // A new panel and menu bar for each row keep labels, dimming and check marks of the row before
    // from passing as results. The new handles must go into app_, because that is where
    // ApplySettingsToMainWindow finds its window.
    tk_.DiscardPanel(app_.mainPanel);
    app_.mainPanel = tk_.LoadPanel(0, ui::PANEL);
    app_.mainMenuBar = tk_.LoadMenuBar(app_.mainPanel, ui::MENUBAR);
    app_.settings.Media = c.media;
    app_.settings.Scrape = c.scrape;
    app_.settings.CRF = 19;
    app_.settings.CustomMedia = 12000;
    app_.settings.SaveX264Log = c.media == 8 ? 1 : 0;
    ApplySettingsToMainWindow(app_);
    EXPECT_EQ(tk_.ItemLabel(app_.mainPanel, ui::PANEL_MEDIA, 4), "12000 MB");
    // The list value is in bytes with a megabyte of one million: 12000 MB becomes 12e9.
    EXPECT_EQ(std::get<double>(tk_.ItemValue(app_.mainPanel, ui::PANEL_MEDIA, 4)), 12e9);
    EXPECT_EQ(tk_.GetCtrlIndex(app_.mainPanel, ui::PANEL_MEDIA), static_cast<int>(c.media));
    EXPECT_EQ(tk_.GetLabel(app_.mainPanel, ui::PANEL_BITRATE), c.bitrate_label);
    EXPECT_EQ(tk_.GetInt(app_.mainPanel, ui::PANEL_BITRATE), c.bitrate);
    EXPECT_EQ(tk_.IsDimmed(app_.mainPanel, ui::PANEL_BITRATE), c.dimmed);
    // Holds 0 while no item is checked, the item once one is found, and -1 from the second on, so
    // two check marks can't pass for one. The loop relies on the six menu constants being
    // consecutive.
    int checked = 0;
    for (int item = ui::MENUBAR_OPTIONS_SCRAPE_1; item <= ui::MENUBAR_OPTIONS_SCRAPE_6; ++item) {
      if (tk_.MenuChecked(app_.mainMenuBar, item)) checked = checked == 0 ? item : -1;
    }
    EXPECT_EQ(checked, c.checked_item);
    EXPECT_EQ(tk_.MenuChecked(app_.mainMenuBar, ui::MENUBAR_OPTIONS_LOG), c.media == 8);
  }
  // A custom size above 2^31 MB is read unsigned.
  app_.settings.CustomMedia = 3000000000u;
  // Read as a signed 32-bit number, 3000000000 would turn into -1294967296 and give a negative
  // size, which the check for a positive value would catch.
  ApplySettingsToMainWindow(app_);
  EXPECT_GT(std::get<double>(tk_.ItemValue(app_.mainPanel, ui::PANEL_MEDIA, 4)), 0.0);
}

TEST_F(SettingsDialogTest, MenuTogglesFlipChecksAndOnlyTheLogToggleIsStored) {
  // These two flags live outside the fixture and keep their value from test to test, so the
  // starting state has to be set here.
  soundOnFinish = false;
  debugMode = false;
  const int bar = app_.mainMenuBar;
  tk_.FireMenu(bar, ui::MENUBAR_OPTIONS_SOUND);
  tk_.FireMenu(bar, ui::MENUBAR_OPTIONS_DEBUG);
  EXPECT_TRUE(soundOnFinish);
  EXPECT_TRUE(debugMode);
  EXPECT_TRUE(tk_.MenuChecked(bar, ui::MENUBAR_OPTIONS_SOUND));
  EXPECT_TRUE(tk_.MenuChecked(bar, ui::MENUBAR_OPTIONS_DEBUG));
  tk_.FireMenu(bar, ui::MENUBAR_OPTIONS_DEBUG);
  EXPECT_FALSE(debugMode);
  EXPECT_FALSE(tk_.MenuChecked(bar, ui::MENUBAR_OPTIONS_DEBUG));

  // The sound and debug toggles have already been fired, and the stored log flag is still 0. The
  // log toggle below reaches the store at once, without the dialog or a Save.
  EXPECT_EQ(Reloaded().SaveX264Log, 0u);
  tk_.FireMenu(bar, ui::MENUBAR_OPTIONS_LOG);
  EXPECT_TRUE(tk_.MenuChecked(bar, ui::MENUBAR_OPTIONS_LOG));
  EXPECT_EQ(Reloaded().SaveX264Log, 1u);
  tk_.FireMenu(bar, ui::MENUBAR_OPTIONS_LOG);
  EXPECT_EQ(Reloaded().SaveX264Log, 0u);
  // Sound was switched on once, so it's put back for later tests; debug was toggled twice and is
  // off already.
  soundOnFinish = false;
}

TEST_F(SettingsDialogTest, AboutPanelShowsTheVersionAndClosesItself) {
  std::string opened;
  // Records the address instead of opening a browser on the machine that runs the tests.
  app_.openWithDesktop = [&](const std::string& address) { opened = address; };
  tk_.FireMenu(app_.mainMenuBar, ui::MENUBAR_HELP_ABOUT);
  const int p = tk_.FindLoadedPanel(ui::PANEL_ABOU);
  ASSERT_NE(p, 0);
  EXPECT_EQ(tk_.GetString(p, ui::PANEL_ABOU_VER), "Version 2.1.7");
  EXPECT_EQ(tk_.GetString(p, ui::PANEL_ABOU_TEXTMSG_2),
            "The easiest way to create a AVCHD disc or");
  tk_.FireControl(p, ui::PANEL_ABOU_WEB, ui::Event::kCommit);
  EXPECT_TRUE(opened.starts_with("https://"));
  tk_.FireControl(p, ui::PANEL_ABOU_CLOSE, ui::Event::kCommit);
  EXPECT_FALSE(tk_.IsLoaded(p));

  // The 3D mode panel's Cancel closes only that panel.
  const int mode3d = tk_.LoadPanel(app_.mainPanel, ui::MODE3D);
  tk_.InstallPopup(mode3d);
  tk_.FireControl(mode3d, ui::MODE3D_CANCEL, ui::Event::kCommit);
  EXPECT_FALSE(tk_.IsLoaded(mode3d));
  EXPECT_TRUE(tk_.IsLoaded(app_.mainPanel));
}

}  // namespace
}  // namespace korvindel::shell
