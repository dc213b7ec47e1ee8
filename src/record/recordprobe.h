#pragma once

#include "recordtarget.h"

#include <QObject>
#include <QString>

class QThread;

// Tries a record on a thread of its own: whether a read-only connection
// opens and answers now. A window asks it first, so that a database that
// accepts and never answers holds up this thread and never the window's.
class RecordProbe : public QObject
{
    Q_OBJECT
public:
    explicit RecordProbe(QObject *parent = nullptr);
    // A try held up in the database is left to the process's end.
    ~RecordProbe() override;

    // Starts a try; answered() tells how it went. While a try is going a
    // new one waits for it and answers with it.
    void probe(const RecordTarget &target);
    bool isBusy() const { return busy; }

signals:
    void answered(bool ok, const QString &why);

private:
    QThread *thread = nullptr;
    QObject *worker = nullptr;
    bool busy = false;
};
