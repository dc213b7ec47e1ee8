/*
 * Qt Test cases for the run plan window, its timeline picture and the check list view.
 * initTestCase moves to the source folder and loads the X-ray database, the example configuration
 * and the option tables. It then computes one shared plan from four schedule entries, one of them
 * switched off, and the table and timeline cases read that plan. The other cases build their own
 * data: a list of findings, or a realistic night read from a CSV fixture for the operator-hours
 * and suggested-order cases. Clicks sent with QTest check the signals that the views emit.
 */
#include "checkview.h"
#include "csv.h"
#include "nightplan.h"
#include "config.h"
#include "optiontables.h"
#include "planwindow.h"
#include "runprogress.h"
#include "scheduleentry.h"
#include "xraydb.h"

#include <QDir>
#include <QBrush>
#include <QItemSelectionModel>
#include <QSignalSpy>
#include <QTest>

// The plan window and the check list under the offscreen platform.
class tst_PlanWindow : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void tableShowsEveryEntry();
    void timelinePicture();
    void checkViewActivatesEntries();
    void nightAndSuggestedOrder();
    void nightScreenshot();

private:
    // Filled once in initTestCase, which Qt Test runs before the other cases, and only read after
    // that.
    RunPlan plan;
};

namespace {
// Start of the shared plan, so the first row's start reads 09:00:00.
const QDateTime t0 = QDateTime(QDate(2024, 5, 1), QTime(9, 0));

ScheduleEntry entry(const QString &holder, const QString &element, const QString &times)
{
    ScheduleEntry e;
    QStringList errors, warnings;
    // Eighteen fields in the schedule's column order: holder, sample "S" plus holder, data file,
    // element, K edge, the Quick scan, and the times value in the sixteenth field; errors and
    // warnings are dropped.
    e.fromFieldList({holder, "S" + holder, "c", "", element + holder + ".dat", element, "K", "-", "-", "-",
                     "Quick", "Trans", "Standard", "XAFS", "MyBlock.prm", times, "1", "eV"},
                    errors, warnings);
    return e;
}
} // namespace

void tst_PlanWindow::initTestCase()
{
    // The relative paths below, the example configuration and the CSV fixture, resolve against
    // this folder.
    QVERIFY(QDir::setCurrent(QStringLiteral(PRAVIX_SOURCE_DIR)));
    QVERIFY(xrayDataBase().tryLoad(QStringLiteral(":/XrayDataBase2.txt")));
    config().clear();
    QVERIFY(config().readFile(QStringLiteral("examples/config.cfg")));
    readOptionTables();
    QList<ScheduleEntry> list = {entry("1", "Cu", "300"), entry("2", "Cu", "600"), entry("3", "Fe", "300"),
                                 entry("4", "Fe", "1200")};
    // Entry 2 is switched off, so the plan holds three entries, shown as 1, 3 and 4.
    list[1].exec = false;
    plan = RunPlan::compute(list, 0, t0, DurationModel());
    QCOMPARE(plan.entries.size(), 3);
}

void tst_PlanWindow::tableShowsEveryEntry()
{
    PlanWindow w;
    w.setPlan(plan);
    const QAbstractItemModel *m = w.ui.table->model();
    QCOMPARE(m->rowCount(), 3);
    auto text = [m](int row, int column) { return m->index(row, column).data().toString(); };
    QCOMPARE(text(0, PlanModel::No), QStringLiteral("1"));
    QCOMPARE(text(1, PlanModel::No), QStringLiteral("3"));   // the unchecked entry 2 is not run
    QCOMPARE(text(1, PlanModel::Sample), QStringLiteral("S3 (3)"));
    QCOMPARE(text(1, PlanModel::ElementEdge), QStringLiteral("Fe-K"));
    QCOMPARE(text(1, PlanModel::Scan), QStringLiteral("Quick"));
    QCOMPARE(text(0, PlanModel::Start), QStringLiteral("09:00:00"));
    // Later times are read from the plan itself, so the test does not depend on how durations are
    // modelled.
    QCOMPARE(text(1, PlanModel::Start), plan.entries.at(1).start.toString(QStringLiteral("hh:mm:ss")));
    QCOMPARE(text(2, PlanModel::End), plan.end.toString(QStringLiteral("hh:mm:ss")));
    // The first entry asks for every change, Fe after Cu for the gases; Fe after Fe for nothing.
    QCOMPARE(text(0, PlanModel::Prompts).count(QLatin1Char(';')), 2);
    QVERIFY2(text(1, PlanModel::Prompts).contains(QLatin1String("Cu-K")), qPrintable(text(1, PlanModel::Prompts)));
    QVERIFY(text(2, PlanModel::Prompts).isEmpty());
    // The tooltip holds the full text of the row's first prompt.
    QCOMPARE(m->index(1, PlanModel::Prompts).data(Qt::ToolTipRole).toString(), plan.entries.at(1).prompts.at(0).text);
    QVERIFY(w.ui.summaryL->text().contains(QLatin1String("3")));

    QSignalSpy activated(&w, &PlanWindow::entryActivated);
    w.resize(1280, 640);
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    const QRect cell = w.ui.table->visualRect(m->index(1, PlanModel::Sample));
    // An item view takes a double click after the press of a first click.
    QTest::mouseClick(w.ui.table->viewport(), Qt::LeftButton, {}, cell.center());
    QTest::mouseDClick(w.ui.table->viewport(), Qt::LeftButton, {}, cell.center());
    QCOMPARE(activated.size(), 1);
    // The signal carries the schedule index 2, which is entry 3 counted from 0, not the table row
    // 1.
    QCOMPARE(activated.at(0).at(0).toInt(), 2);
}

void tst_PlanWindow::timelinePicture()
{
    PlanTimeline line;
    line.setPlan(plan);
    // Width 1280 and the widget's own preferred height, which the grabbed image must match.
    line.resize(1280, line.sizeHint().height());
    // During the run: the now line half-way through the last entry.
    const PlannedEntry &last = plan.entries.last();
    const QDateTime now = last.start.addSecs(qint64(last.seconds() / 2));
    line.setNow(now);
    const QImage image = line.grab().toImage();
    QCOMPARE(image.width(), 1280);
    QCOMPARE(image.height(), line.sizeHint().height());

    auto colourAt = [&image](double x, int y) { return image.pixel(int(std::lround(x)), y); };
    // Rows are sampled a quarter of the bar's height below its top.
    const int barMiddle = PlanTimeline::barTop + PlanTimeline::barHeight / 4;
    // The last entry is mostly scanning; the now line crosses it.
    const double scanX = line.xOf(last.end) - 3;
    QCOMPARE(colourAt(scanX, barMiddle), PlanTimeline::scanColor().rgb());
    QCOMPARE(colourAt(line.xOf(now), barMiddle), PlanTimeline::nowColor().rgb());
    // The first entry starts with the operator's prompts.
    QCOMPARE(colourAt(line.xOf(plan.entries.first().start) + 3, barMiddle), PlanTimeline::promptColor().rgb());
    // A marker above the second entry (Fe after Cu), none above the third.
    const int markerY = PlanTimeline::barTop - 4;
    // The marker is the prompt colour through darker(130); above the third entry the palette's
    // base colour shows, so no marker was drawn there.
    QCOMPARE(colourAt(line.xOf(plan.entries.at(1).start), markerY), PlanTimeline::promptColor().darker(130).rgb());
    QCOMPARE(colourAt(line.xOf(plan.entries.at(2).start), markerY), line.palette().base().color().rgb());

    // With the screenshot folder set in the environment, the picture is also saved there; the test
    // passes either way.
    if (!qEnvironmentVariableIsEmpty("PRAVIX_SCREENSHOT_DIR"))
        image.save(qEnvironmentVariable("PRAVIX_SCREENSHOT_DIR") + QStringLiteral("/plantimeline.png"));
}

void tst_PlanWindow::checkViewActivatesEntries()
{
    CheckView view;
    QSignalSpy activated(&view, &CheckView::findingActivated);
    // Two findings at entry indexes 4 and 7.
    view.setFindings({{Finding::Error, Finding::EmptyDataFile, 4, QStringLiteral("no file")},
                      {Finding::Warning, Finding::EmptyHolder, 7, QStringLiteral("no holder")}});
    QCOMPARE(view.ui.list->topLevelItemCount(), 2);
    QCOMPARE(view.ui.list->topLevelItem(1)->text(0), QStringLiteral("Warning"));
    // The list shows the index plus one, so 7 reads as 8, while the signal below carries the raw
    // 7.
    QCOMPARE(view.ui.list->topLevelItem(1)->text(1), QStringLiteral("8"));
    QVERIFY(view.ui.summaryL->text().contains(QLatin1String("1 error")));
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    const QRect r = view.ui.list->visualItemRect(view.ui.list->topLevelItem(1));
    QTest::mouseClick(view.ui.list->viewport(), Qt::LeftButton, {}, r.center());
    QTest::mouseDClick(view.ui.list->viewport(), Qt::LeftButton, {}, r.center());
    QCOMPARE(activated.size(), 1);
    QCOMPARE(activated.at(0).at(0).toInt(), 7);

    // An empty list clears the rows and puts a fixed message in the summary.
    view.setFindings({});
    QCOMPARE(view.ui.list->topLevelItemCount(), 0);
    QCOMPARE(view.ui.summaryL->text(), QStringLiteral("No problems found."));
}

// The realistic night from 18:00 with the operator leaving at 23:00: the
// first wait in red, the rows kept together, and the suggested order next to
// the typed one.
void tst_PlanWindow::nightAndSuggestedOrder()
{
    QList<ScheduleEntry> night;
    Csv csv;
    // The relative path resolves because initTestCase made the source folder current.
    QVERIFY(csv.readCsv(QStringLiteral("tests/plan/fixtures/night-40.csv"), night));
    const QDateTime start(QDate(2026, 3, 10), QTime(18, 0));
    PlanWindow w;
    OperatorHours hours;
    hours.leaves = QTime(23, 0);
    w.setHours(hours);
    w.setSchedule(night);
    const RunPlan typed = RunPlan::compute(night, 0, start, DurationModel());
    w.setPlan(typed);
    QVERIFY(w.ui.nightL->isVisibleTo(&w));
    QVERIFY2(w.ui.nightL->text().startsWith("The run waits from "), qPrintable(w.ui.nightL->text()));
    // firstWaitIndex is the row where the run first waits, and its prompt cell must be drawn in
    // QColor(200, 0, 0).
    const int row = w.night().firstWaitIndex;
    QVERIFY(row > 0);
    QCOMPARE(w.planModel()->index(row, PlanModel::Prompts).data(Qt::ForegroundRole).value<QBrush>().color(),
             QColor(200, 0, 0));
    // The table shows the honest times: the waiting entry ends after 08:30.
    QCOMPARE(w.plan().end, w.night().end);
    QVERIFY(w.plan().entries.at(row).end.time() >= QTime(8, 30));

    // Entries 3 to 6 stay together.
    w.ui.table->selectionModel()->select(
            QItemSelection(w.planModel()->index(2, 0), w.planModel()->index(5, PlanModel::ColumnCount - 1)),
            QItemSelectionModel::Select | QItemSelectionModel::Rows);
    // The selected rows 2 to 5 are shown as entries 3 to 6; pins() keeps them as the range {2, 5},
    // and each row's tooltip names 3-6.
    QTest::mouseClick(w.ui.pinB, Qt::LeftButton);
    QCOMPARE(w.pins(), (QList<QPair<int, int>>{{2, 5}}));
    QVERIFY(w.planModel()->index(3, PlanModel::No).data(Qt::ToolTipRole).toString().contains("3-6"));

    QSignalSpy accepted(&w, &PlanWindow::orderAccepted);
    QTest::mouseClick(w.ui.suggestB, Qt::LeftButton);
    QVERIFY(w.ui.compareG->isVisibleTo(&w));
    QCOMPARE(w.ui.compareT->item(2, 1)->text(), QStringLiteral("0"));
    QVERIFY(w.ui.compareT->item(2, 0)->text().toInt() >= 3);
    QCOMPARE(w.ui.compareT->item(3, 1)->text(), QStringLiteral("0:00:00"));
    const QList<int> order = w.suggestion().order;
    // The pinned indexes 2 to 5 must stay next to each other and in order in the suggestion,
    // wherever the block starts.
    const qsizetype at = order.indexOf(2);
    QCOMPARE(order.mid(at, 4), QList<int>({2, 3, 4, 5}));
    // Accepting emits the suggested order once and hides the comparison.
    w.ui.acceptB->click();
    QCOMPARE(accepted.size(), 1);
    QCOMPARE(accepted.first().first().value<QList<int>>(), order);
    QVERIFY(!w.ui.compareG->isVisibleTo(&w));
    // The run kept together is where its entries went.
    QCOMPARE(w.pins(), (QList<QPair<int, int>>{{int(at), int(at) + 3}}));
}

// Not a check: with PRAVIX_SCREENSHOT_NIGHT set to a file name, saves the
// plan window of the realistic night with both orders side by side.
void tst_PlanWindow::nightScreenshot()
{
    const QString out = qEnvironmentVariable("PRAVIX_SCREENSHOT_NIGHT");
    if (out.isEmpty())
        QSKIP("set PRAVIX_SCREENSHOT_NIGHT to a file name to take the picture");
    QList<ScheduleEntry> night;
    Csv csv;
    QVERIFY(csv.readCsv(QStringLiteral("tests/plan/fixtures/night-40.csv"), night));
    PlanWindow w;
    OperatorHours hours;
    hours.leaves = QTime(23, 0);
    w.setHours(hours);
    w.setSchedule(night);
    w.setPlan(RunPlan::compute(night, 0, QDateTime(QDate(2026, 3, 10), QTime(18, 0)), DurationModel()));
    // suggestOrder is called directly, so both orders are on screen when the picture is taken.
    w.suggestOrder();
    w.resize(1280, 860);
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    // 256 colours keep the README's pictures small.
    QVERIFY(w.grab().toImage().convertToFormat(QImage::Format_Indexed8, Qt::ThresholdDither).save(out));
}

QTEST_MAIN(tst_PlanWindow)
#include "tst_planwindow.moc"
