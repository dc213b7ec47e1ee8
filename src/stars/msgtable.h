#pragma once

#include "amsg.h"

#include <QList>
#include <QString>

// One name of the own message table.
struct MsgEntry {
    int id = NotFoundId;
    QString msg;
    QString help;
};

// The message names this node knows, with their fixed ids and help texts; the
// ids go into every received AMsg and the order is that of the "Help" listing.
class MsgTable
{
public:
    // Appends the entry unless its id or its name is taken already.
    void addMsg(int id, const QString &msg, const QString &help);
    int msgId(const QString &msg) const;
    QString helpOf(const QString &msg) const;
    // The names in table order, separated by one blank.
    QString msgList() const;

    const QList<MsgEntry> &entries() const { return table; }

private:
    QList<MsgEntry> table;
};
