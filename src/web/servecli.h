#pragma once

#include <QHostAddress>
#include <QString>

#include <optional>

// pravix --serve: the web view of one or more beamlines, a headless process
// of its own. pravix --add-web-user NAME ROLE: a line of the users file.

// True when the arguments hold --serve or --add-web-user.
bool isServeCommand(int argc, char **argv);
// Runs the tool; returns the process's exit code (0, or 2 for bad
// arguments, an unusable configuration or an address that cannot be served).
int runServe(int argc, char **argv);

// ADDRESS:PORT ("127.0.0.1:8470", "[::1]:8470", "0.0.0.0:80"); nothing when
// it cannot be read.
struct ListenAddress {
    QHostAddress address;
    quint16 port = 0;
};
std::optional<ListenAddress> parseListenAddress(const QString &text);
// Only a loopback address may be served without logins.
bool needsLogins(const QHostAddress &address);
