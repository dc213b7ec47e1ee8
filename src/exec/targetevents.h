#pragma once

#include "execflag.h"

#include <QList>

class QString;

// What an event of the measurement program does (see targetevents.inc).
enum class TargetEventEffect { Found, Lost, Set, Clear, ByParam, Error };

// One event of the measurement program: its id in the client's message
// table, its name, the flag it acts on and how, and whether it may end a
// wait of the executor.
struct TargetEvent {
    int id;
    const char *name;
    ExecFlag flag;
    TargetEventEffect effect;
    bool endsWait;
};

// Every event, in table order.
const QList<TargetEvent> &targetEvents();
// The event with this message id, or nullptr for any other message.
const TargetEvent *targetEventById(int id);
