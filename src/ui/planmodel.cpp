/*
 * Presents a RunPlan as a table model with one row per planned entry and the columns of the Column
 * enum. setPlan swaps the whole plan under a model reset and records whether the plan's start and
 * end fall on different dates, which decides whether clock cells carry the date. setWaitRow and
 * setPins change only decoration, so they emit dataChanged over the cells they affect instead of
 * resetting. data builds the display texts, tool tips with the stage durations, and the colours
 * for the waiting row, pinned numbers and entries with prompts. durationText is static and is also
 * used by the timeline widget.
 */
#include "planmodel.h"

#include <QBrush>
#include <QColor>

#include <cmath>

PlanModel::PlanModel(QObject *parent)
    : QAbstractTableModel(parent)
{
}

void PlanModel::setPlan(const RunPlan &plan)
{
    // The reset lets views drop their rows, since the new plan may hold a different number of
    // entries; spansDays is set before endResetModel so the first repaint already uses it.
    beginResetModel();
    runPlan = plan;
    // If either end is invalid, times are shown without the date.
    spansDays = plan.start.isValid() && plan.end.isValid() && plan.start.date() != plan.end.date();
    endResetModel();
}

void PlanModel::setWaitRow(int row)
{
    waitRow = row;
    // With no entries there is no cell to refresh, and rowCount() - 1 would be -1.
    if (!runPlan.entries.isEmpty())
        emit dataChanged(index(0, 0), index(rowCount() - 1, ColumnCount - 1));
}

void PlanModel::setPins(const QList<QPair<int, int>> &pins)
{
    pinned = pins;
    // Only the No column shows pins, through its tool tip and background, so only that column is
    // refreshed.
    if (!runPlan.entries.isEmpty())
        emit dataChanged(index(0, No), index(rowCount() - 1, No));
}

// Ranges are inclusive and the first match wins: with pins {(2, 4)}, position 4 gives 0 and
// position 5 gives -1.
int PlanModel::pinOf(int position) const
{
    for (int k = 0; k < pinned.size(); ++k) {
        if (position >= pinned.at(k).first && position <= pinned.at(k).second)
            return k;
    }
    return -1;
}

int PlanModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(runPlan.entries.size());
}

int PlanModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : ColumnCount;
}

QString PlanModel::durationText(double seconds)
{
    // Negative input counts as zero and fractions round to the nearest second; hours do not wrap
    // at a day. For example, 3723.4 gives "1:02:03" and 90000 gives "25:00:00".
    const qint64 s = qint64(std::llround(std::max(0.0, seconds)));
    return QStringLiteral("%1:%2:%3")
            .arg(s / 3600)
            .arg(s / 60 % 60, 2, 10, QLatin1Char('0'))
            .arg(s % 60, 2, 10, QLatin1Char('0'));
}

QString PlanModel::clockText(const QDateTime &t) const
{
    return t.toString(spansDays ? QStringLiteral("yyyy-MM-dd hh:mm:ss") : QStringLiteral("hh:mm:ss"));
}

QVariant PlanModel::data(const QModelIndex &index, int role) const
{
    // Indexes past the last entry, as a view may ask during a reset, get an empty value.
    if (!index.isValid() || index.row() >= runPlan.entries.size())
        return {};
    const PlannedEntry &e = runPlan.entries.at(index.row());
    if (role == Qt::DisplayRole) {
        switch (index.column()) {
        case No:
            // Positions are zero-based, so the table counts from 1.
            return e.position + 1;
        case Sample:
            return e.holderNo.isEmpty() ? e.sampleId : QStringLiteral("%1 (%2)").arg(e.sampleId, e.holderNo);
        case ElementEdge:
            return e.elementEdge;
        case Scan:
            return e.measured ? tr("%1 (measured)").arg(e.scanText) : e.scanText;
        case Start:
            return clockText(e.start);
        case End:
            return clockText(e.end);
        case Duration:
            return durationText(e.seconds());
        case Prompts: {
            QStringList actions;
            for (const PlannedPrompt &p : e.prompts)
                actions << p.action;
            // After the prompt actions, at most one halt reason is added, which tells the operator
            // where the run stops or holds.
            if (e.halt == PlannedEntry::Halt::ElementBeyondTable)
                actions << tr("The run stops here: the element is beyond the table.");
            else if (e.halt == PlannedEntry::Halt::UnknownBlockDef)
                actions << tr("The run holds here: unknown block definition.");
            else if (e.halt == PlannedEntry::Halt::ControlCharacter)
                actions << tr("The run stops here: a text to be sent holds a control character.");
            else if (e.halt == PlannedEntry::Halt::TextTooLong)
                actions << tr("The run stops here: a text to be sent is longer than a command line carries.");
            return actions.join(QStringLiteral("; "));
        }
        }
    } else if (role == Qt::ToolTipRole) {
        // Only the first pin containing the position is named.
        if (index.column() == No && pinOf(e.position) >= 0) {
            const QPair<int, int> &pin = pinned.at(pinOf(e.position));
            return tr("Kept together: entries %1-%2").arg(pin.first + 1).arg(pin.second + 1);
        }
        if (index.column() == Prompts) {
            QStringList texts;
            for (const PlannedPrompt &p : e.prompts)
                texts << p.text;
            return texts.isEmpty() ? QVariant() : QVariant(texts.join(QStringLiteral("\n\n")));
        }
        if (index.column() == Duration || index.column() == Scan) {
            const StageDurations &d = e.durations;
            // The measured note fills %5, right after the scan time it qualifies; %n picks the
            // plural form from measuredCount.
            return tr("Prompts %1, moves %2, dark %3, scan %4%5, overhead %6")
                    .arg(durationText(d.prompts), durationText(d.moves), durationText(d.dark),
                         durationText(d.scan),
                         e.measured ? tr(" (median of %n measured run(s))", nullptr, e.measuredCount) : QString(),
                         durationText(d.overhead));
        }
    } else if (role == Qt::ForegroundRole && index.row() == waitRow) {
        // The waiting row's text is red in every column; the else-if order below sets precedence,
        // so its Prompts cell turns pink rather than the yellow of other prompt cells.
        return QBrush(QColor(200, 0, 0));
    } else if (role == Qt::BackgroundRole && index.column() == Prompts && index.row() == waitRow) {
        return QBrush(QColor(255, 210, 210));
    } else if (role == Qt::BackgroundRole && index.column() == No && pinOf(e.position) >= 0) {
        return QBrush(QColor(200, 225, 255));
    } else if (role == Qt::BackgroundRole && index.column() == Prompts && !e.prompts.isEmpty()) {
        return QBrush(QColor(255, 255, 224));
    } else if (role == Qt::TextAlignmentRole && index.column() == No) {
        return int(Qt::AlignRight | Qt::AlignVCenter);
    }
    return {};
}

QVariant PlanModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    // Vertical headers and non-display roles keep the base class's behaviour.
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return QAbstractTableModel::headerData(section, orientation, role);
    switch (section) {
    case No:
        return tr("No.");
    case Sample:
        return tr("Sample (Holder)");
    case ElementEdge:
        return tr("Element-Edge");
    case Scan:
        return tr("Scan");
    case Start:
        return tr("Start");
    case End:
        return tr("End");
    case Duration:
        return tr("Duration");
    case Prompts:
        return tr("Operator needed");
    }
    return {};
}
