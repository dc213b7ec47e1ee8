#include "units.h"

#include <QTest>

#include <cmath>

// Energy/unit conversions, the unit table and the number format used for
// every real number the program shows, writes or sends.
class tst_Units : public QObject
{
    Q_OBJECT

private slots:
    void toRealReadsAsToDouble_data();
    void toRealReadsAsToDouble();
    void fmtGIsPrintfG_data();
    void fmtGIsPrintfG();
    void init();
    void constants();
    void unitTable();
    void keV2any_data();
    void keV2any();
    void roundTrip_data();
    void roundTrip();
    void setDChangesAngles();
    void fmtG_data();
    void fmtG();

private:
    // Shared by all slots; the tests change only its spacing, through setD, and init restores it.
    Units u;
};

void tst_Units::init()
{
    u.setD(3.13553);
}

// qFuzzyCompare on doubles allows a relative difference of about 1e-12, and the failure message
// prints 17 digits so the actual value can be read off.
void tst_Units::constants()
{
    QVERIFY2(qFuzzyCompare(u.h, 6.6260754426652935e-34), qPrintable(QString::number(u.h, 'g', 17)));
    QVERIFY2(qFuzzyCompare(u.hcEV, 12398.424360742056), qPrintable(QString::number(u.hcEV, 'g', 17)));
    QVERIFY2(qFuzzyCompare(u.hcKeV, 12.398424360742055), qPrintable(QString::number(u.hcKeV, 'g', 17)));
    QVERIFY2(qFuzzyCompare(u.hbar2m2EV, 3.809986606798852),
             qPrintable(QString::number(u.hbar2m2EV, 'g', 17)));
    // units() is a separate instance from u; this checks that it also holds the spacing 3.13553.
    QCOMPARE(units().d, 3.13553);
}

void tst_Units::unitTable()
{
    const char *names[] = {"eV", "keV", "A", "deg"};
    const char *forms[] = {"% 8.2f", "% 8.5f", "% 8.5f", "% 8.5f"};
    // Entries are indexed by unit code 0 to 3, the same codes keV2any takes. QCOMPARE on const
    // char* compares string contents, not pointers.
    for (int i = 0; i < 4; ++i) {
        QCOMPARE(unitNames[i].name, names[i]);
        QCOMPARE(unitNames[i].form, forms[i]);
    }
    // The space flag plus width 8 pads "8979.00", which is seven characters, to " 8979.00".
    QCOMPARE(QString::asprintf(unitNames[UnitEV].form, 8979.0), QStringLiteral(" 8979.00"));
}

void tst_Units::keV2any_data()
{
    QTest::addColumn<int>("unit");
    QTest::addColumn<double>("keV");
    QTest::addColumn<double>("expected");
    QTest::addColumn<double>("tolerance");

    // eV is keV times 1000: 8.98436029 gives 8984.36029.
    QTest::addRow("Cu K in eV") << int(UnitEV) << 8.98436029 << 8984.36029 << 1e-9;
    QTest::addRow("Cu K in keV") << int(UnitKeV) << 8.98436029 << 8.98436029 << 0.0;
    // 12.3984 / 8.98436 is about 1.380 Å, and the loose tolerance accepts the two-decimal value.
    QTest::addRow("Cu K in A") << int(UnitA) << 8.98436029 << 1.38 << 0.005;
    // The expected 12.71 matches asin(1.38 / (2 × 3.13553)) = asin(0.220).
    QTest::addRow("Cu K in deg") << int(UnitDeg) << 8.98436029 << 12.71 << 0.005;
    // 1.5 keV corresponds to about 8.27 Å, longer than 2d = 6.27 Å, so no angle exists and -1 is
    // returned as a marker.
    QTest::addRow("below crystal reach") << int(UnitDeg) << 1.5 << -1.0 << 0.0;
    // Codes outside 0 to 3 give 0 instead of failing.
    QTest::addRow("unknown code") << 4 << 8.98436029 << 0.0 << 0.0;
    QTest::addRow("negative code") << -1 << 8.98436029 << 0.0 << 0.0;
}

void tst_Units::keV2any()
{
    QFETCH(int, unit);
    QFETCH(double, keV);
    QFETCH(double, expected);
    QFETCH(double, tolerance);
    const double got = u.keV2any(unit, keV);
    QVERIFY2(std::fabs(got - expected) <= tolerance,
             qPrintable(QStringLiteral("got %1, expected %2").arg(got, 0, 'g', 12).arg(expected)));
}

void tst_Units::roundTrip_data()
{
    QTest::addColumn<int>("unit");
    QTest::addColumn<double>("keV");

    // 3 energies × 4 units make 12 rows, each named by unit name and energy.
    for (double keV : {4.5, 8.98436029, 24.35}) {
        for (int unit : {UnitEV, UnitKeV, UnitA, UnitDeg})
            QTest::addRow("%s %g", unitNames[unit].name, keV) << unit << keV;
    }
}

void tst_Units::roundTrip()
{
    QFETCH(int, unit);
    QFETCH(double, keV);
    const double value = u.keV2any(unit, keV);
    const double back = u.any2keV(unit, value);
    // The relative bound 1e-12 × keV leaves room for rounding on the division and trigonometric
    // paths.
    QVERIFY2(std::fabs(back - keV) <= 1e-12 * keV,
             qPrintable(QStringLiteral("%1 keV -> %2 -> %3 keV").arg(keV).arg(value).arg(back, 0, 'g', 17)));
    // The two scaling units must round-trip to exactly the same double, not just within tolerance.
    if (unit == UnitEV || unit == UnitKeV)
        QCOMPARE(back, keV);
}

void tst_Units::setDChangesAngles()
{
    const double siAngle = u.keV2any(UnitDeg, 8.98436029);
    u.setD(1.92017);
    const double angle = u.keV2any(UnitDeg, 8.98436029);
    // With d = 1.92017, sin θ = 1.38 / 3.84 ≈ 0.359, about 21°, larger than the 12.71° for
    // silicon.
    QVERIFY2(angle > siAngle, qPrintable(QStringLiteral("%1 vs %2").arg(angle).arg(siAngle)));
    QVERIFY(std::fabs(u.any2keV(UnitDeg, angle) - 8.98436029) < 1e-12);
    // A smaller spacing reaches even less at low energies.
    QCOMPARE(u.keV2any(UnitDeg, 1.5), -1.0);
}

void tst_Units::fmtG_data()
{
    QTest::addColumn<double>("value");
    QTest::addColumn<QString>("expected");

    // The rows cover six significant digits, dropped trailing zeros and %g's switch to exponent
    // form below 1e-4 and from 1e6 upward.
    QTest::addRow("integer") << 8979.0 << QStringLiteral("8979");
    QTest::addRow("one decimal") << 8.9 << QStringLiteral("8.9");
    // 1400 / 4665 = 0.3001071..., which rounds to six significant digits as 0.300107.
    QTest::addRow("six digits rounded") << 1400.0 / 4665.0 << QStringLiteral("0.300107");
    QTest::addRow("small exponent") << 1e-5 << QStringLiteral("1e-05");
    QTest::addRow("still fixed at 1e-4") << 1e-4 << QStringLiteral("0.0001");
    QTest::addRow("large exponent") << 1234567.0 << QStringLiteral("1.23457e+06");
    QTest::addRow("still fixed below 1e6") << 999999.0 << QStringLiteral("999999");
    QTest::addRow("negative") << -300.0 << QStringLiteral("-300");
    QTest::addRow("zero") << 0.0 << QStringLiteral("0");
    QTest::addRow("trailing zeros dropped") << 12.5000 << QStringLiteral("12.5");
}

void tst_Units::fmtG()
{
    QFETCH(double, value);
    QFETCH(QString, expected);
    QCOMPARE(::fmtG(value), expected);
}

// The quick reader gives what QString::toDouble gives, for every text.
void tst_Units::toRealReadsAsToDouble_data()
{
    QTest::addColumn<QString>("text");
    // The texts include padding, hex, a comma decimal, overflow, inf and nan words and empty
    // input, so toReal must match both the ok flag and the value on accepted and rejected text.
    for (const char *t : {"0", "-0", "8979", "8979.5", "-300", "0.300107", "1e-5", "1E5", "5.", ".5", "+5", " 3 ",
                          "inf", "-inf", "nan", "1e500", "-", "", "1e", "1-2", "0x10", "abc", "R-300", "1,5",
                          "00012", "1e+03", "3.1355316", "12345678901234567890"})
        QTest::addRow("%s", t) << QString::fromLatin1(t);
}

void tst_Units::toRealReadsAsToDouble()
{
    QFETCH(QString, text);
    bool ok1 = false, ok2 = false;
    const double a = toReal(text, &ok1);
    const double b = text.toDouble(&ok2);
    QCOMPARE(ok1, ok2);
    // NaN never equals itself, so two NaNs count as equal. Otherwise the sign bit is compared too,
    // because 0.0 == -0.0 would hide a lost minus sign on "-0".
    QVERIFY2((std::isnan(a) && std::isnan(b)) || (a == b && std::signbit(a) == std::signbit(b)),
             qPrintable(QStringLiteral("%1 vs %2").arg(a).arg(b)));
}

// Six digits as printf's %g writes them, which files and commands rely on.
void tst_Units::fmtGIsPrintfG_data()
{
    QTest::addColumn<double>("value");
    // Exact ties at the sixth digit (2350.125, 2623.625) round away from zero.
    for (double v : {0.0, -0.0, 1e-5, 1e-4, 123456.0, 1234567.0, 0.1, 8979.0, -300.0, 1e300, 1e-300,
                     999999.5, 9999995.0, 0.00001234565, 6.25, 100.0 / 3, 2350.125, -2623.625, 182602.5,
                     23501250.0, 5e-324})
        QTest::addRow("%g", v) << v;
    QTest::addRow("inf") << std::numeric_limits<double>::infinity();
    QTest::addRow("nan") << std::nan("");
    // Negating a NaN flips its sign bit, so fmtG must show the same sign that printf shows.
    QTest::addRow("-nan") << -std::nan("");
    QTest::addRow("-inf") << -std::numeric_limits<double>::infinity();
}

void tst_Units::fmtGIsPrintfG()
{
    QFETCH(double, value);
    // The reference string comes from the platform's printf %g, through QString::asprintf.
    QCOMPARE(::fmtG(value), QString::asprintf("%g", value));
}

QTEST_GUILESS_MAIN(tst_Units)
#include "tst_units.moc"
