/*
 * Keeps a set of block rows consistent: row i + 1's position closes block i, and each block's
 * points and step width are tied by width = points × delta in the set's display unit. Rows report
 * edits through signals; the set finds the sending row and works out the other value. A new start
 * or new points text makes it recompute the delta from the points, and a new delta makes it
 * recompute the points from the delta. Only the first count blocks take part in these rules.
 */
#include "oneblocks.h"
#include "oneblock.h"

#include "xraydb.h"

#include <QGridLayout>
#include <QSignalBlocker>

#include <cmath>
#include <limits>

OneBlocks::OneBlocks(QWidget *parent, int maxBlocks)
    : QFrame(parent)
    , grid(new QGridLayout(this))
{
    grid->setContentsMargins(0, 0, 0, 0);
    build(maxBlocks);
}

void OneBlocks::build(int maxBlocks)
{
    // The table's first edge of Cu, multiplied by 1000 into eV, is the starting edge;
    // ScheduleEdit::newTargetSelected moves the rows when a target is chosen.
    edgeEnergy = xrayDataBase().element(QStringLiteral("Cu")).edgeEnergies[0] * 1000;
    this->maxBlocks = qMax(0, maxBlocks);
    unit = 0;
    clearRows();
    // There are maxBlocks + 1 rows, the extra one holding the end of the last block. Every row
    // starts absolute at the edge, with its labels hidden (kind 1).
    for (int i = 0; i <= this->maxBlocks; ++i) {
        auto *row = new OneBlock(this);
        row->unit = 0;
        row->relative = false;
        row->position = edgeEnergy;
        row->edgeEnergy = edgeEnergy;
        row->setLabelKind(1);
        // Rows sit side by side in one grid line, row i in column i.
        grid->addWidget(row, 0, i);
        connect(row, &OneBlock::newStartPos, this, &OneBlocks::noticedNewStartPos);
        connect(row, &OneBlock::newPoints, this, &OneBlocks::noticedNewPoints);
        connect(row, &OneBlock::newDelta, this, &OneBlocks::noticedNewDelta);
        rows.append(row);
    }
    rows.first()->setLabelKind(0);
}

void OneBlocks::clearRows()
{
    for (OneBlock *row : std::as_const(rows)) {
        grid->removeWidget(row);
        row->hide();
        // Each row is hidden and deleted on a later event-loop pass, and rows is emptied so no
        // pointer to it stays in the set.
        row->deleteLater();
    }
    rows.clear();
    count = 0;
}

void OneBlocks::setBlockCount(int n)
{
    if (rows.isEmpty())
        return;
    // A count outside 1..maxBlocks would leave no end row or point past the
    // last one; block files can ask for either.
    n = qBound(qMin(1, maxBlocks), n, maxBlocks);
    count = n;
    // Row 0 is never hidden here. Example n = 3: rows 1 and 2 show as block starts, row 3 shows as
    // the end row with kind 2 (points and delta disabled), and rows 4 up to maxBlocks are hidden.
    for (int i = 1; i < rows.size(); ++i) {
        rows.at(i)->setVisible(i < n);
        rows.at(i)->setLabelKind(1);
    }
    rows.at(n)->setVisible(true);
    // With maxBlocks 0 the only row is row 0, which keeps its labels.
    if (n > 0)
        rows.at(n)->setLabelKind(2);
}

void OneBlocks::setUnit(int u)
{
    unit = u;
    // Each row redisplays its eV position in the new unit; the positions themselves do not change.
    for (OneBlock *row : std::as_const(rows)) {
        row->unit = u;
        row->showNode();
    }
    // The points stay: the new delta is only the old step in the new unit,
    // so it must not run the delta rule, whose rounding could drop a point.
    for (int i = 0; i < count; ++i) {
        const int n = rows.at(i)->points();
        if (n != 0) {
            const QSignalBlocker blocker(rows.at(i));
            rows.at(i)->setDelta(width(i) / n);
        }
    }
}

double OneBlocks::width(int i) const
{
    // The block's width in the current unit is its end row's converted position minus its start
    // row's. Any index outside 0..count-1 gives 0.
    if (i < 0 || i >= count || i + 1 >= rows.size())
        return 0;
    return OneBlock::shown(unit, rows.at(i + 1)->position) - OneBlock::shown(unit, rows.at(i)->position);
}

int OneBlocks::pointsFor(double width, double delta)
{
    // A zero delta makes q infinite or NaN and gives 0 points, as does a quotient beyond int
    // range. Example: width 259.99999999999997 and delta 6.5 give q just under 40; the 1e-12 nudge
    // lifts it past 40 before trunc.
    const double q = width / delta;
    if (!std::isfinite(q))
        return 0;
    const double t = std::trunc(q * (1 + 1e-12));
    if (t >= std::numeric_limits<int>::max() || t <= std::numeric_limits<int>::min())
        return 0;
    return int(t);
}

void OneBlocks::setBlocks(int n, const QStringList &starts, const QList<int> &points,
                          const QList<double> &deltas)
{
    // Starts and deltas arrive in eV while width() measures in the set's unit, so the set works in
    // eV. The last setUnit rescales the deltas and keeps the points.
    const int k = unit;
    setUnit(0);
    setBlockCount(n);
    // Starts are placed first, and setStartFromEv emits nothing, so every width is final before
    // points or deltas are applied.
    for (int i = 0; i < starts.size() && i < rows.size(); ++i)
        rows.at(i)->setStartFromEv(starts.at(i));
    // Given points fix the delta, and given deltas, applied after, fix the points through
    // pointsFor. setPoints and setDelta also emit, and the slots below act on that only for blocks
    // under count.
    for (int i = 0; i < points.size() && i < rows.size(); ++i) {
        rows.at(i)->setPoints(points.at(i));
        if (points.at(i) != 0)
            rows.at(i)->setDelta(width(i) / points.at(i));
    }
    for (int i = 0; i < deltas.size() && i < rows.size(); ++i) {
        rows.at(i)->setDelta(deltas.at(i));
        if (deltas.at(i) != 0)
            rows.at(i)->setPoints(pointsFor(width(i), deltas.at(i)));
    }
    setUnit(k);
}

int OneBlocks::senderRow() const
{
    // Gives -1 when the slot is called directly or by an object that is not a row of this set.
    return rows.indexOf(qobject_cast<OneBlock *>(sender()));
}

void OneBlocks::noticedNewStartPos()
{
    const int k = senderRow();
    if (k < 0)
        return;
    // Row k starts block k and ends block k - 1; both widths change, and each block keeps its
    // points. Example with count 3: moving row 3, the end row, updates only block 2.
    if (k < count)
        pointsUpdated(k);
    if (k >= 1 && k <= count)
        pointsUpdated(k - 1);
}

void OneBlocks::noticedNewPoints()
{
    const int k = senderRow();
    if (k >= 0 && k < count)
        pointsUpdated(k);
}

void OneBlocks::noticedNewDelta()
{
    const int k = senderRow();
    if (k >= 0 && k < count)
        deltaUpdated(k);
}

void OneBlocks::startPosUpdated(int idx)
{
    pointsUpdated(idx);
    if (idx > 0)
        pointsUpdated(idx - 1);
}

void OneBlocks::pointsUpdated(int idx)
{
    if (idx < 0 || idx >= rows.size())
        return;
    // The points decide, and the delta is recomputed from the width. A points text of 0, or one
    // that is not a number, leaves the delta alone.
    const int n = rows.at(idx)->points();
    if (n != 0)
        rows.at(idx)->setDelta(width(idx) / n);
}

void OneBlocks::deltaUpdated(int idx)
{
    if (idx < 0 || idx >= rows.size())
        return;
    const double x = rows.at(idx)->delta();
    // delta() reads 0 for an empty or unreadable text, so such a delta leaves the points alone.
    if (x != 0 && !std::isnan(x))
        rows.at(idx)->setPoints(pointsFor(width(idx), x));
}
