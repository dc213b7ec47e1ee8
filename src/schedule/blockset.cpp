/*
 * Keeps the block rows of one scan type consistent with each other. Each row holds an absolute
 * start in eV plus start, points and step texts in the display unit. Edits come in through
 * editStart, editPoints, editDelta or the set*Text setters, and pass through startPosEdited and
 * the noticedNew* helpers to pointsUpdated and deltaUpdated. Those two recompute the step from the
 * points or the points from the step. setPoints and setDelta run a rule only when the formatted
 * text differs, so a rule that yields the same text calls no further rule. Positions stay in eV
 * whatever the unit; only the texts follow the unit and the edge.
 */
#include "blockset.h"

#include "units.h"

#include <cmath>
#include <limits>

namespace {

bool isRelativeText(const QString &text)
{
    // A leading R or r marks a start written relative to the edge.
    return !text.isEmpty() && (text.at(0) == QLatin1Char('R') || text.at(0) == QLatin1Char('r'));
}

} // namespace

void BlockSet::build(int maxBlocks, double edge)
{
    edgeEnergy = edge;
    // A negative maximum becomes 0, so there is always at least one row; count stays 0 until
    // setBlockCount.
    this->maxBlocks = qMax(0, maxBlocks);
    unit = 0;
    count = 0;
    rows.clear();
    BlockRow row;
    row.position = edge;
    for (int i = 0; i <= this->maxBlocks; ++i)
        rows.append(row);
}

void BlockSet::setBlockCount(int n)
{
    if (rows.isEmpty())
        return;
    // A count outside 1..maxBlocks would leave no end row or point past the
    // last one; block files can ask for either.
    count = qBound(qMin(1, maxBlocks), n, maxBlocks);
}

double BlockSet::shown(int u, double eV, double d)
{
    // Unit codes outside eV..deg give 0 instead of a conversion.
    if (u < UnitEV || u > UnitDeg)
        return 0;
    // keV2any takes keV, hence the division by 1000.
    return units().keV2any(u, eV / 1000, d);
}

double BlockSet::fromShown(int u, double value, double d)
{
    if (u < UnitEV || u > UnitDeg)
        return 0;
    return units().any2keV(u, value, d);
}

double BlockSet::shown(double eV) const
{
    return shown(unit, eV, d);
}

double BlockSet::fromShown(double value) const
{
    return fromShown(unit, value, d);
}

double BlockSet::shownPosition(int i) const
{
    return i >= 0 && i < rows.size() ? shown(rows.at(i).position) : 0;
}

void BlockSet::showNode(int i)
{
    BlockRow &row = rows[i];
    // A relative start is the difference of shown values; with the edge at 7112 eV, a row at 7162
    // eV in unit eV shows R50.
    const QString text = row.relative ? QLatin1Char('R') + fmtG(shown(row.position) - shown(edgeEnergy))
                                      : fmtG(shown(row.position));
    if (text != row.startText)
        row.startText = text;
}

void BlockSet::showAll()
{
    for (int i = 0; i < rows.size(); ++i)
        showNode(i);
}

void BlockSet::setEdge(double e)
{
    for (BlockRow &row : rows)
        row.position = row.position - edgeEnergy + e;
    edgeEnergy = e;
}

void BlockSet::setRelative(bool relative)
{
    for (int i = 0; i < rows.size(); ++i) {
        rows[i].relative = relative;
        showNode(i);
    }
}

void BlockSet::setUnit(int u)
{
    unit = u;
    for (int i = 0; i < rows.size(); ++i)
        showNode(i);
    // The points stay: the new delta is only the old step in the new unit,
    // so it must not run the delta rule, whose rounding could drop a point.
    for (int i = 0; i < count; ++i) {
        const int n = rows.at(i).points();
        // Rows with 0 points keep their delta text, since there is no step to compute.
        if (n != 0)
            rows[i].deltaText = fmtG(width(i) / n);
    }
}

double BlockSet::width(int i) const
{
    // Only blocks 0..count-1 have a width; row count is the end of the last block.
    if (i < 0 || i >= count || i + 1 >= rows.size())
        return 0;
    return shown(rows.at(i + 1).position) - shown(rows.at(i).position);
}

int BlockSet::pointsFor(double width, double delta)
{
    const double q = width / delta;
    if (!std::isfinite(q))
        return 0;
    // The tiny upward scaling turns a quotient such as 39.9999999999 into 40 before truncation;
    // quotients that are non-finite or beyond int range give 0.
    const double t = std::trunc(q * (1 + 1e-12));
    if (t >= std::numeric_limits<int>::max() || t <= std::numeric_limits<int>::min())
        return 0;
    return int(t);
}

void BlockSet::setBlocks(int n, const QStringList &starts, const QList<int> &points,
                         const QList<double> &deltas)
{
    const int k = unit;
    // Starts and deltas arrive in eV, so unit 0 is used while they are set; the caller's unit is
    // restored at the end.
    setUnit(0);
    setBlockCount(n);
    for (int i = 0; i < starts.size() && i < rows.size(); ++i)
        setStartFromEv(i, starts.at(i));
    for (int i = 0; i < points.size() && i < rows.size(); ++i) {
        setPoints(i, points.at(i));
        if (points.at(i) != 0)
            setDelta(i, width(i) / points.at(i));
    }
    // Deltas are applied after points, so a row given both ends with points derived from its
    // delta.
    for (int i = 0; i < deltas.size() && i < rows.size(); ++i) {
        setDelta(i, deltas.at(i));
        if (deltas.at(i) != 0)
            setPoints(i, pointsFor(width(i), deltas.at(i)));
    }
    setUnit(k);
}

void BlockSet::setStartFromEv(int i, const QString &text)
{
    BlockRow &row = rows[i];
    if (isRelativeText(text)) {
        // Relative starts are eV offsets added to the edge.
        row.position = toReal(text.mid(1)) + edgeEnergy;
        row.relative = true;
    } else {
        row.position = toReal(text);
        row.relative = false;
    }
    showNode(i);
}

void BlockSet::startPosEdited(int i)
{
    BlockRow &row = rows[i];
    const QString &text = row.startText;
    if (isRelativeText(text)) {
        const double v = toReal(text.mid(1));
        // The offset is added in the shown unit, not in eV, and fromShown's keV result is scaled
        // back to eV.
        row.position = fromShown(shown(edgeEnergy) + v) * 1000;
        row.relative = true;
    } else {
        row.position = fromShown(toReal(text)) * 1000;
        row.relative = false;
    }
    noticedNewStartPos(i);
}

void BlockSet::editStart(int i, const QString &text)
{
    if (i < 0 || i >= rows.size())
        return;
    rows[i].startText = text;
    startPosEdited(i);
}

void BlockSet::editPoints(int i, const QString &text)
{
    if (i < 0 || i >= rows.size())
        return;
    rows[i].pointsText = text;
    noticedNewPoints(i);
}

void BlockSet::editDelta(int i, const QString &text)
{
    if (i < 0 || i >= rows.size())
        return;
    rows[i].deltaText = text;
    noticedNewDelta(i);
}

void BlockSet::setStartText(int i, const QString &text)
{
    if (text == rows.at(i).startText)
        return;
    rows[i].startText = text;
    startPosEdited(i);
}

void BlockSet::setPointsText(int i, const QString &text)
{
    if (text == rows.at(i).pointsText)
        return;
    rows[i].pointsText = text;
    noticedNewPoints(i);
}

void BlockSet::setDeltaText(int i, const QString &text)
{
    if (text == rows.at(i).deltaText)
        return;
    rows[i].deltaText = text;
    noticedNewDelta(i);
}

void BlockSet::setPoints(int i, int n)
{
    const QString text = QString::number(n);
    if (text == rows.at(i).pointsText)
        return;
    rows[i].pointsText = text;
    noticedNewPoints(i);
}

void BlockSet::setDelta(int i, double x)
{
    const QString text = fmtG(x);
    if (text == rows.at(i).deltaText)
        return;
    rows[i].deltaText = text;
    noticedNewDelta(i);
}

void BlockSet::restorePointsAndDelta(int i, const QString &points, const QString &delta)
{
    // The texts are stored as written, so no points/delta rule runs.
    rows[i].pointsText = points;
    rows[i].deltaText = delta;
}

void BlockSet::noticedNewStartPos(int k)
{
    if (k < 0)
        return;
    // A moved start k changes block k, which begins there, and block k-1, which ends there; row
    // count is only an end, so only block count-1 is affected.
    if (k < count)
        pointsUpdated(k);
    if (k >= 1 && k <= count)
        pointsUpdated(k - 1);
}

void BlockSet::noticedNewPoints(int k)
{
    if (k >= 0 && k < count)
        pointsUpdated(k);
}

void BlockSet::noticedNewDelta(int k)
{
    if (k >= 0 && k < count)
        deltaUpdated(k);
}

void BlockSet::startPosUpdated(int idx)
{
    pointsUpdated(idx);
    if (idx > 0)
        pointsUpdated(idx - 1);
}

void BlockSet::pointsUpdated(int idx)
{
    if (idx < 0 || idx >= rows.size())
        return;
    const int n = rows.at(idx).points();
    if (n != 0)
        setDelta(idx, width(idx) / n);
}

void BlockSet::deltaUpdated(int idx)
{
    if (idx < 0 || idx >= rows.size())
        return;
    const double x = rows.at(idx).delta();
    // A zero or unparsed (NaN) step leaves the points as they are.
    if (x != 0 && !std::isnan(x))
        setPoints(idx, pointsFor(width(idx), x));
}
