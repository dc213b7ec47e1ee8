/*
 * Tests the schedule-append helpers, which give an appended entry's data file a number when its
 * name is already taken. numberedName puts "-N" before the name's last extension, clashes reports
 * the appended names already in use, and numbered returns the entries with such names renumbered.
 * Each test row gives a schedule and the appended names; entriesNamed builds entries that differ
 * only in the data file field, and namesOf reads that field back.
 */
#include "scheduleappend.h"

#include <QTest>

namespace {

// The name sits in the fifth field, which namesOf reads through ScheduleAppend::dataFileField, so
// the two must agree.
QList<QStringList> entriesNamed(const QStringList &names)
{
    QList<QStringList> lists;
    for (const QString &n : names)
        lists << QStringList{QStringLiteral("H"), QStringLiteral("S"), QString(), QString(), n, QStringLiteral("Cu")};
    return lists;
}

QStringList namesOf(const QList<QStringList> &lists)
{
    QStringList names;
    for (const QStringList &l : lists)
        names << l.value(ScheduleAppend::dataFileField);
    return names;
}

} // namespace

class tst_ScheduleAppend : public QObject
{
    Q_OBJECT

private slots:
    void numberedName_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("number");
        QTest::addColumn<QString>("expected");
        QTest::addRow("suffix") << "Cu-0001.dat" << 2 << "Cu-0001-2.dat";
        QTest::addRow("no suffix") << "Cu-0001" << 3 << "Cu-0001-3";
        QTest::addRow("two dots") << "a.b.dat" << 2 << "a.b-2.dat";
        // A dot before the last slash is not an extension, so the number goes at the end.
        QTest::addRow("dot in a folder") << "run.1/Cu" << 2 << "run.1/Cu-2";
        // A name that only starts with a dot has no extension here, so the number is appended.
        QTest::addRow("hidden file") << ".dat" << 2 << ".dat-2";
    }
    void numberedName()
    {
        QFETCH(QString, name);
        QFETCH(int, number);
        QFETCH(QString, expected);
        QCOMPARE(ScheduleAppend::numberedName(name, number), expected);
    }

    void numbering_data()
    {
        QTest::addColumn<QStringList>("schedule");
        QTest::addColumn<QStringList>("appended");
        QTest::addColumn<QStringList>("clashes");
        QTest::addColumn<QStringList>("numbered");
        QTest::addRow("nothing in use") << QStringList{"Fe-0001.dat"} << QStringList{"Cu-0001.dat"} << QStringList{}
                                        << QStringList{"Cu-0001.dat"};
        QTest::addRow("one in use") << QStringList{"Cu-0001.dat", "Cu-0002.dat"}
                                    << QStringList{"Cu-0001.dat", "Cu-0003.dat"} << QStringList{"Cu-0001.dat"}
                                    << QStringList{"Cu-0001-2.dat", "Cu-0003.dat"};
        // Cu-0001-2.dat is taken too, so the count moves on to 3.
        QTest::addRow("numbered name taken too")
            << QStringList{"Cu-0001.dat", "Cu-0001-2.dat"} << QStringList{"Cu-0001.dat"} << QStringList{"Cu-0001.dat"}
            << QStringList{"Cu-0001-3.dat"};
        QTest::addRow("the same name twice appended")
            << QStringList{} << QStringList{"Cu-0001.dat", "Cu-0001.dat"} << QStringList{"Cu-0001.dat"}
            << QStringList{"Cu-0001.dat", "Cu-0001-2.dat"};
        // The first name clashes and its -2 form is taken by the second appended entry, so it
        // becomes -3 while the second keeps its name.
        QTest::addRow("a new name meets an appended one")
            << QStringList{"Cu-0001.dat"} << QStringList{"Cu-0001.dat", "Cu-0001-2.dat"} << QStringList{"Cu-0001.dat"}
            << QStringList{"Cu-0001-3.dat", "Cu-0001-2.dat"};
        // Empty and blank names are never reported, even when repeated.
        QTest::addRow("empty names never clash") << QStringList{"", " "} << QStringList{"", ""} << QStringList{}
                                                 << QStringList{"", ""};
    }
    void numbering()
    {
        QFETCH(QStringList, schedule);
        QFETCH(QStringList, appended);
        QFETCH(QStringList, clashes);
        QFETCH(QStringList, numbered);
        const QList<QStringList> lists = entriesNamed(appended);
        QCOMPARE(ScheduleAppend::clashes(schedule, lists), clashes);
        QStringList renamed;
        const QList<QStringList> out = ScheduleAppend::numbered(schedule, lists, &renamed);
        QCOMPARE(namesOf(out), numbered);
        // renamed is filled only when at least one name changed.
        QCOMPARE(renamed.isEmpty(), numbered == appended);
        // Only the data file name changes.
        for (int i = 0; i < out.size(); ++i) {
            QStringList a = out.at(i);
            QStringList b = lists.at(i);
            // This relies on numbered keeping the entries' count and order, so index i pairs each
            // output with its input.
            a.removeAt(ScheduleAppend::dataFileField);
            b.removeAt(ScheduleAppend::dataFileField);
            QCOMPARE(a, b);
        }
    }
};

QTEST_GUILESS_MAIN(tst_ScheduleAppend)
#include "tst_scheduleappend.moc"
