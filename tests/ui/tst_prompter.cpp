/*
 * Exercises the prompter window, which stacks one acknowledgeable row per request in a grid and
 * emits ok, stat, waiting and changedMsgs as rows come and go. Each test builds its own Prompter,
 * adds prompts, then clicks or key-presses a row's "PromptOk" button and checks the signal order,
 * the window's visibility, its geometry and the on-screen position of the OK buttons that remain.
 * Recorder turns ok and stat into one ordered string list, so a single comparison checks both
 * order and values. settle flushes posted events around a layout activation so geometry is read
 * only after a change has taken effect. The placement rule is tested as the pure function
 * placeBeside and also with a real anchor window.
 */
#include "prompt.h"
#include "prompter.h"

#include <QGridLayout>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

// Records ok and stat in the order they arrive.
class Recorder : public QObject
{
public:
    explicit Recorder(Prompter *p)
    {
        // The PromptType is recorded as its integer value, so the tests expect "ok 0" for the
        // gases row and "ok 2" for the mono rows.
        connect(p, &Prompter::ok, this, [this](PromptType t) { events << QStringLiteral("ok %1").arg(int(t)); });
        connect(p, &Prompter::stat, this, [this](int n) { events << QStringLiteral("stat %1").arg(n); });
    }
    QStringList events;
};

static void clickOk(Prompt *p)
{
    // The button is found by object name, so every Prompt must name its OK button "PromptOk".
    QTest::mouseClick(p->findChild<QPushButton *>("PromptOk"), Qt::LeftButton);
}

class tst_Prompter : public QObject
{
    Q_OBJECT

private slots:
    void addShowsRowsInOrder();
    // Each _data slot supplies named rows; QTest runs the matching slot once per row, which reads
    // them with QFETCH.
    void acknowledge_data();
    void acknowledge();
    void askStatWhenEmpty();
    void remainingRowsStayPut_data();
    void remainingRowsStayPut();
    void shrinksFromTheBottom();
    void staysInFrontAndCountsTheWait();
    void placeBeside_data();
    void placeBeside();
    void opensBesideTheControls();
    void enterPressesTheFocusedOk();
    void minimisedComesBack();
};

namespace {

QPoint okAt(Prompt *p)
{
    // The global position of the button's top-left corner changes if either the window or the row
    // moves, so comparing it before and after catches both.
    return p->findChild<QPushButton *>("PromptOk")->mapToGlobal(QPoint(0, 0));
}

// Lets the layouts and the window settle after a change.
void settle(QWidget *w)
{
    // The first flush delivers pending layout requests, activate() recomputes geometry at once,
    // and the second flush delivers the move and resize events that activation posts.
    QCoreApplication::sendPostedEvents();
    if (w->layout())
        w->layout()->activate();
    QCoreApplication::sendPostedEvents();
}

} // namespace

void tst_Prompter::addShowsRowsInOrder()
{
    Prompter prompter;
    Recorder rec(&prompter);
    QVERIFY(!prompter.isVisible());
    prompter.addPrompt(QStringLiteral("gases"), ChangeICGases);
    prompter.addPrompt(QStringLiteral("mirror"), ChangeHOCMMode);
    // stat carries the count of open rows after each add, and the first add also shows the window.
    QCOMPARE(rec.events, QStringList({"stat 1", "stat 2"}));
    QVERIFY(prompter.isVisible());
    QCOMPARE(prompter.openPrompts().size(), 2);
    QCOMPARE(prompter.openPrompts().at(0)->message(), QStringLiteral("gases"));
    QCOMPARE(prompter.openPrompts().at(1)->message(), QStringLiteral("mirror"));
    auto *layout = prompter.findChild<QGridLayout *>("PrompterLayout");
    QVERIFY(layout);
    int row0, row1, col, span;
    // span is passed for both the row span and the column span; only the row number is used.
    layout->getItemPosition(layout->indexOf(prompter.openPrompts().at(0)), &row0, &col, &span, &span);
    layout->getItemPosition(layout->indexOf(prompter.openPrompts().at(1)), &row1, &col, &span, &span);
    QVERIFY2(row0 < row1, "the later request must sit below the earlier one");
}

void tst_Prompter::acknowledge_data()
{
    QTest::addColumn<int>("pick");            // which open row is acknowledged first
    QTest::addColumn<QStringList>("expected");
    // With gases, mono a and mono b open, acknowledging row 0 first gives "ok 0", "stat 2"; the
    // two mono rows then give "ok 2" with stat 1 and 0. Picking row 2 first leaves gases on top,
    // so the second OK is "ok 0".
    QTest::addRow("first of three") << 0 << QStringList({"ok 0", "stat 2", "ok 2", "stat 1", "ok 2", "stat 0"});
    QTest::addRow("last of three") << 2 << QStringList({"ok 2", "stat 2", "ok 0", "stat 1", "ok 2", "stat 0"});
}

void tst_Prompter::acknowledge()
{
    QFETCH(int, pick);
    QFETCH(QStringList, expected);
    Prompter prompter;
    prompter.addPrompt(QStringLiteral("gases"), ChangeICGases);
    prompter.addPrompt(QStringLiteral("mono a"), ChangeMonoMode);
    prompter.addPrompt(QStringLiteral("mono b"), ChangeMonoMode);
    // Made after the three adds, so their stat 1, 2 and 3 are not recorded.
    Recorder rec(&prompter);

    Prompt *first = prompter.openPrompts().at(pick);
    clickOk(first);
    QVERIFY2(prompter.isVisible(), "the window must stay open while requests remain");
    QVERIFY(!prompter.openPrompts().contains(first));
    QPointer<Prompt> gone(first);
    // The row leaves openPrompts at once but the object survives until the event loop deletes it,
    // so a QPointer is polled until it clears.
    QTRY_VERIFY2(gone.isNull(), "an acknowledged row is deleted later");

    clickOk(prompter.openPrompts().at(0));
    clickOk(prompter.openPrompts().at(0));
    QCOMPARE(rec.events, expected);
    QVERIFY2(!prompter.isVisible(), "the window hides with its last request");
}

void tst_Prompter::askStatWhenEmpty()
{
    Prompter prompter;
    QSignalSpy stat(&prompter, &Prompter::stat);
    QSignalSpy changed(&prompter, &Prompter::changedMsgs);
    // With nothing open, askStat reports 0, emits no changedMsgs and keeps the window hidden.
    prompter.askStat();
    QCOMPARE(stat.count(), 1);
    QCOMPARE(stat.at(0).at(0).toInt(), 0);
    QCOMPARE(changed.count(), 0);
    QVERIFY(!prompter.isVisible());
}

// After one OK the other OK buttons must not move under the pointer: the
// window keeps its top edge and width, every remaining row keeps its place.
void tst_Prompter::remainingRowsStayPut_data()
{
    QTest::addColumn<int>("pick");
    QTest::addRow("first of three") << 0;
    QTest::addRow("middle of three") << 1;
    QTest::addRow("last of three") << 2;
}

void tst_Prompter::remainingRowsStayPut()
{
    QFETCH(int, pick);
    Prompter prompter;
    // A long message widens the window, so the width check below shows that removing rows does not
    // narrow it.
    prompter.addPrompt(QStringLiteral("Higher Order Cut Mirror Mode Should Change from Mode 1 to Mode 2, a long line"),
                       ChangeHOCMMode);
    prompter.addPrompt(QStringLiteral("mono a"), ChangeMonoMode);
    prompter.addPrompt(QStringLiteral("mono b"), ChangeMonoMode);
    // Geometry is only meaningful once the window has been mapped on screen.
    QVERIFY(QTest::qWaitForWindowExposed(&prompter));
    settle(&prompter);
    const QRect before = prompter.geometry();
    QList<QPair<Prompt *, QPoint>> others;
    for (Prompt *p : prompter.openPrompts()) {
        if (p != prompter.openPrompts().at(pick))
            others.append({p, okAt(p)});
    }

    clickOk(prompter.openPrompts().at(pick));
    settle(&prompter);
    QCOMPARE(prompter.geometry().top(), before.top());
    QCOMPARE(prompter.geometry().left(), before.left());
    QCOMPARE(prompter.geometry().width(), before.width());
    for (const auto &[p, at] : others)
        QCOMPARE(okAt(p), at);
    // Only removing the bottom row may reduce the height; removing a higher row leaves a gap of
    // the same size.
    if (pick == 2)
        QVERIFY2(prompter.geometry().height() < before.height(), "the window shrinks from the bottom");
    else
        QCOMPARE(prompter.geometry().height(), before.height());
}

// A gap left by an early OK goes once the rows below it are gone too.
void tst_Prompter::shrinksFromTheBottom()
{
    // A window with a single row gives the reference height for one open prompt.
    Prompter one;
    one.addPrompt(QStringLiteral("gases"), ChangeICGases);
    QVERIFY(QTest::qWaitForWindowExposed(&one));
    settle(&one);

    Prompter prompter;
    prompter.addPrompt(QStringLiteral("gases"), ChangeICGases);
    prompter.addPrompt(QStringLiteral("mono a"), ChangeMonoMode);
    prompter.addPrompt(QStringLiteral("mono b"), ChangeMonoMode);
    QVERIFY(QTest::qWaitForWindowExposed(&prompter));
    settle(&prompter);
    Prompt *first = prompter.openPrompts().at(0);
    const QPoint firstAt = okAt(first);
    const int top = prompter.geometry().top();
    // Clicking index 1 twice acknowledges mono a, then mono b, which has moved up to index 1.
    clickOk(prompter.openPrompts().at(1));
    settle(&prompter);
    clickOk(prompter.openPrompts().at(1));
    settle(&prompter);
    QCOMPARE(prompter.openPrompts(), QList<Prompt *>({first}));
    QCOMPARE(okAt(first), firstAt);
    QCOMPARE(prompter.geometry().top(), top);
    // Once the rows below the gap are gone, the window is back to the height of a single row.
    QCOMPARE(prompter.geometry().height(), one.geometry().height());

    // A new request goes below the rows still open, and the window starts
    // afresh once the last one is acknowledged.
    prompter.addPrompt(QStringLiteral("mono c"), ChangeMonoMode);
    settle(&prompter);
    QVERIFY(okAt(prompter.openPrompts().at(1)).y() > firstAt.y());
    QCOMPARE(okAt(first), firstAt);
    clickOk(prompter.openPrompts().at(0));
    clickOk(prompter.openPrompts().at(0));
    QVERIFY(!prompter.isVisible());
    // After the last row is acknowledged, a new prompt starts in a window of single-row height,
    // with no gaps carried over.
    prompter.addPrompt(QStringLiteral("gases"), ChangeICGases);
    settle(&prompter);
    QCOMPARE(prompter.geometry().height(), one.geometry().height());
}


// The prompter stays above the main window and reports how many requests
// wait, since when; the message line's text is given in the operator's words.
void tst_Prompter::staysInFrontAndCountsTheWait()
{
    Prompter prompter;
    // The stay-on-top flag is set by the constructor, before any prompt is added.
    QVERIFY(prompter.windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    QSignalSpy waiting(&prompter, &Prompter::waiting);
    const QDateTime before = QDateTime::currentDateTime().addSecs(-1);
    prompter.addPrompt(QStringLiteral("gases"), ChangeICGases);
    QVERIFY(prompter.isVisible());
    prompter.addPrompt(QStringLiteral("mirror"), ChangeHOCMMode);
    // waiting is emitted once per add with the open count and the openedAt of the oldest open row.
    QCOMPARE(waiting.count(), 2);
    QCOMPARE(waiting.at(1).at(0).toInt(), 2);
    const QDateTime since = waiting.at(1).at(1).toDateTime();
    QCOMPARE(since, prompter.openPrompts().at(0)->openedAt());
    QVERIFY(since >= before && since <= QDateTime::currentDateTime());
    QCOMPARE(prompter.oldestOpenedAt(), since);

    clickOk(prompter.openPrompts().at(0));
    QCOMPARE(waiting.last().at(0).toInt(), 1);
    QCOMPARE(waiting.last().at(1).toDateTime(), prompter.openPrompts().at(0)->openedAt());
    clickOk(prompter.openPrompts().at(0));
    QCOMPARE(waiting.last().at(0).toInt(), 0);
    // With no rows left, the time argument is an invalid QDateTime.
    QVERIFY(!waiting.last().at(1).toDateTime().isValid());

    const QDateTime t(QDate(2026, 12, 16), QTime(18, 5));
    // Only the hour and minute of the time appear in the text; a count of 0 gives an empty string.
    QCOMPARE(Prompter::waitingText(1, t), QStringLiteral("Waiting for the operator: 1 prompt(s) open since 18:05"));
    QCOMPARE(Prompter::waitingText(3, t), QStringLiteral("Waiting for the operator: 3 prompt(s) open since 18:05"));
    QVERIFY(Prompter::waitingText(0, t).isEmpty());
}

void tst_Prompter::placeBeside_data()
{
    QTest::addColumn<QRect>("anchor");
    QTest::addColumn<QPoint>("expected");
    const QSize size(300, 100);
    // The prompter goes 8 pixels right of the anchor: 400 + 8 = 408. Next, 1366 + 8 + 300 runs
    // past the screen, so it goes 8 below at y = 40 + 8 = 48. At the bottom, 748 + 100 > 768, so
    // it goes above at y = 700 - 8 - 100 = 592. When the anchor fills the screen, it is pinned to
    // the bottom edge at y = 768 - 100 = 668.
    QTest::addRow("room on the right") << QRect(0, 0, 400, 40) << QPoint(408, 0);
    QTest::addRow("right edge: below") << QRect(1000, 0, 366, 40) << QPoint(1000, 48);
    QTest::addRow("bottom right: above") << QRect(1000, 700, 366, 40) << QPoint(1000, 592);
    QTest::addRow("whole width at the bottom: above") << QRect(0, 700, 1366, 40) << QPoint(0, 592);
    QTest::addRow("whole screen: kept on it") << QRect(0, 0, 1366, 768) << QPoint(0, 668);
}

void tst_Prompter::placeBeside()
{
    QFETCH(QRect, anchor);
    QFETCH(QPoint, expected);
    const QRect screen(0, 0, 1366, 768);
    const QSize size(300, 100);
    const QPoint at = Prompter::placeBeside(anchor, size, screen);
    QCOMPARE(at, expected);
    // Whatever the case, the result lies wholly on the screen, and it is off the anchor unless the
    // anchor is the whole screen.
    QVERIFY(screen.contains(QRect(at, size)));
    if (anchor != screen)
        QVERIFY2(!QRect(at, size).intersects(anchor), "never over the controls");
}

// Opened, the window sits beside the run controls, not over them.
void tst_Prompter::opensBesideTheControls()
{
    QWidget controls;
    // With no frame, the widget's global position and size describe the whole area the controls
    // cover.
    controls.setWindowFlag(Qt::FramelessWindowHint);
    controls.setGeometry(10, 10, 300, 40);
    controls.show();
    QVERIFY(QTest::qWaitForWindowExposed(&controls));
    Prompter prompter;
    prompter.setAnchor(&controls);
    prompter.addPrompt(QStringLiteral("gases"), ChangeICGases);
    QVERIFY(QTest::qWaitForWindowExposed(&prompter));
    const QRect anchor(controls.mapToGlobal(QPoint(0, 0)), controls.size());
    // frameGeometry includes the prompter's own title bar and border, so a decoration overlapping
    // the controls also fails.
    QVERIFY2(!prompter.frameGeometry().intersects(anchor), "the prompter must not cover Start, Stop and Resume");
}

// Enter presses the OK of the prompt that has the focus, not another one.
void tst_Prompter::enterPressesTheFocusedOk()
{
    Prompter prompter;
    prompter.addPrompt(QStringLiteral("gases"), ChangeICGases);
    prompter.addPrompt(QStringLiteral("mono"), ChangeMonoMode);
    QVERIFY(QTest::qWaitForWindowExposed(&prompter));
    Recorder rec(&prompter);
    Prompt *second = prompter.openPrompts().at(1);
    // Return goes to the focused OK of the second row (mono), so its type 2 is reported, not that
    // of the first row.
    QTest::keyClick(second->findChild<QPushButton *>("PromptOk"), Qt::Key_Return);
    QCOMPARE(rec.events, QStringList({"ok 2", "stat 1"}));
    // Enter on the row itself, outside its button, answers the same way.
    QTest::keyClick(prompter.openPrompts().at(0), Qt::Key_Enter);
    QCOMPARE(rec.events, QStringList({"ok 2", "stat 1", "ok 0", "stat 0"}));
}

// A minimised or closed window comes back with a new prompt and whenever it
// is asked back (an overdue prompt, a click on the banner); with nothing open
// it stays away.
void tst_Prompter::minimisedComesBack()
{
    Prompter prompter;
    prompter.addPrompt(QStringLiteral("gases"), ChangeICGases);
    QVERIFY(prompter.isVisible());
    // Adding a prompt while minimised must restore the window, not merely keep it visible.
    prompter.showMinimized();
    QVERIFY(prompter.isMinimized());
    prompter.addPrompt(QStringLiteral("mirror"), ChangeHOCMMode);
    QVERIFY2(!prompter.isMinimized(), "a new prompt restores the window");
    QVERIFY(prompter.isVisible());

    prompter.showMinimized();
    QVERIFY(prompter.isMinimized());
    prompter.bringBack();
    QVERIFY(!prompter.isMinimized());
    QVERIFY(prompter.isVisible());

    prompter.hide();
    // bringBack also re-shows a window that was hidden outright, as long as a row is open.
    prompter.bringBack();
    QVERIFY(prompter.isVisible());

    clickOk(prompter.openPrompts().at(0));
    clickOk(prompter.openPrompts().at(0));
    QVERIFY(!prompter.isVisible());
    // With no open rows, bringBack does nothing.
    prompter.bringBack();
    QVERIFY2(!prompter.isVisible(), "nothing to answer: no empty window");
}

// QTEST_MAIN creates the application and runs each private slot in order; the moc include is
// needed because the Q_OBJECT class is declared in this .cpp file.
QTEST_MAIN(tst_Prompter)
#include "tst_prompter.moc"
