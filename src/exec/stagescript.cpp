/*
 * Describes each stage of one schedule entry as a list of actions plus the stage that follows,
 * without carrying any of it out. stageStep reads the entry, its predecessor and the block count
 * the target reported. From these it produces commands for the measurement program, flags to raise
 * and log lines. The small readers map the entry's stored integers onto the stage enums and fall
 * back for unknown values. Stage names come from one table indexed by the EntryStage number: kept
 * in English for the wire and translated for display.
 */
#include "stagescript.h"

#include "optiontables.h"
#include "scheduleentry.h"
#include "setupchecks.h"
#include "units.h"

#include <QCoreApplication>

namespace {

// Indexed by int(EntryStage), so the order must match the enum exactly; the last text also names
// any stage number out of range.
const char *const stageTexts[] = {
    QT_TRANSLATE_NOOP("Exec", "Initialize"),
    QT_TRANSLATE_NOOP("Exec", "Selecting Edge"),
    QT_TRANSLATE_NOOP("Exec", "Move Mono. and S. Holder"),
    QT_TRANSLATE_NOOP("Exec", "Selecting Quick/Step Mode"),
    QT_TRANSLATE_NOOP("Exec", "Setting File-Name / Comments"),
    QT_TRANSLATE_NOOP("Exec", "Setting Block Params"),
    QT_TRANSLATE_NOOP("Exec", "Setting Meas. Time"),
    QT_TRANSLATE_NOOP("Exec", "Measuring Dark"),
    QT_TRANSLATE_NOOP("Exec", "In Meas."),
    QT_TRANSLATE_NOOP("Exec", "One Meas. End"),
    QT_TRANSLATE_NOOP("Exec", "Not In Exec"),
};

QString trExec(const char *text)
{
    return QCoreApplication::translate("Exec", text);
}

// Send and Log actions carry TargetReady only to fill the flag field, which matters for Raise.
StageAction sendAction(const QString &cmd)
{
    return {StageAction::Send, cmd, ExecFlag::TargetReady};
}

StageAction raiseAction(ExecFlag flag)
{
    return {StageAction::Raise, QString(), flag};
}

StageAction logAction(const QString &line)
{
    return {StageAction::Log, line, ExecFlag::TargetReady};
}

} // namespace

QString stageSourceName(EntryStage stage)
{
    const int i = int(stage);
    const int last = int(EntryStage::NotInExec);
    // Any number outside 0 to 10, for example -1 or 12, is named "Not In Exec".
    return QString::fromLatin1(stageTexts[i >= 0 && i <= last ? i : last]);
}

QString stageName(EntryStage stage)
{
    // The English source text is the translation key, so the displayed name follows the
    // translator's entry for the same table text.
    return QCoreApplication::translate("Exec", stageSourceName(stage).toLatin1().constData());
}

QString stageName(int stage)
{
    // An int outside the enum reaches stageSourceName, which names it "Not In Exec".
    return stageName(EntryStage(stage));
}

std::optional<BlockDefType> blockDefTypeOf(const ScheduleEntry &e)
{
    // The stored int is cast and switched on; a value matching no case falls out of the switch and
    // has no type.
    switch (BlockDefType(e.blockDefType)) {
    case BlockDefType::Standard:
    case BlockDefType::DefinitionFile:
    case BlockDefType::User:
        return BlockDefType(e.blockDefType);
    }
    return std::nullopt;
}

StdBlockType stdBlockTypeOf(const ScheduleEntry &e)
{
    switch (StdBlockType(e.stdBlockType)) {
    case StdBlockType::Xanes:
    case StdBlockType::Exafs:
        return StdBlockType(e.stdBlockType);
    case StdBlockType::Xafs:
        break;
    }
    // XAFS and any unknown value both end here.
    return StdBlockType::Xafs;
}

DarkChoice darkChoiceOf(const ScheduleEntry &e)
{
    switch (DarkChoice(e.measDark)) {
    case DarkChoice::Measure:
    case DarkChoice::ModeOnly:
        return DarkChoice(e.measDark);
    case DarkChoice::None:
        break;
    }
    return DarkChoice::None;
}

bool isQuickScan(const ScheduleEntry &e)
{
    // Only scanType 0 is a quick scan; every other value scans step by step.
    return e.scanType == 0;
}

int xafsMeasTypeCode(StdBlockType type)
{
    switch (type) {
    case StdBlockType::Xanes:
        return 3;
    case StdBlockType::Exafs:
        return 2;
    case StdBlockType::Xafs:
        break;
    }
    // XAFS, and so every unknown layout, is sent as code 0.
    return 0;
}

bool elementBeyondTable(const ScheduleEntry &e)
{
    // A negative atomic number marks an element the table does not hold.
    return e.targetAtomicNumber() < 0;
}

StageStep stageStep(EntryStage stage, const StageInput &in)
{
    const ScheduleEntry &cur = in.cur;
    StageStep step;
    auto send = [&step](const QString &cmd) { step.actions.append(sendAction(cmd)); };

    switch (stage) {
    case EntryStage::Initialize:
        step.next = EntryStage::SelectingEdge;
        // Initialize sends nothing, so the edge selection runs in the same tick.
        step.sameTick = true;
        break;
    case EntryStage::SelectingEdge:
        // The atom goes as its atomic number and the edge as its index in the edge table.
        send(QStringLiteral("SelectAtom %1").arg(cur.targetAtomicNumber()));
        send(QStringLiteral("SelectEdge %1").arg(cur.targetEdgeIndex()));
        step.next = EntryStage::MoveMonoAndHolder;
        break;
    case EntryStage::MoveMonoAndHolder: {
        const QString position = QString::number(in.position);
        if (in.withLogs) {
            step.actions.append(logAction(trExec(QT_TRANSLATE_NOOP("Exec", "ExecP = %1, new Start = %2, old Start = %3"))
                                                  .arg(position, fmtG(firstStart(cur)), fmtG(firstStart(in.prev)))));
        }
        if (needsEnergyMove(cur, in.prev, in.first)) {
            // The moving flag is queued ahead of the command that starts the move.
            step.actions.append(raiseAction(ExecFlag::MainThMoving));
            // The monochromator is always driven in keV: a row shown in keV,
            // A or deg still starts at the same energy.
            send(QStringLiteral("SetCurrentEnergy ") + fmtG(energyTarget(cur)));
        }
        if (in.withLogs) {
            step.actions.append(logAction(trExec(QT_TRANSLATE_NOOP("Exec", "ExecP = %1, new Holder = %2, old Holder = %3"))
                                                  .arg(position, cur.holderNo, in.prev.holderNo)));
        }
        // The holder check is independent of the energy check, so both, one or neither move may be
        // sent, each with its own flag.
        if (needsHolderMove(cur, in.prev, in.first)) {
            step.actions.append(raiseAction(ExecFlag::SHolderMoving));
            send(QStringLiteral("MoveSHolderTo ") + cur.holderNo);
        }
        step.next = EntryStage::SelectingMode;
        break;
    }
    case EntryStage::SelectingMode:
        // A quick scan is sent as mode 1 and a step scan as 0.
        send(QStringLiteral("SetXafsMode %1").arg(isQuickScan(cur) ? 1 : 0));
        send(QStringLiteral("SelectXafsMeasMode %1").arg(measModeCode(cur.measMode, cur.scanType)));
        step.next = EntryStage::SettingFileName;
        step.sameTick = true;
        break;
    case EntryStage::SettingFileName:
        send(QStringLiteral("SetXafsFileName ") + cur.dataFile);
        send(QStringLiteral("SetXafsMeasComment ") + cur.comment);
        step.next = EntryStage::SettingBlocks;
        // The mode, file-name and comment stages raise no flag, so they chain into SettingBlocks
        // in the same tick.
        step.sameTick = true;
        break;
    case EntryStage::SettingBlocks: {
        const std::optional<BlockDefType> def = blockDefTypeOf(cur);
        if (!def) {
            // An unknown way of defining blocks: stay here until stopped.
            step.next = EntryStage::SettingBlocks;
            break;
        }
        // With a standard layout the target defines the blocks; the executor asks it for their
        // count, which SettingMeasTime then reads as in.blockNum.
        if (*def == BlockDefType::Standard) {
            send(QStringLiteral("SelectXafsMeasType %1").arg(xafsMeasTypeCode(stdBlockTypeOf(cur))));
            step.actions.append(raiseAction(ExecFlag::BusyAskingBlockNum));
            send(QStringLiteral("GetBlockNum"));
            step.next = EntryStage::SettingMeasTime;
            break;
        }
        // A definition file was read into the entry before: its rows are
        // sent like rows typed by hand.
        const BlockSet &set = cur.activeBlocks();
        // The loop runs over cur.blocks, not over the row count: a block without a row is sent
        // with start 0 and 0 points.
        const int n = cur.blocks;
        // start(i + 1) is the end of block i, so the last block ends at 0 unless a row lies beyond
        // it; with two rows and blocks 2, block 1 runs from row 1's start to 0.
        auto start = [&set](int i) { return i < set.rows.size() ? set.shownPosition(i) : 0.0; };
        auto points = [&set](int i) { return i < set.rows.size() ? set.rows.at(i).points() : 0; };
        send(QStringLiteral("SetBlockUnit %1").arg(cur.blockUnit));
        send(QStringLiteral("SetBlockNum %1").arg(n));
        for (int i = 0; i < n; ++i) {
            // The fields are block index, start, end, a 0, measurement time and points.
            send(QStringLiteral("SetBlock %1 %2 %3 %4 %5 %6")
                         .arg(QString::number(i), fmtG(start(i)), fmtG(start(i + 1)), QString::number(0),
                              fmtG(cur.measTime(i)), fmtG(points(i))));
        }
        send(QStringLiteral("SetXafsFileName ") + cur.dataFile);
        // Times already went out with each SetBlock, so SettingMeasTime is skipped for file and
        // user blocks.
        step.next = EntryStage::MeasuringDark;
        break;
    }
    case EntryStage::SettingMeasTime:
        // in.blockNum is the count the target reported; zero or a negative count sends no times.
        for (int i = 0; i < in.blockNum; ++i)
            send(QStringLiteral("SetMeasTime %1 %2").arg(QString::number(i), fmtG(cur.measTime(i))));
        step.next = EntryStage::MeasuringDark;
        break;
    case EntryStage::MeasuringDark:
        switch (darkChoiceOf(cur)) {
        // Measure sets a dark time of 10, measures, then sets dark mode 1; ModeOnly only sets the
        // mode; None sends nothing.
        case DarkChoice::Measure:
            step.actions.append(raiseAction(ExecFlag::DarkMeasuring));
            send(QStringLiteral("SetMeasDarkTime %1").arg(10));
            send(QStringLiteral("MeasDark"));
            send(QStringLiteral("SetMeasDarkMode %1").arg(1));
            break;
        case DarkChoice::ModeOnly:
            send(QStringLiteral("SetMeasDarkMode %1").arg(1));
            break;
        case DarkChoice::None:
            break;
        }
        step.next = EntryStage::InMeas;
        break;
    case EntryStage::InMeas:
        send(QStringLiteral("Start"));
        // Unlike the moves, the measuring flag follows the command that starts it.
        step.actions.append(raiseAction(ExecFlag::InXAFSMeas));
        step.next = EntryStage::OneMeasEnd;
        break;
    case EntryStage::OneMeasEnd:
    case EntryStage::NotInExec:
        // The two end stages point to themselves and do nothing, so asking for them again changes
        // nothing.
        step.next = stage;
        break;
    }
    return step;
}
