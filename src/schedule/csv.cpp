#include "csv.h"

#include "scheduledebug.h"
#include "xraydb.h"

#include <QByteArrayView>
#include <QFile>
#include <QHash>
#include <QSaveFile>
#include <QStringDecoder>
#include <QTextStream>

#include <algorithm>

Csv::Csv(QObject *parent)
    : QObject(parent)
{
}

QString Csv::quoteField(const QString &field)
{
    const QLatin1Char quote('"');
    if (field.contains(quote)) {
        QString f = field;
        return quote + f.replace(quote, QStringLiteral("\"\"")) + quote;
    }
    if (field.contains(QLatin1Char(',')))
        return quote + field + quote;
    return field;
}

void Csv::writeHeader(QTextStream &)
{
}

void Csv::writeBody(QTextStream &out, const QList<ScheduleEntry> &entries)
{
    for (const ScheduleEntry &e : entries)
        writeCsvLine(out, e.toFieldList());
}

void Csv::writeCsvLine(QTextStream &out, QStringList contents)
{
    for (int i = 0; i < contents.size(); ++i) {
        if (i > 0)
            out << ',';
        out << quoteField(contents.at(i));
    }
    out << Qt::endl;
}

QStringList Csv::readCsvLine(QString line)
{
    // Walks the line by index: taking each field off a copy of the rest would
    // make a line of many fields quadratic.
    QStringList fields;
    const qsizetype n = line.size();
    const QChar quote(QLatin1Char('"'));
    const QChar comma(QLatin1Char(','));
    qsizetype pos = 0;
    while (pos < n) {
        if (line.at(pos) == comma) {
            fields << QString();
            ++pos;
        } else if (line.at(pos) != quote) {
            qsizetype end = line.indexOf(comma, pos);
            if (end < 0)
                end = n;
            fields << line.mid(pos, end - pos);
            pos = end + 1;
        } else {
            QString field;
            qsizetype i = pos + 1;
            while (i < n) {
                if (line.at(i) == quote) {
                    if (i + 1 < n && line.at(i + 1) == quote) {
                        field += quote;
                        i += 2;
                        continue;
                    }
                    ++i;   // the closing quote
                    break;
                }
                field += line.at(i);
                ++i;
            }
            fields << field;
            // Whatever stands between the closing quote and the next comma is dropped.
            const qsizetype next = line.indexOf(comma, qMin(i, n));
            pos = next < 0 ? n : next + 1;
        }
    }
    return fields;
}

void Csv::readBody(QTextStream &in, QList<ScheduleEntry> &entries)
{
    readLines([&in](QString &line) { return in.readLineInto(&line); }, entries);
}

void Csv::readLines(const std::function<bool(QString &)> &next, QList<ScheduleEntry> &entries)
{
    QString line;
    // Every line starts from a new entry as the editor makes it; building
    // one costs more than reading most lines, and nothing changes it while
    // the file is read, so it is built once and copied.
    const ScheduleEntry fresh;
    // The rules a line's scan runs through cost far more than reading it,
    // and a long schedule measures a few scans on many samples: lines that
    // differ only in the sample's own texts copy the first entry like them.
    // Kept for this file only, for a bounded number of different scans.
    struct Scan {
        ScheduleEntry entry;
        QStringList errors;
    };
    constexpr qsizetype maxScans = 4096;
    QHash<QStringList, Scan> scans;
    gaveUpAt = 0;
    // Without the element table every element is unknown: nothing is counted then.
    const bool tableLoaded = xrayDataBase().elementByNumber(1).number > 0;
    int notEntries = 0;
    qsizetype lineNo = 0;
    while (next(line)) {
        ++lineNo;
        const QStringList fields = readCsvLine(line);
        if (fields.isEmpty() || fields.first().startsWith(QLatin1Char('#')))
            continue;
        if (tableLoaded
            && (fields.size() <= ScheduleEntry::sampleFieldCount
                || xrayDataBase().element(fields.at(ScheduleEntry::sampleFieldCount)).number == 0)
            && ++notEntries >= maxLinesNotEntries) {
            gaveUpAt = lineNo;
            qCDebug(lcSchedule) << "not a schedule: gave up at line" << lineNo;
            return;
        }
        QStringList errors, warnings;
        // Lines too short to reach the scan keep some of the new entry's
        // sample texts: they are read the long way.
        const bool shareable = fields.size() > ScheduleEntry::sampleFieldCount;
        const QStringList scanFields = shareable ? fields.mid(ScheduleEntry::sampleFieldCount) : QStringList();
        const auto known = shareable ? scans.constFind(scanFields) : scans.constEnd();
        ScheduleEntry e = known != scans.constEnd() ? known->entry : fresh;
        e.takeSampleFields(fields, errors);
        if (known != scans.constEnd()) {
            errors += known->errors;
        } else {
            QStringList scanErrors;
            e.takeScanFields(fields, scanErrors);
            errors += scanErrors;
            if (shareable && scans.size() < maxScans)
                scans.insert(scanFields, {e, scanErrors});
        }
        // The first lines' errors only: a long file of junk would flood the debug output.
        if (!e.finishFieldList(errors, warnings) && lineNo <= 100)
            qCDebug(lcSchedule) << errors;
        entries.append(std::move(e));
    }
}

bool Csv::writeCsv(QString filePath, const QList<ScheduleEntry> &entries)
{
    QSaveFile file(filePath);
    // A folder that cannot be written can still hold a file that can: then
    // the file is written in place, which is not atomic.
    file.setDirectWriteFallback(true);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Text)) {
        qCDebug(lcSchedule) << "Can't open" << filePath << "to write";
        return false;
    }
    QTextStream out(&file);
    writeHeader(out);
    writeBody(out, entries);
    out.flush();
    if (out.status() != QTextStream::Ok || !file.commit()) {
        qCDebug(lcSchedule) << "Can't write" << filePath;
        return false;
    }
    return true;
}

bool Csv::appendCsv(QString filePath, const QList<ScheduleEntry> &entries)
{
    QFile file(filePath);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Text)) {
        qCDebug(lcSchedule) << "Can't open" << filePath << "to append";
        return false;
    }
    QTextStream out(&file);
    writeBody(out, entries);
    out.flush();
    return out.status() == QTextStream::Ok;
}

bool Csv::readCsv(QString filePath, QList<ScheduleEntry> &entries)
{
    latin1 = false;
    QFile file(filePath);
    // Not as text: that drops a lone CR, the line end of older writers, and
    // their whole file would read as one line.
    if (!file.open(QIODevice::ReadOnly)) {
        qCDebug(lcSchedule) << "Can't open" << filePath;
        return false;
    }
    const qsizetype before = entries.size();
    // Entries are large: room for one a line at once, not grown step by step
    // (a line of a schedule takes some 80 bytes and more; a file of junk
    // gets no more room than a long schedule).
    entries.reserve(before + std::min<qsizetype>(file.size() / 80 + 1, 20000));
    // Read a piece at a time, so that a file that is not a schedule costs
    // no more memory than its longest line. Older schedules may be Latin-1.
    // The line format itself is ASCII, so a file that is not valid UTF-8 is
    // read again as Latin-1 rather than with its accented letters replaced
    // (and then saved that way).
    for (;;) {
        QStringDecoder utf8(QStringDecoder::Utf8);
        QByteArray buffer;
        qsizetype pos = 0;
        // Where the search for the next line end goes on: a line longer than
        // a piece is looked through once, not again with every piece.
        qsizetype scanned = 0;
        bool atEnd = false;
        bool wrongCodec = false;
        // Lines end with LF, CR LF or a lone CR (older writers).
        auto next = [&](QString &line) {
            for (;;) {
                qsizetype end = std::max(pos, scanned);
                while (end < buffer.size() && buffer.at(end) != '\n' && buffer.at(end) != '\r')
                    ++end;
                scanned = end;
                // A CR at the end of a piece may be the first half of CR LF: read on.
                const bool complete = end < buffer.size() && (buffer.at(end) == '\n' || end + 1 < buffer.size() || atEnd);
                if (complete || (atEnd && pos < buffer.size())) {
                    const QByteArrayView raw(buffer.constData() + pos, end - pos);
                    if (latin1) {
                        line = QString::fromLatin1(raw);
                    } else {
                        line = utf8.decode(raw);
                        if (utf8.hasError()) {
                            wrongCodec = true;
                            return false;
                        }
                    }
                    pos = end;
                    if (pos < buffer.size())
                        pos += buffer.at(pos) == '\r' && pos + 1 < buffer.size() && buffer.at(pos + 1) == '\n' ? 2 : 1;
                    return true;
                }
                if (atEnd)
                    return false;
                buffer.remove(0, pos);
                scanned -= pos;
                pos = 0;
                const QByteArray piece = file.read(1 << 16);
                if (piece.isEmpty())
                    atEnd = true;
                buffer += piece;
            }
        };
        readLines(next, entries);
        if (wrongCodec && !latin1) {
            entries.resize(before);
            latin1 = true;
            if (!file.seek(0))
                return false;
            continue;
        }
        break;
    }
    if (gaveUpAt > 0) {
        entries.resize(before);
        entries.squeeze();
        return false;
    }
    return true;
}
