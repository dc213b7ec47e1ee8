#include "oneblock.h"

#include "units.h"


namespace {

bool isRelativeText(const QString &text)
{
    return !text.isEmpty() && (text.at(0) == QLatin1Char('R') || text.at(0) == QLatin1Char('r'));
}

} // namespace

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

void OneBlock::putStartText(const QString &text)
{
    if (formBuilt)
        ui.StartPos->setText(text);
    else
        startValue = text;
}

void OneBlock::putPointsText(const QString &text)
{
    if (formBuilt)
        ui.Points->setText(text);
    else
        pointsValue = text;
}

void OneBlock::putDeltaText(const QString &text)
{
    if (formBuilt)
        ui.Delta->setText(text);
    else
        deltaValue = text;
}

void OneBlock::restorePointsAndDelta(const QString &points, const QString &delta)
{
    putPointsText(points);
    putDeltaText(delta);
}

double OneBlock::shown(int u, double eV)
{
    if (u < UnitEV || u > UnitDeg)
        return 0;
    return units().keV2any(u, eV / 1000);
}

double OneBlock::fromShown(int u, double value)
{
    if (u < UnitEV || u > UnitDeg)
        return 0;
    return units().any2keV(u, value);
}

int OneBlock::points() const
{
    return pointsText().toInt();
}

double OneBlock::delta() const
{
    return deltaText().toDouble();
}

double OneBlock::shownPosition() const
{
    return shown(unit, position);
}

void OneBlock::setPoints(int n)
{
    const QString text = QString::number(n);
    if (text == pointsText())
        return;
    putPointsText(text);
    emit newPoints();
}

void OneBlock::setDelta(double d)
{
    const QString text = fmtG(d);
    if (text == deltaText())
        return;
    putDeltaText(text);
    emit newDelta();
}

void OneBlock::setStartText(const QString &text)
{
    if (text == startText())
        return;
    putStartText(text);
    startPosEdited();
}

void OneBlock::setStartFromEv(const QString &text)
{
    if (isRelativeText(text)) {
        position = text.mid(1).toDouble() + edgeEnergy;
        relative = true;
    } else {
        position = text.toDouble();
        relative = false;
    }
    showNode();
}

void OneBlock::setPointsText(const QString &text)
{
    if (text == pointsText())
        return;
    putPointsText(text);
    emit newPoints();
}

void OneBlock::setDeltaText(const QString &text)
{
    if (text == deltaText())
        return;
    putDeltaText(text);
    emit newDelta();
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
    const QString text = startText();
    if (isRelativeText(text)) {
        const double v = text.mid(1).toDouble();
        position = fromShown(unit, shown(unit, edgeEnergy) + v) * 1000;
        relative = true;
    } else {
        position = fromShown(unit, text.toDouble()) * 1000;
        relative = false;
    }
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

void OneBlock::showNode()
{
    const QString text = relative
        ? QLatin1Char('R') + fmtG(shown(unit, position) - shown(unit, edgeEnergy))
        : fmtG(shown(unit, position));
    // Rows are redisplayed often; an unchanged text need not be laid out again.
    if (text != startText())
        putStartText(text);
}
