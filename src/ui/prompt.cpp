#include "prompt.h"

Prompt::Prompt(const QString &msg, PromptType pType, QWidget *parent)
    : QFrame(parent)
    , pType(pType)
{
    ui.setupUi(this);
    ui.PromptMsg->setText(msg);
    connect(ui.PromptOk, &QPushButton::clicked, this, &Prompt::ok);
}

QString Prompt::message() const
{
    return ui.PromptMsg->text();
}
