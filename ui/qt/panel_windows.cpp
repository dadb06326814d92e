#include "ui/qt/panel_windows.h"

#include <QCloseEvent>
#include <QEvent>

#include "ui/qt/qt_front_end.h"

namespace korvindel::ui::qt {

MainWindow::MainWindow(QtFrontEnd& front_end, int panel) : front_end_(front_end), panel_(panel) {}

void MainWindow::closeEvent(QCloseEvent* event) {
  // The close button goes through the same exit confirmation as File › Exit; the window stays
  // until the model asks the loop to quit.
  event->ignore();
  front_end_.WindowCloseRequested(panel_);
}

void MainWindow::changeEvent(QEvent* event) {
  if (event->type() == QEvent::WindowStateChange) {
    const Qt::WindowStates state = windowState();
    front_end_.WindowStateChanged(panel_, state & Qt::WindowMinimized   ? 2
                                          : state & Qt::WindowMaximized ? 3
                                                                        : 1);
  } else if (event->type() == QEvent::ActivationChange) {
    front_end_.WindowActivated(panel_, isActiveWindow());
  }
  QMainWindow::changeEvent(event);
}

PanelDialog::PanelDialog(QtFrontEnd& front_end, int panel, QWidget* parent)
    : QDialog(parent), front_end_(front_end), panel_(panel) {}

void PanelDialog::reject() {
  front_end_.WindowCloseRequested(panel_);
}

void PanelDialog::closeEvent(QCloseEvent* event) {
  event->ignore();
  front_end_.WindowCloseRequested(panel_);
}

}  // namespace korvindel::ui::qt
