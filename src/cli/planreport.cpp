/*
 * Writes a RunPlan out as a text table for people, or as CSV or JSON for programs, and writes the
 * night section either as text (nightText) or inside the JSON (writeNight). The text and CSV
 * writers send each line straight to the QTextStream. The JSON writer gathers text in a JsonText
 * buffer and passes it to the stream after any entry that brings the buffer to 64 Ki characters,
 * then once more at the end. Long texts are trimmed by cut in the text table, where control
 * characters become blanks, and by field in CSV and JSON, where the format escapes them. Errors
 * are keyed by schedule position from 0, and every entry number shown is that position + 1.
 */
#include "planreport.h"

#include "runstatepublisher.h"

#include <QLocale>
#include <QStringList>
#include <QTextStream>

#include <algorithm>
#include <functional>
#include <cmath>
#include <cstdio>

namespace {

// RFC 4180: a field with a comma, a quote or a line break goes in quotes,
// its quotes doubled.
QString csvField(const QString &field)
{
    // Only a field holding a comma, quote, LF or CR is quoted; any other field, the empty one
    // included, passes unchanged.
    if (!field.contains(QLatin1Char(',')) && !field.contains(QLatin1Char('"'))
        && !field.contains(QLatin1Char('\n')) && !field.contains(QLatin1Char('\r')))
        return field;
    QString f = field;
    // Example: a"b is written as "a""b".
    f.replace(QLatin1Char('"'), QStringLiteral("\"\""));
    return QLatin1Char('"') + f + QLatin1Char('"');
}

QString seconds(double s)
{
    // Tenths are as fine as the model's figures go.
    return QString::number(std::round(s * 10) / 10, 'f', 1);
}

QString pad(const QString &s, qsizetype width)
{
    // leftJustified does not truncate here, so a text longer than width is returned whole and only
    // pushes the columns after it.
    return s.leftJustified(width, QLatin1Char(' '));
}

// The widest a text column of the text format gets, and the longest line of
// text under an entry: a sample name of a megabyte must not widen the table.
constexpr qsizetype ColumnWidth = 32;
// LineWidth applies to the prompt, move and error lines under an entry; ColumnWidth applies to the
// table cells.
constexpr qsizetype LineWidth = 120;
// The longest text of an entry in the CSV and JSON plans: cut as in the text
// table, its end marked "…"; control characters are kept (both formats
// escape them).
constexpr qsizetype FieldWidth = 1000;

QString field(const QString &s)
{
    if (s.size() <= FieldWidth)
        return s;
    // Example: a 1500-character text keeps 999 characters plus "…", 1000 in all; if the 999th
    // character is a high surrogate it is dropped too, leaving 999.
    qsizetype keep = FieldWidth - 1;
    if (s.at(keep - 1).isHighSurrogate())
        --keep;
    return s.left(keep) + QChar(0x2026);
}

// Applies field to each item and keeps the list's order and length.
QStringList fields(const QStringList &list)
{
    QStringList out;
    out.reserve(list.size());
    for (const QString &s : list)
        out << field(s);
    return out;
}

// The JSON text, built in memory and handed to the stream in large pieces:
// the stream's own work for each of the many small pieces of a long plan
// costs more than the text itself.
struct JsonText {
    // The stream is held by reference, so a JsonText must not outlive it.
    QTextStream &stream;
    QString text;

    void flush()
    {
        stream << text;
        text.resize(0);   // the room is kept for the next piece
    }
    void flushWhenFull()
    {
        // The check only runs between entries, so a piece handed to the stream can be larger than
        // 65536 characters.
        if (text.size() >= 1 << 16)
            flush();
    }

    JsonText &operator<<(const char *s)
    {
        text += QLatin1String(s);
        return *this;
    }
    JsonText &operator<<(char c)
    {
        text += QLatin1Char(c);
        return *this;
    }
    JsonText &operator<<(QStringView s)
    {
        text += s;
        return *this;
    }
    JsonText &operator<<(const QString &s)
    {
        text += s;
        return *this;
    }
    JsonText &operator<<(int n)
    {
        text += QString::number(n);
        return *this;
    }
};

// A JSON string, escaped as QJsonDocument escapes it.
void jsonString(JsonText &out, const QString &s)
{
    out << '"';
    // from marks the start of the run that still needs no escaping; such runs are copied whole
    // rather than one character at a time.
    qsizetype from = 0;
    const qsizetype n = s.size();
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t c = s.at(i).unicode();
        // Every character from 0x20 up, apart from the quote and backslash, passes through raw,
        // non-ASCII and surrogates included.
        if (c >= 0x20 && c != '"' && c != '\\')
            continue;
        out << QStringView(s).mid(from, i - from);
        from = i + 1;
        switch (c) {
        case '"':
            out << "\\\"";
            break;
        case '\\':
            out << "\\\\";
            break;
        case '\b':
            out << "\\b";
            break;
        case '\f':
            out << "\\f";
            break;
        case '\n':
            out << "\\n";
            break;
        case '\r':
            out << "\\r";
            break;
        case '\t':
            out << "\\t";
            break;
        default: {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\u%04x", unsigned(c));
            out << buf;
        }
        }
    }
    // The run after the last escape; for a text with nothing to escape, this is the whole text.
    out << QStringView(s).mid(from) << '"';
}

QString jsonNumber(double v)
{
    // NaN and the infinities have no JSON form and become null; the shortest form reads back to
    // the same double, e.g. 0.1 prints as "0.1".
    return std::isfinite(v) ? QString::number(v, 'g', QLocale::FloatingPointShortest) : QStringLiteral("null");
}

// indent is the enclosing object's indent: items go four blanks deeper and the closing bracket
// lines up with the indent. An empty list is written "[]".
void jsonStrings(JsonText &out, const QStringList &list, const QString &indent)
{
    if (list.isEmpty()) {
        out << "[]";
        return;
    }
    out << "[\n";
    for (qsizetype i = 0; i < list.size(); ++i) {
        out << indent << "    ";
        jsonString(out, list.at(i));
        out << (i + 1 < list.size() ? ",\n" : "\n");
    }
    out << indent << ']';
}

// Indexed by int(e.halt), so the halt values must run 0 to 4 in this order; index 0 (None) gives
// an empty name.
const char *const haltNames[] = {"", "ElementBeyondTable", "UnknownBlockDef", "ControlCharacter", "TextTooLong"};

QDateTime wholeSeconds(const QDateTime &t)
{
    // Drops the milliseconds so that secsTo counts the seconds the clock columns show. Example:
    // 10:00:00.900 to 10:00:05.100 gives 5 s, matching the shown times, where the raw 4.2 s would
    // round to 4.
    return t.addMSecs(-t.time().msec());
}

int promptCount(const RunPlan &plan)
{
    int n = 0;
    for (const PlannedEntry &e : plan.entries)
        n += int(e.prompts.size());
    return n;
}

// The night's object: its keys sorted, as the rest.
void writeNight(JsonText &out, const PlanReport::Night &night)
{
    // Written at the level of the top-level "night" key: its keys at eight blanks, the orders'
    // keys at sixteen, the closing brace at four. Every key list is in sorted order.
    auto key = [&out](const char *indent, const char *name) { out << indent << '"' << name << "\": "; };
    // An invalid time gives a null QString, which jsonString writes as "".
    auto time = [](const QTime &t) { return t.isValid() ? t.toString(QStringLiteral("hh:mm")) : QString(); };
    out << "{\n";
    key("        ", "exact");
    out << (night.exact ? "true" : "false") << ",\n";
    key("        ", "leave");
    jsonString(out, time(night.hours.leaves));
    out << ",\n";
    key("        ", "orders");
    out << "[\n";
    for (qsizetype i = 0; i < night.orders.size(); ++i) {
        const PlanReport::NightOrder &o = night.orders.at(i);
        const char *const in = "                ";
        out << "            {\n";
        key(in, "end");
        jsonString(out, PlanReport::isoText(o.view.end));
        out << ",\n";
        key(in, "entries");
        out << '[';
        for (qsizetype j = 0; j < o.numbers.size(); ++j)
            out << (j ? ", " : "") << o.numbers.at(j);
        out << "],\n";
        key(in, "firstWait");
        jsonString(out, o.warning);
        out << ",\n";
        key(in, "leaveAt");
        jsonString(out, PlanReport::isoText(o.view.leaveAt));
        out << ",\n";
        key(in, "name");
        jsonString(out, o.name);
        out << ",\n";
        key(in, "prompts");
        out << o.view.promptsTotal << ",\n";
        key(in, "promptsAfterLeave");
        out << o.view.promptsAfterLeave << ",\n";
        key(in, "seconds");
        out << jsonNumber(o.seconds) << ",\n";
        key(in, "unattendedSeconds");
        out << jsonNumber(o.view.unattendedSeconds) << ",\n";
        key(in, "waitSeconds");
        out << jsonNumber(o.view.waitSeconds) << "\n            }" << (i + 1 < night.orders.size() ? ",\n" : "\n");
    }
    out << "        ],\n";
    key("        ", "promptLowerBound");
    // -1 means no suggestion was made, which is written as null.
    if (night.promptLowerBound >= 0)
        out << night.promptLowerBound;
    else
        out << "null";
    out << ",\n";
    key("        ", "returns");
    jsonString(out, time(night.hours.returns));
    out << "\n    }";
}

} // namespace

QString PlanReport::durationText(double seconds)
{
    // Negative, NaN and infinite inputs count as 0, and the rest rounds to the nearest second.
    // Example: 3725.6 becomes 3726, "1:02:06"; the hours are neither padded nor capped.
    const qint64 s = qint64(std::llround(std::max(0.0, std::isfinite(seconds) ? seconds : 0.0)));
    return QStringLiteral("%1:%2:%3")
            .arg(s / 3600)
            .arg(s / 60 % 60, 2, 10, QLatin1Char('0'))
            .arg(s % 60, 2, 10, QLatin1Char('0'));
}

QString PlanReport::clockText(const QDateTime &t)
{
    // The fields come from t's own date and time, with no conversion, so the text is in whatever
    // offset t carries.
    if (!t.isValid())
        return QStringLiteral("-");
    // Written out by hand: a format string is parsed anew at every call, and
    // a long plan has two clock times per entry.
    const QDate d = t.date();
    const QTime c = t.time();
    char buf[40];
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d", d.year(), d.month(), d.day(), c.hour(),
                  c.minute(), c.second());
    return QString::fromLatin1(buf);
}

QString PlanReport::isoText(const QDateTime &t)
{
    if (!t.isValid())
        return QString();
    // Turning t into a fixed offset equal to its own makes ISODate write that offset, even for a
    // local time; the milliseconds are then dropped so no fraction appears.
    const QDateTime s = t.toOffsetFromUtc(t.offsetFromUtc());
    return s.addMSecs(-s.time().msec()).toString(Qt::ISODate);
}

QString PlanReport::haltText(PlannedEntry::Halt h)
{
    // None gives an empty text, and so does any value outside the listed cases, through the return
    // after the switch.
    switch (h) {
    case PlannedEntry::Halt::None:
        return QString();
    case PlannedEntry::Halt::ElementBeyondTable:
        return tr("the element is beyond the element table: the run stops here with an error");
    case PlannedEntry::Halt::UnknownBlockDef:
        return tr("unknown block definition type: the run holds here until it is stopped");
    case PlannedEntry::Halt::ControlCharacter:
        return tr("a text to be sent holds a control character: the run stops here with an error");
    case PlannedEntry::Halt::TextTooLong:
        return tr("a text to be sent is longer than a command line carries: the run stops here with an error");
    }
    return QString();
}

QString PlanReport::cut(const QString &s, qsizetype width)
{
    QString t = s;
    if (t.size() > width) {
        // Example: width 32 and a 40-character text keep 31 characters plus "…"; width 1 leaves
        // "…" alone.
        qsizetype keep = std::max<qsizetype>(0, width - 1);
        // Never half of a surrogate pair.
        if (keep > 0 && t.at(keep - 1).isHighSurrogate())
            --keep;
        t = t.left(keep) + QChar(0x2026);
    }
    // This runs after cutting, so a tab or newline (Other_Control) becomes a blank and cannot
    // break a table row.
    for (QChar &c : t) {
        if (c.category() == QChar::Other_Control)
            c = QLatin1Char(' ');
    }
    return t;
}

// Plan of FILE from entry N
// Start  yyyy-MM-dd hh:mm:ss (UTC+hh:mm)
//
// Entry  Start                End                  Duration  Sample  Holder  Edge  Scan
// 1      ...
//        prompt  <what the operator must do>
//        move    <command>
//        error   <what the check found>
//
// Total  h:mm:ss for E entries, P prompts
// End    yyyy-MM-dd hh:mm:ss
void PlanReport::text(QTextStream &out, const RunPlan &plan, const QString &file, const Errors &errors)
{
    // startPosition counts from 0 and is shown from 1.
    out << tr("Plan of %1 from entry %2").arg(file).arg(plan.startPosition + 1) << '\n';
    QString offset;
    // An invalid start leaves the offset empty, and the line reads "Start  - ()".
    if (plan.start.isValid()) {
        const int o = plan.start.offsetFromUtc();
        // Example: 19800 s gives "UTC+05:30" and -12600 s gives "UTC-03:30".
        offset = QStringLiteral("UTC%1%2:%3")
                         .arg(o < 0 ? QLatin1Char('-') : QLatin1Char('+'))
                         .arg(std::abs(o) / 3600, 2, 10, QLatin1Char('0'))
                         .arg(std::abs(o) / 60 % 60, 2, 10, QLatin1Char('0'));
    }
    out << QStringLiteral("%1  %2 (%3)\n").arg(pad(tr("Start"), 5), clockText(plan.start), offset);
    out << '\n';

    const QStringList heads = {tr("Entry"), tr("Start"), tr("End"), tr("Duration"),
                               tr("Sample"), tr("Holder"), tr("Edge"), tr("Scan")};
    // Eight cells, one for each head; the widths loop depends on that count.
    auto row = [](const PlannedEntry &e) {
        // The duration between the two clock times as shown, so that the
        // columns add up to the eye; the figures to the tenth are in CSV and JSON.
        return QStringList{QString::number(e.position + 1), clockText(e.start), clockText(e.end),
                           durationText(double(wholeSeconds(e.start).secsTo(wholeSeconds(e.end)))),
                           cut(e.sampleId, ColumnWidth), cut(e.holderNo, ColumnWidth),
                           cut(e.elementEdge, ColumnWidth), cut(e.scanText, ColumnWidth)};
    };
    // The widths first, then the rows: no row is kept.
    QList<qsizetype> widths;
    for (const QString &h : heads)
        widths << h.size();
    // The first pass formats every entry only to measure it; line() formats each one again later,
    // so no row list is held in memory.
    for (const PlannedEntry &e : plan.entries) {
        const QStringList r = row(e);
        for (qsizetype c = 0; c < r.size(); ++c)
            widths[c] = std::max(widths[c], r.at(c).size());
    }
    // Each cell but the last is padded to its column width + 2. Trailing blanks are then removed,
    // so empty cells at the end leave none.
    auto line = [&widths, &out](const QStringList &cells) {
        QString l;
        for (qsizetype c = 0; c < cells.size(); ++c) {
            l += cells.at(c);
            if (c + 1 < cells.size())
                l += QString(widths.at(c) + 2 - cells.at(c).size(), QLatin1Char(' '));
        }
        while (l.endsWith(QLatin1Char(' ')))
            l.chop(1);
        out << l << '\n';
    };
    line(heads);
    // Sub-lines start under the Start column: the Entry column's width + 2 blanks.
    const QString indent(widths.first() + 2, QLatin1Char(' '));
    const QString promptWord = pad(tr("prompt"), 8);
    const QString moveWord = pad(tr("move"), 8);
    const QString errorWord = pad(tr("error"), 8);
    int withErrors = 0;
    for (const PlannedEntry &e : plan.entries) {
        line(row(e));
        for (const PlannedPrompt &p : e.prompts)
            out << indent << promptWord << cut(p.action, LineWidth) << '\n';
        for (const QString &m : e.moves)
            out << indent << moveWord << cut(m, LineWidth) << '\n';
        const auto it = errors.constFind(e.position);
        // Errors are looked up by the 0-based position; an entry mapped to an empty list counts as
        // having no errors.
        if (it != errors.constEnd() && !it->isEmpty()) {
            ++withErrors;
            for (const QString &text : *it)
                out << indent << errorWord << cut(text, LineWidth) << '\n';
        }
        if (e.halt != PlannedEntry::Halt::None)
            out << indent << pad(tr("halt"), 8) << haltText(e.halt) << '\n';
    }
    if (plan.entries.isEmpty())
        out << tr("(no checked entries to run)") << '\n';
    out << '\n';
    // The total is plan.totalSeconds, not a sum of the rounded row durations.
    out << QStringLiteral("%1  %2\n")
                   .arg(pad(tr("Total"), 5),
                        tr("%1 for %2 entries, %3 prompts")
                                .arg(durationText(plan.totalSeconds))
                                .arg(plan.entries.size())
                                .arg(promptCount(plan)));
    out << QStringLiteral("%1  %2\n").arg(pad(tr("End"), 5), clockText(plan.end));
    // haltPosition is -1 when the run finishes.
    if (plan.haltPosition >= 0)
        out << tr("The run does not finish: it stops at entry %1.").arg(plan.haltPosition + 1) << '\n';
    if (withErrors > 0)
        out << tr("%n planned entries have errors: they run as shown, as the window runs them after "
                  "\"Start anyway\".", nullptr, withErrors)
            << '\n';
}

// One row per planned entry, then a row "total":
// entry,sample,holder,edge,scan,start,end,seconds,prompt_s,move_s,dark_s,scan_s,overhead_s,prompts,moves,halt,errors
void PlanReport::csv(QTextStream &out, const RunPlan &plan, const Errors &errors)
{
    // 17 columns; each row below must pass exactly 17 fields in this order.
    out << "entry,sample,holder,edge,scan,start,end,seconds,"
           "prompt_s,move_s,dark_s,scan_s,overhead_s,prompts,moves,halt,errors\n";
    auto row = [&out](const QStringList &fields) {
        for (qsizetype i = 0; i < fields.size(); ++i) {
            if (i > 0)
                out << ',';
            out << csvField(fields.at(i));
        }
        out << '\n';
    };
    int withErrors = 0;
    for (const PlannedEntry &e : plan.entries) {
        QStringList kinds;
        for (const PlannedPrompt &p : e.prompts)
            kinds << RunStatePublisher::promptKindName(p.type);
        const StageDurations &d = e.durations;
        // value() gives an empty list for a position with no errors.
        const QStringList entryErrors = errors.value(e.position);
        withErrors += entryErrors.isEmpty() ? 0 : 1;
        // A halt of None gives an empty halt cell, from haltNames[0].
        row({QString::number(e.position + 1), field(e.sampleId), field(e.holderNo), field(e.elementEdge),
             field(e.scanText), isoText(e.start), isoText(e.end), seconds(e.seconds()), seconds(d.prompts),
             seconds(d.moves), seconds(d.dark), seconds(d.scan), seconds(d.overhead), kinds.join(QLatin1Char(' ')),
             field(e.moves.join(QStringLiteral("; "))), QString::fromLatin1(haltNames[int(e.halt)]),
             field(entryErrors.join(QStringLiteral("; ")))});
    }
    // In the total row, the halt column holds the stopping entry's number and the errors column
    // holds how many entries have errors; sample, holder, edge, scan and the stage columns stay
    // empty.
    row({QStringLiteral("total"), QString(), QString(), QString(), QString(), isoText(plan.start),
         isoText(plan.end), seconds(plan.totalSeconds), QString(), QString(), QString(), QString(), QString(),
         QString::number(promptCount(plan)), QString(),
         plan.haltPosition >= 0 ? QString::number(plan.haltPosition + 1) : QString(),
         withErrors > 0 ? QString::number(withErrors) : QString()});
}

// The keys in the order QJsonDocument writes them (sorted), four blanks of
// indent a level.
void PlanReport::json(QTextStream &stream, const RunPlan &plan, const QString &file, const Errors &errors,
                      const Night *night)
{
    JsonText out{stream, QString()};
    // 128 Ki characters, twice the flush threshold, so a typical entry appended after the
    // threshold does not make the buffer grow.
    out.text.reserve(1 << 17);
    // An entry mostly starts when the one before it ends: such a time is
    // written out once. The end comes first in an entry, so the last three
    // times written are kept.
    struct Written {
        qint64 msecs = 0;
        int offset = 0;
        QString text;
    };
    // Three slots used in turn; a slot whose text is null has not been filled yet.
    Written written[3];
    int nextSlot = 0;
    // Example: entry 1 ends at 10:05:00 and entry 2 starts at 10:05:00, so the start is taken from
    // the cache. Both the instant and the offset must match, because the same instant prints
    // differently under another offset.
    auto iso = [&written, &nextSlot](const QDateTime &t) {
        // Invalid times bypass the cache and yield "".
        if (!t.isValid())
            return isoText(t);
        const qint64 msecs = t.toMSecsSinceEpoch();
        const int offset = t.offsetFromUtc();
        for (const Written &w : written) {
            if (!w.text.isNull() && w.msecs == msecs && w.offset == offset)
                return w.text;
        }
        Written &w = written[nextSlot];
        // The oldest slot is overwritten next.
        nextSlot = (nextSlot + 1) % 3;
        w = {msecs, offset, isoText(t)};
        return w.text;
    };
    auto key = [&out](const char *indent, const char *name) { out << indent << '"' << name << "\": "; };
    out << "{\n";
    key("    ", "end");
    jsonString(out, isoText(plan.end));
    out << ",\n";
    key("    ", "entries");
    // An empty plan writes "[]" here and skips the closing "    ]" after the loop.
    out << (plan.entries.isEmpty() ? "[]" : "[\n");
    for (qsizetype i = 0; i < plan.entries.size(); ++i) {
        const PlannedEntry &e = plan.entries.at(i);
        const StageDurations &d = e.durations;
        const char *const in = "            ";
        out << "        {\n";
        key(in, "durations");
        out << "{\n";
        const char *const in2 = "                ";
        key(in2, "dark");
        out << jsonNumber(d.dark) << ",\n";
        key(in2, "moves");
        out << jsonNumber(d.moves) << ",\n";
        key(in2, "overhead");
        out << jsonNumber(d.overhead) << ",\n";
        key(in2, "prompts");
        out << jsonNumber(d.prompts) << ",\n";
        key(in2, "scan");
        // The stage durations in sorted key order: dark, moves, overhead, prompts, scan.
        out << jsonNumber(d.scan) << '\n' << in << "},\n";
        key(in, "edge");
        jsonString(out, field(e.elementEdge));
        out << ",\n";
        key(in, "end");
        jsonString(out, iso(e.end));
        out << ",\n";
        key(in, "entry");
        out << e.position + 1 << ",\n";
        key(in, "errors");
        // The entry's errors, each cut to FieldWidth; a missing position gives [].
        jsonStrings(out, fields(errors.value(e.position)), QString::fromLatin1(in));
        out << ",\n";
        key(in, "halt");
        // A halt of None is written as null; otherwise the halt's name is written.
        if (e.halt == PlannedEntry::Halt::None)
            out << "null";
        else
            jsonString(out, QString::fromLatin1(haltNames[int(e.halt)]));
        out << ",\n";
        key(in, "holder");
        jsonString(out, field(e.holderNo));
        out << ",\n";
        key(in, "moves");
        jsonStrings(out, fields(e.moves), QString::fromLatin1(in));
        out << ",\n";
        key(in, "prompts");
        if (e.prompts.isEmpty()) {
            out << "[]";
        } else {
            out << "[\n";
            for (qsizetype j = 0; j < e.prompts.size(); ++j) {
                const PlannedPrompt &p = e.prompts.at(j);
                const char *const in3 = "                    ";
                out << "                {\n";
                key(in3, "action");
                jsonString(out, field(p.action));
                out << ",\n";
                key(in3, "kind");
                jsonString(out, RunStatePublisher::promptKindName(p.type));
                out << ",\n";
                key(in3, "text");
                jsonString(out, field(p.text));
                out << "\n                }" << (j + 1 < e.prompts.size() ? ",\n" : "\n");
            }
            out << in << ']';
        }
        out << ",\n";
        key(in, "sample");
        jsonString(out, field(e.sampleId));
        out << ",\n";
        key(in, "scan");
        jsonString(out, field(e.scanText));
        out << ",\n";
        key(in, "seconds");
        out << jsonNumber(e.seconds()) << ",\n";
        key(in, "start");
        jsonString(out, iso(e.start));
        out << "\n        }" << (i + 1 < plan.entries.size() ? ",\n" : "\n");
        // Checked once per entry, so the stream gets large pieces while memory stays bounded.
        out.flushWhenFull();
    }
    if (!plan.entries.isEmpty())
        out << "    ]";
    out << ",\n";
    key("    ", "file");
    jsonString(out, file);
    out << ",\n";
    key("    ", "from");
    out << plan.startPosition + 1 << ",\n";
    key("    ", "haltEntry");
    if (plan.haltPosition >= 0)
        out << plan.haltPosition + 1;
    else
        out << "null";
    out << ",\n";
    // The "night" key is present only when a night is given; it sits between haltEntry and prompts
    // to keep the keys sorted.
    if (night) {
        key("    ", "night");
        writeNight(out, *night);
        out << ",\n";
    }
    key("    ", "prompts");
    out << promptCount(plan) << ",\n";
    key("    ", "start");
    jsonString(out, isoText(plan.start));
    out << ",\n";
    key("    ", "totalSeconds");
    out << jsonNumber(plan.totalSeconds) << "\n}\n";
    // Hands the remaining text to the stream; the stream itself is not flushed here.
    out.flush();
}

// Operator leaves at 23:00, back at 08:30
// The run waits from 01:12 until someone comes: entry 14 needs ...
//
//                       typed                suggested
// Prompts in total      12                   6
// ...
void PlanReport::nightText(QTextStream &out, const Night &night)
{
    // Without set hours the text says the operator is always there.
    out << '\n'
        << (night.hours.isSet() ? tr("Operator leaves at %1, back at %2")
                                          .arg(night.hours.leaves.toString(QStringLiteral("hh:mm")),
                                               night.hours.returns.toString(QStringLiteral("hh:mm")))
                                : tr("No leave time (--leave or OPERATOR_LEAVES): the operator is always there."))
        << '\n';
    // With a single order, there is no table: just its warning and a one-line summary.
    if (night.orders.size() == 1) {
        const NightOrder &o = night.orders.first();
        out << (o.warning.isEmpty() ? tr("No prompt waits for a person after %1.")
                                                .arg(night.hours.leaves.toString(QStringLiteral("hh:mm")))
                                    : o.warning)
            << '\n';
        out << tr("Prompts: %1, after leaving: %2; waits for a person: %3; runs unattended: %4")
                       .arg(o.view.promptsTotal)
                       .arg(o.view.promptsAfterLeave)
                       .arg(durationText(o.view.waitSeconds), durationText(o.view.unattendedSeconds))
            << '\n';
        return;
    }
    // The first row is the head, with an empty label cell and one column per order.
    QList<QStringList> rows;
    QStringList head{QString()};
    for (const NightOrder &o : night.orders)
        head << (o.name == QLatin1String("typed") ? tr("Typed order") : tr("Suggested order"));
    rows << head;
    auto add = [&rows, &night](const QString &label, const std::function<QString(const NightOrder &)> &cell) {
        QStringList r{label};
        for (const NightOrder &o : night.orders)
            r << cell(o);
        rows << r;
    };
    add(tr("Prompts in total"), [](const NightOrder &o) { return QString::number(o.view.promptsTotal); });
    add(tr("Prompts after leaving"), [](const NightOrder &o) { return QString::number(o.view.promptsAfterLeave); });
    add(tr("Waits for a person"), [](const NightOrder &o) { return durationText(o.view.waitSeconds); });
    add(tr("Estimated end"), [](const NightOrder &o) { return clockText(o.view.end); });
    add(tr("Runs unattended"), [](const NightOrder &o) { return durationText(o.view.unattendedSeconds); });
    add(tr("Run time"), [](const NightOrder &o) { return durationText(o.seconds); });
    // Each column's width is its widest cell; every cell but the last is padded to that width + 3.
    QList<qsizetype> widths(head.size(), 0);
    for (const QStringList &r : std::as_const(rows)) {
        for (qsizetype c = 0; c < r.size(); ++c)
            widths[c] = std::max(widths[c], r.at(c).size());
    }
    out << '\n';
    for (const QStringList &r : std::as_const(rows)) {
        QString l;
        for (qsizetype c = 0; c < r.size(); ++c)
            l += c + 1 < r.size() ? pad(r.at(c), widths.at(c) + 3) : r.at(c);
        out << l << '\n';
    }
    for (const NightOrder &o : night.orders) {
        QStringList numbers;
        for (int n : o.numbers)
            numbers << QString::number(n);
        out << QStringLiteral("%1: %2\n")
                       .arg(o.name == QLatin1String("typed") ? tr("Typed order") : tr("Suggested order"),
                            numbers.join(QLatin1Char(' ')));
        if (!o.warning.isEmpty())
            out << "  " << o.warning << '\n';
    }
    // A bound of 0 or more exists only when a suggestion was made; the last order is taken as the
    // suggestion.
    if (night.promptLowerBound >= 0) {
        const int found = night.orders.last().view.promptsTotal;
        out << (night.exact ? tr("Every order allowed was tried: the suggestion is the best there is.")
                            : tr("Prompts in total: %1; no order can have fewer than %2 (%3 above that bound).")
                                      .arg(found)
                                      .arg(night.promptLowerBound)
                                      .arg(std::max(0, found - night.promptLowerBound)))
            << '\n';
    }
}
