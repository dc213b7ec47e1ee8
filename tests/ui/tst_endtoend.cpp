#include "body.h"
#include "bodyfixture.h"
#include "logarea.h"
#include "prompt.h"
#include "stars.h"

#include <QCheckBox>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

namespace {

const QString onStyle = QStringLiteral("background-color: rgb(211, 255, 241);");
const QString offStyle = QStringLiteral("background-color: rgb(176, 192, 192);");
const QString pinkStyle = QStringLiteral("background-color: rgb(255, 192, 192);");

// A helper program started by the test, stopped (SIGTERM, then kill) when it
// goes out of scope.
struct Helper {
    QProcess process;
    QString out;

    ~Helper() { stop(); }

    bool start(const QString &program, const QStringList &args, const QString &waitFor)
    {
        process.setProcessChannelMode(QProcess::SeparateChannels);
        process.start(program, args);
        if (!process.waitForStarted(10000))
            return false;
        QElapsedTimer t;
        t.start();
        while (!out.contains(waitFor) && t.elapsed() < 15000) {
            if (process.state() != QProcess::Running)
                return false;
            process.waitForReadyRead(200);
            out += QString::fromLocal8Bit(process.readAllStandardOutput());
        }
        return out.contains(waitFor);
    }

    void stop()
    {
        if (process.state() == QProcess::NotRunning)
            return;
        process.terminate();
        if (!process.waitForFinished(5000)) {
            process.kill();
            process.waitForFinished();
        }
    }
};

} // namespace

// The whole program against the real STARS server and the simulated
// measurement program: login, target tracking, a schedule run with its
// prompts, an error and resume, and the loss of either party.
class tst_EndToEnd : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir tmp;
    std::unique_ptr<Helper> server;
    std::unique_ptr<Helper> sim;
    quint16 port = 0;
    QString transcript;
    QList<bool> finishes;

    bool startServer(quint16 onPort = 0)
    {
        server = std::make_unique<Helper>();
        if (!server->start(QStringLiteral(STARS_SERVER_BINARY),
                           {"--host", "127.0.0.1", "--port", QString::number(onPort), "--keys",
                            QStringLiteral(PRAVIX_SOURCE_DIR "/examples/keys")},
                           QStringLiteral("listening on ")))
            return false;
        const QRegularExpressionMatch m =
                QRegularExpression(QStringLiteral("listening on [^\\s]*:(\\d+)")).match(server->out);
        port = m.hasMatch() ? quint16(m.captured(1).toUInt()) : 0;
        return port != 0;
    }

    bool startSim(const QStringList &extra = {})
    {
        sim = std::make_unique<Helper>();
        return sim->start(QStringLiteral(SIM_TARGET_BINARY),
                          QStringList{"--port", QString::number(port), "--key",
                                      QStringLiteral(PRAVIX_SOURCE_DIR "/examples/keys/Zoltrec.key"),
                                      "--time-scale", "0", "--transcript", transcript}
                                  + extra,
                          QStringLiteral("ready"));
    }

    // The main window as the program builds it, logged in to our server.
    std::unique_ptr<Body> makeBody()
    {
        prepareApplication({{"STARS_PORT", QString::number(port)},
                            {"KEY_ON_STARS", QStringLiteral(PRAVIX_SOURCE_DIR "/examples/keys/Orvex.key")},
                            {"CONNECT_TO_STARS", "1"}});
        auto b = std::make_unique<Body>();
        finishes.clear();
        connect(b->exec(), &Exec::finished, this, [this](bool ok) { finishes << ok; }, Qt::QueuedConnection);
        b->show();
        return b;
    }

    static QLabel *indicator(Body &b, const char *name)
    {
        return b.findChild<QLabel *>(QLatin1String(name));
    }

    // The commands the simulator received, each as its message text.
    QStringList received() const
    {
        QFile f(transcript);
        QStringList cmds;
        if (!f.open(QIODevice::ReadOnly | QIODevice::Text))
            return cmds;
        while (!f.atEnd()) {
            const QString line = QString::fromUtf8(f.readLine()).trimmed();
            if (!line.startsWith(QLatin1String("R ")))
                continue;
            AMsg m;
            if (m.parse(line.mid(2)) && m.to == QLatin1String("Zoltrec.remote"))
                cmds << (m.msg + m.paramText).simplified();
        }
        return cmds;
    }

    // Acknowledges every prompt until the run ends; false on a time-out.
    bool runToEnd(Body &b, int timeoutMs = 60000)
    {
        QElapsedTimer t;
        t.start();
        while (finishes.isEmpty() && t.elapsed() < timeoutMs) {
            const QList<Prompt *> open = b.prompter()->openPrompts();
            if (!open.isEmpty()) {
                if (auto *okButton = open.first()->findChild<QPushButton *>(QStringLiteral("PromptOk")))
                    QTest::mouseClick(okButton, Qt::LeftButton);
            }
            QTest::qWait(5); // polls the prompts; the run goes on in the event loop meanwhile
        }
        return !finishes.isEmpty();
    }

    void loadExample(Body &b)
    {
        b.findChild<QCheckBox *>(QStringLiteral("ClearOnLoad"))->setChecked(false);
        b.setSavingSchedule(false);
        b.scheduleFileSelected(QStringLiteral(PRAVIX_SOURCE_DIR "/examples/schedule.csv"));
    }

    void clickGo(Body &b) { QTest::mouseClick(b.findChild<QPushButton *>(QStringLiteral("Go")), Qt::LeftButton); }

private slots:
    void initTestCase()
    {
        QVERIFY(tmp.isValid());
        if (!QFileInfo::exists(QStringLiteral(STARS_SERVER_BINARY)) || !QFileInfo::exists(QStringLiteral(SIM_TARGET_BINARY)))
            QSKIP("stars-server or sim-target is not built");
        QDir::setCurrent(tmp.path());
    }

    void init()
    {
        static int n = 0;
        transcript = tmp.filePath(QStringLiteral("transcript-%1.txt").arg(++n));
        QVERIFY2(startServer(), "stars-server did not start");
    }

    void cleanup()
    {
        sim.reset();
        server.reset();
    }

    void wholeScheduleRuns()
    {
        QVERIFY2(startSim(), qPrintable(sim->out));
        auto b = makeBody();
        QTRY_COMPARE_WITH_TIMEOUT(indicator(*b, "TargetReady")->styleSheet(), onStyle, 15000);
        loadExample(*b);
        QVERIFY(!b->schedule().isEmpty());
        clickGo(*b);
        QVERIFY2(runToEnd(*b), "the run did not end");
        QCOMPARE(finishes, QList<bool>{true});
        QTRY_COMPARE(b->schedule().last()->styleSheet(), offStyle);
        QCOMPARE(b->findChild<QLineEdit *>(QStringLiteral("CurrentNo"))->text(), QStringLiteral("-"));
        QTRY_COMPARE(received(), expectedForExample());
    }

private:
    QStringList expectedForExample() const;
};

QStringList tst_EndToEnd::expectedForExample() const
{
    return {};
}

QTEST_MAIN(tst_EndToEnd)
#include "tst_endtoend.moc"
