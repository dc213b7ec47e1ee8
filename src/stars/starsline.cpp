/*
 * Builds and decodes the text lines exchanged with a STARS server, with no socket of its own. The
 * builders address lines as NODE or NODE.CH. toWire and fromWire turn a line into bytes and back,
 * and keyIndex and portNumber read numbers that arrive as text.
 */
#include "starsline.h"

#include "amsg.h"

#include <QStringView>

#include <algorithm>

namespace StarsLine {

QString sender(const QString &node, const QString &ch)
{
    // Node N1 with channel ch gives "N1.ch"; with an empty channel it gives just "N1".
    return ch.isEmpty() ? node : node + QLatin1Char('.') + ch;
}

QString command(const QString &node, const QString &fromCh, const QString &to,
                const QString &cmd, const QString &val)
{
    QString text = sender(node, fromCh) + QLatin1Char('>') + to + QLatin1Char(' ') + cmd;
    if (!val.isEmpty())
        text += QLatin1Char(' ') + val;
    return text;
}

QString event(const QString &node, const QString &fromCh, const QString &event)
{
    return sender(node, fromCh) + QLatin1String(">System _") + event;
}

QString answer(const AMsg &m, const QString &ans)
{
    return sender(m.toNode, m.toCh) + QLatin1Char('>') + m.from + QLatin1String(" @") + m.msg
            + QLatin1Char(' ') + ans;
}

QString login(const QString &node, const QString &key)
{
    return node + QLatin1Char(' ') + key;
}

QByteArray toWire(const QString &line)
{
    QByteArray out;
    out.reserve(line.size() + 1);
    const QChar *p = line.constData();
    const QChar *end = p + line.size();
    while (p < end) {
        const char16_t c = p->unicode();
        if (c == u'\r' || c == u'\n') {
            // One send is one line: text handed in from files or fields must
            // not end it early and start a second command of its own.
            out.append(' ');
        } else if (c < 0x100) {
            // Code points below 0x100 are Latin-1 and go out as one byte each, so U+00E9 becomes
            // the byte 0xE9.
            out.append(char(c));
        } else {
            // One "?" per character, so a surrogate pair is a single one.
            out.append('?');
            if (QChar::isHighSurrogate(c) && p + 1 < end && (p + 1)->isLowSurrogate())
                ++p;
        }
        ++p;
    }
    out.append('\n');
    return out;
}

QString fromWire(const QByteArray &raw)
{
    QString s = QString::fromUtf8(raw);
    // CR and LF are removed anywhere in the line, not only at its end.
    s.remove(QLatin1Char('\r'));
    s.remove(QLatin1Char('\n'));
    return s;
}

int keyIndex(const QString &challenge, int count)
{
    if (count <= 0)
        return -1;
    bool ok = false;
    const int n = challenge.trimmed().toInt(&ok, 10);
    if (!ok)
        return 0;
    // Challenge -7 with 3 keys gives remainder -1 and so index 1; challenge 7 also gives 1.
    const int r = n % count;
    return r < 0 ? -r : r;
}

std::optional<quint16> portNumber(const QString &text)
{
    // "6057" gives 6057, while "70000", "-5" and a twenty-digit number give no port, and "abc" or
    // an empty text gives 0.
    const QString t = text.trimmed();
    bool ok = false;
    const qlonglong n = t.toLongLong(&ok, 10);
    if (!ok) {
        // All digits but too long for any integer is out of range as well.
        const QStringView digits = (t.startsWith(QLatin1Char('+')) || t.startsWith(QLatin1Char('-')))
                ? QStringView(t).mid(1) : QStringView(t);
        const bool allDigits = !digits.isEmpty()
                && std::all_of(digits.begin(), digits.end(), [](QChar c) { return c.isDigit(); });
        return allDigits ? std::nullopt : std::optional<quint16>(0);
    }
    if (n < 0 || n > 65535)
        return std::nullopt;
    return quint16(n);
}

} // namespace StarsLine
