#pragma once

#include <QMetaType>
#include <QString>
#include <QStringList>

enum MsgType { Ans = 0, Event = 1, Ask = 2, NoType = 3 };

// Id of a message name that is not in the own message table.
constexpr int NotFoundId = 19;

// One received STARS line, parsed: header, sender and receiver with their
// channels, message name, kind and parameters.
struct AMsg {
    bool valid = false;
    QString line;
    QString header;
    QString body;
    QString from;
    QString to;
    QString fromNode;
    QString fromCh;
    QString fromFull;
    QString toNode;
    QString toCh;
    QString toFull;
    QString msg;
    QString firstParam;
    QStringList params;
    QString paramText;
    int type = NoType;
    int id = NotFoundId;

    // Fills this record from one received line; returns valid.
    bool parse(const QString &s);
};

Q_DECLARE_METATYPE(AMsg)
