#include "planreport.h"

#include "runstatepublisher.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStringList>

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace {

// RFC 4180: a field with a comma, a quote or a line break goes in quotes,
// its quotes doubled.
QString csvField(const QString &field)
{
    if (!field.contains(QLatin1Char(',')) && !field.contains(QLatin1Char('"'))
        && !field.contains(QLatin1Char('\n')) && !field.contains(QLatin1Char('\r')))
        return field;
    QString f = field;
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
    return s.leftJustified(width, QLatin1Char(' '));
}

QDateTime wholeSeconds(const QDateTime &t)
{
    return t.addMSecs(-t.time().msec());
}

int promptCount(const RunPlan &plan)
{
    int n = 0;
    for (const PlannedEntry &e : plan.entries)
        n += int(e.prompts.size());
    return n;
}

} // namespace

QString PlanReport::durationText(double seconds)
{
    const qint64 s = qint64(std::llround(std::max(0.0, std::isfinite(seconds) ? seconds : 0.0)));
    return QStringLiteral("%1:%2:%3")
            .arg(s / 3600)
            .arg(s / 60 % 60, 2, 10, QLatin1Char('0'))
            .arg(s % 60, 2, 10, QLatin1Char('0'));
}

QString PlanReport::clockText(const QDateTime &t)
{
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
    const QDateTime s = t.toOffsetFromUtc(t.offsetFromUtc());
    return s.addMSecs(-s.time().msec()).toString(Qt::ISODate);
}

QString PlanReport::haltText(PlannedEntry::Halt h)
{
    switch (h) {
    case PlannedEntry::Halt::None:
        return QString();
    case PlannedEntry::Halt::ElementBeyondTable:
        return tr("the element is beyond the element table: the run stops here with an error");
    case PlannedEntry::Halt::UnknownBlockDef:
        return tr("unknown block definition type: the run holds here until it is stopped");
    }
    return QString();
}

// Plan of FILE from entry N
// Start  yyyy-MM-dd hh:mm:ss (UTC+hh:mm)
//
// Entry  Start                End                  Duration  Sample  Holder  Edge  Scan
// 1      ...
//        prompt  <what the operator must do>
//        move    <command>
//
// Total  h:mm:ss for E entries, P prompts
// End    yyyy-MM-dd hh:mm:ss
QString PlanReport::text(const RunPlan &plan, const QString &file)
{
    QString out;
    out += tr("Plan of %1 from entry %2").arg(file).arg(plan.startPosition + 1) + QLatin1Char('\n');
    QString offset;
    if (plan.start.isValid()) {
        const int o = plan.start.offsetFromUtc();
        offset = QStringLiteral("UTC%1%2:%3")
                         .arg(o < 0 ? QLatin1Char('-') : QLatin1Char('+'))
                         .arg(std::abs(o) / 3600, 2, 10, QLatin1Char('0'))
                         .arg(std::abs(o) / 60 % 60, 2, 10, QLatin1Char('0'));
    }
    out += QStringLiteral("%1  %2 (%3)\n").arg(pad(tr("Start"), 5), clockText(plan.start), offset);
    out += QLatin1Char('\n');

    const QStringList heads = {tr("Entry"), tr("Start"), tr("End"), tr("Duration"),
                               tr("Sample"), tr("Holder"), tr("Edge"), tr("Scan")};
    QList<QStringList> rows;
    for (const PlannedEntry &e : plan.entries)
        // The duration between the two clock times as shown, so that the
        // columns add up to the eye; the figures to the tenth are in CSV and JSON.
        rows << QStringList{QString::number(e.position + 1), clockText(e.start), clockText(e.end),
                            durationText(double(wholeSeconds(e.start).secsTo(wholeSeconds(e.end)))),
                            e.sampleId, e.holderNo, e.elementEdge, e.scanText};
    QList<qsizetype> widths;
    for (const QString &h : heads)
        widths << h.size();
    for (const QStringList &r : std::as_const(rows)) {
        for (qsizetype c = 0; c < r.size(); ++c)
            widths[c] = std::max(widths[c], r.at(c).size());
    }
    // Straight into the output: a plan of thousands of entries is megabytes.
    auto line = [&widths, &out](const QStringList &cells) {
        for (qsizetype c = 0; c < cells.size(); ++c) {
            out += cells.at(c);
            if (c + 1 < cells.size())
                out += QString(widths.at(c) + 2 - cells.at(c).size(), QLatin1Char(' '));
        }
        while (out.endsWith(QLatin1Char(' ')))
            out.chop(1);
        out += QLatin1Char('\n');
    };
    out.reserve(out.size() + 200 * plan.entries.size());
    line(heads);
    const QString indent(widths.first() + 2, QLatin1Char(' '));
    const QString promptWord = pad(tr("prompt"), 8);
    const QString moveWord = pad(tr("move"), 8);
    for (qsizetype i = 0; i < plan.entries.size(); ++i) {
        const PlannedEntry &e = plan.entries.at(i);
        line(rows.at(i));
        for (const PlannedPrompt &p : e.prompts)
            out += indent + promptWord + p.action + QLatin1Char('\n');
        for (const QString &m : e.moves)
            out += indent + moveWord + m + QLatin1Char('\n');
        if (e.halt != PlannedEntry::Halt::None)
            out += indent + pad(tr("halt"), 8) + haltText(e.halt) + QLatin1Char('\n');
    }
    if (plan.entries.isEmpty())
        out += tr("(no checked entries to run)") + QLatin1Char('\n');
    out += QLatin1Char('\n');
    out += QStringLiteral("%1  %2\n")
                   .arg(pad(tr("Total"), 5),
                        tr("%1 for %2 entries, %3 prompts")
                                .arg(durationText(plan.totalSeconds))
                                .arg(plan.entries.size())
                                .arg(promptCount(plan)));
    out += QStringLiteral("%1  %2\n").arg(pad(tr("End"), 5), clockText(plan.end));
    if (plan.haltPosition >= 0)
        out += tr("The run does not finish: it stops at entry %1.").arg(plan.haltPosition + 1) + QLatin1Char('\n');
    return out;
}

// One row per planned entry, then a row "total":
// entry,sample,holder,edge,scan,start,end,seconds,prompt_s,move_s,dark_s,scan_s,overhead_s,prompts,moves,halt
QString PlanReport::csv(const RunPlan &plan)
{
    QString out = QStringLiteral("entry,sample,holder,edge,scan,start,end,seconds,"
                                 "prompt_s,move_s,dark_s,scan_s,overhead_s,prompts,moves,halt\n");
    auto row = [&out](const QStringList &fields) {
        QStringList quoted;
        for (const QString &f : fields)
            quoted << csvField(f);
        out += quoted.join(QLatin1Char(',')) + QLatin1Char('\n');
    };
    static const char *const haltNames[] = {"", "ElementBeyondTable", "UnknownBlockDef"};
    for (const PlannedEntry &e : plan.entries) {
        QStringList kinds;
        for (const PlannedPrompt &p : e.prompts)
            kinds << RunStatePublisher::promptKindName(p.type);
        const StageDurations &d = e.durations;
        row({QString::number(e.position + 1), e.sampleId, e.holderNo, e.elementEdge, e.scanText,
             isoText(e.start), isoText(e.end), seconds(e.seconds()), seconds(d.prompts), seconds(d.moves),
             seconds(d.dark), seconds(d.scan), seconds(d.overhead), kinds.join(QLatin1Char(' ')),
             e.moves.join(QStringLiteral("; ")), QString::fromLatin1(haltNames[int(e.halt)])});
    }
    row({QStringLiteral("total"), QString(), QString(), QString(), QString(), isoText(plan.start),
         isoText(plan.end), seconds(plan.totalSeconds), QString(), QString(), QString(), QString(), QString(),
         QString::number(promptCount(plan)), QString(),
         plan.haltPosition >= 0 ? QString::number(plan.haltPosition + 1) : QString()});
    return out;
}

QString PlanReport::json(const RunPlan &plan, const QString &file)
{
    static const char *const haltNames[] = {"", "ElementBeyondTable", "UnknownBlockDef"};
    QJsonArray entries;
    for (const PlannedEntry &e : plan.entries) {
        QJsonArray prompts;
        for (const PlannedPrompt &p : e.prompts)
            prompts.append(QJsonObject{{QStringLiteral("kind"), RunStatePublisher::promptKindName(p.type)},
                                       {QStringLiteral("action"), p.action},
                                       {QStringLiteral("text"), p.text}});
        const StageDurations &d = e.durations;
        QJsonObject o{
            {QStringLiteral("entry"), e.position + 1},
            {QStringLiteral("sample"), e.sampleId},
            {QStringLiteral("holder"), e.holderNo},
            {QStringLiteral("edge"), e.elementEdge},
            {QStringLiteral("scan"), e.scanText},
            {QStringLiteral("start"), isoText(e.start)},
            {QStringLiteral("end"), isoText(e.end)},
            {QStringLiteral("seconds"), e.seconds()},
            {QStringLiteral("durations"),
             QJsonObject{{QStringLiteral("prompts"), d.prompts},
                         {QStringLiteral("moves"), d.moves},
                         {QStringLiteral("dark"), d.dark},
                         {QStringLiteral("scan"), d.scan},
                         {QStringLiteral("overhead"), d.overhead}}},
            {QStringLiteral("prompts"), prompts},
            {QStringLiteral("moves"), QJsonArray::fromStringList(e.moves)},
            {QStringLiteral("halt"), e.halt == PlannedEntry::Halt::None
                                             ? QJsonValue(QJsonValue::Null)
                                             : QJsonValue(QString::fromLatin1(haltNames[int(e.halt)]))},
        };
        entries.append(o);
    }
    const QJsonObject root{
        {QStringLiteral("file"), file},
        {QStringLiteral("from"), plan.startPosition + 1},
        {QStringLiteral("start"), isoText(plan.start)},
        {QStringLiteral("end"), isoText(plan.end)},
        {QStringLiteral("totalSeconds"), plan.totalSeconds},
        {QStringLiteral("prompts"), promptCount(plan)},
        {QStringLiteral("haltEntry"), plan.haltPosition >= 0 ? QJsonValue(plan.haltPosition + 1)
                                                             : QJsonValue(QJsonValue::Null)},
        {QStringLiteral("entries"), entries},
    };
    return QString::fromUtf8(QJsonDocument(root).toJson(QJsonDocument::Indented));
}
