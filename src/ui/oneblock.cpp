#include "oneblock.h"

#include "fitwidth.h"

OneBlock::OneBlock(QWidget *parent)
    : QFrame(parent)
{
    // The form's size, so that a row looks the same before its form is built.
    resize(400, 64);
}

Ui::OneBlock &OneBlock::form()
{
    if (!formBuilt)
        buildForm();
    return ui;
}

void OneBlock::buildForm()
{
    formBuilt = true;
    // setupUi sizes the frame; a row its layout has already placed keeps its place.
    const QRect placed = geometry();
    ui.setupUi(this);
    // A start like "R-1234.5", thousands of points, a fine delta.
    fitLineEdit(ui.StartPos, QStringLiteral("R-1234.5"), 16);
    fitLineEdit(ui.Points, QStringLiteral("10000"), 16);
    fitLineEdit(ui.Delta, QStringLiteral("0.00001"), 16);
    if (testAttribute(Qt::WA_LaidOut))
        setGeometry(placed);

    if (!startValue.isEmpty())
        ui.StartPos->setText(startValue);
    if (!pointsValue.isEmpty())
        ui.Points->setText(pointsValue);
    if (!deltaValue.isEmpty())
        ui.Delta->setText(deltaValue);
    startValue.clear();
    pointsValue.clear();
    deltaValue.clear();
    setLabelKind(labelKind);

    connect(ui.StartPos, &QLineEdit::editingFinished, this, &OneBlock::startPosEdited);
    connect(ui.Points, &QLineEdit::editingFinished, this, &OneBlock::pointsEdited);
    connect(ui.Delta, &QLineEdit::editingFinished, this, &OneBlock::deltaEdited);

    // New widgets join the end of the window's tab chain; Tab must still
    // reach them where the row stands, after the last field before it.
    QWidget *prev = previousInFocusChain();
    while (prev && prev != this && !prev->isWindow() && !isAncestorOf(prev)
           && prev->focusPolicy() == Qt::NoFocus)
        prev = prev->previousInFocusChain();
    if (prev && prev != this && !prev->isWindow() && !isAncestorOf(prev)) {
        setTabOrder(prev, ui.StartPos);
        setTabOrder(ui.StartPos, ui.Points);
        setTabOrder(ui.Points, ui.Delta);
    }

    // Children added to a shown frame would only appear on the next pass of
    // the event loop; show them now, as a form built with the row would be.
    if (isVisible()) {
        for (QWidget *w : {static_cast<QWidget *>(ui.Rem01), static_cast<QWidget *>(ui.StartPos),
                           static_cast<QWidget *>(ui.Rem02), static_cast<QWidget *>(ui.Points),
                           static_cast<QWidget *>(ui.Rem03), static_cast<QWidget *>(ui.Delta)}) {
            if (!(w->isHidden() && w->testAttribute(Qt::WA_WState_ExplicitShowHide)))
                w->setVisible(true);
        }
        updateGeometry();
    }
}

void OneBlock::setVisible(bool visible)
{
    // Built before showing, so that the layouts see the form's size at once.
    if (visible && !formBuilt && (isWindow() || parentWidget()->isVisible()))
        buildForm();
    QFrame::setVisible(visible);
}

void OneBlock::showEvent(QShowEvent *e)
{
    // Shown with an ancestor; the layouts above pick up the form's size on
    // their next pass.
    if (!formBuilt)
        buildForm();
    QFrame::showEvent(e);
}

QString OneBlock::startText() const
{
    return formBuilt ? ui.StartPos->text() : startValue;
}

QString OneBlock::pointsText() const
{
    return formBuilt ? ui.Points->text() : pointsValue;
}

QString OneBlock::deltaText() const
{
    return formBuilt ? ui.Delta->text() : deltaValue;
}

void OneBlock::setTexts(const QString &start, const QString &points, const QString &delta)
{
    if (!formBuilt) {
        startValue = start;
        pointsValue = points;
        deltaValue = delta;
        return;
    }
    // Rows are redisplayed often; an unchanged text need not be laid out again.
    for (auto [edit, text] : {std::pair{ui.StartPos, &start}, std::pair{ui.Points, &points},
                              std::pair{ui.Delta, &delta}}) {
        if (edit->text() != *text)
            edit->setText(*text);
    }
}

void OneBlock::setLabelKind(int kind)
{
    labelKind = kind;
    if (!formBuilt)
        return;
    const bool labels = kind == 0;
    ui.Rem01->setVisible(labels);
    ui.Rem02->setVisible(labels);
    ui.Rem03->setVisible(labels);
    ui.Points->setEnabled(kind != 2);
    ui.Delta->setEnabled(kind != 2);
}

void OneBlock::startPosEdited()
{
    emit newStartPos();
}

void OneBlock::pointsEdited()
{
    emit newPoints();
}

void OneBlock::deltaEdited()
{
    emit newDelta();
}
