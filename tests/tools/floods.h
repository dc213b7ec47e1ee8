#pragma once

// Bounded floods against a running stars-server on loopback, shared by the
// server's robustness tests and its flood benchmark. Each flood runs on a
// thread of its own over plain blocking sockets and stops by itself after a
// time and a count, while the caller measures a well-behaved node: the round
// trip of a line it sends to itself, and the server's resident memory.

#include <QByteArray>
#include <QElapsedTimer>
#include <QFile>
#include <QList>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <functional>
#include <thread>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

// Under AddressSanitizer freed memory sits in quarantine and shadow memory
// grows with every allocation: resident sizes then say nothing about the
// growth of our code, and the memory bounds are not checked.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define PRAVIX_RSS_MEANINGFUL 0
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define PRAVIX_RSS_MEANINGFUL 0
#endif
#endif
#ifndef PRAVIX_RSS_MEANINGFUL
#define PRAVIX_RSS_MEANINGFUL 1
#endif

namespace floods {

inline constexpr bool rssMeaningful = PRAVIX_RSS_MEANINGFUL;

// Resident memory of a process in KiB, from /proc/PID/status; -1 when unreadable.
inline qint64 rssKiB(qint64 pid)
{
    QFile f(QStringLiteral("/proc/%1/status").arg(pid));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : f.readAll().split('\n')) {
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toLongLong();
    }
    return -1;
}

// One raw TCP connection to 127.0.0.1.
class Raw
{
public:
    Raw() = default;
    Raw(const Raw &) = delete;
    Raw &operator=(const Raw &) = delete;
    ~Raw() { close(); }

    bool open(quint16 port)
    {
        close();
        fd = ::socket(AF_INET, SOCK_STREAM, 0);
        if (fd < 0)
            return false;
        const int one = 1;
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        sockaddr_in a = {};
        a.sin_family = AF_INET;
        a.sin_port = htons(port);
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        return ::connect(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) == 0;
    }

    void close()
    {
        if (fd >= 0)
            ::close(fd);
        fd = -1;
        buf.clear();
    }

    // Writes all of data, blocking up to ms; false once the server has
    // closed the connection or held it up that long.
    bool write(const QByteArray &data, int ms = 5000)
    {
        QElapsedTimer clock;
        clock.start();
        qsizetype done = 0;
        while (done < data.size()) {
            pollfd p = {fd, POLLOUT, 0};
            const int r = ::poll(&p, 1, 100);
            if (clock.elapsed() > ms || (r < 0 && errno != EINTR))
                return false;
            if (r <= 0)
                continue;
            const ssize_t n = ::send(fd, data.constData() + done, size_t(data.size() - done),
                                     MSG_NOSIGNAL | MSG_DONTWAIT);
            if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)
                return false;
            if (n > 0)
                done += n;
        }
        return true;
    }

    // Writes all of data while reading and dropping whatever comes back, so
    // that this node never holds the server up; false once closed or after ms.
    bool writeDraining(const QByteArray &data, int ms = 5000)
    {
        QElapsedTimer clock;
        clock.start();
        qsizetype done = 0;
        while (done < data.size()) {
            pollfd p = {fd, POLLIN | POLLOUT, 0};
            const int r = ::poll(&p, 1, 100);
            if (r < 0 && errno != EINTR)
                return false;
            if (clock.elapsed() > ms)
                return false;
            if (r <= 0)
                continue;
            if ((p.revents & (POLLIN | POLLHUP | POLLERR)) && !drain())
                return false;
            if (p.revents & POLLOUT) {
                const ssize_t n = ::send(fd, data.constData() + done, size_t(data.size() - done),
                                         MSG_NOSIGNAL | MSG_DONTWAIT);
                if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)
                    return false;
                if (n > 0)
                    done += n;
            }
        }
        return true;
    }

    // Reads and drops what has arrived, without waiting; false once closed.
    bool drain()
    {
        char tmp[65536];
        for (;;) {
            const ssize_t n = ::recv(fd, tmp, sizeof tmp, MSG_DONTWAIT);
            if (n > 0) {
                if (!watchFor.isEmpty() && QByteArray::fromRawData(tmp, n).contains(watchFor))
                    seen = true;
                continue;
            }
            if (n == 0)
                return false;
            return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR;
        }
    }

    // Reads one line (without CR LF) within ms; false on time-out or close.
    bool readLine(QByteArray &line, int ms = 5000)
    {
        QElapsedTimer clock;
        clock.start();
        for (;;) {
            const qsizetype lf = buf.indexOf('\n');
            if (lf >= 0) {
                line = buf.left(lf);
                if (line.endsWith('\r'))
                    line.chop(1);
                buf.remove(0, lf + 1);
                return true;
            }
            const qint64 left = ms - clock.elapsed();
            if (left <= 0)
                return false;
            pollfd p = {fd, POLLIN, 0};
            const int r = ::poll(&p, 1, int(left));
            if (r < 0 && errno == EINTR)
                continue;
            if (r <= 0)
                return false;
            char tmp[65536];
            const ssize_t n = ::recv(fd, tmp, sizeof tmp, 0);
            if (n <= 0)
                return false;
            buf.append(tmp, n);
        }
    }

    // True when the server closes the connection within ms.
    bool closedWithin(int ms)
    {
        QElapsedTimer clock;
        clock.start();
        char tmp[65536];
        while (clock.elapsed() < ms) {
            pollfd p = {fd, POLLIN, 0};
            const int r = ::poll(&p, 1, int(qMax<qint64>(1, ms - clock.elapsed())));
            if (r <= 0)
                continue;
            const ssize_t n = ::recv(fd, tmp, sizeof tmp, 0);
            if (n == 0 || (n < 0 && errno != EINTR && errno != EAGAIN))
                return true;
        }
        return false;
    }

    // True once the server has reset the connection; reads nothing, so a
    // node that must not read stays unread. (A close is seen only once all
    // that was sent before it has been read.)
    bool dropped() const
    {
        pollfd p = {fd, 0, 0};
        return fd < 0 || (::poll(&p, 1, 0) > 0 && (p.revents & (POLLERR | POLLHUP | POLLNVAL)));
    }

    // Connects, answers the challenge with name and key; returns the server's reply.
    QByteArray login(quint16 port, const QByteArray &name, const QByteArray &key, int ms = 5000)
    {
        QByteArray line;
        if (!open(port) || !readLine(line, ms))
            return "<no challenge>";
        if (!write(name + ' ' + key + '\n') || !readLine(line, ms))
            return "<no reply>";
        return line;
    }

    int fd = -1;
    QByteArray buf;
    QByteArray watchFor; // drain() sets seen when what it drops holds this
    bool seen = false;
};

// One flood on a thread of its own; it ends when its body returns, when its
// time is up or when it is stopped, whichever comes first.
class Flood
{
public:
    Flood() = default;
    Flood(const Flood &) = delete;
    Flood &operator=(const Flood &) = delete;
    ~Flood() { stop(); }

    void start(int ms, std::function<void(Flood &)> body)
    {
        limitMs = ms;
        clock.start();
        thread = std::thread([this, body] {
            body(*this);
            done = true;
        });
    }

    // For the body: true while it should go on.
    bool going() const { return !stopping && clock.elapsed() < limitMs; }
    bool finished() const { return done; }
    qint64 elapsedMs() const { return clock.elapsed(); }

    void stop()
    {
        stopping = true;
        if (thread.joinable())
            thread.join();
    }

    std::atomic<qint64> count{0}; // what the body did: lines, logins, ...

private:
    std::thread thread;
    QElapsedTimer clock;
    int limitMs = 0;
    std::atomic<bool> stopping{false};
    std::atomic<bool> done{false};
};

// What a well-behaved node saw while a flood ran.
struct Probe {
    QList<double> roundTripsMs;
    int lost = 0;            // pings never answered within 5 s
    qint64 rssBeforeKiB = 0;
    qint64 rssPeakKiB = 0;

    double percentile(double p) const
    {
        if (roundTripsMs.isEmpty())
            return -1;
        QList<double> sorted = roundTripsMs;
        std::sort(sorted.begin(), sorted.end());
        const qsizetype i = qMin(sorted.size() - 1, qsizetype(p * double(sorted.size())));
        return sorted.at(i);
    }
    double growthMiB() const { return double(rssPeakKiB - rssBeforeKiB) / 1024.0; }
};

// Pings a logged-in node through the server (a line to itself) every few
// milliseconds until the flood ends, sampling the server's memory meanwhile.
inline Probe probe(Raw &good, const QByteArray &name, qint64 serverPid, Flood &flood, qint64 rssBeforeKiB)
{
    Probe result;
    result.rssBeforeKiB = rssBeforeKiB;
    result.rssPeakKiB = rssBeforeKiB;
    QElapsedTimer clock;
    for (int i = 0; !flood.finished() && flood.going(); ++i) {
        const QByteArray ping = name + '>' + name + " ping " + QByteArray::number(i);
        clock.start();
        QByteArray got;
        bool answered = good.write(ping + '\n');
        while (answered && got != ping)
            answered = good.readLine(got, 5000);
        if (answered)
            result.roundTripsMs.append(double(clock.nsecsElapsed()) / 1e6);
        else
            ++result.lost;
        result.rssPeakKiB = qMax(result.rssPeakKiB, rssKiB(serverPid));
        if (!answered)
            break;
        ::usleep(2000);
    }
    result.rssPeakKiB = qMax(result.rssPeakKiB, rssKiB(serverPid));
    return result;
}

// The floods. Each takes the server's port and the limits; node names and
// keys are the caller's (key files must exist), see floodNodes().

struct Node {
    QByteArray name;
    QByteArray key;
};

// Key file contents for the nodes these floods use: one key each, so the
// challenge does not matter.
inline QList<Node> floodNodes()
{
    return {{"Good", "good-key"}, {"Slow", "slow-key"}, {"Sender", "sender-key"},
            {"Flooder", "flooder-key"}, {"Evil", "evil-key"}, {"Target", "target-key"}};
}

// A node that logs in and never reads, and another that sends it lines as
// fast as it can (reading everything that comes back to it).
inline void slowConsumer(Flood &f, quint16 port, qint64 maxLines)
{
    Raw slow, sender;
    if (slow.login(port, "Slow", "slow-key") != "System>Slow Ok:"
            || sender.login(port, "Sender", "sender-key") != "System>Sender Ok:")
        return;
    QByteArray batch;
    const QByteArray line = "Sender>Slow.remote SetXafsMeasComment " + QByteArray(200, 'c') + '\n';
    for (int i = 0; i < 100; ++i)
        batch += line;
    // Once the server has dropped "Slow", the sender's lines come back refused.
    sender.watchFor = "Node Slow is not connected";
    while (f.going() && f.count < maxLines && !sender.seen) {
        if (!sender.writeDraining(batch))
            break;
        f.count += 100;
    }
}

// A node that asks System for the node list over and over and never reads the answers.
inline void listnodesFlood(Flood &f, quint16 port, qint64 maxLines)
{
    Raw flooder;
    if (flooder.login(port, "Flooder", "flooder-key") != "System>Flooder Ok:")
        return;
    const QByteArray batch = QByteArray("Flooder>System listnodes\n").repeated(1000);
    // The server stops reading a node whose own answers back up, for a while.
    while (f.going() && f.count < maxLines) {
        if (!flooder.write(batch, 30000))
            break;
        f.count += 1000;
    }
    while (f.going() && !flooder.dropped())
        ::usleep(10000);
}

// Text that a careless log would copy as it stands: terminal escapes, a bell,
// a CR that would overwrite the line, bytes that are not UTF-8.
inline QByteArray nastyText(qsizetype size)
{
    const QByteArray piece = "\x1b[2J\x1b]0;owned\x07\r\x7f\xff\xfe" "abc";
    QByteArray text = piece.repeated(size / piece.size() + 1);
    text.truncate(size);
    return text;
}

// Connections that answer the challenge with a huge name full of control bytes.
inline void longNameFlood(Flood &f, quint16 port, qint64 maxTries)
{
    const QByteArray loginLine = nastyText(65000) + " some-key\n";
    while (f.going() && f.count < maxTries) {
        Raw r;
        QByteArray line;
        if (!r.open(port) || !r.readLine(line, 2000))
            break;
        r.write(loginLine);
        r.readLine(line, 1000);
        ++f.count;
    }
}

// A logged-in node sending lines under false sender names full of control
// bytes, reading the refusals; when the server drops it for falling behind
// with its reading, it logs in again.
inline void spoofFlood(Flood &f, quint16 port, qint64 maxLines)
{
    const QByteArray line = nastyText(1000).replace('>', '.').replace(' ', '_').replace('\n', '_')
            + ">Good Hello\n";
    const QByteArray batch = line.repeated(50);
    while (f.going() && f.count < maxLines) {
        Raw evil;
        if (evil.login(port, "Evil", "evil-key") != "System>Evil Ok:") {
            ::usleep(10000); // the server has not yet noticed the last connection's end
            continue;
        }
        while (f.going() && f.count < maxLines && evil.writeDraining(batch))
            f.count += 50;
    }
}

// Wrong keys for one node, one connection after the other, as fast as the
// server answers.
inline void loginFlood(Flood &f, quint16 port, qint64 maxTries, const QByteArray &name = "Target")
{
    while (f.going() && f.count < maxTries) {
        Raw r;
        const QByteArray reply = r.login(port, name, "guess-" + QByteArray::number(f.count.load()), 6000);
        if (reply.startsWith('<'))
            break;
        ++f.count;
    }
}

} // namespace floods
