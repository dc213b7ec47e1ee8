// A stand-in for a running Pravix, for the watcher's tests: logs in to the
// STARS server as the node and key file given, prints "ready", sends
// "_Heartbeat running 1 2" every HEARTBEAT seconds (0: never), and sends
// each line read from stdin as an event to System.
//
//   fakepravix PORT NODE KEYFILE HEARTBEAT

#include <QCoreApplication>
#include <QFile>
#include <QSocketNotifier>
#include <QTcpSocket>
#include <QTimer>

#include <cmath>
#include <cstdio>
#include <unistd.h>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() != 5)
        return 2;
    const QByteArray node = args.at(2).toUtf8();
    QFile keyFile(args.at(3));
    if (!keyFile.open(QIODevice::ReadOnly))
        return 2;
    const QByteArray key = keyFile.readLine().trimmed();
    const double heartbeat = args.at(4).toDouble();

    QTcpSocket socket;
    bool loggedIn = false;
    QTimer beat;
    QObject::connect(&beat, &QTimer::timeout, &socket,
                     [&] { socket.write(node + ">System _Heartbeat running 1 2\n"); });
    QObject::connect(&socket, &QTcpSocket::readyRead, &socket, [&] {
        while (socket.canReadLine()) {
            const QByteArray line = socket.readLine().trimmed();
            if (loggedIn)
                continue;
            if (line.startsWith("System>")) {
                if (!line.startsWith("System>" + node + " Ok:"))
                    QCoreApplication::exit(1);
                loggedIn = true;
                std::printf("ready\n");
                std::fflush(stdout);
                if (heartbeat > 0)
                    beat.start(int(std::lround(heartbeat * 1000)));
            } else {
                socket.write(node + ' ' + key + '\n'); // one key: the challenge does not matter
            }
        }
    });
    QObject::connect(&socket, &QTcpSocket::disconnected, &app, [] { QCoreApplication::exit(1); });

    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QByteArray pending;
    QObject::connect(&input, &QSocketNotifier::activated, &socket, [&] {
        char buf[4096];
        const ssize_t n = ::read(STDIN_FILENO, buf, sizeof buf);
        if (n <= 0) {
            input.setEnabled(false);
            return;
        }
        pending.append(buf, n);
        qsizetype lf;
        while ((lf = pending.indexOf('\n')) >= 0) {
            socket.write(node + ">System _" + pending.left(lf) + '\n');
            pending.remove(0, lf + 1);
        }
    });
    socket.connectToHost(QStringLiteral("127.0.0.1"), quint16(args.at(1).toUInt()));
    return app.exec();
}
