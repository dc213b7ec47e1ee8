/*
 * Tests the history window against one SQLite record built in initTestCase: 300 plain runs of two
 * entries each, one run left without an end, and a newest run whose entries hold texts that need
 * quoting. Most tests open a fresh HistoryWindow on that file and check its models, filters, CSV
 * export, the detail tables that follow a selection, and the loadAsSchedule and spectrumRequested
 * signals. Some tests write their own records in subfolders of the same temporary folder. The
 * PostgreSQL rows start a cluster on first use, keep it in members for the later rows, and skip
 * when none can start.
 */
#include "historymodel.h"
#include "historywindow.h"
#include "pravixversion.h"
#include "recordtestutil.h"
#include "runrecord.h"

#include <QSqlDatabase>
#include <QSqlQuery>

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTranslator>

namespace {

// The expected counts in filters_data follow from it. Runs with i % 3 == 0 have Fe at position 0,
// which is 100 runs. Runs with i % 10 == 9 end in error, which is 30 runs.
constexpr int plainRuns = 300;

// Field lists as the schedule writes them, with texts a CSV or SQL writer
// could mangle.
const QList<QStringList> specialEntries = {
    {"7", "50%_a, \"b\"", "line one\nline two", "ref", "fe, foil.dat", "Fe", "K", "-", "-", "Si(111)", "Step",
     "Trans", "Def. User", "XAFS", "", "2,4", "2", "eV", "R-300", "20", "5", "R-40", "30", "1"},
    {"", "試料-2", "", "", "cu.dat", "Cu", "K"},
};

// Fetches until the model reports nothing more, so the count is the full filtered number rather
// than the first batch.
int fetchedAll(QAbstractItemModel *m)
{
    while (m->canFetchMore(QModelIndex()))
        m->fetchMore(QModelIndex());
    return m->rowCount();
}

} // namespace

class tst_HistoryWindow : public QObject
{
    Q_OBJECT

private:
    // Holds history.sqlite, the per-test record subfolders and the exported files; path is set in
    // initTestCase.
    QTemporaryDir tmp;
    QString path;
    std::unique_ptr<recordtest::PgCluster> pg;  // started by the first test that needs it
    // Kept across data rows so the cluster is set up only once. An empty pgHistoryDb means every
    // row skips, with pgWhy as the reason.
    QString pgHistoryDb;
    QString pgWhy;

    // A failed open is only logged, so each test's own checks report what is missing.
    std::unique_ptr<HistoryWindow> openWindow()
    {
        auto w = std::make_unique<HistoryWindow>();
        const auto t = RecordTarget::parse(path);
        if (!w->openRecord(*t))
            qWarning("%s", qPrintable(w->lastError()));
        return w;
    }

private slots:
    // keepDataHome runs before any record opens. The loop makes runs 0 to 299, then the cut-off
    // run and the special run, which is 302 runs in all.
    void initTestCase()
    {
        QVERIFY(tmp.isValid());
        recordtest::keepDataHome(tmp);
        path = tmp.filePath(QStringLiteral("history.sqlite"));
        RunRecord record;
        QVERIFY(record.open(path));
        for (int i = 0; i < plainRuns; ++i) {
            record.runStarted(QStringLiteral("s%1.csv").arg(i));
            for (int p = 0; p < 2; ++p) {
                // Position 0 gets Fe only when i is divisible by 3 (i = 0, 3, ..., 297); every
                // other entry is Cu.
                const QString element = p == 0 && i % 3 == 0 ? QStringLiteral("Fe") : QStringLiteral("Cu");
                record.entryStarted(p, {QString::number(i), QStringLiteral("S-%1").arg(i), QString(), QString(),
                                        QStringLiteral("d%1.dat").arg(p), element, QStringLiteral("K")},
                                    element);
                record.stageStarted(p, 0, QStringLiteral("Initialize"));
                record.stageStarted(p, 8, QStringLiteral("In Meas."));
                // Entry 1 fails in every tenth run (i = 9, 19, ...), which are the same runs that
                // end in Error below.
                const bool error = p == 1 && i % 10 == 9;
                record.entryEnded(p, error ? RunRecord::Error : RunRecord::Finished,
                                  error ? QStringLiteral("no beam") : QString());
            }
            record.runEnded(i % 10 == 9 ? RunRecord::Error : RunRecord::Finished);
        }
        // One run that never ended, then the newest: the special entries.
        record.runStarted(QStringLiteral("cut off.csv"));
        // The run is ended normally here; the UPDATE below removes its end.
        record.runEnded(RunRecord::Stopped);
        record.runStarted(QStringLiteral("special.csv"));
        record.entryStarted(0, specialEntries.at(0), QStringLiteral("Fe"));
        record.stageStarted(0, 0, QStringLiteral("Initialize"));
        record.promptRaised(0, QStringLiteral("Change the gases"));
        record.promptAcknowledged(0);
        record.stageStarted(0, 1, QStringLiteral("Selecting Edge"));
        record.commandSent(QStringLiteral("SelectAtom 26"));
        record.eventReceived(QStringLiteral("Zoltrec>Orvex EvEndMeas"));
        record.entryEnded(0, RunRecord::Finished);
        record.entryStarted(1, specialEntries.at(1), QStringLiteral("Cu"));
        record.entryEnded(1, RunRecord::Finished);
        record.runEnded(RunRecord::Finished);
        // The flush waits for the recorded calls to reach the file before the direct UPDATE below
        // reads and writes the same rows.
        QVERIFY(record.flush(20000));

        // The cut-off run: ended by nobody, as after a crash.
        {
            const auto t = RecordTarget::parse(path);
            // The connection is writable because its read-only flag is false; db and q go out of
            // scope before removeDatabase.
            QSqlDatabase db = t->connect(QStringLiteral("cut"), false, nullptr);
            QSqlQuery q(db);
            // With end and outcome cleared, the run looks cut off; newest first, it is row 1.
            QVERIFY(q.exec(QStringLiteral("UPDATE runs SET ended_at = NULL, outcome = NULL"
                                          " WHERE schedule_file = 'cut off.csv'")));
        }
        QSqlDatabase::removeDatabase(QStringLiteral("cut"));
    }

    // Destroying the cluster stops the server and deletes its folder.
    void cleanupTestCase() { pg.reset(); }

    // Newest first, and only the first rows are read at opening.
    void runsNewestFirstAndLazy()
    {
        // canFetchMore, together with a row count below 302, shows that only a first batch was
        // read. Row 0 is the special run and row 1 the cut-off one, shown as "not ended". Column
        // 11 holds the version stamped into the record.
        auto w = openWindow();
        HistoryModel *runs = w->runsModel();
        QVERIFY(runs->canFetchMore(QModelIndex()));
        QVERIFY(runs->rowCount() < plainRuns + 2);
        QCOMPARE(runs->index(0, 5).data().toString(), QStringLiteral("special.csv"));
        QCOMPARE(runs->index(1, 3).data().toString(), QStringLiteral("not ended"));
        QCOMPARE(runs->headerData(11, Qt::Horizontal).toString(), QStringLiteral("Pravix version"));
        QCOMPARE(runs->index(0, 11).data().toString(), QStringLiteral(PRAVIX_VERSION));
        // Ids in column 0 must strictly decrease. The start value is row 0's id + 1, so row 0
        // passes.
        qint64 last = runs->index(0, 0).data().toLongLong() + 1;
        for (int r = 0; r < runs->rowCount(); ++r) {
            QVERIFY(runs->index(r, 0).data().toLongLong() < last);
            last = runs->index(r, 0).data().toLongLong();
        }
        QCOMPARE(fetchedAll(runs), plainRuns + 2);
    }

    // For the sample filter, "S-12" matches S-12 and S-120 to S-129, which is 11 runs; "s-29"
    // matches in the same way. "S-3" with Fe matches S-3 and S-30 to S-39, of which 3, 30, 33, 36
    // and 39 are divisible by 3, which is 5. Error with Fe means i = 9, 39, ..., 279, which is 10.
    // "%_" matches only the special "50%_a", so the wildcards count as plain letters. Every run
    // was recorded today.
    void filters_data()
    {
        QTest::addColumn<QString>("sample");
        QTest::addColumn<QString>("element");
        QTest::addColumn<QString>("outcome");
        QTest::addColumn<int>("fromDays");  // from today plus this; 99: no date
        QTest::addColumn<int>("toDays");
        QTest::addColumn<int>("runs");

        QTest::addRow("none") << "" << "" << "" << 99 << 99 << plainRuns + 2;
        QTest::addRow("element, any case") << "" << "fe" << "" << 99 << 99 << plainRuns / 3 + 1;
        QTest::addRow("element Cu") << "" << "Cu" << "" << 99 << 99 << plainRuns + 1;
        QTest::addRow("unknown element") << "" << "Xx" << "" << 99 << 99 << 0;
        QTest::addRow("sample part") << "S-12" << "" << "" << 99 << 99 << 11;
        QTest::addRow("holder") << "299" << "" << "" << 99 << 99 << 1;
        QTest::addRow("sample, other case") << "s-29" << "" << "" << 99 << 99 << 11;
        QTest::addRow("wildcards are letters") << "%_" << "" << "" << 99 << 99 << 1;
        QTest::addRow("unicode sample") << "試料" << "" << "" << 99 << 99 << 1;
        QTest::addRow("sample and element in one entry") << "S-3" << "Fe" << "" << 99 << 99 << 5;
        QTest::addRow("outcome error") << "" << "" << "error" << 99 << 99 << plainRuns / 10;
        QTest::addRow("not ended") << "" << "" << "-" << 99 << 99 << 1;
        QTest::addRow("error and Fe") << "" << "Fe" << "error" << 99 << 99 << 10;
        QTest::addRow("from today") << "" << "" << "" << 0 << 99 << plainRuns + 2;
        QTest::addRow("from tomorrow") << "" << "" << "" << 1 << 99 << 0;
        QTest::addRow("up to yesterday") << "" << "" << "" << 99 << -1 << 0;
        QTest::addRow("today only") << "" << "" << "" << 0 << 0 << plainRuns + 2;
    }
    // 99 leaves a date box unchecked. The outcome box is chosen by its item data: "" means any
    // outcome, and "-" means not ended.
    void filters()
    {
        QFETCH(QString, sample);
        QFETCH(QString, element);
        QFETCH(QString, outcome);
        QFETCH(int, fromDays);
        QFETCH(int, toDays);
        QFETCH(int, runs);
        auto w = openWindow();
        Ui::HistoryWindow &ui = w->form();
        ui.SampleFilter->setText(sample);
        ui.ElementFilter->setText(element);
        ui.OutcomeFilter->setCurrentIndex(ui.OutcomeFilter->findData(outcome));
        ui.UseFromDate->setChecked(fromDays != 99);
        // The date is set even when its box stays unchecked.
        ui.FromDate->setDate(QDate::currentDate().addDays(fromDays == 99 ? 0 : fromDays));
        ui.UseToDate->setChecked(toDays != 99);
        ui.ToDate->setDate(QDate::currentDate().addDays(toDays == 99 ? 0 : toDays));
        w->applyFilters();
        QVERIFY2(w->lastError().isEmpty(), qPrintable(w->lastError()));
        QCOMPARE(fetchedAll(w->runsModel()), runs);
    }

    // A run's entries; an entry's stages, prompts and wire lines.
    void runAndEntryDetails()
    {
        // Row 0 is the special run. Entry column 1 shows position 0 as No. 1, column 3 the sample,
        // column 4 the element and column 9 the outcome.
        auto w = openWindow();
        Ui::HistoryWindow &ui = w->form();
        ui.RunsView->selectRow(0);
        HistoryModel *entries = w->entriesModel();
        QCOMPARE(entries->rowCount(), 2);
        QCOMPARE(entries->index(0, 1).data().toInt(), 1);
        QCOMPARE(entries->index(0, 3).data().toString(), specialEntries.at(0).at(1));
        QCOMPARE(entries->index(0, 4).data().toString(), QStringLiteral("Fe"));
        QCOMPARE(entries->index(0, 9).data().toString(), QStringLiteral("finished"));
        QVERIFY(ui.EntriesView->isColumnHidden(11));
        // Before an entry is chosen the whole run's prompts and lines show.
        QCOMPARE(w->promptsModel()->rowCount(), 1);
        QCOMPARE(w->transcriptModel()->rowCount(), 2);
        QVERIFY(!ui.LoadAsSchedule->isEnabled());

        // Selecting an entry enables LoadAsSchedule and shows its two recorded stages.
        ui.EntriesView->selectRow(0);
        QVERIFY(ui.LoadAsSchedule->isEnabled());
        QCOMPARE(w->stagesModel()->rowCount(), 2);
        QCOMPARE(w->stagesModel()->index(1, 1).data().toString(), QStringLiteral("Selecting Edge"));
        {
            // The stage names the executor knows show in the window's language.
            QTranslator catalogue;
            // The translator is installed after the window opened and still changes the text, so
            // the stage name is translated each time the data is read.
            QVERIFY(catalogue.load(QStringLiteral(":Pravix_ja_JP")));
            QCoreApplication::installTranslator(&catalogue);
            const QString shown = w->stagesModel()->index(1, 1).data().toString();
            QCoreApplication::removeTranslator(&catalogue);
            QCOMPARE(shown, QStringLiteral("吸収端選択中"));
        }
        QCOMPARE(w->promptsModel()->index(0, 0).data().toString(), QStringLiteral("Change the gases"));
        // The prompt was acknowledged, so its column 2 time is filled.
        QVERIFY(!w->promptsModel()->index(0, 2).data().toString().isEmpty());
        QCOMPARE(w->transcriptModel()->index(0, 1).data().toString(), QStringLiteral("sent"));
        QCOMPARE(w->transcriptModel()->index(0, 2).data().toString(), QStringLiteral("SelectAtom 26"));
        QCOMPARE(w->transcriptModel()->index(1, 1).data().toString(), QStringLiteral("received"));

        // Entry 1 had no stages or wire lines; the transcript now shows only the selected entry's
        // lines.
        ui.EntriesView->selectRow(1);
        QCOMPARE(w->stagesModel()->rowCount(), 0);
        QCOMPARE(w->transcriptModel()->rowCount(), 0);
    }

    // The runs as filtered, every one of them, however few were read so far.
    void exportRunsAsShown()
    {
        // The Fe filter leaves 101 runs, more than the model reads at first. Rows end with "\r\n",
        // so splitting at '\n' leaves the '\r' on each line plus one empty piece after the last
        // break: 1 + 101 + 1 = 103 pieces. Row 1 is the special run, finished with 2 entries.
        auto w = openWindow();
        w->form().ElementFilter->setText(QStringLiteral("Fe"));
        w->applyFilters();
        const QString file = tmp.filePath(QStringLiteral("runs.csv"));
        QVERIFY(w->exportCsv(file));
        QFile f(file);
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QList<QByteArray> lines = f.readAll().split('\n');
        QCOMPARE(lines.size(), 1 + plainRuns / 3 + 1 + 1);  // header, rows, nothing after the last break
        QCOMPARE(lines.first(), QByteArray("Run,Started,Ended,Outcome,Entries,Schedule,Host,User,Resumes run,Pravix version\r"));
        QVERIFY2(lines.at(1).contains(",finished,2,special.csv,"), lines.at(1).constData());
    }

    // The entries table of a run, with the texts that need quoting.
    void exportEntriesQuotes()
    {
        auto w = openWindow();
        Ui::HistoryWindow &ui = w->form();
        ui.RunsView->selectRow(0);
        // A press in the entries view comes before the export, and the expected text is the
        // entries table.
        QTest::mousePress(ui.EntriesView->viewport(), Qt::LeftButton, {},
                          ui.EntriesView->visualRect(w->entriesModel()->index(1, 1)).center());
        const QString file = tmp.filePath(QStringLiteral("entries.csv"));
        QVERIFY(w->exportCsv(file));
        QFile f(file);
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QString text = QString::fromUtf8(f.readAll());
        // A field with a comma or quote is wrapped in quotes with its inner quotes doubled, so
        // 50%_a, "b" becomes "50%_a, ""b""". Row 2's empty holder stays empty between the commas.
        QVERIFY2(text.startsWith(QLatin1String("No.,Holder,Sample,Element,Data file,Started,Ended,Duration,"
                                               "Outcome,Errors,Data,Reasons\r\n1,7,\"50%_a, \"\"b\"\"\",Fe,\"fe, foil.dat\",")),
                 qPrintable(text));
        QVERIFY2(text.contains(QStringLiteral("\r\n2,,試料-2,Cu,cu.dat,")), qPrintable(text));
    }

    // "Load as schedule" hands back the field lists exactly as they were recorded.
    void loadAsSchedule()
    {
        auto w = openWindow();
        Ui::HistoryWindow &ui = w->form();
        QSignalSpy load(w.get(), &HistoryWindow::loadAsSchedule);
        ui.RunsView->selectRow(0);
        // Both entry rows are selected, and the signal must carry both field lists exactly,
        // including the newline and the empty fields.
        ui.EntriesView->selectionModel()->select(
            QItemSelection(w->entriesModel()->index(0, 0), w->entriesModel()->index(1, 0)),
            QItemSelectionModel::Select | QItemSelectionModel::Rows);
        QTest::mouseClick(ui.LoadAsSchedule, Qt::LeftButton);
        QCOMPARE(load.size(), 1);
        QCOMPARE(load.first().first().value<QList<QStringList>>(), specialEntries);
    }

    // The data check of each entry shows and filters; a run's failed
    // entries load with numbered data file names when the schedule has
    // them; an entry's spectrum is asked for by its stored file.
    void dataChecksFailedEntriesAndSpectrum()
    {
        const QString checked = tmp.filePath(QStringLiteral("checked/history.sqlite"));
        {
            RunRecord record;
            QVERIFY(record.open(checked));
            // The newest run, checked.csv, has one failed entry among three. The older plain.csv
            // only checks that the filter drops runs.
            recordtest::play(record, {"run plain.csv", "entry 0 k H|P1|||Fe-0001.dat|Fe", "done 0 finished",
                                      "end finished", "run checked.csv", "entry 0 k H|S1|||Cu-0001.dat|Cu",
                                      "done 0 finished", "entry 1 k H|S2|||Cu-0002.dat|Cu",
                                      "done 1 failed EvErrStartXAFSMeas", "entry 2 k H|S3|||Cu-0003.dat|Cu",
                                      "done 2 finished", "end finished"});
            DataQualityRecord good;
            good.file = QStringLiteral("/data/Cu-0001.dat");
            good.verdict = QStringLiteral("good");
            record.dataChecked(0, 0, good);
            DataQualityRecord poor;
            poor.file = QStringLiteral("/data/Cu-0003.dat");
            poor.verdict = QStringLiteral("poor");
            poor.reasons = QStringList{QStringLiteral("edge step 0.004: too small (dilute sample?)")};
            record.dataChecked(2, 0, poor);
            QVERIFY(record.flush(10000));
        }
        HistoryWindow w;
        QVERIFY(w.openRecord(*RecordTarget::parse(checked)));
        Ui::HistoryWindow &ui = w.form();
        QCOMPARE(w.runsModel()->rowCount(), 2);
        // With the poor filter, only checked.csv remains, and only its poor entry; column 12 holds
        // the verdict and column 13 the reasons.
        ui.DataFilter->setCurrentIndex(ui.DataFilter->findData(QStringLiteral("poor")));
        QCOMPARE(w.runsModel()->rowCount(), 1);
        ui.RunsView->selectRow(0);
        QCOMPARE(w.entriesModel()->rowCount(), 1);
        QCOMPARE(w.entriesModel()->index(0, 12).data().toString(), QStringLiteral("poor"));
        QCOMPARE(w.entriesModel()->index(0, 13).data().toString(),
                 QStringLiteral("edge step 0.004: too small (dilute sample?)"));

        QSignalSpy spectrum(&w, &HistoryWindow::spectrumRequested);
        // Choosing the entry enables Spectrum; the signal carries the stored file and the entry's
        // field list, whose item 1 is the sample S3.
        QTest::mouseClick(ui.EntriesView->viewport(), Qt::LeftButton, {},
                          ui.EntriesView->visualRect(w.entriesModel()->index(0, 1)).center());
        QVERIFY(ui.Spectrum->isEnabled());
        QTest::mouseClick(ui.Spectrum, Qt::LeftButton);
        QCOMPARE(spectrum.size(), 1);
        QCOMPARE(spectrum.first().at(0).toString(), QStringLiteral("/data/Cu-0003.dat"));
        QCOMPARE(spectrum.first().at(1).toStringList().value(1), QStringLiteral("S3"));

        // Back to any data check, row 0 is checked.csv, and LoadFailed is enabled because it has a
        // failed entry.
        ui.DataFilter->setCurrentIndex(0);
        ui.RunsView->selectRow(0);
        QVERIFY(ui.LoadFailed->isEnabled());
        QStringList asked;
        // The schedule is made to report Cu-0002.dat already present, so only the failed entry's
        // file clashes and the question gets exactly that name. Answering true numbers it
        // Cu-0002-2.dat, and appended reports the rename.
        w.setScheduleDataFiles([] { return QStringList{QStringLiteral("Cu-0002.dat")}; });
        w.setNumberingQuestion([&asked](const QStringList &clashes) {
            asked = clashes;
            return true;
        });
        QSignalSpy load(&w, &HistoryWindow::loadAsSchedule);
        QSignalSpy appended(&w, &HistoryWindow::appended);
        QTest::mouseClick(ui.LoadFailed, Qt::LeftButton);
        QCOMPARE(asked, QStringList{QStringLiteral("Cu-0002.dat")});
        QCOMPARE(load.size(), 1);
        const QList<QStringList> lists = load.first().first().value<QList<QStringList>>();
        QCOMPARE(lists.size(), 1);
        QCOMPARE(lists.first().value(4), QStringLiteral("Cu-0002-2.dat"));
        QCOMPARE(appended.size(), 1);
        QVERIFY2(appended.first().first().toString().contains(QLatin1String("Cu-0002.dat -> Cu-0002-2.dat")),
                 qPrintable(appended.first().first().toString()));

        // Kept as they are when the operator says so.
        w.setNumberingQuestion([](const QStringList &) { return false; });
        // Answering false loads the failed entry with its recorded file name.
        QTest::mouseClick(ui.LoadFailed, Qt::LeftButton);
        QCOMPARE(load.last().first().value<QList<QStringList>>().first().value(4), QStringLiteral("Cu-0002.dat"));

        // A name without a suffix is written with ".csv".
        const QString bare = tmp.filePath(QStringLiteral("bare"));
        QVERIFY(w.exportCsv(bare));
        QVERIFY(QFileInfo(bare + QStringLiteral(".csv")).isFile());
        QVERIFY(!QFileInfo::exists(bare));
    }

    // Opened before anything was recorded: Refresh finds the record later.
    void refreshFindsLaterRecord()
    {
        // Opening a path where no record exists yet fails and shows a status text; Refresh after
        // the record is written must read it. QTRY_COMPARE retries until the rows show.
        const QString later = tmp.filePath(QStringLiteral("later/history.sqlite"));
        HistoryWindow w;
        QVERIFY(!w.openRecord(*RecordTarget::parse(later)));
        QVERIFY(!w.form().Status->text().isEmpty());
        {
            RunRecord record;
            QVERIFY(record.open(later));
            recordtest::play(record, {"run later.csv", "end finished"});
            QVERIFY(record.flush(10000));
        }
        QTest::mouseClick(w.form().Refresh, Qt::LeftButton);
        QTRY_COMPARE(w.runsModel()->rowCount(), 1);
        QVERIFY2(w.lastError().isEmpty(), qPrintable(w.lastError()));
        QCOMPARE(w.runsModel()->index(0, 5).data().toString(), QStringLiteral("later.csv"));
    }

    // A run cut off and resumed to its end shows the run that resumed it and
    // how that ended, never "not ended"; the resuming run names the run it
    // resumed. Reasons of several lines show on one, whole in the tooltip.
    void resumedRunAndReasons()
    {
        const QString resumed = tmp.filePath(QStringLiteral("resumed/history.sqlite"));
        {
            RunRecord record;
            QVERIFY(record.open(resumed));
            // The first run stops after entry 1 started, with no done and no end, as a cut-off
            // run; the flush stores it before the resuming run starts.
            recordtest::play(record, {"run cut.csv", "entry 0 k 1|S1||||Cu|K", "done 0 finished",
                                      "entry 1 k 2|S2||||Cu|K"});
            QVERIFY(record.flush(10000));
            record.runStarted(RecordedSchedule{QStringLiteral("cut.csv"), QString(), {}}, true, -1, 1);
            recordtest::play(record, {"entry 1 k 2|S2||||Cu|K"});
            DataQualityRecord q;
            q.verdict = QStringLiteral("poor");
            q.reasons = QStringList{QStringLiteral("edge step 0.02 is below 0.05"),
                                    QStringLiteral("3 glitches above 5 sigma")};
            record.dataChecked(1, 1, q);
            recordtest::play(record, {"done 1 finished", "end finished"});
            QVERIFY(record.flush(10000));
        }
        HistoryWindow w;
        QVERIFY2(w.openRecord(*RecordTarget::parse(resumed)), qPrintable(w.lastError()));
        HistoryModel *runs = w.runsModel();
        // Newest first, row 0 is the resuming run: finished, with column 8 naming run 1. Row 1 is
        // the cut-off run, described by the run that resumed it.
        QCOMPARE(runs->rowCount(), 2);
        QCOMPARE(runs->index(0, 3).data().toString(), QStringLiteral("finished"));
        QCOMPARE(runs->index(0, 8).data().toLongLong(), 1);
        QCOMPARE(runs->index(1, 3).data().toString(), QStringLiteral("resumed in run 2 (finished)"));
        w.form().RunsView->selectRow(0);
        QCOMPARE(w.entriesModel()->rowCount(), 1);
        const QModelIndex reasons = w.entriesModel()->index(0, 13);
        // The reasons show on one line joined by "; ", and whole in the tooltip, joined by
        // newlines.
        QCOMPARE(reasons.data().toString(),
                 QStringLiteral("edge step 0.02 is below 0.05; 3 glitches above 5 sigma"));
        QCOMPARE(reasons.data(Qt::ToolTipRole).toString(),
                 QStringLiteral("edge step 0.02 is below 0.05\n3 glitches above 5 sigma"));
        // The column is wide enough for its text.
        const int wanted = w.form().EntriesView->fontMetrics().horizontalAdvance(reasons.data().toString());
        QVERIFY2(w.form().EntriesView->columnWidth(13) >= wanted,
                 qPrintable(QStringLiteral("%1 < %2").arg(w.form().EntriesView->columnWidth(13)).arg(wanted)));
    }

    // A database host that accepts and never answers: opening History and
    // pressing Refresh come back at once, the window says that it is
    // reading, and it closes at once.
    void silentDatabaseHoldsNothingUp()
    {
        // The listening socket lets a connection be set up, but nothing ever reads or answers it,
        // so the client waits for the server's reply until connect_timeout. The window must say at
        // once that it is reading, keep saying so after Refresh and 200 ms of events, and close
        // without waiting for that timeout.
        QTcpServer silent;
        QVERIFY(silent.listen(QHostAddress::LocalHost, 0));
        const auto t = RecordTarget::parse(
            QStringLiteral("postgresql://pravix@127.0.0.1:%1/history?connect_timeout=60").arg(silent.serverPort()));
        QVERIFY(t);
        QElapsedTimer held;
        held.start();
        {
            HistoryWindow w;
            w.show();
            w.openRecordWhenReachable(*t);
            QVERIFY2(w.form().Status->text().contains(QLatin1String("Reading the run record")),
                     qPrintable(w.form().Status->text()));
            QTest::mouseClick(w.form().Refresh, Qt::LeftButton);
            // Another look at the window's events while the probe waits.
            QTest::qWait(200);
            QVERIFY(w.form().Status->text().contains(QLatin1String("Reading the run record")));
        }
        // The connection would wait 60 s; nothing here may wait for it.
        QVERIFY2(held.elapsed() < 20000, qPrintable(QString::number(held.elapsed())));
    }

    // The same queries on PostgreSQL, whose LIKE minds case and whose
    // driver reads a result at once.
    void postgresql_data()
    {
        // With the runs played below, a holds S-1 Fe and S-10 Cu, b holds S-10 Fe, and c holds
        // 50%_a Cu. "s-1" matches a and b despite the case, "%_" only c, and "fe" as a sample
        // none. Element fe gives a and b. S-10 with Fe in one entry gives only b.
        QTest::addColumn<QString>("sample");
        QTest::addColumn<QString>("element");
        QTest::addColumn<int>("runs");
        QTest::addRow("all") << "" << "" << 3;
        QTest::addRow("sample, other case") << "s-1" << "" << 2;
        QTest::addRow("wildcards are letters") << "%_" << "" << 1;
        QTest::addRow("element") << "fe" << "" << 0;
        QTest::addRow("element only") << "" << "fe" << 2;
        QTest::addRow("both in one entry") << "S-10" << "Fe" << 1;
    }
    void postgresql()
    {
        QFETCH(QString, sample);
        QFETCH(QString, element);
        QFETCH(int, runs);
        QString &historyDb = pgHistoryDb;
        QString &why = pgWhy;
        // Only the first data row sets up the cluster and the record. PGPASSFILE is unset so that
        // no password file of the user's is read, and PGPASSWORD gives libpq the cluster's
        // password.
        if (!pg) {
            pg = std::make_unique<recordtest::PgCluster>();
            qunsetenv("PGPASSFILE");
            if (pg->start(&why)) {
                qputenv("PGPASSWORD", pg->password.toUtf8());
                historyDb = pg->createDatabase(QStringLiteral("history"), &why);
            }
            if (!historyDb.isEmpty()) {
                RunRecord record;
                QVERIFY(record.open(historyDb));
                recordtest::play(record, {"run a.csv", "entry 0 Fe 1|S-1||||Fe|K", "entry 1 Cu 2|S-10||||Cu|K",
                                          "end finished", "run b.csv", "entry 0 Fe 3|S-10||||Fe|K", "end error",
                                          "run c.csv", "entry 0 Cu 4|50%_a||||Cu|K", "end finished"});
                QVERIFY(record.flush(10000));
            }
        }
        // Every row skips when any setup step failed, and pgWhy tells which one.
        if (historyDb.isEmpty())
            QSKIP(qPrintable(QStringLiteral("no PostgreSQL cluster for this test: ") + why));
        HistoryWindow w;
        QVERIFY2(w.openRecord(*RecordTarget::parse(historyDb)), qPrintable(w.lastError()));
        w.form().SampleFilter->setText(sample);
        w.form().ElementFilter->setText(element);
        w.applyFilters();
        QVERIFY2(w.lastError().isEmpty(), qPrintable(w.lastError()));
        QCOMPARE(fetchedAll(w.runsModel()), runs);
        // Selecting the first run must fill the entries table from PostgreSQL as well.
        if (runs > 0) {
            w.form().RunsView->selectRow(0);
            QVERIFY(w.entriesModel()->rowCount() > 0);
        }
    }
};

// The test class is declared in this .cpp, so the moc output is included at its end.
QTEST_MAIN(tst_HistoryWindow)
#include "tst_historywindow.moc"
