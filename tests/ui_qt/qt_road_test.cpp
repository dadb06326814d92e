// The road of a job in the window, on the offscreen platform: a disc folder by our muxer
// shows its title and chapters; a Matroska file that ffmpeg makes is opened through the
// source section's callbacks, its tracks and plan appear in the widgets, the medium is chosen
// on the MEDIA ring, Add to Queue and Start Jobs are clicked, and the job runs to its output
// with the real mkvmerge. The main window is grabbed to PNGs.
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <memory>

#include "korvindel/job/job_queue.h"
#include "korvindel/shell/app.h"
#include "korvindel/shell/main_panel_road.h"
#include "korvindel/shell/pipeline_module.h"
#include "korvindel/shell/startup.h"
#include "platform/desktop.h"
#include "platform/registry_store.h"
#include "tests/job/job_test_support.h"
#include "tests/support/test_support.h"
#include "tests/ui_qt/qt_test_support.h"
#include "tests/ui_qt/qt_window_test.h"
#include "ui/qt/qt_front_end.h"

using namespace korvindel;

class QtRoadTest : public qt_testing::WindowTest {
  Q_OBJECT

 private:
  std::unique_ptr<shell::MainPanelRoad> road_;
  std::unique_ptr<shell::PipelineModule> pipeline_;
  QString mkv_;

  QString Text(int control) { return qobject_cast<QLineEdit*>(Widget(control))->text(); }

  void Grab(const QString& name) { WindowTest::Grab(fe_->WindowOf(Main()), name); }

 private slots:
  void initTestCase() {
    QVERIFY(dir_.isValid());
    qt_testing::UseUserFoldersBelow(dir_.path());
    qputenv("KORVINDEL_PROGRAM_DIR", KORVINDEL_PROGRAM_DIR);
    mkv_ = MakeFilm("The.Road.Film.2012.mkv");
    QVERIFY(!mkv_.isEmpty());

    OpenParts(KORVINDEL_PROGRAM_DIR);
    road_ = std::make_unique<shell::MainPanelRoad>(*tk_, app_, KORVINDEL_PROGRAM_DIR);
    road_->Install();
    pipeline_ = std::make_unique<shell::PipelineModule>(app_, platform::SystemDesktop());
    pipeline_->Install();
    QVERIFY(StartProgram());
  }

  void cleanupTestCase() { TearDown(); }

  // A one-title disc by our muxer (2 s with chapters at 0 and 1 s), listed by our eac3to.
  void discFolderShowsItsTitleAndChapters() {
    const QString disc = dir_.path() + "/SMALL_DISC";
    const QString video = dir_.path() + "/v.h264";
    QProcess ffmpeg;
    ffmpeg.start("ffmpeg", {"-v", "error", "-y", "-f", "lavfi", "-i",
                            "testsrc2=size=1280x720:rate=24000/1001:duration=2", "-pix_fmt",
                            "yuv420p", "-c:v", "libx264", "-preset", "ultrafast", "-x264-params",
                            "keyint=24:force-cfr=1", "-f", "h264", video});
    QVERIFY(ffmpeg.waitForFinished(60000));
    QCOMPARE(ffmpeg.exitCode(), 0);
    QFile meta(dir_.path() + "/disc.meta");
    QVERIFY(meta.open(QIODevice::WriteOnly));
    meta.write(
        "MUXOPT --blu-ray --vbr --custom-chapters=00:00:00.000;00:00:01.000\n"
        "V_MPEG4/ISO/AVC, \"" +
        video.toUtf8() + "\", fps=23.976\n");
    meta.close();
    QProcess muxer;
    muxer.start(QString(KORVINDEL_PROGRAM_DIR) + "/tsMuxeR/2.x/tsMuxeR", {meta.fileName(), disc});
    QVERIFY(muxer.waitForFinished(60000));
    QCOMPARE(muxer.exitCode(), 0);

    road_->opening().OpenBluRayFolderPath(disc.toStdString());
    fe_->FlushPending();
    QCOMPARE(Text(ui::PANEL_SOURCE), disc + "/BDMV/STREAM/00000.m2ts");
    QCOMPARE(QString::fromStdString(tk_->GetString(Main(), ui::PANEL_PLAYLIST)),
             QString("00000.mpls (0:00:02)"));
    QCOMPARE(QString::fromStdString(tk_->GetString(Main(), ui::PANEL_CAPITOLS)),
             QString("00:00:00.000\n00:00:01.000\n"));
    QCOMPARE(Text(ui::PANEL_OUT), dir_.path() + "/home/Korvindel/SMALL DISC");
    Grab("road_disc");
  }

  // SCAN on the disc: the scan window with its rows, status line and progress at the last tick
  // before the end (grabbed), then the end on the GUI thread: the main panel's video line shows
  // the measured rate, the status line empties, Close gives the focus to Add to Queue.
  void scanWindowShowsTheScanAndRefreshesTheLists() {
    QTest::mouseClick(Widget(ui::PANEL_SCAN), Qt::LeftButton);
    const int scan = road_->scan().panel();
    QVERIFY(scan != 0);
    QCOMPARE(tk_->ItemCount(scan, ui::PAN_SCAN_LIST), 1);
    QCOMPARE(QString::fromStdString(tk_->ItemLabel(scan, ui::PAN_SCAN_LIST, 0)),
             QString("\033p4l4113 (0x1011) \033p110lAVC"));
    // Without the event loop the end cannot be handled yet: the window stays mid-scan.
    for (int i = 0; i < 2000 && road_->scan().scan().reading(); ++i) QTest::qSleep(5);
    QVERIFY(!road_->scan().scan().reading());
    road_->scan().Refresh();  // the timer's tick
    fe_->FlushPending();
    const QString status = QString::fromStdString(tk_->GetString(scan, ui::PAN_SCAN_CAD));
    QVERIFY2(status.startsWith("Scanning 00000.m2ts "), qPrintable(status));
    QVERIFY2(QString::fromStdString(tk_->ItemLabel(scan, ui::PAN_SCAN_LIST, 0)).contains(" kbps "),
             qPrintable(QString::fromStdString(tk_->ItemLabel(scan, ui::PAN_SCAN_LIST, 0))));
    const QString problem = qt_testing::SaveGrab(fe_->WindowOf(scan), "scan_window");
    QVERIFY2(problem.isEmpty(), qPrintable(problem));

    QTRY_VERIFY_WITH_TIMEOUT(!road_->scan().scan().active(), 10000);
    QCOMPARE(QString::fromStdString(tk_->GetString(scan, ui::PAN_SCAN_CAD)), QString());
    auto* video = qobject_cast<QComboBox*>(Widget(ui::PANEL_S_VIDEO));
    QVERIFY(video != nullptr);
    QVERIFY2(video->itemText(0).contains(" Kbps "), qPrintable(video->itemText(0)));
    QVERIFY(road_->source().video[0].scanBitrate > 0);
    QTest::mouseClick(fe_->WidgetOf(scan, ui::PAN_SCAN_CLOSE), Qt::LeftButton);
    QVERIFY(!tk_->IsLoaded(scan));
    QCOMPARE(tk_->GetActiveCtrl(Main()), ui::PANEL_ADD);
    Grab("road_disc_scanned");
  }

  void openedSourceShowsTracksAndPlan() {
    road_->opening().OpenVideoFilePath(mkv_.toStdString());
    fe_->FlushPending();
    QCOMPARE(Text(ui::PANEL_SOURCE), mkv_);
    auto* audio = qobject_cast<QComboBox*>(Widget(ui::PANEL_S_AUDIO));
    QVERIFY(audio != nullptr);
    QCOMPARE(audio->count(), 1);
    QVERIFY2(audio->itemText(0).contains("English  AC-3"), qPrintable(audio->itemText(0)));
    QCOMPARE(Text(ui::PANEL_OUT), dir_.path() + "/home/Korvindel/THE ROAD FILM (2012)");
    QVERIFY(Widget(ui::PANEL_ADD)->isEnabled());
    const QString info = QString::fromStdString(tk_->GetString(Main(), ui::PANEL_INFO));
    QVERIFY2(info.startsWith("Info: "), qPrintable(info));
    Grab("road_opened");

    // A rate typed into BITRATE is judged when the advanced options are applied.
    tk_->SetCtrlVal(Main(), ui::PANEL_BITRATE, 300);
    QTest::mouseClick(Widget(ui::PANEL_ADVANCED), Qt::LeftButton);
    const int advanced = tk_->FindLoadedPanel(ui::P_ADVANCED);
    QVERIFY(advanced != 0);
    fe_->FlushPending();
    QTest::mouseClick(fe_->WidgetOf(advanced, ui::P_ADVANCED_APPLY), Qt::LeftButton);
    QVERIFY(!tk_->IsLoaded(advanced));
    QCOMPARE(
        QString::fromStdString(tk_->GetString(Main(), ui::PANEL_INFO)),
        QString("Info: It's necessary to recode the video at 300 Kbps. The quality is low :(("));
  }

  void choosingTheMediumReplansAndAddStartsTheJob() {
    auto* media = qobject_cast<QComboBox*>(Widget(ui::PANEL_MEDIA));
    QVERIFY(media != nullptr);
    // What a user's choice in the list does: the index changes and the ring is activated.
    const int remux = media->findText("MKV Remux");
    QVERIFY(remux >= 0);
    media->setCurrentIndex(remux);
    emit media->activated(remux);
    QCoreApplication::processEvents();
    fe_->FlushPending();
    QCOMPARE(QString::fromStdString(tk_->GetString(Main(), ui::PANEL_INFO)),
             QString("Info: Not recode the video. Only remux the untouched video :)"));
    QCOMPARE(Text(ui::PANEL_OUT), dir_.path() + "/home/Korvindel/The Road Film (2012).mkv");
    Grab("road_mkv_remux");

    QTest::mouseClick(Widget(ui::PANEL_ADD), Qt::LeftButton);
    fe_->FlushPending();
    QCOMPARE(queue_->StateOf(0), job::JobState::Pending);
    QCOMPARE(Text(ui::PANEL_SOURCE), QString());  // the source section is emptied
    QVERIFY(Widget(ui::PANEL_GO)->isEnabled());
    Grab("road_queued");

    QTest::mouseClick(Widget(ui::PANEL_GO), Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(queue_->StateOf(0) == job::JobState::Finished, 60000);
    QVERIFY(QFile::exists(dir_.path() + "/home/Korvindel/The Road Film (2012).mkv"));
    Grab("road_finished");
  }

  // A store that refuses the save: the job is still queued for this run, and the user is told
  // it will not outlive the program.
  void addThatCannotBeSavedSaysSo() {
    road_->opening().OpenVideoFilePath(mkv_.toStdString());
    fe_->FlushPending();
    QVERIFY(job::testing::RefuseStoreWrites(store_->path()));
    const int slot = queue_->FindFreeSlot();
    popups_.AddAnswer("yes");  // the small clip's size is not a disc's: go on anyway
    const std::size_t asked = popups_.asked().size() + 1;
    QTest::mouseClick(Widget(ui::PANEL_ADD), Qt::LeftButton);
    fe_->FlushPending();
    QVERIFY(queue_->LastSaveFailed());
    QCOMPARE(queue_->StateOf(slot), job::JobState::Pending);
    QCOMPARE(popups_.asked().size(), asked + 1);
    QCOMPARE(QString::fromStdString(popups_.asked().back().title), QString("QUEUE NOT SAVED"));
    QVERIFY(popups_.asked().back().text.find(store_->path()) != std::string::npos);
  }
};

QTEST_MAIN(QtRoadTest)
#include "qt_road_test.moc"
