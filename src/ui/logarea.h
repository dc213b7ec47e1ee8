#pragma once

#include "ui_logarea.h"

#include <QColor>
#include <QDate>
#include <QDateTime>
#include <QFrame>

// The log window: time-stamped coloured lines, optionally appended to a file,
// and every line to the day's file in the log folder.
class LogArea : public QFrame
{
    Q_OBJECT
public:
    explicit LogArea(QWidget *parent = nullptr, int maxLines = 2000);

    // The longest line the window shows and the longest a file keeps; the
    // rest is cut with "…", so that no text can hold up the window.
    static constexpr int MaxShownChars = 400;
    static constexpr int MaxWrittenChars = 8192;
    static QString cutLine(const QString &line, int maxChars);

    // Every line also goes to one file a day in dir ("log-yyMMdd.dat");
    // such files older than keepDays are removed. Empty: no such file.
    void setLogDir(const QString &dir, int keepDays = 30);
    QString logDir() const { return dayDir; }
    // The file of that day in the log folder; empty without one.
    QString dayFile(const QDate &day) const;

public slots:
    void log(const QString &message, const QColor &color = Qt::black);
    void vlog(const QString &message, const QColor &color = Qt::black);

protected:
    // The time stamp of a new line; tests put in a fixed clock.
    virtual QDateTime now() const;

private:
    void showLine(const QString &line, const QColor &color);
    static bool appendTo(const QString &path, const QString &line, QString *error);
    void writeDayFile(const QString &stamp, const QString &line, const QDate &day);
    void removeOldDayFiles(const QDate &today);

    Ui::LogArea ui;
    // Set after a line could not be written, so that a run of lost lines is
    // reported once; cleared by the next line that is written.
    bool writeFailed = false;
    bool dayWriteFailed = false;
    QString dayDir;
    int keepDays = 30;
    // The day whose old files were last cleared away.
    QDate clearedOn;
};
