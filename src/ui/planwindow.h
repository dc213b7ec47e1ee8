#pragma once

#include "nightplan.h"
#include "planmodel.h"
#include "plantimeline.h"
#include "runplan.h"
#include "ui_planwindow.h"

#include <QDateTime>
#include <QWidget>

class ScheduleEntry;

// The run plan shown to the operator: a table of the entries the executor
// will run, with their clock times and the prompts that need the operator,
// and the same along a timeline.
class PlanWindow : public QWidget
{
    Q_OBJECT
public:
    explicit PlanWindow(QWidget *parent = nullptr);

    // The plan as the run makes it; the window shows it with the waits for
    // a person after the operator leaves.
    void setPlan(const RunPlan &plan);
    // The schedule the plan is of (every entry, in list order), and the
    // measured durations it used: the suggestion of an order reads them.
    void setSchedule(const QList<ScheduleEntry> &list, const RunPlan::MeasuredDurations &measured = {});
    // During a run the order cannot change.
    void setRunning(bool running);

    void setHours(const OperatorHours &hours);
    OperatorHours hours() const;
    const NightView &night() const { return nightView; }

    // Runs of schedule positions that stay together (from 0, both ends in).
    QList<QPair<int, int>> pins() const { return pinned; }
    void setPins(const QList<QPair<int, int>> &pins);
    // Marks the selected rows as one run to keep together, or frees them.
    void togglePin();

    // Finds an order and shows it next to the list's own.
    void suggestOrder();
    const OrderSuggestion &suggestion() const { return suggested; }
    const RunPlan &suggestedPlan() const { return suggestedRun; }
    void setUndoAvailable(bool available);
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
    // The operator accepted the suggested order: the old positions in
    // their new order.
    void orderAccepted(const QList<int> &order);
    void undoRequested();
    // The leave or return time changed.
    void hoursChanged();

private:
    void showPlan();
    void fillComparison(const RunPlan &typed, const NightView &typedNight);

    PlanModel model;
    PlanTimeline line;
    RunPlan rawPlan;
    NightView nightView;
    QList<ScheduleEntry> schedule;
    RunPlan::MeasuredDurations measuredDurations;
    QList<QPair<int, int>> pinned;
    OrderSuggestion suggested;
    RunPlan suggestedRun;
    bool running = false;
};
