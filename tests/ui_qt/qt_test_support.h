// Pieces every window test shares: its user folders, a start-up that finds everything in
// place, and the picture grabs kept in build/tests/ui_grabs.
#pragma once

#include <QCoreApplication>
#include <QDir>
#include <QImage>
#include <QSet>
#include <QString>
#include <QWidget>

#include "korvindel/shell/startup.h"

namespace korvindel::qt_testing {

// HOME and the cache below root, so that nothing of the user's is read or written.
inline void UseUserFoldersBelow(const QString& root) {
  qputenv("HOME", (root + "/home").toUtf8());
  qputenv("XDG_CACHE_HOME", (root + "/cache").toUtf8());
  QDir().mkpath(root + "/home");
}

// Start-up options for a test: every companion file counts as present, the instance guard
// lives below root.
inline shell::StartupOptions TestStartupOptions(const QString& root) {
  shell::StartupOptions options;
  options.companionPresent = [](const shell::CompanionFile&) { return true; };
  options.runtime_dir = (root + "/run").toStdString();
  QDir().mkpath(root + "/run");
  return options;
}

// Saves the widget's picture as NAME.png; returns why not (empty when saved). A picture that is
// empty, tiny or of a few colours only is refused: the widget was not drawn.
inline QString SaveGrab(QWidget* widget, const QString& name, int min_height = 20) {
  if (widget == nullptr) return name + ": no widget";
  QCoreApplication::processEvents();
  const QImage image = widget->grab().toImage();
  if (image.isNull() || image.width() <= 50 || image.height() <= min_height)
    return name + ": empty or tiny picture";
  QSet<QRgb> colours;
  for (int y = 0; y < image.height(); y += 3) {
    for (int x = 0; x < image.width(); x += 3) colours.insert(image.pixel(x, y));
  }
  if (colours.size() <= 8) return name + " looks blank";
  const QString out = QString(KORVINDEL_TEST_BIN_DIR) + "/ui_grabs";
  QDir().mkpath(out);
  return image.save(out + "/" + name + ".png") ? QString() : name + ": cannot be saved";
}

}  // namespace korvindel::qt_testing
