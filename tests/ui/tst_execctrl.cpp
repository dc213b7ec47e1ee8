#include "execctrl.h"

#include <QLabel>
#include <QSignalSpy>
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
};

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
    QVERIFY2(counter.count == 0, "setting the off state again restyled the label");
    panel.setStat(l, true);
    const int afterOn = counter.count;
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
    panel.showOperatorWait(2, QDateTime(QDate(2026, 12, 16), QTime(18, 45)));
    QCOMPARE(panel.form().StatusMsg->text(), QStringLiteral("Waiting for the operator: 2 prompt(s) open since 18:45"));
    panel.setStatusMsg(QStringLiteral("stalled"));
    QCOMPARE(panel.form().StatusMsg->text(),
             QStringLiteral("Waiting for the operator: 2 prompt(s) open since 18:45\nstalled"));
    QCOMPARE(panel.statusMsg(), QStringLiteral("stalled"));
    panel.showOperatorWait(0, QDateTime());
    QCOMPARE(panel.form().StatusMsg->text(), QStringLiteral("stalled"));
}

QTEST_MAIN(tst_ExecCtrl)
#include "tst_execctrl.moc"
