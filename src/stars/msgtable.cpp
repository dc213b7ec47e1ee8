#include "msgtable.h"

#include "starsdebug.h"

void MsgTable::addMsg(int id, const QString &msg, const QString &help)
{
    // The id is checked first, so an entry clashing on both is logged as a duplicated id; either
    // way the table is left unchanged.
    for (const MsgEntry &e : std::as_const(table)) {
        if (e.id == id) {
            qCDebug(lcStars) << "Duplicated id" << id << msg << help;
            return;
        }
        if (e.msg == msg) {
            qCDebug(lcStars) << "Duplicated msg" << id << msg << help;
            return;
        }
    }
    table.append(MsgEntry{id, msg, help});
}

int MsgTable::msgId(const QString &msg) const
{
    for (const MsgEntry &e : table) {
        if (e.msg == msg)
            return e.id;
    }
    return NotFoundId;
}

QString MsgTable::helpOf(const QString &msg) const
{
    for (const MsgEntry &e : table) {
        if (e.msg == msg)
            return e.help;
    }
    // Empty both for an unknown name and for a known name without help, so callers tell them apart
    // with msgId.
    return QString();
}

QString MsgTable::msgList() const
{
    QStringList names;
    for (const MsgEntry &e : table) {
        // Empty names and names beginning with '@' or '_' stay out of the listing.
        if (e.msg.isEmpty() || e.msg.startsWith(QLatin1Char('@')) || e.msg.startsWith(QLatin1Char('_')))
            continue;
        names.append(e.msg);
    }
    return names.join(QLatin1Char(' '));
}
