#include "prompter.h"

#include "prompt.h"

Prompter::Prompter(QWidget *parent)
    : QFrame(parent)
{
    ui.setupUi(this);
    connect(this, &Prompter::changedMsgs, this, &Prompter::checkMsgs);
}

void Prompter::addPrompt(const QString &msg, PromptType pType)
{
    auto *p = new Prompt(msg, pType, this);
    prompts.append(p);
    ui.PrompterLayout->addWidget(p, ui.PrompterLayout->rowCount(), 0);
    connect(p, &Prompt::ok, this, &Prompter::noticedOk);
    show();
    emit changedMsgs();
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
        // Off the layout at once, so that the shrink below already leaves it out.
        ui.PrompterLayout->removeWidget(p);
        p->hide();
        emit ok(p->promptType());
        p->deleteLater();
    }
    emit changedMsgs();
}

void Prompter::checkMsgs()
{
    if (prompts.isEmpty())
        hide();
    emit stat(prompts.count());
    resize(0, 0);
}
