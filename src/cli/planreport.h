#pragma once

#include "runplan.h"

#include <QCoreApplication>
#include <QString>

// The run plan written out by the command-line tools: a text table for
// people, CSV and JSON for programs. The layouts are stable: scripts may rely
// on the column names, the keys and the order of the lines.
class PlanReport
{
    Q_DECLARE_TR_FUNCTIONS(PlanReport)
public:
    // "h:mm:ss" (hours unbounded).
    static QString durationText(double seconds);
    // "yyyy-MM-dd hh:mm:ss" in the plan's UTC offset.
    static QString clockText(const QDateTime &t);
    // ISO 8601 with its UTC offset, whole seconds; "" when invalid.
    static QString isoText(const QDateTime &t);
    static QString haltText(PlannedEntry::Halt h);

    static QString text(const RunPlan &plan, const QString &file);
    static QString csv(const RunPlan &plan);
    static QString json(const RunPlan &plan, const QString &file);
};
