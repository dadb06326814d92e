/*
 * Mirrors the toolkit's model of panels, controls and menus in Qt widgets and reports the user's
 * actions back to it. Loading a panel creates its widgets, connects them, lays them out and then
 * copies the whole state; later changes arrive one aspect at a time through Sync. In the other
 * direction, widget signals store the new value in the model first and then fire the event, so
 * handlers read current values. The counter syncing_ is above zero while the program writes to
 * widgets, and handlers of signals that such writes also trigger return early. List contents are
 * gathered in pending_items_ and rebuilt together, unless an index change or a panel being shown
 * needs them sooner.
 */
#include "ui/qt/qt_front_end.h"

#include <QAction>
#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QSystemTrayIcon>
#include <QTableWidget>
#include <QToolButton>
#include <QTreeWidget>

#include "ui/qt/notify_balloon.h"
#include "ui/qt/panel_layouts.h"
#include "ui/qt/panel_windows.h"

namespace korvindel::ui::qt {
namespace {

QString Q(const std::string& s) {
  return QString::fromStdString(s);
}

// Doubles are written with up to 15 significant digits and no trailing zeros, so 0.5 gives "0.5"
// and 3.0 gives "3".
QString ValueText(const Value& v) {
  if (const std::string* s = std::get_if<std::string>(&v)) return Q(*s);
  if (const int* i = std::get_if<int>(&v)) return QString::number(*i);
  return QString::number(std::get<double>(v), 'g', 15);
}

// Doubles lose their fraction, so 2.9 gives 2. Strings are read up to the first character that is
// no digit: "12 MB" gives 12, and text without a leading number gives 0.
int ValueInt(const Value& v) {
  if (const int* i = std::get_if<int>(&v)) return *i;
  if (const double* d = std::get_if<double>(&v)) return static_cast<int>(*d);
  return std::atoi(std::get<std::string>(v).c_str());
}

// Pictures report a left click as the toolkit's click event.
class ClickFilter : public QObject {
 public:
  ClickFilter(QtFrontEnd& fe, int panel, int control, QObject* parent)
      : QObject(parent), fe_(fe), panel_(panel), control_(control) {}

 protected:
  // QLabel has no click signal, so the release of the left button is caught here. Returning true
  // ends the event's handling; other events go on to the label as usual.
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::MouseButtonRelease &&
        static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
      fe_.UserCommit(panel_, control_, Event::kLeftClick);
      return true;
    }
    return QObject::eventFilter(watched, event);
  }

 private:
  QtFrontEnd& fe_;
  int panel_;
  int control_;
};

// Kinds whose label is shown in a separate QLabel. The remaining kinds show the label on the
// widget itself or not at all, and Sync chooses between the two by whether a caption exists.
bool HasCaption(ControlKind kind) {
  switch (kind) {
    case ControlKind::kString:
    case ControlKind::kNumeric:
    case ControlKind::kRing:
    case ControlKind::kTextBox:
    case ControlKind::kListBox:
    case ControlKind::kTree:
    case ControlKind::kTable:
    case ControlKind::kSlide:
      return true;
    default:
      return false;
  }
}

// Text boxes the user types into; the others only show what the program writes.
bool IsEditableTextBox(const Panel& panel, int control) {
  return panel.resource == P_ADVANCED && control == P_ADVANCED_PARAM;
}

// A string control the user may not type into: the source path is set by opening a source.
bool IsReadOnlyString(const Panel& panel, int control) {
  return panel.resource == PANEL && control == PANEL_SOURCE;
}

// Returns a new widget without a parent, which the layout adopts later, or null for kinds that
// show nothing. Apart from button texts and the table's row labels, the content is left to
// SyncAll.
QWidget* CreateWidget(const Panel& panel, const Control& c) {
  switch (c.kind) {
    case ControlKind::kCommandButton: {
      auto* b = new QPushButton(MnemonicText(c.label));
      // In a dialog, Qt makes push buttons automatic defaults, so Enter could press whichever one
      // had the focus. Layouts that want a default button name it themselves.
      b->setAutoDefault(false);
      return b;
    }
    case ControlKind::kPictureButton: {
      auto* b = new QToolButton();
      b->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
      return b;
    }
    case ControlKind::kString: {
      auto* e = new QLineEdit();
      e->setReadOnly(IsReadOnlyString(panel, c.id));
      return e;
    }
    case ControlKind::kNumeric: {
      auto* s = new QSpinBox();
      // QSpinBox starts with a range of 0 to 99 and would clamp larger values from the model.
      s->setRange(0, 2147483647);
      // Reports a typed number when editing ends and not at each key: typing 8500 gives one change
      // instead of passing through 8, 85 and 850, each of which would be committed.
      s->setKeyboardTracking(false);
      return s;
    }
    case ControlKind::kRing:
      return new QComboBox();
    case ControlKind::kTextBox: {
      auto* t = new QPlainTextEdit();
      t->setReadOnly(!IsEditableTextBox(panel, c.id));
      return t;
    }
    case ControlKind::kListBox:
    case ControlKind::kTree: {
      // Lists and trees share one widget class, so SyncItems and the signal handlers treat them
      // alike; a plain list merely lacks the expand marks.
      auto* t = new QTreeWidget();
      t->setHeaderHidden(true);
      t->setRootIsDecorated(c.kind == ControlKind::kTree);
      // Makes the widget emit customContextMenuRequested, from which the right-click event is
      // produced.
      t->setContextMenuPolicy(Qt::CustomContextMenu);
      // Spares Qt from measuring each row, which counts with long lists; it requires that all rows
      // have the same height.
      t->setUniformRowHeights(true);
      t->setSelectionMode(QAbstractItemView::SingleSelection);
      return t;
    }
    case ControlKind::kTable: {
      auto* t = new QTableWidget(c.rows, c.columns);
      t->horizontalHeader()->setVisible(false);
      t->horizontalHeader()->setStretchLastSection(true);
      t->setEditTriggers(QAbstractItemView::NoEditTriggers);
      QStringList rows;
      for (const std::string& r : c.row_labels) rows << Q(r);
      t->setVerticalHeaderLabels(rows);
      return t;
    }
    case ControlKind::kCheckBox:
      return new QCheckBox(MnemonicText(c.label));
    case ControlKind::kRadioButton:
      return new QRadioButton(MnemonicText(c.label));
    case ControlKind::kSlide: {
      auto* p = new QProgressBar();
      // A starting range; Sync replaces the upper end with the control's maximum.
      p->setRange(0, 1000);
      p->setValue(0);
      p->setTextVisible(true);
      return p;
    }
    case ControlKind::kTextMessage: {
      auto* l = new QLabel();
      l->setWordWrap(true);
      l->setTextInteractionFlags(Qt::TextSelectableByMouse);
      return l;
    }
    case ControlKind::kPicture:
      return new QLabel();
    case ControlKind::kTimer:
    case ControlKind::kInvalid:
      return nullptr;
  }
  return nullptr;
}

// List rows carry column stops (ESC "p" offset "l"/"r") between their fields. A field goes
// into the column of its stop, so a row that leaves a stop out (the scan window's video rows
// have no language) keeps its later fields under their headings; a stop close behind the
// previous one (a language name after its code) continues that column.
struct StopField {
  int offset = -1;  // -1: text before any stop
  // True when the stop ends in "r": the field is right-aligned in its column.
  bool right = false;
  std::string text;
};
// The distance must be below this to join: stops at 225 and 250 share a column, while a stop
// exactly 40 further on starts a new one.
constexpr int kSameColumnPixels = 40;

// Splits a row's label at its stops and returns at least one field. A label without stops gives a
// single field with offset -1.
std::vector<StopField> StopFields(const std::string& label) {
  std::vector<StopField> fields(1);
  size_t i = 0;
  while (i < label.size()) {
    if (label[i] == '\033' && i + 1 < label.size() && label[i + 1] == 'p') {
      size_t j = i + 2;
      int offset = 0;
      while (j < label.size() && label[j] >= '0' && label[j] <= '9')
        offset = offset * 10 + (label[j++] - '0');
      // The sequence counts as a stop only when the digits are followed by "l" or "r". Otherwise i
      // has not moved, and the characters are copied as ordinary text below.
      if (j < label.size() && (label[j] == 'l' || label[j] == 'r')) {
        const StopField& last = fields.back();
        // The distance is taken from the stop that opened the field, not from the last one joined
        // to it: with stops at 225, 250 and 270, the second joins (25) and the third starts a new
        // field (45).
        if (last.offset >= 0 && offset > last.offset && offset - last.offset < kSameColumnPixels) {
          fields.back().text.push_back(' ');
        } else {
          // Drops the initial field when the label starts with a stop; kept, it would put an empty
          // field in front of the row.
          if (fields.back().offset < 0 && fields.back().text.empty()) fields.pop_back();
          fields.push_back({offset, label[j] == 'r', {}});
        }
        i = j + 1;
        continue;
      }
    }
    fields.back().text.push_back(label[i++]);
  }
  // Removes padding at the end of fields, including the space added for a joined stop that had no
  // text after it.
  for (StopField& f : fields) {
    while (!f.text.empty() && f.text.back() == ' ') f.text.pop_back();
  }
  return fields;
}

// The fields of every row laid into columns by their stops (sorted offsets over all rows).
QStringList ColumnFields(const std::vector<StopField>& fields, const std::vector<int>& columns,
                         std::vector<bool>* right_aligned) {
  // With columns 4, 110, 225 and 395, a row with fields at 4, 110 and 395 fills columns 0 and 1,
  // gets an empty column 2, and puts its last field in column 3.
  QStringList out;
  right_aligned->clear();
  for (const StopField& f : fields) {
    // A field whose offset is not among the columns goes into the next free one.
    int column = static_cast<int>(out.size());
    for (size_t k = 0; k < columns.size(); ++k) {
      if (columns[k] == f.offset) column = static_cast<int>(k);
    }
    while (out.size() < column) {
      out << QString();
      right_aligned->push_back(false);
    }
    // The column is already filled, so the text is appended to it instead of overwriting what is
    // there.
    if (out.size() > column) {
      out[column] += " " + Q(f.text);
    } else {
      out << Q(f.text);
      right_aligned->push_back(f.right);
    }
  }
  return out;
}

}  // namespace

// Turns the model's mnemonic mark, a double underscore, into Qt's ampersand: "Save __As & Quit"
// becomes "Save &As && Quit", shown with one ampersand and A as the shortcut.
QString MnemonicText(const std::string& label) {
  QString text = Q(label);
  // Real ampersands are doubled first. The other way round, the ampersand made from "__" would be
  // doubled too and the shortcut would be lost.
  text.replace("&", "&&");
  text.replace("__", "&");
  return text;
}

// Reads red from the high byte, so 0xFF8000 gives 255, 128, 0. The default colour gives an invalid
// QColor, which callers test with isValid() to fall back on the widget's normal colours.
QColor ToQColor(int rgb) {
  if (rgb == kDefaultColor) return {};
  return QColor((rgb >> 16) & 0xFF, (rgb >> 8) & 0xFF, rgb & 0xFF);
}

// Keeps a reference to the toolkit and registers with it, so the toolkit must outlive this object.
QtFrontEnd::QtFrontEnd(Toolkit& toolkit, QObject* parent) : QObject(parent), tk_(toolkit) {
  tk_.AddObserver(this);
  connect(&pump_, &QTimer::timeout, this, &QtFrontEnd::Pump);
  // Toolkit timers are checked at this interval, so one can fire up to about 50 ms after it is
  // due, or later while the thread is busy.
  pump_.start(50);
}

QtFrontEnd::~QtFrontEnd() {
  // Comes first, so the toolkit can't call back into views that are being taken apart.
  tk_.RemoveObserver(this);
  // Widgets signal as they are torn down; none of that is the user's doing.
  ++syncing_;
  for (auto& [panel, view] : views_) {
    // Deleting a window also deletes the dialogs that have it as parent; their pointers then read
    // null and the test skips them.
    if (view.window) delete view.window.data();
  }
  // The balloon window has no parent, so nothing else would delete it here. The tray icon is a
  // child of this object and goes with it.
  delete balloon_;
}

void QtFrontEnd::Pump() {
  tk_.DrainPosted();
  tk_.ServiceTimers(std::chrono::steady_clock::now());
}

// Queues the work to the thread this object lives in, so DrainPosted runs from its event loop and
// not inside the caller. Posted work thus need not wait for the next tick of the pump.
void QtFrontEnd::WorkPosted() {
  QMetaObject::invokeMethod(
      this, [this] { tk_.DrainPosted(); }, Qt::QueuedConnection);
}

void QtFrontEnd::QuitRequested() {
  QCoreApplication::quit();
}

// Brings the icon or balloon in line with the toolkit's current state. A hidden icon removes both,
// a system without a tray gets our own window, and otherwise the tray icon is created or updated.
void QtFrontEnd::NotifyIconChanged() {
  const Toolkit::NotifyIcon& icon = tk_.notify_icon();
  if (!icon.shown) {
    delete tray_;
    tray_ = nullptr;
    delete balloon_;
    return;
  }
  // Without a tray (no desktop panel, the offscreen tests) the balloon is our own window.
  if (!QSystemTrayIcon::isSystemTrayAvailable()) {
    // One balloon at a time: the old one goes even when the new text is empty, so an empty text
    // also takes the balloon away.
    delete balloon_;
    if (icon.balloon_text.empty()) return;
    auto* balloon = new NotifyBalloon(QString::fromStdString(icon.balloon_title),
                                      QString::fromStdString(icon.balloon_text),
                                      QString::fromStdString(icon.tooltip));
    // Closing frees the window, so after a click balloon_ refers to nothing and the next change
    // starts afresh.
    balloon->setAttribute(Qt::WA_DeleteOnClose);
    connect(balloon, &NotifyBalloon::clicked, this, [this, balloon] {
      balloon->close();
      // Sends the same event data as a click on the tray's message below, so the model's handler
      // need not know which kind of balloon was shown. The panel is read at the time of the click.
      tk_.FirePanel(tk_.notify_icon().panel, Event::kSystemMessage, {1025, 1, 1029});
    });
    balloon_ = balloon;
    // The panel may have no window; ShowNear accepts null and uses the screen instead.
    balloon->ShowNear(WindowOf(icon.panel));
    return;
  }
  // The icon is kept from one change to the next, so its signals are connected once and a click is
  // not reported several times.
  if (tray_ == nullptr) {
    tray_ = new QSystemTrayIcon(AppIcon(), this);
    connect(tray_, &QSystemTrayIcon::activated, this,
            [this](QSystemTrayIcon::ActivationReason reason) {
              // Other reasons, such as a double click or the context menu, are not passed on.
              if (reason != QSystemTrayIcon::Trigger) return;
              tk_.FirePanel(tk_.notify_icon().panel, Event::kSystemMessage, {1025, 1, 514});
            });
    connect(tray_, &QSystemTrayIcon::messageClicked, this, [this] {
      tk_.FirePanel(tk_.notify_icon().panel, Event::kSystemMessage, {1025, 1, 1029});
    });
  }
  tray_->setToolTip(QString::fromStdString(icon.tooltip));
  tray_->show();
  if (!icon.balloon_text.empty()) {
    tray_->showMessage(QString::fromStdString(icon.balloon_title),
                       QString::fromStdString(icon.balloon_text));
  }
}

QWidget* QtFrontEnd::BalloonWindow() const {
  return balloon_.data();
}

// Qt keeps override cursors on a stack, so each busy call needs one matching call with false
// before the normal cursor returns.
void QtFrontEnd::WaitCursorChanged(bool busy) {
  if (busy) {
    QApplication::setOverrideCursor(Qt::WaitCursor);
  } else {
    QApplication::restoreOverrideCursor();
  }
}

// Null for a panel that is not loaded or has been discarded. The pointer is valid until the
// panel's view is erased.
PanelView* QtFrontEnd::ViewOf(int panel) {
  auto found = views_.find(panel);
  return found == views_.end() ? nullptr : &found->second;
}

QWidget* QtFrontEnd::WindowOf(int panel) const {
  auto found = views_.find(panel);
  return found == views_.end() ? nullptr : found->second.window.data();
}

// Searches without adding entries. Null can mean an unknown panel, an unknown control, or one that
// has no widget, such as a timer.
QWidget* QtFrontEnd::WidgetOf(int panel, int control) const {
  auto found = views_.find(panel);
  if (found == views_.end()) return nullptr;
  auto c = found->second.controls.find(control);
  return c == found->second.controls.end() ? nullptr : c->second.widget.data();
}

QLabel* QtFrontEnd::CaptionOf(int panel, int control) const {
  auto found = views_.find(panel);
  if (found == views_.end()) return nullptr;
  auto c = found->second.controls.find(control);
  return c == found->second.controls.end() ? nullptr : c->second.caption.data();
}

QAction* QtFrontEnd::ActionOf(int panel, int item) const {
  auto found = views_.find(panel);
  if (found == views_.end()) return nullptr;
  auto a = found->second.actions.find(item);
  return a == found->second.actions.end() ? nullptr : a->second;
}

// ---------------------------------------------------------------- panels

void QtFrontEnd::PanelLoaded(int panel) {
  // Builds the view in a fixed order: window, widgets with their signals, layout, and then the
  // model's state.
  const Panel* p = tk_.FindPanel(panel);
  if (p == nullptr) return;
  PanelView& view = views_[panel];
  // Parent 0 stands for no parent. The parent's window must have been created earlier, or the
  // dialog gets none.
  QWidget* parent_window = p->parent != 0 ? WindowOf(p->parent) : nullptr;
  if (p->resource == PANEL) {
    view.window = new MainWindow(*this, panel);
  } else {
    auto* dialog = new PanelDialog(*this, panel, parent_window);
    view.window = dialog;
  }
  view.window->setObjectName(Q(p->constant));
  ++syncing_;
  for (const Control& c : p->controls) {
    ControlView& cv = view.controls[c.id];
    cv.widget = CreateWidget(*p, c);
    if (cv.widget) cv.widget->setObjectName(Q(p->constant + "_" + c.constant));
    if (HasCaption(c.kind)) cv.caption = new QLabel();
    // The buddy makes the shortcut letter in a caption move the focus to its widget.
    if (cv.caption && cv.widget) cv.caption->setBuddy(cv.widget);
    if (cv.widget) ConnectControl(panel, c, cv);
  }
  // Has to come before SyncAll: showing a widget that has no parent yet would open it as a window
  // of its own, and Sync reads properties that the layout sets.
  LayOutPanel(*p, view, view.window);
  --syncing_;
  SyncAll(panel);
}

void QtFrontEnd::PanelDiscarded(int panel) {
  auto found = views_.find(panel);
  if (found == views_.end()) return;
  // Waiting rebuilds for this panel are dropped with its view, so a later flush finds nothing left
  // to do for it.
  for (auto it = pending_items_.begin(); it != pending_items_.end();) {
    it = it->first == panel ? pending_items_.erase(it) : std::next(it);
  }
  if (found->second.window) {
    found->second.window->hide();
    // Deleted from the event loop and not at once, because the model may discard a panel while
    // handling a click from a button inside that very window.
    found->second.window->deleteLater();
  }
  views_.erase(found);
}

void QtFrontEnd::PanelShown(int panel) {
  const Panel* p = tk_.FindPanel(panel);
  QWidget* w = WindowOf(panel);
  if (p == nullptr || w == nullptr) return;
  // Rebuilds waiting lists now, so the window doesn't first appear with old or empty rows.
  FlushPending();
  if (p->popup) {
    // Set before show(), as Qt applies a change of modality when a window is shown. It blocks
    // input to the application's other windows.
    w->setWindowModality(Qt::ApplicationModal);
  }
  if (w->isMinimized()) w->showNormal();
  w->show();
  // The offscreen platform of the tests has no stacking to change.
  if (QGuiApplication::platformName() != "offscreen") {
    w->raise();
    w->activateWindow();
  }
  // The wait panel is shown just before the GUI thread blocks in the analysis; let it paint
  // first, or the user would see an empty frame.
  if (p->resource == PANEL_WAIT)
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

void QtFrontEnd::PanelHidden(int panel) {
  if (QWidget* w = WindowOf(panel)) w->hide();
}

void QtFrontEnd::PanelTitleChanged(int panel) {
  if (QWidget* w = WindowOf(panel)) w->setWindowTitle(Q(tk_.PanelTitle(panel)));
}

// Treats closing as a press on a button, so the model decides what happens. The window is not
// hidden here; that comes later through PanelHidden or PanelDiscarded.
void QtFrontEnd::WindowCloseRequested(int panel) {
  const Panel* p = tk_.FindPanel(panel);
  if (p == nullptr) return;
  if (p->resource == PANEL) {
    tk_.FireControl(panel, PANEL_SALIR, Event::kCommit);
    return;
  }
  // A dialog's close button does what its Cancel or Close button does; a panel without one
  // (the wait panel) cannot be closed by the user.
  for (const char* name : {"CANCEL", "CLOSE"}) {
    // The whole panel is searched for CANCEL before CLOSE is tried, so CANCEL wins where a panel
    // has both, whatever their order.
    for (const Control& c : p->controls) {
      if (c.constant == name && c.kind == ControlKind::kCommandButton) {
        tk_.FireControl(panel, c.id, Event::kCommit);
        // Returning at once matters: the handler may have discarded the panel, and the loop must
        // not go on through its controls.
        return;
      }
    }
  }
}

void QtFrontEnd::WindowActivated(int panel, bool active) {
  tk_.FirePanel(panel, Event::kSystemMessage, {6, active ? 1 : 0, 0});
}

// The state is 1 for normal, 2 for minimised and 3 for maximised, as MainWindow::changeEvent
// passes it.
void QtFrontEnd::WindowStateChanged(int panel, int show_state) {
  tk_.SetPanelShowState(panel, show_state);
  // Restoring from the taskbar activates the window; report it like the system would.
  if (show_state != 2) tk_.FirePanel(panel, Event::kSystemMessage, {6, 1, 0});
}

// Carries events from a control's widget to the model. Despite its name it passes on any event,
// including value changes and mouse clicks.
void QtFrontEnd::UserCommit(int panel, int control, Event event, EventData data) {
  tk_.FireControl(panel, control, event, data);
}

// ---------------------------------------------------------------- user → model

void QtFrontEnd::ConnectControl(int panel, const Control& c, ControlView& view) {
  // The handlers capture the ids by value and not the Control, whose lifetime belongs to the
  // model. Signals such as clicked, textEdited and activated come from the user alone;
  // valueChanged, textChanged and currentItemChanged also follow writes by the program, so their
  // handlers test syncing_.
  const int id = c.id;
  QWidget* w = view.widget;
  switch (c.kind) {
    case ControlKind::kCommandButton:
      connect(static_cast<QPushButton*>(w), &QPushButton::clicked, this,
              [this, panel, id] { UserCommit(panel, id, Event::kCommit); });
      break;
    case ControlKind::kPictureButton:
      connect(static_cast<QToolButton*>(w), &QToolButton::clicked, this,
              [this, panel, id] { UserCommit(panel, id, Event::kCommit); });
      break;
    case ControlKind::kString: {
      auto* e = static_cast<QLineEdit*>(w);
      // Each keystroke is stored in the model without an event, so the value is current if
      // something else reads it. The commit follows when editing ends, by Enter or by loss of
      // focus.
      connect(e, &QLineEdit::textEdited, this, [this, panel, id](const QString& text) {
        ++syncing_;
        tk_.SetCtrlVal(panel, id, text.toStdString());
        --syncing_;
      });
      connect(e, &QLineEdit::editingFinished, this,
              [this, panel, id] { UserCommit(panel, id, Event::kCommit); });
      break;
    }
    case ControlKind::kNumeric: {
      auto* s = static_cast<QSpinBox*>(w);
      connect(s, &QSpinBox::valueChanged, this, [this, panel, id](int value) {
        if (syncing_ > 0) return;
        ++syncing_;
        tk_.SetCtrlVal(panel, id, value);
        --syncing_;
        // The value is in the model by now, so handlers of both events see the new number.
        // kValueChanged comes before kCommit, as it does for rings.
        UserCommit(panel, id, Event::kValueChanged);
        UserCommit(panel, id, Event::kCommit);
      });
      break;
    }
    case ControlKind::kRing:
      // activated also fires when the user picks the entry that is already chosen, so that choice
      // is committed as well.
      connect(static_cast<QComboBox*>(w), &QComboBox::activated, this,
              [this, panel, id](int index) {
                ++syncing_;
                tk_.SetCtrlIndex(panel, id, index);
                --syncing_;
                UserCommit(panel, id, Event::kValueChanged);
                UserCommit(panel, id, Event::kCommit);
              });
      break;
    case ControlKind::kTextBox: {
      auto* t = static_cast<QPlainTextEdit*>(w);
      connect(t, &QPlainTextEdit::textChanged, this, [this, panel, id, t] {
        // Read-only boxes change through the program alone. For editable ones the text is stored
        // without firing an event.
        if (syncing_ > 0 || t->isReadOnly()) return;
        ++syncing_;
        tk_.SetCtrlVal(panel, id, t->toPlainText().toStdString());
        --syncing_;
      });
      break;
    }
    case ControlKind::kListBox:
    case ControlKind::kTree: {
      auto* t = static_cast<QTreeWidget*>(w);
      // Turns a widget item into its model index by its position in the view's item vector, which
      // SyncItems fills in the order of the model. Gives -1 for null, for an unknown item, or when
      // the panel is gone.
      auto index_of = [this, panel, id](QTreeWidgetItem* item) {
        PanelView* v = ViewOf(panel);
        if (v == nullptr || item == nullptr) return -1;
        const auto& items = v->controls[id].items;
        for (size_t i = 0; i < items.size(); ++i) {
          if (items[i] == item) return static_cast<int>(i);
        }
        return -1;
      };
      connect(t, &QTreeWidget::currentItemChanged, this,
              [this, panel, id, index_of](QTreeWidgetItem* current) {
                // Rebuilding or selecting from the program also changes the current item; those
                // changes must not go back as the user's choice.
                if (syncing_ > 0) return;
                const int index = index_of(current);
                if (index < 0) return;
                ++syncing_;
                tk_.SetCtrlIndex(panel, id, index);
                --syncing_;
                UserCommit(panel, id, Event::kValueChanged);
              });
      // Selecting a row reports a changed value; the commit takes a double click.
      connect(t, &QTreeWidget::itemDoubleClicked, this,
              [this, panel, id](QTreeWidgetItem*) { UserCommit(panel, id, Event::kCommit); });
      connect(t, &QTreeWidget::customContextMenuRequested, this,
              [this, panel, id, t, index_of](const QPoint& pos) {
                const int index = index_of(t->itemAt(pos));
                // The clicked row is selected first, so a menu opened by the handler applies to
                // the row under the pointer. A click on empty space keeps the selection and still
                // reports the right click.
                if (index >= 0 && index != tk_.GetCtrlIndex(panel, id)) {
                  tk_.SetCtrlIndex(panel, id, index);
                  UserCommit(panel, id, Event::kValueChanged);
                }
                UserCommit(panel, id, Event::kRightClick, {pos.x(), pos.y(), 0});
              });
      break;
    }
    case ControlKind::kCheckBox:
      connect(static_cast<QCheckBox*>(w), &QCheckBox::clicked, this,
              [this, panel, id](bool checked) {
                ++syncing_;
                tk_.SetCtrlVal(panel, id, checked ? 1 : 0);
                --syncing_;
                UserCommit(panel, id, Event::kCommit);
              });
      break;
    case ControlKind::kRadioButton:
      connect(static_cast<QRadioButton*>(w), &QRadioButton::clicked, this, [this, panel, id] {
        // Radio buttons are separate controls in the model: the clicked one is set, the
        // panel's other radio buttons cleared.
        const Panel* p = tk_.FindPanel(panel);
        if (p == nullptr) return;
        for (const Control& other : p->controls) {
          if (other.kind == ControlKind::kRadioButton) {
            tk_.SetCtrlVal(panel, other.id, other.id == id ? 1 : 0);
          }
        }
        UserCommit(panel, id, Event::kCommit);
      });
      break;
    case ControlKind::kPicture:
      // The widget is the filter's parent, so both are deleted together.
      w->installEventFilter(new ClickFilter(*this, panel, id, w));
      break;
    default:
      break;
  }
}

// ---------------------------------------------------------------- model → widgets

void QtFrontEnd::ControlChanged(int panel, int control, Change what) {
  Sync(panel, control, what);
}

void QtFrontEnd::SyncAll(int panel) {
  const Panel* p = tk_.FindPanel(panel);
  if (p == nullptr) return;
  if (QWidget* w = WindowOf(panel)) w->setWindowTitle(Q(p->title));
  for (const Control& c : p->controls) {
    // Items come before the index: the index step finds the rebuild waiting and does it at once,
    // so the selection is applied to rows that exist.
    for (Change what :
         {Change::kItems, Change::kValue, Change::kIndex, Change::kLabel, Change::kDimmed,
          Change::kVisible, Change::kTextColor, Change::kCells, Change::kMaximum}) {
      Sync(panel, c.id, what);
    }
  }
  // Rebuilds whatever is still waiting, for other panels too. The timer scheduled meanwhile then
  // finds an empty set.
  FlushPending();
}

void QtFrontEnd::FlushPending() {
  flush_scheduled_ = false;
  // The set is moved out before the loop, so changes that arrive during a rebuild go into a fresh
  // set and, with the flag already cleared, schedule a flush of their own.
  auto pending = std::move(pending_items_);
  pending_items_.clear();
  for (const auto& [panel, control] : pending) SyncItems(panel, control);
}

// Rebuilds a ring or a list from the model's items in one go, selection included. Controls of
// other kinds pass through unchanged.
void QtFrontEnd::SyncItems(int panel, int control) {
  PanelView* view = ViewOf(panel);
  const Panel* p = tk_.FindPanel(panel);
  if (view == nullptr || p == nullptr) return;
  const Control* c = nullptr;
  for (const Control& each : p->controls) {
    if (each.id == control) c = &each;
  }
  ControlView& cv = view->controls[control];
  if (c == nullptr || !cv.widget) return;
  ++syncing_;
  if (auto* combo = qobject_cast<QComboBox*>(cv.widget)) {
    combo->clear();
    for (const Item& item : c->items) combo->addItem(Q(item.label));
    // A combo box selects its first entry by itself when it is filled, so the model's index is set
    // afterwards.
    combo->setCurrentIndex(c->index);
  } else if (auto* tree = qobject_cast<QTreeWidget*>(cv.widget)) {
    tree->clear();
    // clear() has deleted the tree's items, so the pointers kept here must go as well.
    cv.items.clear();
    int columns = 1;
    std::vector<std::vector<StopField>> stop_fields;
    std::vector<int> stops;
    for (const Item& item : c->items) {
      stop_fields.push_back(StopFields(item.label));
      // Text before any stop has offset -1, which sorts first and so gets the leading column. A
      // list without stops ends up with the single column -1.
      for (const StopField& f : stop_fields.back()) stops.push_back(f.offset);
    }
    std::sort(stops.begin(), stops.end());
    stops.erase(std::unique(stops.begin(), stops.end()), stops.end());
    const QVariantList fixed = tree->property(kColumnStops).toList();
    // Stops fixed by the layout replace the collected ones, so the columns match the headings even
    // when no row uses some of them.
    if (!fixed.isEmpty()) {
      stops.clear();
      for (const QVariant& v : fixed) stops.push_back(v.toInt());
    }
    for (size_t n = 0; n < c->items.size(); ++n) {
      const Item& item = c->items[n];
      // The parent is an index into the same list and must come before its children; with any
      // other index the item goes to the top level.
      QTreeWidgetItem* parent = item.parent >= 0 && item.parent < static_cast<int>(cv.items.size())
                                    ? cv.items[static_cast<size_t>(item.parent)]
                                    : nullptr;
      std::vector<bool> right_aligned;
      const QStringList fields = ColumnFields(stop_fields[n], stops, &right_aligned);
      columns = std::max(columns, static_cast<int>(fields.size()));
      auto* w =
          parent != nullptr ? new QTreeWidgetItem(parent, fields) : new QTreeWidgetItem(fields);
      if (parent == nullptr) tree->addTopLevelItem(w);
      for (int col = 0; col < fields.size(); ++col) {
        if (right_aligned[static_cast<size_t>(col)]) w->setTextAlignment(col, Qt::AlignRight);
      }
      const QColor color = ToQColor(item.color);
      if (color.isValid()) {
        for (int col = 0; col < fields.size(); ++col) w->setForeground(col, color);
      }
      // Keeps cv.items parallel to the model's items, children included. The index lookups in both
      // directions depend on it.
      cv.items.push_back(w);
    }
    // Does not go below the present count, which a layout may have set to fit its headings.
    tree->setColumnCount(std::max(columns, tree->columnCount()));
    // Needs a second pass, because an item's children are added after the item itself and the test
    // for children would fail earlier.
    for (size_t i = 0; i < c->items.size(); ++i) {
      if (cv.items[i]->childCount() > 0) cv.items[i]->setExpanded(!c->items[i].collapsed);
    }
    if (tree->columnCount() > 1) {
      for (int col = 0; col < tree->columnCount(); ++col) tree->resizeColumnToContents(col);
    }
    if (c->index >= 0 && c->index < static_cast<int>(cv.items.size())) {
      tree->setCurrentItem(cv.items[static_cast<size_t>(c->index)]);
    }
  }
  --syncing_;
}

// Copies one aspect of a control from the model to its widget. Each early return comes before
// syncing_ is raised, and each case leaves by break, so the counter is lowered again at the end.
void QtFrontEnd::Sync(int panel, int control, Change what) {
  PanelView* view = ViewOf(panel);
  const Panel* p = tk_.FindPanel(panel);
  if (view == nullptr || p == nullptr) return;
  const Control* c = nullptr;
  for (const Control& each : p->controls) {
    if (each.id == control) c = &each;
  }
  if (c == nullptr) return;
  ControlView& cv = view->controls[control];
  QWidget* w = cv.widget;
  if (w == nullptr) return;
  ++syncing_;
  switch (what) {
    case Change::kItems:
      // A set holds each control once, however many of its items change before the flush.
      pending_items_.insert({panel, control});
      // A queue redraw inserts hundreds of items; the widget is rebuilt once afterwards.
      if (!flush_scheduled_) {
        flush_scheduled_ = true;
        QTimer::singleShot(0, this, [this] { FlushPending(); });
      }
      break;
    case Change::kIndex:
      // The index refers to the new items, which the widget doesn't have yet, so the rebuild is
      // done now; it sets the index itself. The entry is erased first, so the later flush won't
      // repeat the work.
      if (pending_items_.count({panel, control}) != 0) {
        pending_items_.erase({panel, control});
        --syncing_;
        SyncItems(panel, control);
        ++syncing_;
      } else if (auto* combo = qobject_cast<QComboBox*>(w)) {
        combo->setCurrentIndex(c->index);
      } else if (auto* tree = qobject_cast<QTreeWidget*>(w)) {
        if (c->index >= 0 && c->index < static_cast<int>(cv.items.size())) {
          tree->setCurrentItem(cv.items[static_cast<size_t>(c->index)]);
        } else {
          // An index outside the rows, such as -1, clears the selection.
          tree->setCurrentItem(nullptr);
        }
      }
      break;
    case Change::kValue: {
      const QString text = ValueText(c->value);
      if (auto* e = qobject_cast<QLineEdit*>(w)) {
        // Writing only when the text differs keeps the cursor in place while the user types, as
        // each keystroke comes back here by way of the model.
        if (e->text() != text) e->setText(text);
      } else if (auto* s = qobject_cast<QSpinBox*>(w)) {
        s->setValue(ValueInt(c->value));
      } else if (auto* t = qobject_cast<QPlainTextEdit*>(w)) {
        if (t->toPlainText() != text) t->setPlainText(text);
      } else if (auto* b = qobject_cast<QCheckBox*>(w)) {
        b->setChecked(ValueInt(c->value) != 0);
      } else if (auto* r = qobject_cast<QRadioButton*>(w)) {
        // An exclusive button that is checked can't be unchecked by the program, and checking one
        // would clear its neighbours. The model sets each button by itself, so the exclusion is
        // lifted for the write.
        r->setAutoExclusive(false);
        r->setChecked(ValueInt(c->value) != 0);
        r->setAutoExclusive(true);
      } else if (auto* bar = qobject_cast<QProgressBar*>(w)) {
        // QProgressBar ignores a value outside its range, so the value is clamped to show an empty
        // or full bar instead of the old one.
        bar->setValue(std::clamp(ValueInt(c->value), bar->minimum(), bar->maximum()));
      } else if (auto* l = qobject_cast<QLabel*>(w)) {
        if (c->kind == ControlKind::kTextMessage) l->setText(text);
      }
      break;
    }
    case Change::kLabel:
      if (cv.caption) {
        cv.caption->setText(MnemonicText(c->label));
        // An empty label hides the caption, and so does a hidden control.
        cv.caption->setVisible(c->visible && !c->label.empty());
      } else if (auto* b = qobject_cast<QAbstractButton*>(w)) {
        if (c->kind != ControlKind::kPictureButton) b->setText(MnemonicText(c->label));
      }
      break;
    case Change::kDimmed:
      w->setEnabled(!c->dimmed);
      if (cv.caption) cv.caption->setEnabled(!c->dimmed);
      break;
    case Change::kVisible:
      // The layout shows this content in another place, as the scan list's header does, so the
      // model's visibility must not bring the widget back.
      if (w->property(kShownElsewhere).toBool()) break;
      w->setVisible(c->visible);
      if (cv.caption) cv.caption->setVisible(c->visible && !c->label.empty());
      break;
    case Change::kTextColor: {
      QPalette palette = w->palette();
      const QColor color = ToQColor(c->text_color);
      if (color.isValid()) {
        palette.setColor(QPalette::WindowText, color);
        palette.setColor(QPalette::Text, color);
      } else {
        // Without a colour of its own, the widget goes back to the application's palette, which
        // removes a colour set earlier.
        palette = QApplication::palette(w);
      }
      w->setPalette(palette);
      break;
    }
    case Change::kCells:
      if (auto* table = qobject_cast<QTableWidget*>(w)) {
        for (int r = 0; r < c->rows; ++r) {
          for (int col = 0; col < c->columns; ++col) {
            // Cells are stored row by row: with 3 columns, row 2 and column 1 give index 7.
            const Cell& cell = c->cells[static_cast<size_t>(r * c->columns + col)];
            QTableWidgetItem* item = table->item(r, col);
            // A new table has no item objects; each is created when its cell is first written and
            // reused afterwards.
            if (item == nullptr) {
              item = new QTableWidgetItem();
              table->setItem(r, col, item);
            }
            item->setText(Q(cell.text));
            const QColor bg = ToQColor(cell.background);
            // An empty brush brings back the table's normal background.
            item->setBackground(bg.isValid() ? QBrush(bg) : QBrush());
            if (bg.isValid()) {
              // Keep the text readable on any cell colour.
              item->setForeground(bg.lightness() > 128 ? Qt::black : Qt::white);
            }
          }
        }
      }
      break;
    case Change::kMaximum:
      if (auto* bar = qobject_cast<QProgressBar*>(w)) {
        // The maximum is a double and is capped at the largest int, because converting a larger
        // value would be undefined.
        bar->setMaximum(static_cast<int>(std::min(c->maximum, 2147483647.0)));
      }
      break;
    case Change::kTimer:
      break;
    case Change::kFocus:
      w->setFocus(Qt::OtherFocusReason);
      break;
  }
  --syncing_;
}

// ---------------------------------------------------------------- menus

int QtFrontEnd::PanelOfMenuBar(int menubar) const {
  // Gives 0 for an unknown menu bar; callers then look for a view of panel 0 and stop when there
  // is none.
  const MenuBar* bar = tk_.FindMenuBar(menubar);
  return bar == nullptr ? 0 : bar->panel;
}

void QtFrontEnd::MenuItemChanged(int menubar, int item) {
  const int panel = PanelOfMenuBar(menubar);
  PanelView* view = ViewOf(panel);
  if (view == nullptr) return;
  // Item 0 stands for the whole bar. A bar that the view doesn't show yet is built in full as
  // well, since its actions don't exist.
  if (item == 0 || view->menubar != menubar) {
    BuildMenuBar(panel, menubar);
    return;
  }
  auto found = view->actions.find(item);
  // Menu titles and separators have no entry in actions, so changes to them end here.
  if (found == view->actions.end()) return;
  found->second->setChecked(tk_.MenuChecked(menubar, item));
  found->second->setEnabled(!tk_.MenuDimmed(menubar, item));
}

// Builds the whole bar anew from the model's flat item list. Panels shown as dialogs have no menu
// bar, and the cast to QMainWindow turns them away.
void QtFrontEnd::BuildMenuBar(int panel, int menubar) {
  PanelView* view = ViewOf(panel);
  const MenuBar* bar = tk_.FindMenuBar(menubar);
  auto* window = qobject_cast<QMainWindow*>(view == nullptr ? nullptr : view->window.data());
  if (bar == nullptr || window == nullptr) return;
  view->menubar = menubar;
  // The stored actions belong to the old menus, so they are forgotten before those are cleared.
  view->actions.clear();
  QMenuBar* qbar = window->menuBar();
  qbar->clear();
  std::map<int, QMenu*> menus;  // menu or submenu id → its QMenu
  // An item whose submenu follows it opens that submenu instead of acting.
  std::map<int, int> submenu_of_item;
  // A first pass over the items, because the main loop must know when it reaches an item whether a
  // submenu hangs from it.
  for (const MenuItem& m : bar->items) {
    if (m.kind == MenuItemKind::kSubmenu) submenu_of_item[m.parent] = m.id;
  }
  static const std::set<std::string> kToggles = {"MenuSound", "MenuShutdown", "MenuDebug",
                                                 "MenuX264Log", "MenuScrape"};
  for (const MenuItem& m : bar->items) {
    if (m.kind == MenuItemKind::kMenu) {
      menus[m.id] = qbar->addMenu(MnemonicText(m.text));
      continue;
    }
    if (m.kind == MenuItemKind::kSubmenu) continue;
    // Menus are registered as the loop reaches them, so a menu must come before its items; an item
    // whose menu is not known yet is left out.
    QMenu* parent = menus.count(m.parent) != 0 ? menus[m.parent] : nullptr;
    if (parent == nullptr) continue;
    if (m.kind == MenuItemKind::kSeparator) {
      parent->addSeparator();
      continue;
    }
    auto sub = submenu_of_item.find(m.id);
    if (sub != submenu_of_item.end()) {
      QMenu* submenu = parent->addMenu(MnemonicText(m.text));
      // Registers the submenu under its own id: if item 5 opens submenu 6, the entries with parent
      // 6 find their menu here.
      menus[sub->second] = submenu;
      // The submenu's action stands in for the item, so dimming the item later dims the entry that
      // opens the submenu.
      view->actions[m.id] = submenu->menuAction();
      continue;
    }
    QAction* action = parent->addAction(MnemonicText(m.text));
    action->setObjectName(Q(bar->constant + "_" + m.constant));
    // Which items carry a check mark is decided by callback name; Qt ignores setChecked on the
    // others.
    action->setCheckable(kToggles.count(m.callback_name) != 0);
    action->setChecked(m.checked);
    action->setEnabled(!m.dimmed);
    const int id = m.id;
    // triggered follows the user's choice and not setChecked, so updating the check mark from the
    // model doesn't fire the menu again.
    connect(action, &QAction::triggered, this, [this, menubar, id, action] {
      tk_.FireMenu(menubar, id);
      // Qt flipped the check mark itself; the model's word is the one that counts.
      if (tk_.FindMenuBar(menubar) != nullptr) action->setChecked(tk_.MenuChecked(menubar, id));
    });
    view->actions[m.id] = action;
  }
}

}  // namespace korvindel::ui::qt
