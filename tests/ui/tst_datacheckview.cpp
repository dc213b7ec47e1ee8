#include "datacheckview.h"
#include "entrylist.h"
#include "entrylistrig.h"
#include "muplotwindow.h"
#include "runsession.h"
#include "scheduleedit.h"
#include "scheduletestsetup.h"
#include "synthmu.h"

#include <QGridLayout>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// The main window's list in miniature.
struct ListRig : EntryListRig {
    explicit ListRig(ScheduleStore *store) : EntryListRig(store, QSize(800, 400)) {}
};

QualityResult checked(QualityVerdict verdict, const QString &path, const QStringList &reasons = {})
{
    QualityResult r;
    r.verdict = verdict;
    r.path = path;
    r.reasons = reasons;
    return r;
}

} // namespace

// Each checked entry's mark on its row, and the Spectrum window that follows
// the run or shows the entry chosen.
class TstDataCheckView : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void markStaysWithItsEntry();
    void windowFollowsTheRun();
    void storedFileOpens();
};

void TstDataCheckView::initTestCase()
{
    QVERIFY2(setUpScheduleTables(), "the X-ray table resource must load");
    registerQualityTypes();
}

// Rows are made for the entries in view and reused as the list scrolls: a
// mark shows on its own entry's row only, in its own colour whatever the
// row's background, and a click on it names the entry.
void TstDataCheckView::markStaysWithItsEntry()
{
    ScheduleStore store;
    ListRig rig(&store);
    QList<ScheduleStore::Id> ids;
    for (int i = 0; i < 60; ++i) {
        ids << store.add(ScheduleEntry());
        rig.list->insert(i, ids.last());
    }
    rig.window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&rig.window));
    rig.list->relayout();
    const int rowHeight = rig.list->editorAt(0)->sizeHint().height();

    const QString why = QStringLiteral("edge step 0.004: too small (dilute sample?)");
    rig.list->setDataMark(ids.at(40), QStringLiteral("bad"), why);
    rig.list->setStyle(40, QStringLiteral("background-color: rgb(255, 192, 192);"));
    // The scroll range comes with the layout of the list.
    QTRY_VERIFY(rig.scroll->verticalScrollBar()->maximum() > 30 * rowHeight);
    rig.list->scrollTo(40);
    QTRY_VERIFY(rig.list->liveEditor(40));
    QVERIFY(!rig.list->liveEditor(0));
    ScheduleEdit *row = rig.list->liveEditor(40);
    QToolButton *mark = row->dataMark();
    QVERIFY(mark);
    QTRY_VERIFY(mark->isVisible());
    QCOMPARE(mark->text(), QStringLiteral("bad"));
    QCOMPARE(mark->toolTip(), why);
    QVERIFY2(mark->styleSheet().contains(QLatin1String("rgb(255, 120, 120)")), qPrintable(mark->styleSheet()));
    QCOMPARE(row->sizeHint().height(), rowHeight);

    QSignalSpy clicked(rig.list.get(), &EntryList::dataMarkClicked);
    QTest::mouseClick(mark, Qt::LeftButton);
    QCOMPARE(clicked.size(), 1);
    QCOMPARE(clicked.first().first().value<ScheduleStore::Id>(), ids.at(40));

    // Back at the top, the reused rows show no mark of entry 40.
    rig.scroll->verticalScrollBar()->setValue(0);
    QTRY_VERIFY(rig.list->liveEditor(0) && rig.list->liveEditor(0)->isVisible());
    for (int i = 0; i < 10; ++i) {
        const ScheduleEdit *e = rig.list->liveEditor(i);
        QVERIFY2(!e || !e->dataMark() || e->dataMark()->isHidden(), qPrintable(QString::number(i)));
    }
    rig.list->setDataMark(ids.at(40), QString(), QString());
    QCOMPARE(rig.list->dataVerdict(40), QString());
}

void TstDataCheckView::windowFollowsTheRun()
{
    QTemporaryDir data;
    QVERIFY(data.isValid());
    RunSession::Options o;
    o.quality.dataDir = data.path();
    RunSession session(o);
    ListRig rig(&session.store());
    QList<ScheduleStore::Id> ids;
    for (int i = 0; i < 3; ++i) {
        ids << session.store().add(ScheduleEntry());
        rig.list->insert(i, ids.last());
    }
    DataCheckView view(&session, rig.list.get());
    const QString a = data.filePath(QStringLiteral("a.dat"));
    const QString b = data.filePath(QStringLiteral("b.dat"));
    const QString c = data.filePath(QStringLiteral("c.dat"));

    emit session.dataChecked(0, ids.at(0), checked(QualityVerdict::Good, a));
    QCOMPARE(rig.list->dataVerdict(0), QStringLiteral("good"));
    view.showSpectrum();
    SpectrumWindow *w = view.spectrumWindow();
    QVERIFY(w->isVisible());
    QCOMPARE(w->title(), QStringLiteral("1: a.dat"));
    QVERIFY(view.followsRun());

    // A new check replaces the one shown.
    emit session.dataChecked(1, ids.at(1), checked(QualityVerdict::Bad, b, {QStringLiteral("I0 fell at 31 points: beam lost?")}));
    QCOMPARE(w->title(), QStringLiteral("2: b.dat"));
    QCOMPARE(w->result().verdict, QualityVerdict::Bad);

    // An older entry's mark: its file is read again, and the window stays with it.
    view.showEntry(ids.at(0));
    QVERIFY(!view.followsRun());
    QTRY_COMPARE(w->title(), QStringLiteral("1: a.dat"));
    // a.dat was never written.
    QCOMPARE(w->result().verdict, QualityVerdict::Missing);
    QCOMPARE(w->result().reasons, QStringList{QStringLiteral("data file not found: %1").arg(QDir::toNativeSeparators(a))});
    emit session.dataChecked(2, ids.at(2), checked(QualityVerdict::Poor, c));
    QCOMPARE(rig.list->dataVerdict(2), QStringLiteral("poor"));
    QCOMPARE(w->title(), QStringLiteral("1: a.dat"));

    // The button without a selected entry follows the run again.
    view.showSpectrum();
    QCOMPARE(w->title(), QStringLiteral("3: c.dat"));
    QVERIFY(view.followsRun());
}

// History names a stored file: a bare name is read from DATA_DIR and
// checked as the stored entry's fields say (the file names no element).
void TstDataCheckView::storedFileOpens()
{
    QTemporaryDir data;
    QVERIFY(data.isValid());
    QFile f(data.filePath(QStringLiteral("cu.dat")));
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(synth::toFile(synth::make(synth::Shape()), 3.13553));
    f.close();
    RunSession::Options o;
    o.quality.dataDir = data.path();
    RunSession session(o);
    ScheduleStore store;
    ListRig rig(&store);
    DataCheckView view(&session, rig.list.get());

    ScheduleEntry cu;
    QCOMPARE(cu.targetElm, QStringLiteral("Cu"));
    view.showStoredFile(QStringLiteral("cu.dat"), cu.toFieldList());
    SpectrumWindow *w = view.spectrumWindow();
    QTRY_COMPARE(w->title(), QStringLiteral("cu.dat"));
    QCOMPARE(w->result().verdict, QualityVerdict::Good);
    QCOMPARE(w->result().element, QStringLiteral("Cu"));
    QCOMPARE(w->result().edge, QStringLiteral("K"));
    QVERIFY2(std::abs(w->result().e0 - 8979) < 2, qPrintable(QString::number(w->result().e0)));
    QVERIFY(!view.followsRun());
}

QTEST_MAIN(TstDataCheckView)
#include "tst_datacheckview.moc"
