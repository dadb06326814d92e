// Panel, control and menu constants of the user-interface declarations. The numbers are the
// ones the code addresses controls by; panel constants are resource numbers.
#pragma once

namespace korvindel::ui {

// Panels (resource numbers).
inline constexpr int MODE3D = 1;
// Panels and menu bars are numbered separately, each from 1: MODE3D and MENUBAR are both 1. A
// resource number therefore means something only together with its kind, and FindPanelDecl() and
// FindMenuBarDecl() each take their own.
inline constexpr int P_ADVANCED = 2;
inline constexpr int PAN_SCAN = 3;
// The prefix PANEL_ does not tell a panel from a control. It begins the names of four other panels
// below as well as those of this panel's own controls: PANEL_WAIT (8) is a panel, PANEL_SCAN (8) a
// control. Both are plain int, so the compiler accepts one in place of the other.
inline constexpr int PANEL = 4;
inline constexpr int PANEL_ABOU = 5;
inline constexpr int PANEL_MULT = 6;
inline constexpr int PANEL_PREF = 7;
inline constexpr int PANEL_WAIT = 8;

// Main panel PANEL.
inline constexpr int PANEL_OPEN_BDMV = 2;
// Control ids start at 2 in every panel and are unique only within it. The value 3 is PANEL_OPEN
// here, P_ADVANCED_TUNE in P_ADVANCED and MODE3D_2D in MODE3D, so an id has to be kept together
// with its panel.
inline constexpr int PANEL_OPEN = 3;
inline constexpr int PANEL_SOURCE = 4;
inline constexpr int PANEL_S_VIDEO = 5;
inline constexpr int PANEL_S_AUDIO = 6;
inline constexpr int PANEL_S_SUB = 7;
inline constexpr int PANEL_SCAN = 8;
inline constexpr int PANEL_ADVANCED = 9;
inline constexpr int PANEL_AUDIO = 10;
inline constexpr int PANEL_SUBT = 11;
inline constexpr int PANEL_MEDIA = 12;
inline constexpr int PANEL_BITRATE = 13;
inline constexpr int PANEL_PRESETS = 14;
inline constexpr int PANEL_OUT = 15;
inline constexpr int PANEL_ADD = 16;
inline constexpr int PANEL_GO = 17;
inline constexpr int PANEL_CANCELAR = 18;
inline constexpr int PANEL_CLEAR = 19;
inline constexpr int PANEL_COLA2 = 20;
inline constexpr int PANEL_UP = 21;
inline constexpr int PANEL_DOWN = 22;
inline constexpr int PANEL_DELETE = 23;
inline constexpr int PANEL_CAPITOLS = 24;
inline constexpr int PANEL_SALIR = 25;
inline constexpr int PANEL_TIMER = 26;
inline constexpr int PANEL_BARRA = 27;
inline constexpr int PANEL_ESTAT = 28;
inline constexpr int PANEL_PLAYLIST = 29;
inline constexpr int PANEL_INFO = 30;
inline constexpr int PANEL_IMDB = 31;
// A control of the main panel, not the panel MODE3D, which is resource 1. PANEL_ADVANCED (9) and
// the panel P_ADVANCED (2) form the same kind of pair.
inline constexpr int PANEL_MODE3D = 32;

// Advanced options P_ADVANCED.
inline constexpr int P_ADVANCED_APPLY = 2;
inline constexpr int P_ADVANCED_TUNE = 3;
inline constexpr int P_ADVANCED_RESIZE = 4;
inline constexpr int P_ADVANCED_PARAM = 5;
inline constexpr int P_ADVANCED_CANCEL = 6;
inline constexpr int P_ADVANCED_CROP = 7;

// 3D mode selection MODE3D.
inline constexpr int MODE3D_ACEPTAR = 2;
inline constexpr int MODE3D_2D = 3;
inline constexpr int MODE3D_SBS = 4;
inline constexpr int MODE3D_TAB = 5;
inline constexpr int MODE3D_MVC = 6;
inline constexpr int MODE3D_CANCEL = 7;
inline constexpr int MODE3D_PICTURE = 8;
inline constexpr int MODE3D_TEXTMSG = 9;
inline constexpr int MODE3D_TEXTMSG_2 = 10;
inline constexpr int MODE3D_TEXTBOX = 11;
inline constexpr int MODE3D_MODE = 12;

// Scan window PAN_SCAN.
inline constexpr int PAN_SCAN_NUM = 2;
inline constexpr int PAN_SCAN_CANCEL = 3;
inline constexpr int PAN_SCAN_CLOSE = 4;
inline constexpr int PAN_SCAN_CAD = 5;
inline constexpr int PAN_SCAN_LIST = 6;
inline constexpr int PAN_SCAN_TEXTMSG = 7;
// The first text message has no digit in its name, so this is the second of six. Here the id is
// the digit plus 6, which makes PAN_SCAN_TEXTMSG_6 number 12; in PANEL_ABOU it is the digit plus
// 4.
inline constexpr int PAN_SCAN_TEXTMSG_2 = 8;
inline constexpr int PAN_SCAN_TEXTMSG_3 = 9;
inline constexpr int PAN_SCAN_TEXTMSG_4 = 10;
inline constexpr int PAN_SCAN_TEXTMSG_5 = 11;
inline constexpr int PAN_SCAN_TEXTMSG_6 = 12;

// About panel PANEL_ABOU.
inline constexpr int PANEL_ABOU_WEB = 2;
inline constexpr int PANEL_ABOU_CLOSE = 3;
inline constexpr int PANEL_ABOU_PICTURE = 4;
inline constexpr int PANEL_ABOU_TEXTMSG = 5;
inline constexpr int PANEL_ABOU_TEXTMSG_2 = 6;
inline constexpr int PANEL_ABOU_TEXTMSG_3 = 7;
inline constexpr int PANEL_ABOU_TEXTMSG_4 = 8;
inline constexpr int PANEL_ABOU_TEXTMSG_5 = 9;
inline constexpr int PANEL_ABOU_VER = 10;

// Playlist selection PANEL_MULT.
inline constexpr int PANEL_MULT_PLAYLIST = 2;
// Several endings recur on the main panel with other numbers: PANEL_MULT_PLAYLIST is 2 but
// PANEL_PLAYLIST is 29, and PANEL_MULT_INFO is 5 but PANEL_INFO is 30.
inline constexpr int PANEL_MULT_GO = 3;
inline constexpr int PANEL_MULT_CANCEL = 4;
inline constexpr int PANEL_MULT_INFO = 5;
inline constexpr int PANEL_MULT_PATH = 6;
inline constexpr int PANEL_MULT_M2TS = 7;

// Settings PANEL_PREF.
inline constexpr int PANEL_PREF_TEMP_FOLDER = 2;
inline constexpr int PANEL_PREF_OPEN_TEMP = 3;
inline constexpr int PANEL_PREF_OUT_FOLDER = 4;
inline constexpr int PANEL_PREF_OPEN_OUT = 5;
inline constexpr int PANEL_PREF_AUDIO = 6;
inline constexpr int PANEL_PREF_SUBT = 7;
inline constexpr int PANEL_PREF_FORCED = 8;
inline constexpr int PANEL_PREF_NO_SUBTITLE = 9;
// Leaving out or adding PREF still compiles but addresses another control: this 10 is PANEL_AUDIO
// on the main panel, where PANEL_MEDIA is 12.
inline constexpr int PANEL_PREF_MEDIA = 10;
inline constexpr int PANEL_PREF_CUSTOM_MEDIA = 11;
inline constexpr int PANEL_PREF_PRESETS = 12;
inline constexpr int PANEL_PREF_OPEN_CL = 13;
inline constexpr int PANEL_PREF_NO_WEIGHTP = 14;
inline constexpr int PANEL_PREF_ARCSOFT = 15;
inline constexpr int PANEL_PREF_FLAC = 16;
inline constexpr int PANEL_PREF_DOWN16 = 17;
inline constexpr int PANEL_PREF_DOWN6 = 18;
inline constexpr int PANEL_PREF_CRF = 19;
inline constexpr int PANEL_PREF_SUBS = 20;
inline constexpr int PANEL_PREF_FONT = 21;
inline constexpr int PANEL_PREF_RESET = 22;
inline constexpr int PANEL_PREF_BORDER = 23;
inline constexpr int PANEL_PREF_OFFSET = 24;
inline constexpr int PANEL_PREF_SOUND = 25;
inline constexpr int PANEL_PREF_OPEN_SOUND = 26;
inline constexpr int PANEL_PREF_PLAY_SOUND = 27;
inline constexpr int PANEL_PREF_SAVE = 28;
inline constexpr int PANEL_PREF_CANCEL = 29;
inline constexpr int PANEL_PREF_TEXTMSG = 30;

// Please-wait panel PANEL_WAIT.
inline constexpr int PANEL_WAIT_TEXT = 2;

// Menu bar MENUBAR of the main panel: numbered through the bar starting with FILE = 2.
inline constexpr int MENUBAR = 1;  // resource number of the menu bar
// Each menu is followed by its entries before the next menu begins: FILE is 2, its entries 3 to 6,
// then OPTIONS is 7. An entry inserted in the middle moves every later number. Parent 0 in
// MenuItemDecl stands for the bar itself, so no entry may be numbered 0.
inline constexpr int MENUBAR_FILE = 2;
inline constexpr int MENUBAR_FILE_OPEN_VIDEO = 3;
inline constexpr int MENUBAR_FILE_OPEN_BDMV = 4;
// Separators use up an id like any other entry, which is why EXIT is 6 and not 5.
inline constexpr int MENUBAR_FILE_SEPARATOR = 5;
inline constexpr int MENUBAR_FILE_EXIT = 6;
inline constexpr int MENUBAR_OPTIONS = 7;
inline constexpr int MENUBAR_OPTIONS_SOUND = 8;
inline constexpr int MENUBAR_OPTIONS_SUTDOWN = 9;
// The digits in the separator names do not follow their position: in this menu they run 6, 3, 5, 4
// for ids 10, 13, 21 and 23.
inline constexpr int MENUBAR_OPTIONS_SEPARATOR_6 = 10;
inline constexpr int MENUBAR_OPTIONS_DEBUG = 11;
inline constexpr int MENUBAR_OPTIONS_LOG = 12;
inline constexpr int MENUBAR_OPTIONS_SEPARATOR_3 = 13;
inline constexpr int MENUBAR_OPTIONS_SCRAPE = 14;
inline constexpr int MENUBAR_OPTIONS_SCRAPE_SUBMENU = 15;
inline constexpr int MENUBAR_OPTIONS_SCRAPE_1 = 16;
inline constexpr int MENUBAR_OPTIONS_SCRAPE_2 = 17;
inline constexpr int MENUBAR_OPTIONS_SCRAPE_3 = 18;
inline constexpr int MENUBAR_OPTIONS_SCRAPE_4 = 19;
inline constexpr int MENUBAR_OPTIONS_SCRAPE_5 = 20;
inline constexpr int MENUBAR_OPTIONS_SEPARATOR_5 = 21;
// SCRAPE_1 to SCRAPE_5 are 15 plus their digit, but a separator takes 21, so this one is 22.
// Working out the digit as id minus 15 would give 7 here.
inline constexpr int MENUBAR_OPTIONS_SCRAPE_6 = 22;
inline constexpr int MENUBAR_OPTIONS_SEPARATOR_4 = 23;
inline constexpr int MENUBAR_OPTIONS_SETTINGS = 24;
// The count carries on from the last OPTIONS entry instead of restarting, so an id alone
// identifies an entry within this bar.
inline constexpr int MENUBAR_HELP = 25;
inline constexpr int MENUBAR_HELP_WEB = 26;
inline constexpr int MENUBAR_HELP_SEPARATOR_2 = 27;
inline constexpr int MENUBAR_HELP_INTEL = 28;
inline constexpr int MENUBAR_HELP_SEPARATOR_7 = 29;
inline constexpr int MENUBAR_HELP_ABOUT = 30;

// Pop-up menu bar MENUL of the queue view.
inline constexpr int MENUL = 2;  // resource number of the menu bar
// Equal to MENUL only by value: one is the bar's resource number, the other an entry in it.
// Numbering starts again at 2 for this bar, so 3 is MENUL_POPUP_UP here but
// MENUBAR_FILE_OPEN_VIDEO in MENUBAR.
inline constexpr int MENUL_POPUP = 2;
inline constexpr int MENUL_POPUP_UP = 3;
inline constexpr int MENUL_POPUP_DOWN = 4;
inline constexpr int MENUL_POPUP_SEPARATOR = 5;
inline constexpr int MENUL_POPUP_DEL = 6;
inline constexpr int MENUL_POPUP_REMOVE = 7;
inline constexpr int MENUL_POPUP_SEPARATOR_2 = 8;
inline constexpr int MENUL_POPUP_OPENS = 9;
inline constexpr int MENUL_POPUP_OPEN = 10;
inline constexpr int MENUL_POPUP_SEPARATOR_3 = 11;
inline constexpr int MENUL_POPUP_ERROR = 12;

}  // namespace korvindel::ui
