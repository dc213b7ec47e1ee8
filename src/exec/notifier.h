#pragma once

#include <QColor>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

class QProcess;

// Tells the operator's own program about run events: the configured command
// (NOTIFY_CMD PROGRAM ARGS...) is started as it stands, never through a
// shell, with three more arguments: the event name, the entry number and the
// message. Nobody waits for it; each run has a time limit after which it is
// killed. A command that cannot start, fails or overruns gives a red log line.
class Notifier : public QObject
{
    Q_OBJECT
public:
    static constexpr int DefaultTimeLimitMs = 10000;
    // One command at a time, so that they tell of the events in the order
    // these came; the others wait their turn, and beyond the queue limit
    // they are dropped (with a log line) rather than pile up.
    static constexpr int MaxRunning = 1;
    static constexpr int MaxWaiting = 64;

    explicit Notifier(QObject *parent = nullptr);
    ~Notifier() override;

    // Program and its arguments; empty: notify does nothing.
    void setCommand(const QStringList &programAndArgs) { command = programAndArgs; }
    QStringList commandLine() const { return command; }
    // The items of the last NOTIFY_CMD line, quotes as the configuration takes them.
    static QStringList commandFromConfig();

    void setTimeLimit(int ms) { timeLimitMs = ms; }

    // Commands started and not yet ended, and those waiting to start.
    int busy() const { return int(running.size() + waiting.size()); }

signals:
    void log(const QString &msg, const QColor &color);
    // A command ended, whichever way (for those who wait for the last one).
    void done();

public slots:
    void notify(const QString &event, int entry, const QString &message);

private:
    void launch(const QStringList &args);
    void ended(QProcess *p);

    QStringList command;
    int timeLimitMs = DefaultTimeLimitMs;
    QList<QProcess *> running;
    QList<QStringList> waiting;
};
