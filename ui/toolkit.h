// The headless panel toolkit: panels and menu bars built from the declarations, controls
// addressed by (panel handle, control constant), callbacks bound by name, timers, the pop-up
// service, and a queue through which worker threads hand work to the GUI thread.
//
// Everything here except Post() runs on the GUI thread. The Qt front end observes the model
// (ModelObserver) and mirrors it in widgets; korvindel-cli and the tests drive it directly.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "ui/panel_declarations.h"
#include "ui/panel_ids.h"
#include "ui/popups.h"

namespace korvindel::ui {

enum class Event {
  kInvalid = 0,
  kCommit,        // button pressed, ring choice made, edit finished
  kValueChanged,  // every change of a value while editing, selection change in a list/tree
  kLeftClick,
  kRightClick,
  kTimerTick,
  kClose,          // the window manager's close button of a panel
  kSystemMessage,  // a routed system message (main panel callback); data1/data2/data3
};

// Extra data of an event: for kSystemMessage the message number and its two parameters; for a
// click the position; for kValueChanged on a list/tree the new index.
struct EventData {
  int data1 = 0;
  int data2 = 0;
  int data3 = 0;
};

// panel: the panel handle (for menu callbacks the menu-bar handle); control: the control or
// menu item id (0 for a panel callback).
using Callback = std::function<void(int panel, int control, Event event, const EventData& data)>;

// A colour as 0xRRGGBB, as the toolkit's attributes take it.
inline constexpr int kDefaultColor = -1;

struct Item {
  std::string label;
  Value value;
  int parent = -1;            // trees: index of the parent item, −1 for top level
  int color = kDefaultColor;  // label colour
  bool collapsed = false;
};

struct Cell {
  std::string text;
  int background = kDefaultColor;
};

struct Control {
  int id = 0;
  std::string constant;
  ControlKind kind = ControlKind::kInvalid;
  std::string label;
  std::string callback_name;
  bool dimmed = false;
  bool visible = true;
  int text_color = kDefaultColor;
  Value value = 0;          // controls without items; for rings/lists/trees see index
  int index = -1;           // selected item of a ring/list/tree, −1 for none
  double maximum = 1000.0;  // slides
  std::vector<Item> items;
  int rows = 0;
  int columns = 0;
  std::vector<std::string> row_labels;
  std::vector<Cell> cells;  // row-major
  double interval_s = 0.0;  // timers
  bool timer_enabled = false;
  std::chrono::steady_clock::time_point next_due{};
};

struct Panel {
  int handle = 0;
  int resource = 0;
  int parent = 0;  // parent panel handle, 0 for a top-level panel
  std::string constant;
  std::string title;
  std::string callback_name;
  bool visible = false;
  bool popup = false;      // shown as a modal pop-up
  int menubar = 0;         // menu-bar handle attached to the panel
  int show_state = 1;      // as the window placement reports it: 1 normal, 2 minimised, 3 maximised
  int active_control = 0;  // the control given the keyboard focus last, 0 for none
  std::vector<Control> controls;
};

struct MenuItem {
  int id = 0;
  std::string constant;
  MenuItemKind kind = MenuItemKind::kItem;
  std::string text;
  std::string callback_name;
  int parent = 0;
  bool checked = false;
  bool dimmed = false;
};

struct MenuBar {
  int handle = 0;
  int resource = 0;
  int panel = 0;
  std::string constant;
  std::vector<MenuItem> items;
};

// What changed, for observers.
enum class Change {
  kValue,
  kIndex,
  kItems,
  kLabel,
  kDimmed,
  kVisible,
  kTextColor,
  kCells,
  kTimer,
  kMaximum,
  kFocus,  // the control was made the panel's active one
};

class ModelObserver {
 public:
  virtual ~ModelObserver() = default;
  virtual void PanelLoaded(int /*panel*/) {}
  virtual void PanelDiscarded(int /*panel*/) {}
  virtual void PanelShown(int /*panel*/) {}
  virtual void PanelHidden(int /*panel*/) {}
  virtual void PanelTitleChanged(int /*panel*/) {}
  virtual void ControlChanged(int /*panel*/, int /*control*/, Change /*what*/) {}
  virtual void MenuItemChanged(int /*menubar*/, int /*item*/) {}
  virtual void QuitRequested() {}
  virtual void WaitCursorChanged(bool /*busy*/) {}
  virtual void NotifyIconChanged() {}
  // Called from any thread after Post(); the front end schedules DrainPosted() on its loop.
  virtual void WorkPosted() {}
};

class Toolkit {
 public:
  Toolkit();
  ~Toolkit();
  Toolkit(const Toolkit&) = delete;
  Toolkit& operator=(const Toolkit&) = delete;

  // --- Callbacks, bound by name when a panel or menu bar is loaded.
  void RegisterCallback(const std::string& name, Callback fn);
  bool HasCallback(const std::string& name) const;

  // --- Panels. LoadPanel returns a new handle (> 0) or 0 for an unknown resource.
  int LoadPanel(int parent, int resource);
  void DiscardPanel(int panel);
  void DisplayPanel(int panel);
  void HidePanel(int panel);
  void InstallPopup(int panel);  // show as modal pop-up; returns at once
  void RemovePopup(int panel);   // hide the pop-up (the panel stays loaded)
  bool IsLoaded(int panel) const;
  Panel* FindPanel(int panel);
  const Panel* FindPanel(int panel) const;
  // The handle of the newest loaded panel of a resource, or 0.
  int FindLoadedPanel(int resource) const;
  std::vector<int> LoadedPanels() const;
  void SetPanelTitle(int panel, const std::string& title);
  std::string PanelTitle(int panel) const;
  // The window's show state, kept up to date by the front end.
  void SetPanelShowState(int panel, int state);
  int PanelShowState(int panel) const;

  // --- Control values. Rings, lists and trees: SetCtrlVal selects the first item with that
  // value; GetCtrlVal gives the selected item's value. Text boxes: the whole text.
  void SetCtrlVal(int panel, int control, const Value& value);
  Value GetCtrlVal(int panel, int control) const;
  int GetInt(int panel, int control) const;
  double GetDouble(int panel, int control) const;
  std::string GetString(int panel, int control) const;
  void SetCtrlIndex(int panel, int control, int index);
  int GetCtrlIndex(int panel, int control) const;
  void AppendText(int panel, int control, const std::string& text);  // text boxes

  // --- Attributes.
  void SetLabel(int panel, int control, const std::string& label);
  std::string GetLabel(int panel, int control) const;
  void SetDimmed(int panel, int control, bool dimmed);
  bool IsDimmed(int panel, int control) const;
  void SetVisible(int panel, int control, bool visible);
  bool IsVisible(int panel, int control) const;
  void SetTextColor(int panel, int control, int rgb);
  int GetTextColor(int panel, int control) const;
  void SetMaximum(int panel, int control, double maximum);  // slides
  // Gives the control the keyboard focus.
  void SetActiveCtrl(int panel, int control);
  int GetActiveCtrl(int panel) const;

  // --- Ring, list and tree items. index −1 on insert appends.
  int InsertItem(int panel, int control, int index, const std::string& label, const Value& value,
                 int parent = -1);
  void ReplaceItem(int panel, int control, int index, const std::string& label, const Value& value);
  void DeleteItems(int panel, int control, int index, int count);  // count −1: to the end
  void ClearItems(int panel, int control);
  int ItemCount(int panel, int control) const;
  std::string ItemLabel(int panel, int control, int index) const;
  Value ItemValue(int panel, int control, int index) const;
  void SetItemValue(int panel, int control, int index, const Value& value);
  void SetItemLabel(int panel, int control, int index, const std::string& label);
  void SetItemColor(int panel, int control, int index, int rgb);
  int ItemColor(int panel, int control, int index) const;
  void SetItemCollapsed(int panel, int control, int index, bool collapsed);
  bool ItemCollapsed(int panel, int control, int index) const;
  int ItemParent(int panel, int control, int index) const;
  // Index of the first item whose value equals value, or −1.
  int FindItemByValue(int panel, int control, const Value& value) const;

  // --- Tables (row, column from 0).
  void SetCell(int panel, int control, int row, int column, const std::string& text);
  std::string GetCell(int panel, int control, int row, int column) const;
  void SetCellBackground(int panel, int control, int row, int column, int rgb);
  int GetCellBackground(int panel, int control, int row, int column) const;

  // --- Timers (timer controls).
  void SetTimerEnabled(int panel, int control, bool enabled);
  bool TimerEnabled(int panel, int control) const;
  void SetTimerInterval(int panel, int control, double seconds);
  double TimerInterval(int panel, int control) const;
  // Fires one tick of a timer control at once (tests, and the loop when due).
  void TickTimer(int panel, int control);
  // Plain repeating timers that belong to no control (the banner timer). Returns an id.
  int AddTimer(std::chrono::milliseconds interval, std::function<void()> fn);
  void RemoveTimer(int id);

  // --- Menu bars.
  int LoadMenuBar(int panel, int resource);  // panel 0: a stand-alone (pop-up) menu bar
  void DiscardMenuBar(int menubar);
  int MenuBarOf(int panel) const;
  MenuBar* FindMenuBar(int menubar);
  const MenuBar* FindMenuBar(int menubar) const;
  void SetMenuChecked(int menubar, int item, bool checked);
  bool MenuChecked(int menubar, int item) const;
  void SetMenuDimmed(int menubar, int item, bool dimmed);
  bool MenuDimmed(int menubar, int item) const;
  // Shows a menu of a menu bar as a pop-up over the panel; the chosen item id (0 for none)
  // comes from the pop-up service. The chosen item's callback is not called here: the caller
  // acts on the returned id, as with the toolkit's pop-up menus.
  int RunPopupMenu(int menubar, int menu, int panel);

  // --- Events. Calls the control's callback (or the panel's for control 0) with the event.
  // A dimmed control, like a dimmed menu item, delivers nothing (timer ticks excepted).
  void FireControl(int panel, int control, Event event, EventData data = {});
  void FirePanel(int panel, Event event, EventData data = {});
  void FireMenu(int menubar, int item);

  // --- The wait cursor, shown while the GUI thread is busy (a tool run during analysis).
  void SetWaitCursor(bool busy);
  bool WaitCursor() const { return wait_cursor_; }

  // --- The notification-area icon with a balloon message. Clicks on it come back to the
  // owning panel's callback as system message 1025 with parameters (1, 514) for the left
  // button and (1, 1029) for the balloon.
  struct NotifyIcon {
    bool shown = false;
    int panel = 0;
    std::string tooltip;
    std::string balloon_title;
    std::string balloon_text;
  };
  void ShowNotifyIcon(int panel, const std::string& tooltip, const std::string& balloon_title,
                      const std::string& balloon_text);
  void RemoveNotifyIcon();
  const NotifyIcon& notify_icon() const { return notify_icon_; }

  // --- Pop-ups.
  void SetPopups(Popups* popups);  // not owned; default: a ScriptedPopups without answers
  Popups& popups();

  // --- Cross-thread work and the loop.
  // Any thread: queue fn to run on the GUI thread.
  void Post(std::function<void()> fn);
  // GUI thread: run everything posted so far; returns the number of functions run.
  int DrainPosted();
  // GUI thread: tick every due timer; returns the time until the next one is due.
  std::chrono::milliseconds ServiceTimers(std::chrono::steady_clock::time_point now);
  // Runs posted work and timers until QuitUserInterface; the headless event loop.
  void RunUserInterface();
  // As RunUserInterface, returning when done() is true or after timeout.
  bool RunUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout);
  void QuitUserInterface();
  bool QuitRequested() const { return quit_; }
  void ClearQuit() { quit_ = false; }

  void AddObserver(ModelObserver* observer);
  void RemoveObserver(ModelObserver* observer);

  // Drops every panel, menu bar, timer and posted function (tests).
  void Reset();

 private:
  Control* Find(int panel, int control);
  const Control* Find(int panel, int control) const;
  void Notify(int panel, int control, Change what);
  Callback BoundCallback(const std::string& name) const;

  std::map<std::string, Callback> callbacks_;
  std::map<int, Panel> panels_;
  std::map<int, MenuBar> menubars_;
  int next_handle_ = 1;
  struct PlainTimer {
    std::chrono::milliseconds interval{};
    std::chrono::steady_clock::time_point next_due{};
    std::function<void()> fn;
  };
  std::map<int, PlainTimer> plain_timers_;
  int next_timer_id_ = 1;
  std::vector<ModelObserver*> observers_;
  std::unique_ptr<ScriptedPopups> default_popups_;
  Popups* popups_ = nullptr;
  bool quit_ = false;
  bool wait_cursor_ = false;
  NotifyIcon notify_icon_;

  std::mutex posted_mutex_;
  std::condition_variable posted_cv_;
  std::vector<std::function<void()>> posted_;
};

// The process-wide toolkit of the running program.
Toolkit& Ui();

}  // namespace korvindel::ui
