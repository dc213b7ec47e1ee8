/*
 * Decides, from an entry and the one before it, which manual set-up changes and which motor moves
 * the entry needs, and builds the prompt texts for the manual changes. setupChanges compares
 * element, edge and the mode each table gives for the two edge energies. The move checks compare
 * the first block start and the holder. The prompt builders turn edge indexes and mode numbers
 * into names and energy ranges, and fall back to "?" or "-" for indexes outside their tables.
 */
#include "setupchecks.h"

#include "optiontables.h"
#include "scheduleentry.h"
#include "units.h"
#include "xraydb.h"

#include <QCoreApplication>

SetupChanges setupChanges(const ScheduleEntry &cur, const ScheduleEntry &prev, bool first)
{
    SetupChanges c;
    c.newEdge = cur.targetEdgeIndex();
    c.oldEdge = prev.targetEdgeIndex();
    // Gases change when either the element or the edge differs. With first set, every flag is true
    // whatever the two entries hold, and the old values are still filled in for the prompt texts.
    c.icGases = first || cur.targetAtomicNumber() != prev.targetAtomicNumber() || c.newEdge != c.oldEdge;
    const double ne = cur.targetEdgeEnergy();
    const double oe = prev.targetEdgeEnergy();
    // Modes are looked up from the edge energy, so two entries whose edges fall in the same range
    // of a table keep the same mode and raise no prompt.
    c.newHocMode = hocModes().modeFor(ne);
    c.oldHocMode = hocModes().modeFor(oe);
    c.hocMode = first || c.newHocMode != c.oldHocMode;
    c.newMonoMode = monoModes().modeFor(ne);
    c.oldMonoMode = monoModes().modeFor(oe);
    c.monoMode = first || c.newMonoMode != c.oldMonoMode;
    return c;
}

double firstStart(const ScheduleEntry &e)
{
    const BlockSet &set = e.activeBlocks();
    // An entry with no rows starts at 0, so two empty entries in a row ask for no energy move
    // unless first is set.
    return set.rows.isEmpty() ? 0 : set.shownPosition(0);
}

bool needsEnergyMove(const ScheduleEntry &cur, const ScheduleEntry &prev, bool first)
{
    return first || firstStart(cur) != firstStart(prev);
}

double energyTarget(const ScheduleEntry &e)
{
    const BlockSet &set = e.activeBlocks();
    // The first row's position is divided by 1000 to give the keV the monochromator is driven in,
    // whatever unit the block is shown in.
    return set.rows.isEmpty() ? 0 : set.rows.first().position / 1000;
}

bool needsHolderMove(const ScheduleEntry &cur, const ScheduleEntry &prev, bool first)
{
    // Holders are compared as they are stored; any difference, or the first entry, moves the
    // holder.
    return first || cur.holderNo != prev.holderNo;
}

QString icGasesPromptText(const aAtom &na, const aAtom &oa, int nCore, int oCore)
{
    const QStringList &names = xrayDataBase().edgeNames;
    auto edgeName = [&names](int i) {
        // An edge index outside the database's edge-name list is shown as "?".
        return i >= 0 && i < names.size() ? names.at(i) : QStringLiteral("?");
    };
    // %1-%2 is the old element and edge and %3-%4 the new, so the text reads "from old to new".
    return QCoreApplication::translate("Exec",
                                       "ICGases Changing.\nThe Target Edge is changing (from %1-%2 to %3-%4).\n"
                                       "Do any action for that.\nThen Click Ok.")
            .arg(oa.symbol, edgeName(oCore), na.symbol, edgeName(nCore));
}

namespace {

QString modeText(const QString &text, int oMode, int nMode, bool hoc)
{
    const SetupModeTable &table = hoc ? hocModes() : monoModes();
    // A position outside the table (an empty table or a bad default mode)
    // still names its number; it has no energies to show.
    auto low = [&table](int m) {
        // Each bound is formatted with fmtG; a mode number without a table row gets "-" for both
        // bounds.
        return m >= 0 && m < table.modes.size() ? fmtG(table.modes.at(m).eLow) : QStringLiteral("-");
    };
    auto high = [&table](int m) {
        return m >= 0 && m < table.modes.size() ? fmtG(table.modes.at(m).eHigh) : QStringLiteral("-");
    };
    // The old mode fills %1 to %3 and the new mode %4 to %6, matching the "from ... to" order of
    // both texts.
    return text.arg(QString::number(oMode), low(oMode), high(oMode), QString::number(nMode),
                    low(nMode), high(nMode));
}

} // namespace

// Takes the new mode first but hands the old one first to modeText.
QString hocModePromptText(int nMode, int oMode)
{
    return modeText(QCoreApplication::translate("Exec",
                                                "Higher Order Cut Mirror Mode Should Change\n"
                                                "from Mode %1(%2[eV]-%3[eV]) to Mode %4(%5[eV]-%6[eV]).\n"
                                                "Do any action for that.\nThen Click Ok."),
                    oMode, nMode, true);
}

QString monoModePromptText(int nMode, int oMode)
{
    return modeText(QCoreApplication::translate("Exec",
                                                "Monochromator Mode Should Change\n"
                                                "from Mode %1(%2[eV]-%3[eV]) to Mode %4(%5[eV]-%6[eV]).\n"
                                                "Do any action for that.\nThen Click Ok."),
                    oMode, nMode, false);
}
