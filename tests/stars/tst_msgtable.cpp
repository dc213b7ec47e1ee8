/*
 * Checks the message table that StarsClient registers: ids, names and help texts, lookup by name,
 * refusal of a duplicate id or name, and the space-joined listing. Entries are kept in insertion
 * order, and both the id check and the listing depend on that order. addMsg walks the existing
 * entries and refuses a new entry at the first one whose id or name matches. It names the clash in
 * a debug line and leaves the table unchanged.
 */
#include "msgtable.h"
#include "starsclient.h"

#include <QRegularExpression>
#include <QTest>

class tst_MsgTable : public QObject
{
    Q_OBJECT

private slots:
    void registeredTable();
    void lookups_data();
    void lookups();
    void duplicatesRefused_data();
    void duplicatesRefused();
    void listingSkipsPrefixedAndEmptyNames();
};

namespace {

// The names in registration order. registeredTable splits this text on spaces, and msgList must
// equal it unchanged.
const QString fullListing = QStringLiteral(
        "Hello Help IsBusy Connected Disconnected EvChangerMoving EvMovingCurTh EvEndDarkMeas "
        "EvStartMeas EvEndMeas EvStartQMeas EvEndQMeas EvErrStartXAFSMeas EvErrRemote "
        "EvErrChangerMove RemoteOn listnodes GetBlockNum");

} // namespace

void tst_MsgTable::registeredTable()
{
    const StarsClient stars;
    // The ids follow registration order, not numeric order: the pairs 8/7 and 16/15 are swapped
    // against their neighbours.
    const QList<int> ids{0, 1, 2, 3, 4, 5, 6, 8, 7, 9, 10, 11, 12, 13, 14, 16, 15, 17};
    const QStringList names = fullListing.split(QLatin1Char(' '));
    const QList<MsgEntry> &table = stars.messages();
    QCOMPARE(table.size(), ids.size());
    for (int i = 0; i < table.size(); ++i) {
        QVERIFY2(table.at(i).id == ids.at(i) && table.at(i).msg == names.at(i),
                 qPrintable(QStringLiteral("entry %1 is %2/%3").arg(i).arg(table.at(i).id).arg(table.at(i).msg)));
        // Only the first three entries, Hello, Help and IsBusy, may carry help text.
        if (i > 2)
            QVERIFY2(table.at(i).help.isEmpty(), qPrintable(table.at(i).msg));
    }
    QCOMPARE(stars.msgList(), fullListing);
}

void tst_MsgTable::lookups_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("id");
    QTest::addColumn<QString>("help");

    QTest::addRow("Hello") << "Hello" << 0 << "Answer greeting message";
    QTest::addRow("Help") << "Help" << 1 << "Show help message";
    QTest::addRow("IsBusy") << "IsBusy" << 2 << "Answer if Orvex is busy";
    QTest::addRow("swapped pair EvEndDarkMeas") << "EvEndDarkMeas" << 8 << "";
    QTest::addRow("swapped pair EvStartMeas") << "EvStartMeas" << 7 << "";
    QTest::addRow("RemoteOn") << "RemoteOn" << 16 << "";
    QTest::addRow("listnodes") << "listnodes" << 15 << "";
    QTest::addRow("GetBlockNum") << "GetBlockNum" << 17 << "";
    // Names are compared exactly: a change of case or a kept leading @ gives NotFoundId, and
    // helpOf then returns an empty string.
    QTest::addRow("case-sensitive") << "hello" << int(NotFoundId) << "";
    QTest::addRow("prefixed name is not stripped here") << "@Hello" << int(NotFoundId) << "";
    QTest::addRow("empty") << "" << int(NotFoundId) << "";
}

void tst_MsgTable::lookups()
{
    QFETCH(QString, name);
    QFETCH(int, id);
    QFETCH(QString, help);
    const StarsClient stars;
    QCOMPARE(stars.msgId(name), id);
    QCOMPARE(stars.helpOf(name), help);
}

void tst_MsgTable::duplicatesRefused_data()
{
    QTest::addColumn<int>("id");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("debug");

    QTest::addRow("id taken") << 0 << "Greet" << "Duplicated id";
    QTest::addRow("name taken") << 30 << "IsBusy" << "Duplicated msg";
    // Id 2 and the name IsBusy belong to the same entry; the id is checked first, so the message
    // reports the id.
    QTest::addRow("both taken, id checked first on the same entry") << 2 << "IsBusy" << "Duplicated id";
    // Id 7 sits after the name Connected: the walk meets the name first.
    QTest::addRow("name met before the id") << 7 << "Connected" << "Duplicated msg";
}

void tst_MsgTable::duplicatesRefused()
{
    QFETCH(int, id);
    QFETCH(QString, name);
    QFETCH(QString, debug);
    StarsClient stars;
    const QString before = stars.msgList();
    const int idBefore = stars.msgId(name);
    // The debug line starts with the kind of clash, the id and the quoted name. ignoreMessage also
    // fails the test if that line is never printed.
    QTest::ignoreMessage(QtDebugMsg, QRegularExpression(QStringLiteral("^%1 %2 \"%3\"").arg(debug).arg(id).arg(name)));
    stars.addMsg(id, name, QStringLiteral("new help"));
    // The table stays at its 18 registered entries.
    QCOMPARE(stars.messages().size(), 18);
    QCOMPARE(stars.msgList(), before);
    QCOMPARE(stars.msgId(name), idBefore);
    QVERIFY2(stars.helpOf(name) != QLatin1String("new help"), "the earlier entry stays");

    // After a refusal the table still accepts a fresh id and name, appended at the end of the
    // listing.
    stars.addMsg(40, QStringLiteral("Fresh"), QString());
    QCOMPARE(stars.msgId(QStringLiteral("Fresh")), 40);
    QVERIFY(stars.msgList().endsWith(QLatin1String(" GetBlockNum Fresh")));
}

void tst_MsgTable::listingSkipsPrefixedAndEmptyNames()
{
    MsgTable t;
    t.addMsg(0, QStringLiteral("A"), QString());
    // Empty, @-prefixed and _-prefixed names are stored as entries but left out of the listing, so
    // five entries list as "A D".
    t.addMsg(1, QString(), QString());
    t.addMsg(2, QStringLiteral("@B"), QString());
    t.addMsg(3, QStringLiteral("_C"), QString());
    t.addMsg(4, QStringLiteral("D"), QString());
    QCOMPARE(t.entries().size(), 5);
    QCOMPARE(t.msgList(), QStringLiteral("A D"));
    // An empty table lists as an empty string, with no stray space.
    QCOMPARE(MsgTable().msgList(), QString());
}

QTEST_MAIN(tst_MsgTable)
#include "tst_msgtable.moc"
