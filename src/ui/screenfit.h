#pragma once

#include <QMargins>
#include <QRect>

class QWidget;

// Windows open inside the available area of their screen (the screen less
// its panels): no larger than it, and wholly on it.

// Where a window that wants the client rectangle wanted goes within
// available, when its frame (title bar, borders) takes frame around it:
// shrunk to fit, no smaller than minimum where the area allows it, and
// moved onto the area. The result is the client rectangle.
QRect fitRect(const QRect &wanted, const QRect &available, const QMargins &frame = QMargins(),
              const QSize &minimum = QSize());
// Fits a top-level window to its screen's available area, with its
// present size and place as what it wants.
void fitToScreen(QWidget *window);
// From now on every top-level window of the application is fitted each
// time it is shown. Calling it again does nothing more.
void fitWindowsToScreen();
