/*
 * Checks the history file of host and port values. readHistory picks the latest host (A:) and port
 * (P:) entries, appendHistory adds lines, and the Stars widget appends a line when the operator
 * ends an edit with Return. Each test runs in a temporary directory that init makes current and
 * cleanup leaves again. The tests rely on historyFileName resolving against the current directory.
 * history() reads the file back raw, so the tests compare exact bytes.
 */
#include "serverhistory.h"
#include "stars.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTest>

class tst_ServerHistory : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void read_data();
    void read();
    void unreadableFileCountsAsEmpty();
    void hostEdits();
    void portEditedAwayAndBack();
    void programTextIsNotRecorded();

private:
    static QByteArray history();
    static void finishEdit(QLineEdit *edit, const QString &text);

    // One directory serves every test function of this object, which is why init deletes the file
    // before each test.
    QTemporaryDir dir;
    QString previousDir;
};

void tst_ServerHistory::init()
{
    QVERIFY(dir.isValid());
    previousDir = QDir::currentPath();
    QVERIFY(QDir::setCurrent(dir.path()));
    // Removing a missing file just fails quietly, so the first test starts clean too.
    QFile::remove(QString::fromLatin1(historyFileName));
}

void tst_ServerHistory::cleanup()
{
    QDir::setCurrent(previousDir);
}

QByteArray tst_ServerHistory::history()
{
    QFile f(QString::fromLatin1(historyFileName));
    if (!f.open(QIODevice::ReadOnly))
        return QByteArray();
    return f.readAll();
}

void tst_ServerHistory::finishEdit(QLineEdit *edit, const QString &text)
{
    edit->setText(text);
    // Return, not setText alone, is what makes the widget record the value;
    // programTextIsNotRecorded shows that a programmatic set writes nothing.
    QTest::keyClick(edit, Qt::Key_Return);
}

void tst_ServerHistory::read_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("host");
    QTest::addColumn<QString>("port");

    // The key is matched without regard to case.
    QTest::addRow("lower-case key counts") << QByteArray("a: localhost\n") << "localhost" << "";
    // Each field takes its last matching line, so the file can grow by appending only.
    QTest::addRow("later lines win") << QByteArray("A: one\nP: 1\nA: two\np: 2\n") << "two" << "2";
    // A line needs both a key and a value. A bare "A:", "P:" or blank line is skipped, so "P:
    // 6057" still wins.
    QTest::addRow("single items and blank lines ignored")
            << QByteArray("A: host\n\nA:\n   \nP:\nP: 6057\n") << "host" << "6057";
    QTest::addRow("white space simplified, extra items ignored")
            << QByteArray("  A:\t\tbeam.example   more\r\nP:  7000 x\n") << "beam.example" << "7000";
    // The key is compared as a whole blank-separated item, so "A:host" (no space) and "AA:" match
    // nothing and both fields come back empty.
    QTest::addRow("key must be the whole first item") << QByteArray("A:host\nAA: x\n") << "" << "";
}

void tst_ServerHistory::read()
{
    QFETCH(QByteArray, content);
    QFETCH(QString, host);
    QFETCH(QString, port);
    {
        QFile f(QString::fromLatin1(historyFileName));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(content);
    }
    // Both outputs are seeded with "stale" to show that readHistory overwrites them, clearing them
    // when nothing matches.
    QString h = QStringLiteral("stale");
    QString p = QStringLiteral("stale");
    readHistory(h, p);
    QCOMPARE(h, host);
    QCOMPARE(p, port);
}

void tst_ServerHistory::unreadableFileCountsAsEmpty()
{
    // A directory in the file's place can be neither read nor appended to.
    QVERIFY(QDir().mkdir(QString::fromLatin1(historyFileName)));
    QString h = QStringLiteral("stale");
    QString p = QStringLiteral("stale");
    readHistory(h, p);
    QVERIFY(h.isEmpty() && p.isEmpty());
    // appendHistory gives no result; the only check is that the directory is still in place
    // afterwards.
    appendHistory(QStringLiteral("A: x\n"));  // silently skipped

    Stars stars;
    finishEdit(stars.findChild<QLineEdit *>(QStringLiteral("hostLE")), QStringLiteral("localhost"));
    QVERIFY(QFileInfo(QString::fromLatin1(historyFileName)).isDir());
    // Removed here because init's QFile::remove cannot delete a directory, which would break the
    // next test.
    QVERIFY(QDir().rmdir(QString::fromLatin1(historyFileName)));
}

void tst_ServerHistory::hostEdits()
{
    Stars stars;
    auto *host = stars.findChild<QLineEdit *>(QStringLiteral("hostLE"));
    finishEdit(host, QStringLiteral("localhost"));
    QCOMPARE(history(), QByteArray("A: localhost\n"));
    // Ending with the same host as the latest A: entry appends nothing.
    finishEdit(host, QStringLiteral("localhost"));
    QCOMPARE(history(), QByteArray("A: localhost\n"));
    finishEdit(host, QStringLiteral("192.0.2.7"));
    QCOMPARE(history(), QByteArray("A: localhost\nA: 192.0.2.7\n"));
    // The port field compares with the port entries only.
    finishEdit(stars.findChild<QLineEdit *>(QStringLiteral("portLE")), QStringLiteral("6057"));
    QCOMPARE(history(), QByteArray("A: localhost\nA: 192.0.2.7\nP: 6057\n"));
}

void tst_ServerHistory::portEditedAwayAndBack()
{
    QFile f(QString::fromLatin1(historyFileName));
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write("P: 6057\n");
    f.close();

    Stars stars;
    auto *port = stars.findChild<QLineEdit *>(QStringLiteral("portLE"));
    finishEdit(port, QStringLiteral("7000"));
    finishEdit(port, QStringLiteral("6057"));
    // Only the latest port entry is compared, so 6057 after 7000 is written again even though an
    // earlier line holds it.
    QCOMPARE(history(), QByteArray("P: 6057\nP: 7000\nP: 6057\n"));
}

void tst_ServerHistory::programTextIsNotRecorded()
{
    Stars stars;
    // setHost and setPort change the fields without recording them.
    stars.setHost(QStringLiteral("beam.example"));
    stars.setPort(QStringLiteral("7001"));
    QVERIFY2(!QFile::exists(QString::fromLatin1(historyFileName)), "only the operator's edits are recorded");
    QCOMPARE(stars.host(), QStringLiteral("beam.example"));
    QCOMPARE(stars.port(), QStringLiteral("7001"));
}

QTEST_MAIN(tst_ServerHistory)
#include "tst_serverhistory.moc"
