/*
 * Turns the raw values of a read-only SQL query into display text, column by column, by the
 * ColumnKind registered for each column. Millisecond epoch stamps become local dates, and
 * millisecond spans become h:mm:ss. Stored outcome, verdict and direction words become translated
 * text. data() is the single path: it asks the base model for the stored value, then picks a case
 * by the column's kind. Only the display role is rewritten, plus the tooltip of Lines columns. The
 * static text helpers are also used on their own, to fill filter choices with the same wording.
 */
#include "historymodel.h"

#include <QCoreApplication>
#include <QDateTime>

#include <iterator>

HistoryModel::HistoryModel(QObject *parent)
    : QSqlQueryModel(parent)
{
}

QString HistoryModel::outcomeText(const QVariant &stored)
{
    const QString s = stored.toString();
    // A null or empty stored outcome means the run or entry never got one. Any word not listed
    // here is shown as stored, untranslated.
    if (stored.isNull() || s.isEmpty())
        return tr("not ended");
    if (s == QLatin1String("finished"))
        return tr("finished");
    if (s == QLatin1String("stopped"))
        return tr("stopped");
    if (s == QLatin1String("error"))
        return tr("error");
    if (s == QLatin1String("interrupted"))
        return tr("interrupted");
    if (s == QLatin1String("abandoned"))
        return tr("abandoned");
    if (s == QLatin1String("failed"))
        return tr("failed");
    if (s == QLatin1String("retaken"))
        return tr("retaken");
    return s;
}

QString HistoryModel::verdictText(const QString &s)
{
    if (s == QLatin1String("good"))
        return tr("good");
    if (s == QLatin1String("poor"))
        return tr("poor");
    if (s == QLatin1String("bad"))
        return tr("bad");
    if (s == QLatin1String("missing"))
        return tr("missing");
    if (s == QLatin1String("unreadable"))
        return tr("unreadable");
    return s;
}

QString HistoryModel::stageText(int stage, const QString &stored)
{
    // The record keeps the name as the run showed it; shown here by its
    // number, in the language of whoever reads the history.
    static const char *const names[] = {
        QT_TR_NOOP("Initialize"),
        QT_TR_NOOP("Selecting Edge"),
        QT_TR_NOOP("Move Mono. and S. Holder"),
        QT_TR_NOOP("Selecting Quick/Step Mode"),
        QT_TR_NOOP("Setting File-Name / Comments"),
        QT_TR_NOOP("Setting Block Params"),
        QT_TR_NOOP("Setting Meas. Time"),
        QT_TR_NOOP("Measuring Dark"),
        QT_TR_NOOP("In Meas."),
        QT_TR_NOOP("One Meas. End"),
        QT_TR_NOOP("Not In Exec"),
    };
    // The table holds eleven names, for stages 0 to 10. Any other number falls back to the name
    // stored with the record, so stage 11 or -1 shows its stored text.
    if (stage < 0 || stage >= int(std::size(names)))
        return stored;
    return tr(names[stage]);
}

QVariant HistoryModel::data(const QModelIndex &index, int role) const
{
    const QVariant v = QSqlQueryModel::data(index, role);
    // Columns never given a kind count as Plain and pass through unchanged.
    const ColumnKind kind = kinds.value(index.column(), Plain);
    // For Lines the tooltip is the whole stored text with its newlines kept, while the display
    // below joins the lines with "; ".
    if (role == Qt::ToolTipRole && kind == Lines)
        return QSqlQueryModel::data(index, Qt::DisplayRole);
    if (role != Qt::DisplayRole)
        return v;
    switch (kind) {
    case Plain:
        return v;
    case Lines: {
        QString t = v.toString();
        t.replace(QLatin1Char('\n'), QLatin1String("; "));
        return t;
    }
    case RunOutcome: {
        // A run cut off and resumed later ended with the run that resumed it.
        const QString own = v.toString();
        // The resuming run's id and outcome come from hidden columns of the same row, chosen by
        // setResumedByColumns. With no such column set, by stays null and only the run's own
        // outcome is shown.
        const QVariant by = resumedById >= 0 ? QSqlQueryModel::data(index.siblingAtColumn(resumedById)) : QVariant();
        // Only a run with no outcome, or an interrupted one, is shown as resumed. For example, own
        // "interrupted" with by 42, which ended "finished", gives "resumed in run 42 (finished)".
        if ((own.isEmpty() || own == QLatin1String("interrupted")) && !by.isNull() && by.toLongLong() > 0)
            return tr("resumed in run %1 (%2)")
                .arg(by.toLongLong())
                .arg(outcomeText(QSqlQueryModel::data(index.siblingAtColumn(resumedByOutcome))));
        return outcomeText(v);
    }
    case Time:
    case TimeMs:
        if (v.isNull())
            return QString();
        // Stored values are milliseconds since the epoch, shown in local time. TimeMs adds the
        // milliseconds to the text.
        return QDateTime::fromMSecsSinceEpoch(v.toLongLong())
            .toString(kinds.value(index.column()) == Time ? QStringLiteral("yyyy-MM-dd hh:mm:ss")
                                                          : QStringLiteral("yyyy-MM-dd hh:mm:ss.zzz"));
    case Duration: {
        if (v.isNull())
            return QString();
        // Hours do not wrap at 24, and leftover milliseconds are dropped. For example, 90061500 ms
        // is 90061 s, shown as 25:01:01.
        const qint64 ms = v.toLongLong();
        const qint64 s = ms / 1000;
        return QStringLiteral("%1:%2:%3")
            .arg(s / 3600)
            .arg(s / 60 % 60, 2, 10, QLatin1Char('0'))
            .arg(s % 60, 2, 10, QLatin1Char('0'));
    }
    case Outcome:
        return outcomeText(v);
    case Verdict:
        return verdictText(v.toString());
    case StageName:
        // The stage number is read from column 0 of the same row. A StageName column therefore
        // works only in a query whose first column is that number.
        return stageText(QSqlQueryModel::data(index.siblingAtColumn(0), Qt::DisplayRole).toInt(), v.toString());
    case Direction: {
        // Stored directions are shown as sent, received or lines lost; any other word is shown as
        // stored.
        const QString d = v.toString();
        if (d == QLatin1String("command"))
            return tr("sent");
        if (d == QLatin1String("event"))
            return tr("received");
        if (d == QLatin1String("lost"))
            return tr("lines lost");
        return d;
    }
    }
    return v;
}
