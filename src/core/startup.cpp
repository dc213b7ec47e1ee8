#include "startup.h"
#include "appdebug.h"
#include "config.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QSocketNotifier>
#include <QTranslator>

#include <cerrno>
#include <cstring>
#include <csignal>
#include <sys/socket.h>
#include <unistd.h>

#include <functional>
#include <utility>

namespace {

// The signal handler's end and the event loop's end of a socket pair: the
// handler does nothing but write one byte, the loop reads it.
int signalFds[2] = {-1, -1};

void onTerminationSignal(int sig)
{
    const int savedErrno = errno;
    const char c = char(sig);
    [[maybe_unused]] const ssize_t written = ::write(signalFds[1], &c, 1);
    errno = savedErrno;
}

// A closed terminal or ssh session (SIGHUP) ends a run like SIGTERM; under
// nohup, which ignores SIGHUP, it stays ignored.
bool hangUpIgnored()
{
    struct sigaction old = {};
    return sigaction(SIGHUP, nullptr, &old) == 0 && old.sa_handler == SIG_IGN;
}

void setTerminationHandler(void (*handler)(int), bool withHangUp)
{
    struct sigaction sa = {};
    sa.sa_handler = handler;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    sigaction(SIGTERM, &sa, nullptr);
    sigaction(SIGINT, &sa, nullptr);
    if (withHangUp)
        sigaction(SIGHUP, &sa, nullptr);
}

// Watches the read end for as long as its context lives; afterwards the
// signals end the process again as they would without it.
class TerminationWatch : public QSocketNotifier
{
public:
    TerminationWatch(QObject *context, std::function<void()> action)
        : QSocketNotifier(signalFds[0], QSocketNotifier::Read, context)
    {
        connect(this, &QSocketNotifier::activated, context, [action = std::move(action)] {
            char buf[64];
            while (::read(signalFds[0], buf, sizeof buf) > 0) {
            }
            action();
        });
        setTerminationHandler(onTerminationSignal, hangUp);
    }
    ~TerminationWatch() override { setTerminationHandler(SIG_DFL, hangUp); }

private:
    const bool hangUp = !hangUpIgnored();
};

} // namespace

bool startUp(QCoreApplication &app, QTranslator &translator, QTranslator &qtTranslator,
             const QStringList &args)
{
    config().readArgs(args);
    ConfigSource source = ConfigSource::None;
    const QString path = configFilePath(&source);
    qCDebug(lcStartup).noquote() << "configuration" << path << "source" << int(source);
    const bool read = config().readFile(path);
    if (!config().hasExact(QStringLiteral("-e"))) {
        if (translator.load(QStringLiteral(":Pravix_ja_JP"), QCoreApplication::applicationDirPath()))
            app.installTranslator(&translator);
        // Qt's own texts (file dialogs, message box buttons) come from Qt's
        // catalogue, where the system has it installed.
        if (qtTranslator.load(QStringLiteral("qtbase_ja"), QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
            app.installTranslator(&qtTranslator);
    }
    return read;
}

void onTerminationSignals(QObject *context, std::function<void()> action)
{
    // Both ends non-blocking: a burst of signals must never block the handler.
    if (signalFds[0] < 0
        && ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0, signalFds) != 0) {
        qCWarning(lcStartup) << "no socket pair for the termination signals:" << strerror(errno);
        return;
    }
    new TerminationWatch(context, std::move(action));
    qCDebug(lcStartup) << "SIGTERM, SIGINT and SIGHUP now end the program through its own close path";
}
