/*
 * Tests XrayDataBase, the element table read from a comma-separated text file. The tests cover
 * lookups by symbol or atomic number, each element's edges, fluorescence yields and emission
 * lines, and properEdge, which chooses an edge index from crystals().maxEnergy. The first group
 * relies on the built-in resource, loaded once in initTestCase into the global xrayDataBase()
 * instance. The second group builds a local XrayDataBase per test and loads small tables that
 * writeFixture writes into a temporary directory. A row starting "#,IDLINE" maps column titles to
 * edges and lines for the rows after it, while some values are read by fixed column position in
 * every row. cleanup sets crystals().maxEnergy back to 0 after every test, so one row's setting
 * cannot reach the next.
 */
#include "optiontables.h"
#include "xraydb.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <cmath>

// The element table: lookups and edge choice on the built-in resource, and
// the reading rules on small hand-made tables.
class tst_XrayDataBase : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();

    void element_data();
    void element();
    void everyElementByNumber();
    void copper();
    void lithiumAndCalifornium();
    void properEdge_data();
    void properEdge();

    void definitions();
    void rowRules();
    void missingFile();
    void reloadKeepsEdgeNames();

private:
    QString writeFixture(const QByteArray &text);

    // QTemporaryDir removes the directory and all fixtures when the test object is destroyed.
    QTemporaryDir dir;
    // Incremented before each use, so the fixture files are named table1.txt, table2.txt and so
    // on, and none overwrites another.
    int fixtures = 0;
};

// Absolute, not relative, tolerance; the callers pass a tighter bound where the stored value has
// few digits.
static bool near(double a, double b, double tolerance = 1e-9)
{
    return std::fabs(a - b) <= tolerance;
}

void tst_XrayDataBase::initTestCase()
{
    // Checked here because writeFixture signals failure only through an empty path.
    QVERIFY(dir.isValid());
    // All tests against the built-in table depend on this single load into the global instance.
    QVERIFY2(xrayDataBase().tryLoad(QStringLiteral(":/XrayDataBase2.txt")),
             "the built-in table must be readable");
}

void tst_XrayDataBase::cleanup()
{
    crystals().maxEnergy = 0;
}

QString tst_XrayDataBase::writeFixture(const QByteArray &text)
{
    const QString path = dir.filePath(QStringLiteral("table%1.txt").arg(++fixtures));
    QFile f(path);
    // A failed open or a short write returns an empty path, which each caller checks before
    // loading.
    if (!f.open(QIODevice::WriteOnly) || f.write(text) != text.size())
        return QString();
    return path;
}

void tst_XrayDataBase::element_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("symbol");
    QTest::addColumn<int>("number");

    QTest::addRow("symbol") << "Cu" << "Cu" << 29;
    QTest::addRow("number") << "29" << "Cu" << 29;
    QTest::addRow("first") << "1" << "H" << 1;
    QTest::addRow("last") << "98" << "Cf" << 98;
    // Symbol lookup is case-sensitive.
    QTest::addRow("lower case symbol") << "cu" << "" << 0;
    // Unmatched text gives a blank record, with number 0 and weight 0.
    QTest::addRow("unknown symbol") << "Xx" << "" << 0;
    QTest::addRow("empty") << "" << "" << 0;
    QTest::addRow("negative") << "-3" << "" << 0;
    // The text "0" resolves to a row whose first field is 0 and second is 1, read as an element
    // like any other row.
    QTest::addRow("column-number row") << "0" << "0" << 1;
    // Numbers outside the table are told apart from unknown text by number -1 and weight -1.
    QTest::addRow("beyond the table") << "99" << "" << -1;
    QTest::addRow("far beyond") << "120" << "" << -1;
}

void tst_XrayDataBase::element()
{
    QFETCH(QString, text);
    QFETCH(QString, symbol);
    QFETCH(int, number);
    const aAtom atom = xrayDataBase().element(text);
    QCOMPARE(atom.symbol, symbol);
    QCOMPARE(atom.number, number);
    if (number == 0)
        QCOMPARE(atom.weight, 0.0);
    if (number == -1)
        QCOMPARE(atom.weight, -1.0);
}

void tst_XrayDataBase::everyElementByNumber()
{
    // For every number from 1 to 98, the test checks that the record is complete, that symbol
    // lookup leads back to the same number and that the K edge (index 0) is positive.
    for (int z = 1; z <= 98; ++z) {
        const aAtom atom = xrayDataBase().elementByNumber(z);
        QVERIFY2(atom.number == z && !atom.symbol.isEmpty() && atom.weight > 0,
                 qPrintable(QStringLiteral("element %1 missing or incomplete").arg(z)));
        QCOMPARE(xrayDataBase().element(atom.symbol).number, z);
        QVERIFY2(atom.edges.at(0).energy > 0, qPrintable(atom.symbol + " has no K edge"));
    }
}

void tst_XrayDataBase::copper()
{
    const aAtom cu = xrayDataBase().element(QStringLiteral("Cu"));
    QCOMPARE(xrayDataBase().edgeNames,
             QStringList({QStringLiteral("K"), QStringLiteral("L1"), QStringLiteral("L2"),
                          QStringLiteral("L3")}));
    QVERIFY(near(cu.weight, 63.54, 0.01));

    // Edge energies as generated from the source data (keV).
    const double edges[] = {8.9789, 1.0961, 0.951, 0.9311};
    // There are five edge slots but only four names. Slot 4 comes back unnamed with energy -1,
    // while edgeEnergies[4], read by fixed column, still holds 0.1198, so the two arrays come from
    // different sources.
    QCOMPARE(cu.edges.size(), 5);
    for (int i = 0; i < 4; ++i) {
        const EdgeData &edge = cu.edges.at(i);
        QCOMPARE(edge.name, xrayDataBase().edgeNames.at(i));
        QVERIFY2(near(edge.energy, edges[i], 1e-6), qPrintable(edge.label));
        QCOMPARE(edge.label, QStringLiteral("Cu ") + edge.name);
        QCOMPARE(cu.edgeEnergies[i], edge.energy);
    }
    QCOMPARE(cu.edges.at(4).energy, -1.0);
    QVERIFY(cu.edges.at(4).name.isEmpty());
    QVERIFY(near(cu.edgeEnergies[4], 0.1198, 1e-6));
    // -1 marks a coefficient the row does not supply.
    QCOMPARE(cu.cCoef[0], -1.0);
    QCOMPARE(cu.dCoef[0], -1.0);
    QVERIFY(near(cu.yields.at(0).w, 0.4538, 1e-6));
    QCOMPARE(cu.yields.at(0).edge, QStringLiteral("K"));
    QVERIFY(near(cu.lineEnergies[1], 8.0478, 1e-6)); // Ka1, read in eV

    // K lines with both energy and rate, in table order; Ka3 and Kb5 have no rate.
    const QStringList names = {"Ka2", "Ka1", "Kb3", "Kb1"};
    const double energies[] = {8.0279, 8.0478, 8.9053, 8.9053};
    const double rates[] = {0.29913, 0.58283, 0.03989, 0.07816};
    // lines is grouped by edge index, and only lines that have both an energy and a rate are kept.
    const QList<LineData> &k = cu.lines.at(0);
    QCOMPARE(k.size(), names.size());
    for (int i = 0; i < k.size(); ++i) {
        QCOMPARE(k.at(i).name, names.at(i));
        QCOMPARE(k.at(i).edge, QStringLiteral("K"));
        QVERIFY2(near(k.at(i).energy, energies[i], 1e-6), qPrintable(k.at(i).name));
        QVERIFY2(near(k.at(i).rate, rates[i], 1e-6), qPrintable(k.at(i).name));
    }
    QVERIFY2(cu.lines.at(4).isEmpty(), "the M lines are dropped");
}

void tst_XrayDataBase::lithiumAndCalifornium()
{
    const aAtom li = xrayDataBase().element(QStringLiteral("Li"));
    QVERIFY(near(li.edges.at(0).energy, 0.0548, 1e-6));
    // Edges 2 to 4 are absent for lithium and read as -1.
    for (int i = 2; i < 5; ++i)
        QCOMPARE(li.edges.at(i).energy, -1.0);
    for (const QList<LineData> &lines : li.lines)
        QVERIFY2(lines.isEmpty(), "lithium's only K line has no rate");

    // Lookup through numeric text, here the last element.
    const aAtom cf = xrayDataBase().element(QStringLiteral("98"));
    QCOMPARE(cf.symbol, QStringLiteral("Cf"));
    QVERIFY(near(cf.edges.at(0).energy, 134.939, 1e-6));
    QVERIFY(!cf.lines.at(0).isEmpty());
}

void tst_XrayDataBase::properEdge_data()
{
    QTest::addColumn<QString>("element");
    QTest::addColumn<double>("maxEnergy");
    QTest::addColumn<int>("edge");

    // The rows expect the lowest-index edge whose energy is below maxEnergy, given in eV, and 0
    // when none is or maxEnergy is 0. For example, 20000 eV is above Cu K at 8978.9 eV, which
    // gives 0; 5000 eV is below K but above L1 at 1096.1 eV, which gives 1.
    QTest::addRow("Cu 20 keV") << "Cu" << 20000.0 << 0;
    QTest::addRow("Cu 5 keV") << "Cu" << 5000.0 << 1;
    QTest::addRow("Cu no crystals") << "Cu" << 0.0 << 0;
    QTest::addRow("Pb 20 keV") << "Pb" << 20000.0 << 1;
    QTest::addRow("Pb 15.5 keV") << "Pb" << 15500.0 << 2;
    QTest::addRow("Pb 14 keV") << "Pb" << 14000.0 << 3;
    QTest::addRow("Pb below L3") << "Pb" << 13000.0 << 0;
    QTest::addRow("Pb 100 keV") << "Pb" << 100000.0 << 0;
    QTest::addRow("Pb no crystals") << "Pb" << 0.0 << 0;
    QTest::addRow("blank record") << "" << 20000.0 << 0;
}

void tst_XrayDataBase::properEdge()
{
    QFETCH(QString, element);
    QFETCH(double, maxEnergy);
    QFETCH(int, edge);
    // Set for each row; cleanup resets it.
    crystals().maxEnergy = maxEnergy;
    QCOMPARE(xrayDataBase().properEdge(xrayDataBase().element(element)), edge);
}

void tst_XrayDataBase::definitions()
{
    // Columns: 3 AE-K, 4 AE-L1, 5 AE-K again, 6 w-K, 7/8 Ka1, 9/10 Kb1 (no
    // rate), 11/12 an M line, 13 a second Ka1 rate, 14/15 La1 (zero rate).
    const QString path = writeFixture(
            "#,IDLINE,#,AE-K,AE-L1,AE-K,w-K,E-K-Ka1,Rate-K-Ka1,E-K-Kb1,Rate-K-Kb1,"
            "E-M-Ma,Rate-M-Ma,Rate-K-Ka1,E-L3-La1,Rate-L3-La1,bogus,#\n"
            "Xx,40,91.2,7.5,1.2,9.9,0.3,7000,0.6,7500,=,2000,0.5,0.9,1500,0\n");
    QVERIFY(!path.isEmpty());

    XrayDataBase db;
    // Expected messages must be registered before tryLoad, and an expected message that never
    // appears fails the test.
    QTest::ignoreMessage(QtDebugMsg, "Duplicate AE-def K 3 5");
    QTest::ignoreMessage(QtDebugMsg, "Duplicate line-def K Ka1 8 13");
    QTest::ignoreMessage(QtDebugMsg, "unknow type of f-line definition bogus");
    QVERIFY(db.tryLoad(path));

    const aAtom xx = db.element(QStringLiteral("40"));
    QCOMPARE(xx.symbol, QStringLiteral("Xx"));
    QCOMPARE(xx.weight, 91.2);
    // For duplicates the first definition wins: K is 7.5 from column 3, not column 5, and the Ka1
    // rate is 0.6 from column 8, not column 13.
    QCOMPARE(xx.edges.at(0).energy, 7.5);
    QCOMPARE(xx.edges.at(0).label, QStringLiteral("Xx K"));
    QCOMPARE(xx.edges.at(1).energy, 1.2);
    QCOMPARE(xx.edges.at(1).label, QStringLiteral("Xx L1"));
    QCOMPARE(xx.yields.at(0).w, 0.3);
    // The header gives L1 no yield column, so its yield is -1.
    QCOMPARE(xx.yields.at(1).w, -1.0);

    // Kb1 is dropped because its rate is "=", Ma because M lines are dropped, and La1 because its
    // rate is 0, which leaves only Ka1.
    QCOMPARE(xx.lines.at(0).size(), 1);
    QCOMPARE(xx.lines.at(0).at(0).name, QStringLiteral("Ka1"));
    QCOMPARE(xx.lines.at(0).at(0).energy, 7.0);
    QCOMPARE(xx.lines.at(0).at(0).rate, 0.6);
    QVERIFY2(xx.lines.at(3).isEmpty(), "a line with rate 0 is not stored");

    // Fixed columns: the edge energy k is read only when column 6 + 4k exists;
    // missing values become -1.
    QCOMPARE(xx.edgeEnergies[0], 7.5);
    // Fixed-column reading ignores the header, so column 5, which the header flags as a duplicate
    // AE-K, supplies cCoef[0].
    QCOMPARE(xx.cCoef[0], 9.9);
    QCOMPARE(xx.dCoef[1], -1.0);
    // Column 11 (3 + 4·2) is read because column 14 exists. For k = 3, column 18 is missing, so
    // the 0 in column 15 is not used.
    QCOMPARE(xx.edgeEnergies[2], 2000.0);
    QCOMPARE(xx.edgeEnergies[3], -1.0);
    QCOMPARE(xx.lineEnergies[0], -1.0);
}

void tst_XrayDataBase::rowRules()
{
    const QString path = writeFixture(
            "0,1,2,3\n"
            "Yy,12,24.3,1.3,=,=,=\n"
            "a,b\n"
            ",,,5\n"
            "#,a comment,row\n"
            "Yy,13,25,2.5,=,=,=\n"
            "#,IDLINE,#,AE-K\n"
            "  Zz ,  14 ,\t28 ,1.8,=,=,=,=,=,=,=,=,=,=,=,=,=,=,=,=,=,=,=,=,=,2345\n"
            "Vv,1.5,3\n");
    QVERIFY(!path.isEmpty());

    XrayDataBase db;
    QVERIFY(db.tryLoad(path));

    // The "0,1,2,3" row is stored as number 1 with symbol "0". The text "0" finds it through the
    // symbol index, and "1" finds it by number.
    QCOMPARE(db.element(QStringLiteral("0")).number, 1);
    QCOMPARE(db.element(QStringLiteral("1")).symbol, QStringLiteral("0"));
    // The row "a,b" has only two fields.
    QVERIFY2(db.element(QStringLiteral("a")).number == 0, "rows of fewer than 3 fields are ignored");

    // A later row with the same symbol replaces it in the symbol index only.
    QCOMPARE(db.element(QStringLiteral("Yy")).number, 13);
    QCOMPARE(db.elementByNumber(12).weight, 24.3);
    QCOMPARE(db.elementByNumber(12).symbol, QStringLiteral("Yy"));

    // Rows before the IDLINE row know no edge columns.
    const aAtom yy = db.element(QStringLiteral("Yy"));
    QCOMPARE(yy.edgeEnergies[0], 2.5);
    QCOMPARE(yy.edges.at(0).energy, -1.0);

    // Zz follows the IDLINE row, so column 3 fills its K edge. Spaces and the tab around its
    // fields are trimmed before parsing.
    const aAtom zz = db.element(QStringLiteral("Zz"));
    QCOMPARE(zz.number, 14);
    QCOMPARE(zz.weight, 28.0);
    QCOMPARE(zz.edges.at(0).energy, 1.8);
    QCOMPARE(zz.lineEnergies[0], 2.345);

    // A number that is not an integer files the row under 0, where the blank
    // record replaces it.
    QCOMPARE(db.element(QStringLiteral("Vv")).number, 0);
    QCOMPARE(db.elementByNumber(0).symbol, QString());
    QCOMPARE(db.elementByNumber(0).weight, 0.0);
}

void tst_XrayDataBase::missingFile()
{
    XrayDataBase db;
    const QString path = dir.filePath(QStringLiteral("absent.txt"));
    QTest::ignoreMessage(QtCriticalMsg, qPrintable(QStringLiteral("Cannot open [%1]").arg(path)));
    QVERIFY(!db.tryLoad(path));
    // After a failed load the table is empty, so any number is out of range and returns -1.
    QCOMPARE(db.element(QStringLiteral("1")).number, -1);
}

void tst_XrayDataBase::reloadKeepsEdgeNames()
{
    XrayDataBase db;
    QVERIFY(db.tryLoad(QStringLiteral(":/XrayDataBase2.txt")));
    QVERIFY(db.tryLoad(QStringLiteral(":/XrayDataBase2.txt")));
    // A second load of the same file must not add the header's edge names a second time.
    QCOMPARE(db.edgeNames.size(), 4);
    QCOMPARE(db.element(QStringLiteral("Cu")).number, 29);
}

QTEST_GUILESS_MAIN(tst_XrayDataBase)
#include "tst_xraydb.moc"
