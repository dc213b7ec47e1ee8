/*
 * Checks one measured data file from the command line and prints the result as text or JSON. The
 * arguments are parsed into QualityArgs first, then the element table and the configuration are
 * loaded. The file is read with the configured or given column map and passed to analyseSpectrum
 * with the expected element, edge and mode. Order matters: the element table must be loaded before
 * the element and edge are checked against it, and the configuration must be read before
 * QualitySettings::fromConfig takes its thresholds and columns from it. Every argument, table,
 * configuration or read failure returns the "unreadable" exit code; otherwise the verdict picks
 * between good and poor.
 */
#include "qualitycli.h"

#include "config.h"
#include "quality.h"
#include "qualitysettings.h"
#include "settings.h"
#include "units.h"
#include "xraydb.h"

#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTextStream>

#include <cmath>

namespace {

// error keeps the first problem found. columnsGiven records that --columns appeared, even with an
// empty map. A d of 0 means no spacing was given.
struct QualityArgs {
    QString file;
    QString element;
    QString edge;
    QString mode;
    QString format = QStringLiteral("text");
    QString columns;
    bool columnsGiven = false;
    double d = 0;
    QString error;
};

QString usage()
{
    return QStringLiteral(
            "Usage: pravix --quality FILE.dat [--element EL --edge ED] [--mode trans|fluo]\n"
            "                [--format text|json] [--columns MAP] [--d SPACING] [-c FILE] [-e]\n"
            "  Checks one data file: E0, edge step, noise, I0 dropouts and glitches, and a verdict.\n"
            "  --element, --edge  the edge expected (default: the file's header, if it names one)\n"
            "  --mode             trans: mu = ln(I0/I1); fluo: mu = If/I0 (default: the header's, else trans)\n"
            "  --columns MAP      the table's columns, e.g. \"energy=1 i0=2 i1=3\" (default: DATA_COLUMNS,\n"
            "                     else the 9809 layout)\n"
            "  --d SPACING        crystal spacing in Angstrom for a file without \"D=\"\n"
            "  -c FILE            the configuration (default config.cfg, where there is one): its\n"
            "                     DATA_COLUMNS and QUALITY_* thresholds are used\n"
            "  -e                 accepted as by the other tools (the output is English anyway)\n"
            "  Exit code 0: good, 1: poor or bad, 2: the file cannot be read.\n");
}

// args.at(0) is skipped. Parsing stops at the first option that lacks its value, but an unknown
// argument is recorded and parsing goes on.
QualityArgs parse(const QStringList &args)
{
    QualityArgs q;
    auto fail = [&q](const QString &text) {
        if (q.error.isEmpty())
            q.error = text;
    };
    for (qsizetype i = 1; i < args.size(); ++i) {
        const QString a = args.at(i);
        // The configuration's own words, as every tool takes them; read from
        // the store by their exact keys.
        if (a == QLatin1String("-e"))
            continue;
        // These take a value that config().readArgs reads later; a following word that starts with
        // '-' counts as a missing value.
        if (a == QLatin1String("-c") || a == QLatin1String("-config") || a == QLatin1String("-root")) {
            if (i + 1 >= args.size() || args.at(i + 1).startsWith(QLatin1Char('-'))) {
                fail(QStringLiteral("%1 needs a value").arg(a));
                break;
            }
            ++i;
            continue;
        }
        const bool valued = a == QLatin1String("--quality") || a == QLatin1String("--element")
                || a == QLatin1String("--edge") || a == QLatin1String("--mode") || a == QLatin1String("--format")
                || a == QLatin1String("--columns") || a == QLatin1String("--d");
        if (!valued) {
            fail(QStringLiteral("unexpected argument [%1]").arg(a));
            continue;
        }
        // Unlike -c, these take the next word even when it starts with '-': "--d -1" takes -1,
        // which then fails the spacing check.
        if (i + 1 >= args.size()) {
            fail(QStringLiteral("%1 needs a value").arg(a));
            break;
        }
        const QString v = args.at(++i);
        if (a == QLatin1String("--quality"))
            q.file = v;
        else if (a == QLatin1String("--element"))
            q.element = v;
        else if (a == QLatin1String("--edge"))
            q.edge = v;
        else if (a == QLatin1String("--mode"))
            q.mode = v;
        else if (a == QLatin1String("--format"))
            q.format = v;
        else if (a == QLatin1String("--columns")) {
            q.columns = v;
            q.columnsGiven = true;
        }
        else {
            bool ok = false;
            q.d = v.toDouble(&ok);
            // !(q.d > 0) also rejects NaN; "0", "-2" and "abc" all fail.
            if (!ok || !(q.d > 0))
                fail(QStringLiteral("--d needs a spacing above 0, got [%1]").arg(v));
        }
    }
    if (q.file.isEmpty())
        fail(QStringLiteral("--quality needs a data file"));
    // An empty mode is allowed and is taken later from the file's header.
    if (!q.mode.isEmpty() && q.mode != QLatin1String("trans") && q.mode != QLatin1String("fluo"))
        fail(QStringLiteral("--mode must be trans or fluo, got [%1]").arg(q.mode));
    if (q.format != QLatin1String("text") && q.format != QLatin1String("json"))
        fail(QStringLiteral("--format must be text or json, got [%1]").arg(q.format));
    // Fails only for --edge without --element; --element alone is accepted.
    if (q.edge.isEmpty() != q.element.isEmpty() && q.element.isEmpty())
        fail(QStringLiteral("--edge goes with --element"));
    return q;
}

QJsonValue number(double v)
{
    // A non-finite value becomes JSON null.
    return std::isfinite(v) ? QJsonValue(v) : QJsonValue();
}

QString shown(double v)
{
    // Non-finite values show as "-".
    return std::isfinite(v) ? fmtG(v) : QStringLiteral("-");
}

} // namespace

bool isQualityCommand(const QStringList &args)
{
    // Matches --quality anywhere, even as the value of another option.
    return args.contains(QStringLiteral("--quality"));
}

int runQualityTool(const QStringList &args, QTextStream &out, QTextStream &err)
{
    // --help anywhere wins before any parsing and exits as good.
    if (args.contains(QStringLiteral("--help"))) {
        out << usage();
        return QualityExitGood;
    }
    const QualityArgs q = parse(args);
    if (!q.error.isEmpty()) {
        err << QStringLiteral("pravix: ") << q.error << '\n' << usage();
        return QualityExitUnreadable;
    }
    // PRAVIX_XRAY_RESOURCE exists for the tests only, as for the window.
    XrayDataBase &db = xrayDataBase();
    // The table is cleared, then loaded from PRAVIX_XRAY_RESOURCE if set, else from the built-in
    // resource.
    db.clear();
    if (!db.tryLoad(qEnvironmentVariable("PRAVIX_XRAY_RESOURCE", QStringLiteral(":XrayDataBase2.txt")))) {
        err << QStringLiteral("pravix: cannot read the element table\n");
        return QualityExitUnreadable;
    }
    // The configuration as the other tools read it: a file named with -c
    // must be there; the default one is read where it is.
    config().readArgs(args);
    // A file named with -c or -config must be readable; the default file is read only when it
    // exists. -root does not make the file named.
    const bool named = config().hasExact(QStringLiteral("-c")) || config().hasExact(QStringLiteral("-config"));
    if (named || QFileInfo::exists(configFilePath())) {
        if (!config().readFile(configFilePath())) {
            err << QStringLiteral("pravix: cannot read configuration %1\n").arg(configFilePath());
            return QualityExitUnreadable;
        }
    }
    const QualitySettings configured = QualitySettings::fromConfig();
    for (const QString &problem : configured.problems) {
        // Problems are warnings, not failures; the DATA_COLUMNS ones are not shown when --columns
        // replaces that setting.
        if (!(q.columnsGiven && problem.startsWith(QLatin1String("DATA_COLUMNS"))))
            err << QStringLiteral("pravix: ") << problem << '\n';
    }
    DataColumns columns = configured.columns;
    if (q.columnsGiven) {
        QString columnError;
        // An empty result means the map could not be parsed, and columnError says why.
        const auto given = DataColumns::parse(q.columns, &columnError);
        if (!given) {
            err << QStringLiteral("pravix: --columns: ") << columnError << '\n';
            return QualityExitUnreadable;
        }
        columns = *given;
    }

    const DataFile file = readDataFile(q.file, columns);
    if (file.status != DataFile::Status::Ok) {
        err << QStringLiteral("pravix: cannot read %1: %2\n").arg(q.file, file.error);
        return QualityExitUnreadable;
    }
    QualitySpec want;
    want.element = q.element;
    want.edge = q.edge;
    want.dSpacing = q.d;
    want.thresholds = configured.thresholds;
    // --mode comes first, then the file's header; any mode other than "fluo", an empty one
    // included, means transmission.
    const QString mode = q.mode.isEmpty() ? file.mode : q.mode;
    want.mode = mode == QLatin1String("fluo") ? MeasureMode::Fluorescence : MeasureMode::Transmission;
    // want.element keeps only what was given on the command line; this local one also falls back
    // to the file's element, to check that one is known.
    const QString element = want.element.isEmpty() ? file.element : want.element;
    if (element.isEmpty()) {
        err << QStringLiteral("pravix: %1 does not name its element: give --element and --edge\n").arg(q.file);
        return QualityExitUnreadable;
    }
    // A number of 0 or below means the element is not in the table.
    if (db.element(element).number <= 0) {
        err << QStringLiteral("pravix: unknown element [%1]\n").arg(element);
        return QualityExitUnreadable;
    }
    // Only a given edge is checked here.
    if (!q.edge.isEmpty() && !db.edgeNames.contains(q.edge)) {
        err << QStringLiteral("pravix: unknown edge [%1] (K, L1, L2 or L3)\n").arg(q.edge);
        return QualityExitUnreadable;
    }
    QualityResult r = analyseSpectrum(file, want);
    r.path = q.file;
    if (r.verdict == QualityVerdict::Unreadable) {
        err << QStringLiteral("pravix: cannot read %1: %2\n").arg(q.file, r.reasons.join(QStringLiteral("; ")));
        return QualityExitUnreadable;
    }

    if (q.format == QLatin1String("json")) {
        QJsonObject o;
        o.insert(QStringLiteral("file"), r.path);
        o.insert(QStringLiteral("element"), r.element);
        o.insert(QStringLiteral("edge"), r.edge);
        o.insert(QStringLiteral("mode"), modeName(r.mode));
        // An edge energy of 0 or below counts as unknown: null in JSON, "-" in text.
        o.insert(QStringLiteral("edgeEnergy"), number(r.edgeEnergy > 0 ? r.edgeEnergy : NAN));
        o.insert(QStringLiteral("points"), r.points);
        o.insert(QStringLiteral("e0"), number(r.e0));
        o.insert(QStringLiteral("e0Shift"), number(r.e0Shift));
        o.insert(QStringLiteral("step"), number(r.step));
        o.insert(QStringLiteral("noise"), number(r.noise));
        o.insert(QStringLiteral("dropouts"), r.dropouts);
        o.insert(QStringLiteral("glitches"), r.glitches);
        o.insert(QStringLiteral("verdict"), verdictName(r.verdict));
        o.insert(QStringLiteral("reasons"), QJsonArray::fromStringList(r.reasons));
        // QJsonObject keeps its keys sorted, so the insertion order above does not set the output
        // order.
        out << QString::fromUtf8(QJsonDocument(o).toJson(QJsonDocument::Indented));
    } else {
        out << QStringLiteral("File:      %1\n").arg(r.path);
        out << QStringLiteral("Edge:      %1 %2 (%3 eV)\n").arg(r.element, r.edge, shown(r.edgeEnergy > 0 ? r.edgeEnergy : NAN));
        out << QStringLiteral("Mode:      %1\n").arg(modeName(r.mode));
        out << QStringLiteral("Points:    %1\n").arg(r.points);
        out << QStringLiteral("E0:        %1 eV (%2 eV from the table's edge)\n").arg(shown(r.e0), shown(r.e0Shift));
        out << QStringLiteral("Step:      %1\n").arg(shown(r.step));
        out << QStringLiteral("Noise:     %1 of the step\n").arg(shown(r.noise));
        out << QStringLiteral("Dropouts:  %1\n").arg(r.dropouts);
        out << QStringLiteral("Glitches:  %1\n").arg(r.glitches);
        out << QStringLiteral("Verdict:   %1\n").arg(verdictName(r.verdict));
        for (const QString &reason : std::as_const(r.reasons))
            out << QStringLiteral("  %1\n").arg(reason);
    }
    out.flush();
    // Any verdict other than Good that gets this far returns the poor exit code.
    return r.verdict == QualityVerdict::Good ? QualityExitGood : QualityExitPoor;
}
