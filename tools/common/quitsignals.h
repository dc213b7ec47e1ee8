#pragma once

// Clean shutdown of the console tools: SIGINT and SIGTERM end the event loop.
// The handler only writes a byte to a socket pair; the loop reads it.

#include <QCoreApplication>
#include <QSocketNotifier>

#include <csignal>
#include <sys/socket.h>
#include <unistd.h>

namespace quitsignals {

inline int pipeFds[2] = {-1, -1};

inline void onSignal(int)
{
    const char c = 1;
    [[maybe_unused]] const auto written = ::write(pipeFds[1], &c, 1);
}

inline bool watch(QCoreApplication &app)
{
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, pipeFds) != 0)
        return false;
    auto *notifier = new QSocketNotifier(pipeFds[0], QSocketNotifier::Read, &app);
    QObject::connect(notifier, &QSocketNotifier::activated, &app, [] {
        char c;
        [[maybe_unused]] const auto got = ::read(pipeFds[0], &c, 1);
        QCoreApplication::quit();
    });
    struct sigaction sa = {};
    sa.sa_handler = onSignal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    sigaction(SIGINT, &sa, nullptr);
    sigaction(SIGTERM, &sa, nullptr);
    return true;
}

} // namespace quitsignals
