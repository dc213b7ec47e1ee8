#pragma once

#include "nightplan.h"
#include "runplan.h"

#include <QDateTime>
#include <QWidget>

// The run along the clock: one bar per entry, split by what its time goes
// to, a marker above the bar wherever the operator must act, and a red line
// at the current time while the run goes on.
class PlanTimeline : public QWidget
{
    Q_OBJECT
public:
    explicit PlanTimeline(QWidget *parent = nullptr);

    void setPlan(const RunPlan &plan);
    void setNow(const QDateTime &now);
    // The operator's leave time and the first wait for a person.
    void setNight(const NightView &night);
    QDateTime now() const { return nowTime; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

    // Where a clock time is drawn (x in pixels), for tests and tool tips.
    double xOf(const QDateTime &t) const;

    // The colours of the stages.
    static QColor promptColor() { return QColor(255, 200, 60); }
    static QColor moveColor() { return QColor(90, 140, 220); }
    static QColor darkColor() { return QColor(120, 120, 120); }
    static QColor scanColor() { return QColor(70, 170, 90); }
    static QColor overheadColor() { return QColor(200, 200, 200); }
    static QColor nowColor() { return QColor(220, 0, 0); }
    static QColor waitColor() { return QColor(230, 60, 60); }

    // Rows of the picture, in pixels from the top.
    static constexpr int markerTop = 4;
    static constexpr int labelRows = 3;
    static constexpr int labelHeight = 16;
    static constexpr int barTop = markerTop + labelRows * labelHeight + 10;
    static constexpr int barHeight = 28;
    static constexpr int axisTop = barTop + barHeight + 6;

protected:
    void paintEvent(QPaintEvent *event) override;
    bool event(QEvent *event) override;

private:
    QString toolTipAt(const QPoint &pos) const;
    int left() const;
    int right() const;

    RunPlan plan;
    NightView nightView;
    QDateTime nowTime;
};
