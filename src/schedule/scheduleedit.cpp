/*
 * Edits one schedule entry: sample fields, target element and edge, option combos, and two block
 * sets, quick and step, of which the scan type shows one. Both sets take the target's edge energy
 * and the display unit, and the crystal spacing set through units() decides angle displays. The
 * hidden scan type keeps its block count and measuring times in quickBlockCount/stepBlockCount and
 * quickMeasTimes/stepMeasTimes. These are swapped with the live Blocks and MeasTimes widgets on
 * each switch. An entry goes to and from a flat field list for schedule lines, and the block sets
 * go to and from tagged block files.
 */
#include "scheduleedit.h"

#include "blockfile.h"
#include "combofill.h"
#include "fileselectdialog.h"
#include "oneblock.h"
#include "oneblocks.h"
#include "scheduledebug.h"
#include "stdblocks.h"

#include "config.h"
#include "optiontables.h"
#include "units.h"
#include "xraydb.h"

#include <QFile>
#include <QFileInfo>
#include <QMessageBox>
#include <QSaveFile>
#include <QSignalBlocker>
#include <QTextStream>

namespace {

// Both block sets are built for this many blocks, and newRequestedBlocks and the block-file reader
// keep counts within it.
const int maxBlockCount = 10;
// Background of the Errors and Warns buttons while their lists are not empty.
const QString errorStyle = QStringLiteral("background-color: rgb(255, 192, 192);");

} // namespace

ScheduleEdit::ScheduleEdit(QWidget *parent)
    : QFrame(parent)
{
    ui.setupUi(this);

    connect(ui.InsertUp, &QPushButton::clicked, this, &ScheduleEdit::insertUp);
    connect(ui.InsertDown, &QPushButton::clicked, this, &ScheduleEdit::insertDown);
    connect(ui.Copy, &QPushButton::clicked, this, &ScheduleEdit::copy);
    connect(ui.Cut, &QPushButton::clicked, this, &ScheduleEdit::cut);

    // Starts with empty lists, so both buttons are unstyled; the message boxes themselves are made
    // only when first opened.
    showErrorsAndWarnings(QStringList(), QStringList());
    connect(ui.Errors, &QPushButton::clicked, this, [this] { errorsBox()->show(); });
    connect(ui.Warns, &QPushButton::clicked, this, [this] { warningsBox()->show(); });

    // Combo items are the option tables' entries, and fromFieldList looks the line's texts up in
    // the same tables, so combo index and table index must agree.
    fillCombo(ui.MeasDark, darkOptions());
    fillCombo(ui.Tuning, tuneOptions());
    fillCombo(ui.ScanType, scanTypeOptions());
    fillCombo(ui.MeasMode, measModeOptions());
    fillCombo(ui.BlockDefType, blockSetupOptions());
    fillCombo(ui.StdBlockType, stdTypeOptions());
    // Item 0 is the automatic choice; crystal k of the table is item k + 1 (see
    // newMonoCrystalSelected).
    ui.MonoCrystal->addItem(QStringLiteral("-"));
    for (const CrystalDef &c : std::as_const(crystals().crystals))
        ui.MonoCrystal->addItem(c.name);

    // This runs before the block sets exist; newMonoCrystalSelected redisplays rows only once
    // quickBlocks is set.
    newMonoCrystalSelected(0);
    connect(ui.MonoCrystal, &QComboBox::currentIndexChanged, this, &ScheduleEdit::newMonoCrystalSelected);

    // What the hidden scan type keeps until it is shown: quick starts as one block with time text
    // 300, step as four blocks timed 1 each.
    quickMeasTimes = QStringLiteral("300");
    stepMeasTimes = QStringLiteral("1,1,1,1");
    stepBlockCount = 4;
    quickBlockCount = 1;

    // Both sets live in one area in adjacent grid columns; newRequestedBlocks shows only the set
    // of the current scan type.
    quickBlocks = new OneBlocks(ui.BlockRowArea, maxBlockCount);
    stepBlocks = new OneBlocks(ui.BlockRowArea, maxBlockCount);
    ui.BlockRowGrid->addWidget(quickBlocks, 0, 0);
    ui.BlockRowGrid->addWidget(stepBlocks, 0, 1);

    // The unit combo's index is the unit code passed to setUnit, so unitNames must list the units
    // in code order.
    for (const UnitName &u : unitNames)
        ui.BlockUnit->addItem(QString::fromLatin1(u.name));

    // The block-file chooser is set up on first use (blockFileDialog()).

    newTargetSelected();
    // Each handler runs once on the starting widget values before its signal is connected, so the
    // initial state is applied without a second pass.
    connect(ui.TargetElm, &QLineEdit::editingFinished, this, &ScheduleEdit::newTargetSelected);
    connect(ui.TargetCore, &QLineEdit::editingFinished, this, &ScheduleEdit::newTargetSelected);

    newScanTypeSelected(ui.ScanType->currentIndex());
    connect(ui.ScanType, &QComboBox::currentIndexChanged, this, &ScheduleEdit::newScanTypeSelected);
    connect(ui.MeasMode, &QComboBox::currentIndexChanged, this, &ScheduleEdit::newMeasModeSelected);

    newBlockDefTypeSelected(ui.BlockDefType->currentIndex());
    connect(ui.BlockDefType, &QComboBox::currentIndexChanged, this, &ScheduleEdit::newBlockDefTypeSelected);

    newStdBlockTypeSelected(ui.StdBlockType->currentIndex());
    connect(ui.StdBlockType, &QComboBox::currentIndexChanged, this, &ScheduleEdit::newStdBlockTypeSelected);

    // Both sets take the combo's unit; newBlockUnitSelected later changes both together.
    quickBlocks->setUnit(ui.BlockUnit->currentIndex());
    stepBlocks->setUnit(ui.BlockUnit->currentIndex());
    connect(ui.BlockUnit, &QComboBox::currentIndexChanged, this, &ScheduleEdit::newBlockUnitSelected);

    // Applies the spin box's starting value to both sets and shows the set of the current scan
    // type.
    newRequestedBlocks(ui.Blocks->value());
    connect(ui.Blocks, &QSpinBox::valueChanged, this, &ScheduleEdit::newRequestedBlocks);
    connect(ui.ToRel, &QPushButton::clicked, this, &ScheduleEdit::toRel);
    connect(ui.ToAbs, &QPushButton::clicked, this, &ScheduleEdit::toAbs);

}

ScheduleEdit::~ScheduleEdit() = default;

// Made on first use, without a parent and owned by errorsBoxPtr. It is non-modal so the entry
// stays editable while it is open; its text is set here and refreshed by showErrorsAndWarnings.
QMessageBox *ScheduleEdit::errorsBox()
{
    if (!errorsBoxPtr) {
        errorsBoxPtr = std::make_unique<QMessageBox>();
        errorsBoxPtr->setModal(false);
        errorsBoxPtr->setText(errorsText());
    }
    return errorsBoxPtr.get();
}

QMessageBox *ScheduleEdit::warningsBox()
{
    if (!warningsBoxPtr) {
        warningsBoxPtr = std::make_unique<QMessageBox>();
        warningsBoxPtr->setModal(false);
        warningsBoxPtr->setText(warningsText());
    }
    return warningsBoxPtr.get();
}

// One chooser, a child of this editor, serves both loading and saving. The directory and
// preselected file are set only when it is made; selectBlockDefFile and saveBlockDefFile switch
// its modes on each use.
FileSelectDialog *ScheduleEdit::blockFileDialog()
{
    if (!blockFileDialogPtr) {
        blockFileDialogPtr = new FileSelectDialog(this);
        blockFileDialogPtr->setModal(false);
        blockFileDialogPtr->setNameFilters({QStringLiteral("Block Def (*.prm)"),
                                            QStringLiteral("9809 (*.dat)"),
                                            QStringLiteral("any (*, *.*)")});
        blockFileDialogPtr->setAcceptMode(QFileDialog::AcceptOpen);
        blockFileDialogPtr->setFileMode(QFileDialog::ExistingFile);
        blockFileDialogPtr->setDir(rootDirectory());
        blockFileDialogPtr->selectFile(ui.BlockDefFile->text());
        connect(blockFileDialogPtr, &QFileDialog::fileSelected, this, &ScheduleEdit::blockFileSelected);
    }
    return blockFileDialogPtr;
}

void ScheduleEdit::setNo(int n)
{
    ui.No->setText(QString::number(n));
}

aAtom ScheduleEdit::targetElement() const
{
    return xrayDataBase().element(ui.TargetElm->text());
}

int ScheduleEdit::targetAtomicNumber() const
{
    return targetElement().number;
}

int ScheduleEdit::targetEdgeIndex() const
{
    // An edge name typed in TargetCore wins; any other text falls back to the database's proper
    // edge for the element.
    const int idx = xrayDataBase().edgeNames.indexOf(ui.TargetCore->text());
    if (idx >= 0)
        return idx;
    return xrayDataBase().properEdge(targetElement());
}

double ScheduleEdit::targetEdgeEnergy() const
{
    const aAtom atom = targetElement();
    const int idx = targetEdgeIndex();
    // Table edge energies are multiplied by 1000 into eV. An index outside the element's edge list
    // gives -1000.
    if (idx < 0 || idx >= atom.edges.size())
        return -1000;
    return atom.edges.at(idx).energy * 1000;
}

double ScheduleEdit::measTimeOf(const QString &text, int i)
{
    // Commas and spaces both separate times. The index is clamped, so a list shorter than the
    // blocks repeats its last time: "1,2 5" gives 5 for i = 4. An empty text gives 1.0.
    QString t = text;
    const QStringList items = t.replace(QLatin1Char(','), QLatin1Char(' '))
                                  .simplified()
                                  .split(QLatin1Char(' '), Qt::SkipEmptyParts);
    if (items.isEmpty())
        return 1.0;
    return items.at(qBound(0, i, int(items.size()) - 1)).toDouble();
}

double ScheduleEdit::measTime(int i) const
{
    return measTimeOf(ui.MeasTimes->text(), i);
}

OneBlocks *ScheduleEdit::activeBlocks() const
{
    // Scan type index 1 is step; every other index, including -1 for no selection, is quick.
    return ui.ScanType->currentIndex() == 1 ? stepBlocks : quickBlocks;
}

QString ScheduleEdit::errorsText() const
{
    return errors.isEmpty() ? tr("No. Erros") : errors.join(QLatin1Char('\n'));
}

QString ScheduleEdit::warningsText() const
{
    return warnings.isEmpty() ? tr("No. Warnings") : warnings.join(QLatin1Char('\n'));
}

void ScheduleEdit::showErrorsAndWarnings(const QStringList &errors, const QStringList &warnings)
{
    // The lists are kept for the boxes. A box already made is updated at once, and one not yet
    // made takes the text when first opened.
    this->errors = errors;
    this->warnings = warnings;
    if (errorsBoxPtr)
        errorsBoxPtr->setText(errorsText());
    if (warningsBoxPtr)
        warningsBoxPtr->setText(warningsText());
    ui.Errors->setStyleSheet(errors.isEmpty() ? QString() : errorStyle);
    ui.Warns->setStyleSheet(warnings.isEmpty() ? QString() : errorStyle);
}

void ScheduleEdit::showAllRows()
{
    // Every row of both sets, shown or hidden, is redisplayed from its eV position.
    for (OneBlocks *set : {quickBlocks, stepBlocks}) {
        for (OneBlock *row : std::as_const(set->rows))
            row->showNode();
    }
}

void ScheduleEdit::newTargetSelected()
{
    const double e = targetEdgeEnergy();
    for (OneBlocks *set : {quickBlocks, stepBlocks}) {
        for (OneBlock *row : std::as_const(set->rows)) {
            // Each row keeps its offset from the edge: with the old edge at 1000 eV and the new
            // one at 2000 eV, a row at 1050 eV moves to 2050 eV.
            row->position = row->position - row->edgeEnergy + e;
            row->edgeEnergy = e;
        }
        set->edgeEnergy = e;
    }
    // The proper crystal first: an angle display depends on its spacing.
    if (ui.MonoCrystal->currentIndex() == 0)
        selectProperCrystal();
    showAllRows();
}

void ScheduleEdit::selectProperCrystal()
{
    const CrystalTable &table = crystals();
    if (table.crystals.isEmpty())
        return;   // no crystal to take a spacing from: keep the current one
    // properCrystal picks the table's crystal for the edge energy, and its spacing goes to
    // units(), which the angle conversions read.
    units().setD(table.crystals.at(table.properCrystal(targetEdgeEnergy())).d);
}

void ScheduleEdit::newMonoCrystalSelected(int idx)
{
    // Item 0 follows the target; item k sets crystal k - 1. Rows are redisplayed because angle
    // texts depend on the spacing.
    if (idx == 0)
        selectProperCrystal();
    else if (idx >= 1 && idx - 1 < crystals().crystals.size())
        units().setD(crystals().crystals.at(idx - 1).d);
    if (quickBlocks)
        showAllRows();
}

void ScheduleEdit::newScanTypeSelected(int idx)
{
    // The shown type's Blocks value and MeasTimes text are saved before newRequestedBlocks and
    // setText replace them. Going to step restores its saved count; going to quick shows one block
    // and locks the measuring mode at item 0.
    if (idx == 1) {
        ui.MeasMode->setEnabled(true);
        quickBlockCount = ui.Blocks->value();
        newRequestedBlocks(stepBlockCount);
        quickMeasTimes = ui.MeasTimes->text();
        ui.MeasTimes->setText(stepMeasTimes);
    } else if (idx == 0) {
        ui.MeasMode->setCurrentIndex(0);
        ui.MeasMode->setEnabled(false);
        stepBlockCount = ui.Blocks->value();
        newRequestedBlocks(1);
        stepMeasTimes = ui.MeasTimes->text();
        ui.MeasTimes->setText(quickMeasTimes);
    }
}

void ScheduleEdit::newMeasModeSelected(int)
{
}

void ScheduleEdit::newRequestedBlocks(int val)
{
    // A value above maxBlockCount changes nothing here, and one below 1 becomes 1. The spin box is
    // set with its signals blocked so this slot is not entered again.
    if (val > maxBlockCount)
        return;
    if (val < 1)
        val = 1;
    {
        const QSignalBlocker blocker(ui.Blocks);
        ui.Blocks->setValue(val);
    }
    const int scanType = ui.ScanType->currentIndex();
    // Both sets take the same count; only their visibility follows the scan type.
    quickBlocks->setVisible(scanType == 0);
    quickBlocks->setBlockCount(val);
    stepBlocks->setVisible(scanType == 1);
    stepBlocks->setBlockCount(val);
}

void ScheduleEdit::newBlockDefTypeSelected(int idx)
{
    // Item 0 enables the standard types, 1 shows the block-file area, and 2 enables both the
    // standard types and hand definition. Any other index leaves the areas as they are.
    switch (idx) {
    case 0:
        ui.StdTypeArea->setEnabled(true);
        ui.BlockFileArea->setVisible(false);
        ui.HandDefArea->setEnabled(false);
        break;
    case 1:
        ui.StdTypeArea->setEnabled(false);
        ui.BlockFileArea->setVisible(true);
        ui.HandDefArea->setEnabled(false);
        break;
    case 2:
        ui.StdTypeArea->setEnabled(true);
        ui.BlockFileArea->setVisible(false);
        ui.HandDefArea->setEnabled(true);
        break;
    default:
        break;
    }
}

void ScheduleEdit::newStdBlockTypeSelected(int idx)
{
    StdBlockDef quick, step;
    // If either standard is missing, both sets stay untouched. No points are passed, so the
    // standard deltas decide each block's points.
    if (!stdBlocks(idx, false, quick) || !stdBlocks(idx, true, step))
        return;
    quickBlocks->setBlocks(quick.count, quick.starts, {}, quick.deltas);
    stepBlocks->setBlocks(step.count, step.starts, {}, step.deltas);
}

void ScheduleEdit::newBlockUnitSelected(int idx)
{
    quickBlocks->setUnit(idx);
    stepBlocks->setUnit(idx);
}

void ScheduleEdit::toRel()
{
    // Only the display changes: positions stay absolute eV, and showNode writes each start as R
    // plus its offset from the edge.
    for (OneBlocks *set : {quickBlocks, stepBlocks}) {
        for (OneBlock *row : std::as_const(set->rows)) {
            row->relative = true;
            row->showNode();
        }
    }
}

void ScheduleEdit::toAbs()
{
    for (OneBlocks *set : {quickBlocks, stepBlocks}) {
        for (OneBlock *row : std::as_const(set->rows)) {
            row->relative = false;
            row->showNode();
        }
    }
}

void ScheduleEdit::selectBlockDefFile()
{
    FileSelectDialog *dialog = blockFileDialog();
    dialog->setAcceptMode(QFileDialog::AcceptOpen);
    dialog->setFileMode(QFileDialog::ExistingFile);
    // The dialog is non-modal and answers through fileSelected, so this flag tells
    // blockFileSelected whether the chosen name is loaded or saved.
    savingBlockFile = false;
    dialog->show();
}

void ScheduleEdit::saveBlockDefFile()
{
    FileSelectDialog *dialog = blockFileDialog();
    dialog->setAcceptMode(QFileDialog::AcceptSave);
    dialog->setFileMode(QFileDialog::AnyFile);
    savingBlockFile = true;
    dialog->show();
}

void ScheduleEdit::blockFileSelected(const QString &fname)
{
    ui.BlockDefFile->setText(fname);
    if (savingBlockFile)
        saveBlockFile(fname);
    else
        loadBlockFile(fname);
}

QStringList ScheduleEdit::toFieldList() const
{
    // Fields follow the schedule line's order: 18 entry fields, then start, points and delta texts
    // for each of the Blocks value's blocks, taken from the shown set. The edge is written by
    // name, even when it was chosen automatically.
    QStringList f;
    f << ui.HolderNo->text() << ui.SampleId->text() << ui.Comment->text() << ui.RefSample->text()
      << ui.DataFile->text() << targetElement().symbol
      << xrayDataBase().edgeNames.value(targetEdgeIndex()) << ui.MeasDark->currentText()
      << ui.Tuning->currentText() << ui.MonoCrystal->currentText() << ui.ScanType->currentText()
      << ui.MeasMode->currentText() << ui.BlockDefType->currentText()
      << ui.StdBlockType->currentText() << ui.BlockDefFile->text() << ui.MeasTimes->text()
      << QString::number(ui.Blocks->value()) << ui.BlockUnit->currentText();
    const OneBlocks *set = activeBlocks();
    for (int i = 0; i < ui.Blocks->value() && i < set->rows.size(); ++i) {
        const OneBlock *row = set->rows.at(i);
        f << row->startText() << row->pointsText() << row->deltaText();
    }
    return f;
}

bool ScheduleEdit::fromFieldList(const QStringList &fields, QStringList &errors,
                                 QStringList &warnings)
{
    // Fields are taken in toFieldList's order; a line that ends early leaves the remaining widgets
    // as they are.
    int next = 0;
    auto has = [&fields, &next] { return next < fields.size(); };
    auto take = [&fields, &next] { return fields.at(next++); };

    if (has())
        ui.HolderNo->setText(take());
    if (has())
        ui.SampleId->setText(take());
    // value() gives an empty text for a missing field, so a line of fewer than two fields also
    // counts as having neither.
    if (fields.value(0).isEmpty() && fields.value(1).isEmpty())
        errors << tr("Holder No. or Sample ID must be specified.");

    if (has())
        ui.Comment->setText(take());
    if (has())
        ui.RefSample->setText(take());
    if (has())
        ui.DataFile->setText(take());

    if (has()) {
        const aAtom atom = xrayDataBase().element(take());
        ui.TargetElm->setText(atom.symbol);
        // 0 is an empty or unknown symbol, -1 a number beyond the table: both
        // leave the entry without a target.
        if (atom.number <= 0)
            errors << tr("Target Element must be specified.");
    } else {
        errors << tr("Target Element must be specified.");
    }
    if (has())
        ui.TargetCore->setText(take());
    // Runs before the crystal field is read, so the rows and the automatic crystal follow the
    // line's target.
    newTargetSelected();

    // A text not in the combo's table gives index -1, which leaves the combo with no item
    // selected.
    if (has())
        ui.MeasDark->setCurrentIndex(darkOptions().indexOf(take()));
    if (has())
        ui.Tuning->setCurrentIndex(tuneOptions().indexOf(take()));
    if (has())
        ui.MonoCrystal->setCurrentIndex(crystals().indexOfAlias(take()));
    // Setting the scan type runs newScanTypeSelected, which swaps the Blocks count and MeasTimes;
    // the line's own fields for these come later and so win.
    if (has())
        ui.ScanType->setCurrentIndex(scanTypeOptions().indexOf(take()));
    if (has())
        ui.MeasMode->setCurrentIndex(measModeOptions().indexOf(take()));
    if (has())
        ui.BlockDefType->setCurrentIndex(blockSetupOptions().indexOf(take()));
    // Changing the standard type fills both sets from the standard table; the rows read below then
    // overwrite the shown set.
    if (has())
        ui.StdBlockType->setCurrentIndex(stdTypeOptions().indexOf(take()));
    if (has())
        ui.BlockDefFile->setText(take());
    if (has())
        ui.MeasTimes->setText(take());
    if (has())
        newRequestedBlocks(take().toInt());
    if (has()) {
        // Setting the unit runs newBlockUnitSelected before any row is read, so the start texts
        // are taken in the line's unit.
        const int u = ui.BlockUnit->findText(take(), Qt::MatchExactly | Qt::MatchCaseSensitive);
        if (u >= 0)
            ui.BlockUnit->setCurrentIndex(u);
    }

    // The rows of the line are placed first and their points and deltas set
    // after: applied block by block, each points and delta field would be
    // measured against the next row's stale position, and the points rule
    // would change the block.
    OneBlocks *set = activeBlocks();
    // At most one less than the row count, so each block has a row for its end.
    const int blocks = qMin(ui.Blocks->value(), int(set->rows.size()) - 1);
    struct BlockFields {
        QString points, delta;
    };
    QList<BlockFields> blockFields;
    for (int i = 0; i < blocks && has(); ++i) {
        // setStartText converts the text from the row's unit to eV and emits newStartPos;
        // startPosUpdated then refits the deltas of this block and the one before.
        set->rows.at(i)->setStartText(take());
        set->startPosUpdated(i);
        BlockFields b;
        b.points = has() ? take() : QString();
        b.delta = has() ? take() : QString();
        blockFields << b;
    }
    // The line has no field for the end of the last block; its width is
    // points times delta, so the end row is put back there.
    if (!blockFields.isEmpty() && blockFields.size() == blocks)
        placeEndRow(set, blocks - 1, blockFields.last().points, blockFields.last().delta);
    // Points go first and then the delta, whose rule recomputes the points with pointsFor, so the
    // line's delta decides the block.
    for (int i = 0; i < blockFields.size(); ++i) {
        OneBlock *row = set->rows.at(i);
        row->setPointsText(blockFields.at(i).points);
        set->pointsUpdated(i);
        row->setDeltaText(blockFields.at(i).delta);
        set->deltaUpdated(i);
        // Positions read back from six-digit texts can make the rules drop a
        // point of a consistent pair; the line's own pair is kept then.
        bool pointsOk = false, deltaOk = false;
        const int points = blockFields.at(i).points.toInt(&pointsOk);
        const double delta = blockFields.at(i).delta.toDouble(&deltaOk);
        const double width = set->width(i);
        // Example: positions read back give width 259.9999 with points 40 and delta 6.5. pointsFor
        // gives 39, but 40 × 6.5 is within 1e-5 × 260 of the width, so 40 and 6.5 are put back.
        if (pointsOk && deltaOk && points != 0 && row->points() != points
            && qAbs(points * delta - width) <= 1e-5 * qAbs(width)) {
            row->restorePointsAndDelta(blockFields.at(i).points, blockFields.at(i).delta);
        }
    }

    // With standard blocks chosen, the standard table replaces whatever rows the line gave.
    if (ui.BlockDefType->currentIndex() == 0)
        newStdBlockTypeSelected(ui.StdBlockType->currentIndex());

    showErrorsAndWarnings(errors, warnings);
    // errors may already hold entries from the caller, and any entry, old or new, makes the result
    // false.
    return errors.isEmpty();
}

void ScheduleEdit::placeEndRow(OneBlocks *set, int last, const QString &pointsText,
                               const QString &deltaText)
{
    bool pointsOk = false, deltaOk = false;
    const int points = pointsText.toInt(&pointsOk);
    const double delta = deltaText.toDouble(&deltaOk);
    // Unreadable or zero points or delta leave the end row where it is.
    if (!pointsOk || !deltaOk || points == 0 || delta == 0)
        return;
    const OneBlock *row = set->rows.at(last);
    OneBlock *end = set->rows.at(last + 1);
    // The end is the last start plus points × delta in the set's unit, taken back to eV (fromShown
    // gives keV). Example in eV: start 8000 with 40 × 6.5 gives an end at 8260.
    end->position = OneBlock::fromShown(set->unit, row->shownPosition() + points * delta) * 1000;
    // The end row copies the last row's relative flag, so both rows display the same way.
    end->relative = row->relative;
    end->showNode();
}

bool ScheduleEdit::saveBlockFile(const QString &fname)
{
    QString path = fname;
    const QFileInfo info(fname);
    // A name with no suffix gets .prm, so "scan" becomes "scan.prm"; a name with any suffix is
    // kept as given.
    if (info.suffix().isEmpty())
        path = info.path() + QLatin1Char('/') + info.completeBaseName() + QStringLiteral(".prm");

    // Written to a temporary file and renamed over the old one on success, so
    // a failed save never leaves a half-written file behind.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Text)) {
        qCDebug(lcSchedule) << "Can't open block-file" << path;
        return false;
    }
    QTextStream out(&file);

    // While a scan type is shown, its remembered count and times are the
    // live Blocks value and MeasTimes text.
    const bool stepShown = ui.ScanType->currentIndex() == 1;
    const int quickCount = stepShown ? quickBlockCount : ui.Blocks->value();
    const int stepCount = stepShown ? ui.Blocks->value() : stepBlockCount;
    const QString quickTimes = stepShown ? quickMeasTimes : ui.MeasTimes->text();
    const QString stepTimes = stepShown ? ui.MeasTimes->text() : stepMeasTimes;

    // Each block becomes a line "tag i position points time", with the position in the set's unit,
    // and a closing line "tag count end 0 0" holds the end row. Example with two blocks: "QB 0
    // 8000 40 1", "QB 1 8260 20 1", "QB 2 8400 0 0".
    auto writeRows = [&out](const QString &tag, const OneBlocks *set, const QString &times) {
        for (int i = 0; i < set->count; ++i) {
            const OneBlock *row = set->rows.at(i);
            out << tag << ' ' << i << ' ' << fmtG(row->shownPosition()) << ' ' << row->points()
                << ' ' << fmtG(measTimeOf(times, i)) << '\n';
        }
        out << tag << ' ' << set->count << ' ' << fmtG(set->rows.at(set->count)->shownPosition())
            << " 0 0\n";
    };

    // The shown set is written twice, under B and under its own QB or SB tag. The U line gives the
    // unit combo's index, the code readRecord converts positions from.
    out << "N " << ui.Blocks->value() << '\n';
    out << "U " << ui.BlockUnit->currentIndex() << '\n';
    writeRows(QStringLiteral("B"), activeBlocks(), ui.MeasTimes->text());
    out << "QN " << quickCount << '\n';
    writeRows(QStringLiteral("QB"), quickBlocks, quickTimes);
    out << "SN " << stepCount << '\n';
    writeRows(QStringLiteral("SB"), stepBlocks, stepTimes);
    out.flush();

    // A QSaveFile that is not committed is discarded, so a stream error leaves any old file as it
    // was.
    if (out.status() != QTextStream::Ok || !file.commit()) {
        qCDebug(lcSchedule) << "Can't write block-file" << path;
        return false;
    }
    return true;
}

void ScheduleEdit::loadBlockFile(const QString &fname)
{
    // blockFileKind picks the reader from the file's contents; a file it cannot classify changes
    // nothing.
    switch (blockFileKind(fname)) {
    case BlockFileKind::Ordinary:
        readBlockFromNormal(fname);
        break;
    case BlockFileKind::Data9809:
        readBlockFrom9809(fname);
        break;
    case BlockFileKind::Unreadable:
        break;
    }
}

namespace {

// What a block file gives one block set.
struct SetRecords {
    QStringList starts;   // eV or "R" notation
    QList<int> points;
    QStringList times;
    bool any = false;
};

// A position written in unit u, as a start text read in eV.
QString startInEv(const QString &text, int u)
{
    // eV texts and R offsets pass through unchanged. Other texts go to eV with 17 significant
    // digits, which keeps the converted double exact; a unit outside the known codes gives 0.
    if (u == UnitEV || text.startsWith(QLatin1Char('R')) || text.startsWith(QLatin1Char('r')))
        return text;
    const double v = text.toDouble();
    const double keV = (u >= UnitEV && u <= UnitDeg) ? units().any2keV(u, v) : 0;
    return QString::number(keV * 1000, 'g', 17);
}

// "QB i position points time" as written by saveBlockFile (position in the
// unit of the U line), or the older "QB start points time" with starts in eV.
void readRecord(const QStringList &items, int unit, int count, SetRecords &set)
{
    // any records that the file had lines for this set, so the reader may replace MeasTimes with
    // its times.
    set.any = true;
    // Five or more items mark the newer layout. count is the QN or SN value read so far and unit
    // the last U line's, so those lines must come before the records they govern.
    if (items.size() >= 5) {
        set.starts << startInEv(items.at(2), unit);
        set.points << items.at(3).toInt();
        // The closing record (index = count) carries no block time.
        if (items.at(1).toInt() < count)
            set.times << items.at(4);
        return;
    }
    // Older layout: the start is taken as written, in eV, and a missing points field reads as 0.
    set.starts << items.at(1);
    set.points << items.value(2).toInt();
    if (items.size() > 3)
        set.times << items.at(3);
}

// Puts the file's points back on rows where rounding of the written positions
// made the delta rule move them; the delta follows from the points.
void restorePoints(OneBlocks *set, const QList<int> &points)
{
    // Rows where the file gave 0 points, or where the set already agrees, are left alone;
    // restorePointsAndDelta emits nothing, so no rule runs again.
    for (int i = 0; i < points.size() && i < set->count; ++i) {
        OneBlock *row = set->rows.at(i);
        if (points.at(i) == 0 || row->points() == points.at(i))
            continue;
        row->restorePointsAndDelta(QString::number(points.at(i)), fmtG(set->width(i) / points.at(i)));
    }
}

} // namespace

void ScheduleEdit::readBlockFromNormal(const QString &fname)
{
    QFile file(fname);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return;
    QTextStream in(&file);

    const bool stepShown = ui.ScanType->currentIndex() == 1;
    // Counts the file does not give stay as they were: the shown type's comes from the spin box,
    // the hidden type's from its remembered value.
    int quickCount = stepShown ? quickBlockCount : ui.Blocks->value();
    int stepCount = stepShown ? ui.Blocks->value() : stepBlockCount;
    int unit = UnitEV;   // positions are eV until a U line says otherwise
    bool haveUnit = false;
    SetRecords quick, step;

    QString line;
    // Only U, QN, SN, QB and SB lines are used; N, B and any other lines are passed over.
    while (in.readLineInto(&line)) {
        const QStringList items = line.simplified().split(QLatin1Char(' '), Qt::SkipEmptyParts);
        if (items.isEmpty())
            continue;
        const QString &tag = items.first();
        if (tag == QLatin1String("U")) {
            unit = items.value(1).toInt();
            haveUnit = true;
        } else if (tag == QLatin1String("QN")) {
            quickCount = items.size() > 1 ? items.at(1).toInt() : 1;
        } else if (tag == QLatin1String("SN")) {
            stepCount = items.size() > 1 ? items.at(1).toInt() : 1;
        } else if (tag == QLatin1String("QB") && items.size() >= 2) {
            readRecord(items, unit, quickCount, quick);
        } else if (tag == QLatin1String("SB") && items.size() >= 2) {
            readRecord(items, unit, stepCount, step);
        }
    }

    // Counts outside 1..maxBlockCount are clamped into it.
    quickBlockCount = qBound(1, quickCount, maxBlockCount);
    stepBlockCount = qBound(1, stepCount, maxBlockCount);

    if (haveUnit) {
        if (unit >= UnitEV && unit <= UnitDeg) {
            // Blocked so the combo does not run newBlockUnitSelected; both sets are given the unit
            // directly below.
            const QSignalBlocker blocker(ui.BlockUnit);
            ui.BlockUnit->setCurrentIndex(unit);
        }
        quickBlocks->setUnit(unit);
        stepBlocks->setUnit(unit);
    }

    // The file's points decide the deltas; restorePoints then puts back any points that the delta
    // rule moved because of rounded positions.
    quickBlocks->setBlocks(quickBlockCount, quick.starts, quick.points, {});
    restorePoints(quickBlocks, quick.points);
    // Times are joined with ", ", which measTimeOf splits again.
    quickMeasTimes = quick.times.join(QStringLiteral(", "));
    stepBlocks->setBlocks(stepBlockCount, step.starts, step.points, {});
    restorePoints(stepBlocks, step.points);
    stepMeasTimes = step.times.join(QStringLiteral(", "));

    // What the executor sends with the rows (unit, count, times) must agree
    // with them, so the shown scan type takes its count and times from the file.
    const SetRecords &shown = stepShown ? step : quick;
    newRequestedBlocks(stepShown ? stepBlockCount : quickBlockCount);
    // A file with no records for the shown set keeps the current MeasTimes text.
    if (shown.any)
        ui.MeasTimes->setText(stepShown ? stepMeasTimes : quickMeasTimes);
}

void ScheduleEdit::readBlockFrom9809(const QString &)
{
}
