/*
 * Tests TargetLink's translation of event lines from the target node into executor flags and into
 * found, lost and error signals, and checks the event table it relies on. Each events row parses a
 * line into an AMsg, sets its id to the one given for that event, and passes it to anyEvent on a
 * link whose target is "Zoltrec". Spies then record what was emitted. Lines from other senders,
 * unknown ids or id 0 must emit nothing. tableIsConsistent walks targetEvents() and checks unique
 * ids and names, lookup by id, and which flags an event that ends a wait may set.
 */
#include "execflag.h"
#include "targetevents.h"
#include "targetlink.h"

#include <QSet>
#include <QSignalSpy>
#include <QTest>

// The measurement program's events as the link turns them into the
// executor's flags: the table's ids, flags and effects against the events
// the executor relies on, written out here by hand.
class tst_TargetLink : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void events_data();
    void events();
    void othersAreIgnored_data();
    void othersAreIgnored();
    void tableIsConsistent();
};

void tst_TargetLink::initTestCase()
{
    // Registered so that QSignalSpy can record ExecFlag arguments of flagEvent.
    qRegisterMetaType<ExecFlag>();
}

namespace {

// What an event must do: the flag and its value, or -1 for no flag.
enum Outcome { NoFlag = -1, Off = 0, On = 1 };

// The id comes from the row and not from the text, so each row names the id the link must look up.
AMsg eventLine(const QString &line, int id)
{
    AMsg m;
    m.parse(line);
    m.id = id;
    return m;
}

} // namespace

void tst_TargetLink::events_data()
{
    QTest::addColumn<QString>("line");
    QTest::addColumn<int>("id");
    QTest::addColumn<ExecFlag>("flag");
    QTest::addColumn<int>("value");
    QTest::addColumn<bool>("found");
    QTest::addColumn<bool>("lost");
    QTest::addColumn<QString>("text");

    // Connected sets no flag; rows with NoFlag return before the flag column is read.
    const ExecFlag none = ExecFlag::TargetReady;
    QTest::addRow("Connected") << "Zoltrec>Orvex _Connected" << 3 << none << int(NoFlag) << true << false << "";
    // Disconnected clears TargetReady and emits targetLost; Connected only emits targetFound.
    QTest::addRow("Disconnected") << "Zoltrec>Orvex _Disconnected" << 4 << ExecFlag::TargetReady << int(Off)
                                  << false << true << "";
    QTest::addRow("changer moving 1") << "Zoltrec>Orvex _EvChangerMoving 1" << 5 << ExecFlag::SHolderMoving
                                      << int(On) << false << false << "";
    QTest::addRow("changer moving 0") << "Zoltrec>Orvex _EvChangerMoving 0" << 5 << ExecFlag::SHolderMoving
                                      << int(Off) << false << false << "";
    // An argument that is not a number counts as 0, and a missing one does too: both leave the
    // flag off.
    QTest::addRow("changer moving, no number") << "Zoltrec>Orvex _EvChangerMoving yes" << 5
                                               << ExecFlag::SHolderMoving << int(Off) << false << false << "";
    QTest::addRow("changer moving, nothing") << "Zoltrec>Orvex _EvChangerMoving" << 5 << ExecFlag::SHolderMoving
                                             << int(Off) << false << false << "";
    QTest::addRow("mono moving 1") << "Zoltrec>Orvex _EvMovingCurTh 1" << 6 << ExecFlag::MainThMoving << int(On)
                                   << false << false << "";
    QTest::addRow("mono moving 0") << "Zoltrec>Orvex _EvMovingCurTh 0" << 6 << ExecFlag::MainThMoving << int(Off)
                                   << false << false << "";
    // Normal and quick measurements, start and end, all drive the same InXAFSMeas flag.
    QTest::addRow("start") << "Zoltrec>Orvex _EvStartMeas" << 7 << ExecFlag::InXAFSMeas << int(On) << false
                           << false << "";
    QTest::addRow("dark end") << "Zoltrec>Orvex _EvEndDarkMeas" << 8 << ExecFlag::DarkMeasuring << int(Off)
                              << false << false << "";
    QTest::addRow("end") << "Zoltrec>Orvex _EvEndMeas" << 9 << ExecFlag::InXAFSMeas << int(Off) << false << false
                         << "";
    QTest::addRow("quick start") << "Zoltrec>Orvex _EvStartQMeas" << 10 << ExecFlag::InXAFSMeas << int(On) << false
                                 << false << "";
    QTest::addRow("quick end") << "Zoltrec>Orvex _EvEndQMeas" << 11 << ExecFlag::InXAFSMeas << int(Off) << false
                               << false << "";
    // The text is everything after the event name, leading blank included. Rows with text also
    // expect one targetError.
    QTest::addRow("start error") << "Zoltrec>Orvex _EvErrStartXAFSMeas no beam" << 12
                                 << ExecFlag::ErrStartingXafsMeas << int(On) << false << false << " no beam";
    QTest::addRow("remote error") << "Zoltrec>Orvex _EvErrRemote bad command" << 13 << ExecFlag::ErrRemote
                                  << int(On) << false << false << " bad command";
    QTest::addRow("changer error") << "Zoltrec>Orvex _EvErrChangerMove stuck" << 14 << ExecFlag::ErrSHolderMove
                                   << int(On) << false << false << " stuck";
}

void tst_TargetLink::events()
{
    QFETCH(QString, line);
    QFETCH(int, id);
    QFETCH(ExecFlag, flag);
    QFETCH(int, value);
    QFETCH(bool, found);
    QFETCH(bool, lost);
    QFETCH(QString, text);

    TargetLink link;
    link.setTarget(QStringLiteral("Zoltrec"));
    QSignalSpy flags(&link, &TargetLink::flagEvent);
    QSignalSpy foundSpy(&link, &TargetLink::targetFound);
    QSignalSpy lostSpy(&link, &TargetLink::targetLost);
    QSignalSpy errors(&link, &TargetLink::targetError);
    link.anyEvent(eventLine(line, id));

    QCOMPARE(foundSpy.size(), found ? 1 : 0);
    QCOMPARE(lostSpy.size(), lost ? 1 : 0);
    // NoFlag rows expect no flag event at all and skip the flag checks.
    if (value == NoFlag) {
        QCOMPARE(flags.size(), 0);
        return;
    }
    QCOMPARE(flags.size(), 1);
    QCOMPARE(flags.at(0).at(0).value<ExecFlag>(), flag);
    // The row's value is compared as a bool: On is true and Off is false.
    QCOMPARE(flags.at(0).at(1).toBool(), value == On);
    QCOMPARE(flags.at(0).at(2).toString(), text);
    // Error events are logged as "event: text" too.
    QCOMPARE(errors.size(), text.isEmpty() ? 0 : 1);
}

void tst_TargetLink::othersAreIgnored_data()
{
    QTest::addColumn<QString>("line");
    QTest::addColumn<int>("id");
    // The part before '>' names the sender; a node other than the target is ignored.
    QTest::addRow("another node") << "Other>Orvex _EvEndMeas" << 9;
    // A channel suffix on the target's name does not count as the target.
    QTest::addRow("a channel of the target") << "Zoltrec.remote>Orvex _EvEndMeas" << 9;
    // An id absent from the table is ignored even when the node matches.
    QTest::addRow("not in the table") << "Zoltrec>Orvex _EvSomething 1" << NotFoundId;
    // Id 0, the row's own-command id, is ignored even from the target.
    QTest::addRow("an own command's id") << "Zoltrec>Orvex _Hello" << 0;
}

void tst_TargetLink::othersAreIgnored()
{
    QFETCH(QString, line);
    QFETCH(int, id);
    TargetLink link;
    link.setTarget(QStringLiteral("Zoltrec"));
    QSignalSpy flags(&link, &TargetLink::flagEvent);
    QSignalSpy foundSpy(&link, &TargetLink::targetFound);
    QSignalSpy lostSpy(&link, &TargetLink::targetLost);
    link.anyEvent(eventLine(line, id));
    QCOMPARE(flags.size() + foundSpy.size() + lostSpy.size(), 0);
}

void tst_TargetLink::tableIsConsistent()
{
    QSet<int> ids;
    QSet<QByteArray> names;
    for (const TargetEvent &e : targetEvents()) {
        QVERIFY2(!ids.contains(e.id), QByteArray::number(e.id).constData());
        QVERIFY2(!names.contains(e.name), e.name);
        ids.insert(e.id);
        names.insert(e.name);
        // Lookup by id must return the table's own element, not an equal copy.
        QCOMPARE(targetEventById(e.id), &e);
        // Only a flag that holds the executor back can be waited for, and
        // an error ends a wait by stopping the run.
        if (e.endsWait && e.effect != TargetEventEffect::Error)
            QVERIFY2(isWaitingFlag(e.flag), e.name);
    }
    // NotFoundId must not match any entry.
    QVERIFY(!targetEventById(NotFoundId));
}

QTEST_GUILESS_MAIN(tst_TargetLink)
#include "tst_targetlink.moc"
