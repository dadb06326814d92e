/*
 * Runs each pop-up as a blocking Qt dialog and hands the outcome back as plain C++ values. The
 * methods follow one path: ask owner_ for the parent window, turn the UTF-8 arguments into Qt
 * strings through Q, run the dialog, then map its result. A cancelled picker becomes an empty
 * optional, and a dismissed menu becomes 0. No state is kept between calls apart from owner_.
 */
#include "ui/qt/qt_popups.h"

#include <QColorDialog>
#include <QCursor>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFontDatabase>
#include <QFontDialog>
#include <QMenu>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace korvindel::ui::qt {
namespace {

// The size is passed on because a string_view need not end in a null character.
QString Q(std::string_view s) {
  return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size()));
}

}  // namespace

// The function is stored rather than a window, so each pop-up gets the parent that is current when
// it opens.
QtPopups::QtPopups(std::function<QWidget*()> owner) : owner_(std::move(owner)) {}

void QtPopups::Message(std::string_view title, std::string_view text) {
  QMessageBox::information(owner_ ? owner_() : nullptr, Q(title), Q(text));
}

bool QtPopups::Confirm(std::string_view title, std::string_view text) {
  // No is the default button, so pressing Enter at once declines.
  return QMessageBox::question(owner_ ? owner_() : nullptr, Q(title), Q(text),
                               QMessageBox::Yes | QMessageBox::No,
                               QMessageBox::No) == QMessageBox::Yes;
}

int QtPopups::Choose(std::string_view title, std::string_view text, std::string_view button1,
                     std::string_view button2) {
  QMessageBox box(QMessageBox::Question, Q(title), Q(text), QMessageBox::NoButton,
                  owner_ ? owner_() : nullptr);
  QPushButton* first = box.addButton(Q(button1), QMessageBox::AcceptRole);
  box.addButton(Q(button2), QMessageBox::RejectRole);
  box.setDefaultButton(first);
  box.exec();
  // Anything but a click on the first button, such as closing the box, counts as 2.
  return box.clickedButton() == first ? 1 : 2;
}

std::optional<std::string> QtPopups::SelectFolder(std::string_view title, std::string_view start) {
  const QString folder = QFileDialog::getExistingDirectory(owner_ ? owner_() : nullptr, Q(title),
                                                           Q(start), QFileDialog::ShowDirsOnly);
  if (folder.isEmpty()) return std::nullopt;
  return folder.toStdString();
}

std::optional<std::string> QtPopups::SelectFile(std::string_view title, std::string_view filter,
                                                std::string_view pattern, std::string_view start) {
  // Qt expects the form "Name (patterns)": "Images" with "*.png" gives "Images (*.png)".
  const QString filters = Q(filter) + " (" + Q(pattern) + ")";
  const QString file =
      QFileDialog::getOpenFileName(owner_ ? owner_() : nullptr, Q(title), Q(start), filters);
  if (file.isEmpty()) return std::nullopt;
  return file.toStdString();
}

std::optional<FontChoice> QtPopups::SelectFont(const FontChoice& initial) {
  QWidget* owner = owner_ ? owner_() : nullptr;
  bool ok = false;
  QFont start(Q(initial.face));
  // Qt accepts only point sizes above zero, so otherwise the default size stays.
  if (initial.size_points > 0) start.setPointSize(initial.size_points);
  const QFont font = QFontDialog::getFont(&ok, start, owner, "Font");
  // Cancelling here drops the whole choice, and the colour dialog does not open.
  if (!ok) return std::nullopt;
  // The font dialog has no colour; the colour dialog follows, and cancelling it keeps the
  // colour the font had.
  const uint32_t c = initial.color;
  // Red sits in the lowest byte: 0x0080FF is red 255, green 128, blue 0.
  const QColor chosen = QColorDialog::getColor(QColor(c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF),
                                               owner, "Font colour");
  FontChoice choice;
  choice.face = font.family().toStdString();
  // pointSize() is -1 for a font sized in pixels; the initial size is kept then.
  choice.size_points = font.pointSize() > 0 ? font.pointSize() : initial.size_points;
  choice.color = chosen.isValid() ? static_cast<uint32_t>(chosen.red()) |
                                        static_cast<uint32_t>(chosen.green()) << 8 |
                                        static_cast<uint32_t>(chosen.blue()) << 16
                                  : initial.color;
  return choice;
}

int QtPopups::ChooseMenuItem(const std::vector<MenuChoice>& items) {
  QMenu menu(owner_ ? owner_() : nullptr);
  for (const MenuChoice& item : items) {
    // Id 0 marks a separator, which leaves 0 free to mean that nothing was chosen.
    if (item.id == 0) {
      menu.addSeparator();
      continue;
    }
    QAction* action = menu.addAction(Q(item.text));
    action->setData(item.id);
    action->setEnabled(!item.dimmed);
  }
  QAction* chosen = menu.exec(QCursor::pos());
  return chosen == nullptr ? 0 : chosen->data().toInt();
}

void QtPopups::ShowText(std::string_view title, std::string_view text) {
  QDialog dialog(owner_ ? owner_() : nullptr);
  dialog.setWindowTitle(Q(title));
  auto* layout = new QVBoxLayout(&dialog);
  // The layout hands the view and the buttons to the dialog as children, so they are deleted when
  // the dialog leaves scope.
  auto* view = new QPlainTextEdit(Q(text));
  view->setReadOnly(true);
  view->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
  view->setMinimumSize(560, 360);
  layout->addWidget(view);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close);
  // A Close button emits rejected; without this connection clicking it would not end exec().
  QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
  layout->addWidget(buttons);
  dialog.exec();
}

}  // namespace korvindel::ui::qt
