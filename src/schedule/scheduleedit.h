#pragma once

#include "ui_scheduleedit.h"

#include <QFrame>
#include <QStringList>

#include <memory>

struct aAtom;
class FileSelectDialog;
class OneBlocks;
class QMessageBox;

// One schedule entry: its editor row and, through the row's widgets, its data.
class ScheduleEdit : public QFrame
{
    Q_OBJECT
public:
    explicit ScheduleEdit(QWidget *parent = nullptr);
    ~ScheduleEdit() override;

    // The form is public: the executor and the main window read the widgets
    // by their object names (ui.HolderNo, ui.ScanType, ui.Blocks, ...).
    Ui::ScheduleEdit ui;

    OneBlocks *quickBlocks = nullptr;   // rows of the quick scan
    OneBlocks *stepBlocks = nullptr;    // rows of the step scan
    QString quickMeasTimes = QStringLiteral("300");     // parked while step is shown
    QString stepMeasTimes = QStringLiteral("1,1,1,1");  // parked while quick is shown
    int quickBlockCount = 1;
    int stepBlockCount = 4;
    QStringList errors;
    QStringList warnings;
    bool savingBlockFile = false;

    // The two result boxes and the block-file chooser are made on first use.
    QMessageBox *errorsBox();
    QMessageBox *warningsBox();
    FileSelectDialog *blockFileDialog();

    // Sets the No label (the entry's position, counted from 1).
    void setNo(int n);

    aAtom targetElement() const;
    int targetAtomicNumber() const;
    int targetEdgeIndex() const;
    double targetEdgeEnergy() const;   // eV
    double measTime(int i) const;
    OneBlocks *activeBlocks() const;
    void showErrorsAndWarnings(const QStringList &errors, const QStringList &warnings);

    QStringList toFieldList() const;
    bool fromFieldList(const QStringList &fields, QStringList &errors, QStringList &warnings);

    // Time of block i by the MeasTimes rule, for any such text.
    static double measTimeOf(const QString &text, int i);

signals:
    void insertUp();
    void insertDown();
    void copy();
    void cut();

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
    void readBlockFromNormal(const QString &fname);
    void readBlockFrom9809(const QString &fname);

private:
    void selectProperCrystal();
    void placeEndRow(OneBlocks *set, int last, const QString &pointsText, const QString &deltaText);
    void showAllRows();
    QString errorsText() const;
    QString warningsText() const;

    std::unique_ptr<QMessageBox> errorsBoxPtr;
    std::unique_ptr<QMessageBox> warningsBoxPtr;
    FileSelectDialog *blockFileDialogPtr = nullptr;
};
