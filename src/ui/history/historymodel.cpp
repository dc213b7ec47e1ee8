#include "historymodel.h"

#include <QCoreApplication>
#include <QDateTime>

HistoryModel::HistoryModel(QObject *parent)
    : QSqlQueryModel(parent)
{
}

QString HistoryModel::outcomeText(const QVariant &stored)
{
    const QString s = stored.toString();
    if (stored.isNull() || s.isEmpty())
        return tr("not ended");
    if (s == QLatin1String("finished"))
        return tr("finished");
    if (s == QLatin1String("stopped"))
        return tr("stopped");
    if (s == QLatin1String("error"))
        return tr("error");
    return s;
}

QVariant HistoryModel::data(const QModelIndex &index, int role) const
{
    const QVariant v = QSqlQueryModel::data(index, role);
    if (role != Qt::DisplayRole)
        return v;
    switch (kinds.value(index.column(), Plain)) {
    case Plain:
        return v;
    case Time:
    case TimeMs:
        if (v.isNull())
            return QString();
        return QDateTime::fromMSecsSinceEpoch(v.toLongLong())
            .toString(kinds.value(index.column()) == Time ? QStringLiteral("yyyy-MM-dd hh:mm:ss")
                                                          : QStringLiteral("yyyy-MM-dd hh:mm:ss.zzz"));
    case Duration: {
        if (v.isNull())
            return QString();
        const qint64 ms = v.toLongLong();
        const qint64 s = ms / 1000;
        return QStringLiteral("%1:%2:%3")
            .arg(s / 3600)
            .arg(s / 60 % 60, 2, 10, QLatin1Char('0'))
            .arg(s % 60, 2, 10, QLatin1Char('0'));
    }
    case Outcome:
        return outcomeText(v);
    case Direction: {
        const QString d = v.toString();
        if (d == QLatin1String("command"))
            return tr("sent");
        if (d == QLatin1String("event"))
            return tr("received");
        if (d == QLatin1String("lost"))
            return tr("lines lost");
        return d;
    }
    case StageName: {
        // Recorded as the executor named them; names it knows come out in
        // the window's language, any other text as it was stored.
        const QByteArray name = v.toString().toUtf8();
        return QCoreApplication::translate("Exec", name.constData());
    }
    }
    return v;
}
