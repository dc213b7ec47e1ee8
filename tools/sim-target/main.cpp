/*
 * Parses and checks the sim-target command line into SimTarget::Options, then runs one SimTarget
 * until SIGINT or SIGTERM ends the event loop and logs "stopped". A rejected option, an unreadable
 * key file, a data directory that cannot be made or written, an element table or faults file that
 * cannot be read, or a transcript that cannot be opened each end the program with one line on
 * standard error and exit code 2. The element table is loaded only when --data-dir asks for data
 * files, and the faults file is parsed here, so every such error shows before the node connects.
 */
#include "buildcommit.h"
#include "pravixversion.h"
#include "simtarget.h"
#include "simdebug.h"

#include "quitsignals.h"
#include "xraydb.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

#include <cmath>
#include <cstdio>

namespace {

// Prints "sim-target: TEXT" on standard error and gives 2, which main returns as its exit code for
// every failure before the event loop.
int fail(const QString &text)
{
    std::fprintf(stderr, "sim-target: %s\n", qPrintable(text));
    return 2;
}

// Refuses an empty name, any character at or below a space, and '.', '>', '/' or '\\'; the name
// "System" and characters above ASCII are accepted here.
bool isNodeName(const QString &name)
{
    if (name.isEmpty())
        return false;
    for (const QChar c : name) {
        if (c.unicode() <= 0x20 || c == QLatin1Char('.') || c == QLatin1Char('>') || c == QLatin1Char('/')
                || c == QLatin1Char('\\'))
            return false;
    }
    return true;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("sim-target"));
    QCoreApplication::setApplicationVersion(QStringLiteral(PRAVIX_VERSION " (commit %1)").arg(QLatin1String(pravixCommit())));
    // A QT_MESSAGE_PATTERN set in the environment wins; only without it does each log line get the
    // time and program name in front.
    if (qEnvironmentVariableIsEmpty("QT_MESSAGE_PATTERN"))
        qSetMessagePattern(QStringLiteral("%{time yy/MM/dd hh:mm:ss.zzz} sim-target: %{message}"));

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
            "sim-target " PRAVIX_VERSION " (Pravix)\n"
            "Simulated measurement program: a STARS node that takes remote commands and reports events."));
    parser.addHelpOption();
    parser.addVersionOption();
    const QCommandLineOption hostOpt(QStringLiteral("host"), QStringLiteral("STARS server host (default 127.0.0.1)."),
                                     QStringLiteral("H"), QStringLiteral("127.0.0.1"));
    const QCommandLineOption portOpt(QStringLiteral("port"), QStringLiteral("STARS server port (default 6057)."),
                                     QStringLiteral("P"), QStringLiteral("6057"));
    const QCommandLineOption nameOpt(QStringLiteral("name"), QStringLiteral("Node name (default Zoltrec)."),
                                     QStringLiteral("NODE"), QStringLiteral("Zoltrec"));
    const QCommandLineOption keyOpt(QStringLiteral("key"), QStringLiteral("Key file of the node."),
                                    QStringLiteral("FILE"));
    const QCommandLineOption scaleOpt(QStringLiteral("time-scale"),
            QStringLiteral("Factor on every simulated duration (the run plan's duration model), 0 for no delay (default 1)."),
            QStringLiteral("S"), QStringLiteral("1"));
    const QCommandLineOption transcriptOpt(QStringLiteral("transcript"),
            QStringLiteral("Append every line received (R) and sent (S) after login to FILE."), QStringLiteral("FILE"));
    const QCommandLineOption failStartOpt(QStringLiteral("fail-start"),
            QStringLiteral("The N-th Start reports EvErrStartXAFSMeas; a list \"2,3\" fails each of them."),
            QStringLiteral("N[,N...]"), QStringLiteral("0"));
    const QCommandLineOption failMoveOpt(QStringLiteral("fail-move"),
            QStringLiteral("The N-th MoveSHolderTo reports EvErrChangerMove."), QStringLiteral("N"), QStringLiteral("0"));
    const QCommandLineOption hangMoveOpt(QStringLiteral("hang-move"),
            QStringLiteral("Moves report that they started and never that they ended."));
    const QCommandLineOption dataDirOpt(QStringLiteral("data-dir"),
            QStringLiteral("Write each scan's data file (9809 layout) into DIR."), QStringLiteral("DIR"));
    const QCommandLineOption faultsOpt(QStringLiteral("faults"),
            QStringLiteral("Faults of the spectra by sample: lines \"HOLDER-OR-FILE FAULT...\" with the faults weak, "
                           "noisy, glitch, dropout, wrong-edge."), QStringLiteral("FILE"));
    const QCommandLineOption seedOpt(QStringLiteral("seed"),
            QStringLiteral("Seed of the spectra's noise and shapes (default 1)."), QStringLiteral("N"), QStringLiteral("1"));
    const QCommandLineOption fluoOpt(QStringLiteral("fluo-modes"),
            QStringLiteral("SelectXafsMeasMode codes that mean fluorescence (default 2,3)."), QStringLiteral("LIST"),
            QStringLiteral("2,3"));
    parser.addOptions({hostOpt, portOpt, nameOpt, keyOpt, scaleOpt, transcriptOpt, failStartOpt, failMoveOpt, hangMoveOpt,
                       dataDirOpt, faultsOpt, seedOpt, fluoOpt});
    parser.process(app);

    SimTarget::Options opt;
    opt.host = parser.value(hostOpt);
    bool ok = false;
    const uint port = parser.value(portOpt).toUInt(&ok);
    if (!ok || port == 0 || port > 65535)
        return fail(QStringLiteral("bad port %1").arg(parser.value(portOpt)));
    opt.port = quint16(port);
    opt.name = parser.value(nameOpt);
    if (!isNodeName(opt.name))
        return fail(QStringLiteral("bad node name %1").arg(opt.name));
    if (!parser.isSet(keyOpt))
        return fail(QStringLiteral("--key FILE is required"));
    opt.keyFile = parser.value(keyOpt);
    if (!QFileInfo(opt.keyFile).isReadable())
        return fail(QStringLiteral("cannot read key file %1").arg(opt.keyFile));
    // For example "0.5" halves each simulated duration and "0" removes all delay; negative,
    // infinite and non-numeric values are refused.
    opt.timeScale = parser.value(scaleOpt).toDouble(&ok);
    if (!ok || !std::isfinite(opt.timeScale) || opt.timeScale < 0)
        return fail(QStringLiteral("bad --time-scale %1").arg(parser.value(scaleOpt)));
    // --fail-start always has a value (default "0"); every comma item must be a whole number of 0
    // or more, and only those above 0 are kept, so "0" leaves the list empty and "2,3" stores 2
    // and 3.
    for (const QString &n : parser.value(failStartOpt).split(QLatin1Char(','))) {
        const int start = n.trimmed().toInt(&ok);
        if (!ok || start < 0)
            return fail(QStringLiteral("bad --fail-start %1").arg(parser.value(failStartOpt)));
        if (start > 0)
            opt.failStart << start;
    }
    // 0, the default, is accepted like any other count; a negative or non-numeric value is
    // refused.
    opt.failMove = parser.value(failMoveOpt).toInt(&ok);
    if (!ok || opt.failMove < 0)
        return fail(QStringLiteral("bad --fail-move %1").arg(parser.value(failMoveOpt)));
    // A flag with no value: the option is either given or not.
    opt.hangMove = parser.isSet(hangMoveOpt);
    opt.transcript = parser.value(transcriptOpt);
    // toUInt fails for negative numbers, for text that is no number, and for values beyond
    // unsigned int.
    opt.seed = parser.value(seedOpt).toUInt(&ok);
    if (!ok)
        return fail(QStringLiteral("bad --seed %1").arg(parser.value(seedOpt)));
    // The default codes in Options are cleared first so that the option's value, its own default
    // "2,3" included, replaces them; empty items are skipped, so "2,,3" gives 2 and 3, while an
    // item that is no number fails.
    opt.fluoModes.clear();
    for (const QString &code : parser.value(fluoOpt).split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        opt.fluoModes.append(code.trimmed().toInt(&ok));
        if (!ok)
            return fail(QStringLiteral("bad --fluo-modes %1").arg(parser.value(fluoOpt)));
    }
    if (parser.isSet(dataDirOpt)) {
        opt.dataDir = parser.value(dataDirOpt);
        // mkpath creates missing parent directories and succeeds for a directory that already
        // exists; the writability check then catches one this process cannot write into.
        if (!QDir().mkpath(opt.dataDir) || !QFileInfo(opt.dataDir).isWritable())
            return fail(QStringLiteral("cannot write into --data-dir %1").arg(opt.dataDir));
        // The edge energies of the spectra come from the program's own element table.
        if (!xrayDataBase().tryLoad(QStringLiteral(":/XrayDataBase2.txt")))
            return fail(QStringLiteral("cannot read the element table"));
    }
    // The faults file is read once here; readSimFaults stops at the first bad line and its message
    // is passed on to fail.
    if (parser.isSet(faultsOpt)) {
        QString error;
        const auto faults = readSimFaults(parser.value(faultsOpt), &error);
        if (!faults)
            return fail(QStringLiteral("cannot read --faults %1: %2").arg(parser.value(faultsOpt), error));
        opt.faults = *faults;
    }

    if (!quitsignals::watch(app))
        return fail(QStringLiteral("cannot watch for signals"));

    SimTarget target(opt);
    QString error;
    // Opened before start, so a transcript path that cannot be opened stops the program before it
    // ever connects.
    if (!target.openTranscript(&error))
        return fail(QStringLiteral("cannot open transcript %1: %2").arg(opt.transcript, error));
    target.start();
    const int rc = app.exec();
    // Reached once SIGINT or SIGTERM has ended exec(); rc is returned unchanged.
    qCInfo(lcSim) << "stopped";
    return rc;
}
