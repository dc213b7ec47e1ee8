#pragma once

#include "ui_oneblock.h"

#include <QFrame>

// One row of the block editor: the start of a block (or the end of the last
// one) with the block's points and step width.
class OneBlock : public QFrame
{
    Q_OBJECT
public:
    explicit OneBlock(QWidget *parent = nullptr);

    Ui::OneBlock ui;

    int unit = 0;             // unit code of the display (0 eV, 1 keV, 2 A, 3 deg)
    bool relative = false;    // start shown relative to the edge
    double position = 0;      // absolute start, eV
    double edgeEnergy = 0;    // edge the relative display refers to, eV

    int points() const;
    double delta() const;
    void setPoints(int n);
    void setDelta(double d);
    void setStartText(const QString &text);
    void setStartFromEv(const QString &text);
    // Texts from a schedule line: a changed text counts as the operator's edit.
    void setPointsText(const QString &text);
    void setDeltaText(const QString &text);
    void setLabelKind(int kind);

    // The start position in the row's unit, as shown when absolute.
    double shownPosition() const;

    // An energy in eV as a value of unit u, and back (-1 for an angle out of reach).
    static double shown(int u, double eV);
    static double fromShown(int u, double value);

signals:
    void newStartPos();
    void newPoints();
    void newDelta();

public slots:
    void startPosEdited();
    void pointsEdited();
    void deltaEdited();
    void showNode();
};
