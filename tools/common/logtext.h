#pragma once

// Text from the wire as the console tools write it to their logs: at most
// 64 characters (then "…"), control and format characters and bytes that
// are not UTF-8 written as escapes, so a peer cannot flood the log with one
// name or hide anything in it from the reader's terminal.

#include <QByteArray>
#include <QString>

constexpr int maxShownChars = 64;

inline QString shownInLog(const QByteArray &raw)
{
    QString out;
    int chars = 0;
    qsizetype i = 0;
    while (i < raw.size()) {
        if (chars == maxShownChars) {
            out += QChar(0x2026);
            break;
        }
        ++chars;
        const auto lead = static_cast<unsigned char>(raw.at(i));
        if (lead < 0x80) {
            if (lead == '\\')
                out += QLatin1String("\\\\");
            else if (lead < 0x20 || lead == 0x7f)
                out += QStringLiteral("\\x%1").arg(lead, 2, 16, QLatin1Char('0'));
            else
                out += QLatin1Char(char(lead));
            ++i;
            continue;
        }
        // One UTF-8 sequence, or a byte that does not start a valid one.
        const int length = lead >= 0xf0 && lead < 0xf5 ? 4 : lead >= 0xe0 ? 3 : lead >= 0xc2 ? 2 : 0;
        const QByteArray seq = raw.mid(i, length);
        const QString decoded = length > 0 && seq.size() == length ? QString::fromUtf8(seq) : QString();
        const char32_t code = decoded.isEmpty() ? 0 : decoded.toUcs4().value(0);
        if (code == 0 || code == 0xfffd || decoded.toUtf8() != seq) {
            out += QStringLiteral("\\x%1").arg(lead, 2, 16, QLatin1Char('0'));
            ++i;
            continue;
        }
        const QChar::Category category = QChar::category(code);
        if (category == QChar::Other_Control || category == QChar::Other_Format
                || category == QChar::Separator_Line || category == QChar::Separator_Paragraph)
            out += QStringLiteral("\\u%1").arg(uint(code), 4, 16, QLatin1Char('0'));
        else
            out += decoded;
        i += length;
    }
    return out;
}
