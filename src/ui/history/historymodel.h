#pragma once

#include <QHash>
#include <QSqlQueryModel>

// One table of the History window: an SQL query read lazily, whose time
// stamps, durations, outcomes and wire directions are shown as text.
class HistoryModel : public QSqlQueryModel
{
    Q_OBJECT
public:
    // StageName: the executor's stage name, in the window's language.
    // RunOutcome: a run's outcome; a run that a later run resumed names that
    // run and how it ended (the two columns after the last shown one).
    // Lines: a text of several lines, shown on one, whole in its tooltip.
    enum ColumnKind { Plain, Time, TimeMs, Duration, Outcome, Direction, Verdict, StageName, RunOutcome, Lines };

    explicit HistoryModel(QObject *parent = nullptr);

    void setColumnKind(int column, ColumnKind kind) { kinds.insert(column, kind); }
    // For RunOutcome: the columns of the resuming run's id and outcome.
    void setResumedByColumns(int id, int outcome)
    {
        resumedById = id;
        resumedByOutcome = outcome;
    }
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;

    static QString outcomeText(const QVariant &stored);
    // good, poor, bad, missing, unreadable, in the operator's language.
    static QString verdictText(const QString &stored);
    // The executor's stage of this number, in the operator's language.
    static QString stageText(int stage, const QString &stored);

private:
    QHash<int, ColumnKind> kinds;
    int resumedById = -1;
    int resumedByOutcome = -1;
};
