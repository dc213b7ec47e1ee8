/*
 * Edits a single ScheduleEntry held in e. refresh copies e into every field with their signals
 * blocked, and each field's change writes back into e and emits entryChanged. Plain text fields
 * write straight into e; combo boxes, the block count, block rows and the conversion buttons call
 * e's own handlers and then edited(), which refreshes the form so that anything those handlers
 * changed in e shows. Findings of a Check are stored apart from the entry's own errors and are
 * dropped on the next entryChanged. The message boxes, the block file dialog, the operator note
 * and the data mark are each created on first use.
 */
#include "scheduleedit.h"

#include "blockfile.h"
#include "combofill.h"
#include "fileselectdialog.h"
#include "oneblocks.h"
#include "scheduledebug.h"

#include "fitwidth.h"
#include "verdicttext.h"

#include "config.h"
#include "optiontables.h"
#include "units.h"
#include "xraydb.h"

#include <QAbstractSpinBox>
#include <QComboBox>
#include <QGridLayout>
#include <QLabel>
#include <QMessageBox>
#include <QMouseEvent>
#include <QSignalBlocker>
#include <QToolButton>

namespace {

// The Errors and Warns buttons both turn this pink when they have something to show.
const QString errorStyle = QStringLiteral("background-color: rgb(255, 192, 192);");

void setTextOf(QLineEdit *edit, const QString &text)
{
    // setText also moves the cursor: leave a field the operator is typing in alone.
    if (edit->text() != text)
        edit->setText(text);
}

} // namespace

ScheduleEdit::ScheduleEdit(QWidget *parent)
    : QFrame(parent)
{
    ui.setupUi(this);
    // The texts of fields not in use (a standard's blocks, say) stay
    // readable (4.5:1 and more); a row coloured by a run has the same grey
    // in its style sheet, which a palette cannot reach.
    QPalette readable = palette();
    // Only the Disabled group is changed; active and inactive texts keep the style's colours.
    for (QPalette::ColorRole role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        readable.setColor(QPalette::Disabled, role, QColor(72, 72, 72));
    setPalette(readable);

    connect(ui.InsertUp, &QPushButton::clicked, this, &ScheduleEdit::insertUp);
    connect(ui.InsertDown, &QPushButton::clicked, this, &ScheduleEdit::insertDown);
    connect(ui.Copy, &QPushButton::clicked, this, &ScheduleEdit::copy);
    connect(ui.Cut, &QPushButton::clicked, this, &ScheduleEdit::cut);

    // A box is created on the first click and shown again, raised and activated, on each later
    // one.
    connect(ui.Errors, &QPushButton::clicked, this, [this] { showInFront(errorsBox()); });
    connect(ui.Warns, &QPushButton::clicked, this, [this] { showInFront(warningsBox()); });

    // The combos are filled before refresh, which selects items by the indexes stored in e, so
    // those indexes refer to these items in this order.
    fillCombo(ui.MeasDark, darkOptions());
    fillCombo(ui.Tuning, tuneOptions());
    fillCombo(ui.ScanType, scanTypeOptions());
    fillCombo(ui.MeasMode, measModeOptions());
    fillCombo(ui.BlockDefType, blockSetupOptions());
    fillCombo(ui.StdBlockType, stdTypeOptions());
    // The "-" item takes index 0, so the i-th crystal in the list is at index i + 1; refresh sets
    // e.monoCrystal as the index directly.
    ui.MonoCrystal->addItem(QStringLiteral("-"));
    for (const CrystalDef &c : std::as_const(crystals().crystals))
        ui.MonoCrystal->addItem(c.name);
    for (const UnitName &u : unitNames)
        ui.BlockUnit->addItem(QString::fromLatin1(u.name));

    fitToTexts();
    // Room a row gets beyond its own width stays empty at its end.
    ui.mainLayout->addStretch(1);

    // Two block views share one area, side by side in the grid; refresh shows the quick one for
    // scan type 0, the step one for 1, and neither for any other scan type.
    quickBlocks = new OneBlocks(ui.BlockRowArea, BlockSet::maxBlockCount);
    stepBlocks = new OneBlocks(ui.BlockRowArea, BlockSet::maxBlockCount);
    ui.BlockRowGrid->addWidget(quickBlocks, 0, 0);
    ui.BlockRowGrid->addWidget(stepBlocks, 0, 1);

    // The block-file chooser is set up on first use (blockFileDialog()).

    refresh();

    // Plain texts follow the fields as they are typed.
    auto follow = [this](QLineEdit *edit, QString ScheduleEntry::*field) {
        // Typing stores the text without a refresh, so the field in use is not rewritten, and
        // entryChanged goes out on every keystroke.
        connect(edit, &QLineEdit::textChanged, this, [this, field](const QString &text) {
            e.*field = text;
            emit entryChanged();
        });
    };
    follow(ui.HolderNo, &ScheduleEntry::holderNo);
    follow(ui.SampleId, &ScheduleEntry::sampleId);
    follow(ui.Comment, &ScheduleEntry::comment);
    follow(ui.RefSample, &ScheduleEntry::refSample);
    follow(ui.DataFile, &ScheduleEntry::dataFile);
    follow(ui.TargetElm, &ScheduleEntry::targetElm);
    follow(ui.TargetCore, &ScheduleEntry::targetCore);
    follow(ui.BlockDefFile, &ScheduleEntry::blockDefFile);
    follow(ui.MeasTimes, &ScheduleEntry::measTimes);
    // An edit may mend what the last Check found: its marks go.
    connect(this, &ScheduleEdit::entryChanged, this, &ScheduleEdit::clearCheckFindings);
    // Like the text fields, the Exec box stores its state without refreshing the form.
    connect(ui.Exec, &QCheckBox::toggled, this, [this](bool on) {
        e.exec = on;
        emit entryChanged();
    });

    connect(ui.MonoCrystal, &QComboBox::currentIndexChanged, this, &ScheduleEdit::newMonoCrystalSelected);
    // The text is stored on every keystroke, but e's target lookup runs only when editing of the
    // element or core field finishes.
    connect(ui.TargetElm, &QLineEdit::editingFinished, this, &ScheduleEdit::newTargetSelected);
    connect(ui.TargetCore, &QLineEdit::editingFinished, this, &ScheduleEdit::newTargetSelected);
    connect(ui.ScanType, &QComboBox::currentIndexChanged, this, &ScheduleEdit::newScanTypeSelected);
    connect(ui.MeasMode, &QComboBox::currentIndexChanged, this, &ScheduleEdit::newMeasModeSelected);
    // Dark measurement and tuning go through e's setters and then a refresh, since a setter may
    // change more of e than the index.
    connect(ui.MeasDark, &QComboBox::currentIndexChanged, this, [this](int idx) {
        e.setMeasDark(idx);
        edited();
    });
    connect(ui.Tuning, &QComboBox::currentIndexChanged, this, [this](int idx) {
        e.setTuning(idx);
        edited();
    });
    connect(ui.BlockDefType, &QComboBox::currentIndexChanged, this, &ScheduleEdit::newBlockDefTypeSelected);
    connect(ui.StdBlockType, &QComboBox::currentIndexChanged, this, &ScheduleEdit::newStdBlockTypeSelected);
    connect(ui.BlockUnit, &QComboBox::currentIndexChanged, this, &ScheduleEdit::newBlockUnitSelected);
    connect(ui.Blocks, &QSpinBox::valueChanged, this, &ScheduleEdit::newRequestedBlocks);
    connect(ui.ToRel, &QPushButton::clicked, this, &ScheduleEdit::toRel);
    connect(ui.BlockDefFileSelect, &QPushButton::clicked, this, &ScheduleEdit::selectBlockDefFile);
    connect(ui.BlockDefFileSave, &QPushButton::clicked, this, &ScheduleEdit::saveBlockDefFile);
    connect(ui.ToAbs, &QPushButton::clicked, this, &ScheduleEdit::toAbs);

    for (auto [view, step] : {std::pair{quickBlocks, false}, std::pair{stepBlocks, true}}) {
        // set() looks up the block set in e each time it is called, so the views keep editing the
        // right set after setEntry replaces e.
        auto set = [this, step]() -> BlockSet & { return step ? e.stepBlocks : e.quickBlocks; };
        connect(view, &OneBlocks::startEdited, this, [this, set](int row, const QString &text) {
            set().editStart(row, text);
            edited();
        });
        connect(view, &OneBlocks::pointsEdited, this, [this, set](int row, const QString &text) {
            set().editPoints(row, text);
            edited();
        });
        connect(view, &OneBlocks::deltaEdited, this, [this, set](int row, const QString &text) {
            set().editDelta(row, text);
            edited();
        });
    }
}

ScheduleEdit::~ScheduleEdit() = default;

void ScheduleEdit::fitToTexts()
{
    // Columns keep their nominal widths as a least and grow with what they
    // hold: the titles and remarks (labels ask for their whole text), the
    // buttons and the fields below.
    for (QAbstractButton *b : findChildren<QAbstractButton *>())
        fitButton(b);
    // A column's nominal width is a least that its contents may exceed: an
    // explicit minimum on the frame would hold it to the nominal width and
    // cut a longer title. The nominal width goes to its fields' grid
    // columns instead, shared among the columns that hold a field.
    for (QFrame *column : findChildren<QFrame *>()) {
        // Frames without a grid layout or without a nominal width of their own are left as they
        // are.
        auto *grid = qobject_cast<QGridLayout *>(column->layout());
        const int nominal = column->minimumWidth();
        if (!grid || nominal <= 0)
            continue;
        QList<int> fieldColumns;
        for (int c = 0; c < grid->columnCount(); ++c) {
            // Only row 1 of each grid column is looked at to decide whether the column holds a
            // field.
            QLayoutItem *item = grid->itemAtPosition(1, c);
            QWidget *w = item ? item->widget() : nullptr;
            if (qobject_cast<QLineEdit *>(w) || qobject_cast<QComboBox *>(w) || qobject_cast<QAbstractSpinBox *>(w))
                fieldColumns << c;
        }
        // With no field found, column 0 takes the whole nominal width.
        if (fieldColumns.isEmpty())
            fieldColumns << 0;
        const QMargins m = grid->contentsMargins();
        const int spacing = qMax(0, grid->horizontalSpacing());
        // Example: nominal 200, margins 4 and 4, spacing 6 and 3 grid columns give 200 - 8 - 12 =
        // 180; two field columns then each get at least 90. A larger existing minimum is kept.
        const int inner = nominal - m.left() - m.right() - spacing * (grid->columnCount() - 1);
        for (int c : std::as_const(fieldColumns))
            grid->setColumnMinimumWidth(c, qMax(grid->columnMinimumWidth(c), inner / int(fieldColumns.size())));
        column->setMinimumWidth(0);
    }
    // Samples of what the fields hold; a field grows with a longer text.
    fitLineEdit(ui.HolderNo, QStringLiteral("000000"));
    fitLineEdit(ui.SampleId, QStringLiteral("S001-Cu-foil"));
    fitLineEdit(ui.TargetElm, QStringLiteral("Cu"));
    fitLineEdit(ui.TargetCore, QStringLiteral("L3"));
    fitLineEdit(ui.DataFile, QStringLiteral("Cu-0001-2.dat"));
    fitLineEdit(ui.Comment, QStringLiteral("Cu Reference"));
    fitLineEdit(ui.RefSample, QStringLiteral("Cu foil"));
    // A 40-character path shows whole, its end included.
    fitLineEdit(ui.BlockDefFile, QStringLiteral("/home/beamline/blocks/cu-k-edge-kev1.prm"), 64);
    fitLineEdit(ui.MeasTimes, QStringLiteral("1, 1, 5, 10"));
}

void ScheduleEdit::showInFront(QWidget *box)
{
    // Show, raise and activate together bring an already open box back in front of the main
    // window.
    box->show();
    box->raise();
    box->activateWindow();
}

void ScheduleEdit::setOperatorNote(const QString &text)
{
    // An empty note hides the label but keeps it for the next text.
    if (text.isEmpty()) {
        if (noteLabel)
            noteLabel->hide();
        return;
    }
    if (!noteLabel) {
        noteLabel = new QLabel(this);
        noteLabel->setObjectName(QStringLiteral("OperatorNote"));
        noteLabel->setStyleSheet(QStringLiteral("background-color: rgb(255, 240, 160); padding: 0 4px;"));
        // A click on the note opens the prompts.
        noteLabel->setCursor(Qt::PointingHandCursor);
        noteLabel->setToolTip(tr("Click to show the prompts"));
        // The label is a plain child, not in any layout, so its clicks are caught by this widget's
        // event filter.
        noteLabel->installEventFilter(this);
    }
    noteLabel->setText(text);
    // It is placed before being shown, and resizeEvent places it again whenever the form's size
    // changes.
    placeOperatorNote();
    noteLabel->show();
    // Raised so that it draws over the form's other children, which it overlaps on purpose.
    noteLabel->raise();
}

bool ScheduleEdit::eventFilter(QObject *watched, QEvent *event)
{
    // Only a left-button release on the note is taken and consumed; all other events go on to the
    // base class.
    if (watched == noteLabel && event->type() == QEvent::MouseButtonRelease
        && static_cast<QMouseEvent *>(event)->button() == Qt::LeftButton) {
        emit operatorNoteClicked();
        return true;
    }
    return QFrame::eventFilter(watched, event);
}

void ScheduleEdit::setDataMark(const QString &verdict, const QString &toolTip)
{
    // An empty verdict hides the mark but keeps the button for later.
    if (verdict.isEmpty()) {
        if (dataMarkButton)
            dataMarkButton->hide();
        return;
    }
    if (!dataMarkButton) {
        // In the number's cell, at its right end: the row keeps its height.
        dataMarkButton = new QToolButton(this);
        dataMarkButton->setObjectName(QStringLiteral("DataMark"));
        // No focus, so tabbing through the form never stops on the mark.
        dataMarkButton->setFocusPolicy(Qt::NoFocus);
        dataMarkButton->setMaximumHeight(17);
        // Added once to row 0, spanning two columns, right-aligned in the number's cell.
        ui.NoColGrid->addWidget(dataMarkButton, 0, 0, 1, 2, Qt::AlignRight);
        connect(dataMarkButton, &QToolButton::clicked, this, &ScheduleEdit::dataMarkClicked);
    }
    // Its own style sheet: the row's background (running, done, error) stays off it.
    const char *colour = verdict == QLatin1String("good")   ? "rgb(160, 230, 160)"
                       : verdict == QLatin1String("poor") ? "rgb(255, 200, 90)"
                       : verdict == QLatin1String("bad")  ? "rgb(255, 120, 120)"
                                                          : "rgb(200, 200, 200)";
    dataMarkButton->setStyleSheet(
            QStringLiteral("QToolButton { background-color: %1; border: 1px solid rgb(128, 128, 128); "
                           "padding: 0 3px; }")
                    .arg(QLatin1String(colour)));
    dataMarkButton->setText(verdictText(verdict));
    dataMarkButton->setToolTip(toolTip);
    dataMarkButton->show();
}

QString ScheduleEdit::operatorNote() const
{
    // Empty whenever no note has been made or the note is hidden.
    return noteLabel && !noteLabel->isHidden() ? noteLabel->text() : QString();
}

void ScheduleEdit::placeOperatorNote()
{
    if (!noteLabel)
        return;
    // Over the remark line, from the sample column on.
    const QSize hint = noteLabel->sizeHint();
    // The note sits on the bottom edge of the form, starting at the sample column's x, at the
    // width and height its text needs.
    noteLabel->setGeometry(ui.SampleCol->x(), height() - hint.height() - 1, hint.width(), hint.height());
}

void ScheduleEdit::resizeEvent(QResizeEvent *event)
{
    QFrame::resizeEvent(event);
    placeOperatorNote();
}

bool ScheduleEdit::event(QEvent *event)
{
    // The base class handles the event first, and its result is returned unchanged.
    const bool done = QFrame::event(event);
    // The form's layout changed (a block row built or shown, a field
    // widened): the list that places the rows is told.
    if (event->type() == QEvent::LayoutRequest)
        updateGeometry();
    return done;
}

void ScheduleEdit::setEntry(const ScheduleEntry &entry)
{
    // The whole entry is replaced, its own errors and warnings included; no entryChanged is
    // emitted, so loading an entry is not reported as an edit.
    e = entry;
    refresh();
}

void ScheduleEdit::edited()
{
    // Refresh comes before the signal, so a listener that reads the form already finds it matching
    // e.
    refresh();
    emit entryChanged();
}

void ScheduleEdit::refresh()
{
    // All nineteen inputs are blocked, so writing e into them does not run their connections and
    // feed the values back into e.
    const QSignalBlocker b1(ui.HolderNo), b2(ui.SampleId), b3(ui.Comment), b4(ui.RefSample),
            b5(ui.DataFile), b6(ui.TargetElm), b7(ui.TargetCore), b8(ui.BlockDefFile), b9(ui.MeasTimes),
            b10(ui.Exec), b11(ui.Blocks), b12(ui.MeasDark), b13(ui.Tuning), b14(ui.MonoCrystal),
            b15(ui.ScanType), b16(ui.MeasMode), b17(ui.BlockDefType), b18(ui.StdBlockType), b19(ui.BlockUnit);
    setTextOf(ui.HolderNo, e.holderNo);
    setTextOf(ui.SampleId, e.sampleId);
    setTextOf(ui.Comment, e.comment);
    setTextOf(ui.RefSample, e.refSample);
    setTextOf(ui.DataFile, e.dataFile);
    setTextOf(ui.TargetElm, e.targetElm);
    setTextOf(ui.TargetCore, e.targetCore);
    setTextOf(ui.BlockDefFile, e.blockDefFile);
    setTextOf(ui.MeasTimes, e.measTimes);
    ui.Exec->setChecked(e.exec);
    ui.Blocks->setValue(e.blocks);
    ui.MeasDark->setCurrentIndex(e.measDark);
    ui.Tuning->setCurrentIndex(e.tuning);
    ui.MonoCrystal->setCurrentIndex(e.monoCrystal);
    ui.ScanType->setCurrentIndex(e.scanType);
    ui.MeasMode->setCurrentIndex(e.measMode);
    // Whether the measurement mode can be chosen is a flag of the entry, applied on every refresh.
    ui.MeasMode->setEnabled(e.measModeEnabled);
    ui.BlockDefType->setCurrentIndex(e.blockDefType);
    ui.StdBlockType->setCurrentIndex(e.stdBlockType);
    ui.BlockUnit->setCurrentIndex(e.blockUnit);
    showBlockDefType(e.blockDefType);

    quickBlocks->setVisible(e.scanType == 0);
    stepBlocks->setVisible(e.scanType == 1);
    quickBlocks->showSet(e.quickBlocks);
    stepBlocks->showSet(e.stepBlocks);

    // Boxes not yet created get their text when they are created.
    if (errorsBoxPtr)
        errorsBoxPtr->setText(errorsText());
    if (warningsBoxPtr)
        warningsBoxPtr->setText(warningsText());
    const QString errStyle = shownErrors().isEmpty() ? QString() : errorStyle;
    const QString warnStyle = shownWarnings().isEmpty() ? QString() : errorStyle;
    // The style sheets are set only when they change, which avoids restyling the buttons on each
    // refresh.
    if (ui.Errors->styleSheet() != errStyle)
        ui.Errors->setStyleSheet(errStyle);
    if (ui.Warns->styleSheet() != warnStyle)
        ui.Warns->setStyleSheet(warnStyle);
    // The list sizes its rows to the widest; tell it when this one changes.
    updateGeometry();
}

void ScheduleEdit::showBlockDefType(int idx)
{
    // 0 uses a standard type: the type fields on, no file, hand rows off. 1 reads a file: only the
    // file area shows. 2 defines by hand: type fields and hand rows on. Any other value leaves the
    // areas as they are.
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

QMessageBox *ScheduleEdit::errorsBox()
{
    if (!errorsBoxPtr) {
        // The boxes have no parent and are owned only by their pointers, so they close together
        // with this editor; they are non-modal so the form stays usable while they are open.
        errorsBoxPtr = std::make_unique<QMessageBox>();
        errorsBoxPtr->setWindowTitle(tr("Errors"));
        errorsBoxPtr->setModal(false);
        errorsBoxPtr->setText(errorsText());
    }
    return errorsBoxPtr.get();
}

QMessageBox *ScheduleEdit::warningsBox()
{
    if (!warningsBoxPtr) {
        warningsBoxPtr = std::make_unique<QMessageBox>();
        warningsBoxPtr->setWindowTitle(tr("Warnings"));
        warningsBoxPtr->setModal(false);
        warningsBoxPtr->setText(warningsText());
    }
    return warningsBoxPtr.get();
}

FileSelectDialog *ScheduleEdit::blockFileDialog()
{
    if (!blockFileDialogPtr) {
        // Unlike the boxes, the dialog has this editor as its parent. The start directory and the
        // preselected file are set only once, at creation.
        blockFileDialogPtr = new FileSelectDialog(this);
        blockFileDialogPtr->setModal(false);
        blockFileDialogPtr->setNameFilters({QStringLiteral("Block Def (*.prm)"),
                                            QStringLiteral("9809 (*.dat)"),
                                            QStringLiteral("any (*)")});
        blockFileDialogPtr->setAcceptMode(QFileDialog::AcceptOpen);
        blockFileDialogPtr->setFileMode(QFileDialog::ExistingFile);
        blockFileDialogPtr->setDir(rootDirectory());
        blockFileDialogPtr->selectFile(ui.BlockDefFile->text());
        connect(blockFileDialogPtr, &QFileDialog::fileSelected, this, &ScheduleEdit::blockFileSelected);
    }
    return blockFileDialogPtr;
}

bool ScheduleEdit::hasOpenWindows() const
{
    // False until at least one of the windows has been created and is visible.
    return (errorsBoxPtr && errorsBoxPtr->isVisible()) || (warningsBoxPtr && warningsBoxPtr->isVisible())
            || (blockFileDialogPtr && blockFileDialogPtr->isVisible());
}

void ScheduleEdit::setNo(int n)
{
    const QString text = QString::number(n);
    // The number is set only when it changes.
    if (ui.No->text() != text)
        ui.No->setText(text);
}

aAtom ScheduleEdit::targetElement() const
{
    // These queries answer from the entry as it stands in e, not from the form's fields.
    return e.targetElement();
}

int ScheduleEdit::targetAtomicNumber() const
{
    return e.targetAtomicNumber();
}

int ScheduleEdit::targetEdgeIndex() const
{
    return e.targetEdgeIndex();
}

double ScheduleEdit::targetEdgeEnergy() const
{
    return e.targetEdgeEnergy();
}

double ScheduleEdit::measTime(int i) const
{
    return e.measTime(i);
}

QString ScheduleEdit::errorsText() const
{
    // When nothing is to be shown, a fixed text is used; otherwise one finding per line.
    return shownErrors().isEmpty() ? tr("No. Erros") : shownErrors().join(QLatin1Char('\n'));
}

QString ScheduleEdit::warningsText() const
{
    return shownWarnings().isEmpty() ? tr("No. Warnings") : shownWarnings().join(QLatin1Char('\n'));
}

void ScheduleEdit::setCheckFindings(const QStringList &errors, const QStringList &warnings)
{
    // The flag tells clearCheckFindings that there is something to clear.
    checked = true;
    checkErrors = errors;
    checkWarnings = warnings;
    refresh();
}

void ScheduleEdit::clearCheckFindings()
{
    // Without findings to drop, an edit costs no extra refresh on each keystroke.
    if (!checked)
        return;
    checked = false;
    checkErrors.clear();
    checkWarnings.clear();
    refresh();
}

void ScheduleEdit::showErrorsAndWarnings(const QStringList &errors, const QStringList &warnings)
{
    // These replace the entry's own errors and warnings; the findings of a Check are kept apart
    // and untouched.
    e.errors = errors;
    e.warnings = warnings;
    refresh();
}

void ScheduleEdit::newTargetSelected()
{
    e.newTargetSelected();
    edited();
}

void ScheduleEdit::newMonoCrystalSelected(int idx)
{
    // The index is stored in e before e's handler runs, as for scan type, standard block type and
    // unit below; measurement mode and block definition type go through setters instead.
    e.monoCrystal = idx;
    e.newMonoCrystalSelected(idx);
    edited();
}

void ScheduleEdit::newScanTypeSelected(int idx)
{
    e.scanType = idx;
    e.newScanTypeSelected(idx);
    edited();
}

void ScheduleEdit::newMeasModeSelected(int idx)
{
    e.setMeasMode(idx);
    edited();
}

void ScheduleEdit::newRequestedBlocks(int val)
{
    e.newRequestedBlocks(val);
    edited();
}

void ScheduleEdit::newBlockDefTypeSelected(int idx)
{
    e.setBlockDefType(idx);
    edited();
}

void ScheduleEdit::newStdBlockTypeSelected(int idx)
{
    e.stdBlockType = idx;
    e.newStdBlockTypeSelected(idx);
    edited();
}

void ScheduleEdit::newBlockUnitSelected(int idx)
{
    e.blockUnit = idx;
    e.newBlockUnitSelected(idx);
    edited();
}

void ScheduleEdit::toRel()
{
    e.toRel();
    edited();
}

void ScheduleEdit::toAbs()
{
    e.toAbs();
    edited();
}

void ScheduleEdit::selectBlockDefFile()
{
    FileSelectDialog *dialog = blockFileDialog();
    dialog->setAcceptMode(QFileDialog::AcceptOpen);
    dialog->setFileMode(QFileDialog::ExistingFile);
    // One dialog serves both loading and saving; this flag records which one the next fileSelected
    // is for, and the modes are reset on every use.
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
    // setText is not blocked here, so the follow connection writes e.blockDefFile and emits
    // entryChanged before the file is saved or loaded.
    ui.BlockDefFile->setText(fname);
    if (savingBlockFile)
        saveBlockFile(fname);
    else
        loadBlockFile(fname);
}

bool ScheduleEdit::saveBlockFile(const QString &fname)
{
    return ::saveBlockFile(e, fname);
}

void ScheduleEdit::loadBlockFile(const QString &fname)
{
    QString reason;
    // Only a loaded file refreshes the form; a refused file keeps the entry's blocks and is
    // reported; an unreadable file or one of type 9809 produces no message here.
    switch (::loadBlockFile(e, fname, &reason)) {
    case BlockFileRead::Loaded:
        edited();
        break;
    case BlockFileRead::Refused:
        emit blockFileProblem(tr("Block definition file not used, the entry keeps its blocks: %1").arg(reason));
        break;
    case BlockFileRead::Unreadable:
    case BlockFileRead::Data9809:
        break;
    }
}

QStringList ScheduleEdit::toFieldList() const
{
    return e.toFieldList();
}

bool ScheduleEdit::fromFieldList(const QStringList &fields, QStringList &errors, QStringList &warnings)
{
    const bool ok = e.fromFieldList(fields, errors, warnings);
    // The form is refreshed even when parsing fails, so it shows whatever e now holds; the entry
    // itself fills errors and warnings.
    edited();
    return ok;
}
