/*
 * Checks two parts of the connection panel. The first is ConnectStat, which maps an integer state
 * onto the text and style sheet of a label and a button, and turns a click on that button into a
 * connect or disconnect request. The second is the Stars widget's grid of header labels, line
 * edits, button and status label. Each ConnectStat test attaches its own widgets with setWidgets
 * before driving setState, so that later changes are painted onto them. The panel tests build a
 * whole Stars and find its children by object name, so renaming a child widget breaks them.
 */
#include "connectstat.h"
#include "stars.h"

#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

class tst_ConnectStat : public QObject
{
    Q_OBJECT

private slots:
    void states_data();
    void states();
    void unknownStateChangesNothingOnScreen();
    void buttonRequests_data();
    void buttonRequests();
    void worksWithoutWidgets();
    void panelLayout_data();
    void panelLayout();
    void panelStartsDisconnected();
};

void tst_ConnectStat::states_data()
{
    QTest::addColumn<int>("state");
    QTest::addColumn<QString>("labelText");
    QTest::addColumn<QString>("labelStyle");
    QTest::addColumn<QString>("buttonText");
    QTest::addColumn<QString>("buttonStyle");

    // For each state, a row gives the exact text and style sheet both widgets must show. The
    // button text names the action a click would take, so state 0 shows Connect and state 2 shows
    // Disconnect.
    QTest::addRow("disconnected") << 0 << "Disconnected" << "background-color: rgb(176, 192, 192);"
                                  << "Connect" << "background-color: rgb(96, 255, 181);";
    // While connecting, the button shows Connecting in a neutral grey, yet buttonRequests shows
    // that a click in this state still asks to disconnect.
    QTest::addRow("connecting") << 1 << "Connecting" << "background-color: rgb(255, 243, 162);"
                                << "Connecting" << "background-color: rgb(240, 240, 240);";
    QTest::addRow("connected") << 2 << "Connected" << "background-color: rgb(211, 255, 241);"
                               << "Disconnect" << "background-color: rgb(255, 255, 128);";
}

void tst_ConnectStat::states()
{
    QFETCH(int, state);
    QFETCH(QString, labelText);
    QFETCH(QString, labelStyle);
    QFETCH(QString, buttonText);
    QFETCH(QString, buttonStyle);

    QLabel label;
    QPushButton button;
    ConnectStat cs;
    // A fresh ConnectStat starts in state 0, before any widget is attached.
    QCOMPARE(cs.state(), 0);
    // Widgets are attached first, so the following setState is the change that must reach them.
    cs.setWidgets(&label, &button);
    cs.setState(state);
    QCOMPARE(cs.state(), state);
    QCOMPARE(label.text(), labelText);
    QCOMPARE(label.styleSheet(), labelStyle);
    QCOMPARE(button.text(), buttonText);
    QCOMPARE(button.styleSheet(), buttonStyle);
}

void tst_ConnectStat::unknownStateChangesNothingOnScreen()
{
    QLabel label;
    QPushButton button;
    ConnectStat cs;
    cs.setWidgets(&label, &button);
    cs.setState(1);
    // 7 matches no row of states_data. The value is stored and reported by state(), but the label
    // and button keep what state 1 put on them.
    cs.setState(7);
    QCOMPARE(cs.state(), 7);
    QCOMPARE(label.text(), QStringLiteral("Connecting"));
    QCOMPARE(button.styleSheet(), QStringLiteral("background-color: rgb(240, 240, 240);"));
}

void tst_ConnectStat::buttonRequests_data()
{
    QTest::addColumn<int>("state");
    QTest::addColumn<bool>("disconnect");

    QTest::addRow("disconnected asks to connect") << 0 << false;
    QTest::addRow("connecting asks to disconnect") << 1 << true;
    QTest::addRow("connected asks to disconnect") << 2 << true;
}

void tst_ConnectStat::buttonRequests()
{
    QFETCH(int, state);
    QFETCH(bool, disconnect);

    QPushButton button;
    ConnectStat cs;
    // A null label is allowed here, since the click path needs only the button.
    cs.setWidgets(nullptr, &button);
    cs.setState(state);
    // The spies are made after setState, so only the signal caused by the click is counted.
    QSignalSpy connectSpy(&cs, &ConnectStat::askConnect);
    QSignalSpy disconnectSpy(&cs, &ConnectStat::askDisconnect);
    QTest::mouseClick(&button, Qt::LeftButton);
    // Exactly one of the two signals fires per click: state 0 gives askConnect, while states 1 and
    // 2 give askDisconnect.
    QCOMPARE(connectSpy.count(), disconnect ? 0 : 1);
    QCOMPARE(disconnectSpy.count(), disconnect ? 1 : 0);
}

void tst_ConnectStat::worksWithoutWidgets()
{
    ConnectStat cs;
    auto *label = new QLabel;
    cs.setWidgets(label, nullptr);
    delete label;  // the label is not owned: a later state change must not touch it
    // Only the stored state is compared. The test can pass only if setState touches neither the
    // freed label nor the null button.
    cs.setState(2);
    QCOMPARE(cs.state(), 2);
}

void tst_ConnectStat::panelLayout_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("row");
    QTest::addColumn<int>("column");
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("hPolicy");
    QTest::addColumn<int>("hStretch");

    // Size policies are kept as int so the data table can hold them; the widget's policy is cast
    // back to int when compared.
    const int pref = QSizePolicy::Preferred;
    const int exp = QSizePolicy::Expanding;
    // Row 0 holds the headers L01 to L06 and row 1 the values. Column 0 of row 1 is the caption
    // L11 with stretch 1. The stretches of the value widgets (4, 4, 8, 2, 2, 2) set how extra
    // width is shared among the columns.
    QTest::addRow("L11") << "L11" << 1 << 0 << "Stars:" << pref << 1;
    QTest::addRow("L01") << "L01" << 0 << 1 << "Name on Stares" << pref << 0;
    QTest::addRow("nameOnStarsLE") << "nameOnStarsLE" << 1 << 1 << "Brenlow" << exp << 4;
    QTest::addRow("L02") << "L02" << 0 << 2 << "Key File Name" << pref << 0;
    QTest::addRow("keyFileLE") << "keyFileLE" << 1 << 2 << "Brenlow.key" << exp << 4;
    QTest::addRow("L03") << "L03" << 0 << 3 << "Host" << pref << 0;
    QTest::addRow("hostLE") << "hostLE" << 1 << 3 << "localhost" << exp << 8;
    QTest::addRow("L04") << "L04" << 0 << 4 << "Port" << pref << 0;
    QTest::addRow("portLE") << "portLE" << 1 << 4 << "6057" << exp << 2;
    QTest::addRow("L05") << "L05" << 0 << 5 << "Action" << pref << 0;
    // The button is the only widget with a Minimum horizontal policy.
    QTest::addRow("connectB") << "connectB" << 1 << 5 << "Connect" << int(QSizePolicy::Minimum) << 2;
    QTest::addRow("L06") << "L06" << 0 << 6 << "Status" << pref << 0;
    QTest::addRow("statusL") << "statusL" << 1 << 6 << "Disconnected" << pref << 2;
}

void tst_ConnectStat::panelLayout()
{
    QFETCH(QString, name);
    QFETCH(int, row);
    QFETCH(int, column);
    QFETCH(QString, text);
    QFETCH(int, hPolicy);
    QFETCH(int, hStretch);

    const Stars stars;
    const auto *grid = stars.findChild<QGridLayout *>(QStringLiteral("gridLayout"));
    QVERIFY(grid);
    QCOMPARE(grid->spacing(), 3);
    QCOMPARE(grid->contentsMargins(), QMargins());
    auto *w = stars.findChild<QWidget *>(name);
    QVERIFY2(w, qPrintable(name));
    // indexOf gives -1 for a widget that is not directly in this grid, so a widget found elsewhere
    // under Stars fails here.
    const int index = grid->indexOf(w);
    QVERIFY(index >= 0);
    int r = -1, c = -1, rs = 0, cs = 0;
    // The spans are read but never compared.
    grid->getItemPosition(index, &r, &c, &rs, &cs);
    QCOMPARE(r, row);
    QCOMPARE(c, column);
    QCOMPARE(int(w->sizePolicy().horizontalPolicy()), hPolicy);
    QCOMPARE(w->sizePolicy().horizontalStretch(), hStretch);
    // Line edits and the button must also keep a fixed height; labels are not checked vertically.
    if (qobject_cast<QLineEdit *>(w) || qobject_cast<QPushButton *>(w))
        QCOMPARE(w->sizePolicy().verticalPolicy(), QSizePolicy::Fixed);
    // The text is read through whichever of the three widget types matches. Any other type leaves
    // the text empty, so such a row could pass only with an empty expected text.
    QString shown;
    if (auto *l = qobject_cast<QLabel *>(w))
        shown = l->text();
    else if (auto *e = qobject_cast<QLineEdit *>(w))
        shown = e->text();
    else if (auto *b = qobject_cast<QPushButton *>(w))
        shown = b->text();
    QCOMPARE(shown, text);
}

void tst_ConnectStat::panelStartsDisconnected()
{
    // A Stars just built, with no connectToStars call, must report state 0 and show the state 0
    // colours from states_data.
    const Stars stars;
    QCOMPARE(stars.windowTitle(), QStringLiteral("Stars Settings"));
    QCOMPARE(stars.frameShape(), QFrame::NoFrame);
    QCOMPARE(stars.frameShadow(), QFrame::Raised);
    QCOMPARE(stars.connectionState(), 0);
    QVERIFY(!stars.isConnected());
    QVERIFY(!stars.busy());
    const auto *status = stars.findChild<QLabel *>(QStringLiteral("statusL"));
    const auto *button = stars.findChild<QPushButton *>(QStringLiteral("connectB"));
    QCOMPARE(status->styleSheet(), QStringLiteral("background-color: rgb(176, 192, 192);"));
    QCOMPARE(status->frameShape(), QFrame::StyledPanel);
    QCOMPARE(button->styleSheet(), QStringLiteral("background-color: rgb(96, 255, 181);"));

    QStringList headers;
    // headerLabels must return the row 0 headers in column order.
    for (const QLabel *l : stars.headerLabels())
        headers << l->objectName();
    QCOMPARE(headers, (QStringList{"L01", "L02", "L03", "L04", "L05", "L06"}));
}

QTEST_MAIN(tst_ConnectStat)
#include "tst_connectstat.moc"
