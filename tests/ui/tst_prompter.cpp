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
        connect(p, &Prompter::ok, this, [this](PromptType t) { events << QStringLiteral("ok %1").arg(int(t)); });
        connect(p, &Prompter::stat, this, [this](int n) { events << QStringLiteral("stat %1").arg(n); });
    }
    QStringList events;
};

static void clickOk(Prompt *p)
{
    QTest::mouseClick(p->findChild<QPushButton *>("PromptOk"), Qt::LeftButton);
}

class tst_Prompter : public QObject
{
    Q_OBJECT

private slots:
    void addShowsRowsInOrder();
    void acknowledge_data();
    void acknowledge();
    void askStatWhenEmpty();
};

void tst_Prompter::addShowsRowsInOrder()
{
    Prompter prompter;
    Recorder rec(&prompter);
    QVERIFY(!prompter.isVisible());
    prompter.addPrompt(QStringLiteral("gases"), ChangeICGases);
    prompter.addPrompt(QStringLiteral("mirror"), ChangeHOCMMode);
    QCOMPARE(rec.events, QStringList({"stat 1", "stat 2"}));
    QVERIFY(prompter.isVisible());
    QCOMPARE(prompter.openPrompts().size(), 2);
    QCOMPARE(prompter.openPrompts().at(0)->message(), QStringLiteral("gases"));
    QCOMPARE(prompter.openPrompts().at(1)->message(), QStringLiteral("mirror"));
    auto *layout = prompter.findChild<QGridLayout *>("PrompterLayout");
    QVERIFY(layout);
    int row0, row1, col, span;
    layout->getItemPosition(layout->indexOf(prompter.openPrompts().at(0)), &row0, &col, &span, &span);
    layout->getItemPosition(layout->indexOf(prompter.openPrompts().at(1)), &row1, &col, &span, &span);
    QVERIFY2(row0 < row1, "the later request must sit below the earlier one");
}

void tst_Prompter::acknowledge_data()
{
    QTest::addColumn<int>("pick");            // which open row is acknowledged first
    QTest::addColumn<QStringList>("expected");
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
    Recorder rec(&prompter);

    Prompt *first = prompter.openPrompts().at(pick);
    clickOk(first);
    QVERIFY2(prompter.isVisible(), "the window must stay open while requests remain");
    QVERIFY(!prompter.openPrompts().contains(first));
    QPointer<Prompt> gone(first);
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
    prompter.askStat();
    QCOMPARE(stat.count(), 1);
    QCOMPARE(stat.at(0).at(0).toInt(), 0);
    QCOMPARE(changed.count(), 0);
    QVERIFY(!prompter.isVisible());
}

QTEST_MAIN(tst_Prompter)
#include "tst_prompter.moc"
