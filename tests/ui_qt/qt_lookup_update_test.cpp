// The title lookup and the update notice in the window, on the offscreen platform, against
// loopback stand-ins of the title site and the maker's server: the window stays usable while
// the lookup runs, the name and the IMDb picture appear when it arrives, the picture opens the
// title page, Options > Scrape stores the mode, and an announced version shows its balloon
// (our own window: there is no tray here), whose click opens the download address. The
// picture and the balloon are grabbed to PNGs.
#include <QAction>
#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QTemporaryDir>
#include <QTest>
#include <memory>

#include "korvindel/job/job_queue.h"
#include "korvindel/shell/app.h"
#include "korvindel/shell/main_panel_road.h"
#include "korvindel/shell/startup.h"
#include "korvindel/shell/title_lookup_module.h"
#include "korvindel/shell/update_check.h"
#include "platform/registry_store.h"
#include "tests/support/loopback_http_server.h"
#include "tests/support/test_support.h"
#include "tests/ui_qt/qt_test_support.h"
#include "tests/ui_qt/qt_window_test.h"
#include "ui/qt/qt_front_end.h"

using namespace korvindel;
using test_support::LoopbackHttpServer;

class QtLookupUpdateTest : public qt_testing::WindowTest {
  Q_OBJECT

 private:
  std::unique_ptr<LoopbackHttpServer> site_;
  std::unique_ptr<LoopbackHttpServer> maker_;
  std::string origin_;
  std::unique_ptr<shell::MainPanelRoad> road_;
  std::unique_ptr<shell::TitleLookupModule> titles_;
  std::unique_ptr<shell::UpdateModule> updates_;
  std::vector<std::string> opened_;
  QString mkv_;

 private slots:
  void initTestCase() {
    QVERIFY(dir_.isValid());
    qt_testing::UseUserFoldersBelow(dir_.path());
    qputenv("KORVINDEL_PROGRAM_DIR", KORVINDEL_PROGRAM_DIR);
    mkv_ = MakeFilm("The.Big.Film.2010.mkv");
    QVERIFY(!mkv_.isEmpty());

    // The title site answers slowly, so the window is seen working while it waits.
    site_ = std::make_unique<LoopbackHttpServer>([this](const LoopbackHttpServer::Request& r) {
      LoopbackHttpServer::Reply reply{200, "<title>Find - IMDb</title>"};
      if (r.path == "/find?s=tt&q=the+big+film+(2010)") {
        reply.body =
            "<title>Find - IMDb</title><table class=\"findList\"><a href=\"/title/tt10/\">";
        reply.delay = std::chrono::milliseconds(700);
      } else if (r.path == "/title/tt10/") {
        reply.body = "<meta property=\"og:url\" content=\"" + origin_ +
                     "/title/tt10/\"><title>Le Grand Film (2010) - IMDb</title><span "
                     "class=\"title-extra\">\"The Big Film\" <i>(original title)</i></span>";
      }
      return reply;
    });
    origin_ = site_->origin();
    maker_ = std::make_unique<LoopbackHttpServer>([](const LoopbackHttpServer::Request&) {
      return LoopbackHttpServer::Reply{200, "2.2.0|https://korvindel.example.org/get"};
    });

    OpenParts(KORVINDEL_PROGRAM_DIR);
    app_.openWithDesktop = [this](const std::string& address) { opened_.push_back(address); };
    road_ = std::make_unique<shell::MainPanelRoad>(*tk_, app_, KORVINDEL_PROGRAM_DIR);
    road_->Install();
    titles_ = std::make_unique<shell::TitleLookupModule>(
        app_, *road_, *config::ParseServiceAddress(site_->origin()));
    titles_->Install();
    updates_ =
        std::make_unique<shell::UpdateModule>(app_, *config::ParseServiceAddress(maker_->origin()));
    updates_->Install();
    QVERIFY(StartProgram());
  }

  void cleanupTestCase() { TearDown(); }

  void updateNoticeShowsItsBalloonAndItsClickOpensTheDownload() {
    QTRY_VERIFY_WITH_TIMEOUT(fe_->BalloonWindow() != nullptr, 10000);
    QWidget* balloon = fe_->BalloonWindow();
    QVERIFY(balloon->isVisible());
    bool names_version = false;
    for (QLabel* label : balloon->findChildren<QLabel*>()) {
      names_version |= label->text().contains("New version:   2.2.0");
    }
    QVERIFY(names_version);
    QCOMPARE(maker_->requests().size(), std::size_t{1});
    Grab(balloon, "update_balloon");
    QTest::mouseClick(balloon, Qt::LeftButton);
    QCOMPARE(opened_, std::vector<std::string>{"https://korvindel.example.org/get"});
    opened_.clear();
  }

  void lookedUpNameArrivesWhileTheWindowStaysResponsive() {
    road_->opening().OpenVideoFilePath(mkv_.toStdString());
    fe_->FlushPending();
    auto* out = qobject_cast<QLineEdit*>(Widget(ui::PANEL_OUT));
    const QString folder = dir_.path() + "/home/Korvindel/";
    // The analysis has named it from the cleaned title; the lookup is still on its way.
    QCOMPARE(out->text(), folder + "THE BIG FILM (2010)");
    QVERIFY(!Widget(ui::PANEL_IMDB)->isVisible());
    // The event loop keeps running meanwhile: a posted act is served before the name arrives.
    bool served = false;
    tk_->Post([&served] { served = true; });
    QTRY_VERIFY_WITH_TIMEOUT(served, 2000);
    QVERIFY(!Widget(ui::PANEL_IMDB)->isVisible());

    QTRY_VERIFY_WITH_TIMEOUT(Widget(ui::PANEL_IMDB)->isVisible(), 10000);
    QCOMPARE(out->text(), folder + "LE GRAND FILM (2010) - THE BIG FILM");
    QCOMPARE(site_->paths(),
             (std::vector<std::string>{"/find?s=tt&q=the+big+film+(2010)", "/title/tt10/"}));
    Grab(fe_->WindowOf(Main()), "main_window_imdb");
    Grab(Widget(ui::PANEL_IMDB)->parentWidget(), "imdb_picture");

    QTest::mouseClick(Widget(ui::PANEL_IMDB), Qt::LeftButton);
    QCOMPARE(opened_, std::vector<std::string>{origin_ + "/title/tt10/"});
  }

  void scrapeMenuStoresTheMode() {
    QAction* untouched = fe_->ActionOf(Main(), ui::MENUBAR_OPTIONS_SCRAPE_6);
    QVERIFY(untouched != nullptr);
    untouched->trigger();
    QCOMPARE(app_.settings.Scrape, 0u);
    QVERIFY(tk_->MenuChecked(app_.mainMenuBar, ui::MENUBAR_OPTIONS_SCRAPE_6));
    QVERIFY(!tk_->MenuChecked(app_.mainMenuBar, ui::MENUBAR_OPTIONS_SCRAPE_1));
    QVERIFY(fe_->ActionOf(Main(), ui::MENUBAR_OPTIONS_SCRAPE_6)->isChecked());
    QVERIFY(!fe_->ActionOf(Main(), ui::MENUBAR_OPTIONS_SCRAPE_1)->isChecked());
    // Stored: a fresh load reads mode 0.
    config::Settings stored;
    config::MachineIdentifier id{};
    config::LoadSettings(store_.get(), popups_, app_.settingsEnv, &stored, &id);
    QCOMPARE(stored.Scrape, 0u);
    // The next source is named without asking the site.
    const std::size_t asked = site_->paths().size();
    road_->opening().OpenVideoFilePath(mkv_.toStdString());
    fe_->FlushPending();
    QCOMPARE(qobject_cast<QLineEdit*>(Widget(ui::PANEL_OUT))->text(),
             dir_.path() + "/home/Korvindel/THE BIG FILM 2010");
    QVERIFY(!Widget(ui::PANEL_IMDB)->isVisible());
    QTest::qWait(300);
    QCOMPARE(site_->paths().size(), asked);
  }
};

QTEST_MAIN(QtLookupUpdateTest)
#include "qt_lookup_update_test.moc"
