#include "amsg.h"

#include "config.h"

namespace {

// Splits a node name at its first point into the node and its channel.
void splitName(const QString &name, QString &node, QString &ch)
{
    const qsizetype dot = name.indexOf(QLatin1Char('.'));
    if (dot < 0) {
        node = name;
        ch.clear();
    } else {
        node = name.left(dot);
        ch = name.mid(dot + 1);
    }
}

QString fullName(const QString &node, const QString &ch)
{
    return ch.isEmpty() ? node : node + QLatin1Char('.') + ch;
}

} // namespace

bool AMsg::parse(const QString &s)
{
    *this = AMsg();

    line = s;
    line.remove(QLatin1Char('\r'));
    line.remove(QLatin1Char('\n'));

    body = takeItem(line, header);
    if (!body.isEmpty() && header.contains(QLatin1Char('>'))) {
        const qsizetype gt = header.indexOf(QLatin1Char('>'));
        from = header.left(gt);
        to = header.mid(gt + 1);
        splitName(from, fromNode, fromCh);
        splitName(to, toNode, toCh);

        paramText = takeItem(body, msg);
        // A remainder of white space only still yields one (empty) last item.
        // Split in one pass: a line of many short items must cost no more
        // than its length.
        params = splitItems(paramText);
        if (!params.isEmpty())
            firstParam = params.first();

        if (msg.startsWith(QLatin1Char('@'))) {
            msg.remove(0, 1);
            type = Ans;
        } else if (msg.startsWith(QLatin1Char('_'))) {
            msg.remove(0, 1);
            type = Event;
        } else {
            type = Ask;
        }
        valid = true;
    }

    fromFull = fullName(fromNode, fromCh);
    toFull = fullName(toNode, toCh);
    return valid;
}
