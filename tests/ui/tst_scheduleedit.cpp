/*
 * Qt Test cases for ScheduleEdit, the editor for one schedule entry, and for the file chooser it
 * opens. Most cases build a fresh ScheduleEdit and check its widgets against its ScheduleEntry as
 * fields change: scan type, block count, measurement times, target element and edge, crystal and
 * block-definition type. ListRig builds a small entry list with its own store, which the cases for
 * layout, Check findings and operator-wait notes use. initTestCase loads the X-ray tables and
 * points HOME at a temporary directory before any case runs, so edge energies resolve and "~"
 * paths land there.
 */
#include "entrylist.h"
#include "entrylistrig.h"
#include "fileselectdialog.h"
#include "oneblock.h"
#include "oneblocks.h"
#include "prompter.h"
#include "schedulecheck.h"
#include "scheduleedit.h"
#include "scheduletestsetup.h"

#include "config.h"

#include <QAbstractSpinBox>
#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QLabel>
#include <QMessageBox>
#include <QScrollArea>
#include <QScrollBar>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QStyle>
#include <QTemporaryDir>
#include <QTest>
#include <QTranslator>
#include <QVBoxLayout>

#include <memory>

namespace {

// The exact stylesheet a marked E. or W. button carries; an unmarked button has an empty
// stylesheet, and the cases compare both strings verbatim.
const QString errorStyle = QStringLiteral("background-color: rgb(255, 192, 192);");

// Looks up edge number edge of the element in the X-ray database and scales it by 1000, the unit
// that targetEdgeEnergy() is compared in; at() requires the element to have that many edges.
double edgeEv(const char *symbol, int edge)
{
    return xrayDataBase().element(QString::fromLatin1(symbol)).edges.at(edge).energy * 1000;
}

} // namespace

// QtTest runs these slots in their declaration order, after initTestCase, not in the order they
// are defined below.
class TstScheduleEdit : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void defaults();
    void scanTypeParking();
    void blockCountLimits();
    void measTime_data();
    void measTime();
    void target_data();
    void target();
    void rowsFollowTarget();
    void crystalChoice();
    void buttonsRelaySignals_data();
    void buttonsRelaySignals();
    void errorsAndWarnings();
    void blockDefTypeAreas_data();
    void blockDefTypeAreas();
    void dialogDirectory_data();
    void dialogDirectory();
    void entryFitsItsTexts_data();
    void entryFitsItsTexts();
    void checkMarksTheButtons();
    void runningRowShowsTheOperatorWait();

private:
    // Serves as HOME for the whole run and is removed with the test object.
    QTemporaryDir home;
};

// Must run before any editor or dialog exists: the tables give every target its edge energies, and
// HOME must be set before "~" is resolved.
void TstScheduleEdit::initTestCase()
{
    QVERIFY2(setUpScheduleTables(), "the X-ray table resource must load");
    QVERIFY(home.isValid());
    qputenv("HOME", QFile::encodeName(home.path()));
    // canonicalPath() is empty for a missing directory, so "~/blocks" must exist for
    // dialogDirectory to compare real paths.
    QVERIFY(QDir(home.path()).mkpath(QStringLiteral("blocks")));
}

// A new editor starts as a Cu quick scan with 11 quick-block rows and the step rows hidden.
void TstScheduleEdit::defaults()
{
    ScheduleEdit se;
    QCOMPARE(se.objectName(), QStringLiteral("ScheduleEdit"));
    QCOMPARE(se.windowTitle(), QStringLiteral("Schedule Editor"));
    QCOMPARE(se.ui.HolderNo->text(), QString());
    QCOMPARE(se.ui.SampleId->text(), QStringLiteral("S001"));
    QCOMPARE(se.ui.TargetElm->text(), QStringLiteral("Cu"));
    QCOMPARE(se.ui.DataFile->text(), QStringLiteral("Cu-0001.dat"));
    QCOMPARE(se.ui.Comment->text(), QStringLiteral("Cu Reference"));
    QCOMPARE(se.ui.BlockDefFile->text(), QStringLiteral("MyBlock.prm"));
    QCOMPARE(se.ui.MeasTimes->text(), QStringLiteral("300"));
    QCOMPARE(se.ui.Blocks->value(), 1);
    QVERIFY(se.ui.Exec->isChecked());
    QCOMPARE(se.ui.No->text(), QString());
    QCOMPARE(se.ui.Errors->styleSheet(), QString());
    QCOMPARE(se.ui.Warns->styleSheet(), QString());
    QCOMPARE(se.ui.ScanType->currentIndex(), 0);
    QVERIFY2(!se.ui.MeasMode->isEnabled(), "measurement mode is fixed for quick scans");
    QVERIFY(!se.quickBlocks->isHidden());
    QVERIFY(se.stepBlocks->isHidden());
    QCOMPARE(&se.entry().activeBlocks(), &se.entry().quickBlocks);
    QCOMPARE(se.quickBlocks->rows.size(), 11);
    QCOMPARE(se.ui.BlockUnit->count(), 4);
    QCOMPARE(se.ui.BlockUnit->itemText(3), QStringLiteral("deg"));
    QCOMPARE(se.ui.MonoCrystal->itemText(0), QStringLiteral("-"));
    QCOMPARE(se.ui.MonoCrystal->itemText(2), QStringLiteral("Si(311)"));
    QCOMPARE(se.ui.MeasDark->count(), 3);
    QCOMPARE(se.errorsBox()->text(), QStringLiteral("No. Erros"));
    QCOMPARE(se.warningsBox()->text(), QStringLiteral("No. Warnings"));
    QCOMPARE(se.targetEdgeIndex(), 0);

    // The number is shown as plain decimal text.
    se.setNo(7);
    QCOMPARE(se.ui.No->text(), QStringLiteral("7"));
}

// Each scan type keeps its own block count, times and mode. Trace: step starts at 4 blocks and
// "1,1,1,1"; after setting 6, "2" and mode 1, quick shows 1, "300" and mode 0 again; switching
// back restores 6 and "2".
void TstScheduleEdit::scanTypeParking()
{
    ScheduleEdit se;
    se.ui.ScanType->setCurrentIndex(1);
    QCOMPARE(se.ui.Blocks->value(), 4);
    QCOMPARE(se.ui.MeasTimes->text(), QStringLiteral("1,1,1,1"));
    QVERIFY(se.ui.MeasMode->isEnabled());
    QCOMPARE(&se.entry().activeBlocks(), &se.entry().stepBlocks);
    QVERIFY(se.quickBlocks->isHidden() && !se.stepBlocks->isHidden());

    se.ui.Blocks->setValue(6);
    se.ui.MeasTimes->setText(QStringLiteral("2"));
    se.ui.MeasMode->setCurrentIndex(1);
    se.ui.ScanType->setCurrentIndex(0);
    QCOMPARE(se.ui.Blocks->value(), 1);
    QCOMPARE(se.ui.MeasTimes->text(), QStringLiteral("300"));
    QCOMPARE(se.ui.MeasMode->currentIndex(), 0);
    QCOMPARE(se.entry().quickBlocks.count, 1);

    se.ui.MeasTimes->setText(QStringLiteral("120"));
    se.ui.ScanType->setCurrentIndex(1);
    QCOMPARE(se.ui.Blocks->value(), 6);
    QCOMPARE(se.ui.MeasTimes->text(), QStringLiteral("2"));
    QCOMPARE(se.entry().stepBlocks.count, 6);
    QCOMPARE(se.entry().quickBlocks.count, 6);   // a count change applies to both sets

    se.ui.ScanType->setCurrentIndex(0);
    // The quick "120" typed before the switch survives the round trip through the step type.
    QCOMPARE(se.ui.MeasTimes->text(), QStringLiteral("120"));
    QCOMPARE(se.ui.Blocks->value(), 1);
}

// Ten blocks show 11 rows, indexes 0 to 10, one more row than blocks.
void TstScheduleEdit::blockCountLimits()
{
    ScheduleEdit se;
    se.ui.ScanType->setCurrentIndex(1);
    se.ui.Blocks->setValue(10);
    for (int i = 0; i <= 10; ++i)
        QVERIFY2(!se.stepBlocks->rows.at(i)->isHidden(), qPrintable(QStringLiteral("row %1").arg(i)));

    // Requests are clamped into 1..10: 11 gives 10 and 0 gives 1, in both the spin box and the
    // entry.
    se.newRequestedBlocks(11);
    QCOMPARE(se.ui.Blocks->value(), 10);
    QCOMPARE(se.entry().stepBlocks.count, 10);

    se.newRequestedBlocks(0);
    QCOMPARE(se.ui.Blocks->value(), 1);
    QCOMPARE(se.entry().stepBlocks.count, 1);
    // With one block only rows 0 and 1 stay visible.
    QVERIFY(se.stepBlocks->rows.at(2)->isHidden());
}

// The block argument is a zero-based index into the comma-separated list. Blanks are trimmed and
// empty items dropped, so "  3 ,, 4 " is [3, 4] and index 1 gives 4. An index past the end takes
// the last item, a list with no items gives 1, and an item that is not a number gives 0.
void TstScheduleEdit::measTime_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("block");
    QTest::addColumn<double>("seconds");

    QTest::addRow("item 2") << "1, 1, 5, 10" << 2 << 5.0;
    QTest::addRow("beyond the items: the last") << "1, 1, 5, 10" << 6 << 10.0;
    QTest::addRow("one time for every block") << "300" << 9 << 300.0;
    QTest::addRow("empty") << "" << 0 << 1.0;
    QTest::addRow("only separators") << " , ,, " << 3 << 1.0;
    QTest::addRow("not a number") << "a,2" << 0 << 0.0;
    QTest::addRow("blanks and empty items") << "  3 ,, 4 " << 1 << 4.0;
}

void TstScheduleEdit::measTime()
{
    QFETCH(QString, text);
    QFETCH(int, block);
    QFETCH(double, seconds);

    ScheduleEdit se;
    se.ui.MeasTimes->setText(text);
    QCOMPARE(se.measTime(block), seconds);
}

// The element may be a symbol or an atomic number. A blank edge, or one that is not a proper edge
// name ("k", "1"), takes the default edge. An unknown or lower-case symbol gives number 0 and a
// number past the table gives -1; in both cases the energy is -1000.
void TstScheduleEdit::target_data()
{
    QTest::addColumn<QString>("element");
    QTest::addColumn<QString>("edge");
    QTest::addColumn<int>("number");
    QTest::addColumn<int>("edgeIndex");
    QTest::addColumn<double>("energy");

    QTest::addRow("Cu blank edge") << "Cu" << "" << 29 << 0 << edgeEv("Cu", 0);
    QTest::addRow("29 blank edge") << "29" << "" << 29 << 0 << edgeEv("Cu", 0);
    QTest::addRow("lower-case k is not an edge name") << "Cu" << "k" << 29 << 0 << edgeEv("Cu", 0);
    QTest::addRow("number as edge is not a name") << "Cu" << "1" << 29 << 0 << edgeEv("Cu", 0);
    QTest::addRow("Cu L3") << "Cu" << "L3" << 29 << 3 << edgeEv("Cu", 3);
    // Lead's K edge is beyond every crystal: its highest reachable edge is L1.
    QTest::addRow("Pb proper edge") << "Pb" << "" << 82 << 1 << edgeEv("Pb", 1);
    QTest::addRow("Pb L3") << "Pb" << "L3" << 82 << 3 << edgeEv("Pb", 3);
    QTest::addRow("unknown symbol") << "Xx" << "" << 0 << 0 << -1000.0;
    QTest::addRow("lower-case symbol") << "cu" << "" << 0 << 0 << -1000.0;
    QTest::addRow("number beyond the table") << "120" << "K" << -1 << 0 << -1000.0;
}

void TstScheduleEdit::target()
{
    QFETCH(QString, element);
    QFETCH(QString, edge);
    QFETCH(int, number);
    QFETCH(int, edgeIndex);
    QFETCH(double, energy);

    ScheduleEdit se;
    se.ui.TargetElm->setText(element);
    se.ui.TargetCore->setText(edge);
    // Called directly because setText() does not emit editingFinished.
    se.newTargetSelected();
    QCOMPARE(se.targetAtomicNumber(), number);
    QCOMPARE(se.targetEdgeIndex(), edgeIndex);
    QCOMPARE(se.targetEdgeEnergy(), energy);
}

// Block-definition type 2 (user blocks) makes the start positions editable.
void TstScheduleEdit::rowsFollowTarget()
{
    ScheduleEdit se;
    se.ui.BlockDefType->setCurrentIndex(2);
    OneBlock *relRow = se.quickBlocks->rows.at(0);
    OneBlock *absRow = se.quickBlocks->rows.at(1);
    // editingFinished is emitted by hand because setText() alone does not commit the text to the
    // entry.
    for (auto [row, text] : {std::pair{relRow, "R-300"}, std::pair{absRow, "9000"}}) {
        row->form().StartPos->setText(QString::fromLatin1(text));
        emit row->form().StartPos->editingFinished();
    }

    // "Xx" has no edge (energy -1000), so row 0 goes to -1300; returning to Cu checks that the
    // rows recover.
    for (const char *element : {"Fe", "Xx", "Cu"}) {
        se.ui.TargetElm->setText(QString::fromLatin1(element));
        emit se.ui.TargetElm->editingFinished();
        const BlockSet &set = se.entry().quickBlocks;
        QCOMPARE(relRow->form().StartPos->text(), QStringLiteral("R-300"));
        // A relative start "R-300" stays 300 below the current edge.
        QVERIFY2(qAbs(set.rows.at(0).position - (se.targetEdgeEnergy() - 300)) < 1e-6, element);
        // An absolute start keeps its offset from the Cu K edge it was typed against. For Fe it
        // lies at E(Fe) minus E(Cu K) plus 9000; back on Cu it is 9000 again.
        QVERIFY2(qAbs(set.rows.at(1).position - (se.targetEdgeEnergy() - edgeEv("Cu", 0) + 9000)) < 1e-6,
                 element);
    }
    QCOMPARE(absRow->form().StartPos->text(), QStringLiteral("9000"));
}

// Two editors check that a crystal choice stays per entry and never writes the global units().d.
void TstScheduleEdit::crystalChoice()
{
    const double globalSpacing = units().d;
    ScheduleEdit a;
    ScheduleEdit b;
    QCOMPARE(a.entry().d, 3.1355316);   // Cu K lies in the Si(111) range

    // Unit index 3 is "deg", so the shown start depends on the entry's lattice spacing d.
    a.ui.BlockUnit->setCurrentIndex(3);
    b.ui.BlockUnit->setCurrentIndex(3);
    const QString shownWith111 = b.quickBlocks->rows.at(0)->form().StartPos->text();

    // Index 2 is Si(311), d 1.6375; the angle text must change while b keeps its Si(111) text.
    a.ui.MonoCrystal->setCurrentIndex(2);
    QCOMPARE(a.entry().d, 1.6375);
    QVERIFY(a.quickBlocks->rows.at(0)->form().StartPos->text() != shownWith111);
    // Each entry shows its angles with its own crystal.
    QCOMPARE(b.entry().d, 3.1355316);
    QCOMPARE(b.quickBlocks->rows.at(0)->form().StartPos->text(), shownWith111);

    // Back to "-": the proper crystal for the target; Ba K lies only in Si(311).
    a.ui.MonoCrystal->setCurrentIndex(0);
    QCOMPARE(a.entry().d, 3.1355316);
    a.ui.TargetElm->setText(QStringLiteral("Ba"));
    emit a.ui.TargetElm->editingFinished();
    QCOMPARE(a.entry().d, 1.6375);
    // The automatic switch to Si(311) for Ba changes d but leaves the combo box on "-".
    QCOMPARE(a.ui.MonoCrystal->currentIndex(), 0);
    QCOMPARE(b.entry().d, 3.1355316);
    // The choices stay with their entries: nothing process-wide was written.
    QCOMPARE(units().d, globalSpacing);
}

// Maps each button's object name to the spy order used in counts: copy, insertUp, cut, insertDown.
void TstScheduleEdit::buttonsRelaySignals_data()
{
    QTest::addColumn<QString>("button");
    QTest::addColumn<int>("signalIndex");

    QTest::addRow("Copy") << "Copy" << 0;
    QTest::addRow("In.U.") << "InsertUp" << 1;
    QTest::addRow("Cut") << "Cut" << 2;
    QTest::addRow("In.D.") << "InsertDown" << 3;
}

void TstScheduleEdit::buttonsRelaySignals()
{
    QFETCH(QString, button);
    QFETCH(int, signalIndex);

    ScheduleEdit se;
    QSignalSpy copy(&se, &ScheduleEdit::copy);
    QSignalSpy up(&se, &ScheduleEdit::insertUp);
    QSignalSpy cut(&se, &ScheduleEdit::cut);
    QSignalSpy down(&se, &ScheduleEdit::insertDown);
    auto *b = se.findChild<QPushButton *>(button);
    QVERIFY(b);
    // All four buttons are limited to 17 px high.
    QCOMPARE(b->maximumHeight(), 17);
    b->click();
    // count() returns qsizetype, so it is cast to compare with a QList<int>.
    const QList<int> counts{int(copy.count()), int(up.count()), int(cut.count()), int(down.count())};
    QList<int> expected{0, 0, 0, 0};
    expected[signalIndex] = 1;
    QCOMPARE(counts, expected);
}

// Messages are joined with newlines into the message box, and a marked button gets errorStyle.
void TstScheduleEdit::errorsAndWarnings()
{
    ScheduleEdit se;
    se.showErrorsAndWarnings({"first", "second"}, {});
    QCOMPARE(se.ui.Errors->styleSheet(), errorStyle);
    QCOMPARE(se.ui.Warns->styleSheet(), QString());
    QCOMPARE(se.errorsBox()->text(), QStringLiteral("first\nsecond"));

    // Clicking E. shows its box without blocking, so the test can go on.
    se.ui.Errors->click();
    QVERIFY(se.errorsBox()->isVisible());
    QVERIFY(!se.errorsBox()->isModal());

    // An empty error list resets the box to its placeholder text and clears the style.
    se.showErrorsAndWarnings({}, {"careful"});
    QCOMPARE(se.errorsBox()->text(), QStringLiteral("No. Erros"));
    QCOMPARE(se.warningsBox()->text(), QStringLiteral("careful"));
    QCOMPARE(se.ui.Errors->styleSheet(), QString());
    QCOMPARE(se.ui.Warns->styleSheet(), errorStyle);
    // Hidden so the non-modal box does not outlive this case on screen.
    se.errorsBox()->hide();
}

namespace {

// Listed as the first base of ListRig, so store is built before EntryListRig is handed &store.
struct StoreHolder {
    ScheduleStore store;
};

// The main window's list in miniature, of the given width, with a store of its own.
struct ListRig : StoreHolder, EntryListRig {
    explicit ListRig(int width) : EntryListRig(&store, QSize(width, 500)) {}
    // store.add() registers the entry, and the list gets it at its end.
    void add(const ScheduleEntry &e) { list->insert(list->size(), store.add(e)); }
    // Three rounds let events posted while other posted events are handled, such as chained layout
    // requests, take effect before geometry is read.
    void settle()
    {
        for (int i = 0; i < 3; ++i) {
            QCoreApplication::sendPostedEvents();
            QCoreApplication::processEvents();
        }
    }
};

// Names a widget in failure messages: its object name, or its class name when it has none, plus
// any line-edit, button or label text.
QString where(const QWidget *w)
{
    return QStringLiteral("%1 \"%2\"").arg(w->objectName().isEmpty() ? QString::fromLatin1(w->metaObject()->className())
                                                                     : w->objectName(),
                                          qobject_cast<const QLineEdit *>(w) ? qobject_cast<const QLineEdit *>(w)->text()
                                          : qobject_cast<const QAbstractButton *>(w)
                                                  ? qobject_cast<const QAbstractButton *>(w)->text()
                                          : qobject_cast<const QLabel *>(w) ? qobject_cast<const QLabel *>(w)->text()
                                                                            : QString());
}

} // namespace

// At 1366 px, in English and Japanese, no text of an entry is cut and no two
// of its widgets overlap; a row wider than the window scrolls across.
void TstScheduleEdit::entryFitsItsTexts_data()
{
    QTest::addColumn<bool>("japanese");
    QTest::addColumn<int>("kind");
    for (bool ja : {false, true}) {
        const char *lang = ja ? "ja" : "en";
        QTest::addRow("%s, standard quick scan", lang) << ja << 0;
        QTest::addRow("%s, user blocks, 10 step blocks", lang) << ja << 1;
        QTest::addRow("%s, block file", lang) << ja << 2;
    }
}

// The translator is installed before any widget is built so every text is translated; the scope
// guard removes it even when a QVERIFY returns early.
void TstScheduleEdit::entryFitsItsTexts()
{
    QFETCH(bool, japanese);
    QFETCH(int, kind);
    QTranslator catalogue;
    if (japanese) {
        QVERIFY(catalogue.load(QStringLiteral(":Pravix_ja_JP")));
        QCoreApplication::installTranslator(&catalogue);
    }
    const auto removeCatalogue = qScopeGuard([&catalogue] { QCoreApplication::removeTranslator(&catalogue); });

    ListRig rig(1366);
    ScheduleEntry value;
    value.holderNo = QStringLiteral("12");
    if (kind == 1) {
        value.scanType = 1;
        // Kind 1 sets up ten step blocks of user blocks with a long relative start in row 1.
        value.newScanTypeSelected(1);
        value.setBlockDefType(2);
        value.newRequestedBlocks(10);
        value.stepBlocks.editStart(1, QStringLiteral("R-1234.5"));
    } else if (kind == 2) {
        value.setBlockDefType(1);
        value.blockDefFile = QStringLiteral("/home/beamline/blocks/cu-k-edge-kev1.prm");
        // Guards the data: the case relies on a 40-character file name.
        QCOMPARE(value.blockDefFile.size(), 40);
    }
    rig.add(value);
    // A second, default entry lets the row-width check compare two rows.
    rig.add(ScheduleEntry());
    rig.window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&rig.window));
    rig.settle();
    ScheduleEdit *se = rig.list->editorAt(0);
    // Settled again in case fetching the editor posted more layout work.
    rig.settle();

    QList<QWidget *> leaves;
    for (QWidget *w : se->findChildren<QWidget *>()) {
        // Hidden widgets and the inner children of combo and spin boxes are skipped; the outer box
        // is measured instead.
        if (!w->isVisibleTo(se) || qobject_cast<QComboBox *>(w->parentWidget())
            || qobject_cast<QAbstractSpinBox *>(w->parentWidget()))
            continue;
        const int frame = w->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, w);
        if (auto *edit = qobject_cast<QLineEdit *>(w)) {
            // Usable text room is the width less both frame sides and 4 more pixels of margin.
            const int room = edit->width() - 2 * frame - 4;
            QVERIFY2(room >= edit->fontMetrics().horizontalAdvance(edit->text()), qPrintable(where(w)));
        } else if (auto *button = qobject_cast<QAbstractButton *>(w)) {
            // A check box also needs room for its indicator, allowed as 20 px; other buttons get
            // 4.
            const int indicator = qobject_cast<QCheckBox *>(w) ? 20 : 4;
            QVERIFY2(button->width() >= button->fontMetrics().horizontalAdvance(button->text()) + indicator,
                     qPrintable(where(w)));
        } else if (auto *label = qobject_cast<QLabel *>(w)) {
            QVERIFY2(label->width() >= label->minimumSizeHint().width(), qPrintable(where(w)));
        } else if (qobject_cast<QComboBox *>(w) || qobject_cast<QAbstractSpinBox *>(w)) {
            QVERIFY2(w->width() >= w->minimumSizeHint().width(), qPrintable(where(w)));
        } else {
            // Widgets of any other kind are neither measured nor checked for overlap.
            continue;
        }
        leaves << w;
    }
    // More than 20 measured widgets shows that the search really found the entry's form.
    QVERIFY(leaves.size() > 20);
    for (qsizetype i = 0; i < leaves.size(); ++i) {
        // Every pair is compared in the editor's coordinates, since the widgets have different
        // parents.
        const QRect a(leaves.at(i)->mapTo(se, QPoint(0, 0)), leaves.at(i)->size());
        for (qsizetype j = i + 1; j < leaves.size(); ++j) {
            const QRect b(leaves.at(j)->mapTo(se, QPoint(0, 0)), leaves.at(j)->size());
            QVERIFY2(!a.intersects(b), qPrintable(where(leaves.at(i)) + QStringLiteral(" overlaps ")
                                                  + where(leaves.at(j))));
        }
    }
    // Every row of the list is as wide as the widest, and the list scrolls.
    QCOMPARE(rig.list->editorAt(1)->width(), se->width());
    // A scroll bar is required only when the row is wider than the viewport.
    if (se->width() > rig.scroll->viewport()->width())
        QVERIFY(rig.scroll->horizontalScrollBar()->maximum() > 0);
}

// Check's findings go to the entries' E. and W. buttons; a later Check
// without them clears the buttons again.
void TstScheduleEdit::checkMarksTheButtons()
{
    ListRig rig(800);
    for (int i = 0; i < 3; ++i)
        rig.add(ScheduleEntry());
    // Severity is left at its default for the error, which the marks below show to be an error;
    // position is the entry's index in the list.
    Finding error;
    error.position = 0;
    error.text = QStringLiteral("Target Element must be specified.");
    Finding warning;
    warning.severity = Finding::Warning;
    warning.position = 2;
    warning.text = QStringLiteral("careful");
    rig.list->showFindings({error, warning});
    const QList<ScheduleEdit *> editors = rig.list->editors();
    QCOMPARE(editors.at(0)->ui.Errors->styleSheet(), errorStyle);
    QCOMPARE(editors.at(0)->errorsBox()->text(), error.text);
    QCOMPARE(editors.at(1)->ui.Errors->styleSheet(), QString());
    QCOMPARE(editors.at(2)->ui.Warns->styleSheet(), errorStyle);
    // The entry's value is untouched: the check reads its own errors.
    QVERIFY(editors.at(0)->errors().isEmpty());

    // An edit drops the marks of that entry only.
    editors.at(0)->ui.TargetElm->setText(QStringLiteral("Fe"));
    QCOMPARE(editors.at(0)->ui.Errors->styleSheet(), QString());
    QCOMPARE(editors.at(0)->errorsBox()->text(), QStringLiteral("No. Erros"));
    QCOMPARE(editors.at(2)->ui.Warns->styleSheet(), errorStyle);

    // An empty list of findings clears every mark.
    rig.list->showFindings({});
    QCOMPARE(editors.at(2)->ui.Warns->styleSheet(), QString());
}

// The running entry's row says how long the operator has been awaited; the
// other rows say nothing, and the line goes when the prompts are answered.
void TstScheduleEdit::runningRowShowsTheOperatorWait()
{
    ListRig rig(800);
    for (int i = 0; i < 3; ++i)
        rig.add(ScheduleEntry());
    const QList<ScheduleEdit *> editors = rig.list->editors();
    // The time is shown as "18:45" in the note; the date is not shown.
    const QDateTime since(QDate(2026, 12, 16), QTime(18, 45));
    // The note goes only on the running row, and no row runs yet.
    rig.list->showOperatorWait(2, since);
    QVERIFY(editors.at(0)->operatorNote().isEmpty());   // nothing runs yet
    rig.list->setCurrent(1);
    QCOMPARE(editors.at(1)->operatorNote(), QStringLiteral("Waiting for the operator: 2 prompt(s) open since 18:45"));
    QVERIFY(editors.at(0)->operatorNote().isEmpty());
    rig.list->setCurrent(2);
    QVERIFY(editors.at(1)->operatorNote().isEmpty());
    QCOMPARE(editors.at(2)->operatorNote(), Prompter::waitingText(2, since));
    // A count of 0 removes the note.
    rig.list->showOperatorWait(0, QDateTime());
    QVERIFY(editors.at(2)->operatorNote().isEmpty());
}

void TstScheduleEdit::blockDefTypeAreas_data()
{
    // Index 0 is standard blocks, 1 a block file and 2 user blocks.
    QTest::addColumn<int>("index");
    QTest::addColumn<bool>("stdEnabled");
    QTest::addColumn<bool>("fileShown");
    QTest::addColumn<bool>("handEnabled");

    QTest::addRow("standard") << 0 << true << false << false;
    QTest::addRow("file") << 1 << false << true << false;
    QTest::addRow("user") << 2 << true << false << true;
}

void TstScheduleEdit::blockDefTypeAreas()
{
    QFETCH(int, index);
    QFETCH(bool, stdEnabled);
    QFETCH(bool, fileShown);
    QFETCH(bool, handEnabled);

    ScheduleEdit se;
    // Going through 2 and then 1 makes each tested index a real change; setting the current index
    // again emits no change signal.
    se.ui.BlockDefType->setCurrentIndex(2);   // start away from every tested state
    se.ui.BlockDefType->setCurrentIndex(1);
    se.ui.BlockDefType->setCurrentIndex(index);
    // isEnabledTo and isHidden are used because the editor is never shown, so isVisible would be
    // false for everything.
    QCOMPARE(se.ui.StdBlockType->isEnabledTo(&se), stdEnabled);
    QCOMPARE(!se.ui.BlockDefFile->isHidden() && !se.ui.BlockFileArea->isHidden(), fileShown);
    QCOMPARE(se.ui.Blocks->isEnabledTo(&se), handEnabled);
    QCOMPARE(se.quickBlocks->rows.at(0)->form().StartPos->isEnabledTo(&se), handEnabled);

    // Index 5 is outside the three known types and leaves the enabled states as they were.
    se.newBlockDefTypeSelected(5);   // an unknown way changes nothing
    QCOMPARE(se.ui.Blocks->isEnabledTo(&se), handEnabled);
}

void TstScheduleEdit::dialogDirectory_data()
{
    QTest::addColumn<QString>("root");
    QTest::addColumn<QString>("directory");

    QTest::addRow("folder in home") << "~/blocks" << "blocks";
    QTest::addRow("empty is home") << "" << "";
}

void TstScheduleEdit::dialogDirectory()
{
    QFETCH(QString, root);
    QFETCH(QString, directory);

    // A blank root means HOME itself, and "~/blocks" means HOME/blocks, the folder initTestCase
    // made.
    const QString expected = QDir(home.path()).filePath(directory);
    FileSelectDialog dialog;
    dialog.setDir(root);
    QCOMPARE(QDir(dialog.directory()).canonicalPath(), QDir(expected).canonicalPath());
    QCOMPARE(dialog.nameFilters(), QStringList{"any (*)"});

    // An entry's chooser opens in the root directory.
    config().set(QStringLiteral("ROOT_DIR"), root.isEmpty() ? QStringLiteral("~") : root, QString());
    ScheduleEdit se;
    FileSelectDialog *chooser = se.blockFileDialog();
    QCOMPARE(QDir(chooser->directory()).canonicalPath(), QDir(expected).canonicalPath());
    QCOMPARE(chooser->nameFilters(),
             (QStringList{"Block Def (*.prm)", "9809 (*.dat)", "any (*)"}));
    // Saving sets savingBlockFile and turns the same non-modal chooser into a save dialog.
    se.saveBlockDefFile();
    QVERIFY(se.savingBlockFile);
    QCOMPARE(chooser->acceptMode(), QFileDialog::AcceptSave);
    QVERIFY(!chooser->isModal());
    // Selecting clears the flag and asks for an existing file.
    se.selectBlockDefFile();
    QVERIFY(!se.savingBlockFile);
    QCOMPARE(chooser->fileMode(), QFileDialog::ExistingFile);
    chooser->hide();
    // Clearing the configuration keeps this row's ROOT_DIR out of the next row.
    config().clear();
}

// QTEST_MAIN supplies main() and the application object; the .moc include is needed because a
// Q_OBJECT class is declared in this .cpp file.
QTEST_MAIN(TstScheduleEdit)
#include "tst_scheduleedit.moc"
