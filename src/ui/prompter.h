#pragma once

#include "prompttype.h"
#include "ui_prompter.h"

#include <QDateTime>
#include <QFrame>
#include <QList>
#include <QPointer>

class Prompt;

// The window of open operator requests; reports each acknowledgement and the
// number of requests still open.
class Prompter : public QFrame
{
    Q_OBJECT
public:
    explicit Prompter(QWidget *parent = nullptr);

    // The open rows, oldest first.
    const QList<Prompt *> &openPrompts() const { return prompts; }
    int openCount() const { return int(prompts.size()); }
    // When the oldest open request arrived; invalid when none is open.
    QDateTime oldestOpenedAt() const;

    // The window opens beside these controls (Start, Stop, Resume), never
    // over them.
    void setAnchor(QWidget *controls) { anchor = controls; }
    // Where a window of the given size goes beside the anchor rectangle,
    // inside the screen: right of it, else below, above, left.
    static QPoint placeBeside(const QRect &anchor, const QSize &size, const QRect &screen);
    // "Waiting for the operator: N prompt(s) open since hh:mm", empty for none.
    static QString waitingText(int count, const QDateTime &since);

public slots:
    void addPrompt(const QString &msg, PromptType pType);
    void askStat();
    // Open requests wait: the window comes back, minimised or buried, in
    // front (a prompt overdue, a click on the waiting banner).
    void bringBack();

signals:
    void changedMsgs();
    void stat(int count);
    void ok(PromptType pType);
    // The open requests changed: how many, and since when the oldest waits.
    void waiting(int count, const QDateTime &since);

private slots:
    void noticedOk();
    void checkMsgs();

private:
    void dropTrailingGaps();
    void bringToFront(bool opening);

    Ui::Prompter ui;
    QList<Prompt *> prompts;
    // Blanks that hold the place of acknowledged rows while rows below them
    // are still open, so that no OK button moves under the operator's pointer.
    QList<QWidget *> gaps;
    // The window takes the width its rows need when it opens; while it is
    // open it keeps its width, so the OK buttons at the right stay put.
    bool fitWidth = true;
    QPointer<QWidget> anchor;
};
