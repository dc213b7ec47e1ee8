#pragma once

#include <QList>
#include <QObject>
#include <QStringList>

#include <functional>

#include "scheduleentry.h"

class QTextStream;

// Reads and writes schedule files: one comma-separated line per entry. Reading
// makes values only; the main window turns them into editors.
class Csv : public QObject
{
    Q_OBJECT
public:
    explicit Csv(QObject *parent = nullptr);

    Q_INVOKABLE void writeHeader(QTextStream &out);
    Q_INVOKABLE void writeBody(QTextStream &out, const QList<ScheduleEntry> &entries);
    Q_INVOKABLE void readBody(QTextStream &in, QList<ScheduleEntry> &entries);
    Q_INVOKABLE void writeCsvLine(QTextStream &out, QStringList contents);
    Q_INVOKABLE QStringList readCsvLine(QString line);
    // The three file operations return false when the file could not be
    // opened or (writeCsv) completely written; a failed writeCsv leaves the
    // old file as it was.
    Q_INVOKABLE bool writeCsv(QString filePath, const QList<ScheduleEntry> &entries);
    Q_INVOKABLE bool appendCsv(QString filePath, const QList<ScheduleEntry> &entries);
    Q_INVOKABLE bool readCsv(QString filePath, QList<ScheduleEntry> &entries);

    static QString quoteField(const QString &field);
    // The last readCsv found no valid UTF-8 and read the file as Latin-1.
    bool readAsLatin1() const { return latin1; }

    // A file that is not a schedule (binary, a log, a data file) is given up
    // after this many lines that are not entries: lines that do not reach the
    // element, or name none the element table knows.
    static constexpr int maxLinesNotEntries = 1000;
    // The line (from 1) at which the last read gave up; 0 when it read the
    // whole file. readCsv then returns false and adds no entry.
    qsizetype gaveUpAtLine() const { return gaveUpAt; }

private:
    // readBody over any source of lines: next gives the next one, false at the end.
    void readLines(const std::function<bool(QString &)> &next, QList<ScheduleEntry> &entries);

    bool latin1 = false;
    qsizetype gaveUpAt = 0;
};
