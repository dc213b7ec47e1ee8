/*
 * Holds one schedule entry's data apart from its widgets: option indices, target element and edge,
 * crystal spacing, measurement times and two block sets, quick and step, which are kept in step
 * for edge, spacing, unit and count. A new entry is built once and copied while the option tables,
 * crystals and copper edge stay the same. toFieldList writes the entry as a flat field list and
 * fromFieldList reads one back in two stages, sample fields then scan fields with their blocks,
 * before finishFieldList adds control-character errors and stores the results. Setters range-check
 * indices with pick and run their handlers only when the value changes.
 */
#include "scheduleentry.h"

#include "stdblocks.h"

#include "optiontables.h"
#include "units.h"
#include "xraydb.h"

#include <QCoreApplication>
#include <QMutex>

#include <cmath>
#include <optional>

namespace {

// A selector's position after choosing idx among n choices: anything out of
// range chooses nothing.
int pick(int idx, qsizetype n)
{
    // For example pick(3, 3) and pick(-2, 5) both give -1, so a stale or unknown index leaves the
    // selector empty rather than pointing past the list.
    return idx >= 0 && idx < n ? idx : -1;
}

int firstOf(const OptionList &list)
{
    // An empty option table gives -1, the same "nothing chosen" that pick uses.
    return list.names.isEmpty() ? -1 : 0;
}

// A real number as the fields write them: "nan" and "inf" are not positions
// or times the measurement program can use.
bool isFiniteNumber(const QString &text)
{
    bool ok = false;
    // Both an unparsable text and a parsed nan or inf fail here.
    const double v = toReal(text, &ok);
    return ok && std::isfinite(v);
}

// Start texts are numbers, or "R" with an optional number after it.
bool isStartText(const QString &text)
{
    // "R" alone is accepted; "R12.5" needs a finite number after the letter, and either case of
    // the letter is taken.
    if (text.startsWith(QLatin1Char('R')) || text.startsWith(QLatin1Char('r'))) {
        const QString rest = text.mid(1);
        return rest.isEmpty() || isFiniteNumber(rest);
    }
    return isFiniteNumber(text);
}

} // namespace

namespace {

// What a new entry depends on: the option tables, the crystals and the
// element table. While these stay, every new entry is the
// same, so it is built once and copied.
struct NewEntryInputs {
    // Only the sizes of the six option lists are kept, in this fixed order, not their names.
    QList<qsizetype> optionCounts;
    QList<double> crystalFigures;
    double cuEdge = 0;

    static NewEntryInputs now()
    {
        NewEntryInputs in;
        in.optionCounts = {darkOptions().names.size(), tuneOptions().names.size(),
                           scanTypeOptions().names.size(), measModeOptions().names.size(),
                           blockSetupOptions().names.size(), stdTypeOptions().names.size()};
        // Three figures per crystal, flattened, so the comparison also sees a change in the
        // crystals' count or order.
        for (const CrystalDef &c : crystals().crystals)
            in.crystalFigures << c.d << c.eMin << c.eMax;
        const aAtom cu = xrayDataBase().element(QStringLiteral("Cu"));
        // The first edge of copper is the one build() uses for the block sets.
        in.cuEdge = cu.edgeEnergies[0];
        return in;
    }
    bool operator==(const NewEntryInputs &o) const
    {
        // Doubles are compared exactly, so any change in a figure rebuilds the cached entry.
        return optionCounts == o.optionCounts && crystalFigures == o.crystalFigures && cuEdge == o.cuEdge;
    }
};

} // namespace

ScheduleEntry::ScheduleEntry()
{
    // Built on one thread at a time in practice; the lock keeps the cache
    // sound should the executor's thread ever make one.
    static QMutex mutex;
    static NewEntryInputs cachedInputs;
    static std::optional<ScheduleEntry> cached;
    // The inputs are read before the lock is taken, so the tables are not consulted while holding
    // it.
    const NewEntryInputs inputs = NewEntryInputs::now();
    {
        const QMutexLocker lock(&mutex);
        if (cached && cachedInputs == inputs) {
            *this = *cached;
            return;
        }
    }
    // build() runs outside the lock; should two entries be made at once, both build and the last
    // to finish is the one cached.
    build();
    const QMutexLocker lock(&mutex);
    cachedInputs = inputs;
    // The earlier copy is dropped before the new one is stored, so the cache always matches
    // cachedInputs.
    cached.reset();
    cached.emplace(*this);
}

// A new entry as the editor has always made it, step by step.
void ScheduleEntry::build()
{
    // The spacing comes from the entry's crystal; without a crystal table it
    // keeps its start value.
    measDark = firstOf(darkOptions());
    tuning = firstOf(tuneOptions());
    scanType = firstOf(scanTypeOptions());
    measMode = firstOf(measModeOptions());
    blockDefType = firstOf(blockSetupOptions());
    stdBlockType = firstOf(stdTypeOptions());

    // Index 0 is the automatic crystal: selectProperCrystal picks one for the target edge and sets
    // d.
    newMonoCrystalSelected(0);

    // Scaled by 1000 like targetEdgeEnergy, so the sets start at the copper edge in the same unit.
    const double cu = xrayDataBase().element(QStringLiteral("Cu")).edgeEnergies[0] * 1000;
    quickBlocks.build(BlockSet::maxBlockCount, cu);
    stepBlocks.build(BlockSet::maxBlockCount, cu);
    // The spacing was chosen before the sets were built, so it is handed to them again here.
    quickBlocks.d = d;
    stepBlocks.d = d;

    newTargetSelected();
    // Runs the scan-type handler so measTimes and the block count match the first scan type.
    newScanTypeSelected(scanType);
    newStdBlockTypeSelected(stdBlockType);
    quickBlocks.setUnit(blockUnit);
    stepBlocks.setUnit(blockUnit);
    // Applied last, so both sets end with the same count after the standard blocks have been
    // placed.
    newRequestedBlocks(blocks);
}

aAtom ScheduleEntry::targetElement() const
{
    return xrayDataBase().element(targetElm);
}

int ScheduleEntry::targetAtomicNumber() const
{
    return targetElement().number;
}

int ScheduleEntry::targetEdgeIndex() const
{
    // A typed edge name wins; otherwise the database picks the element's proper edge.
    const int idx = xrayDataBase().edgeNames.indexOf(targetCore);
    if (idx >= 0)
        return idx;
    return xrayDataBase().properEdge(targetElement());
}

double ScheduleEntry::targetEdgeEnergy() const
{
    const aAtom atom = targetElement();
    const int idx = targetEdgeIndex();
    // -1000 marks "no edge" when the element is unknown or the index does not fit its edges.
    if (idx < 0 || idx >= atom.edges.size())
        return -1000;
    return atom.edges.at(idx).energy * 1000;
}

namespace {

bool separatesTimes(QChar c)
{
    return c == QLatin1Char(',') || c.isSpace();
}

// The item of a MeasTimes text that block i takes: items are separated by
// commas and blanks, and blocks past the last item take the last one. Found
// in place: the plan and the check ask for every block of every entry.
QStringView timeItem(QStringView text, int i)
{
    // A negative block index is read as block 0.
    const int wanted = qMax(0, i);
    const qsizetype n = text.size();
    QStringView item;
    int seen = 0;
    qsizetype pos = 0;
    // For "10, 20 30": i=0 gives "10", i=1 gives "20", i=7 gives "30" (the last item); an empty or
    // all-blank text gives an empty view.
    while (pos < n) {
        while (pos < n && separatesTimes(text[pos]))
            ++pos;
        if (pos == n)
            break;
        qsizetype end = pos;
        while (end < n && !separatesTimes(text[end]))
            ++end;
        item = text.sliced(pos, end - pos);
        if (seen++ == wanted)
            break;
        pos = end;
    }
    return item;
}

} // namespace

double ScheduleEntry::measTimeOf(const QString &text, int i)
{
    const QStringView item = timeItem(text, i);
    // No item at all (empty text) means 1 second per block.
    return item.isEmpty() ? 1.0 : toReal(item);
}

QString ScheduleEntry::measTimeItem(const QString &text, int i)
{
    return timeItem(text, i).toString();
}

bool ScheduleEntry::hasControlCharacter(QStringView text)
{
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        // ASCII, the bulk of every schedule, without the table look-up.
        if (u < 0x80 ? u < 0x20 || u == 0x7f : c.category() == QChar::Other_Control)
            return true;
    }
    return false;
}

QStringList ScheduleEntry::fieldsWithControlCharacters() const
{
    // Names are kept untranslated and marked for extraction; they are translated only when a field
    // is reported.
    const std::pair<const char *, const QString *> fields[] = {
        {QT_TRANSLATE_NOOP("ScheduleEdit", "Holder No."), &holderNo},
        {QT_TRANSLATE_NOOP("ScheduleEdit", "Sample ID"), &sampleId},
        {QT_TRANSLATE_NOOP("ScheduleEdit", "Target Elm."), &targetElm},
        {QT_TRANSLATE_NOOP("ScheduleEdit", "Target Edge"), &targetCore},
        {QT_TRANSLATE_NOOP("ScheduleEdit", "File Name"), &dataFile},
        {QT_TRANSLATE_NOOP("ScheduleEdit", "Sample Description/Comment"), &comment},
        {QT_TRANSLATE_NOOP("ScheduleEdit", "Ref. Sample"), &refSample},
        {QT_TRANSLATE_NOOP("ScheduleEdit", "Def. File"), &blockDefFile},
        {QT_TRANSLATE_NOOP("ScheduleEdit", "Meas. Time(s)"), &measTimes},
    };
    QStringList names;
    for (const auto &f : fields) {
        if (hasControlCharacter(*f.second))
            names << QCoreApplication::translate("ScheduleEdit", f.first);
    }
    return names;
}

QString ScheduleEntry::sentFieldWithControlCharacter() const
{
    // Only the three texts sent to the measurement program are checked, and the first hit in this
    // order is the one named.
    if (hasControlCharacter(holderNo))
        return QCoreApplication::translate("ScheduleEdit", "Holder No.");
    if (hasControlCharacter(dataFile))
        return QCoreApplication::translate("ScheduleEdit", "File Name");
    if (hasControlCharacter(comment))
        return QCoreApplication::translate("ScheduleEdit", "Sample Description/Comment");
    return QString();
}

QString ScheduleEntry::sentFieldTooLong() const
{
    // Length is counted in UTF-16 code units, as QString::size gives it.
    if (holderNo.size() > maxSentTextLength)
        return QCoreApplication::translate("ScheduleEdit", "Holder No.");
    if (dataFile.size() > maxSentTextLength)
        return QCoreApplication::translate("ScheduleEdit", "File Name");
    if (comment.size() > maxSentTextLength)
        return QCoreApplication::translate("ScheduleEdit", "Sample Description/Comment");
    return QString();
}

QString ScheduleEntry::tooLongError(const QString &field, qsizetype length)
{
    return QCoreApplication::translate("ScheduleEdit",
                                       "%1 is %2 characters long: a command to the measurement program carries "
                                       "at most %3.")
            .arg(field)
            .arg(length)
            .arg(maxSentTextLength);
}

bool ScheduleEntry::hasBlankInside(const QString &name)
{
    // Leading and trailing blanks are trimmed off first; only the space character counts, not
    // tabs.
    return name.trimmed().contains(QLatin1Char(' '));
}

QString ScheduleEntry::blankInNameError(const QString &field, const QString &value)
{
    return QCoreApplication::translate("ScheduleEdit",
                                       "%1 [%2] holds a blank: the measurement program takes what follows it as "
                                       "another parameter.")
            .arg(field, value.size() > 40 ? value.left(39) + QChar(0x2026) : value);
}

QString ScheduleEntry::controlCharacterError(const QString &field)
{
    return QCoreApplication::translate("ScheduleEdit", "%1 holds a control character (such as a tab or NUL).")
            .arg(field);
}

double ScheduleEntry::measTime(int i) const
{
    return measTimeOf(measTimes, i);
}

const BlockSet &ScheduleEntry::activeBlocks() const
{
    // Only scanType 1 is the step scan; 0, -1 or any other value gives the quick set.
    return scanType == 1 ? stepBlocks : quickBlocks;
}

BlockSet &ScheduleEntry::activeBlocks()
{
    return scanType == 1 ? stepBlocks : quickBlocks;
}

QString ScheduleEntry::measDarkText() const
{
    return darkOptions().names.value(measDark);
}

QString ScheduleEntry::tuningText() const
{
    return tuneOptions().names.value(tuning);
}

QString ScheduleEntry::monoCrystalText() const
{
    // Position 0 of the crystal selector is "-", the automatic choice; positions from 1 map to
    // crystal idx-1, anything else to an empty text.
    if (monoCrystal == 0)
        return QStringLiteral("-");
    if (monoCrystal >= 1 && monoCrystal - 1 < crystals().crystals.size())
        return crystals().crystals.at(monoCrystal - 1).name;
    return QString();
}

QString ScheduleEntry::scanTypeText() const
{
    return scanTypeOptions().names.value(scanType);
}

QString ScheduleEntry::measModeText() const
{
    return measModeOptions().names.value(measMode);
}

QString ScheduleEntry::blockDefTypeText() const
{
    return blockSetupOptions().names.value(blockDefType);
}

QString ScheduleEntry::stdBlockTypeText() const
{
    return stdTypeOptions().names.value(stdBlockType);
}

QString ScheduleEntry::blockUnitText() const
{
    // Only the units from UnitEV to UnitDeg have names; other values write an empty field.
    return blockUnit >= UnitEV && blockUnit <= UnitDeg ? QString::fromLatin1(unitNames[blockUnit].name)
                                                       : QString();
}

void ScheduleEntry::setMeasDark(int idx)
{
    measDark = pick(idx, darkOptions().names.size());
}

void ScheduleEntry::setTuning(int idx)
{
    tuning = pick(idx, tuneOptions().names.size());
}

void ScheduleEntry::setMonoCrystal(int idx)
{
    // One more position than crystals, since position 0 is the automatic choice.
    const int v = pick(idx, crystals().crystals.size() + 1);
    // An unchanged value returns early, so re-reading the same crystal does not reset the spacing.
    if (v == monoCrystal)
        return;
    monoCrystal = v;
    newMonoCrystalSelected(v);
}

void ScheduleEntry::setScanType(int idx)
{
    const int v = pick(idx, scanTypeOptions().names.size());
    if (v == scanType)
        return;
    scanType = v;
    newScanTypeSelected(v);
}

void ScheduleEntry::setMeasMode(int idx)
{
    measMode = pick(idx, measModeOptions().names.size());
}

void ScheduleEntry::setBlockDefType(int idx)
{
    blockDefType = pick(idx, blockSetupOptions().names.size());
}

void ScheduleEntry::setStdBlockType(int idx)
{
    const int v = pick(idx, stdTypeOptions().names.size());
    if (v == stdBlockType)
        return;
    stdBlockType = v;
    newStdBlockTypeSelected(v);
}

void ScheduleEntry::setBlockUnit(int idx)
{
    // Four units are selectable; the check must match the range blockUnitText accepts.
    const int v = pick(idx, 4);
    if (v == blockUnit)
        return;
    blockUnit = v;
    newBlockUnitSelected(v);
}

void ScheduleEntry::setSpacing(double d)
{
    // The spacing lives in three places and this is the one setter that keeps them equal.
    this->d = d;
    quickBlocks.d = d;
    stepBlocks.d = d;
}

void ScheduleEntry::newTargetSelected()
{
    const double e = targetEdgeEnergy();
    quickBlocks.setEdge(e);
    stepBlocks.setEdge(e);
    // The proper crystal first: an angle display depends on its spacing.
    if (monoCrystal == 0)
        selectProperCrystal();
    quickBlocks.showAll();
    stepBlocks.showAll();
}

void ScheduleEntry::selectProperCrystal()
{
    const CrystalTable &table = crystals();
    if (table.crystals.isEmpty())
        return;   // no crystal to take a spacing from: keep the current one
    // The proper crystal's index is taken as given by the table for the current edge energy.
    setSpacing(table.crystals.at(table.properCrystal(targetEdgeEnergy())).d);
}

void ScheduleEntry::newMonoCrystalSelected(int idx)
{
    if (idx == 0)
        selectProperCrystal();
    else if (idx >= 1 && idx - 1 < crystals().crystals.size())
        setSpacing(crystals().crystals.at(idx - 1).d);
    quickBlocks.showAll();
    stepBlocks.showAll();
}

void ScheduleEntry::newScanTypeSelected(int idx)
{
    if (idx == 1) {
        measModeEnabled = true;
        // The count is saved before newRequestedBlocks overwrites blocks with the step count.
        quickBlockCount = blocks;
        newRequestedBlocks(stepBlockCount);
        // The quick scan's times are parked and the step scan's restored, so each scan type keeps
        // its own MeasTimes text.
        quickMeasTimes = measTimes;
        measTimes = stepMeasTimes;
    } else if (idx == 0) {
        // The quick scan has no measurement mode: it is reset to 0 and disabled, and always runs
        // one block.
        setMeasMode(0);
        measModeEnabled = false;
        stepBlockCount = blocks;
        newRequestedBlocks(1);
        stepMeasTimes = measTimes;
        measTimes = quickMeasTimes;
    }
}

void ScheduleEntry::newRequestedBlocks(int val)
{
    // A count above the maximum is ignored altogether, not clamped; one below 1 becomes 1.
    if (val > BlockSet::maxBlockCount)
        return;
    if (val < 1)
        val = 1;
    blocks = val;
    quickBlocks.setBlockCount(val);
    stepBlocks.setBlockCount(val);
}

void ScheduleEntry::newStdBlockTypeSelected(int idx)
{
    StdBlockDef quick, step;
    // Both definitions must be found, or neither set changes.
    if (!stdBlocks(idx, false, quick) || !stdBlocks(idx, true, step))
        return;
    quickBlocks.setBlocks(quick.count, quick.starts, {}, quick.deltas);
    stepBlocks.setBlocks(step.count, step.starts, {}, step.deltas);
}

void ScheduleEntry::newBlockUnitSelected(int idx)
{
    quickBlocks.setUnit(idx);
    stepBlocks.setUnit(idx);
}

void ScheduleEntry::toRel()
{
    quickBlocks.setRelative(true);
    stepBlocks.setRelative(true);
}

void ScheduleEntry::toAbs()
{
    quickBlocks.setRelative(false);
    stepBlocks.setRelative(false);
}

QStringList ScheduleEntry::toFieldList() const
{
    QStringList f;
    // An element the table does not know is written as typed: a reader
    // finds no element in it either, as in an empty field, and the operator's
    // text is not lost.
    const aAtom atom = targetElement();
    // Eighteen fixed fields in this order, then three per block; an edge index of -1 writes an
    // empty edge name.
    f << holderNo << sampleId << comment << refSample << dataFile << (atom.number > 0 ? atom.symbol : targetElm)
      << xrayDataBase().edgeNames.value(targetEdgeIndex()) << measDarkText() << tuningText()
      << monoCrystalText() << scanTypeText() << measModeText() << blockDefTypeText()
      << stdBlockTypeText() << blockDefFile << measTimes << QString::number(blocks) << blockUnitText();
    const BlockSet &set = activeBlocks();
    // Only the first blocks rows of the active set are written, never past the rows it holds.
    for (int i = 0; i < blocks && i < set.rows.size(); ++i) {
        const BlockRow &row = set.rows.at(i);
        f << row.startText << row.pointsText << row.deltaText;
    }
    return f;
}

bool ScheduleEntry::fromFieldList(const QStringList &fields, QStringList &errors, QStringList &warnings)
{
    // Both stages run even when the first reports errors, so one read reports every problem in the
    // line.
    takeSampleFields(fields, errors);
    takeScanFields(fields, errors);
    return finishFieldList(errors, warnings);
}

void ScheduleEntry::takeSampleFields(const QStringList &fields, QStringList &errors)
{
    int next = 0;
    // A line shorter than expected leaves the remaining members as they were.
    auto has = [&fields, &next] { return next < fields.size(); };
    auto take = [&fields, &next] { return fields.at(next++); };

    if (has())
        holderNo = take();
    if (has())
        sampleId = take();
    // Fields 0 and 1 are checked directly, so a list with neither field counts as empty.
    if (fields.value(0).isEmpty() && fields.value(1).isEmpty())
        errors << QCoreApplication::translate("ScheduleEdit", "Holder No. or Sample ID must be specified.");

    if (has())
        comment = take();
    if (has())
        refSample = take();
    if (has())
        dataFile = take();
}

void ScheduleEntry::takeScanFields(const QStringList &fields, QStringList &errors)
{
    // Scan fields start at a fixed offset, however many sample fields were actually present.
    int next = sampleFieldCount;
    auto has = [&fields, &next] { return next < fields.size(); };
    auto take = [&fields, &next] { return fields.at(next++); };

    if (has()) {
        const QString typed = take();
        const aAtom atom = xrayDataBase().element(typed);
        // A known symbol is stored in the table's spelling; an unknown one is kept as typed.
        targetElm = atom.number > 0 ? atom.symbol : typed;
        // 0 is an empty or unknown symbol, -1 a number beyond the table: both
        // leave the entry without a target.
        if (atom.number <= 0)
            errors << QCoreApplication::translate("ScheduleEdit", "Target Element must be specified.");
    } else {
        errors << QCoreApplication::translate("ScheduleEdit", "Target Element must be specified.");
    }
    if (has())
        targetCore = take();
    // The edge and automatic crystal are settled before the crystal field is read, which may then
    // replace the spacing.
    newTargetSelected();

    if (has())
        setMeasDark(darkOptions().indexOf(take()));
    if (has())
        setTuning(tuneOptions().indexOf(take()));
    if (has())
        setMonoCrystal(crystals().indexOfAlias(take()));
    // The scan type is set before MeasTimes is read, so its swap of parked times happens first and
    // the line's times then overwrite the active text.
    if (has())
        setScanType(scanTypeOptions().indexOf(take()));
    if (has())
        setMeasMode(measModeOptions().indexOf(take()));
    if (has())
        setBlockDefType(blockSetupOptions().indexOf(take()));
    if (has())
        setStdBlockType(stdTypeOptions().indexOf(take()));
    if (has())
        blockDefFile = take();
    if (has()) {
        measTimes = take();
        QString t = measTimes;
        // The copy t is changed in place; commas become blanks and only the first bad item is
        // reported.
        const QStringList items = t.replace(QLatin1Char(','), QLatin1Char(' '))
                                          .split(QLatin1Char(' '), Qt::SkipEmptyParts);
        for (const QString &item : items) {
            if (!isFiniteNumber(item)) {
                errors << QCoreApplication::translate("ScheduleEdit", "Meas. Times: \"%1\" is not a number.").arg(item);
                break;
            }
        }
    }
    if (has()) {
        // A count the editor cannot show is clamped, and the entry says so.
        const QString text = take();
        bool ok = false;
        const qlonglong n = text.trimmed().toLongLong(&ok);
        // For "0" kept is 1 with an error, for "abc" 1 with an error, for "99999999999" the
        // maximum with an error, for " 3 " 3 with none.
        const int kept = !ok ? 1 : int(qBound(qlonglong(1), n, qlonglong(BlockSet::maxBlockCount)));
        if (!ok || n != kept)
            errors << QCoreApplication::translate("ScheduleEdit", "Blocks: \"%1\" is not a count from 1 to %2; %3 is used.")
                              .arg(text)
                              .arg(BlockSet::maxBlockCount)
                              .arg(kept);
        newRequestedBlocks(kept);
    }
    if (has()) {
        const QString unit = take();
        // The unit must match a name exactly; an unknown unit leaves the current one.
        for (int u = UnitEV; u <= UnitDeg; ++u) {
            if (unit == QLatin1String(unitNames[u].name)) {
                setBlockUnit(u);
                break;
            }
        }
    }

    // The rows of the line are placed first and their points and deltas set
    // after: applied block by block, each points and delta field would be
    // measured against the next row's stale position, and the points rule
    // would change the block.
    BlockSet &set = activeBlocks();
    // The last row is the end node of the last block, so with 4 blocks and 5 rows 4 blocks are
    // read.
    const int count = qMin(blocks, int(set.rows.size()) - 1);
    struct BlockFields {
        QString points, delta;
    };
    QList<BlockFields> blockFields;
    for (int i = 0; i < count && has(); ++i) {
        const QString start = take();
        if (!isStartText(start))
            errors << QCoreApplication::translate("ScheduleEdit", "Start of block %1: \"%2\" is not a position.").arg(i + 1).arg(start);
        set.setStartText(i, start);
        // Each start is applied at once so the next row's position is current when its fields are
        // checked.
        set.startPosUpdated(i);
        BlockFields b;
        b.points = has() ? take() : QString();
        b.delta = has() ? take() : QString();
        bool pointsOk = false;
        const int points = b.points.toInt(&pointsOk);
        // An empty points field is allowed; a negative or non-integer one is an error.
        if (!b.points.isEmpty() && (!pointsOk || points < 0))
            errors << QCoreApplication::translate("ScheduleEdit", "Points of block %1: \"%2\" is not a number of points.").arg(i + 1).arg(b.points);
        if (!b.delta.isEmpty() && !isFiniteNumber(b.delta))
            errors << QCoreApplication::translate("ScheduleEdit", "Delta of block %1: \"%2\" is not a step width.").arg(i + 1).arg(b.delta);
        blockFields << b;
    }
    // The line has no field for the end of the last block; its width is
    // points times delta, so the end row is put back there.
    if (!blockFields.isEmpty() && blockFields.size() == count)
        placeEndRow(set, count - 1, blockFields.last().points, blockFields.last().delta);
    for (int i = 0; i < blockFields.size(); ++i) {
        set.setPointsText(i, blockFields.at(i).points);
        set.pointsUpdated(i);
        set.setDeltaText(i, blockFields.at(i).delta);
        set.deltaUpdated(i);
        // Positions read back from six-digit texts can make the rules drop a
        // point of a consistent pair; the line's own pair is kept then.
        bool pointsOk = false, deltaOk = false;
        const int points = blockFields.at(i).points.toInt(&pointsOk);
        const double delta = toReal(blockFields.at(i).delta, &deltaOk);
        const double width = set.width(i);
        // For example points 100 and delta 0.5 against a width of 50.00002: the difference is
        // within 1e-5 × 50, so the line's pair is restored.
        if (pointsOk && deltaOk && points != 0 && set.rows.at(i).points() != points
            && qAbs(points * delta - width) <= 1e-5 * qAbs(width)) {
            set.restorePointsAndDelta(i, blockFields.at(i).points, blockFields.at(i).delta);
        }
    }

    // Block setup 0 reapplies the standard block type, replacing the rows just read.
    if (blockDefType == 0)
        newStdBlockTypeSelected(stdBlockType);
}

bool ScheduleEntry::finishFieldList(QStringList &errors, QStringList &warnings)
{
    // Checked after every field has been taken, so all texts are in their final form.
    for (const QString &field : fieldsWithControlCharacters())
        errors << controlCharacterError(field);

    // The caller's lists, including anything it had already put in, are stored with the entry.
    this->errors = errors;
    this->warnings = warnings;
    return errors.isEmpty();
}

void ScheduleEntry::placeEndRow(BlockSet &set, int last, const QString &pointsText,
                                const QString &deltaText)
{
    bool pointsOk = false, deltaOk = false;
    const int points = pointsText.toInt(&pointsOk);
    const double delta = toReal(deltaText, &deltaOk);
    // An unparsable or zero points or delta leaves the end row where it is.
    if (!pointsOk || !deltaOk || points == 0 || delta == 0)
        return;
    BlockRow &end = set.rows[last + 1];
    // The end is the last block's shown position plus points times delta, converted back from the
    // shown unit and scaled by 1000.
    end.position = set.fromShown(set.shownPosition(last) + points * delta) * 1000;
    // The end row takes the last block's relative flag so both are shown the same way.
    end.relative = set.rows.at(last).relative;
    set.showNode(last + 1);
}
