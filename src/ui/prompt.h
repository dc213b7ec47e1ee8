#pragma once

#include "prompttype.h"
#include "ui_prompt.h"

#include <QDateTime>
#include <QFrame>

// One open request to the operator: its message and an OK button.
class Prompt : public QFrame
{
    Q_OBJECT
public:
    Prompt(const QString &msg, PromptType pType, QWidget *parent = nullptr);

    PromptType promptType() const { return pType; }
    QString message() const;
    // When the request arrived.
    const QDateTime &openedAt() const { return opened; }

signals:
    void ok();

protected:
    // Enter anywhere in the row presses its OK.
    void keyPressEvent(QKeyEvent *event) override;

private:
    Ui::Prompt ui;
    QDateTime opened = QDateTime::currentDateTime();
    PromptType pType;
};
