#pragma once

// The key a simulated node answers the server's challenge with: the key file
// holds one key per line (white space simplified, a blank line an empty key),
// and the challenge picks the key at its value modulo their count.

#include <QByteArray>
#include <QFile>
#include <QString>
#include <QStringList>

#include <cstdlib>
#include <limits>
#include <optional>

namespace starskey {

// A key file is a handful of short lines; anything bigger is not a key file.
inline constexpr qint64 maxKeyFileSize = 1 << 20;

// The keys of the file, read afresh at every login so a changed file needs
// no restart; empty when the file cannot be read.
inline QStringList readKeys(const QString &path)
{
    QStringList keys;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly) || file.size() > maxKeyFileSize)
        return keys;
    QStringList lines = QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'));
    if (!lines.isEmpty() && lines.constLast().isEmpty())
        lines.removeLast();
    for (const QString &l : std::as_const(lines))
        keys.append(l.simplified());
    return keys;
}

// The position of the key for the challenge line among count keys (count > 0);
// a line that is no 32-bit number counts as 0.
inline qsizetype keyIndex(const QByteArray &challengeLine, qsizetype count)
{
    bool ok = false;
    qint64 challenge = challengeLine.trimmed().toLongLong(&ok);
    if (!ok || challenge > std::numeric_limits<qint32>::max() || challenge < std::numeric_limits<qint32>::min())
        challenge = 0;
    return qsizetype(std::llabs(challenge % count));
}

} // namespace starskey
