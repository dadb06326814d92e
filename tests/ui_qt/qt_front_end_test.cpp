// The windowed front end on the offscreen platform: every panel is rendered with a widget for
// each declared control, widgets and model stay in step both ways, user actions reach the
// callbacks, and each window is grabbed to a PNG that must not be blank.
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenuBar>
#include <QProgressBar>
#include <QPushButton>
#include <QSpinBox>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeWidget>
#include <memory>
#include <thread>

#include "korvindel/job/job_queue.h"
#include "korvindel/shell/app.h"
#include "korvindel/shell/settings_dialog.h"
#include "korvindel/shell/startup.h"
#include "platform/registry_store.h"
#include "tests/ui_qt/qt_test_support.h"
#include "tests/ui_qt/qt_window_test.h"
#include "ui/qt/qt_front_end.h"

using namespace korvindel;

// Qt Test runs the private slots in the order they are declared, on one object and one running
// program. State carries over: the queue lines added by modelChangesReachTheWidgets are what
// userActionsReachTheModelAndCallbacks selects from, so slots cannot be reordered or run alone
// freely.
class QtFrontEndTest : public qt_testing::WindowTest {
  Q_OBJECT

 private:
  QWidget* Widget(int panel, int control) { return fe_->WidgetOf(panel, control); }

  // Every declared control except timers (which have nothing to show) has its widget.
  void CheckEveryControlHasAWidget(int panel) {
    const ui::Panel* p = tk_->FindPanel(panel);
    QVERIFY(p != nullptr);
    for (const ui::Control& c : p->controls) {
      if (c.kind == ui::ControlKind::kTimer) continue;
      QVERIFY2(Widget(panel, c.id) != nullptr,
               qPrintable(QString::fromStdString(p->constant + "_" + c.constant)));
      // Compares against the model's current state, so pending changes must have been flushed to
      // the widgets before this is called.
      QCOMPARE(Widget(panel, c.id)->isEnabled(), !c.dimmed);
    }
  }

  // Saves the window as NAME.png and fails when the grab is empty or of one colour.
  void Grab(QWidget* window, const QString& name) {
    QVERIFY(window != nullptr);
    // Dialogs are shrunk or grown to fit their contents before the grab; the main window keeps the
    // size it has.
    if (qobject_cast<QMainWindow*>(window) == nullptr) window->adjustSize();
    // SaveGrab returns a description of what went wrong, and an empty string when the picture is
    // acceptable.
    const QString problem = qt_testing::SaveGrab(window, name, 50);
    QVERIFY2(problem.isEmpty(), qPrintable(problem));
  }

  QAction* MenuAction(int item) { return fe_->ActionOf(Main(), item); }

  // A check box reacts to clicks on its box and text, not on the empty rest of its row.
  static void ClickCheckBox(QWidget* box) {
    // Without a position QTest clicks the centre of the widget, which may lie in the empty part of
    // a wide row. The point is in widget coordinates: 8 pixels from the left edge, half way down.
    QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(8, box->height() / 2));
  }

 private slots:
  void initTestCase() {
    QVERIFY(dir_.isValid());
    // The user folders are moved below the temporary directory before the program starts, so that
    // what it reads and writes there belongs to this run.
    qt_testing::UseUserFoldersBelow(dir_.path());
    OpenParts(dir_.path().toStdString() + "/bin");
    QVERIFY(StartProgram());
  }

  void cleanupTestCase() { TearDown(); }

  void mainWindowShowsEveryControlAndTheTitle() {
    auto* window = qobject_cast<QMainWindow*>(fe_->WindowOf(Main()));
    QVERIFY(window != nullptr);
    QVERIFY(window->isVisible());
    QCOMPARE(window->windowTitle(), QString("Korvindel v2.1.7   (64-bit mode)"));
    CheckEveryControlHasAWidget(Main());
    QVERIFY(!Widget(Main(), ui::PANEL_IMDB)->isVisible());
    QVERIFY(!Widget(Main(), ui::PANEL_SALIR)->isVisible());
    // The shortcut marker changes form on the way to the widget: "__B" in the model becomes Qt's
    // "&B".
    QCOMPARE(qobject_cast<QPushButton*>(Widget(Main(), ui::PANEL_OPEN_BDMV))->text(),
             QString("Open &BD Folder"));
    // Both menu bars' items: the main bar is on the window, all items present.
    const ui::MenuBar* bar = tk_->FindMenuBar(app_.mainMenuBar);
    // Entries that are not real items, which have no action to look for, are skipped.
    for (const ui::MenuItem& item : bar->items) {
      if (item.kind == ui::MenuItemKind::kItem) QVERIFY(MenuAction(item.id) != nullptr);
    }
    // The menu declaration has no item checked, so this mark must have been set while the program
    // started.
    QVERIFY(MenuAction(ui::MENUBAR_OPTIONS_SCRAPE_1)->isChecked());
  }

  void modelChangesReachTheWidgets() {
    const int m = Main();
    tk_->SetCtrlVal(m, ui::PANEL_SOURCE, std::string("/media/discs/THE_MOVIE"));
    tk_->SetCtrlVal(m, ui::PANEL_PLAYLIST, std::string("Playlist 00800.mpls, 1:52:14"));
    tk_->InsertItem(m, ui::PANEL_S_VIDEO, -1, "h264/AVC, 1080p24 /1.001 (16:9)", 0);
    tk_->InsertItem(m, ui::PANEL_S_AUDIO, -1, "eng, DTS Master Audio, 5.1 channels", 0);
    tk_->InsertItem(m, ui::PANEL_S_SUB, -1, "eng, PGS (forced 12)", 0);
    tk_->SetCtrlVal(
        m, ui::PANEL_CAPITOLS,
        std::string("Chapter 01  00:00:00\nChapter 02  00:06:41\nChapter 03  00:13:02"));
    tk_->SetCtrlVal(m, ui::PANEL_OUT, std::string("/home/user/Korvindel/THE MOVIE"));
    tk_->SetCtrlVal(m, ui::PANEL_BITRATE, 3200);
    tk_->SetCtrlVal(m, ui::PANEL_INFO, std::string("Good quality expected."));
    tk_->SetTextColor(m, ui::PANEL_INFO, 0x008000);
    // The returned index is passed as the parent of the next line, which makes that line a child
    // in the tree.
    const int job = tk_->InsertItem(
        m, ui::PANEL_COLA2, -1,
        "[FINISHED]    /home/user/Korvindel/FIRST (AVCHD BD5 / 3200 Kbps / slow)", 0);
    tk_->InsertItem(m, ui::PANEL_COLA2, -1, "Source: /media/discs/FIRST  [00800.mpls]", 0, job);
    tk_->SetItemColor(m, ui::PANEL_COLA2, job, 0x008000);
    const int job2 = tk_->InsertItem(
        m, ui::PANEL_COLA2, -1,
        "[X264 PASS 1]  /home/user/Korvindel/THE MOVIE (AVCHD BD9 / 6400 Kbps / medium)", 1);
    tk_->InsertItem(m, ui::PANEL_COLA2, -1, "Video: h264/AVC / 23.976 fps / 161534 frames", 1,
                    job2);
    tk_->SetLabel(m, ui::PANEL_BARRA, "[STEP 1/3 - X264 PASS 1]");
    tk_->SetCtrlVal(m, ui::PANEL_BARRA, 125);
    tk_->SetCtrlVal(m, ui::PANEL_ESTAT, std::string("x264 [12.5%] 1500/12000 frames, 58.31 fps"));
    tk_->SetDimmed(m, ui::PANEL_ADD, false);
    tk_->SetDimmed(m, ui::PANEL_GO, false);
    tk_->SetVisible(m, ui::PANEL_IMDB, true);
    // Model changes are not assumed to be in the widgets yet; this brings them over before
    // anything is read back.
    fe_->FlushPending();

    QCOMPARE(qobject_cast<QLineEdit*>(Widget(m, ui::PANEL_SOURCE))->text(),
             QString("/media/discs/THE_MOVIE"));
    QCOMPARE(qobject_cast<QSpinBox*>(Widget(m, ui::PANEL_BITRATE))->value(), 3200);
    QCOMPARE(qobject_cast<QProgressBar*>(Widget(m, ui::PANEL_BARRA))->value(), 125);
    // A progress bar has no room for a label of its own, so its caption is a separate widget
    // reached through CaptionOf.
    QCOMPARE(fe_->CaptionOf(m, ui::PANEL_BARRA)->text(), QString("[STEP 1/3 - X264 PASS 1]"));
    auto* tree = qobject_cast<QTreeWidget*>(Widget(m, ui::PANEL_COLA2));
    // The four lines added to the model form two jobs with one child each, so the tree has two
    // top-level items.
    QCOMPARE(tree->topLevelItemCount(), 2);
    QCOMPARE(tree->topLevelItem(0)->childCount(), 1);
    QCOMPARE(tree->topLevelItem(0)->foreground(0).color(), QColor(0, 0x80, 0));
    QVERIFY(Widget(m, ui::PANEL_ADD)->isEnabled());
    QVERIFY(Widget(m, ui::PANEL_IMDB)->isVisible());
    Grab(fe_->WindowOf(m), "main_window");
  }

  void userActionsReachTheModelAndCallbacks() {
    const int m = Main();
    std::vector<ui::Event> bitrate_events;
    // Registering under a name the loaded panel already refers to is enough; the panel need not be
    // loaded again.
    tk_->RegisterCallback("CallBitrate", [&](int, int, ui::Event e, const ui::EventData&) {
      bitrate_events.push_back(e);
    });
    auto* spin = qobject_cast<QSpinBox*>(Widget(m, ui::PANEL_BITRATE));
    spin->setValue(4100);  // what the user's arrows or finished typing do
    QCOMPARE(tk_->GetInt(m, ui::PANEL_BITRATE), 4100);
    // Only the first event is checked, so others may follow it. The emptiness test comes first
    // because front() on an empty vector is undefined.
    QVERIFY(!bitrate_events.empty() && bitrate_events.front() == ui::Event::kValueChanged);

    auto* combo = qobject_cast<QComboBox*>(Widget(m, ui::PANEL_MEDIA));
    int media_commits = 0;
    tk_->RegisterCallback("CallMedia", [&](int, int, ui::Event e, const ui::EventData&) {
      // The comparison adds 1 for a commit and 0 for other events.
      media_commits += e == ui::Event::kCommit;
    });
    combo->setCurrentIndex(3);
    // Qt emits activated for a user's choice but not for setCurrentIndex, so it is emitted by
    // hand. The single commit expected below means that changing the index must not commit by
    // itself.
    emit combo->activated(3);
    QCOMPARE(tk_->GetCtrlIndex(m, ui::PANEL_MEDIA), 3);
    QCOMPARE(media_commits, 1);

    auto* tree = qobject_cast<QTreeWidget*>(Widget(m, ui::PANEL_COLA2));
    tree->setCurrentItem(tree->topLevelItem(1));
    QCOMPARE(tk_->GetCtrlIndex(m, ui::PANEL_COLA2), 2);
    QCOMPARE(tk_->GetInt(m, ui::PANEL_COLA2), 1);

    // A pop-up menu over the queue answers through the pop-up service.
    popups_.AddAnswer(std::to_string(ui::MENUL_POPUP_OPEN));
    // The answer is queued before the menu runs, because RunPopupMenu asks for it at once. The bar
    // is loaded for this one menu and discarded afterwards.
    const int popup = tk_->LoadMenuBar(0, ui::MENUL);
    QCOMPARE(tk_->RunPopupMenu(popup, ui::MENUL_POPUP, m), ui::MENUL_POPUP_OPEN);
    tk_->DiscardMenuBar(popup);
  }

  void workerThreadsUpdateTheWindowThroughTheModel() {
    const int m = Main();
    std::thread worker([this, m] {
      // The worker does nothing but post; the change to the model itself runs on the thread of the
      // event loop.
      tk_->Post([this, m] { tk_->SetCtrlVal(m, ui::PANEL_ESTAT, std::string("from worker")); });
    });
    worker.join();
    auto* label = qobject_cast<QLabel*>(Widget(m, ui::PANEL_ESTAT));
    // Joining the worker proves the post was made, not that it was served. QTRY_COMPARE keeps
    // processing events and retries until the text matches or its time runs out.
    QTRY_COMPARE(label->text(), QString("from worker"));
  }

  void menuTogglesFollowTheModel() {
    // The flag is global, so it is put into a known state before the two toggles are checked.
    shell::debugMode = false;
    MenuAction(ui::MENUBAR_OPTIONS_DEBUG)->trigger();
    QVERIFY(shell::debugMode);
    QVERIFY(MenuAction(ui::MENUBAR_OPTIONS_DEBUG)->isChecked());
    MenuAction(ui::MENUBAR_OPTIONS_DEBUG)->trigger();
    QVERIFY(!shell::debugMode);
    QVERIFY(!MenuAction(ui::MENUBAR_OPTIONS_DEBUG)->isChecked());
    // An item without a toggle never keeps a check mark.
    QVERIFY(!MenuAction(ui::MENUBAR_HELP_WEB)->isCheckable());
    // No tray on the offscreen platform: the icon is model state only, and nothing breaks.
    tk_->ShowNotifyIcon(Main(), "Korvindel", "Korvindel", "A new version is available");
    tk_->RemoveNotifyIcon();
  }

  // Supplies one row per panel to the slot of the same name without the _data suffix, which then
  // runs once for each. The main panel is left out, being open already and grabbed in another
  // slot.
  void everyPanelRendersAndIsGrabbed_data() {
    QTest::addColumn<int>("resource");
    for (const ui::PanelDecl& decl : ui::PanelDeclarations()) {
      if (decl.resource != ui::PANEL) {
        QTest::newRow(decl.constant.c_str()) << decl.resource;
      }
    }
  }

  void everyPanelRendersAndIsGrabbed() {
    QFETCH(int, resource);
    const int p = tk_->LoadPanel(Main(), resource);
    QVERIFY(p != 0);
    if (resource == ui::PAN_SCAN) {
      tk_->InsertItem(
          p, ui::PAN_SCAN_LIST, -1,
          "\033p4l4113 (0x1011)\033p110lh264/AVC\033p225l\033p395r42\033p490r23110\033p570r104032",
          4113);
      tk_->InsertItem(p, ui::PAN_SCAN_LIST, -1,
                      "\033p4l4352 (0x1100)\033p110lDTS-HD "
                      "MA\033p225leng\033p395r42\033p490r3870\033p570r17422",
                      4352);
      tk_->SetCtrlVal(p, ui::PAN_SCAN_CAD,
                      std::string("Scanning 00800.m2ts 121454 of 512000 packets (23.32 MB/s)..."));
      // The maximum is set first, so that 121454 lies within the range when it arrives.
      tk_->SetMaximum(p, ui::PAN_SCAN_NUM, 512000);
      tk_->SetCtrlVal(p, ui::PAN_SCAN_NUM, 121454);
    } else if (resource == ui::PANEL_MULT) {
      tk_->InsertItem(p, ui::PANEL_MULT_PLAYLIST, -1, "1) 00800.mpls, 1:52:14", 1);
      tk_->InsertItem(p, ui::PANEL_MULT_PLAYLIST, -1, "2) 00801.mpls, 1:58:40", 2);
    } else if (resource == ui::PANEL_ABOU) {
      tk_->SetCtrlVal(p, ui::PANEL_ABOU_VER, std::string("Version 2.1.7"));
    }
    tk_->InstallPopup(p);
    fe_->FlushPending();
    QWidget* window = fe_->WindowOf(p);
    QVERIFY(window != nullptr);
    QVERIFY(window->isVisible());
    QCOMPARE(window->windowTitle(), QString::fromStdString(tk_->PanelTitle(p)));
    CheckEveryControlHasAWidget(p);
    if (resource == ui::PAN_SCAN) {
      auto* list = qobject_cast<QTreeWidget*>(Widget(p, ui::PAN_SCAN_LIST));
      // Each escape group such as "\033p225l" starts a new column. The sample lines hold six of
      // them, at 4, 110, 225, 395, 490 and 570, hence six columns; the text after the third,
      // "eng", is column 2 counting from 0.
      QCOMPARE(list->columnCount(), 6);
      QCOMPARE(list->topLevelItem(1)->text(2), QString("eng"));
    }
    Grab(window, QString::fromStdString(tk_->FindPanel(p)->constant));
    tk_->DiscardPanel(p);
    // Handles the events left over from the discard before the next row loads its panel.
    QCoreApplication::processEvents();
  }

  void settingsDialogClickThroughSaves() {
    // The folder answer must be waiting before the browse button is clicked, since the dialog is
    // answered from the script.
    popups_.AddAnswer(dir_.path().toStdString() + "/chosen-temp");
    MenuAction(ui::MENUBAR_OPTIONS_SETTINGS)->trigger();
    const int p = tk_->FindLoadedPanel(ui::PANEL_PREF);
    QVERIFY(p != 0);
    fe_->FlushPending();
    QWidget* dialog = fe_->WindowOf(p);
    QVERIFY(dialog->isVisible());
    CheckEveryControlHasAWidget(p);
    QCOMPARE(qobject_cast<QComboBox*>(Widget(p, ui::PANEL_PREF_AUDIO))->count(), 50);

    QTest::mouseClick(Widget(p, ui::PANEL_PREF_OPEN_TEMP), Qt::LeftButton);
    // There is no flush in between: the chosen folder has to be in the field when the click
    // returns.
    QCOMPARE(qobject_cast<QLineEdit*>(Widget(p, ui::PANEL_PREF_TEMP_FOLDER))->text(),
             dir_.path() + "/chosen-temp");

    auto* no_subtitles = qobject_cast<QCheckBox*>(Widget(p, ui::PANEL_PREF_NO_SUBTITLE));
    ClickCheckBox(no_subtitles);
    QVERIFY(no_subtitles->isChecked());
    // Switching subtitles off also greys the controls that depend on them.
    QVERIFY(!Widget(p, ui::PANEL_PREF_FORCED)->isEnabled());
    QVERIFY(!Widget(p, ui::PANEL_PREF_SUBT)->isEnabled());

    auto* presets = qobject_cast<QComboBox*>(Widget(p, ui::PANEL_PREF_PRESETS));
    presets->setCurrentIndex(7);
    emit presets->activated(7);
    auto* out = qobject_cast<QLineEdit*>(Widget(p, ui::PANEL_PREF_OUT_FOLDER));
    // keyClicks types into the existing text, so the old path is cleared first.
    out->clear();
    QTest::keyClicks(out, dir_.path() + "/typed-out");
    // Reset restores the font table, here the colour in row 2. The values checked after saving
    // show that it leaves the preset, the folders and the subtitle box as edited, and it comes
    // before the font choice, which fills the same table.
    QTest::mouseClick(Widget(p, ui::PANEL_PREF_RESET), Qt::LeftButton);
    auto* table = qobject_cast<QTableWidget*>(Widget(p, ui::PANEL_PREF_SUBS));
    QCOMPARE(table->item(2, 0)->text(), QString("0x00FFFFFF"));
    popups_.AddAnswer("DejaVu Serif,48,0x000000FF");
    QTest::mouseClick(Widget(p, ui::PANEL_PREF_FONT), Qt::LeftButton);
    QCOMPARE(table->item(0, 0)->text(), QString("DejaVu Serif"));
    QCOMPARE(table->item(1, 0)->text(), QString("48"));
    // Colours are stored with red in the lowest byte, so 0x000000FF is QColor(255, 0, 0), not
    // blue.
    QCOMPARE(table->item(2, 0)->background().color(), QColor(255, 0, 0));
    // A starting value that is no path shows whether the play function was called at all.
    std::string played = "none";
    app_.playSound = [&played](const std::string& path) { played = path; };
    QTest::mouseClick(Widget(p, ui::PANEL_PREF_PLAY_SOUND), Qt::LeftButton);
    QCOMPARE(played, tk_->GetString(p, ui::PANEL_PREF_SOUND));
    // The function refers to a local string, so it is taken out again before the slot ends.
    app_.playSound = nullptr;
    Grab(dialog, "PANEL_PREF_edited");

    QTest::mouseClick(Widget(p, ui::PANEL_PREF_SAVE), Qt::LeftButton);
    // Saving also discards the panel, so its handle and the widget pointers above must not be used
    // from here on.
    QVERIFY(!tk_->IsLoaded(p));
    // Entry 7 of the preset list, chosen above, is stored by its name rather than its index.
    QCOMPARE(app_.settings.Preset, std::string("slower"));
    QCOMPARE(QString::fromStdString(app_.settings.OutPath), dir_.path() + "/typed-out");
    QCOMPARE(QString::fromStdString(app_.settings.TempPath), dir_.path() + "/chosen-temp");
    QCOMPARE(app_.settings.NoSubtitle, 1u);
    QCOMPARE(app_.settings.FontName, std::string("DejaVu Serif"));
    QCOMPARE(app_.settings.FontColor, 0x000000FFu);
  }

  void settingsDialogCancelAndCloseButtonKeepSettings() {
    // A copy, so that later changes to the program's settings cannot alter what they are compared
    // with.
    const config::Settings before = app_.settings;
    MenuAction(ui::MENUBAR_OPTIONS_SETTINGS)->trigger();
    int p = tk_->FindLoadedPanel(ui::PANEL_PREF);
    ClickCheckBox(Widget(p, ui::PANEL_PREF_NO_SUBTITLE));
    // The expected value is the opposite of the stored one, so the check works whichever state an
    // earlier slot saved. It also proves the click registered, without which the Cancel check
    // would mean nothing.
    QCOMPARE(tk_->GetInt(p, ui::PANEL_PREF_NO_SUBTITLE), before.NoSubtitle != 0 ? 0 : 1);
    QTest::mouseClick(Widget(p, ui::PANEL_PREF_CANCEL), Qt::LeftButton);
    QVERIFY(!tk_->IsLoaded(p));
    QCOMPARE(app_.settings.NoSubtitle, before.NoSubtitle);

    // The window's close button acts as Cancel.
    MenuAction(ui::MENUBAR_OPTIONS_SETTINGS)->trigger();
    // The first panel is gone, so reopening the dialog needs a fresh handle.
    p = tk_->FindLoadedPanel(ui::PANEL_PREF);
    ClickCheckBox(Widget(p, ui::PANEL_PREF_NO_SUBTITLE));
    QCOMPARE(tk_->GetInt(p, ui::PANEL_PREF_NO_SUBTITLE), before.NoSubtitle != 0 ? 0 : 1);
    fe_->WindowOf(p)->close();
    QVERIFY(!tk_->IsLoaded(p));
    QCOMPARE(app_.settings.NoSubtitle, before.NoSubtitle);
  }

  void closingTheMainWindowRunsTheExitConfirmation() {
    // Clears any earlier quit request, so that the checks below see just what these two closes
    // cause.
    tk_->ClearQuit();
    // Marks slot 4 as encoding and makes it the current job, so the queue looks busy without a
    // real encoder. Closing the window then asks for confirmation, which takes the scripted
    // answer.
    queue_->slot(4).StoreState(job::JobState::X264Pass2);
    queue_->currentJob = 4;
    int stops = 0;
    app_.hooks.stopQueue = [&] { ++stops; };
    popups_.AddAnswer("no");
    fe_->WindowOf(Main())->close();
    QVERIFY(!tk_->QuitRequested());
    // After "no" the close must be refused altogether: the window stays up and no quit is
    // requested.
    QVERIFY(fe_->WindowOf(Main())->isVisible());
    popups_.AddAnswer("yes");
    fe_->WindowOf(Main())->close();
    QVERIFY(tk_->QuitRequested());
    // One stop for two attempts: the queue is stopped for the accepted close and left alone for
    // the declined one.
    QCOMPARE(stops, 1);
    // The queue is made idle again, and the hook that refers to a local is removed, before
    // cleanupTestCase takes the program down.
    queue_->currentJob = -1;
    queue_->slot(4).StoreState(job::JobState::Empty);
    app_.hooks.stopQueue = nullptr;
  }
};

// Provides main() with a QApplication and runs the slots. The .moc file is included below it
// because the class is defined in this source file, and the generated code needs that definition
// first.
QTEST_MAIN(QtFrontEndTest)
#include "qt_front_end_test.moc"
