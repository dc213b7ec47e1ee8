#pragma once

#include "ui_logarea.h"

#include <QColor>
#include <QDateTime>
#include <QFrame>

// The log window: time-stamped coloured lines, optionally appended to a file.
class LogArea : public QFrame
{
    Q_OBJECT
public:
    explicit LogArea(QWidget *parent = nullptr, int maxLines = 2000);

public slots:
    void log(const QString &message, const QColor &color = Qt::black);
    void vlog(const QString &message, const QColor &color = Qt::black);

protected:
    // The time stamp of a new line; tests put in a fixed clock.
    virtual QDateTime now() const;

private:
    void showLine(const QString &line, const QColor &color);
    bool writeToFile(const QString &line, QString *error);

    Ui::LogArea ui;
    // Set after a line could not be written, so that a run of lost lines is
    // reported once; cleared by the next line that is written.
    bool writeFailed = false;
};
