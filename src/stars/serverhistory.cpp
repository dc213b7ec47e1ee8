/*
 * Reads and appends the server history file; reading keeps the last A: and P: values seen.
 */
#include "serverhistory.h"

#include <QFile>
#include <QRegularExpression>
#include <QTextStream>

void readHistory(QString &host, QString &port)
{
    // Cleared first, so a missing or unreadable file leaves both empty.
    host.clear();
    port.clear();
    QFile file(QString::fromLatin1(historyFileName));
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return;
    QTextStream in(&file);
    static const QRegularExpression blanks(QStringLiteral("\\s+"));
    while (!in.atEnd()) {
        const QStringList items = in.readLine().simplified().split(blanks, Qt::SkipEmptyParts);
        if (items.size() < 2)
            continue;
        const QString key = items.at(0).toUpper();
        // Later lines overwrite earlier ones, the key is matched in any case, and items after the
        // second are ignored.
        if (key == QLatin1String("A:"))
            host = items.at(1);
        else if (key == QLatin1String("P:"))
            port = items.at(1);
    }
}

void appendHistory(const QString &text)
{
    QFile file(QString::fromLatin1(historyFileName));
    if (!file.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Text))
        return;
    QTextStream out(&file);
    // The text is written as given, so callers supply the line break.
    out << text;
}
