/*
 * Checks a schedule before a run and collects findings, each an error or a warning tied to an
 * entry's list position. checkSchedule hands each entry in turn to Checker::entry, which tests the
 * entry's texts, holder and data file name, then its target element and edge against the crystal
 * table, then its blocks. Once every entry has been checked, duplicates looks for data files
 * written twice. One Checker serves one whole schedule: its block file cache, its cache of
 * row-count answers and its reused file entry carry over from one entry to the next.
 */
#include "schedulecheck.h"

#include "blockfilecache.h"
#include "optiontables.h"
#include "runplan.h"
#include "scheduleentry.h"
#include "units.h"
#include "xraydb.h"

#include <QHash>
#include <QIODevice>
#include <QTextStream>

#include <algorithm>
#include <utility>

#include <cmath>

// Any value but Error is worded as a warning.
QString ScheduleCheck::severityText(Finding::Severity s)
{
    return s == Finding::Error ? tr("Error") : tr("Warning");
}

namespace {

// Findings are kept in the order they are found; entry() is called once per entry before
// duplicates(), and the private caches live as long as the Checker.
class Checker
{
    Q_DECLARE_TR_FUNCTIONS(ScheduleCheck)
public:
    // Unsorted while the checks run; checkSchedule sorts them by position at the end.
    QList<Finding> findings;

    void add(Finding::Severity s, Finding::Kind k, int position, const QString &text)
    {
        findings.append({s, k, position, text});
    }

    void entry(const ScheduleEntry &e, int p);
    void duplicates(const QList<ScheduleEntry> &entries);

private:
    void target(const ScheduleEntry &e, int p);
    void blocks(const ScheduleEntry &e, int p);

    // Whether the block file gives as many rows as its count says, for the
    // step (SN/SB) or quick (QN/QB) records.
    bool fileCountsAgree(const QString &path, bool step);

    // Reads block files into fromFile through load(); shared by every file entry of the check.
    BlockFileCache files;
    // Keyed by S or Q followed by the path, so the step and quick answers for one file are cached
    // apart.
    QHash<QString, bool> countsAgree;
    // Kept, not made per entry: a new entry fills its standard blocks, which is slow.
    ScheduleEntry fromFile;
};

// Turns a 0-based list position into the entry number shown to the operator: position 3 gives "4".
QString no(int position)
{
    return QString::number(position + 1);
}

// Within one entry, findings come in the order of these checks: own errors, control characters,
// long texts, inner blanks, own warnings, holder, data file, target, blocks.
void Checker::entry(const ScheduleEntry &e, int p)
{
    for (const QString &text : e.errors)
        add(Finding::Error, Finding::EntryError, p, text);
    // Fields typed by hand since the last validation are looked at here too.
    for (const QString &field : e.fieldsWithControlCharacters()) {
        // An error text already among the entry's own errors is not added a second time; the whole
        // text is compared.
        const QString text = ScheduleEntry::controlCharacterError(field);
        if (!e.errors.contains(text))
            add(Finding::Error, Finding::ControlCharacter, p, text);
    }
    // The server drops a client whose line is too long: the run stops there.
    for (const auto &[name, text] : {std::pair{QT_TRANSLATE_NOOP("ScheduleEdit", "Holder No."), &e.holderNo},
                                     std::pair{QT_TRANSLATE_NOOP("ScheduleEdit", "File Name"), &e.dataFile},
                                     std::pair{QT_TRANSLATE_NOOP("ScheduleEdit", "Sample Description/Comment"),
                                               &e.comment}}) {
        // Each of the three texts is measured on its own, in QString length.
        if (text->size() > ScheduleEntry::maxSentTextLength)
            add(Finding::Error, Finding::SentTextTooLong, p,
                ScheduleEntry::tooLongError(QCoreApplication::translate("ScheduleEdit", name), text->size()));
    }
    // Only the holder and the file name are tested for inner blanks; the comment is left out of
    // this test.
    for (const auto &[name, text] : {std::pair{QT_TRANSLATE_NOOP("ScheduleEdit", "Holder No."), &e.holderNo},
                                     std::pair{QT_TRANSLATE_NOOP("ScheduleEdit", "File Name"), &e.dataFile}}) {
        if (ScheduleEntry::hasBlankInside(*text))
            add(Finding::Error, Finding::BlankInSentName, p,
                ScheduleEntry::blankInNameError(QCoreApplication::translate("ScheduleEdit", name), *text));
    }
    for (const QString &text : e.warnings)
        add(Finding::Warning, Finding::EntryWarning, p, text);

    // The empty and the leading-# cases exclude each other, so a holder gets at most one of these
    // errors.
    if (e.holderNo.isEmpty()) {
        add(Finding::Error, Finding::EmptyHolder, p,
            tr("The holder position is empty: the sample changer is sent an empty position."));
    } else if (e.holderNo.startsWith(QLatin1Char('#'))) {
        add(Finding::Error, Finding::HolderLooksLikeComment, p,
            tr("The holder position [%1] starts with \"#\": the saved schedule would read this entry as a "
               "comment and lose it.").arg(e.holderNo));
    }
    // A name made only of blanks counts as empty; duplicates() skips such names too.
    if (e.dataFile.trimmed().isEmpty()) {
        add(Finding::Warning, Finding::EmptyDataFile, p,
            tr("No data file name: the measurement program chooses the name."));
    }

    target(e, p);
    blocks(e, p);
}

// Returns at the first error, so an entry gets at most one target finding: element, then edge,
// then crystal range.
void Checker::target(const ScheduleEntry &e, int p)
{
    const aAtom atom = e.targetElement();
    // A number of 0 is read as an unknown name and a negative number as one past the table.
    if (atom.number == 0) {
        add(Finding::Error, Finding::UnknownElement, p,
            tr("Unknown target element [%1].").arg(e.targetElm));
        return;
    }
    if (atom.number < 0) {
        add(Finding::Error, Finding::ElementBeyondTable, p,
            tr("The target element [%1] is beyond the element table: the run stops at this entry.")
                    .arg(e.targetElm));
        return;
    }
    const double energy = e.targetEdgeEnergy();
    const QString edge = xrayDataBase().edgeNames.value(e.targetEdgeIndex());
    // A zero or negative edge energy is taken to mean that the element has no such edge.
    if (energy <= 0) {
        add(Finding::Error, Finding::NoSuchEdge, p, tr("%1 has no %2 edge.").arg(atom.symbol, edge));
        return;
    }
    const QList<CrystalDef> &table = crystals().crystals;
    // With no crystal table, the range checks are skipped instead of flagging every edge.
    if (table.isEmpty())
        return;
    // The range is open below and closed above: with eMin 4000 and eMax 20000, an edge at 4000 eV
    // is out and one at 20000 eV is in.
    auto reaches = [energy](const CrystalDef &c) { return c.eMin < energy && energy <= c.eMax; };
    if (std::none_of(table.cbegin(), table.cend(), reaches)) {
        add(Finding::Error, Finding::EdgeOutsideCrystals, p,
            tr("The %1-%2 edge at %3 eV is outside the range of every crystal.")
                    .arg(atom.symbol, edge, fmtG(energy)));
        return;
    }
    // monoCrystal counts crystals from 1; a value of 0, or one past the table, is not checked
    // against a single crystal.
    if (e.monoCrystal >= 1 && e.monoCrystal - 1 < table.size()) {
        const CrystalDef &c = table.at(e.monoCrystal - 1);
        if (!reaches(c)) {
            add(Finding::Error, Finding::EdgeOutsideCrystal, p,
                tr("The %1-%2 edge at %3 eV is outside the range of the crystal %4 (%5 eV to %6 eV).")
                        .arg(atom.symbol, edge, fmtG(energy), c.name, fmtG(c.eMin), fmtG(c.eMax)));
        }
    }
}

// Only types 0, 1 and 2 are accepted. Type 0 stops after the time checks, and type 1 is checked
// with the blocks its file gives.
void Checker::blocks(const ScheduleEntry &entry, int p)
{
    if (entry.blockDefType < 0 || entry.blockDefType > 2) {
        add(Finding::Error, Finding::UnknownBlockDef, p,
            tr("The block definition type is unknown: the run would hold at this entry."));
        return;
    }

    // A file entry is checked with the blocks the executor will send.
    const ScheduleEntry *e = &entry;
    // fromFile is overwritten by each file entry, so e points into it only until the next call.
    if (entry.blockDefType == 1) {
        fromFile = entry;
        // On any result but Loaded, e stays on the entry itself, matching the messages that the
        // entry's own blocks would be sent.
        switch (files.load(fromFile)) {
        case BlockFileRead::Loaded:
            e = &fromFile;
            // A scanType of 1 selects the step records (SN/SB); any other value selects the quick
            // ones (QN/QB).
            if (!fileCountsAgree(entry.blockDefFile, entry.scanType == 1)) {
                add(Finding::Error, Finding::BlockCountMismatch, p,
                    tr("The block file [%1] gives fewer or more rows than its block count.")
                            .arg(entry.blockDefFile));
            }
            break;
        case BlockFileRead::Data9809:
            add(Finding::Error, Finding::BlockFileIsData, p,
                tr("The block file [%1] is a 9809 data file: the entry's own blocks would be sent.")
                        .arg(entry.blockDefFile));
            break;
        case BlockFileRead::Unreadable:
        case BlockFileRead::Refused:
            add(Finding::Error, Finding::BlockFileMissing, p,
                tr("The block file [%1] is missing or cannot be read: the entry's own blocks would be sent.")
                        .arg(entry.blockDefFile));
            break;
        }
    }

    // Only item 0 decides this warning: an empty first item means no time was typed at all.
    if (ScheduleEntry::measTimeItem(e->measTimes, 0).isEmpty()) {
        add(Finding::Warning, Finding::MeasTimeMissing, p,
            tr("No measuring time is given: every block is measured for 1 s."));
    }
    // Each block is tested twice: its own typed time item, then the time scanBlocks derived for
    // it.
    const QList<DurationModel::Block> blocks = scanBlocks(*e);
    for (int i = 0; i < blocks.size(); ++i) {
        const QString item = ScheduleEntry::measTimeItem(e->measTimes, i);
        bool isNumber = false;
        const double value = toReal(item, &isNumber);
        // An empty item is no error here. A non-numeric or infinite item skips the zero-time test
        // for that block, so a block gets at most one time error.
        if (!item.isEmpty() && (!isNumber || !std::isfinite(value))) {
            add(Finding::Error, Finding::MeasTimeNotNumber, p,
                tr("Block %1: the measuring time [%2] is not a number.").arg(i + 1).arg(item));
            continue;
        }
        const double t = blocks.at(i).time;
        // Written as !(t > 0) so that a NaN time also counts as none.
        if (!(t > 0) || !std::isfinite(t)) {
            add(Finding::Error, Finding::MeasTimeZero, p,
                tr("Block %1 has no measuring time (0 s).").arg(i + 1));
        }
    }
    // The standard layouts are the target's own; only rows the executor
    // sends are checked further.
    if (e->blockDefType == 0)
        return;

    const BlockSet &set = e->activeBlocks();
    // The rows hold one more than the blocks, the last being the end row of the last block: 3
    // blocks need at least 4 rows.
    if (e->blocks != set.count || e->blocks + 1 > set.rows.size()) {
        add(Finding::Error, Finding::BlockCountMismatch, p,
            tr("The block count %1 does not match the %2 blocks of the rows.").arg(e->blocks).arg(set.count));
    }
    for (int i = 0; i < blocks.size(); ++i) {
        if (blocks.at(i).points <= 0) {
            add(Finding::Error, Finding::ZeroPoints, p, tr("Block %1 has no points.").arg(i + 1));
        }
    }
    // Only blocks given in degrees can ask for an angle. Rows 0 through blocks, the end row
    // included, are tried as far as the rows exist.
    if (set.unit == UnitDeg) {
        for (int i = 0; i <= e->blocks && i < set.rows.size(); ++i) {
            // A shownPosition of -1 is read as a row the crystal cannot reach.
            if (set.shownPosition(i) == -1) {
                add(Finding::Error, Finding::AngleOutOfReach, p,
                    tr("Row %1 lies at %2 eV, an angle the crystal cannot reach.")
                            .arg(i + 1)
                            .arg(fmtG(set.rows.at(i).position)));
            }
        }
    }
}

// Counts the number after the count tag and the row-tag lines that carry at least one value. The
// answer is cached per key, so a file is read once per check.
bool Checker::fileCountsAgree(const QString &path, bool step)
{
    // For example, step true with the path b.txt gives the key Sb.txt.
    const QString key = (step ? QLatin1Char('S') : QLatin1Char('Q')) + path;
    auto it = countsAgree.constFind(key);
    if (it != countsAgree.constEnd())
        return it.value();
    QByteArray bytes;
    bool agree = true;
    // A file that cannot be read here counts as agreeing, and no finding is added for it.
    if (readBlockFileBytes(blockFileReadPath(path), bytes)) {
        const QString countTag = step ? QStringLiteral("SN") : QStringLiteral("QN");
        const QString rowTag = step ? QStringLiteral("SB") : QStringLiteral("QB");
        int count = -1, rows = 0;
        QTextStream in(bytes, QIODevice::ReadOnly);
        QString line;
        while (in.readLineInto(&line)) {
            const QStringList items = line.simplified().split(QLatin1Char(' '), Qt::SkipEmptyParts);
            if (items.isEmpty())
                continue;
            // A count tag without a number counts as 1 block; a later count line replaces an
            // earlier one.
            if (items.first() == countTag)
                count = items.size() > 1 ? items.at(1).toInt() : 1;
            else if (items.first() == rowTag && items.size() >= 2)
                ++rows;
        }
        // Each block has its row, and the last one its end row.
        agree = count < 0 || rows == 0 || rows == count + 1;
    }
    // No count tag, or no rows, leaves nothing to compare and is taken as agreeing. SN 3 with four
    // SB rows agrees; with three it does not.
    countsAgree.insert(key, agree);
    return agree;
}

// The first entry to use a name is kept as its writer, so three entries sharing one name give two
// findings, each naming the first entry.
void Checker::duplicates(const QList<ScheduleEntry> &entries)
{
    // Only entries that will run write their files.
    QHash<QString, int> firstWriter;
    firstWriter.reserve(entries.size());
    for (int p = 0; p < entries.size(); ++p) {
        const ScheduleEntry &e = entries.at(p);
        if (!e.exec || e.dataFile.trimmed().isEmpty())
            continue;
        // Names are compared as stored, so names that differ only in case or in outer blanks count
        // as different.
        auto it = firstWriter.constFind(e.dataFile);
        if (it == firstWriter.constEnd()) {
            firstWriter.insert(e.dataFile, p);
            continue;
        }
        // The finding is placed on the later entry and names the earlier one by its number from 1.
        add(Finding::Error, Finding::DuplicateDataFile, p,
            tr("Entry %1 writes the same data file [%2]: its data would be overwritten.")
                    .arg(no(it.value()), e.dataFile));
    }
}

} // namespace

QList<Finding> checkSchedule(const QList<ScheduleEntry> &entries)
{
    Checker c;
    for (int p = 0; p < entries.size(); ++p)
        c.entry(entries.at(p), p);
    c.duplicates(entries);
    // A stable sort keeps the order of findings within one position, so duplicate-file errors,
    // added last, follow the entry's other findings.
    std::stable_sort(c.findings.begin(), c.findings.end(),
                     [](const Finding &a, const Finding &b) { return a.position < b.position; });
    return c.findings;
}
