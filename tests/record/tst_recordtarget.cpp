/*
 * Tests how RecordTarget::parse turns a HISTORY_DB value into a SQLite file path or a PostgreSQL
 * address. It also checks the refusal texts, the default location when the value is empty, and
 * that connect makes folders only for a writer. Each parse_data row feeds parse. A row counts as
 * refused when its expected text starts with "HISTORY_DB". Then the error must start with that
 * text and must not echo the password; otherwise the kind and describe() are compared. Test mode
 * is switched on before anything else so AppDataLocation resolves to a test folder.
 */
#include "recordtarget.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

class tst_RecordTarget : public QObject
{
    Q_OBJECT

private slots:
    // This must run before the other tests: defaultIsInAppData compares against writableLocation,
    // which in test mode points away from the user's real data folder.
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }

    void parse_data()
    {
        QTest::addColumn<QString>("value");
        QTest::addColumn<bool>("postgres");
        QTest::addColumn<QString>("described");  // or the start of the refusal

        QTest::addRow("file path") << "/var/lib/pravix/h.sqlite" << false << "/var/lib/pravix/h.sqlite";
        QTest::addRow("blanks around") << "  /tmp/x.db " << false << "/tmp/x.db";
        QTest::addRow("full address") << "postgresql://op@db.beamline:5433/pravix" << true
                                      << "postgresql://op@db.beamline:5433/pravix";
        // With no port given, describe() adds 5432: "db" is shown as "db:5432".
        QTest::addRow("default port") << "postgresql://op@db/pravix" << true << "postgresql://op@db:5432/pravix";
        // The scheme is accepted in another case and short form and is written back as
        // "postgresql", with no user part.
        QTest::addRow("short scheme, no user") << "POSTGRES://db/pravix" << true << "postgresql://db:5432/pravix";
        // The sslmode option is accepted but does not show in the described address.
        QTest::addRow("sslmode") << "postgresql://op@db/pravix?sslmode=require" << true
                                 << "postgresql://op@db:5432/pravix";
        QTest::addRow("password") << "postgresql://op:s3cret@db/pravix" << false << "HISTORY_DB must not hold a password";
        // A colon after the user is refused even when nothing follows it.
        QTest::addRow("empty password") << "postgresql://op:@db/pravix" << false << "HISTORY_DB must not hold a password";
        QTest::addRow("password option") << "postgresql://op@db/pravix?password=s3cret" << false
                                         << "HISTORY_DB must not hold a password";
        // Any option other than sslmode is refused, here host.
        QTest::addRow("other option") << "postgresql://op@db/pravix?host=/tmp" << false << "HISTORY_DB: the option";
        QTest::addRow("no database") << "postgresql://op@db:5432/" << false << "HISTORY_DB: the PostgreSQL address names";
        QTest::addRow("no host") << "postgresql:///pravix" << false << "HISTORY_DB: cannot read";
        QTest::addRow("bad port") << "postgresql://op@db:port/pravix" << false << "HISTORY_DB: cannot read";
        QTest::addRow("other kind") << "mysql://op@db/pravix" << false << "HISTORY_DB: unknown kind";
    }
    void parse()
    {
        QFETCH(QString, value);
        QFETCH(bool, postgres);
        QFETCH(QString, described);
        QString error;
        const auto t = RecordTarget::parse(value, &error);
        // Refusal is decided from the expected text alone, so an accepted row's described form
        // must never start with "HISTORY_DB".
        const bool refused = described.startsWith(QLatin1String("HISTORY_DB"));
        QCOMPARE(!t.has_value(), refused);
        if (refused) {
            QVERIFY2(error.startsWith(described), qPrintable(error));
            // Three rows carry "s3cret", so this catches a refusal that quotes the value back.
            QVERIFY2(!error.contains(QLatin1String("s3cret")), "the refusal shows the password");
            return;
        }
        QCOMPARE(t->kind() == RecordTarget::PostgreSQL, postgres);
        QCOMPARE(t->describe(), described);
    }

    void defaultIsInAppData()
    {
        // An empty value must still yield a target: a SQLite file whose folder is AppDataLocation.
        const auto t = RecordTarget::parse(QString());
        QVERIFY(t);
        QCOMPARE(t->kind(), RecordTarget::SQLite);
        QCOMPARE(QFileInfo(t->path()).absolutePath(),
                 QStandardPaths::writableLocation(QStandardPaths::AppDataLocation));
    }

    // The writer makes the folders; a reader never creates anything.
    void writerCreatesFolder()
    {
        QTemporaryDir tmp;
        const QString path = tmp.filePath(QStringLiteral("a/b/history.sqlite"));
        const auto t = RecordTarget::parse(path);
        QString error;
        {
            // A reader (third argument true) on a path whose folders do not exist must fail and
            // leave nothing on disk.
            const QSqlDatabase reader = t->connect(QStringLiteral("r"), true, &error);
            QVERIFY(!reader.isValid());
            QVERIFY(!QFileInfo::exists(path));
        }
        // After a failed connect the connection name "r" must not stay registered.
        QVERIFY(!QSqlDatabase::contains(QStringLiteral("r")));
        {
            // A writer on the same path must create a/b/ and the file itself.
            QSqlDatabase writer = t->connect(QStringLiteral("w"), false, &error);
            QVERIFY2(writer.isValid(), qPrintable(error));
            QVERIFY(QFileInfo::exists(path));
            writer.close();
        }
        // removeDatabase is called only after the handle's scope has ended, so no live
        // QSqlDatabase still uses the name.
        QSqlDatabase::removeDatabase(QStringLiteral("w"));
    }
};

QTEST_GUILESS_MAIN(tst_RecordTarget)
#include "tst_recordtarget.moc"
