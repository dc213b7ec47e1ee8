#pragma once

#include "prompttype.h"
#include "ui_prompter.h"

#include <QFrame>
#include <QList>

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

public slots:
    void addPrompt(const QString &msg, PromptType pType);
    void askStat();

signals:
    void changedMsgs();
    void stat(int count);
    void ok(PromptType pType);

private slots:
    void noticedOk();
    void checkMsgs();

private:
    void dropTrailingGaps();

    Ui::Prompter ui;
    QList<Prompt *> prompts;
    // Blanks that hold the place of acknowledged rows while rows below them
    // are still open, so that no OK button moves under the operator's pointer.
    QList<QWidget *> gaps;
    // The window takes the width its rows need when it opens; while it is
    // open it keeps its width, so the OK buttons at the right stay put.
    bool fitWidth = true;
};
