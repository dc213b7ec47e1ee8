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
