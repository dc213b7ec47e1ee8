/*
 * Runs the configured notification command once per event without waiting for it. notify either
 * starts a process or queues its arguments, up to MaxRunning running and MaxWaiting queued; launch
 * arms a single-shot timer owned by the process that kills it at the time limit. ended forgets the
 * process, stops its timer, starts the next queued arguments and emits done. The destructor kills
 * whatever still runs.
 */
#include "notifier.h"

#include "settings.h"

#include <QProcess>
#include <QVariant>
#include <QTimer>

Notifier::Notifier(QObject *parent)
    : QObject(parent)
{
}

Notifier::~Notifier()
{
    // A command still running is not ours to wait for any more.
    for (QProcess *p : std::as_const(running)) {
        // Disconnected first, so the finish that kill causes cannot call ended and change running
        // while this loop walks it.
        p->disconnect(this);
        p->kill();
        p->waitForFinished(1000);
        delete p;
    }
}

QStringList Notifier::commandFromConfig()
{
    return settings().notifyCommand;
}

void Notifier::notify(const QString &event, int entry, const QString &message)
{
    // An empty command or an empty program name means there is nothing to run.
    if (command.isEmpty() || command.first().isEmpty())
        return;
    // With command {"notify.sh", "-q"}, event "RunError" and entry 3, the arguments are "-q",
    // "RunError", "3" and the message.
    const QStringList args = command.mid(1) + QStringList{event, QString::number(entry), message};
    if (running.size() < MaxRunning) {
        launch(args);
    } else if (waiting.size() < MaxWaiting) {
        waiting.append(args);
    } else {
        emit log(tr("Notification %1 for entry %2 dropped: %3 notifications are still waiting.")
                         .arg(event)
                         .arg(entry)
                         .arg(waiting.size()),
                 Qt::red);
    }
}

void Notifier::launch(const QStringList &args)
{
    auto *p = new QProcess(this);
    running.append(p);
    // Nobody reads what it writes: let it go nowhere rather than fill a pipe.
    p->setStandardOutputFile(QProcess::nullDevice());
    p->setStandardErrorFile(QProcess::nullDevice());
    p->setStandardInputFile(QProcess::nullDevice());
    const QString program = command.first();
    // notify appended event, entry and message last, so the event is third from the end.
    const QString event = args.value(args.size() - 3);

    // A child of the process, deleted with it; ended finds it again through findChild.
    auto *limit = new QTimer(p);
    limit->setSingleShot(true);
    connect(limit, &QTimer::timeout, p, [this, p, program, event] {
        emit log(tr("Notification command [%1] for %2 took longer than %3 s and was stopped.")
                         .arg(program, event)
                         .arg(timeLimitMs / 1000.0),
                 Qt::red);
        // Marks the kill as ours, so the finished handler does not also log a crash or exit code.
        p->setProperty("overran", true);
        p->kill();
    });
    connect(p, &QProcess::errorOccurred, this, [this, p, program, event](QProcess::ProcessError e) {
        // Only a failure to start ends the run here; a crash is followed by finished, which calls
        // ended.
        if (e != QProcess::FailedToStart)
            return;
        emit log(tr("Notification command [%1] for %2 could not be started: %3")
                         .arg(program, event, p->errorString()),
                 Qt::red);
        ended(p);
    });
    connect(p, &QProcess::finished, this, [this, p, program, event](int code, QProcess::ExitStatus status) {
        if (!p->property("overran").toBool()) {
            if (status == QProcess::CrashExit)
                emit log(tr("Notification command [%1] for %2 ended abnormally.").arg(program, event), Qt::red);
            else if (code != 0)
                emit log(tr("Notification command [%1] for %2 failed with exit code %3.")
                                 .arg(program, event)
                                 .arg(code),
                         Qt::red);
        }
        ended(p);
    });
    limit->start(timeLimitMs);
    p->start(program, args);
}

void Notifier::ended(QProcess *p)
{
    // A process already ended is not handled twice.
    if (!running.removeOne(p))
        return;
    p->disconnect(this);
    if (auto *limit = p->findChild<QTimer *>())
        limit->stop();
    // Deleted later because ended runs inside one of the process's own signals.
    p->deleteLater();
    if (!waiting.isEmpty())
        launch(waiting.takeFirst());
    emit done();
}
