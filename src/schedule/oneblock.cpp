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
    ui.setupUi(this);
    connect(ui.StartPos, &QLineEdit::editingFinished, this, &OneBlock::startPosEdited);
    connect(ui.Points, &QLineEdit::editingFinished, this, &OneBlock::pointsEdited);
    connect(ui.Delta, &QLineEdit::editingFinished, this, &OneBlock::deltaEdited);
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
    return ui.Points->text().toInt();
}

double OneBlock::delta() const
{
    return ui.Delta->text().toDouble();
}

double OneBlock::shownPosition() const
{
    return shown(unit, position);
}

void OneBlock::setPoints(int n)
{
    const QString text = QString::number(n);
    if (text == ui.Points->text())
        return;
    ui.Points->setText(text);
    emit newPoints();
}

void OneBlock::setDelta(double d)
{
    const QString text = fmtG(d);
    if (text == ui.Delta->text())
        return;
    ui.Delta->setText(text);
    emit newDelta();
}

void OneBlock::setStartText(const QString &text)
{
    if (text == ui.StartPos->text())
        return;
    ui.StartPos->setText(text);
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
    if (text == ui.Points->text())
        return;
    ui.Points->setText(text);
    emit newPoints();
}

void OneBlock::setDeltaText(const QString &text)
{
    if (text == ui.Delta->text())
        return;
    ui.Delta->setText(text);
    emit newDelta();
}

void OneBlock::setLabelKind(int kind)
{
    const bool labels = kind == 0;
    ui.Rem01->setVisible(labels);
    ui.Rem02->setVisible(labels);
    ui.Rem03->setVisible(labels);
    ui.Points->setEnabled(kind != 2);
    ui.Delta->setEnabled(kind != 2);
}

void OneBlock::startPosEdited()
{
    const QString text = ui.StartPos->text();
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
    if (text != ui.StartPos->text())
        ui.StartPos->setText(text);
}
