#include "runplan.h"

#include "blockfilecache.h"
#include "scheduleentry.h"
#include "setupchecks.h"
#include "stagescript.h"
#include "stdblocks.h"
#include "units.h"
#include "xraydb.h"

#include <QHash>

#include <algorithm>
#include <array>
#include <map>
#include <utility>
#include <cmath>

double PlannedEntry::expectedStageSeconds(int execStage) const
{
    switch (EntryStage(execStage)) {
    case EntryStage::Initialize:
        return durations.prompts;
    case EntryStage::MoveMonoAndHolder:
        return durations.moves;
    case EntryStage::SettingBlocks:
        // A standard entry waits here for the block count; the commands of
        // the entry are the rest of the overhead.
        return durations.overhead;
    case EntryStage::MeasuringDark:
        return durations.dark;
    case EntryStage::InMeas:
        return durations.scan;
    default:
        return 0;
    }
}

QList<double> PlannedEntry::stageSeconds() const
{
    QList<double> out;
    for (int s = int(EntryStage::Initialize); s <= int(EntryStage::OneMeasEnd); ++s)
        out << expectedStageSeconds(s);
    return out;
}

int RunPlan::indexOfPosition(int position) const
{
    // Entries are in list order: a binary search finds the position.
    auto it = std::lower_bound(entries.cbegin(), entries.cend(), position,
                               [](const PlannedEntry &e, int p) { return e.position < p; });
    if (it == entries.cend() || it->position != position)
        return -1;
    return int(it - entries.cbegin());
}

double medianOf(QList<double> values)
{
    values.erase(std::remove_if(values.begin(), values.end(),
                                [](double v) { return !std::isfinite(v) || v < 0; }),
                 values.end());
    if (values.isEmpty())
        return 0;
    std::sort(values.begin(), values.end());
    const qsizetype n = values.size();
    return n % 2 ? values.at(n / 2) : (values.at(n / 2 - 1) + values.at(n / 2)) / 2;
}

namespace {

// The standard type the executor selects: anything unknown is sent as XAFS.
int stdTypeOf(const ScheduleEntry &e)
{
    return int(stdBlockTypeOf(e));
}

bool stepScan(const ScheduleEntry &e)
{
    return !isQuickScan(e);
}

bool standardBlocks(const ScheduleEntry &e)
{
    return blockDefTypeOf(e) == BlockDefType::Standard;
}

double offsetOf(const QString &start)
{
    // "R-300", "R+1100": an offset from the edge in eV.
    return start.mid(1).toDouble();
}

} // namespace

QList<DurationModel::Block> scanBlocks(const ScheduleEntry &e)
{
    QList<DurationModel::Block> blocks;
    if (standardBlocks(e)) {
        StdBlockDef def;
        stdBlocks(stdTypeOf(e), stepScan(e), def);
        for (int i = 0; i < def.count; ++i) {
            const double width = offsetOf(def.starts.value(i + 1)) - offsetOf(def.starts.value(i));
            blocks.append({BlockSet::pointsFor(width, def.deltas.value(i)), e.measTime(i)});
        }
        return blocks;
    }
    const BlockSet &set = e.activeBlocks();
    for (int i = 0; i < e.blocks; ++i)
        blocks.append({i < set.rows.size() ? set.rows.at(i).points() : 0, e.measTime(i)});
    return blocks;
}

namespace {

// Six significant digits like %g, without printf's cost.
QString num(double v)
{
    return QString::number(v, 'g', 6);
}

} // namespace

QString similarityKey(const ScheduleEntry &e)
{
    QString key = stepScan(e) ? QStringLiteral("S") : QStringLiteral("Q");
    if (standardBlocks(e)) {
        key += QStringLiteral(";std%1").arg(stdTypeOf(e));
        for (const DurationModel::Block &b : scanBlocks(e))
            key += QLatin1Char(';') + num(b.time);
        return key;
    }
    // The layout relative to the edge, so the same scan of another element
    // or sample counts as the same.
    const BlockSet &set = e.activeBlocks();
    key += QStringLiteral(";u%1").arg(e.blockUnit);
    for (int i = 0; i < e.blocks; ++i) {
        const double from = i < set.rows.size() ? set.rows.at(i).position - set.edgeEnergy : 0;
        const double to = i + 1 < set.rows.size() ? set.rows.at(i + 1).position - set.edgeEnergy : 0;
        const int points = i < set.rows.size() ? set.rows.at(i).points() : 0;
        key += QLatin1Char(';') + num(from) + QLatin1Char('/') + num(to) + QLatin1Char('/')
                + QString::number(points) + QLatin1Char('/') + num(e.measTime(i));
    }
    return key;
}

namespace {

QString edgeName(int i)
{
    const QStringList &names = xrayDataBase().edgeNames;
    return i >= 0 && i < names.size() ? names.at(i) : QStringLiteral("?");
}

QString elementEdge(const aAtom &atom, int edge)
{
    return (atom.symbol.isEmpty() ? QStringLiteral("?") : atom.symbol) + QLatin1Char('-') + edgeName(edge);
}

} // namespace

RunPlan RunPlan::compute(const QList<ScheduleEntry> &list, int startPosition, const QDateTime &startTime,
                         const DurationModel &model, const MeasuredDurations &measured,
                         double currentEnergyKeV)
{
    RunPlan plan;
    plan.start = startTime;
    plan.startPosition = qMax(0, startPosition);
    plan.entries.reserve(qMax(qsizetype(0), list.size() - plan.startPosition));
    BlockFileCache files;

    // The executor writes an entry read from its block file back to the
    // schedule, so the next entry compares with what was read.
    // (Built once: a new entry fills its standard blocks, which is slow.)
    ScheduleEntry loaded;
    int loadedPosition = -1;
    // A long schedule raises the same few set-up prompts over and over:
    // each is written once.
    std::map<std::array<int, 5>, PlannedPrompt> gasPrompts;
    std::map<std::pair<int, int>, PlannedPrompt> mirrorPrompts;
    double energy = currentEnergyKeV;
    double t = 0;   // seconds from the start
    // Clock times keep the start's offset from UTC: converting ten thousand
    // times to local time through the time zone costs more than the plan.
    const qint64 base = startTime.toMSecsSinceEpoch();
    const int offset = startTime.isValid() ? startTime.offsetFromUtc() : 0;
    auto at = [base, offset](double seconds) {
        return QDateTime::fromMSecsSinceEpoch(base + qint64(std::llround(seconds * 1000)), Qt::OffsetFromUTC,
                                              offset);
    };

    for (int p = plan.startPosition; p < list.size(); ++p) {
        const ScheduleEntry &cur = list.at(p);
        if (!cur.exec)
            continue;
        const bool first = p == 0;
        const ScheduleEntry &prev = first ? cur : (loadedPosition == p - 1 ? loaded : list.at(p - 1));

        PlannedEntry pe;
        pe.position = p;
        pe.sampleId = cur.sampleId;
        pe.holderNo = cur.holderNo;
        const aAtom atom = cur.targetElement();
        const int edge = cur.targetEdgeIndex();
        pe.elementEdge = elementEdge(atom, edge);
        pe.scanType = cur.scanType;
        pe.scanText = cur.scanTypeText();
        pe.blockDefType = cur.blockDefType;
        pe.start = at(t);

        if (elementBeyondTable(cur) || !cur.sentFieldWithControlCharacter().isEmpty()
            || !cur.sentFieldTooLong().isEmpty()) {
            pe.halt = elementBeyondTable(cur)                          ? PlannedEntry::Halt::ElementBeyondTable
                    : !cur.sentFieldWithControlCharacter().isEmpty() ? PlannedEntry::Halt::ControlCharacter
                                                                       : PlannedEntry::Halt::TextTooLong;
            pe.end = pe.start;
            plan.entries.append(std::move(pe));
            plan.haltPosition = p;
            break;
        }

        const SetupChanges c = setupChanges(cur, prev, first);
        if (c.icGases) {
            const aAtom old = prev.targetElement();
            const std::array<int, 5> key{atom.number, edge, old.number, c.newEdge, c.oldEdge};
            auto it = gasPrompts.find(key);
            if (it == gasPrompts.end()) {
                const PlannedPrompt prompt{ChangeICGases, icGasesPromptText(atom, old, c.newEdge, c.oldEdge),
                                           tr("Change the chamber gases: %1 to %2")
                                                   .arg(elementEdge(old, c.oldEdge), pe.elementEdge),
                                           tr("the %1 %2 gases")
                                                   .arg(atom.symbol.isEmpty() ? QStringLiteral("?") : atom.symbol,
                                                        edgeName(edge))};
                it = gasPrompts.emplace(key, prompt).first;
            }
            pe.prompts.append(it->second);
        }
        if (c.hocMode) {
            const std::pair<int, int> key{c.newHocMode, c.oldHocMode};
            auto it = mirrorPrompts.find(key);
            if (it == mirrorPrompts.end()) {
                const PlannedPrompt prompt{ChangeHOCMMode, hocModePromptText(c.newHocMode, c.oldHocMode),
                                           tr("Change the mirror mode: %1 to %2").arg(c.oldHocMode).arg(c.newHocMode),
                                           tr("mirror mode %1").arg(c.newHocMode)};
                it = mirrorPrompts.emplace(key, prompt).first;
            }
            pe.prompts.append(it->second);
        }
        if (c.monoMode) {
            pe.prompts.append({ChangeMonoMode, monoModePromptText(c.newMonoMode, c.oldMonoMode),
                               tr("Change the monochromator mode: %1 to %2")
                                       .arg(c.oldMonoMode)
                                       .arg(c.newMonoMode),
                               tr("monochromator mode %1").arg(c.newMonoMode)});
        }
        pe.durations.prompts = model.promptResponse * pe.prompts.size();

        // Both moves are sent in one tick and run together.
        // The moves are the commands the executor's move stage sends.
        const StageInput moveInput{cur, prev, first, p, 1, false};
        for (const StageAction &a : stageStep(EntryStage::MoveMonoAndHolder, moveInput).actions) {
            if (a.kind == StageAction::Send)
                pe.moves << a.text;
        }
        double energyMove = 0, holderMove = 0;
        pe.energyFromKeV = energy;
        if (needsEnergyMove(cur, prev, first)) {
            const double target = energyTarget(cur);
            energyMove = model.energyMove(energy, target);
            energy = target;
            pe.energyToKeV = target;
        }
        if (needsHolderMove(cur, prev, first))
            holderMove = model.holderMove;
        pe.durations.moves = std::max(energyMove, holderMove);

        const std::optional<BlockDefType> blockDef = blockDefTypeOf(cur);
        if (!blockDef) {
            pe.halt = PlannedEntry::Halt::UnknownBlockDef;
            pe.durations.overhead = model.entryOverhead;
            t += pe.seconds();
            pe.end = at(t);
            plan.entries.append(std::move(pe));
            plan.haltPosition = p;
            break;
        }

        // The scan as the target gets it: a file entry's blocks are read at
        // stage 5, after the moves.
        const ScheduleEntry *scan = &cur;
        if (*blockDef == BlockDefType::DefinitionFile) {
            // Read into the copy kept for the next entry's comparison; a file
            // that cannot be used leaves it as the entry was.
            loaded = cur;
            loadedPosition = -1;
            if (files.load(loaded) == BlockFileRead::Loaded) {
                loadedPosition = p;
                scan = &loaded;
            }
        }
        pe.blocks = scanBlocks(*scan);
        QList<double> history;
        if (measured) {
            pe.similarityKey = similarityKey(*scan);
            history = measured(pe.similarityKey);
        }
        const double median = medianOf(history);
        if (!history.isEmpty() && median > 0) {
            pe.durations.scan = median;
            pe.measured = true;
            pe.measuredCount = int(history.size());
        } else if (stepScan(*scan)) {
            pe.durations.scan = model.stepScan(pe.blocks);
        } else {
            QList<double> times;
            for (const DurationModel::Block &b : std::as_const(pe.blocks))
                times << b.time;
            pe.durations.scan = model.quickScan(times);
        }
        pe.durations.dark = darkChoiceOf(cur) == DarkChoice::Measure ? model.darkMeas : 0;
        pe.durations.overhead = model.entryOverhead;

        t += pe.seconds();
        pe.end = at(t);
        plan.entries.append(std::move(pe));
    }

    plan.totalSeconds = t;
    plan.end = at(t);
    return plan;
}
