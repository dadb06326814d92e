/*
 * Holds the window layout as data: eight panels and two menu bars, each built by its own function
 * from ids, labels and callback names. C and M make single entries, and small wrappers around C
 * add state, items or text. PanelDeclarations and MenuBarDeclarations build their tables on first
 * use and keep them, so FindPanelDecl and FindMenuBarDecl can return pointers into them. Callbacks
 * are plain strings, so the compiler does not notice a misspelt name. StripShortcut and
 * ShortcutLetter split a label's __ marker into shown text and key.
 */
#include "ui/panel_declarations.h"

#include "ui/panel_ids.h"

namespace korvindel::ui {
namespace {

using K = ControlKind;

// The wrappers below take the result by value and return it changed, so they nest, as in
// Dimmed(WithItems(C(...), items)). The constant is the id's name without its panel prefix, so
// CANCEL occurs in several panels and identifies a control only together with its panel.
ControlDecl C(int id, const char* constant, K kind, const char* label = "",
              const char* callback = "") {
  ControlDecl decl;
  decl.id = id;
  decl.constant = constant;
  decl.kind = kind;
  decl.label = label;
  decl.callback = callback;
  // These three kinds begin with an empty string, while the others keep whatever default
  // ControlDecl gives. A text control that is not wrapped in WithText, such as SOURCE, therefore
  // starts blank.
  if (kind == K::kString || kind == K::kTextBox || kind == K::kTextMessage) decl.initial = "";
  return decl;
}

// Sets the starting state only; the callback and the other fields stay as C filled them.
ControlDecl Dimmed(ControlDecl decl) {
  decl.dimmed = true;
  return decl;
}

ControlDecl Hidden(ControlDecl decl) {
  decl.hidden = true;
  return decl;
}

// Replaces the whole item list, so wrapping a control twice keeps just the outer list.
ControlDecl WithItems(ControlDecl decl, std::vector<ItemDecl> items) {
  decl.items = std::move(items);
  return decl;
}

// Overrides the empty string set by C. A std::string is built from text, so text must not be null.
ControlDecl WithText(ControlDecl decl, const char* text) {
  decl.initial = std::string(text);
  return decl;
}

// The nine target media with their capacities in bytes; the custom item is relabelled from
// the settings at start-up.
std::vector<ItemDecl> MainMediaItems() {
  // The capacities are written as doubles because each is above 2147483647, the largest 32-bit
  // int. The value -1 marks entries without a capacity and occurs three times, so a value alone
  // does not tell which medium is meant, but the position does. The order matches the values 0 to
  // 8 of the Preferred Media ring in PrefPanel, where 3 is BD25 and 8 is the MKV remux; reorder
  // both together.
  return {{4700372992.0, "AVCHD BD5"}, {8543666176.0, "AVCHD BD9"}, {4001398784.0, "USB 4 GB"},
          {25025314816.0, "BD-25"},    {8000000000.0, "custom"},    {-1.0, "AVCHD crf"},
          {50050629632.0, "BD Remux"}, {-1.0, "MKV crf"},           {-1.0, "MKV Remux"}};
}

// Both preset rings share these ten values, ordered from fastest to slowest; the flag changes just
// the labels of ultrafast, medium and placebo. The value is the bare preset name, so "medium" fits
// either ring even though the settings label reads "medium (x264 default)".
std::vector<ItemDecl> PresetItems(bool settings_labels) {
  return {{std::string("ultrafast"), settings_labels ? "ultrafast (high speed)" : "ultrafast"},
          {std::string("superfast"), "superfast"},
          {std::string("veryfast"), "veryfast"},
          {std::string("faster"), "faster"},
          {std::string("fast"), "fast"},
          {std::string("medium"), settings_labels ? "medium (x264 default)" : "medium"},
          {std::string("slow"), "slow"},
          {std::string("slower"), "slower"},
          {std::string("veryslow"), "veryslow"},
          {std::string("placebo"), settings_labels ? "placebo (high quality)" : "placebo"}};
}

// The only panel that names a callback of its own; the others pass an empty string there. Nine
// buttons start dimmed, namely Scan, Advanced and the queue buttons, and stay so until other code
// enables them.
PanelDecl MainPanel() {
  PanelDecl p{PANEL, "PANEL", "Korvindel v1.0", "MainPanelCallback", {}};
  // Has to be a reference: a plain auto would copy the vector, and the controls pushed below would
  // never reach the returned panel. The longer builders further down use the same alias.
  auto& c = p.controls;
  c.push_back(
      C(PANEL_OPEN_BDMV, "OPEN_BDMV", K::kCommandButton, "Open __BD Folder", "CallOpenBDMV"));
  c.push_back(C(PANEL_OPEN, "OPEN", K::kCommandButton, "Open __Video File", "CallOpenVideoFile"));
  c.push_back(C(PANEL_SOURCE, "SOURCE", K::kString, "Source"));
  // The three source rings start without items, unlike the target rings below, whose choices are
  // fixed in this table.
  c.push_back(C(PANEL_S_VIDEO, "S_VIDEO", K::kRing, "Video", "CallSourceVideo"));
  c.push_back(C(PANEL_S_AUDIO, "S_AUDIO", K::kRing, "Audio", "CallSourceAudio"));
  c.push_back(C(PANEL_S_SUB, "S_SUB", K::kRing, "Subtitles", "CallSourceSubt"));
  c.push_back(
      Dimmed(C(PANEL_SCAN, "SCAN", K::kCommandButton, "Scan Bit__rates", "CallScanBitrates")));
  c.push_back(
      Dimmed(C(PANEL_ADVANCED, "ADVANCED", K::kCommandButton, "Adva__nced...", "CallAdvanced")));
  // The value is the AC3 bit rate in Kbps, so the third entry means 448 and not index 2. Zero
  // stands for Untouched and is not a rate.
  c.push_back(WithItems(
      C(PANEL_AUDIO, "AUDIO", K::kRing, "Target Audio", "CallAudio"),
      {{0, "Untouched"}, {640, "AC3 640 Kbps"}, {448, "AC3 448 Kbps"}, {384, "AC3 384 Kbps"}}));
  c.push_back(WithItems(C(PANEL_SUBT, "SUBT", K::kRing, "Target Subtitle", "CallSubt"),
                        {{0, "None"}, {1, "Selected"}, {2, "Selected forced"}}));
  c.push_back(
      WithItems(C(PANEL_MEDIA, "MEDIA", K::kRing, "Target Media", "CallMedia"), MainMediaItems()));
  c.push_back(C(PANEL_BITRATE, "BITRATE", K::kNumeric, "Video Bitrate", "CallBitrate"));
  // Asks for the short labels; the settings panel passes true for the longer ones.
  c.push_back(
      WithItems(C(PANEL_PRESETS, "PRESETS", K::kRing, "Speed vs. Quality"), PresetItems(false)));
  c.push_back(C(PANEL_OUT, "OUT", K::kString, "Output Folder"));
  c.push_back(Dimmed(C(PANEL_ADD, "ADD", K::kCommandButton, "__Add to Queue", "CallAddJob")));
  c.push_back(Dimmed(C(PANEL_GO, "GO", K::kCommandButton, "__Start Jobs", "CallGo")));
  c.push_back(Dimmed(
      C(PANEL_CANCELAR, "CANCELAR", K::kCommandButton, "__Cancel Current", "CallCancelJob")));
  c.push_back(Dimmed(C(PANEL_CLEAR, "CLEAR", K::kCommandButton, "Clear Com__pleted", "CallClear")));
  c.push_back(C(PANEL_COLA2, "COLA2", K::kTree, "Queue", "CallSelectCola"));
  c.push_back(Dimmed(C(PANEL_UP, "UP", K::kCommandButton, "__Up", "CallUpJob")));
  c.push_back(Dimmed(C(PANEL_DOWN, "DOWN", K::kCommandButton, "__Down", "CallDownJob")));
  c.push_back(Dimmed(C(PANEL_DELETE, "DELETE", K::kCommandButton, "__Remove", "CallDeleteJob")));
  c.push_back(C(PANEL_CAPITOLS, "CAPITOLS", K::kTextBox, "Chapters"));
  // Hidden controls carry an id and a callback like visible ones. This is the only entry in these
  // tables that names CallSalir, so removing it as unused decoration would drop that link.
  c.push_back(Hidden(C(PANEL_SALIR, "SALIR", K::kCommandButton, "", "CallSalir")));
  // The interval is a field that C has no parameter for, so the timer is built as a variable
  // first. It must be set before push_back, which stores a copy.
  ControlDecl timer = C(PANEL_TIMER, "TIMER", K::kTimer, "", "CallTimerStatus");
  timer.timer_interval_s = 1.0;
  c.push_back(timer);
  c.push_back(C(PANEL_BARRA, "BARRA", K::kSlide));
  c.push_back(C(PANEL_ESTAT, "ESTAT", K::kTextMessage));
  c.push_back(C(PANEL_PLAYLIST, "PLAYLIST", K::kTextMessage));
  c.push_back(C(PANEL_INFO, "INFO", K::kTextMessage));
  c.push_back(Hidden(C(PANEL_IMDB, "IMDB", K::kPicture, "", "CallGoImdb")));
  c.push_back(Hidden(C(PANEL_MODE3D, "MODE3D", K::kPictureButton, "", "CallButtonMode3D")));
  return p;
}

// Tune values are strings and crop values are numbers, so code reading these two rings must expect
// different types. Resize and Crop start dimmed, while the tune and the extra parameters can be
// edited at once.
PanelDecl AdvancedPanel() {
  PanelDecl p{P_ADVANCED, "P_ADVANCED", "Advanced Options", "", {}};
  auto& c = p.controls;
  c.push_back(C(P_ADVANCED_APPLY, "APPLY", K::kCommandButton, "__Apply", "CallAdvancedApply"));
  // The value is the tune name itself, and having no tune is the word "none" rather than an empty
  // string. Label and value differ only for film, whose label adds that it is the default.
  c.push_back(WithItems(C(P_ADVANCED_TUNE, "TUNE", K::kRing, "x264 Tune"),
                        {{std::string("none"), "none"},
                         {std::string("film"), "film (default)"},
                         {std::string("animation"), "animation"},
                         {std::string("grain"), "grain"},
                         {std::string("stillimage"), "stillimage"},
                         {std::string("psnr"), "psnr"},
                         {std::string("ssim"), "ssim"},
                         {std::string("fastdecode"), "fastdecode"}}));
  c.push_back(Dimmed(C(P_ADVANCED_RESIZE, "RESIZE", K::kCheckBox, "Resize to 720p")));
  c.push_back(
      C(P_ADVANCED_PARAM, "PARAM", K::kTextBox, "x264 aditional parameters (advanced users)"));
  c.push_back(C(P_ADVANCED_CANCEL, "CANCEL", K::kCommandButton, "__Cancel", "CallAdvancedCancel"));
  // The value is the picture height that remains at a width of 1920, not the number of lines
  // removed: 816 gives 1920 / 816 = 2.35 and leaves out 1080 - 816 = 264 lines. Zero means no
  // cropping and must not be taken as a height. The heights are all multiples of 4, which is why
  // some ratios are only close, such as 1920 / 868 = 2.21 for the 2.20:1 entry.
  c.push_back(Dimmed(WithItems(C(P_ADVANCED_CROP, "CROP", K::kRing, "Crop (MKV output only)"),
                               {{0, "none  (1920 x 1080)"},
                                {1040, "1.85:1  (1920 x 1040)"},
                                {868, "2.20:1 (1920 x 868)"},
                                {816, "2.35:1  (1920 x 816)"},
                                {808, "2.37:1  (1920 x 808)"},
                                {804, "2.39:1  (1920 x 804)"},
                                {800, "2.40:1  (1920 x 800)"}})));
  return p;
}

// The four radio buttons name the same callback, Call3DMode, so the handler has to find out which
// one was chosen. Cancel names CallAdvancedCancel, which AdvancedPanel also uses, so a change to
// that handler affects both panels.
PanelDecl Mode3dPanel() {
  PanelDecl p{MODE3D, "MODE3D", "3D Mode Selection", "", {}};
  auto& c = p.controls;
  c.push_back(C(MODE3D_ACEPTAR, "ACEPTAR", K::kCommandButton, "__Apply", "CallPanel3Daccept"));
  c.push_back(C(MODE3D_2D, "2D", K::kRadioButton, "2D", "Call3DMode"));
  c.push_back(C(MODE3D_SBS, "SBS", K::kRadioButton, "3D SBS  (side-by-side)", "Call3DMode"));
  c.push_back(C(MODE3D_TAB, "TAB", K::kRadioButton, "3D TAB  (top-bottom)", "Call3DMode"));
  c.push_back(C(MODE3D_MVC, "MVC", K::kRadioButton, "3D MVC  (2D+3D .ISO)", "Call3DMode"));
  c.push_back(C(MODE3D_CANCEL, "CANCEL", K::kCommandButton, "__Cancel", "CallAdvancedCancel"));
  c.push_back(C(MODE3D_PICTURE, "PICTURE", K::kPicture));
  c.push_back(WithText(C(MODE3D_TEXTMSG, "TEXTMSG", K::kTextMessage),
                       "This title is a Blu-ray 3D. Choose how to convert it:"));
  c.push_back(C(MODE3D_TEXTMSG_2, "TEXTMSG_2", K::kTextMessage));
  // Adjacent literals join into one string, so the \n marks are what break the lines in the box.
  // The last line has none, which avoids an empty line at the end.
  c.push_back(WithText(C(MODE3D_TEXTBOX, "TEXTBOX", K::kTextBox),
                       "NOTES for 3D SBS/TAB modes:\n"
                       " - You need to have installed AviSynth v2.5.8/2.6.x (32-bit).\n"
                       " - For subtitles .NET Framework 4 is required.\n"
                       " - Minimum OS version required is Windows 7 (32/64-bit)."));
  c.push_back(Hidden(C(MODE3D_MODE, "MODE", K::kNumeric)));
  return p;
}

// Apart from the progress slide, the list and the buttons, this panel has six column headings,
// made in a loop from two parallel arrays.
PanelDecl ScanPanel() {
  PanelDecl p{PAN_SCAN, "PAN_SCAN", "Scan Bitrates", "", {}};
  auto& c = p.controls;
  c.push_back(C(PAN_SCAN_NUM, "NUM", K::kSlide));
  c.push_back(C(PAN_SCAN_CANCEL, "CANCEL", K::kCommandButton, "Cancel __Scan", "CallCancelScan"));
  c.push_back(C(PAN_SCAN_CLOSE, "CLOSE", K::kCommandButton, "__Close", "CallCloseScan"));
  c.push_back(C(PAN_SCAN_CAD, "CAD", K::kTextMessage));
  c.push_back(C(PAN_SCAN_LIST, "LIST", K::kListBox));
  // headings and names go by the same index and must keep six entries each, matching the loop
  // limit below.
  const char* headings[] = {"PID", "Codec", "Language", "Seconds", "Bitrate", "Packets"};
  const char* names[] = {"TEXTMSG",   "TEXTMSG_2", "TEXTMSG_3",
                         "TEXTMSG_4", "TEXTMSG_5", "TEXTMSG_6"};
  for (int i = 0; i < 6; ++i) {
    // Relies on the six heading ids being consecutive in ui/panel_ids.h, in the order of names.
    // For i = 1 the id is PAN_SCAN_TEXTMSG + 1, the constant is TEXTMSG_2 and the text is "Codec";
    // a gap in the numbering would give headings the wrong ids.
    c.push_back(WithText(C(PAN_SCAN_TEXTMSG + i, names[i], K::kTextMessage), headings[i]));
  }
  return p;
}

// The description is split over several text controls, one line each, so changing its wording may
// mean moving words between neighbouring entries.
PanelDecl AboutPanel() {
  PanelDecl p{PANEL_ABOU, "PANEL_ABOU", "About Korvindel", "", {}};
  auto& c = p.controls;
  c.push_back(C(PANEL_ABOU_WEB, "WEB", K::kCommandButton, "__Website", "CallAboutWebpage"));
  c.push_back(C(PANEL_ABOU_CLOSE, "CLOSE", K::kCommandButton, "__Close", "CallAboutClose"));
  c.push_back(C(PANEL_ABOU_PICTURE, "PICTURE", K::kPicture));
  c.push_back(WithText(C(PANEL_ABOU_TEXTMSG, "TEXTMSG", K::kTextMessage), "Korvindel"));
  c.push_back(WithText(C(PANEL_ABOU_TEXTMSG_2, "TEXTMSG_2", K::kTextMessage),
                       "The easiest way to create a AVCHD disc or"));
  c.push_back(WithText(C(PANEL_ABOU_TEXTMSG_3, "TEXTMSG_3", K::kTextMessage),
                       "MKV from a Blu-Ray or MKV."));
  c.push_back(WithText(C(PANEL_ABOU_TEXTMSG_4, "TEXTMSG_4", K::kTextMessage),
                       "Also can convert Blu-Ray 3D to MKV / AVCHD"));
  c.push_back(WithText(C(PANEL_ABOU_TEXTMSG_5, "TEXTMSG_5", K::kTextMessage),
                       "3D side-by-side / top-bottom."));
  // Starts blank, because C gives a text message an empty string and no WithText follows.
  c.push_back(C(PANEL_ABOU_VER, "VER", K::kTextMessage));
  return p;
}

// The list has its own callback for a change of selection, separate from Proceed, so choosing a
// playlist and confirming it are two steps.
PanelDecl MultiPanel() {
  PanelDecl p{PANEL_MULT, "PANEL_MULT", "Playlist Selection", "", {}};
  auto& c = p.controls;
  c.push_back(C(PANEL_MULT_PLAYLIST, "PLAYLIST", K::kListBox,
                "Select the playlist to convert:", "CallPlayListSelect"));
  c.push_back(C(PANEL_MULT_GO, "GO", K::kCommandButton, "__Proceed", "CallPlaylistGo"));
  c.push_back(
      C(PANEL_MULT_CANCEL, "CANCEL", K::kCommandButton, "__Cancel", "CallCancelMultiPlaylist"));
  c.push_back(
      WithText(C(PANEL_MULT_INFO, "INFO", K::kTextMessage),
               "This Blu-Ray seems to contain several versions of the movie or multiangle"));
  // Starts hidden and blank, with no label or callback, so at first the user sees nothing of it.
  c.push_back(Hidden(C(PANEL_MULT_PATH, "PATH", K::kTextMessage)));
  c.push_back(C(PANEL_MULT_M2TS, "M2TS", K::kTextBox, "Associated M2TS files:"));
  return p;
}

// Temp folder, output folder and sound file each pair a string control with a "..." button whose
// callback does the choosing. The string controls have no callback themselves, so typing into one
// triggers nothing named here.
PanelDecl PrefPanel() {
  PanelDecl p{PANEL_PREF, "PANEL_PREF", "Settings", "", {}};
  auto& c = p.controls;
  c.push_back(C(PANEL_PREF_TEMP_FOLDER, "TEMP_FOLDER", K::kString, "Temp Folder"));
  c.push_back(
      C(PANEL_PREF_OPEN_TEMP, "OPEN_TEMP", K::kCommandButton, "...", "CallSelectTempFolder"));
  c.push_back(C(PANEL_PREF_OUT_FOLDER, "OUT_FOLDER", K::kString, "Output Folder"));
  c.push_back(C(PANEL_PREF_OPEN_OUT, "OPEN_OUT", K::kCommandButton, "...", "CallSelectOutFolder"));
  // Both language rings are declared without items, so they are empty until other code fills them.
  c.push_back(C(PANEL_PREF_AUDIO, "AUDIO", K::kRing, "Preferred Audio Language"));
  c.push_back(C(PANEL_PREF_SUBT, "SUBT", K::kRing, "Preferred Subtitle Language"));
  c.push_back(C(PANEL_PREF_FORCED, "FORCED", K::kCheckBox, "Only forced"));
  // Unlike the "Only forced" box above, this one names a callback, so a click on it can act at
  // once instead of waiting for Save.
  c.push_back(
      C(PANEL_PREF_NO_SUBTITLE, "NO_SUBTITLE", K::kCheckBox, "No subtitles", "CallPrefNoSubt"));
  // The values are positions in MainMediaItems, not capacities: 1 means the second entry there,
  // the BD9 size of 8543666176 bytes. Inserting a medium in one list shifts the meaning of the
  // numbers in the other.
  c.push_back(WithItems(C(PANEL_PREF_MEDIA, "MEDIA", K::kRing, "Preferred Media"),
                        {{0, "AVCHD BD5 (4.7 GB)"},
                         {1, "AVCHD BD9 (8.5 GB)"},
                         {2, "AVCHD USB (4.0 GB)"},
                         {3, "AVCHD BD25 (25 GB)"},
                         {4, "AVCHD (custom size)"},
                         {5, "AVCHD (CRF mode)"},
                         {6, "BD-50 (only remux)"},
                         {7, "MKV (CRF mode)"},
                         {8, "MKV (only remux)"}}));
  c.push_back(C(PANEL_PREF_CUSTOM_MEDIA, "CUSTOM_MEDIA", K::kNumeric, "Custom Media Size"));
  c.push_back(
      WithItems(C(PANEL_PREF_PRESETS, "PRESETS", K::kRing, "x264 Preset (speed vs. quality)"),
                PresetItems(true)));
  c.push_back(C(PANEL_PREF_OPEN_CL, "OPEN_CL", K::kCheckBox,
                "Use x264 OpenCL acceleration (requires compatible GPU / driver)"));
  c.push_back(C(PANEL_PREF_NO_WEIGHTP, "NO_WEIGHTP", K::kCheckBox,
                "Disables x264 weightp option (for incompatible / old players)"));
  c.push_back(C(PANEL_PREF_ARCSOFT, "ARCSOFT", K::kCheckBox,
                "Use Arcsoft to decode DTS-HD if it's available (recommended)"));
  c.push_back(C(PANEL_PREF_FLAC, "FLAC", K::kCheckBox, "Default FLAC audio for MKV output"));
  c.push_back(C(PANEL_PREF_DOWN16, "DOWN16", K::kCheckBox, "Downconvert 24 bits audio to 16 bits"));
  c.push_back(
      C(PANEL_PREF_DOWN6, "DOWN6", K::kCheckBox, "Downmix 6.1 or 7.1 channels to 5.1 channels"));
  // The value is the CRF number except for 1, which the label defines as no re-encoding at all.
  // Code that passes the value on as a CRF has to handle 1 first. The values jump from 1 to 16, so
  // value and position differ from the third entry on.
  c.push_back(
      WithItems(C(PANEL_PREF_CRF, "CRF", K::kRing, "Preferred CRF (for MKV/AVCHD crf mode)"),
                {{0, "0 (lossless compression)"},
                 {1, "1 (untouched/only remux)"},
                 {16, "16.0 (high quality)"},
                 {17, "17.0"},
                 {18, "18.0"},
                 {19, "19.0"},
                 {20, "20.0 (default/medium)"},
                 {21, "21.0"},
                 {22, "22.0"},
                 {23, "23.0"},
                 {24, "24.0"},
                 {25, "25.0 (high compression)"}}));
  // The table shape is set through fields that C does not cover, and before push_back copies the
  // declaration. row_labels needs one label per row, so a fourth row means changing table_rows as
  // well.
  ControlDecl subs = C(PANEL_PREF_SUBS, "SUBS", K::kTable);
  subs.table_rows = 3;
  subs.table_columns = 1;
  subs.row_labels = {"Font", "Size", "Color"};
  c.push_back(subs);
  c.push_back(C(PANEL_PREF_FONT, "FONT", K::kCommandButton, "Set __Font", "CallSetFont"));
  c.push_back(C(PANEL_PREF_RESET, "RESET", K::kCommandButton, "Reset __default", "CallResetFont"));
  c.push_back(C(PANEL_PREF_BORDER, "BORDER", K::kNumeric, "Font border"));
  c.push_back(C(PANEL_PREF_OFFSET, "OFFSET", K::kNumeric, "Bottom offset"));
  c.push_back(C(PANEL_PREF_SOUND, "SOUND", K::kString, "Sound to play when finish a job"));
  c.push_back(
      C(PANEL_PREF_OPEN_SOUND, "OPEN_SOUND", K::kCommandButton, "...", "CallSelectSoundFile"));
  c.push_back(C(PANEL_PREF_PLAY_SOUND, "PLAY_SOUND", K::kPictureButton, "", "CallPlaySound"));
  c.push_back(C(PANEL_PREF_SAVE, "SAVE", K::kCommandButton, "__Save", "CallSettingsSave"));
  c.push_back(C(PANEL_PREF_CANCEL, "CANCEL", K::kCommandButton, "__Cancel", "CallSettingsCancel"));
  c.push_back(WithText(C(PANEL_PREF_TEXTMSG, "TEXTMSG", K::kTextMessage),
                       "Subtitles settings for SRT to PGS conversion (convert from MKV only)"));
  return p;
}

// Has a text but no button or callback, so nothing inside the panel can close it; the code that
// shows it must also take it down.
PanelDecl WaitPanel() {
  PanelDecl p{PANEL_WAIT, "PANEL_WAIT", "Please Wait", "", {}};
  p.controls.push_back(WithText(C(PANEL_WAIT_TEXT, "TEXT", K::kTextMessage),
                                "Analyzing BD structure... Please wait..."));
  return p;
}

// parent is the id of the entry that this one hangs under, or 0 for a menu at the top level. The
// list is flat, so these ids alone describe the tree.
MenuItemDecl M(int id, const char* constant, MenuItemKind kind, const char* text, const char* cb,
               int parent) {
  return MenuItemDecl{id, constant, kind, text, cb, parent};
}

// Each parent is pushed before its children, and the entries of one menu stay in their reading
// order. Keep both when adding an item, and give it the parent id of the menu it belongs to.
MenuBarDecl MainMenuBar() {
  using MK = MenuItemKind;
  MenuBarDecl bar{MENUBAR, "MENUBAR", {}};
  auto& m = bar.items;
  m.push_back(M(MENUBAR_FILE, "FILE", MK::kMenu, "__File", "", 0));
  m.push_back(M(MENUBAR_FILE_OPEN_VIDEO, "FILE_OPEN_VIDEO", MK::kItem, "Open __Video file...",
                "CallMenuOpenVideoFile", MENUBAR_FILE));
  m.push_back(M(MENUBAR_FILE_OPEN_BDMV, "FILE_OPEN_BDMV", MK::kItem, "Open __Blu-Ray folder...",
                "CallMenuOpenBDfolder", MENUBAR_FILE));
  m.push_back(M(MENUBAR_FILE_SEPARATOR, "FILE_SEPARATOR", MK::kSeparator, "", "", MENUBAR_FILE));
  m.push_back(M(MENUBAR_FILE_EXIT, "FILE_EXIT", MK::kItem, "__Exit", "CallMenuExit", MENUBAR_FILE));
  m.push_back(M(MENUBAR_OPTIONS, "OPTIONS", MK::kMenu, "__Options", "", 0));
  m.push_back(M(MENUBAR_OPTIONS_SOUND, "OPTIONS_SOUND", MK::kItem, "__Play sound when finish a job",
                "MenuSound", MENUBAR_OPTIONS));
  m.push_back(M(MENUBAR_OPTIONS_SUTDOWN, "OPTIONS_SUTDOWN", MK::kItem,
                "Shut__down computer when finish all jobs", "MenuShutdown", MENUBAR_OPTIONS));
  // Separators have ids of their own, and their numbers do not follow the position: 6 comes before
  // 3 here. Insert a new one by place, not by number.
  m.push_back(M(MENUBAR_OPTIONS_SEPARATOR_6, "OPTIONS_SEPARATOR_6", MK::kSeparator, "", "",
                MENUBAR_OPTIONS));
  m.push_back(M(MENUBAR_OPTIONS_DEBUG, "OPTIONS_DEBUG", MK::kItem, "De__bug mode (show CMD window)",
                "MenuDebug", MENUBAR_OPTIONS));
  m.push_back(M(MENUBAR_OPTIONS_LOG, "OPTIONS_LOG", MK::kItem,
                "Save x264 encode __logs in temp folder", "MenuX264Log", MENUBAR_OPTIONS));
  m.push_back(M(MENUBAR_OPTIONS_SEPARATOR_3, "OPTIONS_SEPARATOR_3", MK::kSeparator, "", "",
                MENUBAR_OPTIONS));
  // Has no callback because it only opens the submenu declared next.
  m.push_back(M(MENUBAR_OPTIONS_SCRAPE, "OPTIONS_SCRAPE", MK::kItem, "Scrape movie titles in IMDb",
                "", MENUBAR_OPTIONS));
  // The submenu is an entry of its own between the item above and the choices. The chain for a
  // choice is OPTIONS, OPTIONS_SCRAPE, OPTIONS_SCRAPE_SUBMENU and then OPTIONS_SCRAPE_1, so the
  // choices must name the submenu as parent and not the item that opens it.
  m.push_back(M(MENUBAR_OPTIONS_SCRAPE_SUBMENU, "OPTIONS_SCRAPE_SUBMENU", MK::kSubmenu, "", "",
                MENUBAR_OPTIONS_SCRAPE));
  const int sub = MENUBAR_OPTIONS_SCRAPE_SUBMENU;
  m.push_back(M(MENUBAR_OPTIONS_SCRAPE_1, "OPTIONS_SCRAPE_1", MK::kItem,
                "Local Title (year) - Original Title", "MenuScrape", sub));
  m.push_back(M(MENUBAR_OPTIONS_SCRAPE_2, "OPTIONS_SCRAPE_2", MK::kItem,
                "Original Title (year) - Local Title", "MenuScrape", sub));
  m.push_back(M(MENUBAR_OPTIONS_SCRAPE_3, "OPTIONS_SCRAPE_3", MK::kItem, "Local Title (year)",
                "MenuScrape", sub));
  m.push_back(M(MENUBAR_OPTIONS_SCRAPE_4, "OPTIONS_SCRAPE_4", MK::kItem, "Original Title (year)",
                "MenuScrape", sub));
  m.push_back(
      M(MENUBAR_OPTIONS_SCRAPE_5, "OPTIONS_SCRAPE_5", MK::kItem, "Local Title", "MenuScrape", sub));
  m.push_back(M(MENUBAR_OPTIONS_SEPARATOR_5, "OPTIONS_SEPARATOR_5", MK::kSeparator, "", "", sub));
  // Switching the lookup off is a choice like the five above and shares their MenuScrape callback,
  // so the handler must tell the six apart by item.
  m.push_back(M(MENUBAR_OPTIONS_SCRAPE_6, "OPTIONS_SCRAPE_6", MK::kItem, "Untouch (disable scrape)",
                "MenuScrape", sub));
  m.push_back(M(MENUBAR_OPTIONS_SEPARATOR_4, "OPTIONS_SEPARATOR_4", MK::kSeparator, "", "",
                MENUBAR_OPTIONS));
  m.push_back(M(MENUBAR_OPTIONS_SETTINGS, "OPTIONS_SETTINGS", MK::kItem, "__Settings...",
                "CallMenuSettings", MENUBAR_OPTIONS));
  m.push_back(M(MENUBAR_HELP, "HELP", MK::kMenu, "__Help", "", 0));
  m.push_back(M(MENUBAR_HELP_WEB, "HELP_WEB", MK::kItem, "__Korvindel Website", "CallMenuWeb",
                MENUBAR_HELP));
  m.push_back(
      M(MENUBAR_HELP_SEPARATOR_2, "HELP_SEPARATOR_2", MK::kSeparator, "", "", MENUBAR_HELP));
  m.push_back(M(MENUBAR_HELP_INTEL, "HELP_INTEL", MK::kItem, "__Intel Media SDK System Analyzer",
                "MenuIntelSDK", MENUBAR_HELP));
  m.push_back(
      M(MENUBAR_HELP_SEPARATOR_7, "HELP_SEPARATOR_7", MK::kSeparator, "", "", MENUBAR_HELP));
  m.push_back(M(MENUBAR_HELP_ABOUT, "HELP_ABOUT", MK::kItem, "__About Korvindel...",
                "CallMenuAbout", MENUBAR_HELP));
  return bar;
}

// Holds a single top-level menu with an empty title; the entries all name it as parent through the
// menu constant. Several actions match buttons of the main panel but use callback names of their
// own, such as CallMenuUP next to CallUpJob.
MenuBarDecl PopupMenuBar() {
  using MK = MenuItemKind;
  MenuBarDecl bar{MENUL, "MENUL", {}};
  auto& m = bar.items;
  const int menu = MENUL_POPUP;
  m.push_back(M(MENUL_POPUP, "POPUP", MK::kMenu, "", "", 0));
  m.push_back(M(MENUL_POPUP_UP, "POPUP_UP", MK::kItem, "Move Up Queue", "CallMenuUP", menu));
  m.push_back(
      M(MENUL_POPUP_DOWN, "POPUP_DOWN", MK::kItem, "Move Down Queue", "CallMenuDOWN", menu));
  m.push_back(M(MENUL_POPUP_SEPARATOR, "POPUP_SEPARATOR", MK::kSeparator, "", "", menu));
  // Removes without touching the source according to its label, while the next entry also deletes
  // the source. The two callbacks must not be swapped.
  m.push_back(M(MENUL_POPUP_DEL, "POPUP_DEL", MK::kItem, "Remove", "MenuDELETE", menu));
  m.push_back(M(MENUL_POPUP_REMOVE, "POPUP_REMOVE", MK::kItem, "Remove and Delete Source",
                "MenuRemoveDelete", menu));
  m.push_back(M(MENUL_POPUP_SEPARATOR_2, "POPUP_SEPARATOR_2", MK::kSeparator, "", "", menu));
  m.push_back(
      M(MENUL_POPUP_OPENS, "POPUP_OPENS", MK::kItem, "Open Source Folder", "MenuOPENSOURCE", menu));
  m.push_back(M(MENUL_POPUP_OPEN, "POPUP_OPEN", MK::kItem, "Open Output Folder", "MenuOPEN", menu));
  m.push_back(M(MENUL_POPUP_SEPARATOR_3, "POPUP_SEPARATOR_3", MK::kSeparator, "", "", menu));
  m.push_back(M(MENUL_POPUP_ERROR, "POPUP_ERROR", MK::kItem, "View Error Log", "MenuERROR", menu));
  return bar;
}

}  // namespace

// The table is a function-local static, built on the first call and only once even if threads race
// for it. Callers get a reference to the shared constant table, so pointers to its elements stay
// valid until the program ends.
const std::vector<PanelDecl>& PanelDeclarations() {
  static const std::vector<PanelDecl> panels = {Mode3dPanel(), AdvancedPanel(), ScanPanel(),
                                                MainPanel(),   AboutPanel(),    MultiPanel(),
                                                PrefPanel(),   WaitPanel()};
  return panels;
}

// Built once on first use in the same way as PanelDeclarations.
const std::vector<MenuBarDecl>& MenuBarDeclarations() {
  static const std::vector<MenuBarDecl> bars = {MainMenuBar(), PopupMenuBar()};
  return bars;
}

// Compares against the panel's own id, not the ids of its controls, and returns null for an
// unknown one, which callers must check. A linear search is enough for eight entries. The pointer
// leads into the static table, so the caller must not free it.
const PanelDecl* FindPanelDecl(int resource) {
  for (const PanelDecl& decl : PanelDeclarations()) {
    if (decl.resource == resource) return &decl;
  }
  return nullptr;
}

// Knows just MENUBAR and MENUL; the id of a menu or item inside a bar gives null.
const MenuBarDecl* FindMenuBarDecl(int resource) {
  for (const MenuBarDecl& decl : MenuBarDeclarations()) {
    if (decl.resource == resource) return &decl;
  }
  return nullptr;
}

// Entries are separated by | and hold one or two language codes, a space and the name in
// parentheses. Where there are two, as in ger/deu, both mean the same language and a match must
// try each; their order varies, as slk/slo shows. The literals join into one string, so each line
// but the last must end with | or two entries would run together. English comes first, and the
// rest go roughly by shown name, so hun stands under Magyar.
const char* const kLanguageList =
    "eng (English)|ara (Arabic)|bel (Belarusan)|ben (Bengali)|bul (Bulgarian)|cat (Català)|"
    "chi/zho (Chinese)|cze/ces (Czech)|dan (Dansk)|ger/deu (Deutsch)|est (Eesti Keel)|"
    "spa (Español)|baq/eus (Euskara)|fil (Filipino)|fre/fra (Français)|glg (Galego)|"
    "gle (Gaeilge)|heb (Hebrew)|hin (Hindi)|hrv (Hrvatski)|ind (Indonesian)|ita (Italiano)|"
    "jpn (Japanese)|kaz (Kazakh)|kor (Korean)|lav (Latvian)|lit (Lithuanian)|hun (Magyar)|"
    "may/zlm (Malay)|mlt (Malti)|gre/ell (Modern Greek)|dut/nld (Nederlands)|nep (Nepali)|"
    "nor (Norsk)|per/fas (Persian)|pol (Polski)|por (Português)|roh (Rumantsch)|"
    "rum/ron (Romanian)|rus (Russian)|srp (Serbian)|slk/slo (Slovak)|slv (Slovenski)|"
    "fin (Suomi)|swe (Svensk)|tha (Thai)|tur (Türkçe)|ukr (Ukrainian)|urd (Urdu)|"
    "vie (Vietnamese)";

// Gives the label as the user should see it: "Scan Bit__rates" becomes "Scan Bitrates". Every __
// pair is dropped, while a single underscore stays.
std::string StripShortcut(const std::string& label) {
  std::string out;
  out.reserve(label.size());
  for (size_t i = 0; i < label.size(); ++i) {
    if (label.compare(i, 2, "__") == 0) {
      // Steps over the second underscore; the loop's own increment has already accounted for the
      // first.
      ++i;
      continue;
    }
    out.push_back(label[i]);
  }
  return out;
}

// Returns the character after the first __, in the case the label has: "Scan Bit__rates" gives r
// and "__Apply" gives A. A caller that compares it with a key must allow for case.
char ShortcutLetter(const std::string& label) {
  const auto at = label.find("__");
  // Zero means no shortcut, either because there is no marker or because the label ends right
  // after it, where there is no character left to read.
  if (at == std::string::npos || at + 2 >= label.size()) return 0;
  return label[at + 2];
}

}  // namespace korvindel::ui
