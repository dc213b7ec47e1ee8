#pragma once

#include "recordquery.h"

#include <QCoreApplication>
#include <QList>
#include <QMap>
#include <QString>

class QTextStream;

// The listing of recent runs for the shell (pravix --history): outcome,
// entries done of total, failed entries and their reasons; as text, CSV or
// JSON, written as it goes.
class HistoryListing
{
    Q_DECLARE_TR_FUNCTIONS(HistoryListing)
public:
    enum Format { Text, Csv, Json };

    // "text", "csv" or "json"; nothing for any other word.
    static std::optional<Format> formatOf(const QString &word);

    // "data: 35 good, 2 poor, 1 bad (entry 17)", with the missing and
    // unreadable files when there are any; from each entry's verdict by its
    // number from 1.
    static QString dataText(const QMap<int, QString> &verdicts);

    static void write(const QList<RecordQuery::RunSummary> &runs, Format format, QTextStream &out);
    static void writeText(const QList<RecordQuery::RunSummary> &runs, QTextStream &out);
    static void writeCsv(const QList<RecordQuery::RunSummary> &runs, QTextStream &out);
    static void writeJson(const QList<RecordQuery::RunSummary> &runs, QTextStream &out);

    // Reads the last runs of the record HISTORY_DB names (read-only) and
    // writes them. Exit code 0, or 2 when the record cannot be read (the
    // reason on err).
    static int run(const QString &historyDb, int last, Format format, QTextStream &out, QTextStream &err);
};
