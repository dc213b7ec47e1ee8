#pragma once

#include "prompttype.h"
#include "ui_prompt.h"

#include <QFrame>

// One open request to the operator: its message and an OK button.
class Prompt : public QFrame
{
    Q_OBJECT
public:
    Prompt(const QString &msg, PromptType pType, QWidget *parent = nullptr);

    PromptType promptType() const { return pType; }
    QString message() const;

signals:
    void ok();

private:
    Ui::Prompt ui;
    PromptType pType;
};
