#pragma once

#include "ui_oneblock.h"

#include <QFrame>

// One row of the block editor: the start of a block (or the end of the last
// one) with the block's points and step width, as texts of a BlockRow.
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

    // The three texts, read without building the form.
    QString startText() const;
    QString pointsText() const;
    QString deltaText() const;
    // Shows the texts of a row; nothing is emitted.
    void setTexts(const QString &start, const QString &points, const QString &delta);
    void setLabelKind(int kind);

signals:
    // The operator finished editing one of the fields.
    void newStartPos();
    void newPoints();
    void newDelta();

public slots:
    void startPosEdited();
    void pointsEdited();
    void deltaEdited();

    void setVisible(bool visible) override;

protected:
    void showEvent(QShowEvent *e) override;

private:
    void buildForm();

    Ui::OneBlock ui;
    bool formBuilt = false;
    // Held here until the form exists; the .ui's defaults are labels shown
    // and Points/Delta enabled (kind 0).
    QString startValue;
    QString pointsValue;
    QString deltaValue;
    int labelKind = 0;
};
