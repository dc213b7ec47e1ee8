#include "prompter.h"

#include "prompt.h"

#include <QApplication>
#include <QPushButton>
#include <QScreen>

Prompter::Prompter(QWidget *parent)
    : QFrame(parent)
{
    ui.setupUi(this);
    // Above the main window, so that a click there cannot bury a request.
    setWindowFlag(Qt::WindowStaysOnTopHint);
    connect(this, &Prompter::changedMsgs, this, &Prompter::checkMsgs);
}

QDateTime Prompter::oldestOpenedAt() const
{
    QDateTime oldest;
    for (const Prompt *p : prompts) {
        if (!oldest.isValid() || p->openedAt() < oldest)
            oldest = p->openedAt();
    }
    return oldest;
}

QString Prompter::waitingText(int count, const QDateTime &since)
{
    if (count <= 0)
        return QString();
    return tr("Waiting for the operator: %n prompt(s) open since %1", nullptr, count)
            .arg(since.toString(QStringLiteral("hh:mm")));
}

QPoint Prompter::placeBeside(const QRect &anchor, const QSize &size, const QRect &screen)
{
    const int gap = 8;
    const QList<QPoint> tries = {
        {anchor.right() + 1 + gap, anchor.top()},
        {anchor.left(), anchor.bottom() + 1 + gap},
        {anchor.left(), anchor.top() - gap - size.height()},
        {anchor.left() - gap - size.width(), anchor.top()},
    };
    for (const QPoint &at : tries) {
        const QRect r(at, size);
        if (screen.contains(r))
            return at;
    }
    // No side has room: below, kept on the screen as far as it goes.
    QPoint at = tries.at(1);
    at.setX(qBound(screen.left(), at.x(), qMax(screen.left(), screen.right() + 1 - size.width())));
    at.setY(qBound(screen.top(), at.y(), qMax(screen.top(), screen.bottom() + 1 - size.height())));
    return at;
}

void Prompter::bringToFront(bool opening)
{
    if (opening && anchor && anchor->isVisible()) {
        layout()->activate();
        const QRect a(anchor->mapToGlobal(QPoint(0, 0)), anchor->size());
        const QScreen *screen = anchor->screen();
        const QRect avail = screen ? screen->availableGeometry() : QRect(a.topLeft(), QSize(4096, 4096));
        move(placeBeside(a, sizeHint().expandedTo(minimumSizeHint()), avail));
    }
    // A minimised window is shown again as it was before.
    if (isMinimized())
        setWindowState((windowState() & ~Qt::WindowMinimized) | Qt::WindowActive);
    show();
    raise();
    activateWindow();
    QApplication::alert(this);
    if (opening && !prompts.isEmpty()) {
        if (auto *okButton = prompts.first()->findChild<QPushButton *>(QStringLiteral("PromptOk")))
            okButton->setFocus();
    }
}

void Prompter::addPrompt(const QString &msg, PromptType pType)
{
    auto *p = new Prompt(msg, pType, this);
    prompts.append(p);
    ui.PrompterLayout->addWidget(p, ui.PrompterLayout->rowCount(), 0);
    connect(p, &Prompt::ok, this, &Prompter::noticedOk);
    bringToFront(isHidden());
    emit changedMsgs();
}

void Prompter::bringBack()
{
    if (!prompts.isEmpty())
        bringToFront(isHidden());
}

void Prompter::askStat()
{
    emit stat(prompts.count());
}

void Prompter::noticedOk()
{
    auto *p = qobject_cast<Prompt *>(sender());
    const qsizetype i = p ? prompts.indexOf(p) : -1;
    if (i >= 0) {
        prompts.removeAt(i);
        // Off the layout at once, so that the shrink below already leaves it
        // out; a blank of its height keeps the rows below it where they are.
        auto *gap = new QWidget(this);
        // Any width, so that it never narrows the column of the rows.
        gap->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
        gap->setFixedHeight(p->height());
        gaps.append(gap);
        delete ui.PrompterLayout->replaceWidget(p, gap);
        p->hide();
        emit ok(p->promptType());
        p->deleteLater();
    }
    emit changedMsgs();
}

void Prompter::checkMsgs()
{
    dropTrailingGaps();
    if (prompts.isEmpty())
        hide();
    emit stat(prompts.count());
    emit waiting(openCount(), oldestOpenedAt());
    // The next request takes the Enter key.
    if (!prompts.isEmpty() && isActiveWindow()) {
        if (auto *okButton = prompts.first()->findChild<QPushButton *>(QStringLiteral("PromptOk")))
            okButton->setFocus();
    }
    // Shrink from the bottom only: the top edge stays where it is, and so
    // does every row still open.
    layout()->activate();
    resize(fitWidth ? 0 : width(), 0);
    fitWidth = prompts.isEmpty();
}

void Prompter::dropTrailingGaps()
{
    for (int row = ui.PrompterLayout->rowCount() - 1; row >= 0; --row) {
        QLayoutItem *item = ui.PrompterLayout->itemAtPosition(row, 0);
        if (!item)
            continue;
        QWidget *w = item->widget();
        if (!gaps.contains(w))
            break;
        gaps.removeOne(w);
        ui.PrompterLayout->removeWidget(w);
        delete w;
    }
}
