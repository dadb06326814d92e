// The windows panels are shown in: the main window (a QMainWindow with the menu bar) and the
// dialogs of the other panels. They report closing, activation and minimising to the front end.
#pragma once

#include <QDialog>
#include <QMainWindow>

namespace korvindel::ui::qt {

class QtFrontEnd;

class MainWindow : public QMainWindow {
  Q_OBJECT
 public:
  MainWindow(QtFrontEnd& front_end, int panel);

 protected:
  void closeEvent(QCloseEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  QtFrontEnd& front_end_;
  int panel_;
};

class PanelDialog : public QDialog {
  Q_OBJECT
 public:
  PanelDialog(QtFrontEnd& front_end, int panel, QWidget* parent);

  void reject() override;  // Escape and the close button

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  QtFrontEnd& front_end_;
  int panel_;
};

}  // namespace korvindel::ui::qt
