/*
 * Drives an Exec on its own thread against a stars-server and a sim-target started as child
 * processes, recording what the executor reports into lists the tests inspect. Executor signals
 * arrive through queued connections, so the recording runs in the rig's thread. StarsClient events
 * pass through onEvent to a TargetLink and on to the executor. open must succeed before a run: it
 * starts the server, logs the client in, starts the simulator and sets the executor up. The
 * destructor stops the executor in its thread before ending both processes.
 */
#include "execrig.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QEventLoop>
#include <QSignalSpy>
#include <QTimer>

ExecRig::ExecRig(uint stackSize)
{
    // The stack size and the move to the thread both have to happen before start, so the
    // executor's work runs on the new thread from the outset.
    thread.setStackSize(stackSize);
    exec.moveToThread(&thread);
    thread.start();
    // reported fires once per finished run and is what wakes waitFinished.
    connect(&exec, &Exec::finished, this, [this](bool ok) {
        finished << ok;
        emit reported();
    }, Qt::QueuedConnection);
    connect(&exec, &Exec::executing, this, [this](int i) { executing << i; }, Qt::QueuedConnection);
    connect(&exec, &Exec::log, this, [this](const QString &l, const QColor &c) {
        logLines << QStringLiteral("%1 %2").arg(c.name(), l);
    }, Qt::QueuedConnection);
    // With autoOk set, every prompt is answered at once with its own type.
    connect(&exec, &Exec::newPrompt, this, [this](const QString &msg, PromptType t) {
        prompts << msg;
        promptTypes << int(t);
        if (autoOk)
            ok(t);
    }, Qt::QueuedConnection);
    connect(&exec, &Exec::flagChanged, this, [this](ExecFlag f, bool on) { flags[f] = on; },
            Qt::QueuedConnection);
    connect(&exec, &Exec::errMsg, this, [this](const QString &m) { errMsg = m; }, Qt::QueuedConnection);
    connect(&exec, &Exec::errRemoteMsg, this, [this](const QString &m) { errRemoteMsg = m; },
            Qt::QueuedConnection);
    connect(&exec, &Exec::waitInDoubt, this, [this](const QString &t) { doubts << t; }, Qt::QueuedConnection);
    connect(&exec, &Exec::stallWarning, this, [this](const QString &t) { stalls << t; }, Qt::QueuedConnection);
    // Records position/attempt/reason as text, where the reason's number picks a word from names.
    // For example, position 3, attempt 1 and reason 2 give 3/1/beam.
    connect(&exec, &Exec::retaking, this, [this](int position, int attempt, RetakeReason reason, const QString &) {
        static const char *const names[] = {"error", "restart", "beam", "server", "poor", "busy"};
        retakes << QStringLiteral("%1/%2/%3").arg(position).arg(attempt).arg(QLatin1String(names[int(reason)]));
    }, Qt::QueuedConnection);
    connect(&exec, &Exec::entryFailed, this, [this](int position, const QString &reason) {
        failed << position;
        failReasons << reason;
    }, Qt::QueuedConnection);
    connect(&exec, &Exec::runSummary, this, [this](const QString &t) { summaries << t; }, Qt::QueuedConnection);
    link.setTarget(QStringLiteral("Zoltrec"));
    link.attach(&exec);
    // As the window does: the target's comings and goings reach the executor.
    connect(&link, &TargetLink::targetLost, &exec, &Exec::noticedTargetLost, Qt::QueuedConnection);
    connect(&link, &TargetLink::targetFound, &exec, &Exec::noticedTargetFound, Qt::QueuedConnection);
    // Events go through onEvent so a test can hold some back, while answers go straight to the
    // link.
    connect(&stars, &StarsClient::anyEvent, this, &ExecRig::onEvent);
    connect(&stars, &StarsClient::anyAns, &link, &TargetLink::anyAns);
}

ExecRig::~ExecRig()
{
    // Stop inside the executor's thread so that its timer dies there.
    QMetaObject::invokeMethod(&exec, [this] {
        exec.stop(false);
        thread.quit();
    }, Qt::QueuedConnection);
    // The queued stop and quit run in the executor's thread, and wait blocks until that thread has
    // ended.
    thread.wait();
    // Each child still running is asked to terminate, killed if it has not ended within 3 s, and
    // then waited on again.
    for (QProcess *p : {&sim, &server}) {
        if (p->state() != QProcess::NotRunning) {
            p->terminate();
            if (!p->waitForFinished(3000))
                p->kill();
            p->waitForFinished(3000);
        }
    }
}

void ExecRig::ok(PromptType t)
{
    call([this, t] { exec.noticedPromptOk(t); });
}

bool ExecRig::startProcess(QProcess &p, const QString &program, const QStringList &args,
                           const QString &marker, QString *line)
{
    // Each failure leaves its reason in error and returns false.
    if (!QFileInfo(program).isExecutable()) {
        error = QStringLiteral("%1 is not built").arg(program);
        return false;
    }
    p.setProcessChannelMode(QProcess::SeparateChannels);
    p.start(program, args);
    if (!p.waitForStarted(5000)) {
        error = QStringLiteral("%1 did not start").arg(program);
        return false;
    }
    QElapsedTimer t;
    t.start();
    // For up to 10 s, reads standard output line by line, waiting 200 ms at a time, until a line
    // starts with marker. The whole trimmed line is handed back through line when that pointer is
    // given.
    while (t.elapsed() < 10000) {
        while (p.canReadLine()) {
            const QString l = QString::fromUtf8(p.readLine()).trimmed();
            if (l.startsWith(marker)) {
                if (line)
                    *line = l;
                return true;
            }
        }
        // A child that has ended can no longer print the marker, so waiting stops early.
        if (p.state() == QProcess::NotRunning)
            break;
        p.waitForReadyRead(200);
    }
    error = QStringLiteral("%1 did not say \"%2\": %3")
                    .arg(program, marker, QString::fromUtf8(p.readAllStandardError()));
    return false;
}

bool ExecRig::open(const QStringList &simArgs)
{
    const QString bin = QStringLiteral(PRAVIX_BINARY_DIR "/tools");
    const QString keys = QStringLiteral(PRAVIX_SOURCE_DIR "/examples/keys");
    QString listening;
    if (!startProcess(server, bin + QStringLiteral("/stars-server/stars-server"),
                      {QStringLiteral("--port"), QStringLiteral("0"), QStringLiteral("--keys"), keys},
                      QStringLiteral("listening on "), &listening))
        return false;
    // The port is the part after the last ':' of the listening line, so a line ending in :5000
    // gives 5000.
    const QString port = listening.section(QLatin1Char(':'), -1);

    stars.setHost(QStringLiteral("127.0.0.1"));
    stars.setPort(port);
    stars.setNodeName(QStringLiteral("Orvex"));
    stars.setKeyFile(keys + QStringLiteral("/Orvex.key"));
    // The spy is created before connecting so that a quick login is not missed.
    QSignalSpy ready(&stars, &StarsClient::starsIsReady);
    stars.connectToStars();
    if (!ready.wait(10000)) {
        error = QStringLiteral("the client did not log in");
        return false;
    }
    // Sent once the client is logged in, and before the simulator starts.
    stars.sendCmd(QString(), QStringLiteral("System"), QStringLiteral("flgon Zoltrec"));

    transcript = dir.filePath(QStringLiteral("transcript.txt"));
    QStringList args = {QStringLiteral("--port"), port, QStringLiteral("--key"),
                        keys + QStringLiteral("/Zoltrec.key"), QStringLiteral("--time-scale"),
                        QStringLiteral("0"), QStringLiteral("--transcript"), transcript};
    args << simArgs;
    // Kept so that restartSim can start the simulator with the same port, key and transcript.
    simArguments = args;
    if (!startProcess(sim, bin + QStringLiteral("/sim-target/sim-target"), args,
                      QStringLiteral("ready"), nullptr))
        return false;

    // The executor is set up only after both processes have reported ready.
    call([this] { exec.setup(&stars, QStringLiteral("Zoltrec.remote")); });
    return true;
}

bool ExecRig::restartSim()
{
    // The transcript path is unchanged, so commands keeps reading the same file.
    sim.kill();
    sim.waitForFinished(3000);
    return startProcess(sim, QStringLiteral(PRAVIX_BINARY_DIR "/tools/sim-target/sim-target"), simArguments,
                        QStringLiteral("ready"), nullptr);
}

bool ExecRig::waitFinished(int count, int timeoutMs)
{
    const QDeadlineTimer deadline(timeoutMs);
    QEventLoop loop;
    // The loop leaves at each report or when the single-shot timer fires. It is entered again
    // until count runs have finished or the deadline passes, and the timer keeps a silent executor
    // from holding the loop forever.
    connect(this, &ExecRig::reported, &loop, &QEventLoop::quit);
    QTimer::singleShot(timeoutMs, &loop, &QEventLoop::quit);
    while (finished.size() < count && !deadline.hasExpired())
        loop.exec();
    return finished.size() >= count;
}

QStringList ExecRig::commands() const
{
    QStringList out;
    QFile f(transcript);
    // Before open there is no transcript, so the list comes back empty.
    if (!f.open(QIODevice::ReadOnly))
        return out;
    // For each transcript line that starts with this prefix, the text after the prefix is kept.
    const QString mark = QStringLiteral("R Orvex>Zoltrec.remote ");
    const QStringList lines = QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'));
    for (const QString &l : lines) {
        if (l.startsWith(mark))
            out << l.mid(mark.size());
    }
    return out;
}

// Events the test holds back never reach the link.
void ExecRig::onEvent(const AMsg &m)
{
    // Each entry in dropEvents swallows one matching event from the target, so listing a message
    // twice drops two. Events from elsewhere never use up an entry, because fromTarget is checked
    // first.
    if (link.fromTarget(m) && dropEvents.removeOne(m.msg))
        return;
    link.anyEvent(m);
}
