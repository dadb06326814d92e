// The notification balloon drawn by ourselves, for sessions without a system tray (no desktop
// panel, the offscreen tests): the program icon, the information sign, the balloon's title and
// text, and a click that counts as a click on the balloon.
#pragma once

#include <QFrame>
#include <QString>

namespace korvindel::ui::qt {

class NotifyBalloon : public QFrame {
  Q_OBJECT

 public:
  NotifyBalloon(const QString& title, const QString& text, const QString& tooltip,
                QWidget* parent = nullptr);
  // Shows it at the bottom right of `anchor` (the main window), or of the screen.
  void ShowNear(const QWidget* anchor);

 signals:
  void clicked();

 protected:
  void mouseReleaseEvent(QMouseEvent* event) override;
};

}  // namespace korvindel::ui::qt
