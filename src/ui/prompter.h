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
    Ui::Prompter ui;
    QList<Prompt *> prompts;
};
