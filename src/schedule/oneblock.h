#pragma once

#include "ui_oneblock.h"

#include <QFrame>

// One row of the block editor: the start of a block (or the end of the last
// one) with the block's points and step width.
//
// An entry holds 22 rows and shows only a few, so a row builds its form when
// it is first shown (or when form() is asked for); until then its three texts,
// label kind and enabled state live in plain members. Once the form exists
// its widgets hold the texts.
class OneBlock : public QFrame
{
    Q_OBJECT
public:
    explicit OneBlock(QWidget *parent = nullptr);

    // The row's widgets, built on first use.
    Ui::OneBlock &form();
    bool hasForm() const { return formBuilt; }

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

    // The three texts, read without building the form.
    QString startText() const;
    QString pointsText() const;
    QString deltaText() const;
    // Puts back a points/delta pair as they were written; nothing is emitted.
    void restorePointsAndDelta(const QString &points, const QString &delta);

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

    void setVisible(bool visible) override;

protected:
    void showEvent(QShowEvent *e) override;

private:
    void buildForm();
    void putStartText(const QString &text);
    void putPointsText(const QString &text);
    void putDeltaText(const QString &text);

    Ui::OneBlock ui;
    bool formBuilt = false;
    // Held here until the form exists; the .ui's defaults are labels shown
    // and Points/Delta enabled (kind 0).
    QString startValue;
    QString pointsValue;
    QString deltaValue;
    int labelKind = 0;
};
