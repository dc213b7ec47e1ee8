#pragma once

#include "durationmodel.h"
#include "runplan.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QHash>
#include <QList>
#include <QPair>
#include <QString>
#include <QTime>

#include <memory>

class ScheduleEntry;
struct Settings;

// When the operator leaves the hutch and when someone is back, as times of
// day. Without a leave time somebody is always there.
struct OperatorHours {
    QTime leaves;                     // OPERATOR_LEAVES; invalid: nobody leaves
    QTime returns = QTime(8, 30);     // OPERATOR_RETURNS

    bool isSet() const { return leaves.isValid(); }
    // OPERATOR_LEAVES and OPERATOR_RETURNS; a time that cannot be read
    // leaves its default.
    static OperatorHours fromSettings(const Settings &s);
    // "23:00", "7:05"; invalid for anything else.
    static QTime parseTime(const QString &text);

    // The first leave at or after t (the operator who presses Start is there).
    QDateTime leaveFrom(const QDateTime &t) const;
    // The first return after t.
    QDateTime returnAfter(const QDateTime &t) const;
};

// A run plan against the operator's hours: which prompts come while nobody is
// there, how long the run waits for a person, and its honest end.
struct NightView {
    Q_DECLARE_TR_FUNCTIONS(NightView)
public:
    bool active = false;            // a leave time was given
    QDateTime leaveAt;              // the first leave after the start
    int promptsTotal = 0;
    // Prompts the plan puts at or after the leave time.
    int promptsAfterLeave = 0;
    // The first of them: its index in the plan's entries (-1: none), when the
    // run starts to wait and until when.
    int firstWaitIndex = -1;
    QDateTime waitFrom;
    QDateTime waitUntil;
    QString need;                   // "the Zn K gases"
    double waitSeconds = 0;         // every wait for a person
    double unattendedSeconds = 0;   // the run going on while nobody is there
    QDateTime end;                  // the plan's end with the waits
    // The waits before each planned entry, in seconds (its clock times move
    // by as much).
    QList<double> shift;

    static NightView compute(const RunPlan &plan, const OperatorHours &hours);

    // The entry's start and end with the waits before it.
    QDateTime startOf(const RunPlan &plan, int index) const;
    QDateTime endOf(const RunPlan &plan, int index) const;

    // The plan with the waits in it: each entry's clock times move by the
    // waits before it, the waiting entry's prompt time holds its wait, and
    // the end and total include them.
    RunPlan applied(const RunPlan &plan) const;

    // "The run waits from 01:12 until someone comes: entry 14 needs the Zn K
    // gases (3 set-up changes after 23:00)"; empty when nothing waits.
    QString warning(const RunPlan &plan) const;
};

// What an order of the ticked entries costs, by the criteria in their order.
struct OrderFigures {
    int promptsAfterLeave = 0;
    int promptsTotal = 0;
    double seconds = 0;

    bool operator<(const OrderFigures &o) const;
};

// What the suggestion of an order is asked to keep.
struct OrderRequest {
    OperatorHours hours;
    QDateTime start;
    int startPosition = 0;
    // Runs of schedule positions (from 0, both ends included) that stay
    // together and in their order.
    QList<QPair<int, int>> pins;
    bool keepHolderOrder = false;
    DurationModel model;
    RunPlan::MeasuredDurations measured;
    double currentEnergyKeV = -1;
};

// An order that needs the operator least after they leave, then least in
// total, then takes the least time. Entries never change, only their order.
struct OrderSuggestion {
    Q_DECLARE_TR_FUNCTIONS(OrderSuggestion)
public:
    // The new list as the old positions in their new order: the entries
    // before the start stay, the ticked ones follow in the suggested order,
    // the unticked ones after them in theirs.
    QList<int> order;
    OrderFigures figures;
    // Fewer prompts than this no order can have: each set-up state entered
    // once, from the state nearest to it.
    int promptLowerBound = 0;
    // Every order allowed was tried.
    bool exact = false;
    // The pins cannot be used (the words say why); the order is the list's own.
    QString error;

    static OrderSuggestion suggest(const QList<ScheduleEntry> &list, const OrderRequest &request);
    // The figures of the ticked entries in the order given (positions of list).
    static OrderFigures evaluate(const QList<ScheduleEntry> &list, const OrderRequest &request,
                                 const QList<int> &order);

    bool changes() const;
};

class OrderProblem;

// The figures of many orders of one list, quickly: the entries are read once.
class OrderEvaluator
{
public:
    OrderEvaluator(const QList<ScheduleEntry> &list, const OrderRequest &request);
    ~OrderEvaluator();

    // The ticked positions (from the start) in the order to run them.
    OrderFigures figures(const QList<int> &positions) const;
    // The ticked positions from the start, in the list's order.
    QList<int> positions() const;

private:
    std::unique_ptr<OrderProblem> problem;
    QHash<int, int> itemOf;
    mutable QList<int> sequence;
};

// The list in an order (old positions in their new order).
QList<ScheduleEntry> reorderedList(const QList<ScheduleEntry> &list, const QList<int> &order);

// "3-5,9-10" (entry numbers from 1) as position runs from 0; false with the
// reason for a text that cannot be read.
bool parsePins(const QString &text, QList<QPair<int, int>> &pins, QString *error = nullptr);
