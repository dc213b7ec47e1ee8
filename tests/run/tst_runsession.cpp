#include "recordspill.h"
#include "recordworker.h"
#include "runsession.h"

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>

// The end of a session with a run going, its record on a database host that
// accepts and never answers (or a server frozen with SIGSTOP): the end takes
// at most its close time however often it is asked for, and what the record
// could not write is in the spill file.
class tst_RunSession : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir tmp;

private slots:
    void initTestCase()
    {
        QVERIFY(tmp.isValid());
        // The spill file goes next to the default history: the test's own folder.
        qputenv("XDG_DATA_HOME", QFile::encodeName(tmp.filePath(QStringLiteral("data-home"))));
    }

    void closeWithSilentDatabase()
    {
        QTcpServer silent;
        QVERIFY(silent.listen(QHostAddress::LocalHost, 0));
        RunSession::Options o;
        o.recording = true;
        o.historyDb =
            QStringLiteral("postgresql://pravix@127.0.0.1:%1/history?connect_timeout=60").arg(silent.serverPort());
        auto session = std::make_unique<RunSession>(o);
        ScheduleEntry v;
        QStringList errors, warnings;
        v.fromFieldList(QStringLiteral("1,S1,,,s1.dat,Cu,K,-,-,-,Quick,Trans,Standard,XAFS,,20,1,eV").split(','),
                        errors, warnings);
        const QList<ScheduleStore::Id> ids = session->loadEntries({v, v});
        session->start(ids, QStringLiteral("silent.csv"));
        QVERIFY(session->isRunning());
        const QString spill = session->runRecord()->spillFile();
        const QString target = session->runRecord()->target().describe();

        QElapsedTimer closing;
        closing.start();
        // The window closes it, then its own end and the session's do again.
        session->close();
        session->close();
        session.reset();
        const qint64 took = closing.elapsed();
        // At most 3 s by design; the margin is for a loaded machine only.
        QVERIFY2(took < 4500, qPrintable(QStringLiteral("closing took %1 ms").arg(took)));

        QVERIFY2(QFileInfo(spill).isFile(), qPrintable(spill));
        QString error;
        const QList<RecordSpill::Batch> batches = RecordSpill::read(spill, &error, target);
        QVERIFY2(error.isEmpty(), qPrintable(error));
        QStringList kinds;
        for (const RecordSpill::Batch &b : batches) {
            for (const RecordOp &op : b.ops) {
                if (op.kind == RecordOp::RunStarted)
                    kinds << QStringLiteral("run ") + op.text;
                else if (op.kind == RecordOp::RunEnded)
                    kinds << QStringLiteral("end ") + RecordOutcome::name(op.number);
            }
        }
        QCOMPARE(kinds, QStringList({"run silent.csv", "end interrupted"}));
    }
};

QTEST_GUILESS_MAIN(tst_RunSession)
#include "tst_runsession.moc"
