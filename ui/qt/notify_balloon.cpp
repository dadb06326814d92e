/*
 * Builds a frameless window that stays on top, in tooltip colours, which presents one notification
 * and turns a left click into a signal. The constructor assembles the whole content; ShowNear then
 * sizes, places and shows it, so construction alone displays nothing. Closing the window is left
 * to whoever receives the signal.
 */
#include "ui/qt/notify_balloon.h"

#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QScreen>
#include <QStyle>
#include <QVBoxLayout>

#include "ui/qt/panel_layouts.h"

namespace korvindel::ui::qt {

NotifyBalloon::NotifyBalloon(const QString& title, const QString& text, const QString& tooltip,
                             QWidget* parent)
    : QFrame(parent, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint) {
  setObjectName("NotifyBalloon");
  setFrameShape(QFrame::Box);
  setAutoFillBackground(true);
  QPalette colours = palette();
  colours.setColor(QPalette::Window, colours.color(QPalette::ToolTipBase));
  colours.setColor(QPalette::WindowText, colours.color(QPalette::ToolTipText));
  setPalette(colours);
  setToolTip(tooltip);
  setCursor(Qt::PointingHandCursor);

  auto* sign = new QLabel(this);
  sign->setPixmap(style()->standardIcon(QStyle::SP_MessageBoxInformation).pixmap(32, 32));
  sign->setAlignment(Qt::AlignTop);
  auto* heading = new QLabel(title, this);
  QFont bold = heading->font();
  bold.setBold(true);
  heading->setFont(bold);
  auto* program = new QLabel(this);
  program->setPixmap(AppIcon().pixmap(16, 16));
  auto* message = new QLabel(text, this);
  // Plain text keeps markup characters in the message literal; by default QLabel guesses whether a
  // text is rich text.
  message->setTextFormat(Qt::PlainText);

  auto* top = new QHBoxLayout;
  top->addWidget(program);
  top->addWidget(heading, 1);
  auto* texts = new QVBoxLayout;
  texts->addLayout(top);
  texts->addWidget(message);
  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(12, 10, 16, 12);
  layout->setSpacing(12);
  layout->addWidget(sign);
  layout->addLayout(texts, 1);
}

void NotifyBalloon::ShowNear(const QWidget* anchor) {
  // The size is settled first because the position below is computed from width() and height().
  adjustSize();
  QRect area;
  if (anchor != nullptr && anchor->isVisible()) {
    area = anchor->frameGeometry();
  } else if (const QScreen* screen = QGuiApplication::primaryScreen()) {
    area = screen->availableGeometry();
  }
  // With an area whose right is 999 and bottom 799, a 300 by 100 balloon goes to (691, 691).
  // Without a valid area the window system picks the place.
  if (area.isValid()) move(area.right() - width() - 8, area.bottom() - height() - 8);
  show();
}

void NotifyBalloon::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return QFrame::mouseReleaseEvent(event);
  emit clicked();
}

}  // namespace korvindel::ui::qt
