// The user-interface declarations: every panel with its controls and every menu bar with its
// items, as data. The toolkit builds panels and menu bars from these tables, so the inventory
// lives in one place and both front ends show the same thing.
#pragma once

#include <string>
#include <variant>
#include <vector>

namespace korvindel::ui {

enum class ControlKind {
  kInvalid = 0,
  kCommandButton,
  kPictureButton,
  kString,   // one-line text entry
  kNumeric,  // integer entry
  kRing,     // drop-down choice; each item has a label and a value
  kTextBox,  // multi-line text
  kListBox,
  kTree,
  kTable,
  kCheckBox,
  kRadioButton,
  kTimer,
  kSlide,        // progress bar / gauge
  kTextMessage,  // a label
  kPicture,
};

// A control or item value: integers, doubles (ring capacities) or texts (preset names).
using Value = std::variant<int, double, std::string>;

struct ItemDecl {
  Value value;
  std::string label;
};

struct ControlDecl {
  int id = 0;
  std::string constant;  // without the panel prefix, e.g. "OPEN_BDMV"
  ControlKind kind = ControlKind::kInvalid;
  std::string label;     // "__" marks the shortcut letter
  std::string callback;  // name bound to a registered function; empty for none
  bool dimmed = false;
  bool hidden = false;
  Value initial = 0;  // value of a control without items; a ring's initial value is item 0's
  std::vector<ItemDecl> items;
  int table_rows = 0;  // tables only
  int table_columns = 0;
  std::vector<std::string> row_labels;
  double timer_interval_s = 0.0;  // timers only
  bool timer_enabled = false;
};

struct PanelDecl {
  int resource = 0;  // the panel constant, e.g. PANEL_PREF
  std::string constant;
  std::string title;
  std::string callback;  // panel callback, e.g. "MainPanelCallback"
  std::vector<ControlDecl> controls;
};

enum class MenuItemKind { kMenu, kItem, kSeparator, kSubmenu };

struct MenuItemDecl {
  int id = 0;
  std::string constant;  // without the bar prefix, e.g. "FILE_OPEN_VIDEO"
  MenuItemKind kind = MenuItemKind::kItem;
  std::string text;
  std::string callback;
  int parent = 0;  // id of the menu or submenu holding it; 0 for the bar's own menus
};

struct MenuBarDecl {
  int resource = 0;
  std::string constant;
  std::vector<MenuItemDecl> items;  // in declaration order
};

const std::vector<PanelDecl>& PanelDeclarations();
const std::vector<MenuBarDecl>& MenuBarDeclarations();
const PanelDecl* FindPanelDecl(int resource);
const MenuBarDecl* FindMenuBarDecl(int resource);

// The 50-entry preferred-language list of the Settings dialog, "|"-separated.
extern const char* const kLanguageList;

// The label with the shortcut marker removed ("Open __BD Folder" → "Open BD Folder"), and the
// shortcut letter, or 0.
std::string StripShortcut(const std::string& label);
char ShortcutLetter(const std::string& label);

}  // namespace korvindel::ui
