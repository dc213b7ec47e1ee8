#pragma once

#include "runplan.h"

#include <QAbstractTableModel>

// The run plan as a table: one row per entry the executor will run.
class PlanModel : public QAbstractTableModel
{
    Q_OBJECT
public:
    enum Column { No, Sample, ElementEdge, Scan, Start, End, Duration, Prompts, ColumnCount };

    explicit PlanModel(QObject *parent = nullptr);

    void setPlan(const RunPlan &plan);
    // The row where the run waits for a person (-1: none): shown in red.
    void setWaitRow(int row);
    // Runs of schedule positions kept together, marked on their numbers.
    void setPins(const QList<QPair<int, int>> &pins);
    int pinOf(int position) const;
    const RunPlan &plan() const { return runPlan; }

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

    // "1:02:03" for a number of seconds.
    static QString durationText(double seconds);

private:
    QString clockText(const QDateTime &t) const;

    RunPlan runPlan;
    bool spansDays = false;
    int waitRow = -1;
    QList<QPair<int, int>> pinned;
};
