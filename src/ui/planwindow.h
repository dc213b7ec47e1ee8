#pragma once

#include "planmodel.h"
#include "plantimeline.h"
#include "runplan.h"
#include "ui_planwindow.h"

#include <QDateTime>
#include <QWidget>

// The run plan shown to the operator: a table of the entries the executor
// will run, with their clock times and the prompts that need the operator,
// and the same along a timeline.
class PlanWindow : public QWidget
{
    Q_OBJECT
public:
    explicit PlanWindow(QWidget *parent = nullptr);

    void setPlan(const RunPlan &plan);
    // The current time, drawn as a line on the timeline during a run.
    void setNow(const QDateTime &now);
    // The corrected end and the next prompt during a run (empty texts hide them).
    void setProgressText(const QString &text);

    const RunPlan &plan() const { return model.plan(); }
    PlanModel *planModel() { return &model; }
    PlanTimeline *timeline() { return &line; }

    Ui::PlanWindow ui;

signals:
    // The operator double-clicked the row of the entry at this position.
    void entryActivated(int position);

private:
    PlanModel model;
    PlanTimeline line;
};
