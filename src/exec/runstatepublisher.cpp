#include "runstatepublisher.h"
#include "stagescript.h"

#include "settings.h"
#include "starsclient.h"

#include <QCoreApplication>
#include <QPointer>

#include <cmath>

namespace {

// TargetLink's error lines begin with the event's name; a remote error does
// not stop the run, so it is not why a run stopped.
bool stopsTheRun(const QString &line)
{
    return !line.startsWith(QLatin1String("EvErrRemote:"));
}

} // namespace

RunStatePublisher::RunStatePublisher(QObject *parent)
    : QObject(parent)
{
    // The wire speaks English whatever the window shows (and Latin-1 would
    // turn a translated name into question marks).
    for (int i = 0; i <= int(EntryStage::NotInExec); ++i)
        englishStage.insert(stageName(EntryStage(i)), stageSourceName(EntryStage(i)));
    stageText = stageSourceName(EntryStage::NotInExec);
    connect(&heartbeat, &QTimer::timeout, this, &RunStatePublisher::beat);
}

bool RunStatePublisher::publishingByConfig()
{
    return settings().publishRunState;
}

double RunStatePublisher::heartbeatSecondsByConfig()
{
    // Beyond a day a heartbeat tells nobody anything (and the timer would overflow).
    return qBound(0.05, settings().heartbeatS, 86400.0);
}

void RunStatePublisher::beat()
{
    // Sent every HEARTBEAT_S, it would flood the log.
    if (publish)
        emit sendUnloggedEvent(QString(), QStringLiteral("Heartbeat %1 %2 %3").arg(stateName(runState)).arg(entryNo).arg(count));
}

void RunStatePublisher::attach(StarsClient *stars)
{
    if (!publish || !stars)
        return;
    QPointer<RunStatePublisher> self(this);
    stars->addAnsweredMsg(GetRunStateId, QStringLiteral("GetRunState"),
                          QStringLiteral("Answer the run state: state, entry, count, prompts, end, stage"),
                          [self](const AMsg &) {
                              return self ? self->runStateText() : QStringLiteral("Er: No run state.");
                          });
    // Attached twice, it still sends each event once.
    connect(this, &RunStatePublisher::sendEvent, stars, &StarsClient::sendEvent, Qt::UniqueConnection);
    connect(this, &RunStatePublisher::sendUnloggedEvent, stars, &StarsClient::sendUnloggedEvent, Qt::UniqueConnection);
    // A watcher that misses these knows this program is gone, even when its
    // connection to the server seems to stay open.
    heartbeat.start(int(std::lround(heartbeatSecondsByConfig() * 1000.0)));
}

QString RunStatePublisher::stateName(State s)
{
    switch (s) {
    case State::Idle:
        return QStringLiteral("idle");
    case State::Running:
        return QStringLiteral("running");
    case State::Stopped:
        return QStringLiteral("stopped");
    case State::Error:
        return QStringLiteral("error");
    }
    return QStringLiteral("idle");
}

QString RunStatePublisher::promptKindName(PromptType t)
{
    switch (t) {
    case ChangeICGases:
        return QStringLiteral("ChangeICGases");
    case ChangeHOCMMode:
        return QStringLiteral("ChangeHOCMMode");
    case ChangeMonoMode:
        return QStringLiteral("ChangeMonoMode");
    }
    return QString::number(int(t));
}

QString RunStatePublisher::timeText(const QDateTime &t)
{
    if (!t.isValid())
        return QStringLiteral("-");
    // Whole seconds, with the offset written out (local times included).
    const QDateTime s = t.toOffsetFromUtc(t.offsetFromUtc());
    return s.addMSecs(-s.time().msec()).toString(Qt::ISODate);
}

QString RunStatePublisher::runStateText() const
{
    return QStringLiteral("%1 entry=%2 count=%3 prompts=%4 end=%5 stage=%6")
            .arg(stateName(runState))
            .arg(entryNo)
            .arg(count)
            .arg(prompts)
            .arg(timeText(end), stageText);
}

void RunStatePublisher::publishEvent(const QString &event)
{
    if (publish)
        emit sendEvent(QString(), event);
}

void RunStatePublisher::begin()
{
    runState = State::Running;
    entryNo = 0;
    error.clear();
    stopRequested = false;
    publishEvent(QStringLiteral("RunStarted %1 %2").arg(count).arg(timeText(end)));
}

void RunStatePublisher::noticedRunStart(int entryCount, const QDateTime &estimatedEnd)
{
    if (runState == State::Running)
        return;
    count = entryCount;
    if (estimatedEnd.isValid())
        end = estimatedEnd;
    begin();
}

void RunStatePublisher::noticedStopRequest()
{
    if (runState == State::Running)
        stopRequested = true;
}

void RunStatePublisher::setEstimatedEnd(const QDateTime &end)
{
    this->end = end;
}

void RunStatePublisher::noticedExecuting(int step)
{
    // A run started by something that did not tell us (or a Start that came
    // while the last finish was still on its way): the entry says it runs.
    if (runState != State::Running)
        begin();
    entryNo = step + 1;
    error.clear();
    publishEvent(QStringLiteral("EntryStarted %1 %2").arg(entryNo).arg(count));
}

void RunStatePublisher::noticedCurrentStage(const QString &stage)
{
    stageText = englishStage.value(stage, stage);
}

void RunStatePublisher::noticedPrompt(const QString &msg, PromptType type)
{
    publishEvent(QStringLiteral("PromptWaiting %1 %2").arg(entryNo).arg(promptKindName(type)));
    // One line: the prompt's own line breaks suit a window, not a message.
    emit notice(QStringLiteral("PromptWaiting"), entryNo, msg.simplified());
}

void RunStatePublisher::noticedFinished(bool ok)
{
    if (!ok) {
        runState = State::Error;
        // No error event of the target: the executor refused the entry.
        const bool own = error.isEmpty();
        if (own)
            error = QStringLiteral("The run stopped with an error at entry %1.").arg(entryNo);
        publishEvent(QStringLiteral("RunFinished error ") + error);
        emit notice(QStringLiteral("RunError"), entryNo,
                    own ? tr("The run stopped with an error at entry %1.").arg(entryNo) : error);
    } else if (stopRequested) {
        runState = State::Stopped;
        publishEvent(QStringLiteral("RunFinished stopped"));
        emit notice(QStringLiteral("RunStopped"), entryNo, tr("The run was stopped."));
    } else {
        runState = State::Idle;
        publishEvent(QStringLiteral("RunFinished ok"));
        emit notice(QStringLiteral("RunFinished"), entryNo, summary.isEmpty() ? tr("The run finished.") : summary);
    }
    stopRequested = false;
    summary.clear();
}

void RunStatePublisher::noticedPrompterStat(int count)
{
    prompts = count;
}

void RunStatePublisher::noticedError(const QString &line)
{
    if (runState == State::Running && stopsTheRun(line))
        error = line;
}
