#pragma once

#include "units.h"

#include <QList>
#include <QString>
#include <QStringList>

// One row of block definitions: the start of a block, or the end of the last
// one, with the block's points and step width as the operator sees them.
struct BlockRow {
    double position = 0;    // absolute start, eV
    bool relative = false;  // start shown relative to the edge
    QString startText;
    QString pointsText;
    QString deltaText;

    int points() const { return pointsText.toInt(); }
    double delta() const { return toReal(deltaText); }

    friend bool operator==(const BlockRow &a, const BlockRow &b)
    {
        return a.position == b.position && a.relative == b.relative && a.startText == b.startText
                && a.pointsText == b.pointsText && a.deltaText == b.deltaText;
    }
};

// The block rows of one scan type: N blocks as N + 1 rows, row i holding the
// start of block i and row N the end of the last block. Points and step width
// follow each other: a changed points text sets the width of a step, a
// changed step width sets the points, a moved start changes both blocks
// around it.
class BlockSet
{
public:
    static constexpr int maxBlockCount = 10;

    QList<BlockRow> rows;
    int maxBlocks = 0;
    int count = 0;
    int unit = 0;             // unit code of the display (0 eV, 1 keV, 2 A, 3 deg)
    double edgeEnergy = 0;    // eV
    double d = 3.13553;       // lattice spacing for the A and deg displays

    // maxBlocks + 1 rows at edge, none of them shown yet.
    void build(int maxBlocks, double edge);
    void setBlockCount(int n);
    void setUnit(int u);
    void setEdge(double e);
    double width(int i) const;
    void setBlocks(int n, const QStringList &starts, const QList<int> &points,
                   const QList<double> &deltas);
    void setRelative(bool relative);

    // An energy in eV as a value of the set's unit, and back to keV (-1 for
    // an angle out of reach).
    double shown(double eV) const;
    double fromShown(double value) const;
    double shownPosition(int i) const;
    static double shown(int u, double eV, double d);
    static double fromShown(int u, double value, double d);

    // Row edits, as the operator makes them: the text is taken and the
    // points/delta rules run.
    void editStart(int i, const QString &text);
    void editPoints(int i, const QString &text);
    void editDelta(int i, const QString &text);

    // Texts set from a file line or a schedule line; a changed text counts as
    // the operator's edit.
    void setStartText(int i, const QString &text);
    void setPointsText(int i, const QString &text);
    void setDeltaText(int i, const QString &text);
    void setStartFromEv(int i, const QString &text);
    void setPoints(int i, int n);
    void setDelta(int i, double x);
    // Puts back a points/delta pair as written; no rule runs.
    void restorePointsAndDelta(int i, const QString &points, const QString &delta);
    // Redisplays the start of row i from its position.
    void showNode(int i);
    void showAll();

    void startPosUpdated(int idx);
    void pointsUpdated(int idx);
    void deltaUpdated(int idx);

    // Integer part of width / delta, proof against the last-bit noise of
    // subtracting two positions (260 / 6.5 must give 40, not 39).
    static int pointsFor(double width, double delta);

    friend bool operator==(const BlockSet &a, const BlockSet &b)
    {
        return a.rows == b.rows && a.maxBlocks == b.maxBlocks && a.count == b.count && a.unit == b.unit
                && a.edgeEnergy == b.edgeEnergy && a.d == b.d;
    }

private:
    void startPosEdited(int i);
    void noticedNewStartPos(int k);
    void noticedNewPoints(int k);
    void noticedNewDelta(int k);
};
