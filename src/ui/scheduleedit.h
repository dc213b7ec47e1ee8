#pragma once

#include "scheduleentry.h"
#include "ui_scheduleedit.h"

#include <QFrame>
#include <QStringList>

#include <memory>

struct aAtom;
class FileSelectDialog;
class OneBlocks;
class QLabel;
class QMessageBox;
class QToolButton;

// The editor row of one schedule entry: its widgets show a ScheduleEntry,
// and every edit goes through the entry's rules and is shown again.
class ScheduleEdit : public QFrame
{
    Q_OBJECT
public:
    explicit ScheduleEdit(QWidget *parent = nullptr);
    ~ScheduleEdit() override;

    // The form is public for the main window and the tests, which find the
    // widgets by their object names (ui.HolderNo, ui.ScanType, ...).
    Ui::ScheduleEdit ui;

    OneBlocks *quickBlocks = nullptr;   // rows of the quick scan
    OneBlocks *stepBlocks = nullptr;    // rows of the step scan
    bool savingBlockFile = false;
    // The id of the entry shown, in the main window's store.
    quint64 entryId = 0;
    // One of the entry's own windows (errors, warnings, block file) is open.
    bool hasOpenWindows() const;

    const ScheduleEntry &entry() const { return e; }
    void setEntry(const ScheduleEntry &entry);

    // The two result boxes and the block-file chooser are made on first use.
    QMessageBox *errorsBox();
    QMessageBox *warningsBox();
    FileSelectDialog *blockFileDialog();

    // Sets the No label (the entry's position, counted from 1).
    void setNo(int n);
    // A line over the row's remarks, beside its number, holder and sample
    // (the operator prompts it waits for); hidden when empty.
    void setOperatorNote(const QString &text);
    QString operatorNote() const;
    // The data check of the entry's last scan: a coloured mark beside its
    // number with the verdict as its text and the reasons as its tooltip;
    // an empty verdict hides it. A click on it emits dataMarkClicked().
    void setDataMark(const QString &verdict, const QString &toolTip);
    QToolButton *dataMark() const { return dataMarkButton; }

    // Shows one of the entry's boxes in front of every window.
    static void showInFront(QWidget *box);

    aAtom targetElement() const;
    int targetAtomicNumber() const;
    int targetEdgeIndex() const;
    double targetEdgeEnergy() const;   // eV
    double measTime(int i) const;
    const QStringList &errors() const { return e.errors; }
    const QStringList &warnings() const { return e.warnings; }
    void showErrorsAndWarnings(const QStringList &errors, const QStringList &warnings);
    // What the last Check found for the entry, shown on E. and W. (in place
    // of the entry's own validation, which the findings include) until the
    // entry is edited. Kept apart from the entry's value: the check reads
    // the entry's own errors and must not read its findings back.
    void setCheckFindings(const QStringList &errors, const QStringList &warnings);
    void clearCheckFindings();
    bool hasCheckFindings() const { return checked; }
    // The texts E. and W. show.
    const QStringList &shownErrors() const { return checked ? checkErrors : e.errors; }
    const QStringList &shownWarnings() const { return checked ? checkWarnings : e.warnings; }

    QStringList toFieldList() const;
    bool fromFieldList(const QStringList &fields, QStringList &errors, QStringList &warnings);

    // Time of block i by the MeasTimes rule, for any such text.
    static double measTimeOf(const QString &text, int i) { return ScheduleEntry::measTimeOf(text, i); }

signals:
    void insertUp();
    void insertDown();
    void copy();
    void cut();
    // The entry's value changed by an edit or a loaded block file.
    void entryChanged();
    // A block file chosen for the entry could not be used; the text names it.
    void blockFileProblem(const QString &text);
    void dataMarkClicked();
    // The operator clicked the note of open prompts on the row.
    void operatorNoteClicked();

public slots:
    void newTargetSelected();
    void newMonoCrystalSelected(int idx);
    void newScanTypeSelected(int idx);
    void newMeasModeSelected(int idx);
    void newRequestedBlocks(int val);
    void newBlockDefTypeSelected(int idx);
    void newStdBlockTypeSelected(int idx);
    void newBlockUnitSelected(int idx);
    void toRel();
    void toAbs();
    void selectBlockDefFile();
    void saveBlockDefFile();
    void blockFileSelected(const QString &fname);
    bool saveBlockFile(const QString &fname);
    void loadBlockFile(const QString &fname);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    // Shows the entry in the widgets, without their signals.
    void refresh();
    void edited();
    void showBlockDefType(int idx);
    void fitToTexts();
    void placeOperatorNote();
    void resizeEvent(QResizeEvent *event) override;
    bool event(QEvent *event) override;
    QString errorsText() const;
    QString warningsText() const;

    ScheduleEntry e;
    std::unique_ptr<QMessageBox> errorsBoxPtr;
    std::unique_ptr<QMessageBox> warningsBoxPtr;
    FileSelectDialog *blockFileDialogPtr = nullptr;
    QLabel *noteLabel = nullptr;
    QToolButton *dataMarkButton = nullptr;
    bool checked = false;
    QStringList checkErrors;
    QStringList checkWarnings;
};
