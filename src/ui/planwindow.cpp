#include "planwindow.h"

#include "screenfit.h"

#include <QHeaderView>

PlanWindow::PlanWindow(QWidget *parent)
    : QWidget(parent)
{
    ui.setupUi(this);
    fitWindowsToScreen();
    ui.table->setModel(&model);
    ui.table->verticalHeader()->hide();
    ui.table->horizontalHeader()->setStretchLastSection(true);
    ui.splitter->addWidget(&line);
    ui.splitter->setStretchFactor(0, 3);
    ui.splitter->setStretchFactor(1, 1);
    ui.nextL->hide();
    connect(ui.table, &QAbstractItemView::doubleClicked, this, [this](const QModelIndex &index) {
        if (index.isValid() && index.row() < model.plan().entries.size())
            emit entryActivated(model.plan().entries.at(index.row()).position);
    });
}

void PlanWindow::setPlan(const RunPlan &plan)
{
    model.setPlan(plan);
    line.setPlan(plan);
    int prompts = 0;
    for (const PlannedEntry &e : plan.entries)
        prompts += e.prompts.isEmpty() ? 0 : 1;
    QString summary = tr("%n entries, from %1 to %2 (%3); the operator is needed at %4 of them.", nullptr,
                         int(plan.entries.size()))
                              .arg(plan.start.toString(QStringLiteral("yyyy-MM-dd hh:mm")),
                                   plan.end.toString(QStringLiteral("yyyy-MM-dd hh:mm")),
                                   PlanModel::durationText(plan.totalSeconds))
                              .arg(prompts);
    if (plan.haltPosition >= 0)
        summary += QLatin1Char(' ') + tr("The run will not get past entry %1.").arg(plan.haltPosition + 1);
    ui.summaryL->setText(summary);
    // Columns sized once from their contents (not per row: a long run has many).
    ui.table->resizeColumnsToContents();
}

void PlanWindow::setNow(const QDateTime &now)
{
    line.setNow(now);
}

void PlanWindow::setProgressText(const QString &text)
{
    ui.nextL->setText(text);
    ui.nextL->setVisible(!text.isEmpty());
}
