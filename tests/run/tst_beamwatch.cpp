#include "amsg.h"
#include "beamwatch.h"
#include "starsclient.h"

#include <QSignalSpy>
#include <QTest>

// The ring current watch fed with the node's lines directly: what a hold
// does when the node leaves in the middle of it.
class tst_BeamWatch : public QObject
{
    Q_OBJECT

private slots:
    void nodeLeavingDuringHold_data();
    void nodeLeavingDuringHold();
    void nodeAbsentWhileBeamPresent();
};

namespace {

AMsg line(const QString &text)
{
    AMsg m;
    m.parse(text);
    return m;
}

// A watch of node Ring with a floor of 50 mA, on a clock a hundred times
// fast: the settle time 1 s (10 ms), the node-lost time as given.
struct Watch {
    StarsClient client;   // never connected: what the watch asks goes nowhere
    BeamWatch beam{&client};
    QStringList said;
    QList<bool> waiting;
    int settled = 0;
    QList<double> settledAt;

    explicit Watch(double nodeLostSeconds)
    {
        NightPolicy::Beam b;
        b.node = QStringLiteral("Ring");
        b.minMa = 50;
        b.settleSeconds = 1;
        b.nodeLostSeconds = nodeLostSeconds;
        beam.setPolicy(b);
        beam.setTimeScale(0.01);
        QObject::connect(&beam, &BeamWatch::nodeAbsent, &beam, [this](const QString &t) { said << t; });
        QObject::connect(&beam, &BeamWatch::waitingChanged, &beam, [this](bool on) { waiting << on; });
        QObject::connect(&beam, &BeamWatch::beamSettled, &beam, [this](double mA) {
            ++settled;
            settledAt << mA;
        });
    }
    void value(double mA) { beam.anyEvent(line(QStringLiteral("Ring>Orvex _ChangedValue %1").arg(mA))); }
    void leaves() { beam.anyEvent(line(QStringLiteral("Ring>Orvex _Disconnected"))); }
    void comesBack() { beam.anyEvent(line(QStringLiteral("Ring>Orvex _Connected"))); }
};

} // namespace

void tst_BeamWatch::nodeLeavingDuringHold_data()
{
    QTest::addColumn<bool>("settling");   // the node leaves while the current settles
    QTest::addColumn<bool>("returns");    // it comes back with the beam before the time is up
    QTest::addRow("lost, node returns") << false << true;
    QTest::addRow("settling, node returns") << true << true;
    QTest::addRow("lost, node never returns") << false << false;
    QTest::addRow("settling, node never returns") << true << false;
}

void tst_BeamWatch::nodeLeavingDuringHold()
{
    QFETCH(bool, settling);
    QFETCH(bool, returns);
    // Node-lost time an hour when it comes back, 60 s (0.6 s) when not.
    Watch w(returns ? 3600 : 60);
    w.value(120);
    w.value(50.0 - 0.5);   // the last value below the floor
    QVERIFY(w.beam.waitingForBeam());
    if (settling) {
        w.value(60);      // back, settling for 1 s (10 ms): it leaves before that
        w.leaves();
    } else {
        w.leaves();
    }
    // The hold stays: the node's absence is no beam.
    QTest::qWait(100);   // ten settle times: proves nothing ended the hold
    QVERIFY(w.beam.waitingForBeam());
    QCOMPARE(w.settled, 0);
    QCOMPARE(w.said.size(), 1);
    QVERIFY2(w.said.at(0).contains(QLatin1String("away during the hold")), qPrintable(w.said.at(0)));
    if (returns) {
        w.comesBack();
        w.value(150);
        // Settles only after its full settle time from the value it gave now.
        QTRY_COMPARE(w.settled, 1);
        QCOMPARE(w.settledAt, QList<double>({150}));
        QCOMPARE(w.said.size(), 1);
    } else {
        QElapsedTimer clock;
        clock.start();
        QTRY_COMPARE_WITH_TIMEOUT(w.settled, 1, 10000);
        // BEAM_NODE_LOST_S from the moment it left; then said, in red by the session.
        QCOMPARE(w.said.size(), 2);
        QVERIFY2(w.said.at(1).contains(QLatin1String("has been away for 60 s")), qPrintable(w.said.at(1)));
        QCOMPARE(w.settledAt, QList<double>({-1}));
    }
    QVERIFY(!w.beam.waitingForBeam());
    QCOMPARE(w.waiting, QList<bool>({true, false}));
}

void tst_BeamWatch::nodeAbsentWhileBeamPresent()
{
    // No hold: a node that leaves is said once and the beam counts as present.
    Watch w(600);
    w.value(120);
    w.leaves();
    w.leaves();
    QCOMPARE(w.said.size(), 1);
    QVERIFY2(w.said.at(0).contains(QLatin1String("counts as present")), qPrintable(w.said.at(0)));
    QVERIFY(!w.beam.waitingForBeam());
    QVERIFY(w.waiting.isEmpty());
}

QTEST_GUILESS_MAIN(tst_BeamWatch)
#include "tst_beamwatch.moc"
