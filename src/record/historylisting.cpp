/*
 * Writes run summaries as plain text, CSV or JSON to a stream; run() opens a history record
 * read-only, fetches the newest runs and writes them. Small helpers turn times, outcomes and
 * stored texts into what each format needs: the text form escapes control characters, CSV quotes
 * fields, and JSON keeps raw values with null for missing ones. A run that was interrupted and
 * then resumed is worded by the run that resumed it. run() closes and removes its named connection
 * before returning, so the name can be used again.
 */
#include "historylisting.h"

#include "recordtarget.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSqlDatabase>
#include <QTextStream>

namespace {

// An invalid time, which timeOf gives for a null column, becomes an empty string.
QString isoTime(const QDateTime &t)
{
    return t.isValid() ? t.toString(QStringLiteral("yyyy-MM-dd hh:mm")) : QString();
}

// Quotes only when a comma, a quote or a line break is present, doubling inner quotes: a"b,c
// becomes "a""b,c".
QString csvField(const QString &text)
{
    if (!text.contains(QLatin1Char(',')) && !text.contains(QLatin1Char('"')) && !text.contains(QLatin1Char('\n'))
        && !text.contains(QLatin1Char('\r')))
        return text;
    QString t = text;
    t.replace(QLatin1Char('"'), QLatin1String("\"\""));
    return QLatin1Char('"') + t + QLatin1Char('"');
}

// A stored outcome as the listing words it; a run with no end is "not ended".
QString outcomeWord(const QString &outcome)
{
    return outcome.isEmpty() ? QStringLiteral("not ended") : outcome;
}

// Replaces line breaks in place; a CRLF pair ends up as a blank and a semicolon: "a\r\nb" gives "a
// ; b".
QString oneLine(const QString &text)
{
    QString t = text;
    t.replace(QLatin1Char('\n'), QLatin1String("; "));
    t.replace(QLatin1Char('\r'), QLatin1Char(' '));
    return t;
}

// A stored text as the terminal may show it: control characters (an ESC,
// a newline) are written as escapes, never sent raw.
QString printable(const QString &text)
{
    QString out;
    out.reserve(text.size());
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        // Passes code 0x20 and above, except DEL and the C1 range 0x80 to 0x9f.
        if (u >= 0x20 && u != 0x7f && (u < 0x80 || u >= 0xa0)) {
            out += c;
            continue;
        }
        switch (u) {
        case '\n': out += QLatin1String("\\n"); break;
        case '\r': out += QLatin1String("\\r"); break;
        case '\t': out += QLatin1String("\\t"); break;
        // Other control characters become backslash, x and two hex digits: ESC, code 0x1b, gives
        // \x1b.
        default: out += QStringLiteral("\\x%1").arg(int(u), 2, 16, QLatin1Char('0')); break;
        }
    }
    return out;
}

// A run's outcome for the listing: a run cut off and resumed later ended
// with the run that resumed it.
QString runOutcome(const RecordQuery::RunSummary &r)
{
    // Only a run with no outcome, or an interrupted one, that a later run resumed is reworded, for
    // example "resumed in run 12 (finished)".
    if ((r.outcome.isEmpty() || r.outcome == QLatin1String("interrupted")) && r.resumedBy > 0)
        return HistoryListing::tr("resumed in run %1 (%2)").arg(r.resumedBy).arg(outcomeWord(r.resumedByOutcome));
    return outcomeWord(r.outcome);
}

} // namespace

// Groups entry numbers by verdict; the QMap keeps them ascending. Good, poor and bad are always
// counted, and only bad lists its numbers. Missing and unreadable appear only when present, and
// any other verdict word is not shown. For example, {4: bad, 5: good, 11: bad} gives "data: 1
// good, 0 poor, 2 bad (entries 4, 11)".
QString HistoryListing::dataText(const QMap<int, QString> &verdicts)
{
    QMap<QString, QList<int>> by;
    for (auto it = verdicts.cbegin(); it != verdicts.cend(); ++it)
        by[it.value()] << it.key();
    // " (entry 17)", " (entries 4, 11)".
    auto numbers = [](const QList<int> &list) {
        if (list.isEmpty())
            return QString();
        QStringList n;
        for (int i : list)
            n << QString::number(i);
        return list.size() == 1 ? tr(" (entry %1)").arg(n.first()) : tr(" (entries %1)").arg(n.join(QStringLiteral(", ")));
    };
    const QList<int> bad = by.value(QStringLiteral("bad"));
    QString text = tr("data: %1 good, %2 poor, %3 bad")
                           .arg(by.value(QStringLiteral("good")).size())
                           .arg(by.value(QStringLiteral("poor")).size())
                           .arg(bad.size())
            + numbers(bad);
    const QList<int> missing = by.value(QStringLiteral("missing"));
    if (!missing.isEmpty())
        text += tr(", %1 missing").arg(missing.size()) + numbers(missing);
    const QList<int> unreadable = by.value(QStringLiteral("unreadable"));
    if (!unreadable.isEmpty())
        text += tr(", %1 unreadable").arg(unreadable.size()) + numbers(unreadable);
    return text;
}

// The comparison is exact and case-sensitive, so "CSV" gives nothing.
std::optional<HistoryListing::Format> HistoryListing::formatOf(const QString &word)
{
    if (word == QLatin1String("text"))
        return Text;
    if (word == QLatin1String("csv"))
        return Csv;
    if (word == QLatin1String("json"))
        return Json;
    return std::nullopt;
}

void HistoryListing::write(const QList<RecordQuery::RunSummary> &runs, Format format, QTextStream &out)
{
    switch (format) {
    case Text: writeText(runs, out); break;
    case Csv: writeCsv(runs, out); break;
    case Json: writeJson(runs, out); break;
    }
}

// Each run gets one line, then an indented line per failed entry and one for its data verdicts.
// Stored texts go through printable, so the terminal never receives raw control characters.
void HistoryListing::writeText(const QList<RecordQuery::RunSummary> &runs, QTextStream &out)
{
    if (runs.isEmpty()) {
        out << tr("No runs recorded.") << '\n';
        return;
    }
    for (const RecordQuery::RunSummary &r : runs) {
        out << tr("Run %1  %2  %3  %4/%5 done  %6")
                   .arg(r.id)
                   .arg(isoTime(r.started), runOutcome(r))
                   .arg(r.done)
                   .arg(r.total)
                   .arg(printable(r.file));
        // endEntry counts from 1; 0 means no end point is known.
        if (r.endEntry > 0)
            out << tr("  (at entry %1%2)")
                       .arg(r.endEntry)
                       .arg(r.endStage.isEmpty() ? QString() : tr(", stage %1").arg(printable(r.endStage)));
        // A negative scale means none was stored and 1 is real time; only other values mark the
        // run as simulated.
        if (r.timeScale >= 0 && r.timeScale != 1)
            out << tr("  (simulated, time scale %1)").arg(r.timeScale);
        if (r.resumedFrom > 0)
            out << tr("  (resumes run %1)").arg(r.resumedFrom);
        out << '\n';
        for (const RecordQuery::RunSummary::Failed &f : r.failed)
            out << tr("    entry %1 (%2) %3: %4")
                       .arg(f.number)
                       .arg(printable(f.sample), printable(f.outcome), printable(oneLine(f.reason)))
                << '\n';
        if (!r.dataVerdicts.isEmpty())
            out << "    " << dataText(r.dataVerdicts) << '\n';
    }
}

// Each record ends with CRLF, and the fourteen header columns match the cells below one for one.
// Texts are quoted where needed, never escaped.
void HistoryListing::writeCsv(const QList<RecordQuery::RunSummary> &runs, QTextStream &out)
{
    out << "run,started,ended,outcome,done,total,schedule,end_entry,end_stage,time_scale,resumed_from,failed,"
           "resumed_by,resumed_by_outcome\r\n";
    for (const RecordQuery::RunSummary &r : runs) {
        QStringList failed;
        for (const RecordQuery::RunSummary::Failed &f : r.failed)
            failed << QStringLiteral("%1 (%2) %3: %4").arg(f.number).arg(f.sample, f.outcome, oneLine(f.reason));
        const QStringList cells = {
            QString::number(r.id),
            isoTime(r.started),
            isoTime(r.ended),
            outcomeWord(r.outcome),
            QString::number(r.done),
            QString::number(r.total),
            r.file,
            r.endEntry > 0 ? QString::number(r.endEntry) : QString(),
            r.endStage,
            r.timeScale >= 0 ? QString::number(r.timeScale) : QString(),
            r.resumedFrom > 0 ? QString::number(r.resumedFrom) : QString(),
            failed.join(QLatin1String(" | ")),
            r.resumedBy > 0 ? QString::number(r.resumedBy) : QString(),
            r.resumedBy > 0 ? outcomeWord(r.resumedByOutcome) : QString(),
        };
        QStringList quoted;
        for (const QString &c : cells)
            quoted << csvField(c);
        out << quoted.join(QLatin1Char(',')) << "\r\n";
    }
}

// Writes a JSON array with one compact object per line. Times use the ISO form, and a run not
// ended has null for both ended and outcome.
void HistoryListing::writeJson(const QList<RecordQuery::RunSummary> &runs, QTextStream &out)
{
    // One run at a time: the listing is never built whole.
    out << "[";
    bool first = true;
    for (const RecordQuery::RunSummary &r : runs) {
        QJsonArray failed;
        for (const RecordQuery::RunSummary::Failed &f : r.failed)
            failed.append(QJsonObject{{QStringLiteral("entry"), f.number},
                                      {QStringLiteral("sample"), f.sample},
                                      {QStringLiteral("outcome"), f.outcome},
                                      {QStringLiteral("reason"), f.reason}});
        QJsonObject o{{QStringLiteral("run"), r.id},
                      {QStringLiteral("started"), r.started.toString(Qt::ISODate)},
                      {QStringLiteral("ended"), r.ended.isValid() ? QJsonValue(r.ended.toString(Qt::ISODate))
                                                                  : QJsonValue()},
                      {QStringLiteral("outcome"), r.outcome.isEmpty() ? QJsonValue() : QJsonValue(r.outcome)},
                      {QStringLiteral("done"), r.done},
                      {QStringLiteral("total"), r.total},
                      {QStringLiteral("schedule"), r.file},
                      {QStringLiteral("failed"), failed}};
        // endStage is written whenever endEntry is, even when it is empty.
        if (r.endEntry > 0) {
            o.insert(QStringLiteral("endEntry"), r.endEntry);
            o.insert(QStringLiteral("endStage"), r.endStage);
        }
        if (r.timeScale >= 0)
            o.insert(QStringLiteral("timeScale"), r.timeScale);
        if (r.resumedFrom > 0)
            o.insert(QStringLiteral("resumedFrom"), r.resumedFrom);
        if (r.resumedBy > 0) {
            o.insert(QStringLiteral("resumedBy"), r.resumedBy);
            o.insert(QStringLiteral("resumedByOutcome"),
                     r.resumedByOutcome.isEmpty() ? QJsonValue() : QJsonValue(r.resumedByOutcome));
        }
        if (!r.dataVerdicts.isEmpty()) {
            // Each checked entry's verdict, by its number from 1.
            QJsonObject data;
            for (auto it = r.dataVerdicts.cbegin(); it != r.dataVerdicts.cend(); ++it)
                data.insert(QString::number(it.key()), it.value());
            o.insert(QStringLiteral("data"), data);
        }
        // The comma goes before every object but the first, so none trails. An empty list gives
        // "[]".
        out << (first ? "\n" : ",\n") << QString::fromUtf8(QJsonDocument(o).toJson(QJsonDocument::Compact));
        first = false;
    }
    out << (first ? "]\n" : "\n]\n");
}

// Exit code 2 covers a bad record name, a failed connection and a failed query; output is written
// only when the query succeeds.
int HistoryListing::run(const QString &historyDb, int last, Format format, QTextStream &out, QTextStream &err)
{
    QString error;
    const std::optional<RecordTarget> target = RecordTarget::parse(historyDb, &error);
    if (!target) {
        err << QStringLiteral("pravix: ") << error << '\n';
        return 2;
    }
    const QString name = QStringLiteral("pravix.history.listing");
    int code = 0;
    {
        QSqlDatabase db = target->connect(name, true, &error);
        if (!db.isValid()) {
            err << tr("pravix: cannot read the run record %1: %2").arg(target->describe(), error) << '\n';
            return 2;
        }
        // Failure is judged by the error text, not by the list, because zero runs is a valid
        // answer.
        const QList<RecordQuery::RunSummary> runs = RecordQuery::recentRuns(db, last, &error);
        if (!error.isEmpty()) {
            err << tr("pravix: cannot read the run record %1: %2").arg(target->describe(), error) << '\n';
            code = 2;
        } else {
            write(runs, format, out);
        }
        db.close();
    }
    QSqlDatabase::removeDatabase(name);
    return code;
}
