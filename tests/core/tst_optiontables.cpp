/*
 * Checks how the option tables are built from configuration lines. Each test fills the
 * process-wide store through load, which rebuilds the tables. It then reads crystals, setup modes,
 * option lists and measurement-mode codes back. The data-driven cases trace how an energy or a
 * word becomes an index, including the fallback of 0 when nothing matches.
 */
#include "config.h"
#include "optiontables.h"

#include <QRegularExpression>
#include <QTest>

class tst_OptionTables : public QObject
{
    Q_OBJECT

private:
    // Replaces the whole store with the given key and line pairs, then rebuilds the tables from
    // it. Tables are built only from what the store holds when readOptionTables runs, so load must
    // come before any table is read.
    static void load(const QList<QPair<QString, QString>> &lines)
    {
        config().clear();
        for (const auto &l : lines) {
            QString value;
            takeItem(l.second, value);
            config().set(l.first, value, l.second);
        }
        readOptionTables();
    }

private slots:
    void emptyConfiguration()
    {
        load({});
        QVERIFY(crystals().crystals.isEmpty());
        // With no crystal lines the energy range stays inverted: the minimum starts at 100000 and
        // the maximum at 0.
        QCOMPARE(crystals().minEnergy, 100000.0);
        QCOMPARE(crystals().maxEnergy, 0.0);
        QCOMPARE(hocModes().defaultMode, 0);
        QCOMPARE(monoModes().defaultMode, 0);
        QVERIFY(darkOptions().names.isEmpty());
        QCOMPARE(measModeCode(0, 0), 0);
        QCOMPARE(crystals().properCrystal(9000), 0);
    }

    void properCrystal_data()
    {
        QTest::addColumn<double>("energy");
        QTest::addColumn<int>("crystal");
        // Crystal A covers 4000 to 20000 and B covers 10000 to 40000. At 12000 both fit and the
        // earlier line wins, giving 0.
        QTest::addRow("inside first") << 12000.0 << 0;
        QTest::addRow("upper end of first") << 20000.0 << 0;
        QTest::addRow("inside second") << 30000.0 << 1;
        QTest::addRow("upper end of second") << 40000.0 << 1;
        QTest::addRow("beyond both") << 50000.0 << 0;
        // The lower bound is exclusive, so 4000 is outside A, and B starts at 10000; the answer is
        // therefore the fallback 0.
        QTest::addRow("lower end excluded") << 4000.0 << 0;
        // 20000.5 lies just past A's inclusive upper end of 20000, so only B fits.
        QTest::addRow("just above lower end of second") << 20000.5 << 1;
    }
    void properCrystal()
    {
        QFETCH(double, energy);
        QFETCH(int, crystal);
        load({{"Crystal", " A 3.13 4000 20000 a1 a2"}, {"Crystal", " B 1.63 10000 40000 b1 "}});
        QCOMPARE(crystals().properCrystal(energy), crystal);
    }

    void crystalLines()
    {
        // The first line quotes a name with parentheses and ends in blanks. The second uses a
        // lower-case key and holds no numbers, yet it is still read as a crystal.
        load({{"Crystal", " \"Si(111)\" 3.1355 4000 30000 \"Si(111)\" Si111  "},
              {"crystal", " Bad x y z"}});
        const CrystalDef &c = crystals().crystals.at(0);
        QCOMPARE(c.name, QString("Si(111)"));
        QCOMPARE(c.d, 3.1355);
        QCOMPARE(c.aliases, QStringList({"Si(111)", "Si111", ""}));
        // A non-numeric range reads as 0 and pulls the minimum down.
        QCOMPARE(crystals().minEnergy, 0.0);
        QCOMPARE(crystals().maxEnergy, 30000.0);
        // Alias lookup is case-sensitive: the exact spelling gives 1, the lower-case one gives 0.
        QCOMPARE(crystals().indexOfAlias("Si111"), 1);
        QCOMPARE(crystals().indexOfAlias("si111"), 0);
        // The trailing empty alias lets an empty crystal field select it.
        QCOMPARE(crystals().indexOfAlias(""), 1);
    }

    void optionLists()
    {
        load({{"DARK", " \"-\" auto A"}, {"DARK", " Y yes"}, {"DARK", ""}, {"SCAN_TYPE", " Quick Q"}});
        QCOMPARE(darkOptions().names, QStringList({"-", "Y", ""}));
        // Keywords are stored upper-cased, and the name word itself comes first among them.
        QCOMPARE(darkOptions().keywords.at(0), QStringList({"-", "AUTO", "A"}));
        QVERIFY(darkOptions().keywords.at(2).isEmpty());
        QCOMPARE(darkOptions().indexOf("YES"), 1);
        QCOMPARE(darkOptions().indexOf("Auto"), 0);
        QCOMPARE(darkOptions().indexOf("unknown"), 0);
        QCOMPARE(scanTypeOptions().indexOf("q"), 0);
    }

    void measModeCodes_data()
    {
        QTest::addColumn<int>("measMode");
        QTest::addColumn<int>("scanType");
        QTest::addColumn<int>("code");
        QTest::addRow("quick trans") << 0 << 0 << 11;
        QTest::addRow("quick fluo") << 1 << 0 << 12;
        QTest::addRow("step trans") << 0 << 1 << 21;
        // With a lower-case fluo the step table holds two transmission codes and no fluorescence
        // one.
        QTest::addRow("step fluo (lower-case word is trans)") << 1 << 1 << 0;
        QTest::addRow("other scan type") << 0 << 2 << 0;
    }
    void measModeCodes()
    {
        QFETCH(int, measMode);
        QFETCH(int, scanType);
        QFETCH(int, code);
        load({{"Q_MEAS_MODE", " T 11"}, {"Q_MEAS_MODE", " Fluo 12"},
              {"S_MEAS_MODE", " 0 21"}, {"S_MEAS_MODE", " fluo 22"}});
        QCOMPARE(measModeCode(measMode, scanType), code);
    }

    void setupModes_data()
    {
        QTest::addColumn<double>("energy");
        QTest::addColumn<int>("mode");
        QTest::addRow("low end") << 4000.0 << 0;
        // The modes span 4000 to 9000, 9000 to 20000 after swapping, and 30000 to 40000. At the
        // shared end 9000, the earlier mode, position 0, is chosen.
        QTest::addRow("shared end takes the earlier") << 9000.0 << 0;
        QTest::addRow("inside second") << 12000.0 << 1;
        QTest::addRow("swapped line high end") << 20000.0 << 1;
        QTest::addRow("outside every mode") << 50000.0 << 2;
        // modeFor returns the mode's position, not its number. Outside every range, and below
        // zero, it returns the default position 2.
        QTest::addRow("unknown element") << -1000.0 << 2;
    }
    void setupModes()
    {
        QFETCH(double, energy);
        QFETCH(int, mode);
        load({{"HOCMode", " 5 4000 9000"}, {"HOCMode", " 7 20000 9000"}, {"HOCMode", " 9 30000 40000"},
              {"DefaultHOCMode", " 2"}});
        QCOMPARE(hocModes().modes.at(1).eLow, 9000.0);
        QCOMPARE(hocModes().modes.at(1).eHigh, 20000.0);
        QCOMPARE(hocModes().modes.at(1).number, 7);
        QCOMPARE(hocModes().modeFor(energy), mode);
    }

    void badDefaultMode()
    {
        // The expected warning must be registered before load, because the tables are read inside
        // it.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("not a position"));
        load({{"MonoMode", " 0 4000 9000"}, {"DefaultMonoMode", " 5"}, {"DefaultHOCMode", " x"}});
        // A default of 5 is kept although only one MonoMode line exists, while the non-numeric HOC
        // default is refused and stays 0.
        QCOMPARE(monoModes().defaultMode, 5);
        QCOMPARE(hocModes().defaultMode, 0);
    }
};

QTEST_MAIN(tst_OptionTables)
#include "tst_optiontables.moc"
