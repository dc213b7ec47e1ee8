/*
 * Unit tests of the run panel ExecCtrl on its own. Each slot builds a fresh panel, drives it
 * through its public setters (setStat, setErrMsg, setErrRemoteMsg, setStatusMsg, showOperatorWait)
 * and reads the results back from the labels its form exposes or that are found by object name. A
 * StyleChange filter counts restyles, which shows that repeating a state leaves the label's sheet
 * alone. A subclass replaces the protected clock so that message dates come out fixed.
 */
#include "execctrl.h"

#include <QLabel>
#include <QSignalSpy>
#include <QListWidget>
#include <QPushButton>
#include <QTest>

class tst_ExecCtrl : public QObject
{
    Q_OBJECT

private slots:
    void initialLook();
    void setStat_data();
    void setStat();
    void unchangedStyleIsNotReassigned();
    void messageLines();
    void operatorWaitHeadsTheMessageLine();
    void messagesKeptDated();
};

// Object names of the thirteen indicator labels; initialLook requires each to exist and to start
// with ExecCtrl::offStyle().
static const char *const indicatorNames[] = {
    "TargetReady", "InXAFSMeas", "MonoChanging", "ICGasesChanging",
    "SHolderMoving", "DarkMeasuring", "BusyAskingBlockNum", "ErrRemote",
    "MainThMoving", "ErrStartingXafsMeas", "HOCMChanging", "ErrSHolderMove",
    "WaitingForBeam",
};

void tst_ExecCtrl::initialLook()
{
    ExecCtrl panel;
    for (const char *name : indicatorNames) {
        auto *l = panel.findChild<QLabel *>(QLatin1String(name));
        QVERIFY2(l, name);
        QVERIFY2(l->styleSheet() == ExecCtrl::offStyle(),
                 qPrintable(QStringLiteral("%1 starts with %2").arg(QLatin1String(name), l->styleSheet())));
    }
    QVERIFY(panel.findChild<QLabel *>("ErrMsg")->text().isEmpty());
    QVERIFY(panel.findChild<QLabel *>("ErrRemoteMsg")->text().isEmpty());
    QCOMPARE(panel.form().TargetReady->text(), QStringLiteral("Target is Ready"));
    QCOMPARE(panel.form().HOCMChanging->text(), QStringLiteral("Higer Order Cut is Changing"));
}

// Each row sets a state and then a second one, and only the second decides the expected sheet. The
// rows cover a repeated on, on to off, and off to on.
void tst_ExecCtrl::setStat_data()
{
    QTest::addColumn<bool>("first");
    QTest::addColumn<bool>("second");
    QTest::addRow("on") << true << true;
    QTest::addRow("on then off") << true << false;
    QTest::addRow("off then on") << false << true;
}

void tst_ExecCtrl::setStat()
{
    QFETCH(bool, first);
    QFETCH(bool, second);
    ExecCtrl panel;
    QLabel *l = panel.form().InXAFSMeas;
    panel.setStat(l, first);
    panel.setStat(l, second);
    QCOMPARE(l->styleSheet(), second ? QStringLiteral("background-color: rgb(211, 255, 241);")
                                     : QStringLiteral("background-color: rgb(176, 192, 192);"));
}

// A label notices every assignment of its style sheet through a StyleChange event.
class StyleChangeCounter : public QObject
{
public:
    int count = 0;
    // Returning false lets the label still handle the event; the filter only counts StyleChange
    // events.
    bool eventFilter(QObject *, QEvent *e) override
    {
        if (e->type() == QEvent::StyleChange)
            ++count;
        return false;
    }
};

void tst_ExecCtrl::unchangedStyleIsNotReassigned()
{
    ExecCtrl panel;
    // Only a polished (shown) label repolishes on a new style sheet.
    panel.show();
    QVERIFY(QTest::qWaitForWindowExposed(&panel));
    QLabel *l = panel.form().DarkMeasuring;
    StyleChangeCounter counter;
    l->installEventFilter(&counter);
    panel.setStat(l, false);
    // The label starts off, as initialLook shows, so setting off again must not assign the sheet
    // anew.
    QVERIFY2(counter.count == 0, "setting the off state again restyled the label");
    panel.setStat(l, true);
    const int afterOn = counter.count;
    // Switching to on does change the sheet, so at least one StyleChange proves the counter sees
    // restyles. Without this, the zero above would prove nothing.
    QVERIFY(afterOn > 0);
    panel.setStat(l, true);
    QVERIFY2(counter.count == afterOn, "setting the on state again restyled the label");
}

void tst_ExecCtrl::messageLines()
{
    ExecCtrl panel;
    panel.setErrMsg(QStringLiteral("Shutter closed"));
    panel.setErrRemoteMsg(QStringLiteral("remote failed"));
    QCOMPARE(panel.form().ErrMsg->text(), QStringLiteral("Shutter closed"));
    QCOMPARE(panel.form().ErrRemoteMsg->text(), QStringLiteral("remote failed"));
    panel.setErrMsg(QString());
    QVERIFY(panel.form().ErrMsg->text().isEmpty());
}

// Open prompts head the message line; a message set meanwhile stays in view
// below, and is the whole line again once the prompts are answered.
void tst_ExecCtrl::operatorWaitHeadsTheMessageLine()
{
    ExecCtrl panel;
    // The head gives the count of open prompts and the hh:mm of the given time.
    panel.showOperatorWait(2, QDateTime(QDate(2026, 12, 16), QTime(18, 45)));
    QCOMPARE(panel.form().StatusMsg->text(), QStringLiteral("Waiting for the operator: 2 prompt(s) open since 18:45"));
    panel.setStatusMsg(QStringLiteral("stalled"));
    // The message goes below the head after a newline, but statusMsg() returns the message alone.
    QCOMPARE(panel.form().StatusMsg->text(),
             QStringLiteral("Waiting for the operator: 2 prompt(s) open since 18:45\nstalled"));
    QCOMPARE(panel.statusMsg(), QStringLiteral("stalled"));
    // A count of zero removes the head, so the stored message is the whole line again.
    panel.showOperatorWait(0, QDateTime());
    QCOMPARE(panel.form().StatusMsg->text(), QStringLiteral("stalled"));
}

namespace {

// A panel with a clock the test sets.
class ClockedPanel : public ExecCtrl
{
public:
    // Two seconds before midnight, so that the three-second step below crosses the date: 23:59:58
    // plus 3 s gives 2026-12-17 00:00:01, as item 1 shows.
    QDateTime clock = QDateTime(QDate(2026, 12, 16), QTime(23, 59, 58));

protected:
    QDateTime now() const override { return clock; }
};

} // namespace

// The night's messages stay in the "Messages" window, each dated, the
// newest last; the line shows the last one. Cleared or repeated messages add
// nothing, a huge one is cut, and the box keeps a bounded number.
void tst_ExecCtrl::messagesKeptDated()
{
    ClockedPanel panel;
    QListWidget *box = panel.messagesBox();
    QVERIFY(box);
    QCOMPARE(box->objectName(), QStringLiteral("Messages"));
    auto *button = panel.findChild<QPushButton *>(QStringLiteral("ShowMessages"));
    QVERIFY(button);
    QCOMPARE(button->text(), QStringLiteral("Messages"));
    panel.setStatusMsg(QStringLiteral("Beam lost at 23:59 (12.0 mA)"));
    panel.clock = panel.clock.addSecs(3);
    panel.setStatusMsg(QStringLiteral("Beam back since 00:00 (400.0 mA)"));
    panel.setStatusMsg(QString());
    panel.setStatusMsg(QStringLiteral("Beam back since 00:00 (400.0 mA)"));
    panel.setStatusMsg(QStringLiteral("two\nlines"));
    QCOMPARE(panel.form().StatusMsg->text(), QStringLiteral("two\nlines"));
    // Five calls leave three items. The empty text adds none, and the repeat of "Beam back" after
    // it adds none either.
    QCOMPARE(box->count(), 3);
    QCOMPARE(box->item(0)->text(), QStringLiteral("2026-12-16 23:59:58  Beam lost at 23:59 (12.0 mA)"));
    QCOMPARE(box->item(1)->text(), QStringLiteral("2026-12-17 00:00:01  Beam back since 00:00 (400.0 mA)"));
    // In the box the newline reads as a space, while the line above keeps it.
    QCOMPARE(box->item(2)->text(), QStringLiteral("2026-12-17 00:00:01  two lines"));
    QCOMPARE(panel.messages().size(), 3);
    QCOMPARE(panel.messages().at(0).at, QDateTime(QDate(2026, 12, 16), QTime(23, 59, 58)));
    QCOMPARE(button->text(), QStringLiteral("Messages (3)"));
    QVERIFY(!panel.messagesWindow()->isVisible());
    QTest::mouseClick(button, Qt::LeftButton);
    QVERIFY(panel.messagesWindow()->isVisible());

    // A text of megabytes (a comment read from a file) is cut at once.
    panel.setStatusMsg(QString(2 * 1024 * 1024, QLatin1Char('x')));
    // Two mebibytes of 'x' are cut to exactly MaxMessageChars, with an ellipsis character as the
    // last one.
    QCOMPARE(panel.statusMsg().size(), ExecCtrl::MaxMessageChars);
    QVERIFY(panel.statusMsg().endsWith(QChar(0x2026)));
    QCOMPARE(panel.form().StatusMsg->text().size(), ExecCtrl::MaxMessageChars);
    panel.setErrRemoteMsg(QString(2 * 1024 * 1024, QLatin1Char('y')));
    // The remote error line is bounded the same way as the message line.
    QCOMPARE(panel.form().ErrRemoteMsg->text().size(), ExecCtrl::MaxMessageChars);

    // Numbers 0 to MaxMessages+4 are all distinct, so each one is a new message and none is
    // dropped as a repeat.
    for (int i = 0; i < ExecCtrl::MaxMessages + 5; ++i)
        panel.setStatusMsg(QString::number(i));
    // Both the box and messages() hold exactly MaxMessages items.
    QCOMPARE(box->count(), ExecCtrl::MaxMessages);
    QCOMPARE(panel.messages().size(), ExecCtrl::MaxMessages);
    // The last item is the newest number, after the date and two spaces.
    QVERIFY(box->item(box->count() - 1)->text().endsWith(QStringLiteral("  %1").arg(ExecCtrl::MaxMessages + 4)));
}

QTEST_MAIN(tst_ExecCtrl)
#include "tst_execctrl.moc"
