/*
 * Arranges widgets that already exist into the window of their panel, and paints the program's
 * icon. LayOutPanel picks a layout function by the panel's resource and hands it a Parts, through
 * which the function fetches widgets and captions by control id. The widgets come without a
 * parent, so adding them to a layout is also what makes them children of the window, to be deleted
 * with it. Some layouts leave properties on widgets that the front end reads later when it copies
 * the model's state, so the layout has to run before that first copy.
 */
#include "ui/qt/panel_layouts.h"

#include <QApplication>
#include <QBoxLayout>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHeaderView>
#include <QIcon>
#include <QLabel>
#include <QMainWindow>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QStyle>
#include <QToolButton>
#include <QTreeWidget>

namespace korvindel::ui::qt {
namespace {

// Looks up a panel's widgets by control id. It holds a reference, so passing it by value still
// works on the one PanelView, which must outlive the call.
struct Parts {
  PanelView& view;
  // Null when the control has no widget, as with timers. The lookup uses operator[], so an id that
  // is not in the view gets an empty entry instead of an error. The fixed layouts below use most
  // results untested and therefore need their panel to declare the controls they name.
  QWidget* W(int id) { return view.controls[id].widget; }
  // Null for kinds that carry their own text, such as buttons and check boxes, since no separate
  // caption is created for them.
  QWidget* L(int id) {
    QLabel* caption = view.controls[id].caption;
    return caption;
  }
};

QIcon StdIcon(QStyle::StandardPixmap which) {
  return QApplication::style()->standardIcon(which);
}

// Does nothing when the widget is null or not a button, because the cast then gives null.
void SetIcon(QWidget* w, QStyle::StandardPixmap which) {
  if (auto* b = qobject_cast<QAbstractButton*>(w)) b->setIcon(StdIcon(which));
}

// Paints the badge at run time, so no image file has to be shipped or loaded.
QPixmap ImdbBadge() {
  QPixmap pixmap(52, 26);
  pixmap.fill(Qt::transparent);
  QPainter p(&pixmap);
  p.setRenderHint(QPainter::Antialiasing);
  p.setBrush(QColor(0xF5, 0xC5, 0x18));
  p.setPen(Qt::NoPen);
  p.drawRoundedRect(QRectF(0, 0, 52, 26), 4, 4);
  QFont font = QApplication::font();
  font.setBold(true);
  // A size in pixels keeps the text inside the 26 pixel high badge whatever the application font's
  // point size is.
  font.setPixelSize(14);
  p.setFont(font);
  // The pen was switched off so that the rectangle has no outline; drawText draws with the pen, so
  // it has to be set again here.
  p.setPen(Qt::black);
  p.drawText(QRectF(0, 0, 52, 26), Qt::AlignCenter, "IMDb");
  return pixmap;
}

QGroupBox* Group(const QString& title) {
  auto* box = new QGroupBox(title);
  return box;
}

// The stretch between the two lists pushes them to opposite edges. With an empty left list, as
// most dialogs pass it, the buttons end up at the right edge.
QWidget* ButtonRow(std::initializer_list<QWidget*> left, std::initializer_list<QWidget*> right) {
  auto* row = new QWidget();
  auto* h = new QHBoxLayout(row);
  // Zero margins let the row line up with its neighbours in the outer layout, which already has
  // margins of its own.
  h->setContentsMargins(0, 0, 0, 0);
  for (QWidget* w : left) h->addWidget(w);
  h->addStretch(1);
  for (QWidget* w : right) h->addWidget(w);
  return row;
}

// Stacks the tool row, source, destination, queue and progress in one column. The window must not
// be null, which holds when LayOutPanel's cast finds a QMainWindow.
void MainLayout(const Panel& panel, Parts parts, QMainWindow* window) {
  (void)panel;
  auto* central = new QWidget();
  auto* root = new QVBoxLayout(central);
  root->setSpacing(10);

  // Tool row: opening on the left, queue actions on the right, as in common encoders.
  for (int id : {PANEL_OPEN_BDMV, PANEL_OPEN, PANEL_ADD, PANEL_GO, PANEL_CANCELAR}) {
    parts.W(id)->setMinimumHeight(34);
  }
  SetIcon(parts.W(PANEL_OPEN_BDMV), QStyle::SP_DirOpenIcon);
  SetIcon(parts.W(PANEL_OPEN), QStyle::SP_FileIcon);
  SetIcon(parts.W(PANEL_ADD), QStyle::SP_FileDialogNewFolder);
  SetIcon(parts.W(PANEL_GO), QStyle::SP_MediaPlay);
  SetIcon(parts.W(PANEL_CANCELAR), QStyle::SP_MediaStop);
  root->addWidget(ButtonRow({parts.W(PANEL_OPEN_BDMV), parts.W(PANEL_OPEN)},
                            {parts.W(PANEL_ADD), parts.W(PANEL_GO), parts.W(PANEL_CANCELAR)}));

  // Source.
  auto* source = Group("Source");
  auto* sg = new QGridLayout(source);
  // Column 1 takes the spare width, so the fields grow while the captions, badges and chapter list
  // keep their natural size.
  sg->setColumnStretch(1, 1);
  sg->addWidget(parts.L(PANEL_SOURCE), 0, 0);
  sg->addWidget(parts.W(PANEL_SOURCE), 0, 1);
  auto* badges = new QHBoxLayout();
  auto* mode3d = qobject_cast<QToolButton*>(parts.W(PANEL_MODE3D));
  // The text is set here because nothing else does it: CreateWidget gives picture buttons no text,
  // and the front end's label update skips that kind.
  mode3d->setText("3D");
  mode3d->setToolTip("3D mode selection");
  mode3d->setToolButtonStyle(Qt::ToolButtonTextOnly);
  auto* imdb = qobject_cast<QLabel*>(parts.W(PANEL_IMDB));
  // The pixmap stays in place because the front end writes a control's value into a label only for
  // text messages, not for pictures.
  imdb->setPixmap(ImdbBadge());
  imdb->setToolTip("Open the title's IMDb page");
  imdb->setCursor(Qt::PointingHandCursor);
  badges->addWidget(mode3d);
  badges->addWidget(imdb);
  sg->addLayout(badges, 0, 2);
  // The playlist spans columns 1 and 2 of row 1. No caption is placed beside it, so column 0 stays
  // empty in that row.
  sg->addWidget(parts.W(PANEL_PLAYLIST), 1, 1, 1, 2);
  sg->addWidget(parts.L(PANEL_S_VIDEO), 2, 0);
  sg->addWidget(parts.W(PANEL_S_VIDEO), 2, 1, 1, 2);
  sg->addWidget(parts.L(PANEL_S_AUDIO), 3, 0);
  sg->addWidget(parts.W(PANEL_S_AUDIO), 3, 1, 1, 2);
  sg->addWidget(parts.L(PANEL_S_SUB), 4, 0);
  sg->addWidget(parts.W(PANEL_S_SUB), 4, 1, 1, 2);
  auto* chapters = new QVBoxLayout();
  chapters->addWidget(parts.L(PANEL_CAPITOLS));
  chapters->addWidget(parts.W(PANEL_CAPITOLS));
  parts.W(PANEL_CAPITOLS)->setMaximumWidth(230);
  parts.W(PANEL_CAPITOLS)->setMinimumWidth(180);
  // Starts at row 0 of column 3 and spans five rows, 0 to 4, so the chapter list stands beside the
  // source, playlist, video, audio and subtitle rows.
  sg->addLayout(chapters, 0, 3, 5, 1);
  root->addWidget(source);

  // Target.
  auto* target = Group("Destination");
  auto* tg = new QGridLayout(target);
  // Columns 1 and 3 hold the fields of the two caption and field pairs; equal factors make both
  // grow alike.
  tg->setColumnStretch(1, 1);
  tg->setColumnStretch(3, 1);
  tg->addWidget(parts.L(PANEL_MEDIA), 0, 0);
  tg->addWidget(parts.W(PANEL_MEDIA), 0, 1);
  tg->addWidget(parts.L(PANEL_BITRATE), 0, 2);
  tg->addWidget(parts.W(PANEL_BITRATE), 0, 3);
  tg->addWidget(parts.L(PANEL_PRESETS), 1, 0);
  tg->addWidget(parts.W(PANEL_PRESETS), 1, 1);
  tg->addWidget(parts.L(PANEL_AUDIO), 1, 2);
  tg->addWidget(parts.W(PANEL_AUDIO), 1, 3);
  tg->addWidget(parts.L(PANEL_SUBT), 2, 0);
  tg->addWidget(parts.W(PANEL_SUBT), 2, 1);
  // The button row takes columns 2 and 3 of row 2, the place a second caption and field have in
  // the rows above.
  tg->addWidget(ButtonRow({}, {parts.W(PANEL_SCAN), parts.W(PANEL_ADVANCED)}), 2, 2, 1, 2);
  tg->addWidget(parts.W(PANEL_INFO), 3, 0, 1, 4);
  tg->addWidget(parts.L(PANEL_OUT), 4, 0);
  tg->addWidget(parts.W(PANEL_OUT), 4, 1, 1, 3);
  root->addWidget(target);

  // Queue.
  auto* queue_box = Group("");
  auto* qg = new QGridLayout(queue_box);
  QFont bold = parts.L(PANEL_COLA2)->font();
  bold.setBold(true);
  parts.L(PANEL_COLA2)->setFont(bold);
  qg->addWidget(parts.L(PANEL_COLA2), 0, 0);
  qg->addWidget(parts.W(PANEL_COLA2), 1, 0);
  parts.W(PANEL_COLA2)->setMinimumHeight(170);
  auto* side = new QVBoxLayout();
  SetIcon(parts.W(PANEL_UP), QStyle::SP_ArrowUp);
  SetIcon(parts.W(PANEL_DOWN), QStyle::SP_ArrowDown);
  SetIcon(parts.W(PANEL_DELETE), QStyle::SP_TrashIcon);
  SetIcon(parts.W(PANEL_CLEAR), QStyle::SP_DialogResetButton);
  side->addWidget(parts.W(PANEL_UP));
  side->addWidget(parts.W(PANEL_DOWN));
  side->addWidget(parts.W(PANEL_DELETE));
  side->addStretch(1);
  side->addWidget(parts.W(PANEL_CLEAR));
  side->addWidget(parts.W(PANEL_SALIR));
  // The buttons go into row 1, beside the list and not beside its caption in row 0. That row also
  // gets the stretch, so a taller box gives its height to the list.
  qg->addLayout(side, 1, 1);
  qg->setRowStretch(1, 1);
  // The one stretch factor in the outer column: when the window grows taller, the queue gains the
  // height and the other groups keep theirs.
  root->addWidget(queue_box, 1);

  // Progress of the running step.
  root->addWidget(parts.L(PANEL_BARRA));
  root->addWidget(parts.W(PANEL_BARRA));
  root->addWidget(parts.W(PANEL_ESTAT));

  // Makes the window the owner of the container and, through it, of everything placed above.
  window->setCentralWidget(central);
  window->setWindowIcon(AppIcon());
  window->resize(900, 760);
}

// Two columns of group boxes above a button row. Each column ends in a stretch, so the shorter one
// leaves its gap at the bottom instead of spreading its boxes apart.
void PrefLayout(Parts parts, QWidget* window) {
  auto* root = new QVBoxLayout(window);
  auto* columns = new QHBoxLayout();
  auto* left = new QVBoxLayout();
  auto* right = new QVBoxLayout();

  auto* folders = Group("Folders");
  auto* fg = new QGridLayout(folders);
  fg->setColumnStretch(1, 1);
  fg->addWidget(parts.L(PANEL_PREF_TEMP_FOLDER), 0, 0);
  fg->addWidget(parts.W(PANEL_PREF_TEMP_FOLDER), 0, 1);
  fg->addWidget(parts.W(PANEL_PREF_OPEN_TEMP), 0, 2);
  fg->addWidget(parts.L(PANEL_PREF_OUT_FOLDER), 1, 0);
  fg->addWidget(parts.W(PANEL_PREF_OUT_FOLDER), 1, 1);
  fg->addWidget(parts.W(PANEL_PREF_OPEN_OUT), 1, 2);
  for (int id : {PANEL_PREF_TEMP_FOLDER, PANEL_PREF_OUT_FOLDER}) {
    parts.W(id)->setMinimumWidth(260);
  }
  left->addWidget(folders);

  auto* languages = Group("Languages");
  auto* lg = new QFormLayout(languages);
  lg->addRow(parts.L(PANEL_PREF_AUDIO), parts.W(PANEL_PREF_AUDIO));
  lg->addRow(parts.L(PANEL_PREF_SUBT), parts.W(PANEL_PREF_SUBT));
  lg->addRow(parts.W(PANEL_PREF_FORCED));
  lg->addRow(parts.W(PANEL_PREF_NO_SUBTITLE));
  left->addWidget(languages);

  auto* audio = Group("Audio");
  auto* ag = new QVBoxLayout(audio);
  for (int id : {PANEL_PREF_ARCSOFT, PANEL_PREF_FLAC, PANEL_PREF_DOWN16, PANEL_PREF_DOWN6}) {
    ag->addWidget(parts.W(id));
  }
  left->addWidget(audio);

  auto* sound = Group("Sound");
  auto* sndg = new QGridLayout(sound);
  sndg->setColumnStretch(0, 1);
  sndg->addWidget(parts.L(PANEL_PREF_SOUND), 0, 0, 1, 3);
  sndg->addWidget(parts.W(PANEL_PREF_SOUND), 1, 0);
  sndg->addWidget(parts.W(PANEL_PREF_OPEN_SOUND), 1, 1);
  auto* play = qobject_cast<QToolButton*>(parts.W(PANEL_PREF_PLAY_SOUND));
  play->setIcon(StdIcon(QStyle::SP_MediaPlay));
  play->setToolTip("Play");
  sndg->addWidget(play, 1, 2);
  left->addWidget(sound);
  left->addStretch(1);

  auto* video = Group("Video");
  auto* vg = new QFormLayout(video);
  vg->addRow(parts.L(PANEL_PREF_MEDIA), parts.W(PANEL_PREF_MEDIA));
  auto* custom = new QHBoxLayout();
  custom->addWidget(parts.W(PANEL_PREF_CUSTOM_MEDIA));
  custom->addWidget(new QLabel("MB"));
  // A form row accepts a layout as its field, which keeps the unit label directly behind the
  // number while the caption stays in the caption column.
  vg->addRow(parts.L(PANEL_PREF_CUSTOM_MEDIA), custom);
  vg->addRow(parts.L(PANEL_PREF_PRESETS), parts.W(PANEL_PREF_PRESETS));
  vg->addRow(parts.L(PANEL_PREF_CRF), parts.W(PANEL_PREF_CRF));
  vg->addRow(parts.W(PANEL_PREF_OPEN_CL));
  vg->addRow(parts.W(PANEL_PREF_NO_WEIGHTP));
  right->addWidget(video);

  auto* subs = Group("Subtitles");
  auto* sg = new QGridLayout(subs);
  sg->addWidget(parts.W(PANEL_PREF_TEXTMSG), 0, 0, 1, 3);
  parts.W(PANEL_PREF_SUBS)->setMaximumHeight(100);
  // The table covers rows 1 to 3 of column 0, next to the font button in row 1 and the reset
  // button in row 2. Border and offset follow in rows 4 and 5 of columns 1 and 2.
  sg->addWidget(parts.W(PANEL_PREF_SUBS), 1, 0, 3, 1);
  sg->addWidget(parts.W(PANEL_PREF_FONT), 1, 1, 1, 2);
  sg->addWidget(parts.W(PANEL_PREF_RESET), 2, 1, 1, 2);
  sg->addWidget(parts.L(PANEL_PREF_BORDER), 4, 1);
  sg->addWidget(parts.W(PANEL_PREF_BORDER), 4, 2);
  sg->addWidget(parts.L(PANEL_PREF_OFFSET), 5, 1);
  sg->addWidget(parts.W(PANEL_PREF_OFFSET), 5, 2);
  sg->setColumnStretch(0, 1);
  // The table's own caption is the group title.
  if (QWidget* c = parts.L(PANEL_PREF_SUBS)) c->hide();
  right->addWidget(subs);
  right->addStretch(1);

  columns->addLayout(left, 1);
  columns->addLayout(right, 1);
  root->addLayout(columns);
  root->addWidget(ButtonRow({}, {parts.W(PANEL_PREF_SAVE), parts.W(PANEL_PREF_CANCEL)}));
  // CreateWidget turns automatic default buttons off, so Enter presses a button in this dialog
  // because it is named the default here.
  if (auto* save = qobject_cast<QPushButton*>(parts.W(PANEL_PREF_SAVE))) save->setDefault(true);
}

void AboutLayout(Parts parts, QWidget* window) {
  auto* root = new QVBoxLayout(window);
  auto* body = new QHBoxLayout();
  auto* picture = qobject_cast<QLabel*>(parts.W(PANEL_ABOU_PICTURE));
  picture->setPixmap(AppPixmap(96));
  picture->setAlignment(Qt::AlignTop);
  body->addWidget(picture);
  auto* texts = new QVBoxLayout();
  auto* name = qobject_cast<QLabel*>(parts.W(PANEL_ABOU_TEXTMSG));
  QFont big = name->font();
  // The heading scales with the system font instead of having a fixed size: a 10 point font gives
  // 18 points.
  big.setPointSizeF(big.pointSizeF() * 1.8);
  big.setBold(true);
  name->setFont(big);
  texts->addWidget(name);
  texts->addWidget(parts.W(PANEL_ABOU_VER));
  texts->addSpacing(8);
  for (int id :
       {PANEL_ABOU_TEXTMSG_2, PANEL_ABOU_TEXTMSG_3, PANEL_ABOU_TEXTMSG_4, PANEL_ABOU_TEXTMSG_5}) {
    texts->addWidget(parts.W(id));
  }
  texts->addStretch(1);
  body->addLayout(texts, 1);
  root->addLayout(body);
  root->addWidget(ButtonRow({parts.W(PANEL_ABOU_WEB)}, {parts.W(PANEL_ABOU_CLOSE)}));
  window->setMinimumWidth(420);
}

// Moves the heading texts into the list's header and fixes the column stops by which SyncItems
// later distributes the fields of each row.
void ScanLayout(const Panel& panel, Parts parts, QWidget* window) {
  auto* root = new QVBoxLayout(window);
  // The six heading texts become the list's column header, which lines up with the columns by
  // itself; the heading labels stay as hidden widgets of their controls.
  auto* list = qobject_cast<QTreeWidget*>(parts.W(PAN_SCAN_LIST));
  QStringList headings;
  for (const Control& c : panel.controls) {
    // Relies on the ids of the heading texts being consecutive. The headings keep the order in
    // which the panel declares them, and each value must hold a string, as std::get throws
    // otherwise.
    if (c.id >= PAN_SCAN_TEXTMSG && c.id <= PAN_SCAN_TEXTMSG_6) {
      headings << QString::fromStdString(std::get<std::string>(c.value));
      auto* label = parts.W(c.id);
      // The label is not placed in a layout, so it gets its parent by hand; the window then
      // deletes it, and it can't become a window of its own.
      label->setParent(window);
      label->hide();
      // Tells the front end's visibility update to leave this label alone; without it the first
      // copy of the model's state would show a label the model calls visible.
      label->setProperty(kShownElsewhere, true);
    }
  }
  // SyncItems raises the column count when rows need more but does not lower it, so each heading
  // keeps its column even when the rows are short.
  list->setColumnCount(static_cast<int>(headings.size()));
  // The rows' column stops under each heading (the language name at 250 joins its code at 225),
  // so a row without a language still puts its seconds under "Seconds".
  list->setProperty(kColumnStops, QVariantList{4, 110, 225, 395, 490, 570});
  list->setHeaderLabels(headings);
  list->setHeaderHidden(false);
  // Without stretching, the last column keeps the width SyncItems fits to its contents. The
  // minimum below keeps a column with little text from collapsing.
  list->header()->setStretchLastSection(false);
  list->header()->setMinimumSectionSize(80);
  root->addWidget(list, 1);
  parts.W(PAN_SCAN_LIST)->setMinimumSize(600, 220);
  root->addWidget(parts.W(PAN_SCAN_CAD));
  root->addWidget(parts.W(PAN_SCAN_NUM));
  root->addWidget(ButtonRow({}, {parts.W(PAN_SCAN_CANCEL), parts.W(PAN_SCAN_CLOSE)}));
  for (int id : {PAN_SCAN_NUM, PAN_SCAN_LIST}) {
    if (QWidget* c = parts.L(id)) c->hide();
  }
}

void Mode3dLayout(Parts parts, QWidget* window) {
  auto* root = new QVBoxLayout(window);
  auto* head = new QHBoxLayout();
  auto* picture = qobject_cast<QLabel*>(parts.W(MODE3D_PICTURE));
  picture->setPixmap(AppPixmap(48));
  head->addWidget(picture, 0, Qt::AlignTop);
  auto* texts = new QVBoxLayout();
  texts->addWidget(parts.W(MODE3D_TEXTMSG));
  texts->addWidget(parts.W(MODE3D_TEXTMSG_2));
  head->addLayout(texts, 1);
  root->addLayout(head);
  auto* modes = Group("");
  auto* mg = new QVBoxLayout(modes);
  // Adding the buttons to this layout makes them children of the same box, which is what Qt's
  // automatic exclusion between radio buttons goes by.
  for (int id : {MODE3D_2D, MODE3D_SBS, MODE3D_TAB, MODE3D_MVC}) mg->addWidget(parts.W(id));
  root->addWidget(modes);
  root->addWidget(parts.W(MODE3D_TEXTBOX));
  parts.W(MODE3D_TEXTBOX)->setMinimumWidth(440);
  parts.W(MODE3D_TEXTBOX)->setMaximumHeight(110);
  root->addWidget(parts.W(MODE3D_MODE));
  root->addWidget(ButtonRow({}, {parts.W(MODE3D_ACEPTAR), parts.W(MODE3D_CANCEL)}));
}

void MultiLayout(Parts parts, QWidget* window) {
  auto* root = new QVBoxLayout(window);
  root->addWidget(parts.W(PANEL_MULT_INFO));
  root->addWidget(parts.W(PANEL_MULT_PATH));
  auto* lists = new QGridLayout();
  lists->addWidget(parts.L(PANEL_MULT_PLAYLIST), 0, 0);
  lists->addWidget(parts.W(PANEL_MULT_PLAYLIST), 1, 0);
  lists->addWidget(parts.L(PANEL_MULT_M2TS), 0, 1);
  lists->addWidget(parts.W(PANEL_MULT_M2TS), 1, 1);
  // Spare width is shared three to two between the playlists and the files.
  lists->setColumnStretch(0, 3);
  lists->setColumnStretch(1, 2);
  parts.W(PANEL_MULT_PLAYLIST)->setMinimumSize(320, 200);
  parts.W(PANEL_MULT_M2TS)->setMinimumWidth(200);
  root->addLayout(lists, 1);
  root->addWidget(ButtonRow({}, {parts.W(PANEL_MULT_GO), parts.W(PANEL_MULT_CANCEL)}));
}

void AdvancedLayout(Parts parts, QWidget* window) {
  auto* root = new QVBoxLayout(window);
  auto* form = new QFormLayout();
  form->addRow(parts.L(P_ADVANCED_TUNE), parts.W(P_ADVANCED_TUNE));
  form->addRow(parts.L(P_ADVANCED_CROP), parts.W(P_ADVANCED_CROP));
  // A row with a single widget spans both the caption and the field column.
  form->addRow(parts.W(P_ADVANCED_RESIZE));
  root->addLayout(form);
  // The caption stands above its text box and not beside it, so the box gets the full width of the
  // dialog.
  root->addWidget(parts.L(P_ADVANCED_PARAM));
  parts.W(P_ADVANCED_PARAM)->setMaximumHeight(90);
  parts.W(P_ADVANCED_PARAM)->setMinimumWidth(420);
  root->addWidget(parts.W(P_ADVANCED_PARAM));
  root->addWidget(ButtonRow({}, {parts.W(P_ADVANCED_APPLY), parts.W(P_ADVANCED_CANCEL)}));
}

// Declaration order: buttons gather in a row at the bottom, everything else stacks above.
void GenericLayout(const Panel& panel, Parts parts, QWidget* window) {
  auto* root = new QVBoxLayout(window);
  auto* form = new QFormLayout();
  // Lets fields take the spare width on every platform; the default policy depends on the widget
  // style.
  form->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
  std::vector<QWidget*> buttons;
  for (const Control& c : panel.controls) {
    QWidget* w = parts.W(c.id);
    // Timers have no widget and so take no place in the layout.
    if (w == nullptr) continue;
    QWidget* caption = parts.L(c.id);
    if (c.kind == ControlKind::kCommandButton) {
      buttons.push_back(w);
    } else if (caption != nullptr &&
               (c.kind == ControlKind::kTextBox || c.kind == ControlKind::kListBox ||
                c.kind == ControlKind::kTree)) {
      // Text boxes, lists and trees need the full width, so their caption gets a row of its own
      // above them; other captioned controls share a row with it.
      form->addRow(caption);
      form->addRow(w);
    } else if (caption != nullptr) {
      form->addRow(caption, w);
    } else {
      form->addRow(w);
    }
  }
  root->addLayout(form);
  auto* row = new QHBoxLayout();
  row->addStretch(1);
  for (QWidget* b : buttons) row->addWidget(b);
  root->addLayout(row);
}

}  // namespace

// Expects the widgets and captions of the view to exist already. PanelLoaded calls it with the
// syncing counter raised, so signals caused by arranging the widgets are not taken for user input.
void LayOutPanel(const Panel& panel, PanelView& view, QWidget* window) {
  Parts parts{view};
  window->setWindowIcon(AppIcon());
  switch (panel.resource) {
    case PANEL:
      // The cast succeeds because PanelLoaded creates a MainWindow for exactly this resource.
      MainLayout(panel, parts, qobject_cast<QMainWindow*>(window));
      break;
    case PANEL_PREF:
      PrefLayout(parts, window);
      break;
    case PANEL_ABOU:
      AboutLayout(parts, window);
      break;
    case PAN_SCAN:
      ScanLayout(panel, parts, window);
      break;
    case MODE3D:
      Mode3dLayout(parts, window);
      break;
    case PANEL_MULT:
      MultiLayout(parts, window);
      break;
    case P_ADVANCED:
      AdvancedLayout(parts, window);
      break;
    case PANEL_WAIT:
      GenericLayout(panel, parts, window);
      window->setMinimumWidth(360);
      break;
    default:
      GenericLayout(panel, parts, window);
      break;
  }
}

QPixmap AppPixmap(int size) {
  // A disc with a play triangle on a rounded square: the drawing of korvindel.svg (128 units).
  QPixmap pixmap(size, size);
  pixmap.fill(Qt::transparent);
  QPainter p(&pixmap);
  p.setRenderHint(QPainter::Antialiasing);
  // From here on coordinates are in the 128 unit drawing. At size 32 the factor is 0.25, so the
  // square from 4 to 124 covers pixels 1 to 31.
  p.scale(size / 128.0, size / 128.0);
  QLinearGradient back(0, 0, 0, 128);
  back.setColorAt(0, QColor(0x2B, 0x5C, 0xB8));
  back.setColorAt(1, QColor(0x16, 0x2F, 0x6A));
  p.setPen(Qt::NoPen);
  p.setBrush(back);
  p.drawRoundedRect(QRectF(4, 4, 120, 120), 24, 24);
  QRadialGradient disc(QPointF(64, 64), 46);
  disc.setColorAt(0, QColor(0xF4, 0xF7, 0xFB));
  disc.setColorAt(0.7, QColor(0xC9, 0xD6, 0xE8));
  disc.setColorAt(1, QColor(0x9F, 0xB4, 0xD3));
  p.setBrush(disc);
  p.drawEllipse(QPointF(64, 64), 46, 46);
  p.setBrush(QColor(0x16, 0x2F, 0x6A));
  p.drawEllipse(QPointF(64, 64), 9, 9);
  QPainterPath play;
  play.moveTo(80, 74);
  play.lineTo(80, 112);
  play.lineTo(112, 93);
  play.closeSubpath();
  p.setBrush(QColor(0xFF, 0x9F, 0x1C));
  // The pen was off for the square and the disc; the triangle alone gets a white outline, four
  // units wide, that sets it off from the disc.
  p.setPen(QPen(QColor(0xFF, 0xFF, 0xFF), 4, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
  p.drawPath(play);
  return pixmap;
}

// Each size is painted separately, so small icons are drawn at their own resolution instead of
// being shrunk from a large one. The pixmaps are painted anew on every call.
QIcon AppIcon() {
  QIcon icon;
  for (int size : {16, 24, 32, 48, 64, 128, 256}) icon.addPixmap(AppPixmap(size));
  return icon;
}

}  // namespace korvindel::ui::qt
