#pragma once

#include "nightplan.h"
#include "runplan.h"

#include <QCoreApplication>
#include <QHash>
#include <QString>
#include <QStringList>

class QTextStream;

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

    // The check's errors of each schedule position (from 0), to mark the
    // entries they belong to.
    using Errors = QHash<int, QStringList>;

    // Each format is written as it goes, never built whole: a plan of many
    // entries with long texts would be held twice in memory.
    static void text(QTextStream &out, const RunPlan &plan, const QString &file, const Errors &errors = {});
    static void csv(QTextStream &out, const RunPlan &plan, const Errors &errors = {});
    // The night: the operator's hours and, for each order shown (the one
    // typed, the one suggested), what waits for a person.
    struct NightOrder {
        QString name;          // "typed", "suggested"
        QList<int> numbers;    // the ticked entries' numbers (from 1) in this order
        NightView view;
        QString warning;
        double seconds = 0;    // the run's time with the waits
    };
    struct Night {
        OperatorHours hours;
        QList<NightOrder> orders;
        int promptLowerBound = -1;   // -1: no suggestion made
        bool exact = false;
    };

    static void json(QTextStream &out, const RunPlan &plan, const QString &file, const Errors &errors = {},
                     const Night *night = nullptr);
    // The night's lines under the text table: the first wait, and the orders
    // side by side.
    static void nightText(QTextStream &out, const Night &night);

    // A text cut to at most width characters, its end shown by "…"; control
    // characters become blanks so that they cannot break the table.
    static QString cut(const QString &s, qsizetype width);
};
