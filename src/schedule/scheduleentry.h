#pragma once

#include "blockset.h"

#include <QMetaType>
#include <QString>
#include <QStringList>

struct aAtom;

// One schedule entry as data: what the operator set in its editor row, with
// the rules that tie its fields together. The editor, the schedule file, the
// executor and the command-line tools all work on this value.
//
// Option fields hold the position in their option list, or -1 when the list
// offers nothing to choose (an empty list in the configuration).
class ScheduleEntry
{
public:
    // A new entry as the editor shows it, built from the option tables.
    ScheduleEntry();

    bool exec = true;
    QString holderNo;
    QString sampleId = QStringLiteral("S001");
    QString comment = QStringLiteral("Cu Reference");
    QString refSample;
    QString dataFile = QStringLiteral("Cu-0001.dat");
    QString targetElm = QStringLiteral("Cu");
    QString targetCore;
    QString blockDefFile = QStringLiteral("MyBlock.prm");
    QString measTimes = QStringLiteral("1,1,1,1");   // times of the scan type on show
    int blocks = 4;                                  // block count of the scan type on show

    int measDark = -1;
    int tuning = -1;
    int monoCrystal = 0;      // 0 chooses the crystal from the edge energy
    int scanType = -1;        // 0 quick, 1 step
    int measMode = -1;
    int blockDefType = -1;    // 0 standard, 1 block file, 2 by hand
    int stdBlockType = -1;    // 0 XAFS, 1 XANES, 2 EXAFS
    int blockUnit = 0;
    bool measModeEnabled = true;

    BlockSet quickBlocks;
    BlockSet stepBlocks;
    // The count and times of the scan type not on show.
    QString quickMeasTimes = QStringLiteral("300");
    QString stepMeasTimes = QStringLiteral("1,1,1,1");
    int quickBlockCount = 1;
    int stepBlockCount = 4;

    double d = 3.13553;       // lattice spacing of the crystal in use

    // The result of the last validation, shown on the E. and W. buttons.
    QStringList errors;
    QStringList warnings;

    // What the entry measures.
    aAtom targetElement() const;
    int targetAtomicNumber() const;
    int targetEdgeIndex() const;
    double targetEdgeEnergy() const;   // eV, -1000 without an edge
    double measTime(int i) const;
    // Time of block i by the MeasTimes rule, for any such text.
    static double measTimeOf(const QString &text, int i);
    // The item of such a text that block i takes ("" when there is none).
    static QString measTimeItem(const QString &text, int i);
    const BlockSet &activeBlocks() const;
    BlockSet &activeBlocks();

    // The texts the option fields show.
    QString measDarkText() const;
    QString tuningText() const;
    QString monoCrystalText() const;
    QString scanTypeText() const;
    QString measModeText() const;
    QString blockDefTypeText() const;
    QString stdBlockTypeText() const;
    QString blockUnitText() const;

    // Choices, as the editor's selectors make them: a changed choice runs
    // its rule (a new crystal sets the spacing, a new scan type parks the
    // other one's count and times, ...). Out-of-range positions choose nothing.
    void setMeasDark(int idx);
    void setTuning(int idx);
    void setMonoCrystal(int idx);
    void setScanType(int idx);
    void setMeasMode(int idx);
    void setBlockDefType(int idx);
    void setStdBlockType(int idx);
    void setBlockUnit(int idx);

    // The rules behind the editor's fields.
    void newTargetSelected();
    void newMonoCrystalSelected(int idx);
    void newScanTypeSelected(int idx);
    void newRequestedBlocks(int val);
    void newStdBlockTypeSelected(int idx);
    void newBlockUnitSelected(int idx);
    void toRel();
    void toAbs();
    void setSpacing(double d);

    // A control character (NUL, tab, line breaks, ...): a text holding one
    // may not go into a command, where it would end or corrupt the line.
    static bool hasControlCharacter(QStringView text);
    // The editor's names of the entry's free-text fields that hold a control
    // character, with messages for the entry's errors.
    QStringList fieldsWithControlCharacters() const;
    static QString controlCharacterError(const QString &field);
    // The editor's name of the first text that goes into a command as it
    // stands (holder, data file, comment) and holds a control character, or "".
    QString sentFieldWithControlCharacter() const;
    // The longest text that goes into a command as its value. The STARS
    // server takes lines of at most 64 KiB and drops a client that sends a
    // longer one; the node names and the command word need the rest.
    static constexpr qsizetype maxSentTextLength = 64000;
    // The editor's name of the first text sent as it stands that is longer
    // than maxSentTextLength, or "".
    QString sentFieldTooLong() const;
    static QString tooLongError(const QString &field, qsizetype length);
    // A blank inside a holder or a data file name: the measurement program
    // takes what follows it as one more parameter ("MoveSHolderTo 1 k").
    // Blanks at the ends are not looked at.
    static bool hasBlankInside(const QString &name);
    static QString blankInNameError(const QString &field, const QString &value);

    // The entry's line of a schedule file, and back with validation.
    QStringList toFieldList() const;
    bool fromFieldList(const QStringList &fields, QStringList &errors, QStringList &warnings);
    // The same in its three steps, for readers of many lines. The sample's
    // own texts (holder, sample, comment, reference, data file: the first
    // sampleFieldCount fields) take part in no rule, so entries whose lines
    // differ only there are alike after takeScanFields.
    static constexpr int sampleFieldCount = 5;
    void takeSampleFields(const QStringList &fields, QStringList &errors);
    void takeScanFields(const QStringList &fields, QStringList &errors);
    // Adds the control-character errors and keeps the lists for the E. and
    // W. buttons; true when there is no error.
    bool finishFieldList(QStringList &errors, QStringList &warnings);

private:
    void build();
    void selectProperCrystal();
    void placeEndRow(BlockSet &set, int last, const QString &pointsText, const QString &deltaText);
};

Q_DECLARE_METATYPE(ScheduleEntry)
