// Records without pause until it is killed: the fault tests kill it with
// SIGKILL and look at what the record kept. One wire line every 2 ms, a new
// stage every 10 lines, a new entry every 100. After each line it prints the
// line's number and the time the call had returned by.
//
//   record-writer HISTORY_DB [--probe]
//
// With --probe it also opens and closes the database's files every few
// milliseconds without SQLite, as a file dialog showing the folder does.

#include "runrecord.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QFile>
#include <QTimer>

#include <cstdio>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: record-writer HISTORY_DB [--probe]\n");
        return 2;
    }
    RunRecord record;
    if (!record.open(QString::fromLocal8Bit(argv[1]))) {
        std::fprintf(stderr, "%s\n", qPrintable(record.lastError()));
        return 1;
    }
    QObject::connect(&record, &RunRecord::recordingOff, &app, [](const QString &reason) {
        std::fprintf(stderr, "recording is off: %s\n", qPrintable(reason));
    });
    const QString path = QString::fromLocal8Bit(argv[1]);
    QTimer probe;
    probe.setInterval(3);
    QObject::connect(&probe, &QTimer::timeout, &app, [path] {
        for (const QString &suffix : {QString(), QStringLiteral("-wal"), QStringLiteral("-shm")}) {
            QFile f(path + suffix);
            if (f.open(QIODevice::ReadOnly))
                f.read(64);
        }
    });
    if (argc > 2 && qstrcmp(argv[2], "--probe") == 0)
        probe.start();
    int n = 0;
    QTimer timer;
    timer.setInterval(2);
    QObject::connect(&timer, &QTimer::timeout, &app, [&] {
        ++n;
        const int position = (n - 1) / 100;
        if ((n - 1) % 100 == 0) {
            if (position > 0)
                record.entryEnded(position - 1, RunRecord::Finished);
            record.entryStarted(position, {QString::number(position + 1), QStringLiteral("S"), QString(),
                                           QString(), QStringLiteral("d.dat"), QStringLiteral("Cu")},
                                QStringLiteral("Cu"));
        }
        if ((n - 1) % 10 == 0)
            record.stageStarted(position, (n - 1) % 100 / 10, QStringLiteral("stage"));
        record.commandSent(QStringLiteral("line %1").arg(n));
        std::printf("%d %lld\n", n, QDateTime::currentMSecsSinceEpoch());
        std::fflush(stdout);
    });
    QObject::connect(&record, &RunRecord::recordingOn, &app, [&] {
        if (timer.isActive())
            return;
        record.runStarted(QStringLiteral("killed.csv"));
        std::printf("on\n");
        std::fflush(stdout);
        timer.start();
    });
    return app.exec();
}
