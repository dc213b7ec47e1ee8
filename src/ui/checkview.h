#pragma once

#include "schedulecheck.h"
#include "ui_checkview.h"

#include <QList>
#include <QWidget>

// The findings of the pre-flight check with their severity and entry;
// double-clicking one asks to show its entry.
class CheckView : public QWidget
{
    Q_OBJECT
public:
    explicit CheckView(QWidget *parent = nullptr);

    void setFindings(const QList<Finding> &findings);
    const QList<Finding> &findings() const { return shown; }

    Ui::CheckView ui;

signals:
    // position: the entry's index in the schedule list, from 0.
    void findingActivated(int position);

private:
    QList<Finding> shown;
};
