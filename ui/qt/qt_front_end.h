// The Qt 6 Widgets front end: renders every panel and menu bar of the toolkit model as
// windows and widgets, keeps both in step, and turns user actions into the same callbacks the
// headless front end fires. It never owns program state: the model does.
#pragma once

#include <QObject>
#include <QPointer>
#include <QTimer>
#include <map>
#include <set>
#include <utility>
#include <vector>

#include "ui/toolkit.h"

class QAction;
class QButtonGroup;
class QLabel;
class QMenu;
class QSystemTrayIcon;
class QTreeWidgetItem;
class QWidget;

namespace korvindel::ui::qt {

// The widgets of one control: the widget itself and, for labelled kinds, its caption.
struct ControlView {
  QPointer<QWidget> widget;
  QPointer<QLabel> caption;
  std::vector<QTreeWidgetItem*> items;  // lists and trees: model index → widget item
};

struct PanelView {
  QPointer<QWidget> window;
  std::map<int, ControlView> controls;
  std::map<int, QAction*> actions;  // menu item id → action
  int menubar = 0;
};

class QtFrontEnd : public QObject, public ModelObserver {
  Q_OBJECT

 public:
  explicit QtFrontEnd(Toolkit& toolkit, QObject* parent = nullptr);
  ~QtFrontEnd() override;

  QWidget* WindowOf(int panel) const;
  QWidget* WidgetOf(int panel, int control) const;
  QLabel* CaptionOf(int panel, int control) const;
  QAction* ActionOf(int panel, int item) const;
  // The balloon drawn in place of the tray's where the session has no tray (null when none).
  QWidget* BalloonWindow() const;
  // Applies item changes that are coalesced until the event loop runs (tests call it directly).
  void FlushPending();

  // ModelObserver.
  void PanelLoaded(int panel) override;
  void PanelDiscarded(int panel) override;
  void PanelShown(int panel) override;
  void PanelHidden(int panel) override;
  void PanelTitleChanged(int panel) override;
  void ControlChanged(int panel, int control, Change what) override;
  void MenuItemChanged(int menubar, int item) override;
  void QuitRequested() override;
  void WaitCursorChanged(bool busy) override;
  void NotifyIconChanged() override;
  void WorkPosted() override;

  // Called by the windows.
  void UserCommit(int panel, int control, Event event, EventData data = {});
  void WindowCloseRequested(int panel);
  void WindowActivated(int panel, bool active);
  void WindowStateChanged(int panel, int show_state);

 private:
  void Pump();
  void BuildMenuBar(int panel, int menubar);
  void Sync(int panel, int control, Change what);
  void SyncItems(int panel, int control);
  void SyncAll(int panel);
  void ConnectControl(int panel, const Control& control, ControlView& view);
  PanelView* ViewOf(int panel);
  int PanelOfMenuBar(int menubar) const;

  Toolkit& tk_;
  std::map<int, PanelView> views_;
  std::set<std::pair<int, int>> pending_items_;
  bool flush_scheduled_ = false;
  int syncing_ = 0;  // >0 while widgets are set from the model: their signals are not user acts
  QTimer pump_;
  QSystemTrayIcon* tray_ = nullptr;
  QPointer<QWidget> balloon_;
};

// "Open __BD Folder" → "Open &BD Folder" (a literal "&" doubled).
QString MnemonicText(const std::string& label);
// The toolkit's 0xRRGGBB as a colour; kDefaultColor gives an invalid colour.
QColor ToQColor(int rgb);

}  // namespace korvindel::ui::qt
