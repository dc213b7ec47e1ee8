/*
 * Checks the X-ray quality analysis against spectra whose truth is known: synthmu.h builds them
 * with a chosen edge energy, step and placed faults, analyseSpectrum measures them, and the
 * assertions compare the verdict, the reasons and the measured E0, step, glitches and dropouts
 * with what was built. Other tests give bytes to the 9809 reader and strings to the column-map
 * parser, and write files into temporary folders for checkDataFile, including symbolic links
 * around a data folder. The last tests run a QualityChecker on its own thread through queued
 * "check" calls and read its checked signal with QSignalSpy. QTest runs initTestCase first, so the
 * built-in edge table is loaded before any other test.
 */
#include "datafile.h"
#include "quality.h"
#include "qualitychecker.h"
#include "synthmu.h"
#include "xraydb.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QTimer>

#include <cmath>

class tst_Quality : public QObject
{
    Q_OBJECT

private:
    // Runs the analysis with default thresholds. A test then names only the spectrum, the edge
    // energy, the mode and the label. The expected reasons, such as "edge found 120 eV from Cu K",
    // show the default label in their text.
    static QualityResult analyse(const synth::Spectrum &sp, double edge, MeasureMode mode = MeasureMode::Transmission,
                                 const QString &label = QStringLiteral("Cu K"))
    {
        return analyseSpectrum(sp.energy, sp.i0, sp.i1, sp.time, edge, mode, QualityThresholds(), label);
    }
    // Builds the failure message for QVERIFY2, so a failing row prints its verdict, every measured
    // value and all its reasons.
    static QString describe(const QualityResult &r)
    {
        return QStringLiteral("%1: E0 %2, step %3, noise %4, glitches %5, dropouts %6; %7")
                .arg(verdictName(r.verdict)).arg(r.e0).arg(r.step).arg(r.noise).arg(r.glitches).arg(r.dropouts)
                .arg(r.reasons.join(QStringLiteral("; ")));
    }

private slots:
    void initTestCase();
    void cleanSpectra_data();
    void cleanSpectra();
    void glitchesFound_data();
    void glitchesFound();
    void dropoutsFound();
    void faultsGiveReasons_data();
    void faultsGiveReasons();
    void handWrittenFile();
    void readerTables_data();
    void readerTables();
    void columnMaps_data();
    void columnMaps();
    void filesNotThere();
    void notANumberMakesFileUnreadable_data();
    void notANumberMakesFileUnreadable();
    void linksOutOfDataFolderRefused();
    void fileIntoResult();
    void checkerWaitsForLateFile();
    void checkerReportsMissingFile();
};

void tst_Quality::initTestCase()
{
    QVERIFY2(xrayDataBase().tryLoad(QStringLiteral(":/XrayDataBase2.txt")), "the built-in table must be readable");
    // Accepts either a table value within 0.01 eV of 8984.36029 or any value within 10 eV of 8979,
    // the Cu K energy the synthetic spectra are built around.
    QVERIFY(std::fabs(tableEdgeEnergy(QStringLiteral("Cu"), QStringLiteral("K")) - 8984.36029) < 0.01
            || std::fabs(tableEdgeEnergy(QStringLiteral("Cu"), QStringLiteral("K")) - 8979) < 10);
}

void tst_Quality::cleanSpectra_data()
{
    // edge is the energy handed to the analysis and used as the scan reference e0Scan, while
    // trueE0 places the jump. Rows where the two differ show that E0 comes from the data: Fe K is
    // built 1.5 eV below its edge, inside the 2 eV tolerance.
    QTest::addColumn<double>("edge");     // the table's edge the scan is built around
    QTest::addColumn<double>("trueE0");
    QTest::addColumn<double>("step");
    QTest::addColumn<bool>("fluo");
    QTest::addColumn<double>("to");       // end of the scan past the edge
    QTest::addColumn<unsigned>("seed");
    QTest::addColumn<double>("exafs");

    QTest::addRow("Cu K, step 1") << 8979.0 << 8979.0 << 1.0 << false << 800.0 << 1u << 0.08;
    QTest::addRow("Cu K shifted 4 eV, step 2") << 8979.0 << 8983.0 << 2.0 << false << 800.0 << 2u << 0.08;
    QTest::addRow("Fe K, step 0.3") << 7112.0 << 7110.5 << 0.3 << false << 800.0 << 3u << 0.08;
    QTest::addRow("Pb L3, step 0.5") << 13035.0 << 13035.0 << 0.5 << false << 800.0 << 4u << 0.08;
    // With to = 100 the coarse region after the edge runs from +50 to +98 in 3 eV steps, 17
    // points. exafs 0 leaves the post-edge without wiggles.
    QTest::addRow("XANES scan to E0+100, no wiggles") << 8979.0 << 8979.0 << 1.0 << false << 100.0 << 5u << 0.0;
    // Fluorescence rows have a step of only 0.05, because the synthetic If signal is
    // n0·μ·fluoScale and not a transmission ratio.
    QTest::addRow("fluorescence") << 9659.0 << 9660.0 << 0.05 << true << 800.0 << 6u << 0.08;
    QTest::addRow("fluorescence, another seed") << 9659.0 << 9658.0 << 0.05 << true << 800.0 << 7u << 0.08;
}

void tst_Quality::cleanSpectra()
{
    QFETCH(double, edge);
    QFETCH(double, trueE0);
    QFETCH(double, step);
    QFETCH(bool, fluo);
    QFETCH(double, to);
    QFETCH(unsigned, seed);
    QFETCH(double, exafs);
    synth::Shape s;
    s.exafs = exafs;
    s.e0Scan = edge;
    s.e0 = trueE0;
    s.step = step;
    s.to = to;
    s.seed = seed;
    // With preLevel 0.01 and no slope, the fluorescence background starts small and flat. The
    // transmission default of 1.0 would put a large offset under a step of 0.05.
    if (fluo) {
        s.fluo = true;
        s.preLevel = 0.01;
        s.preSlope = 0;
    }
    const QualityResult r = analyse(synth::make(s), edge, fluo ? MeasureMode::Fluorescence : MeasureMode::Transmission);
    // A clean spectrum must be Good with no reason at all. Its step must be within 3 % (for the
    // 0.3 Fe K row, 0.3 ± 0.009) and its E0 within 2 eV of the truth.
    QVERIFY2(r.verdict == QualityVerdict::Good && r.reasons.isEmpty(), qPrintable(describe(r)));
    QVERIFY2(std::fabs(r.step - step) <= 0.03 * step, qPrintable(describe(r)));
    QVERIFY2(std::fabs(r.e0 - trueE0) <= 2, qPrintable(describe(r)));
    QCOMPARE(r.glitches, 0);
    QCOMPARE(r.dropouts, 0);
    // Each curve in the result holds one value per energy point, so plots can share the energy
    // axis.
    QCOMPARE(r.normalized.size(), r.energy.size());
    QCOMPARE(r.preLine.size(), r.energy.size());
    QCOMPARE(r.postCurve.size(), r.energy.size());
    // Normalised, the spectrum sits at 0 before the edge and near 1 after it.
    QVERIFY(std::fabs(r.normalized.constFirst()) < 0.05);
}

void tst_Quality::glitchesFound_data()
{
    QTest::addColumn<unsigned>("seed");
    // Five rows, seeds 11 to 15. Each seed sets both the counting noise inside make and where the
    // glitches fall.
    for (unsigned seed = 11; seed < 16; ++seed)
        QTest::addRow("seed %u", seed) << seed;
}

void tst_Quality::glitchesFound()
{
    QFETCH(unsigned, seed);
    synth::Shape s;
    s.seed = seed;
    // Ten glitches of a few percent of the step, away from the edge, some in the fine region.
    std::mt19937 rng(seed);
    // This generator is separate from the one inside make, so placing the glitches does not shift
    // the noise sequence.
    std::uniform_real_distribution<double> where(0, 1);
    // A glitch is one point: they lie apart, 15 eV or more (two in the fine steps after the edge).
    s.glitchAt = {s.e0 + 32 + 5 * where(rng), s.e0 + 42 + 5 * where(rng)};
    // The loop puts three glitches into the coarse pre-edge region (-190 to -40 eV) and five past
    // +60 eV. It draws again whenever a candidate lies within 15 eV of a glitch already placed, so
    // the number of draws depends on the seed.
    while (s.glitchAt.size() < 10) {
        const double e = s.e0 + (s.glitchAt.size() < 5 ? -190 + 150 * where(rng) : 60 + 730 * where(rng));
        bool apart = true;
        for (double g : std::as_const(s.glitchAt))
            apart = apart && std::fabs(g - e) >= 15;
        if (apart)
            s.glitchAt.append(e);
    }
    // 0.05 is 5 % of the default step of 1.0.
    s.glitchSize = 0.05;
    const synth::Spectrum sp = synth::make(s);
    // make records each point hit by a glitch only once, so ten indexes prove that no two glitches
    // snapped to the same point.
    QCOMPARE(sp.glitchIndexes.size(), 10);
    const QualityResult r = analyse(sp, 8979);
    // The check tolerates one miss and one false glitch: at least 9 of the 10 must be found, and
    // at most one reported glitch may be extra.
    int found = 0;
    for (int g : sp.glitchIndexes)
        found += r.glitchPoints.contains(g) ? 1 : 0;
    // Each miss is listed with its energy relative to the edge, so a failure shows which region
    // lost it.
    QString missed;
    for (int g : sp.glitchIndexes) {
        if (!r.glitchPoints.contains(g))
            missed += QStringLiteral(" %1 (%2 eV)").arg(g).arg(sp.energy[g] - 8979);
    }
    QVERIFY2(found >= 9, qPrintable(QStringLiteral("%1 of 10 found, missed%2; %3").arg(found).arg(missed, describe(r))));
    QVERIFY2(r.glitches - found <= 1, qPrintable(describe(r)));
    // Ten glitches lower the verdict only to Poor, and the reason must carry the reported count.
    QCOMPARE(r.verdict, QualityVerdict::Poor);
    QVERIFY2(r.reasons.contains(QStringLiteral("%1 glitches: monochromator?").arg(r.glitches)), qPrintable(describe(r)));
    // The step stays within its tolerance: the glitches are left out of the fits.
    QVERIFY2(std::fabs(r.step - 1.0) <= 0.03, qPrintable(describe(r)));
}

void tst_Quality::dropoutsFound()
{
    synth::Shape s;
    // The coarse points lie at +50 + 3n eV. From +200 (n = 50) to +290 (n = 80) that is 31 points,
    // and +292 only keeps +290 inside the range.
    s.dropFrom = s.e0 + 200;
    s.dropTo = s.e0 + 292;   // 31 points of 3 eV
    const synth::Spectrum sp = synth::make(s);
    QCOMPARE(sp.dropIndexes.size(), 31);
    const QualityResult r = analyse(sp, 8979);
    // The reported dropout indexes must equal those make recorded, one for one.
    QCOMPARE(r.dropouts, 31);
    QCOMPARE(r.dropoutPoints, sp.dropIndexes);
    QCOMPARE(r.verdict, QualityVerdict::Bad);
    QVERIFY2(r.reasons.contains(QStringLiteral("I0 fell at 31 points: beam lost?")), qPrintable(describe(r)));
    // Longer counting times on some points are no dropout: the rate is compared.
    synth::Spectrum slow = synth::make(synth::Shape());
    for (qsizetype i = 0; i < slow.time.size(); i += 2) {
        slow.time[i] = 0.25;
        slow.i0[i] *= 0.25;
        slow.i1[i] *= 0.25;
    }
    QCOMPARE(analyse(slow, 8979).dropouts, 0);
}

void tst_Quality::faultsGiveReasons_data()
{
    QTest::addColumn<double>("trueE0");
    QTest::addColumn<double>("step");
    QTest::addColumn<double>("i0Rate");
    QTest::addColumn<QString>("verdict");
    QTest::addColumn<QString>("reason");   // a pattern; the reason must match it whole

    // weak has a step of 0.004 and must be Bad. thin has a step of 0.1 and only Poor; its pattern
    // accepts a printed step from 0.09… to 0.119…. At 1e8 counts per point the relative counting
    // noise is 1e-4.
    QTest::addRow("weak") << 8979.0 << 0.004 << 1e6 << "bad" << "edge step [-0-9.e]+: too small \\(dilute sample\\?\\)";
    QTest::addRow("thin") << 8979.0 << 0.1 << 1e8 << "poor" << "edge step 0\\.(09[0-9]*|1[01][0-9]*): too small \\(dilute sample\\?\\)";
    // All spectra are analysed as Cu K at 8979 eV, so these rows put the jump 120, 400 and 30 eV
    // away. The patterns allow 1 eV either way in the printed distance.
    QTest::addRow("edge 120 eV away") << 9099.0 << 1.0 << 1e6 << "bad" << "edge found 1(19|20|21) eV from Cu K: wrong element or edge\\?";
    QTest::addRow("edge 400 eV away") << 9379.0 << 1.0 << 1e6 << "bad" << "edge found (399|40[01]) eV from Cu K: wrong element or edge\\?";
    QTest::addRow("edge 30 eV away") << 9009.0 << 1.0 << 1e6 << "bad" << "edge found (29|30|31) eV from Cu K: wrong element or edge\\?";
    // 300 I0 counts per point give a relative noise of 1/√300, about 5.8 %, against 0.1 % at the
    // default 1e6.
    QTest::addRow("noisy") << 8979.0 << 1.0 << 300.0 << "bad" << "noise [0-9.]+ of the edge step: noisy";
}

void tst_Quality::faultsGiveReasons()
{
    QFETCH(double, trueE0);
    QFETCH(double, step);
    QFETCH(double, i0Rate);
    QFETCH(QString, verdict);
    QFETCH(QString, reason);
    synth::Shape s;
    s.e0 = trueE0;
    s.step = step;
    s.i0Rate = i0Rate;
    const QualityResult r = analyse(synth::make(s), 8979);
    QVERIFY2(verdictName(r.verdict) == verdict, qPrintable(describe(r)));
    // The anchored pattern must match the whole reason, not just a part of it.
    const QRegularExpression re(QRegularExpression::anchoredPattern(reason));
    bool found = false;
    for (const QString &got : r.reasons)
        found = found || re.match(got).hasMatch();
    QVERIFY2(found, qPrintable(describe(r)));
    // A spectrum of another edge is not also called dilute.
    if (reason.startsWith(QLatin1String("edge found"))) {
        for (const QString &got : r.reasons)
            QVERIFY2(!got.startsWith(QLatin1String("edge step")), qPrintable(describe(r)));
    }
}

void tst_Quality::handWrittenFile()
{
    // PRAVIX_SOURCE_DIR is joined with the literal at compile time. The fixture is a 12-point Cu K
    // file.
    const DataFile f = readDataFile(QStringLiteral(PRAVIX_SOURCE_DIR "/tests/xray/fixtures/cu-k-9809.dat"));
    QCOMPARE(f.status, DataFile::Status::Ok);
    QCOMPARE(f.points(), 12);
    QCOMPARE(f.dSpacing, 3.13551);
    QCOMPARE(f.element, QStringLiteral("Cu"));
    QCOMPARE(f.edge, QStringLiteral("K"));
    QCOMPARE(f.mode, QStringLiteral("trans"));
    // The exact value comes from the second column, Angle(o), which the default layout angle=2
    // selects.
    QCOMPARE(f.angle.constFirst(), 12.90001);   // the observed angle
    QCOMPARE(f.time.constFirst(), 1.0);
    QCOMPARE(f.i0.constFirst(), 998312.0);
    QCOMPARE(f.i1.constLast(), 102908.0);
    // The reader keeps angles only; energies are left for the analysis to compute from them with
    // the spacing.
    QVERIFY(f.energy.isEmpty());
    // The angles give the energies of the header's blocks.
    QVERIFY(std::fabs(angleToEV(f.angle.constFirst(), f.dSpacing) - 8856) < 1);
    QVERIFY(std::fabs(angleToEV(f.angle.constLast(), f.dSpacing) - 9099) < 1);

    // The spec names no element, yet the result reports Cu K, so element and edge are taken from
    // the file's header. The tolerances are wide because there are only 12 points.
    QualitySpec want;
    const QualityResult r = analyseSpectrum(f, want);
    QCOMPARE(r.element, QStringLiteral("Cu"));
    QCOMPARE(r.edge, QStringLiteral("K"));
    QCOMPARE(r.points, 12);
    QVERIFY2(std::fabs(r.e0 - 8979) < 10, qPrintable(describe(r)));
    QVERIFY2(r.step > 0.8 && r.step < 1.6, qPrintable(describe(r)));
}

void tst_Quality::readerTables_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<int>("points");
    QTest::addColumn<double>("firstAngle");
    QTest::addColumn<double>("d");

    // Twelve rows of five columns: two equal angles falling from 13.00 by 0.01, time 1, I0 1000
    // and I1 500.
    QByteArray rows;
    for (int i = 0; i < 12; ++i)
        rows += QByteArray::number(13.0 - i * 0.01) + ' ' + QByteArray::number(13.0 - i * 0.01) + " 1 1000 500\n";
    QTest::addRow("bare table") << rows << 12 << 13.0 << 0.0;
    // The two five-number lines after the header must not be taken for the table. "D = 1.6375 A"
    // gives the spacing.
    QTest::addRow("header with a short numeric table first")
            << QByteArray("9809\nD = 1.6375 A\n1 2 3 4 5\n6 7 8 9 10\nAngle T I0 I1\n") + rows << 12 << 13.0 << 1.6375;
    QTest::addRow("CRLF, tabs and a trailer")
            << QByteArray(rows).replace(' ', '\t').replace("\n", "\r\n") + "end of scan\n1 2\n" << 12 << 13.0 << 0.0;
    // The last line has four fields and no newline, so it is not counted and 12 points remain.
    QTest::addRow("a line cut short ends the table") << rows + "12.5 12.5 1 10" << 12 << 13.0 << 0.0;
    // "ID= 5" must not be read as a D= spacing, so d stays 0.
    QTest::addRow("ID= is no spacing") << "ID= 5\n" + rows << 12 << 13.0 << 0.0;
    QTest::addRow("no table") << QByteArray("9809\nnothing here\n1 2 3\n") << -1 << 0.0 << 0.0;
    QTest::addRow("too few columns") << QByteArray("1 2 3\n4 5 6\n7 8 9\n") << -1 << 0.0 << 0.0;
    QTest::addRow("empty") << QByteArray() << -1 << 0.0 << 0.0;
    // The size is given explicitly because the data begins with a NUL byte, where the plain char*
    // constructor would stop.
    QTest::addRow("binary") << QByteArray("\x00\x01\xff\xfe 1 2 3 4 5\n", 16) << -1 << 0.0 << 0.0;
    QTest::addRow("nan and inf are no numbers") << QByteArray("1 2 3 nan 5\n1 2 3 inf 5\n") << -1 << 0.0 << 0.0;
}

void tst_Quality::readerTables()
{
    QFETCH(QByteArray, content);
    QFETCH(int, points);
    QFETCH(double, firstAngle);
    QFETCH(double, d);
    // Parses bytes directly, without any file on disk.
    const DataFile f = parseDataFile(content);
    // A negative point count marks rows that must be Unreadable with an error text.
    if (points < 0) {
        QCOMPARE(f.status, DataFile::Status::Unreadable);
        QVERIFY(!f.error.isEmpty());
        return;
    }
    QCOMPARE(f.status, DataFile::Status::Ok);
    QCOMPARE(f.points(), points);
    QCOMPARE(f.angle.constFirst(), firstAngle);
    QCOMPARE(f.dSpacing, d);
}

void tst_Quality::columnMaps_data()
{
    QTest::addColumn<QString>("map");
    QTest::addColumn<bool>("valid");
    QTest::addColumn<QString>("normal");

    // Normal forms are lower case and space separated, and "if" is stored as i1. Column numbers
    // start at 1, so column 0 is rejected.
    QTest::addRow("empty is the 9809 layout") << "" << true << "angle=2 time=3 i0=4 i1=5";
    QTest::addRow("energy layout") << "energy=1, i0=2, if=3" << true << "energy=1 i0=2 i1=3";
    QTest::addRow("upper case names") << "ANGLE=1 I0=2 I1=3" << true << "angle=1 i0=2 i1=3";
    QTest::addRow("no I0") << "angle=1 i1=3" << false << "";
    QTest::addRow("no abscissa") << "i0=1 i1=2" << false << "";
    QTest::addRow("column 0") << "angle=0 i0=1 i1=2" << false << "";
    QTest::addRow("unknown name") << "angle=1 i0=2 i2=3" << false << "";
    QTest::addRow("no equals sign") << "angle 1" << false << "";
}

void tst_Quality::columnMaps()
{
    QFETCH(QString, map);
    QFETCH(bool, valid);
    QFETCH(QString, normal);
    QString error;
    const auto c = DataColumns::parse(map, &error);
    QCOMPARE(c.has_value(), valid);
    if (!valid) {
        QVERIFY(!error.isEmpty());
        return;
    }
    QCOMPARE(c->toString(), normal);
    // The normal form must parse back into columns equal to the first parse.
    QCOMPARE(DataColumns::parse(c->toString()).value(), *c);
}

void tst_Quality::filesNotThere()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QualitySpec want;
    want.element = QStringLiteral("Cu");
    want.edge = QStringLiteral("K");
    // A path that does not exist is Missing, and counts as a file problem.
    QualityResult r = checkDataFile(dir.filePath(QStringLiteral("none.dat")), want);
    QCOMPARE(r.verdict, QualityVerdict::Missing);
    QVERIFY(r.fileProblem());
    // A folder exists but cannot be read as data, so it is Unreadable instead.
    r = checkDataFile(dir.path(), want);
    QCOMPARE(r.verdict, QualityVerdict::Unreadable);
    QVERIFY(synth::make(synth::Shape()).energy.size() > 10);
    QFile junk(dir.filePath(QStringLiteral("junk.dat")));
    QVERIFY(junk.open(QIODevice::WriteOnly));
    junk.write("this is no data file\n");
    junk.close();
    // The result also echoes the path it was given.
    r = checkDataFile(junk.fileName(), want);
    QCOMPARE(r.verdict, QualityVerdict::Unreadable);
    QCOMPARE(r.path, junk.fileName());
    QVERIFY(!r.reasons.isEmpty());
}

// A NaN or infinity in the table is a broken file: unreadable at its line,
// never a scan that ends early (which would be "bad" and measured again).
void tst_Quality::notANumberMakesFileUnreadable_data()
{
    QTest::addColumn<QByteArray>("word");
    QTest::addColumn<int>("row");       // of the table, from 0

    // Each word replaces the fifth field, I1, on one table row. Row -1 is the last line of the
    // file.
    QTest::addRow("nan in I1 mid-scan") << QByteArray("nan") << 200;
    QTest::addRow("-nan as glibc prints it") << QByteArray("-nan") << 5;
    QTest::addRow("inf") << QByteArray("inf") << 300;
    QTest::addRow("-Infinity") << QByteArray("-Infinity") << 100;
    QTest::addRow("NaN with payload") << QByteArray("nan(0x8)") << 250;
    QTest::addRow("first row") << QByteArray("NaN") << 0;
    QTest::addRow("last row") << QByteArray("INF") << -1;
}

void tst_Quality::notANumberMakesFileUnreadable()
{
    QFETCH(QByteArray, word);
    QFETCH(int, row);
    QList<QByteArray> lines = synth::toFile(synth::make(synth::Shape()), 3.13551, QStringLiteral("Cu"),
                                            QStringLiteral("K"))
                                      .split('\n');
    // Dropping the empty piece keeps lines.size() - 1 on the last table row.
    lines.removeLast();   // the empty piece after the last newline
    const qsizetype firstRow = lines.indexOf("    Angle(c)   Angle(o)    Time/s    I0    I1") + 1;
    QVERIFY(firstRow > 0);
    const qsizetype at = row < 0 ? lines.size() - 1 : firstRow + row;
    // simplified() turns each run of spaces into one, so the split yields exactly five fields.
    QList<QByteArray> fields = lines.at(at).simplified().split(' ');
    QCOMPARE(fields.size(), 5);
    fields[4] = word;
    lines[at] = fields.join("  ");

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("broken.dat"));
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(lines.join('\n') + '\n');
    f.close();
    QualitySpec want;
    want.element = QStringLiteral("Cu");
    want.edge = QStringLiteral("K");
    const QualityResult r = checkDataFile(path, want);
    QVERIFY2(r.verdict == QualityVerdict::Unreadable, qPrintable(describe(r)));
    QCOMPARE(r.reasons, QStringList{QStringLiteral("not a number at line %1").arg(at + 1)});
}

// Only files inside the data folder are read: a link that leads out of it,
// the file's own or a folder's on the way, is refused; one that stays inside is read.
void tst_Quality::linksOutOfDataFolderRefused()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    // data/real.dat lies inside the folder and outside/cu.dat outside it. The links reach outside
    // by an absolute path, by a relative path and through a linked folder (sub), while in.dat
    // points back inside.
    const QString data = dir.filePath(QStringLiteral("data"));
    const QString outside = dir.filePath(QStringLiteral("outside"));
    QVERIFY(QDir().mkpath(data) && QDir().mkpath(outside));
    const QByteArray good = synth::toFile(synth::make(synth::Shape()), 3.13551, QStringLiteral("Cu"), QStringLiteral("K"));
    for (const QString &path : {outside + QStringLiteral("/cu.dat"), data + QStringLiteral("/real.dat")}) {
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(good);
    }
    QVERIFY(QFile::link(outside + QStringLiteral("/cu.dat"), data + QStringLiteral("/out.dat")));
    QVERIFY(QFile::link(QStringLiteral("../outside/cu.dat"), data + QStringLiteral("/relative.dat")));
    QVERIFY(QFile::link(outside, data + QStringLiteral("/sub")));
    QVERIFY(QFile::link(data + QStringLiteral("/real.dat"), data + QStringLiteral("/in.dat")));
    // A neighbour whose name begins with the folder's is still outside it.
    QVERIFY(QDir().mkpath(data + QStringLiteral("2")));
    QVERIFY(QFile::copy(data + QStringLiteral("/real.dat"), data + QStringLiteral("2/cu.dat")));
    QVERIFY(QFile::link(data + QStringLiteral("2/cu.dat"), data + QStringLiteral("/near.dat")));

    QualitySpec want;
    want.element = QStringLiteral("Cu");
    want.edge = QStringLiteral("K");
    // "../outside/cu.dat" is no link at all: the path itself climbs out through "..".
    for (const char *name : {"out.dat", "relative.dat", "sub/cu.dat", "near.dat", "../outside/cu.dat"}) {
        // The fourth argument gives the folder the file must stay inside, and the reason is the
        // fixed text "outside DATA_DIR".
        const QualityResult r = checkDataFile(data + QLatin1Char('/') + QLatin1String(name), want, DataColumns(), data);
        QVERIFY2(r.verdict == QualityVerdict::Unreadable, name);
        QCOMPARE(r.reasons, QStringList{QStringLiteral("outside DATA_DIR")});
    }
    for (const char *name : {"real.dat", "in.dat"}) {
        const QualityResult r = checkDataFile(data + QLatin1Char('/') + QLatin1String(name), want, DataColumns(), data);
        QVERIFY2(r.verdict == QualityVerdict::Good, qPrintable(QLatin1String(name) + QLatin1String(": ") + describe(r)));
    }
    // Without a folder (a file the operator names) the link is followed.
    QCOMPARE(checkDataFile(data + QStringLiteral("/out.dat"), want).verdict, QualityVerdict::Good);

    // The checker of a run: a named file, and the newest file of the folder.
    QThread thread;
    // The checker lives on the worker thread. Connecting finished to deleteLater frees it once
    // that thread's loop has ended.
    auto *checker = new QualityChecker;
    checker->setPollInterval(20);
    checker->moveToThread(&thread);
    connect(&thread, &QThread::finished, checker, &QObject::deleteLater);
    thread.start();
    QSignalSpy spy(checker, &QualityChecker::checked);
    QualityJob job;
    job.element = QStringLiteral("Cu");
    job.edge = QStringLiteral("K");
    job.waitSeconds = 0.1;
    // The checker enforces the same folder limit when the job gives the folder in within.
    job.within = data;
    job.path = data + QStringLiteral("/out.dat");
    // The queued call copies the job across threads through Qt's meta-type system, so check runs
    // on the worker thread.
    QMetaObject::invokeMethod(checker, "check", Qt::QueuedConnection, Q_ARG(QualityJob, job));
    QTRY_COMPARE_WITH_TIMEOUT(spy.count(), 1, 10000);
    // Argument 0 of checked is the job and argument 1 is the result.
    QCOMPARE(spy.at(0).at(1).value<QualityResult>().reasons, QStringList{QStringLiteral("outside DATA_DIR")});
    thread.quit();
    QVERIFY(thread.wait(5000));
}

void tst_Quality::fileIntoResult()
{
    // A synthetic spectrum written as a 9809 file is read and analysed like the arrays.
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const synth::Spectrum sp = synth::make(synth::Shape());
    const QString path = dir.filePath(QStringLiteral("cu.dat"));
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(synth::toFile(sp, 3.13551, QStringLiteral("Cu"), QStringLiteral("K")));
    f.close();
    QualitySpec want;
    want.dSpacing = 1.0;   // the file's own spacing wins
    const QualityResult r = checkDataFile(path, want);
    QVERIFY2(r.verdict == QualityVerdict::Good, qPrintable(describe(r)));
    QCOMPARE(r.dSpacing, 3.13551);
    QCOMPARE(r.element, QStringLiteral("Cu"));
    QCOMPARE(r.points, int(sp.energy.size()));
    QVERIFY(std::fabs(r.step - 1.0) <= 0.03);
}

void tst_Quality::checkerWaitsForLateFile()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QThread thread;
    auto *checker = new QualityChecker;
    // At a 50 ms poll interval, the 300 ms wait below covers about six polls of the empty file.
    checker->setPollInterval(50);
    checker->moveToThread(&thread);
    connect(&thread, &QThread::finished, checker, &QObject::deleteLater);
    thread.start();
    QSignalSpy spy(checker, &QualityChecker::checked);

    QualityJob job;
    job.entryId = 7;
    job.attempt = 2;
    job.path = dir.filePath(QStringLiteral("late.dat"));
    job.element = QStringLiteral("Cu");
    job.edge = QStringLiteral("K");
    job.dSpacing = 3.13551;
    // 30 s gives the late write ample time before the checker would report Missing.
    job.waitSeconds = 30;
    QMetaObject::invokeMethod(checker, "check", Qt::QueuedConnection, Q_ARG(QualityJob, job));

    // The measurement program creates the file empty at the scan's start; an
    // empty file is not taken for a finished one.
    QFile f(job.path);
    // Opening the file for writing creates it with no content.
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.flush();
    QTest::qWait(300);   // proves that nothing is reported meanwhile
    QCOMPARE(spy.count(), 0);
    // The file has no Element line. The job supplies Cu K and the spacing instead.
    const QByteArray content = synth::toFile(synth::make(synth::Shape()), 3.13551);
    QCOMPARE(f.write(content), content.size());
    f.close();

    QTRY_COMPARE_WITH_TIMEOUT(spy.count(), 1, 10000);
    QCOMPARE(spy.count(), 1);
    // The job comes back with its entryId and attempt, so a receiver can match the result to the
    // scan it belongs to.
    const auto job2 = spy.at(0).at(0).value<QualityJob>();
    const auto r = spy.at(0).at(1).value<QualityResult>();
    QCOMPARE(job2.entryId, 7);
    QCOMPARE(job2.attempt, 2);
    QVERIFY2(r.verdict == QualityVerdict::Good, qPrintable(describe(r)));
    QCOMPARE(r.points, int(synth::make(synth::Shape()).energy.size()));
    thread.quit();
    QVERIFY(thread.wait(5000));
}

void tst_Quality::checkerReportsMissingFile()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QThread thread;
    auto *checker = new QualityChecker;
    checker->setPollInterval(20);
    checker->moveToThread(&thread);
    connect(&thread, &QThread::finished, checker, &QObject::deleteLater);
    thread.start();
    QSignalSpy spy(checker, &QualityChecker::checked);

    QualityJob job;
    job.entryId = 3;
    job.path = dir.filePath(QStringLiteral("never.dat"));
    job.element = QStringLiteral("Fe");
    job.edge = QStringLiteral("K");
    // At a 20 ms poll interval, 0.3 s is about fifteen polls. The reason prints the wait as "0.3
    // s" followed by the path.
    job.waitSeconds = 0.3;
    QMetaObject::invokeMethod(checker, "check", Qt::QueuedConnection, Q_ARG(QualityJob, job));
    QTRY_COMPARE_WITH_TIMEOUT(spy.count(), 1, 10000);
    const auto r = spy.at(0).at(1).value<QualityResult>();
    QCOMPARE(r.verdict, QualityVerdict::Missing);
    QCOMPARE(r.reasons, QStringList{QStringLiteral("data file did not appear within 0.3 s: %1").arg(job.path)});
    QCOMPARE(spy.at(0).at(0).value<QualityJob>().entryId, 3);

    // A job without a file name is answered at once.
    job.path.clear();
    // An empty path cannot be waited for, and the result carries the reason "no data file name".
    QMetaObject::invokeMethod(checker, "check", Qt::QueuedConnection, Q_ARG(QualityJob, job));
    // Answered on the worker thread, perhaps before a wait would begin.
    QTRY_COMPARE_WITH_TIMEOUT(spy.count(), 2, 10000);
    QCOMPARE(spy.at(1).at(1).value<QualityResult>().reasons, QStringList{QStringLiteral("no data file name")});
    thread.quit();
    QVERIFY(thread.wait(5000));
}

// QTEST_GUILESS_MAIN creates a QCoreApplication, whose event loop the queued calls and QTRY waits
// need. The moc output is included because the Q_OBJECT class is defined in this .cpp file.
QTEST_GUILESS_MAIN(tst_Quality)
#include "tst_quality.moc"
