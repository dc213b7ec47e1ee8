#pragma once

#include <QList>
#include <QObject>
#include <QStringList>

class QTextStream;
#include "scheduleedit.h"

// Reads and writes schedule files: one comma-separated line per entry.
class Csv : public QObject
{
    Q_OBJECT
public:
    explicit Csv(QObject *parent = nullptr);

    Q_INVOKABLE void writeHeader(QTextStream &out);
    Q_INVOKABLE void writeBody(QTextStream &out, QList<ScheduleEdit *> ses);
    Q_INVOKABLE void readBody(QTextStream &in, QList<ScheduleEdit *> &ses);
    Q_INVOKABLE void writeCsvLine(QTextStream &out, QStringList contents);
    Q_INVOKABLE QStringList readCsvLine(QString line);
    // The three file operations return false when the file could not be
    // opened or (writeCsv) completely written; a failed writeCsv leaves the
    // old file as it was.
    Q_INVOKABLE bool writeCsv(QString filePath, QList<ScheduleEdit *> ses);
    Q_INVOKABLE bool appendCsv(QString filePath, QList<ScheduleEdit *> ses);
    Q_INVOKABLE bool readCsv(QString filePath, QList<ScheduleEdit *> &ses);

    static QString quoteField(const QString &field);
};
