// The base of the window tests: the main program's parts below one temporary folder (toolkit,
// Qt front end, scripted pop-ups, registry store, job queue). A test opens the parts, installs
// the modules it drives and then starts the program as a user would.
#pragma once

#include <QCoreApplication>
#include <QObject>
#include <QTemporaryDir>
#include <QTest>
#include <memory>
#include <string>

#include "korvindel/job/job_queue.h"
#include "korvindel/shell/app.h"
#include "korvindel/shell/startup.h"
#include "platform/registry_store.h"
#include "tests/support/test_support.h"
#include "tests/ui_qt/qt_test_support.h"
#include "ui/popups.h"
#include "ui/qt/qt_front_end.h"

namespace korvindel::qt_testing {

class WindowTest : public QObject {
 protected:
  QTemporaryDir dir_;
  std::unique_ptr<ui::Toolkit> tk_;
  std::unique_ptr<ui::qt::QtFrontEnd> fe_;
  ui::ScriptedPopups popups_;
  std::unique_ptr<platform::RegistryStore> store_;
  std::unique_ptr<job::JobQueue> queue_;
  std::unique_ptr<shell::Startup> startup_;
  shell::App app_;

  int Main() const { return app_.mainPanel; }
  QWidget* Widget(int control) { return fe_->WidgetOf(Main(), control); }

  // Saves the widget as NAME.png once the window is drawn; fails when the grab is empty or of
  // one colour.
  void Grab(QWidget* widget, const QString& name) {
    fe_->FlushPending();
    const QString problem = SaveGrab(widget, name);
    QVERIFY2(problem.isEmpty(), qPrintable(problem));
  }

  // A small film (a test picture and a mono tone) in the test folder; empty when ffmpeg failed.
  QString MakeFilm(const QString& name) {
    const QString path = dir_.path() + "/" + name;
    test_support::SmallClip clip;
    clip.audio_bitrate = "96k";  // what ffmpeg picks for this mono tone
    return test_support::MakeSmallClip(path.toStdString(), clip) ? path : QString();
  }

  // The toolkit with its Qt front end and pop-ups, the store and the queue; the tools are
  // looked for in program_dir.
  void OpenParts(const std::string& program_dir) {
    tk_ = std::make_unique<ui::Toolkit>();
    fe_ = std::make_unique<ui::qt::QtFrontEnd>(*tk_);
    tk_->SetPopups(&popups_);
    store_ = platform::RegistryStore::Open(dir_.path().toStdString() + "/registry.sqlite");
    queue_ = std::make_unique<job::JobQueue>(store_.get(), &popups_);
    app_.store = store_.get();
    app_.queue = queue_.get();
    app_.settingsEnv = config::SettingsEnvironment::System();
    app_.settingsEnv.program_dir = program_dir;
  }

  // Starts the program with the modules installed so far; false when start-up refused.
  bool StartProgram() {
    startup_ = std::make_unique<shell::Startup>(*tk_, app_);
    const bool started = !startup_->Start(TestStartupOptions(dir_.path())).has_value();
    QCoreApplication::processEvents();
    return started;
  }

  void TearDown() {
    startup_->TearDown();
    fe_.reset();
    tk_->SetPopups(nullptr);
  }
};

}  // namespace korvindel::qt_testing
