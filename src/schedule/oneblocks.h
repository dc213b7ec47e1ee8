#pragma once

#include <QFrame>
#include <QList>
#include <QStringList>

class OneBlock;
class QGridLayout;

// The block rows of one scan type: N blocks shown as N + 1 rows, row i
// holding the start of block i and the last row the end of the last block.
class OneBlocks : public QFrame
{
    Q_OBJECT
public:
    // A set is built for maxBlocks blocks at once (the entry asks for 10);
    // the default is a set of 0 blocks, a single row.
    explicit OneBlocks(QWidget *parent = nullptr, int maxBlocks = 0);

    QList<OneBlock *> rows;
    int maxBlocks = 0;
    int count = 0;
    int unit = 0;
    double edgeEnergy = 0;   // eV

    void build(int maxBlocks);
    void clearRows();
    void setBlockCount(int n);
    void setUnit(int u);
    double width(int i) const;
    void setBlocks(int n, const QStringList &starts, const QList<int> &points,
                   const QList<double> &deltas);

    // Integer part of width / delta, proof against the last-bit noise of
    // subtracting two positions (260 / 6.5 must give 40, not 39).
    static int pointsFor(double width, double delta);

public slots:
    void noticedNewStartPos();
    void noticedNewPoints();
    void noticedNewDelta();
    void startPosUpdated(int idx);
    void pointsUpdated(int idx);
    void deltaUpdated(int idx);

private:
    int senderRow() const;

    QGridLayout *grid = nullptr;
};
