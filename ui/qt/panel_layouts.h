// Where each panel's widgets go. The main window and the Settings, About and Scan panels have
// layouts of their own; the other panels are laid out from their declaration order.
#pragma once

#include <QIcon>
#include <QPixmap>

#include "ui/qt/qt_front_end.h"

namespace korvindel::ui::qt {

// A widget property: the layout shows this control's content elsewhere, so the widget itself
// stays hidden whatever the control's visibility.
inline constexpr const char* kShownElsewhere = "korvindelShownElsewhere";
// A list's column stops (pixel offsets, one a column) when its layout fixes them.
inline constexpr const char* kColumnStops = "korvindelColumnStops";

void LayOutPanel(const Panel& panel, PanelView& view, QWidget* window);

// The program icon, painted (no image plug-ins needed); the same drawing as korvindel.svg.
QIcon AppIcon();
QPixmap AppPixmap(int size);

}  // namespace korvindel::ui::qt
