// Feeds arbitrary received lines to the STARS line parser and the item
// splitter, and checks what must hold for every line.

#include "amsg.h"
#include "config.h"
#include "starsline.h"

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

// Last: its check() would clash with names in the Qt headers.
#include "../fuzzcheck.h"

namespace {


void quiet(QtMsgType, const QMessageLogContext &, const QString &) {}

QString fullName(const QString &node, const QString &ch)
{
    return ch.isEmpty() ? node : node + QLatin1Char('.') + ch;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    // The splitter reports unbalanced quotes on the debug channel; that is
    // expected here and only slows the run down.
    qInstallMessageHandler(quiet);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray raw(reinterpret_cast<const char *>(data), qsizetype(size));
    const QString received = StarsLine::fromWire(raw);
    check(!received.contains(QLatin1Char('\r')) && !received.contains(QLatin1Char('\n')));

    AMsg m;
    const bool valid = m.parse(QString::fromUtf8(raw));
    check(valid == m.valid);
    check(!m.line.contains(QLatin1Char('\r')) && !m.line.contains(QLatin1Char('\n')));
    check(m.fromFull == fullName(m.fromNode, m.fromCh));
    check(m.toFull == fullName(m.toNode, m.toCh));
    if (valid) {
        check(m.header.contains(QLatin1Char('>')) && !m.body.isEmpty());
        check(m.from + QLatin1Char('>') + m.to == m.header);
        check(!m.from.contains(QLatin1Char('>')));
        check(m.type == Ans || m.type == Event || m.type == Ask);
        check(m.firstParam == m.params.value(0));
        check(m.line.endsWith(m.body) && m.body.endsWith(m.paramText));
    } else {
        check(m.type == NoType && m.msg.isEmpty() && m.params.isEmpty());
    }

    // The splitter always makes progress, so a reader's loop ends.
    QString rest = m.line;
    while (!rest.isEmpty()) {
        QString item;
        const QString next = takeItem(rest, item);
        check(next.size() < rest.size());
        check(rest.endsWith(next));
        rest = next;
    }

    // Whatever goes out is exactly one line.
    const QByteArray wire = StarsLine::toWire(m.line);
    check(wire.endsWith('\n') && wire.count('\n') == 1 && !wire.contains('\r'));

    if (size > 0) {
        const int count = data[0] % 5;
        const int index = StarsLine::keyIndex(m.line, count);
        check(count == 0 ? index == -1 : (index >= 0 && index < count));
    }
    return 0;
}
