/*
 * Runs the application's --quality mode as a separate process on spectra made with synth and
 * written to a temporary directory, then checks the exit code and the printed report. initTestCase
 * writes every data and configuration file once. exitCodes and json each start the program through
 * pravix and read the Run it returns. Rows that expect exit 0 or 1 look for their text on standard
 * output, and rows that expect exit 2 look on standard error. json checks the fields of the
 * machine-readable report for the dropout file.
 */
#include "synthmu.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

// pravix --quality as a user runs it: a child process without a display.
class tst_QualityCli : public QObject
{
    Q_OBJECT

private:
    // Result of one child run. code stays -1 when the program timed out or did not exit normally,
    // so a row expecting any real exit code fails on it.
    struct Run {
        int code = -1;
        QString out;
        QString err;
    };

    // Starts the application binary with DISPLAY, WAYLAND_DISPLAY and QT_QPA_PLATFORM removed from
    // a copy of the system environment, so --quality has to work without a window system. It waits
    // at most 60 s. On timeout the child is killed and reaped, and a Run with code -1 and empty
    // output is returned. Both streams are read only after the process has ended, and each is
    // decoded as UTF-8.
    static Run pravix(const QStringList &args)
    {
        QProcess p;
        QProcessEnvironment e = QProcessEnvironment::systemEnvironment();
        e.remove(QStringLiteral("DISPLAY"));
        e.remove(QStringLiteral("WAYLAND_DISPLAY"));
        e.remove(QStringLiteral("QT_QPA_PLATFORM"));
        p.setProcessEnvironment(e);
        p.start(QStringLiteral(PRAVIX_APP_BINARY), args);
        Run r;
        if (!p.waitForFinished(60000)) {
            p.kill();
            p.waitForFinished();
            return r;
        }
        // After a crash the exit code carries no meaning, so it is replaced by -1.
        r.code = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
        r.out = QString::fromUtf8(p.readAllStandardOutput());
        r.err = QString::fromUtf8(p.readAllStandardError());
        return r;
    }

    // Writes content into the shared temporary directory and returns the full path. It returns an
    // empty string if the file cannot be opened or the write is short, which callers test with
    // isEmpty. A file of the same name is truncated.
    QString write(const QString &name, const QByteArray &content)
    {
        const QString path = dir.filePath(name);
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly) || f.write(content) != content.size())
            return QString();
        return path;
    }

    // Shared by all tests: files written in initTestCase are read by every data row and by json.
    QTemporaryDir dir;

private slots:
    void initTestCase();
    void exitCodes_data();
    void exitCodes();
    void json();
};

void tst_QualityCli::initTestCase()
{
    QVERIFY(dir.isValid());
    // The default Shape is the good reference. The weak shape changes only step, and the dropout
    // shape adds a window running from 200 to 292 above its e0, which the json test expects to
    // show up as 31 points where I0 fell.
    const synth::Spectrum clean = synth::make(synth::Shape());
    synth::Shape weak;
    weak.step = 0.01;
    synth::Shape dropout;
    dropout.dropFrom = dropout.e0 + 200;
    dropout.dropTo = dropout.e0 + 292;
    QVERIFY(!write(QStringLiteral("clean.dat"), synth::toFile(clean, 3.13551, QStringLiteral("Cu"), QStringLiteral("K"))).isEmpty());
    // The same spectrum as clean.dat but without Cu K in the file, so it passes only when
    // --element and --edge are given, and fails with exit 2 otherwise.
    QVERIFY(!write(QStringLiteral("anonymous.dat"), synth::toFile(clean, 3.13551)).isEmpty());
    QVERIFY(!write(QStringLiteral("weak.dat"), synth::toFile(synth::make(weak), 3.13551, QStringLiteral("Cu"), QStringLiteral("K"))).isEmpty());
    QVERIFY(!write(QStringLiteral("dropout.dat"), synth::toFile(synth::make(dropout), 3.13551, QStringLiteral("Cu"), QStringLiteral("K"))).isEmpty());
    // A file with no numeric table is reported as "cannot read" with exit 2, the same as a file
    // that does not exist.
    QVERIFY(!write(QStringLiteral("junk.dat"), "no numbers here\n").isEmpty());
    // Energy, I0, I1: a layout only a column map reads.
    QByteArray energyTable = "Energy I0 I1\n";
    // Writes one row per point of the clean spectrum: energy with two decimals, then I0 and I1 as
    // whole numbers. Without the map in columns.cfg this layout cannot be read ("energy file
    // without the map").
    for (qsizetype i = 0; i < clean.energy.size(); ++i)
        energyTable += QByteArray::number(clean.energy[i], 'f', 2) + ' ' + QByteArray::number(clean.i0[i], 'f', 0) + ' '
                + QByteArray::number(clean.i1[i], 'f', 0) + '\n';
    QVERIFY(!write(QStringLiteral("energy.dat"), energyTable).isEmpty());
    QVERIFY(!write(QStringLiteral("columns.cfg"), "DATA_COLUMNS energy=1 i0=2 i1=3\n").isEmpty());
    // Stricter step thresholds than the defaults. With -e, the clean spectrum that is otherwise
    // good is flagged "too small" and exits 1.
    QVERIFY(!write(QStringLiteral("strict.cfg"), "QUALITY_MIN_STEP 2\nQUALITY_POOR_STEP 3\n").isEmpty());
}

// Exit 0 means a good verdict, 1 means the file was read and flagged, and 2 means the check could
// not be made from the given file or arguments.
void tst_QualityCli::exitCodes_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("expected");   // in the output (exit 0 or 1) or the error (2)

    // none.dat and none.cfg are never written, so the paths built from them stand for missing
    // files.
    auto file = [this](const char *name) { return dir.filePath(QLatin1String(name)); };
    QTest::addRow("good, element from the header") << QStringList{QStringLiteral("--quality"), file("clean.dat")} << 0
                                                   << "Verdict:   good";
    QTest::addRow("good, element given") << QStringList{QStringLiteral("--quality"), file("anonymous.dat"),
                                                        QStringLiteral("--element"), QStringLiteral("Cu"),
                                                        QStringLiteral("--edge"), QStringLiteral("K")} << 0
                                         << "Edge:      Cu K";
    QTest::addRow("weak") << QStringList{QStringLiteral("--quality"), file("weak.dat")} << 1
                          << "too small (dilute sample?)";
    QTest::addRow("dropout") << QStringList{QStringLiteral("--quality"), file("dropout.dat"), QStringLiteral("--mode"),
                                            QStringLiteral("trans")} << 1 << "I0 fell at 31 points: beam lost?";
    QTest::addRow("wrong element") << QStringList{QStringLiteral("--quality"), file("clean.dat"), QStringLiteral("--element"),
                                                  QStringLiteral("Ni"), QStringLiteral("--edge"), QStringLiteral("K")}
                                   << 1 << "scan does not reach the edge";
    QTest::addRow("missing file") << QStringList{QStringLiteral("--quality"), file("none.dat")} << 2 << "cannot read";
    QTest::addRow("no table") << QStringList{QStringLiteral("--quality"), file("junk.dat")} << 2 << "cannot read";
    QTest::addRow("no element anywhere") << QStringList{QStringLiteral("--quality"), file("anonymous.dat")} << 2
                                         << "does not name its element";
    QTest::addRow("bad mode") << QStringList{QStringLiteral("--quality"), file("clean.dat"), QStringLiteral("--mode"),
                                             QStringLiteral("xes")} << 2 << "--mode must be trans or fluo";
    QTest::addRow("no file") << QStringList{QStringLiteral("--quality")} << 2 << "needs a value";

    // -e and -c FILE, as every tool takes them: the configuration's column
    // map and thresholds; --columns still wins over DATA_COLUMNS.
    const QString quality = QStringLiteral("--quality");
    const QStringList energyFile = {quality, file("energy.dat"), QStringLiteral("--element"), QStringLiteral("Cu"),
                                    QStringLiteral("--edge"), QStringLiteral("K")};
    QTest::addRow("-e") << QStringList{quality, file("clean.dat"), QStringLiteral("-e")} << 0 << "Verdict:   good";
    // -e is accepted both before and after --quality.
    QTest::addRow("-e first") << QStringList{QStringLiteral("-e"), quality, file("clean.dat")} << 0 << "Verdict:   good";
    QTest::addRow("-c DATA_COLUMNS") << energyFile + QStringList{QStringLiteral("-c"), file("columns.cfg")} << 0
                                     << "Verdict:   good";
    QTest::addRow("-config DATA_COLUMNS") << energyFile + QStringList{QStringLiteral("-config"), file("columns.cfg")}
                                          << 0 << "Verdict:   good";
    QTest::addRow("energy file without the map") << energyFile << 2 << "cannot read";
    // clean.dat is read correctly here only if the --columns map is used instead of the
    // DATA_COLUMNS line from columns.cfg.
    QTest::addRow("--columns wins over DATA_COLUMNS")
            << QStringList{quality, file("clean.dat"), QStringLiteral("-c"), file("columns.cfg"),
                           QStringLiteral("--columns"), QStringLiteral("angle=2 time=3 i0=4 i1=5")}
            << 0 << "Verdict:   good";
    QTest::addRow("-c thresholds") << QStringList{quality, file("clean.dat"), QStringLiteral("-c"), file("strict.cfg"),
                                                  QStringLiteral("-e")}
                                   << 1 << "too small (dilute sample?)";
    QTest::addRow("-c missing") << QStringList{quality, file("clean.dat"), QStringLiteral("-c"), file("none.cfg")} << 2
                                << "cannot read configuration";
    QTest::addRow("-c without a file") << QStringList{quality, file("clean.dat"), QStringLiteral("-c")} << 2
                                       << "-c needs a value";
}

// A wrong exit code is reported together with both streams, so the failing row shows what the
// program said.
void tst_QualityCli::exitCodes()
{
    QFETCH(QStringList, args);
    QFETCH(int, code);
    QFETCH(QString, expected);
    const Run r = pravix(args);
    QVERIFY2(r.code == code, qPrintable(QStringLiteral("exit %1\n%2%3").arg(r.code).arg(r.out, r.err)));
    // The stream searched depends on the expected code: standard error for 2, standard output
    // otherwise.
    QVERIFY2((code == 2 ? r.err : r.out).contains(expected), qPrintable(r.out + r.err));
}

void tst_QualityCli::json()
{
    // With --format json the dropout file still exits 1, and standard output must parse as one
    // JSON object.
    const Run r = pravix({QStringLiteral("--quality"), dir.filePath(QStringLiteral("dropout.dat")), QStringLiteral("--format"),
                          QStringLiteral("json")});
    QCOMPARE(r.code, 1);
    QJsonParseError error;
    const QJsonObject o = QJsonDocument::fromJson(r.out.toUtf8(), &error).object();
    QVERIFY2(error.error == QJsonParseError::NoError, qPrintable(r.out));
    QCOMPARE(o.value(QStringLiteral("verdict")).toString(), QStringLiteral("bad"));
    QCOMPARE(o.value(QStringLiteral("dropouts")).toInt(), 31);
    QCOMPARE(o.value(QStringLiteral("element")).toString(), QStringLiteral("Cu"));
    // The step is checked only to within 0.05 of 1.0, not for exact equality.
    QVERIFY(std::fabs(o.value(QStringLiteral("step")).toDouble() - 1.0) < 0.05);
    QVERIFY(o.value(QStringLiteral("reasons")).toArray().contains(QStringLiteral("I0 fell at 31 points: beam lost?")));
}

QTEST_GUILESS_MAIN(tst_QualityCli)
#include "tst_qualitycli.moc"
