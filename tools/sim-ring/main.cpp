/*
 * Parses and checks the sim-ring command line into SimRing::Options, then runs one SimRing on the
 * Qt event loop until SIGINT or SIGTERM ends it. Options are checked one after another, and the
 * first bad one is reported on standard error through fail, so main returns exit code 2 before any
 * connection is attempted. Repeated and comma-separated --dump-at values are gathered into one
 * list of dump times, and --down-for is accepted only when at least one dump time is given.
 */
#include "buildcommit.h"
#include "pravixversion.h"
#include "simring.h"

#include "quitsignals.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFileInfo>

#include <cmath>
#include <cstdio>

namespace {

// Prints "sim-ring: TEXT" on standard error and gives 2, which main returns as its exit code for
// every rejected option.
int fail(const QString &text)
{
    std::fprintf(stderr, "sim-ring: %s\n", qPrintable(text));
    return 2;
}

// Accepts only printable ASCII without blanks, '.', '>', '/' or '\\', and refuses "System"; '>' is
// what separates sender from receiver in the header that SimRing splits. For example "Ring"
// passes, while "My Ring" and "Ring.1" fail.
bool isNodeName(const QString &name)
{
    if (name.isEmpty() || name == QLatin1String("System"))
        return false;
    for (const QChar c : name) {
        if (c.unicode() <= 0x20 || c.unicode() >= 0x7f || c == QLatin1Char('.') || c == QLatin1Char('>')
                || c == QLatin1Char('/') || c == QLatin1Char('\\'))
            return false;
    }
    return true;
}

// A number of simulated seconds or milliamperes: finite, 0 or more.
bool amount(const QString &text, double &value)
{
    // Blanks around the number are dropped first; text that parses but is negative, infinite or
    // not a number is refused, so "-1" fails and "0" passes.
    bool ok = false;
    value = text.trimmed().toDouble(&ok);
    return ok && std::isfinite(value) && value >= 0;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("sim-ring"));
    QCoreApplication::setApplicationVersion(QStringLiteral(PRAVIX_VERSION " (commit %1)").arg(QLatin1String(pravixCommit())));
    // A QT_MESSAGE_PATTERN set in the environment wins; only without it does each log line get the
    // time and program name in front.
    if (qEnvironmentVariableIsEmpty("QT_MESSAGE_PATTERN"))
        qSetMessagePattern(QStringLiteral("%{time yy/MM/dd hh:mm:ss.zzz} sim-ring: %{message}"));

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
            "sim-ring " PRAVIX_VERSION " (Pravix)\n"
            "Simulated ring current: a STARS node that publishes the current (mA) as _ChangedValue once a\n"
            "simulated second to the nodes that called flgon for it, and answers GetValue."));
    parser.addHelpOption();
    parser.addVersionOption();
    const QCommandLineOption hostOpt(QStringLiteral("host"), QStringLiteral("STARS server host (default 127.0.0.1)."),
                                     QStringLiteral("H"), QStringLiteral("127.0.0.1"));
    const QCommandLineOption portOpt(QStringLiteral("port"), QStringLiteral("STARS server port (default 6057)."),
                                     QStringLiteral("P"), QStringLiteral("6057"));
    const QCommandLineOption nameOpt(QStringLiteral("name"), QStringLiteral("Node name (default Ring)."),
                                     QStringLiteral("NODE"), QStringLiteral("Ring"));
    const QCommandLineOption keyOpt(QStringLiteral("key"), QStringLiteral("Key file of the node."),
                                    QStringLiteral("FILE"));
    const QCommandLineOption scaleOpt(QStringLiteral("time-scale"),
            QStringLiteral("Real seconds per simulated second, as for sim-target; 0 runs as fast as one "
                           "value per %1 ms (default 1).").arg(SimRing::minTickMs),
            QStringLiteral("S"), QStringLiteral("1"));
    const QCommandLineOption currentOpt(QStringLiteral("current"), QStringLiteral("Ring current in mA (default 400)."),
                                        QStringLiteral("MA"), QStringLiteral("400"));
    const QCommandLineOption dumpOpt(QStringLiteral("dump-at"),
            QStringLiteral("The beam is lost S simulated seconds after the first login (repeat, or S,S,... for more)."),
            QStringLiteral("S"));
    const QCommandLineOption downOpt(QStringLiteral("down-for"),
            QStringLiteral("Simulated seconds each dump lasts (default 60)."), QStringLiteral("S"), QStringLiteral("60"));
    parser.addOptions({hostOpt, portOpt, nameOpt, keyOpt, scaleOpt, currentOpt, dumpOpt, downOpt});
    // process ends the program by itself for --help, --version or an unknown option.
    parser.process(app);

    SimRing::Options opt;
    opt.node.host = parser.value(hostOpt);
    bool ok = false;
    const uint port = parser.value(portOpt).toUInt(&ok);
    // For example "6057" passes, while "0", "70000" and "abc" fail.
    if (!ok || port == 0 || port > 65535)
        return fail(QStringLiteral("bad port %1").arg(parser.value(portOpt)));
    opt.node.port = quint16(port);
    opt.node.name = parser.value(nameOpt);
    if (!isNodeName(opt.node.name))
        return fail(QStringLiteral("bad node name %1").arg(opt.node.name));
    // The key file must exist and be readable now; its contents are read only later, at each
    // login.
    if (!parser.isSet(keyOpt))
        return fail(QStringLiteral("--key FILE is required"));
    opt.node.keyFile = parser.value(keyOpt);
    if (!QFileInfo(opt.node.keyFile).isReadable())
        return fail(QStringLiteral("cannot read key file %1").arg(opt.node.keyFile));
    if (!amount(parser.value(scaleOpt), opt.timeScale))
        return fail(QStringLiteral("bad --time-scale %1").arg(parser.value(scaleOpt)));
    if (!amount(parser.value(currentOpt), opt.current))
        return fail(QStringLiteral("bad --current %1").arg(parser.value(currentOpt)));
    // --dump-at may be repeated and each value may be a comma list, so "--dump-at 100,400
    // --dump-at 900" gives dumps at 100, 400 and 900 simulated seconds; an empty item between two
    // commas fails amount.
    for (const QString &list : parser.values(dumpOpt)) {
        for (const QString &item : list.split(QLatin1Char(','))) {
            double at = 0;
            if (!amount(item, at))
                return fail(QStringLiteral("bad --dump-at %1").arg(item));
            opt.dumpsAt.append(at);
        }
    }
    // --down-for always has a value (default 60), so it is checked even without dumps; 0 is
    // refused because a dump lasting zero seconds would never be seen by dumping.
    if (!amount(parser.value(downOpt), opt.downFor) || opt.downFor == 0)
        return fail(QStringLiteral("bad --down-for %1 (simulated seconds above 0)").arg(parser.value(downOpt)));
    // isSet tells an explicit --down-for from its default, so only one given by the user without
    // any --dump-at is an error.
    if (parser.isSet(downOpt) && opt.dumpsAt.isEmpty())
        return fail(QStringLiteral("--down-for goes with --dump-at"));

    // Watching starts before the ring exists, so SIGINT or SIGTERM ends exec(), main returns and
    // the ring is destroyed with its node and socket.
    if (!quitsignals::watch(app))
        return fail(QStringLiteral("cannot watch for signals"));

    SimRing ring(opt);
    // start only begins connecting; the simulated clock waits for the first login.
    ring.start();
    return app.exec();
}
