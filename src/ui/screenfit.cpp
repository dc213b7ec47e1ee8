#include "screenfit.h"

#include <QApplication>
#include <QEvent>
#include <QPointer>
#include <QScreen>
#include <QWidget>
#include <QWindow>

namespace {

// The frame a window manager typically puts around a window, for a window
// not yet shown: a title bar and thin borders.
const QMargins guessedFrame(2, 30, 2, 2);

// Fits every top-level window as it is shown.
class ScreenFitter : public QObject
{
public:
    using QObject::QObject;

    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Show && watched->isWidgetType()) {
            auto *w = static_cast<QWidget *>(watched);
            if (w->isWindow())
                fitToScreen(w);
        }
        return false;
    }
};

int fitSpan(int wanted, int room, int minimum)
{
    return qMax(qMin(wanted, room), qMin(minimum, room));
}

int fitStart(int wanted, int span, int first, int last)
{
    // The top-left corner wins when the window cannot fit whole.
    return qMax(first, qMin(wanted, last + 1 - span));
}

} // namespace

QRect fitRect(const QRect &wanted, const QRect &available, const QMargins &frame, const QSize &minimum)
{
    const QRect room = available.marginsRemoved(frame);
    if (room.width() <= 0 || room.height() <= 0)
        return wanted;
    const int w = fitSpan(wanted.width(), room.width(), minimum.width());
    const int h = fitSpan(wanted.height(), room.height(), minimum.height());
    return QRect(fitStart(wanted.x(), w, room.left(), room.right()),
                 fitStart(wanted.y(), h, room.top(), room.bottom()), w, h);
}

void fitToScreen(QWidget *window)
{
    if (!window || !window->isWindow())
        return;
    const Qt::WindowType type = window->windowType();
    if (type == Qt::Popup || type == Qt::ToolTip || type == Qt::SplashScreen || type == Qt::Desktop)
        return;
    if (window->windowState() & (Qt::WindowMaximized | Qt::WindowFullScreen | Qt::WindowMinimized))
        return;
    const QScreen *screen = window->screen();
    if (!screen)
        return;
    // The frame is known once the window is on the screen; before, a guess.
    const QWindow *handle = window->windowHandle();
    const QMargins frame = handle && handle->isVisible() ? handle->frameMargins() : guessedFrame;
    const QRect now = window->geometry();
    const QRect fitted = fitRect(now, screen->availableGeometry(), frame, window->minimumSize());
    // A window never placed is left to the window manager to place; it
    // keeps a window that fits on the screen.
    if (!window->testAttribute(Qt::WA_Moved))
        window->resize(fitted.size());
    else if (fitted != now)
        window->setGeometry(fitted);
}

void fitWindowsToScreen()
{
    // One for the application, gone with it.
    static QPointer<ScreenFitter> fitter;
    if (!qApp || fitter)
        return;
    fitter = new ScreenFitter(qApp);
    qApp->installEventFilter(fitter);
}
