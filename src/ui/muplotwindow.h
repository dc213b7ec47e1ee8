#pragma once

#include "quality.h"

#include <QWidget>

class QLabel;
class SpectrumPlot;

// The Spectrum window: μ(E) of one checked entry with its pre- and
// post-edge fits, and the normalised spectrum beside it, with the verdict
// and its reasons above them.
class SpectrumWindow : public QWidget
{
    Q_OBJECT
public:
    explicit SpectrumWindow(QWidget *parent = nullptr);

    const QualityResult &result() const { return shown; }
    QString title() const { return shownTitle; }

public slots:
    // Shows a check's result under the entry's title (for example "3: Zn-0001.dat").
    void showResult(const QualityResult &result, const QString &title);
    void clear();

private:
    QualityResult shown;
    QString shownTitle;
    QLabel *heading = nullptr;
    QLabel *verdict = nullptr;
    QLabel *reasons = nullptr;
    SpectrumPlot *muPlot = nullptr;
    SpectrumPlot *normPlot = nullptr;
};
