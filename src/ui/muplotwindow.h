#pragma once

#include "quality.h"

#include <QWidget>

#include <limits>

#include <QPen>

class QLabel;

// One plot of curves over energy, drawn with QPainter: a title above, the
// energy axis with its label below, the y axis with its label turned up on
// the left. The labels get their room before the curves do.
class SpectrumPlot : public QWidget
{
public:
    struct Curve {
        QList<double> x, y;
        QPen pen;
        double from = -1e300;   // only this part of x is drawn
        double to = 1e300;
    };
    struct Marks {
        QList<double> x, y;
        QColor color;
    };
    // Where the parts of a plot go in the widget.
    struct Frame {
        QRectF area;      // the curves
        QRectF title;
        QRectF xLabel;
        QRectF yLabel;    // the room of the turned text, upright
    };

    SpectrumPlot(const QString &title, const QString &yLabel, QWidget *parent = nullptr);

    void set(const QList<Curve> &c, const QList<Marks> &m, double markX, double yFrom, double yTo);
    Frame frame() const;
    QString titleText() const { return title; }
    QString xLabelText() const;
    QString yLabelText() const { return yLabel; }

protected:
    void paintEvent(QPaintEvent *) override;

private:
    QStringList yTickTexts(double *step) const;

    QString title;
    QString yLabel;
    QList<Curve> curves;
    QList<Marks> marks;
    double vertical = std::numeric_limits<double>::quiet_NaN();
    double yMin = 0, yMax = 1;
};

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
    // The two plots: μ(E) with its fits, and the normalised μ(E).
    SpectrumPlot *muSpectrum() const { return muPlot; }
    SpectrumPlot *normSpectrum() const { return normPlot; }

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
