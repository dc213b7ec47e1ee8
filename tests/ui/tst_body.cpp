/*
 * Drives the main window in-process, with no server behind it, through the same buttons, slots and
 * signals a run or an operator would use. Each test builds a fresh window with makeBody, acts on
 * it by clicking children found by object name or by calling its slots directly, and then checks
 * the schedule list, the cut buffer, files written into the shared temporary folder, the log text
 * and the style sheets of rows. initTestCase loads the example configuration once with
 * CONNECT_TO_STARS off and moves the working directory into that folder; tests that change the
 * configuration call prepareApplication again and reload the plain one afterwards. The helpers
 * fill, names and listShownInOrder build lists by holder number and check that what is laid out on
 * screen matches the list's order. The traffic tests parse message lines, hand them to the target
 * link or the run session, and record the signals that come out.
 */
#include "blockfile.h"
#include "body.h"
#include "bodyfixture.h"
#include "checkview.h"
#include "execctrl.h"
#include "planwindow.h"
#include "prompt.h"
#include "logarea.h"
#include "stars.h"
#include "units.h"

#include <QCheckBox>
#include <QImage>
#include <QFile>
#include <QGridLayout>
#include <QLineEdit>
#include <QMap>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QFileInfo>
#include <QLabel>
#include <QRadioButton>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QScrollArea>
#include <QScrollBar>
#include <QScopeGuard>
#include <QTest>

#include <unistd.h>

#include <cmath>
#include <memory>

// The main window without a server: its form, the list operations, schedule
// files, the run display and the handling of the target's traffic.
class tst_Body : public QObject
{
    Q_OBJECT

private:
    // One folder for the whole run: initTestCase makes it the working directory, and writeSchedule
    // and several tests put their files here, so two tests that write files must use different
    // names or the second reads the first's leftovers.
    QTemporaryDir tmp;

    // Each test gets a window of its own; the unique_ptr destroys it when the test function
    // returns, so only the configuration and the files in tmp carry from one test to the next.
    std::unique_ptr<Body> makeBody()
    {
        return std::make_unique<Body>();
    }

    // A missing child returns null after a warning that names it, so a renamed object shows up by
    // name in the test output.
    template<typename T>
    static T *child(Body &b, const char *name)
    {
        T *w = b.findChild<T *>(QLatin1String(name));
        if (!w)
            qWarning("no child %s", name);
        return w;
    }

    // The entries named by their holder numbers.
    static QStringList names(const QList<ScheduleEdit *> &list)
    {
        // Holder numbers rather than the No labels: No is renumbered after every change of the
        // list, while the holder text stays with its entry, so comparing names shows which entries
        // moved where.
        QStringList n;
        for (ScheduleEdit *e : list)
            n << e->ui.HolderNo->text();
        return n;
    }

    // The style of a row in a run, on its background colour.
    static QString rowStyle(const char *background)
    {
        // Tests compare styleSheet() with QCOMPARE, so this string must match the one the window
        // sets character for character, the disabled rule included.
        return QStringLiteral("* { background-color: %1; color: rgb(0, 0, 0); } "
                              "*:disabled { color: rgb(72, 72, 72); }")
                .arg(QLatin1String(background));
    }

    // The relative luminance of a colour and the contrast of two, as the
    // web's accessibility guidelines define them.
    static double luminance(QRgb c)
    {
        // Turns one 0 to 255 channel into its linear value. Worked values: 255 gives x = 1 and ((1
        // + 0.055) / 1.055)^2.4 = 1; 0 takes the straight branch and gives 0. White therefore has
        // luminance 1 and black 0.
        auto channel = [](int v) {
            const double x = v / 255.0;
            return x <= 0.03928 ? x / 12.92 : std::pow((x + 0.055) / 1.055, 2.4);
        };
        // The three weights add up to 1, so the luminance stays between 0 and 1.
        return 0.2126 * channel(qRed(c)) + 0.7152 * channel(qGreen(c)) + 0.0722 * channel(qBlue(c));
    }
    static double contrast(QRgb a, QRgb b)
    {
        // The ratio does not depend on which colour is passed first. White on black: (1 + 0.05) /
        // (0 + 0.05) = 21, the largest value; two equal colours give 1, the smallest.
        const double la = luminance(a), lb = luminance(b);
        return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
    }

    // The contrast of the text drawn in rect of image: its commonest colour
    // is the background, and the colour farthest from it the text's.
    static double textContrast(const QImage &image, const QRect &rect)
    {
        // Counts every pixel's colour with the alpha byte masked off, so the same RGB drawn at
        // different opacities is counted as one colour.
        QMap<QRgb, int> counts;
        // Clipping keeps a rect that reaches past the grabbed image from reading pixels outside
        // it.
        const QRect r = rect.intersected(image.rect());
        for (int y = r.top(); y <= r.bottom(); ++y) {
            for (int x = r.left(); x <= r.right(); ++x)
                ++counts[image.pixel(x, y) & 0xffffff];
        }
        // The most frequent colour is taken as the background. Only a strictly larger count
        // replaces the current pick, and QMap walks its keys in ascending order, so a tie goes to
        // the smaller RGB value.
        QRgb background = 0;
        int most = -1;
        for (auto it = counts.cbegin(); it != counts.cend(); ++it) {
            if (it.value() > most) {
                most = it.value();
                background = it.key();
            }
        }
        // Starting at 1, the contrast of the background with itself, means an area of one colour
        // only reports 1 and fails a 4.5 threshold. Otherwise the colour farthest from the
        // background decides the result.
        double best = 1;
        for (auto it = counts.cbegin(); it != counts.cend(); ++it)
            best = std::max(best, contrast(it.key(), background));
        return best;
    }

    static int rowIn(QGridLayout *grid, QWidget *w)
    {
        // indexOf gives -1 for a widget that is not in this grid.
        const int i = grid->indexOf(w);
        if (i < 0)
            return -1;
        int r, c, rs, cs;
        grid->getItemPosition(i, &r, &c, &rs, &cs);
        // Only items in column 0 give their row; an item placed in any other column reports -1,
        // the same as one not in the grid.
        return c == 0 ? r : -1;
    }

    // A list of entries named by the given holder numbers, top to bottom.
    static void fill(Body &b, const QStringList &holders)
    {
        // The click goes through the same slot a user's click would, and the holder is then set on
        // the last entry, so this depends on New Bottom appending at the end of schedule().
        for (const QString &h : holders) {
            QTest::mouseClick(child<QPushButton>(b, "NewAtBottom"), Qt::LeftButton);
            b.schedule().last()->ui.HolderNo->setText(h);
        }
    }

    // The entries stand in one column in list order, numbered from 1.
    static bool listShownInOrder(Body &b)
    {
        // Every entry of the list must sit on EntryCanvas, be shown, carry the number i + 1, and
        // stand strictly below the entry before it at the same x, which is what shows the list as
        // a single column in list order.
        const QList<ScheduleEdit *> list = b.schedule();
        auto *canvas = b.findChild<QWidget *>(QStringLiteral("EntryCanvas"));
        for (qsizetype i = 0; i < list.size(); i++) {
            ScheduleEdit *e = list.at(i);
            if (e->parentWidget() != canvas || e->ui.No->text() != QString::number(i + 1) || e->isHidden())
                return false;
            if (i > 0 && (e->y() <= list.at(i - 1)->y() || e->x() != list.at(i - 1)->x()))
                return false;
        }
        // cutBufferEntries is kept in cut order with the newest entry last, while the buffer
        // window shows the newest in row 0. Example: a buffer of R, Q, P must show P in row 0, Q
        // in row 1 and R in row 2.
        const auto &cut = b.cutBufferEntries();
        for (qsizetype i = 0; i < cut.size(); i++) {
            if (rowIn(b.cutBufferWindow()->entryLayout(), cut.at(cut.size() - 1 - i)) != i)
                return false;
        }
        return true;
    }

    QString writeSchedule(const QString &name, const QStringList &lines)
    {
        // Returns an empty path when the file cannot be opened; each line is written in UTF-8
        // followed by one newline.
        const QString path = tmp.filePath(name);
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly | QIODevice::Text))
            return QString();
        for (const QString &l : lines)
            f.write(l.toUtf8() + '\n');
        return path;
    }

private slots:
    void initTestCase()
    {
        // The directory must exist before the working directory moves into it.
        QVERIFY(tmp.isValid());
        // CONNECT_TO_STARS 0 keeps each window built later from connecting anywhere;
        // prepareApplication reads the example file from the source tree.
        QVERIFY2(prepareApplication({{"CONNECT_TO_STARS", "0"}}), "example configuration and X-ray table");
        // From here on, relative file names used by the windows under test land inside tmp.
        QDir::setCurrent(tmp.path());
    }

    void form_data()
    {
        // Each row pairs an object name with the label its button must carry.
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("text");
        QTest::addRow("Go") << "Go" << "Start";
        QTest::addRow("Stop") << "Stop" << "Stop";
        QTest::addRow("Resume") << "Resume" << "Resume";
        QTest::addRow("ResumeFromHere") << "ResumeFromHere" << "This(here)";
        QTest::addRow("ResumeFromInit") << "ResumeFromInit" << "This(Begin)";
        QTest::addRow("ResumeFromNext") << "ResumeFromNext" << "Next";
        QTest::addRow("LoadSchedule") << "LoadSchedule" << "Load";
        QTest::addRow("SaveSchedule") << "SaveSchedule" << "Save";
        QTest::addRow("ClearOnLoad") << "ClearOnLoad" << "Clear on Load";
        QTest::addRow("Check") << "Check" << "Check";
        QTest::addRow("NewAtTop") << "NewAtTop" << "New Top";
        QTest::addRow("NewAtBottom") << "NewAtBottom" << "New Bottom";
        QTest::addRow("ShowCutBuffer") << "ShowCutBuffer" << "Show Cut Buffer";
        QTest::addRow("ComeBack") << "ComeBack" << "Come Back at Bottom";
        QTest::addRow("Clear") << "Clear" << "Clear";
        QTest::addRow("ShowLog") << "ShowLog" << "Show Log";
        QTest::addRow("ShowStarsStat") << "ShowStarsStat" << "Show Stars Stat";
        QTest::addRow("ShowStarsLog") << "ShowStarsLog" << "Show Stars Log.";
        QTest::addRow("ShowExecStat") << "ShowExecStat" << "Show Exec. Stat.";
    }

    void form()
    {
        QFETCH(QString, name);
        QFETCH(QString, text);
        auto b = makeBody();
        // QAbstractButton covers push buttons, radio buttons and check boxes alike, so one lookup
        // serves rows such as Go, ResumeFromNext and ClearOnLoad.
        auto *button = b->findChild<QAbstractButton *>(name);
        QVERIFY2(button, qPrintable(name));
        QCOMPARE(button->text(), text);
    }

    void initialState()
    {
        auto b = makeBody();
        // Shown because the test compares isVisible(), which stays false for every child while its
        // window is hidden.
        b->show();
        QCOMPARE(b->windowTitle(), QStringLiteral("Pravix"));
        QCOMPARE(b->cutBufferWindow()->windowTitle(), QStringLiteral("Pravix / Cut Buffer"));
        auto *currentNo = child<QLineEdit>(*b, "CurrentNo");
        QCOMPARE(currentNo->text(), QStringLiteral("-"));
        QCOMPARE(currentNo->maximumWidth(), 50);
        QVERIFY(child<QLineEdit>(*b, "StageName")->isReadOnly());
        QVERIFY(child<QRadioButton>(*b, "ResumeFromNext")->isChecked());
        QVERIFY(child<QCheckBox>(*b, "ClearOnLoad")->isChecked());
        // The status panel sits in the main window; the STARS frame and the
        // side windows wait for their boxes.
        auto *panel = b->findChild<ExecCtrl *>();
        QVERIFY2(panel, "status panel placed in the main window");
        // The status panel must sit in column 0, row 0 of InfoLayout; rowIn gives -1 for any other
        // column.
        QCOMPARE(rowIn(child<QGridLayout>(*b, "InfoLayout"), panel), 0);
        QVERIFY(!child<QFrame>(*b, "StarsFrame")->isVisible());
        QVERIFY(!b->logArea()->isVisible());
        QVERIFY(!b->cutBufferWindow()->isVisible());
        QCOMPARE(b->stars()->connectionState(), 0);
        // The STARS header labels stay hidden until there is something to show.
        for (QLabel *l : b->stars()->headerLabels())
            QVERIFY2(l->isHidden(), qPrintable(l->objectName()));
        QCOMPARE(b->scheduleFileDialog()->windowTitle(), QStringLiteral("Select Meas. Schedule"));
        QCOMPARE(b->scheduleFileDialog()->nameFilters(),
                 QStringList({QStringLiteral("csv (*.csv)"), QStringLiteral("any (*)")}));

        // Each of these check boxes is clicked once, and the window it controls is checked right
        // after the click.
        QTest::mouseClick(child<QCheckBox>(*b, "ShowStarsStat"), Qt::LeftButton);
        QVERIFY(child<QFrame>(*b, "StarsFrame")->isVisible());
        QTest::mouseClick(child<QCheckBox>(*b, "ShowLog"), Qt::LeftButton);
        QVERIFY(b->logArea()->isVisible());
        QTest::mouseClick(child<QCheckBox>(*b, "ShowStarsLog"), Qt::LeftButton);
        // ShowLog and ShowStarsLog both toggle the one log window, so a click on the second hides
        // what the first showed.
        QVERIFY2(!b->logArea()->isVisible(), "both boxes drive the log window");
        QTest::mouseClick(child<QCheckBox>(*b, "ShowCutBuffer"), Qt::LeftButton);
        QVERIFY(b->cutBufferWindow()->isVisible());
        QTest::mouseClick(child<QCheckBox>(*b, "ShowExecStat"), Qt::LeftButton);
        // Polled, because the executor's panel hides in answer to a signal handled after the click
        // has returned.
        QTRY_VERIFY2(!panel->isVisible(), "the executor hides its panel");
    }

    void newTopAndBottom()
    {
        auto b = makeBody();
        // On an empty list New Top creates the first entry; the pointer is kept to follow that
        // same object through later insertions.
        QTest::mouseClick(child<QPushButton>(*b, "NewAtTop"), Qt::LeftButton);
        ScheduleEdit *first = b->schedule().value(0);
        QTest::mouseClick(child<QPushButton>(*b, "NewAtBottom"), Qt::LeftButton);
        QTest::mouseClick(child<QPushButton>(*b, "NewAtBottom"), Qt::LeftButton);
        QCOMPARE(numbersOf(b->schedule()), QStringList({"1", "2", "3"}));
        QCOMPARE(b->schedule().first(), first);
        // A second New Top puts the new entry before the kept one, which moves to index 1 and is
        // renumbered 2.
        QTest::mouseClick(child<QPushButton>(*b, "NewAtTop"), Qt::LeftButton);
        QCOMPARE(b->schedule().at(1), first);
        QVERIFY(listShownInOrder(*b));
    }

    void cutAndComeBack()
    {
        auto b = makeBody();
        fill(*b, {"P", "Q", "R"});
        // Cutting the middle entry closes the gap: R becomes entry 2 and Q goes to row 0 of the
        // buffer window.
        ScheduleEdit *q = b->schedule().at(1);
        QTest::mouseClick(q->ui.Cut, Qt::LeftButton);
        QCOMPARE(names(b->schedule()), QStringList({"P", "R"}));
        QCOMPARE(numbersOf(b->schedule()), QStringList({"1", "2"}));
        QCOMPARE(rowIn(b->cutBufferWindow()->entryLayout(), q), 0);
        QVERIFY(listShownInOrder(*b));

        // Buttons of an entry in the cut buffer change nothing.
        QTest::mouseClick(q->ui.Cut, Qt::LeftButton);
        QTest::mouseClick(q->ui.InsertUp, Qt::LeftButton);
        QCOMPARE(names(b->schedule()), QStringList({"P", "R"}));
        QCOMPARE(b->cutBufferEntries(), QList<ScheduleEdit *>({q}));

        // Come Back takes the newest entry from the buffer and appends it at the bottom, where it
        // is numbered 3.
        QTest::mouseClick(child<QPushButton>(*b, "ComeBack"), Qt::LeftButton);
        QCOMPARE(names(b->schedule()), QStringList({"P", "R", "Q"}));
        QCOMPARE(q->ui.No->text(), QStringLiteral("3"));
        QVERIFY(b->cutBufferEntries().isEmpty());
        // An empty buffer gives nothing back.
        QTest::mouseClick(child<QPushButton>(*b, "ComeBack"), Qt::LeftButton);
        // Pressing Come Back on an empty buffer adds nothing, so the list keeps its three entries.
        QCOMPARE(b->schedule().size(), 3);
    }

    void clearKeepsOrderForComeBack()
    {
        auto b = makeBody();
        fill(*b, {"P", "Q", "R"});
        // Clear moves every entry into the buffer rather than deleting it.
        QTest::mouseClick(child<QPushButton>(*b, "Clear"), Qt::LeftButton);
        QVERIFY(b->schedule().isEmpty());
        // The buffer reads R, Q, P, so P is the newest and stands in row 0; Come Back then returns
        // P first, and further presses would bring back Q and R, rebuilding the old order.
        QCOMPARE(names(b->cutBufferEntries()), QStringList({"R", "Q", "P"}));
        QCOMPARE(rowIn(b->cutBufferWindow()->entryLayout(), b->cutBufferEntries().last()), 0);
        QVERIFY(listShownInOrder(*b));
        QTest::mouseClick(child<QPushButton>(*b, "ComeBack"), Qt::LeftButton);
        QCOMPARE(names(b->schedule()), QStringList({"P"}));
    }

    void insert_data()
    {
        // up picks the InsertUp or InsertDown button of the entry at index at. The buffer's newest
        // entry B goes above or below that entry; with an empty buffer the list stays as it was.
        QTest::addColumn<bool>("up");
        QTest::addColumn<int>("at");
        QTest::addColumn<bool>("bufferEmpty");
        QTest::addColumn<QStringList>("expected");
        QTest::addRow("up on first") << true << 0 << false << QStringList({"B", "X", "Y"});
        QTest::addRow("down on first") << false << 0 << false << QStringList({"X", "B", "Y"});
        QTest::addRow("down on last") << false << 1 << false << QStringList({"X", "Y", "B"});
        QTest::addRow("up, empty buffer") << true << 1 << true << QStringList({"X", "Y"});
    }

    void insert()
    {
        QFETCH(bool, up);
        QFETCH(int, at);
        QFETCH(bool, bufferEmpty);
        QFETCH(QStringList, expected);
        auto b = makeBody();
        if (bufferEmpty) {
            fill(*b, {"X", "Y"});
        } else {
            // Cut A then B: B is the most recent entry of the buffer.
            fill(*b, {"A", "B", "X", "Y"});
            // Both cuts take index 0, because after the first cut of A, B moves up to index 0.
            QTest::mouseClick(b->schedule().at(0)->ui.Cut, Qt::LeftButton);
            QTest::mouseClick(b->schedule().at(0)->ui.Cut, Qt::LeftButton);
        }
        ScheduleEdit *target = b->schedule().at(at);
        // Example, the row down on first: the list is X, Y and the buffer A, B; InsertDown on X
        // takes B and gives X, B, Y.
        QTest::mouseClick(up ? target->ui.InsertUp : target->ui.InsertDown, Qt::LeftButton);
        QCOMPARE(names(b->schedule()), expected);
        QVERIFY(listShownInOrder(*b));
        // Only the newest buffer entry is used up, so A is still there.
        if (!bufferEmpty)
            QCOMPARE(names(b->cutBufferEntries()), QStringList({"A"}));
    }

    void copyGoesToCutBuffer()
    {
        auto b = makeBody();
        fill(*b, {"P", "Q"});
        ScheduleEdit *q = b->schedule().at(1);
        // The comment holds a comma and quotes, so the comparison of field lists below covers such
        // characters as well.
        q->ui.Comment->setText(QStringLiteral("copied, \"quoted\""));
        QTest::mouseClick(q->ui.Copy, Qt::LeftButton);
        QCOMPARE(names(b->schedule()), QStringList({"P", "Q"}));
        QCOMPARE(b->cutBufferEntries().size(), 1);
        ScheduleEdit *dup = b->cutBufferEntries().first();
        // The copy is a separate object with equal fields, and the original stays in the list
        // where it was.
        QVERIFY(dup != q);
        QCOMPARE(dup->toFieldList(), q->toFieldList());
        // The copy is a full entry: its buttons work once it is back in the list.
        QTest::mouseClick(q->ui.InsertDown, Qt::LeftButton);
        QCOMPARE(b->schedule().size(), 3);
        QTest::mouseClick(dup->ui.Cut, Qt::LeftButton);
        QCOMPARE(b->schedule().size(), 2);
    }

    void loadSchedule_data()
    {
        QTest::addColumn<bool>("clearOnLoad");
        QTest::addRow("appends") << false;
        QTest::addRow("clear on load") << true;
    }

    void loadSchedule()
    {
        QFETCH(bool, clearOnLoad);
        // A comment line and an empty line come before the two entries, and only those two entries
        // are loaded.
        const QString path = writeSchedule(QStringLiteral("two.csv"),
                                           {"# holder,sample,...", "", "11,S011,first,,Cu-0011.dat,Cu,K",
                                            "12,S012,second,,Fe-0012.dat,Fe,K"});
        auto b = makeBody();
        fill(*b, {"P", "Q"});
        child<QCheckBox>(*b, "ClearOnLoad")->setChecked(clearOnLoad);
        // The same slot serves both dialogs: false makes scheduleFileSelected read the file, true
        // makes it write the list to it.
        b->setSavingSchedule(false);
        b->scheduleFileSelected(path);
        if (clearOnLoad) {
            QCOMPARE(names(b->schedule()), QStringList({"11", "12"}));
            // With Clear on Load the old entries go to the buffer, as Clear would put them, rather
            // than being dropped.
            QCOMPARE(names(b->cutBufferEntries()), QStringList({"Q", "P"}));
        } else {
            QCOMPARE(names(b->schedule()), QStringList({"P", "Q", "11", "12"}));
            QVERIFY(b->cutBufferEntries().isEmpty());
        }
        QVERIFY(listShownInOrder(*b));
        // After a successful load the file field shows the path that was read.
        QCOMPARE(child<QLineEdit>(*b, "ScheduleFile")->text(), path);
        QCOMPARE(b->schedule().last()->ui.TargetElm->text(), QStringLiteral("Fe"));
        // Loaded entries are wired like new ones.
        QTest::mouseClick(b->schedule().last()->ui.Cut, Qt::LeftButton);
        // Cutting the loaded entry 12 leaves 11 at the bottom, which shows loaded entries get the
        // same button wiring as new ones.
        QCOMPARE(names(b->schedule()).last(), QStringLiteral("11"));
    }

    void unreadableScheduleClearsNothing()
    {
        auto b = makeBody();
        fill(*b, {"P", "Q"});
        // Clear on Load is on by default, yet a failed read must leave the list and the buffer as
        // they were.
        QVERIFY(child<QCheckBox>(*b, "ClearOnLoad")->isChecked());
        b->setSavingSchedule(false);
        b->scheduleFileSelected(tmp.filePath(QStringLiteral("missing.csv")));
        QCOMPARE(names(b->schedule()), QStringList({"P", "Q"}));
        QVERIFY(b->cutBufferEntries().isEmpty());
        // The file field stays empty because nothing was read; the log names the missing file.
        QVERIFY(child<QLineEdit>(*b, "ScheduleFile")->text().isEmpty());
        QVERIFY2(logText(b->logArea()).contains("missing.csv"), qPrintable(logText(b->logArea())));
    }

    void saveSchedule()
    {
        auto b = makeBody();
        fill(*b, {"P", "Q", "R"});
        b->setSavingSchedule(true);
        const QString path = tmp.filePath(QStringLiteral("saved.csv"));
        b->scheduleFileSelected(path);
        QCOMPARE(child<QLineEdit>(*b, "ScheduleFile")->text(), path);
        QFile f(path);
        QVERIFY(f.open(QIODevice::ReadOnly | QIODevice::Text));
        // trimmed drops the final newline, so splitting gives one line for each entry: 3 here, not
        // 4.
        const QList<QByteArray> lines = f.readAll().trimmed().split('\n');
        QCOMPARE(lines.size(), 3);
        // The first field of a saved line is the holder number, and R, the third entry, is written
        // last.
        QVERIFY2(lines.at(2).startsWith("R,"), lines.at(2).constData());

        // Loading it back into an emptied list gives the same entries.
        child<QCheckBox>(*b, "ClearOnLoad")->setChecked(true);
        b->setSavingSchedule(false);
        b->scheduleFileSelected(path);
        QCOMPARE(names(b->schedule()), QStringList({"P", "Q", "R"}));
        QCOMPARE(b->schedule().at(1)->toFieldList(), b->cutBufferEntries().at(1)->toFieldList());
    }

    void failedSaveIsShown()
    {
        auto b = makeBody();
        fill(*b, {"P"});
        b->setSavingSchedule(true);
        // A directory cannot be replaced by a schedule file.
        b->scheduleFileSelected(tmp.path());
        QVERIFY2(logText(b->logArea()).contains(tmp.path()), qPrintable(logText(b->logArea())));
        QMessageBox *box = nullptr;
        // Searches the top-level widgets, taking the last visible QMessageBox among them.
        for (QWidget *w : QApplication::topLevelWidgets()) {
            if (auto *m = qobject_cast<QMessageBox *>(w); m && m->isVisible())
                box = m;
        }
        QVERIFY2(box, "a warning box is shown");
        QVERIFY(!box->isModal());
        QVERIFY(child<QLineEdit>(*b, "ScheduleFile")->text().isEmpty());
        // Closed so that later tests that look for visible message boxes, such as
        // confirmStartIfAsked, do not find this one.
        box->close();
    }

    // A holder text starting with "#" is saved, but reading skips the line:
    // the save says so, naming the entry.
    void hashHolderWarnsOnSave()
    {
        auto b = makeBody();
        // The second entry's holder starts with "#"; the log must name entry 2 alone.
        fill(*b, {"P", "#3", "R"});
        b->setSavingSchedule(true);
        const QString path = tmp.filePath(QStringLiteral("hash.csv"));
        b->scheduleFileSelected(path);
        const QString log = logText(b->logArea());
        QVERIFY2(log.contains(QStringLiteral("Entry 2: its Holder No. starts with \"#\"")), qPrintable(log));
        QVERIFY2(!log.contains(QStringLiteral("Entry 1:")) && !log.contains(QStringLiteral("Entry 3:")),
                 qPrintable(log));
        QFile f(path);
        QVERIFY(f.open(QIODevice::ReadOnly));
        // Three newlines mean all three entries were written, the "#" line included.
        QCOMPARE(f.readAll().count('\n'), 3);
    }

    // A block file whose unit line is not 0 to 3 is refused: the entry keeps
    // its rows and the log names the file and line.
    void badUnitBlockFileRefused()
    {
        auto b = makeBody();
        fill(*b, {"P"});
        const QString path = tmp.filePath(QStringLiteral("unit9.prm"));
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        // The unit line is the second line of the file, so the log must name the file followed by
        // :2.
        f.write("N 1\nU 9\nB 0 8700 10 1\nB 1 8800 0 0\n");
        f.close();
        ScheduleEdit *e = b->schedule().at(0);
        const QStringList before = e->toFieldList();
        // With savingBlockFile false, blockFileSelected reads the file instead of writing it.
        e->savingBlockFile = false;
        e->blockFileSelected(path);
        QStringList after = e->toFieldList();
        // Field 14 holds the block file name, which the entry takes even though the file is
        // refused; every other field must be unchanged.
        after[14] = before.at(14);   // the file name is taken
        QCOMPARE(after, before);
        QVERIFY2(logText(b->logArea()).contains(path + QStringLiteral(":2")), qPrintable(logText(b->logArea())));
    }

    void latin1ScheduleIsLogged()
    {
        auto b = makeBody();
        const QString path = tmp.filePath(QStringLiteral("old-latin1.csv"));
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        // Byte 0xE9 on its own is not valid UTF-8, so the reader falls back to Latin-1, where that
        // byte is é, and says so in the log.
        f.write("1,S1,Caf\xe9,r,d,Cu,K\n");
        f.close();
        b->setSavingSchedule(false);
        b->scheduleFileSelected(path);
        QCOMPARE(b->schedule().size(), 1);
        QCOMPARE(b->schedule().at(0)->ui.Comment->text(), QString::fromUtf8("Caf\u00e9"));
        QVERIFY2(logText(b->logArea()).contains(QStringLiteral("read as Latin-1")), qPrintable(logText(b->logArea())));
    }

    // The running entry comes into view by scrolling up or down only: the
    // columns that identify it stay where they are.
    void runningEntryScrollsVerticallyOnly()
    {
        auto b = makeBody();
        QStringList holders;
        // Thirty entries in a 700 by 500 window need both scroll bars.
        for (int i = 0; i < 30; ++i)
            holders << QString::number(i + 1);
        fill(*b, holders);
        b->resize(700, 500);
        b->show();
        QVERIFY(QTest::qWaitForWindowExposed(b.get()));
        auto *scroll = child<QScrollArea>(*b, "MainScroll");
        // The scroll ranges are set only once the layout has run after show(), so the test polls
        // until the horizontal range exists.
        QTRY_VERIFY(scroll->horizontalScrollBar()->maximum() > 0);
        scroll->horizontalScrollBar()->setValue(0);
        // The argument is a 0-based index: 25 is the 26th entry, well below the visible part.
        b->noticedExecuting(25);
        QCOMPARE(scroll->horizontalScrollBar()->value(), 0);
        QVERIFY(scroll->verticalScrollBar()->value() > 0);
        // The entry's rectangle in viewport coordinates must lie between the top and the bottom of
        // the viewport.
        const QRect r(b->schedule().at(25)->mapTo(scroll->viewport(), QPoint(0, 0)), b->schedule().at(25)->size());
        QVERIFY2(r.top() >= 0 && r.bottom() <= scroll->viewport()->height(), "the entry is in view");
        // Going back to index 0 scrolls back to the top, with the horizontal bar still at 0.
        b->noticedExecuting(0);
        QCOMPARE(scroll->verticalScrollBar()->value(), 0);
        QCOMPARE(scroll->horizontalScrollBar()->value(), 0);
    }

    // A folder that cannot be written, with a schedule file in it that can:
    // the save falls back to writing the file in place.
    void saveIntoReadOnlyFolder()
    {
        // root ignores the folder's permissions, so the folder would not be read-only.
        if (::geteuid() == 0)
            QSKIP("running as root: folder permissions do not hold back root");
        QTemporaryDir folder;
        const QString path = folder.filePath(QStringLiteral("ro.csv"));
        {
            QFile f(path);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write("OLD\n");
        }
        // The owner can still list and enter the folder but cannot create or remove files in it;
        // ro.csv itself keeps its write permission.
        QVERIFY(QFile::setPermissions(folder.path(), QFileDevice::ReadOwner | QFileDevice::ExeOwner));
        auto b = makeBody();
        fill(*b, {"P"});
        b->setSavingSchedule(true);
        b->scheduleFileSelected(path);
        // Write permission comes back before any check, so a failing check cannot leave a folder
        // that QTemporaryDir is unable to remove.
        QFile::setPermissions(folder.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        QCOMPARE(child<QLineEdit>(*b, "ScheduleFile")->text(), path);
        QFile f(path);
        QVERIFY(f.open(QIODevice::ReadOnly));
        // The old content OLD is gone and the saved entry P is written in its place.
        QVERIFY(f.readAll().startsWith("P,"));
    }

    // Check lists what it finds; a double-click shows the entry's box with it.
    void checkShowsFindings()
    {
        auto b = makeBody();
        fill(*b, {"P", "Q", "R"});
        // The third entry gets the first entry's data file, so two entries would write the same
        // file.
        b->schedule().at(2)->ui.DataFile->setText(b->schedule().at(0)->ui.DataFile->text());
        QTest::mouseClick(child<QPushButton>(*b, "Check"), Qt::LeftButton);
        CheckView *view = b->checkView();
        QVERIFY(view->isVisible());
        bool duplicate = false;
        // The finding's position is the 0-based index of the later of the two writers.
        for (const Finding &f : view->findings())
            duplicate = duplicate || (f.kind == Finding::DuplicateDataFile && f.position == 2);
        QVERIFY2(duplicate, "the second writer of a data file is found");
        // Activating a finding opens the error box of the entry at that position.
        emit view->findingActivated(2);
        QMessageBox *box = b->schedule().at(2)->errorsBox();
        QVERIFY(box->isVisible());
        QVERIFY2(!box->text().isEmpty() && box->text() != QStringLiteral("No. Erros"), qPrintable(box->text()));
        // Both are hidden so that later tests that search for visible windows do not meet them.
        box->hide();
        view->hide();
    }

    // The plan window follows the schedule: an entry unticked leaves it.
    void planWindowFollowsTheSchedule()
    {
        auto b = makeBody();
        fill(*b, {"1", "2", "3"});
        QTest::mouseClick(child<QPushButton>(*b, "Plan"), Qt::LeftButton);
        PlanWindow *plan = b->planWindow();
        QVERIFY(plan->isVisible());
        QCOMPARE(plan->plan().entries.size(), 3);
        QCOMPARE(plan->planModel()->rowCount(), 3);
        // Unticking Exec removes the entry from the plan; the plan rebuilds after the change has
        // been handled, so the test polls.
        b->schedule().at(1)->ui.Exec->setChecked(false);
        QTRY_COMPARE(plan->plan().entries.size(), 2);
        plan->hide();
    }

    // The suggested order accepted in the plan window reorders the list;
    // Undo brings the old order back. The entries themselves never change.
    void suggestedOrderAcceptedAndUndone()
    {
        auto b = makeBody();
        QList<QStringList> fields;
        // Alternating elements: the accepted order 1, 3, 2, 4 checked below puts the two Cu
        // entries together and then the two Zn entries.
        const QStringList elements = {"Cu", "Zn", "Cu", "Zn"};
        for (int i = 0; i < elements.size(); ++i) {
            ScheduleEntry e;
            QStringList errors, warnings;
            e.fromFieldList({QString::number(i + 1), "S" + QString::number(i + 1), "c", "",
                             elements.at(i) + QString::number(i + 1) + ".dat", elements.at(i), "K", "-", "-", "-",
                             "Quick", "Trans", "Standard", "XAFS", "MyBlock.prm", "300", "1", "eV"},
                            errors, warnings);
            fields << e.toFieldList();
        }
        // Appended through field lists, the way history entries arrive, rather than by clicking.
        b->appendFieldLists(fields);
        QList<QStringList> before;
        for (ScheduleEdit *e : b->schedule())
            before << e->toFieldList();
        b->showPlan();
        PlanWindow *w = b->planWindow();
        QCOMPARE(w->plan().entries.size(), 4);
        // The suggestion is shown first for comparison; Accept applies it.
        QTest::mouseClick(w->ui.suggestB, Qt::LeftButton);
        QVERIFY(w->ui.compareG->isVisible());
        QVERIFY(w->suggestion().changes());
        QCOMPARE(w->ui.compareT->item(1, 0)->text(), QStringLiteral("9"));
        QCOMPARE(w->ui.compareT->item(1, 1)->text(), QStringLiteral("5"));
        QTest::mouseClick(w->ui.acceptB, Qt::LeftButton);
        QStringList holders;
        for (ScheduleEdit *e : b->schedule())
            holders << e->ui.HolderNo->text();
        QCOMPARE(holders, QStringList({"1", "3", "2", "4"}));
        QVERIFY(listShownInOrder(*b));
        for (int i = 0; i < 4; ++i)
            QCOMPARE(b->schedule().at(i)->toFieldList(), before.at(w->suggestion().order.at(i)));
        // The plan follows the reordered list after its update, so the test polls until entry 1 is
        // at position 1.
        QTRY_COMPARE(w->plan().entries.at(1).position, 1);
        QVERIFY(w->ui.undoB->isVisible());

        // Undo restores the old order of the same entries, and the Undo button hides once used.
        QTest::mouseClick(w->ui.undoB, Qt::LeftButton);
        for (int i = 0; i < 4; ++i)
            QCOMPARE(b->schedule().at(i)->toFieldList(), before.at(i));
        QVERIFY(listShownInOrder(*b));
        QVERIFY(!w->ui.undoB->isVisible());
        w->hide();
    }

    // "Load as schedule" of the History window appends through the field list.
    void historyEntriesAppend()
    {
        auto b = makeBody();
        fill(*b, {"P"});
        ScheduleEntry fe;
        QStringList errors, warnings;
        // Seven fields only; fromFieldList fills the remaining fields of the entry.
        fe.fromFieldList({"7", "S7", "c", "", "Fe-7.dat", "Fe", "K"}, errors, warnings);
        // The same entry is appended twice, so the list takes duplicates.
        b->appendFieldLists({fe.toFieldList(), fe.toFieldList()});
        QCOMPARE(b->schedule().size(), 3);
        QCOMPARE(b->schedule().at(1)->toFieldList(), fe.toFieldList());
        QCOMPARE(b->schedule().at(2)->ui.No->text(), QStringLiteral("3"));
    }

    void checkReportsEntriesWithErrors()
    {
        auto b = makeBody();
        // Entries 2 and 4 get empty holders; entry 2 also loses its sample ID, and entry 4 gets a
        // target element the check rejects.
        fill(*b, {"P", "", "R", ""});
        b->schedule().at(1)->ui.SampleId->clear();
        b->schedule().at(3)->ui.TargetElm->setText(QStringLiteral("Xx"));
        // A distinct value set beforehand makes it visible if the check writes it.
        units().setD(1.2345);
        const QStringList before = b->schedule().at(1)->toFieldList();
        QTest::mouseClick(child<QPushButton>(*b, "Check"), Qt::LeftButton);
        const QString log = logText(b->logArea());
        // The log numbers entries from 1.
        QVERIFY2(log.contains("2 entries with errors: 2, 4"), qPrintable(log));
        QVERIFY2(log.contains("Holder No. or Sample ID must be specified."), qPrintable(log));
        QVERIFY2(log.contains("Target Element must be specified."), qPrintable(log));
        // Checking changes neither the entries nor the lattice spacing; it
        // marks the E. buttons of the entries with errors.
        QCOMPARE(b->schedule().at(1)->toFieldList(), before);
        QCOMPARE(units().d, 1.2345);
        const QString errorStyle = QStringLiteral("background-color: rgb(255, 192, 192);");
        // Entries with errors get this background on their E. button, and entries without errors
        // get no style.
        QCOMPARE(b->schedule().at(1)->ui.Errors->styleSheet(), errorStyle);
        QVERIFY(!b->schedule().at(1)->shownErrors().isEmpty());
        QCOMPARE(b->schedule().at(3)->ui.Errors->styleSheet(), errorStyle);
        QCOMPARE(b->schedule().at(0)->ui.Errors->styleSheet(), QString());

        b->schedule().at(1)->ui.HolderNo->setText(QStringLiteral("Q"));
        b->schedule().at(3)->ui.TargetElm->setText(QStringLiteral("Cu"));
        b->schedule().at(3)->ui.HolderNo->setText(QStringLiteral("S"));
        // Each its own data file, or the check finds the second writer.
        for (int i = 0; i < 4; ++i)
            b->schedule().at(i)->ui.DataFile->setText(QStringLiteral("Cu-%1.dat").arg(i + 1));
        // Calling the slot directly gives the same check as the button.
        b->checkSchedule();
        QVERIFY2(logText(b->logArea()).contains("no errors in 4 entries"), qPrintable(logText(b->logArea())));
        // A clean check also clears the errors and styles left by the previous one.
        QVERIFY2(b->schedule().at(1)->shownErrors().isEmpty(), qPrintable(b->schedule().at(1)->shownErrors().join('|')));
        QCOMPARE(b->schedule().at(1)->ui.Errors->styleSheet(), QString());
        QVERIFY2(b->schedule().at(3)->shownErrors().isEmpty(), qPrintable(b->schedule().at(3)->shownErrors().join('|')));
        QCOMPARE(b->schedule().at(3)->ui.Errors->styleSheet(), QString());
    }

    // The schedule dialog says what it is for.
    void scheduleDialogTitles()
    {
        auto b = makeBody();
        // One dialog object serves both uses, and its title is set each time it opens.
        b->saveSchedule();
        QCOMPARE(b->scheduleFileDialog()->windowTitle(), QStringLiteral("Save Meas. Schedule"));
        b->loadSchedule();
        QCOMPARE(b->scheduleFileDialog()->windowTitle(), QStringLiteral("Select Meas. Schedule"));
        // Hidden so that it does not stay open into later tests.
        b->scheduleFileDialog()->hide();
    }

    // SIM_TIME_SCALE: the measurement program is a simulator at that scale.
    void simTimeScale_data()
    {
        QTest::addColumn<QString>("value");
        QTest::addColumn<double>("scale");
        // -1 stands for the real program; text that is not a number, and negative numbers, give -1
        // as well, while 0 and 1 are kept.
        QTest::addRow("absent: the real program") << QString() << -1.0;
        QTest::addRow("the demo's") << QStringLiteral("0.01") << 0.01;
        QTest::addRow("no waiting") << QStringLiteral("0") << 0.0;
        QTest::addRow("real time") << QStringLiteral("1") << 1.0;
        QTest::addRow("not a number") << QStringLiteral("fast") << -1.0;
        QTest::addRow("negative") << QStringLiteral("-2") << -1.0;
    }

    void simTimeScale()
    {
        QFETCH(QString, value);
        QFETCH(double, scale);
        // prepareApplication clears and rereads the configuration, so each row starts from the
        // example file plus its own override.
        QVERIFY(prepareApplication(value.isNull() ? QList<QStringList>{{"CONNECT_TO_STARS", "0"}}
                                                  : QList<QStringList>{{"CONNECT_TO_STARS", "0"},
                                                                       {"SIM_TIME_SCALE", value}}));
        // The scale is taken when the window is built, so the configuration must be in place
        // before makeBody.
        auto b = makeBody();
        QCOMPARE(b->simTimeScale(), scale);
        // Reloads the plain configuration for the tests that follow.
        QVERIFY(prepareApplication({{"CONNECT_TO_STARS", "0"}}));
    }

    // A run's texts never widen the window: at 1024 px everything fits and
    // the stage shows whole.
    void runTextsKeepTheWidth()
    {
        auto b = makeBody();
        fill(*b, {"1", "2"});
        b->resize(1024, 700);
        b->show();
        QVERIFY(QTest::qWaitForWindowExposed(b.get()));
        // The smallest size the layout asks for must fit 1024 px of width.
        QVERIFY2(b->minimumSizeHint().width() <= 1024, qPrintable(QString::number(b->minimumSizeHint().width())));
        // 768 px less a panel and a title bar.
        QVERIFY2(b->minimumSizeHint().height() <= 700, qPrintable(QString::number(b->minimumSizeHint().height())));
        // The width before the run texts are set, compared with the width after them.
        const int width = b->width();
        b->noticedExecuting(0);
        b->noticedCurrentExecStage(QStringLiteral("Move Mono. and S. Holder"));
        child<QLabel>(*b, "EstimatedEnd")->setText(QStringLiteral("End ~ 2026-12-16 18:45"));
        child<QLabel>(*b, "NextOperator")->setText(
                QStringLiteral("Operator needed ~ 18:45 at entry 12: Change the IC gases from He to N2"));
        // Several passes so that posted layout requests of nested layouts are handled before the
        // width is compared.
        for (int i = 0; i < 3; ++i)
            QCoreApplication::processEvents();
        QCOMPARE(b->width(), width);
        auto *stage = child<QLineEdit>(*b, "StageName");
        // The stage field, less a margin, must hold the full drawn width of its text.
        QVERIFY2(stage->width() - 8 >= stage->fontMetrics().horizontalAdvance(stage->text()),
                 qPrintable(QString::number(stage->width())));
    }

    // Done, running and failed rows keep their colours, and every text on
    // them, in fields in use or not, reads at 4.5:1 or more; the end row of
    // the blocks shows no points or step width of its own.
    void rowsInARunReadable()
    {
        auto b = makeBody();
        b->setSavingSchedule(false);
        // The example schedule gives rows with blocks from a file, with a standard, and in other
        // forms.
        b->scheduleFileSelected(QStringLiteral(PRAVIX_SOURCE_DIR "/examples/schedule.csv"));
        QVERIFY(b->schedule().size() >= 4);
        b->resize(1200, 700);
        b->show();
        QVERIFY(QTest::qWaitForWindowExposed(b.get()));
        // The second notice turns entry 1 into the done row and entry 2 into the running row; the
        // failure below makes entry 3 the failed row.
        b->noticedExecuting(0);
        b->noticedExecuting(1);
        emit b->session()->entryFailed(2, QStringLiteral("EvErrStartXAFSMeas: no beam"));
        QCOMPARE(b->schedule().at(0)->styleSheet(), rowStyle("rgb(176, 192, 192)"));
        QCOMPARE(b->schedule().at(1)->styleSheet(), rowStyle("rgb(211, 255, 241)"));
        QCOMPARE(b->schedule().at(2)->styleSheet(), rowStyle("rgb(255, 192, 192)"));
        for (int row = 0; row < 4; ++row) {
            ScheduleEdit *e = b->schedule().at(row);
            int texts = 0, disabled = 0;
            // Only line edits and labels with text that are visible inside the row are measured;
            // every other widget is skipped.
            for (QWidget *w : e->findChildren<QWidget *>()) {
                QString text;
                QRect where = w->rect();
                if (auto *edit = qobject_cast<QLineEdit *>(w))
                    text = edit->text();
                else if (auto *label = qobject_cast<QLabel *>(w))
                    text = label->text();
                else
                    continue;
                if (text.isEmpty() || !w->isVisibleTo(e))
                    continue;
                // Inside the frame of a field: the text and its background only.
                if (qobject_cast<QLineEdit *>(w))
                    where = w->rect().adjusted(3, 3, -3, -3);
                // grab() renders the widget alone, so the measurement sees only its text and its
                // background.
                const double c = textContrast(w->grab().toImage(), where);
                QVERIFY2(c >= 4.5, qPrintable(QStringLiteral("row %1, %2 \"%3\"%4: contrast %5")
                                                      .arg(row + 1)
                                                      .arg(w->objectName(), text,
                                                           w->isEnabled() ? QString() : QStringLiteral(" (not in use)"))
                                                      .arg(c, 0, 'f', 2)));
                ++texts;
                disabled += w->isEnabled() ? 0 : 1;
            }
            // More than ten measured texts show the loop really visited the row's fields.
            QVERIFY(texts > 10);
            // Entry 2 reads its blocks from a file and 1 has a standard's:
            // their block fields are not in use.
            QVERIFY(row > 1 || disabled > 0);
        }
        // Entry 2 (three blocks from a file): the end row's points and step are empty.
        const ScheduleEntry second = b->schedule().at(1)->entry();
        QCOMPARE(second.blocks, 3);
        QList<QLineEdit *> points;
        // Only Points fields visible in the row are counted: the three blocks and the end row.
        for (QLineEdit *edit : b->schedule().at(1)->findChildren<QLineEdit *>(QStringLiteral("Points"))) {
            if (edit->isVisibleTo(b->schedule().at(1)))
                points << edit;
        }
        QCOMPARE(points.size(), 4);
        QStringList shown;
        for (QLineEdit *edit : std::as_const(points))
            shown << edit->text();
        // Exactly one of the four is empty, and it is the end row's field, which is not in use.
        QVERIFY2(shown.count(QString()) == 1 && !points.last()->isEnabled(), qPrintable(shown.join('|')));
    }

    void runDisplay_data()
    {
        QTest::addColumn<QString>("currentNo");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<int>("coloured");
        QTest::addColumn<QString>("style");
        const QString grey = rowStyle("rgb(176, 192, 192)");
        const QString pink = rowStyle("rgb(255, 192, 192)");
        // currentNo, when set, overwrites the CurrentNo field before the run ends and so chooses
        // the row that gets the finish colour; coloured -1 matches no row. Example, edited to
        // another entry: 3 colours index 2 grey, while index 1 stays green.
        QTest::addRow("ok") << QString() << true << 1 << grey;
        QTest::addRow("error") << QString() << false << 1 << pink;
        QTest::addRow("edited to another entry") << "3" << true << 2 << grey;
        QTest::addRow("not a number") << "x" << false << -1 << QString();
        QTest::addRow("zero") << "0" << false << -1 << QString();
        QTest::addRow("beyond the list") << "4" << false << -1 << QString();
    }

    void runDisplay()
    {
        QFETCH(QString, currentNo);
        QFETCH(bool, ok);
        QFETCH(int, coloured);
        QFETCH(QString, style);
        const QString green = rowStyle("rgb(211, 255, 241)");
        auto b = makeBody();
        fill(*b, {"P", "Q", "R"});
        // A green row that was never running must lose its colour once entry 2 starts.
        b->schedule().at(0)->setStyleSheet(green);
        // The notice is 0-based; the field shows it from 1.
        b->noticedExecuting(1);
        QCOMPARE(child<QLineEdit>(*b, "CurrentNo")->text(), QStringLiteral("2"));
        QCOMPARE(b->schedule().at(0)->styleSheet(), QString());
        QCOMPARE(b->schedule().at(1)->styleSheet(), green);
        b->noticedCurrentExecStage(QStringLiteral("Selecting Edge"));
        QCOMPARE(child<QLineEdit>(*b, "StageName")->text(), QStringLiteral("Selecting Edge"));

        if (!currentNo.isNull())
            child<QLineEdit>(*b, "CurrentNo")->setText(currentNo);
        // The end of the run resets the field to "-".
        b->noticedExecFinished(ok);
        QCOMPARE(child<QLineEdit>(*b, "CurrentNo")->text(), QStringLiteral("-"));
        for (int i = 0; i < 3; i++) {
            // The chosen row gets the finish style, the running row 1 keeps green unless it is the
            // chosen one, and the others have no style.
            const QString want = i == coloured ? style : (i == 1 ? green : QString());
            QVERIFY2(b->schedule().at(i)->styleSheet() == want, qPrintable(QString::number(i)));
        }
        // Start clears every colour before the run begins.
        QTest::mouseClick(child<QPushButton>(*b, "Go"), Qt::LeftButton);
        for (ScheduleEdit *e : b->schedule())
            QVERIFY(e->styleSheet().isEmpty());
    }

    void failedEntryStaysPink()
    {
        const QString pink = rowStyle("rgb(255, 192, 192)");
        const QString grey = rowStyle("rgb(176, 192, 192)");
        auto b = makeBody();
        fill(*b, {"P", "Q", "R"});
        // Entry 1 starts running, fails, and the run moves on to entries 2 and 3.
        b->noticedExecuting(0);
        // Given up under SKIP_FAILED; the run goes on with the next entry.
        emit b->session()->entryFailed(0, QStringLiteral("EvErrStartXAFSMeas: no beam"));
        b->noticedExecuting(1);
        b->noticedExecuting(2);
        // The failed row stays pink with the reason in its tooltip even after two further entries
        // have started, while entry 2, done, turns grey without a tooltip.
        QCOMPARE(b->schedule().at(0)->styleSheet(), pink);
        QCOMPARE(b->schedule().at(0)->toolTip(), QStringLiteral("EvErrStartXAFSMeas: no beam"));
        QCOMPARE(b->schedule().at(1)->styleSheet(), grey);
        QVERIFY(b->schedule().at(1)->toolTip().isEmpty());
    }

    void resumeMode_data()
    {
        QTest::addColumn<QString>("radio");
        QTest::addColumn<int>("mode");
        QTest::addRow("here") << "ResumeFromHere" << int(Exec::FromHere);
        QTest::addRow("begin") << "ResumeFromInit" << int(Exec::FromInit);
        QTest::addRow("next") << "ResumeFromNext" << int(Exec::FromNext);
        // With no radio button checked, Resume falls back to FromHere.
        QTest::addRow("none checked") << QString() << int(Exec::FromHere);
    }

    void resumeMode()
    {
        QFETCH(QString, radio);
        QFETCH(int, mode);
        auto b = makeBody();
        if (radio.isEmpty()) {
            auto *next = child<QRadioButton>(*b, "ResumeFromNext");
            // An auto-exclusive radio button cannot be unchecked by setChecked(false), so
            // exclusivity is switched off first.
            next->setAutoExclusive(false);
            next->setChecked(false);
        } else {
            b->findChild<QRadioButton *>(radio)->setChecked(true);
        }
        // The spies record what the buttons ask of the run session; nothing runs in this test.
        QSignalSpy resume(b->session(), &RunSession::resumeExec);
        QSignalSpy stop(b->session(), &RunSession::stopExec);
        QTest::mouseClick(child<QPushButton>(*b, "Resume"), Qt::LeftButton);
        QTest::mouseClick(child<QPushButton>(*b, "Stop"), Qt::LeftButton);
        QCOMPARE(resume.size(), 1);
        QCOMPARE(int(resume.at(0).at(0).value<Exec::ResumeMode>()), mode);
        QCOMPARE(stop.size(), 1);
        // Stop carries true as its argument.
        QCOMPARE(stop.at(0).at(0).toBool(), true);
    }

    // ---- traffic of the measurement program ---------------------------------

    void targetEvents_data()
    {
        // Only events from exactly Zoltrec count: other senders, a different case, a channel such
        // as Zoltrec.remote, unknown names and lines without the leading underscore give nothing.
        // A moving flag is true only for the parameter 1; 10, yes and no parameter at all give
        // false.
        QTest::addColumn<QString>("line");
        QTest::addColumn<QStringList>("expected");
        QTest::addRow("changer moving") << "Zoltrec>Orvex _EvChangerMoving 1" << QStringList{"setSHolderIsMoving true"};
        QTest::addRow("changer stopped") << "Zoltrec>Orvex _EvChangerMoving 0" << QStringList{"setSHolderIsMoving false"};
        QTest::addRow("changer text") << "Zoltrec>Orvex _EvChangerMoving yes" << QStringList{"setSHolderIsMoving false"};
        QTest::addRow("changer no param") << "Zoltrec>Orvex _EvChangerMoving" << QStringList{"setSHolderIsMoving false"};
        QTest::addRow("mono moving") << "Zoltrec>Orvex _EvMovingCurTh 1" << QStringList{"setMainThIsMoving true"};
        QTest::addRow("mono 10") << "Zoltrec>Orvex _EvMovingCurTh 10" << QStringList{"setMainThIsMoving false"};
        QTest::addRow("start") << "Zoltrec>Orvex _EvStartMeas" << QStringList{"setInXafsMeas true"};
        QTest::addRow("start quick") << "Zoltrec>Orvex _EvStartQMeas" << QStringList{"setInXafsMeas true"};
        QTest::addRow("end") << "Zoltrec>Orvex _EvEndMeas" << QStringList{"setInXafsMeas false"};
        QTest::addRow("end quick") << "Zoltrec>Orvex _EvEndQMeas" << QStringList{"setInXafsMeas false"};
        QTest::addRow("dark") << "Zoltrec>Orvex _EvEndDarkMeas" << QStringList{"setInDarkMeas false"};
        QTest::addRow("err start") << "Zoltrec>Orvex _EvErrStartXAFSMeas no beam  now"
                                   << QStringList{"setErrStartingXAFSMeas true [ no beam  now]"};
        QTest::addRow("err remote") << "Zoltrec>Orvex _EvErrRemote bad" << QStringList{"setErrRemote true [ bad]"};
        QTest::addRow("err changer") << "Zoltrec>Orvex _EvErrChangerMove stuck"
                                     << QStringList{"setErrSHolderMove true [ stuck]"};
        QTest::addRow("disconnected") << "Zoltrec>Orvex _Disconnected" << QStringList{"setTargetIsReady false"};
        QTest::addRow("connected") << "Zoltrec>Orvex _Connected" << QStringList{"setTargetIsReady true"};
        QTest::addRow("other node") << "Other>Orvex _EvEndMeas" << QStringList{};
        QTest::addRow("target channel") << "Zoltrec.remote>Orvex _EvEndMeas" << QStringList{};
        QTest::addRow("other case") << "zoltrec>Orvex _EvEndMeas" << QStringList{};
        QTest::addRow("unknown event") << "Zoltrec>Orvex _EvSomething 1" << QStringList{};
        QTest::addRow("not an event") << "Zoltrec>Orvex EvEndMeas" << QStringList{};
    }

    void targetEvents()
    {
        QFETCH(QString, line);
        QFETCH(QStringList, expected);
        auto b = makeBody();
        QStringList got;
        // Each flag by the name of the executor's setter it reaches; the
        // error flags carry the event's text.
        const QMap<ExecFlag, const char *> setters = {
            {ExecFlag::TargetReady, "setTargetIsReady"},
            {ExecFlag::SHolderMoving, "setSHolderIsMoving"},
            {ExecFlag::MainThMoving, "setMainThIsMoving"},
            {ExecFlag::DarkMeasuring, "setInDarkMeas"},
            {ExecFlag::InXAFSMeas, "setInXafsMeas"},
            {ExecFlag::ErrStartingXafsMeas, "setErrStartingXAFSMeas"},
            {ExecFlag::ErrRemote, "setErrRemote"},
            {ExecFlag::ErrSHolderMove, "setErrSHolderMove"},
        };
        // The lambda records each flag under the name of its setter; got and setters live until
        // the end of the test, so capturing them by reference is enough.
        connect(b->targetLink(), &TargetLink::flagEvent, this,
                [&got, &setters](ExecFlag flag, bool f, const QString &text) {
                    // Only the three error flags add their text, which keeps the space after the
                    // event name and any doubled spaces, as the expected rows show.
                    const bool error = flag == ExecFlag::ErrStartingXafsMeas || flag == ExecFlag::ErrRemote
                            || flag == ExecFlag::ErrSHolderMove;
                    QString line = QStringLiteral("%1 %2").arg(setters.value(flag, "?"), f ? "true" : "false");
                    if (error)
                        line += QStringLiteral(" [%1]").arg(text);
                    got << line;
                });

        AMsg m;
        QVERIFY(m.parse(line));
        // Gives the message the id the client holds for its name, as a received line would have.
        m.id = b->stars()->msgId(m.msg);
        // Events go to the target link and everything else to the session, as the client routes
        // them.
        if (m.type == Event)
            b->targetLink()->anyEvent(m);
        else
            b->session()->anyAsk(m);
        QCOMPARE(got, expected);
    }

    void answers_data()
    {
        QTest::addColumn<QString>("line");
        QTest::addColumn<QList<int>>("blockNums");
        QTest::addColumn<int>("targetFound");
        // @GetBlockNum is taken from any sender; text, a number too large for the count, and a
        // missing value all give 0. @listnodes reports the target once for each exact Zoltrec in
        // the list, so Zoltrec twice gives two findings, while Zoltrec.remote and zoltrec give
        // none.
        QTest::addRow("block count") << "System>Orvex @GetBlockNum 5" << QList<int>{5} << 0;
        QTest::addRow("block count from anyone") << "Other>Orvex @GetBlockNum 3 x" << QList<int>{3} << 0;
        QTest::addRow("block count text") << "Zoltrec>Orvex @GetBlockNum five" << QList<int>{0} << 0;
        QTest::addRow("block count too big") << "Zoltrec>Orvex @GetBlockNum 99999999999" << QList<int>{0} << 0;
        QTest::addRow("block count missing") << "Zoltrec>Orvex @GetBlockNum" << QList<int>{0} << 0;
        QTest::addRow("nodes with target twice") << "System>Orvex @listnodes Orvex Zoltrec Other Zoltrec"
                                                 << QList<int>{} << 2;
        QTest::addRow("nodes without target") << "System>Orvex @listnodes Orvex Zoltrec.remote zoltrec"
                                              << QList<int>{} << 0;
        QTest::addRow("other answer") << "Zoltrec>Orvex @Hello 4" << QList<int>{} << 0;
    }

    void answers()
    {
        QFETCH(QString, line);
        QFETCH(QList<int>, blockNums);
        QFETCH(int, targetFound);
        auto b = makeBody();
        QSignalSpy blocks(b->targetLink(), &TargetLink::setReceivedBlockNum);
        QSignalSpy flags(b->targetLink(), &TargetLink::flagEvent);
        QSignalSpy sent(b->stars(), &Stars::sendingAskToStars);
        AMsg m;
        QVERIFY(m.parse(line));
        m.id = b->stars()->msgId(m.msg);
        b->targetLink()->anyAns(m);
        QList<int> gotBlocks;
        for (const QList<QVariant> &args : blocks)
            gotBlocks << args.at(0).toInt();
        QCOMPARE(gotBlocks, blockNums);
        int ready = 0;
        for (const QList<QVariant> &args : flags)
            ready += args.at(0).value<ExecFlag>() == ExecFlag::TargetReady && args.at(1).toBool() ? 1 : 0;
        QCOMPARE(ready, targetFound);
        // Each finding sends RemoteOn and the configured target line.
        QCOMPARE(sent.size(), 2 * targetFound);
    }

    void startUpLines()
    {
        auto b = makeBody();
        QSignalSpy sent(b->stars(), &Stars::sendingAskToStars);
        // Called in this order, as the client's connection would make them ready: first the
        // server, then the target.
        b->session()->starsIsReady();
        b->session()->targetIsReady();
        QStringList lines;
        for (const QList<QVariant> &args : sent)
            lines << args.at(0).toString();
        // Not logged in, so each send is refused and reports the line it would write.
        const QString refused = QStringLiteral("Stars is not ready (%1)");
        // The five start-up lines in the order they are sent, each one wrapped in the refusal
        // text.
        QCOMPARE(lines, QStringList({refused.arg("Orvex>System listnodes"), refused.arg("Orvex>System flgon Zoltrec"),
                                     refused.arg("Orvex>System  flgon Zoltrec"),
                                     refused.arg("Orvex>Zoltrec.remote RemoteOn"),
                                     refused.arg("Orvex>Zoltrec.remote  SetMeasDarkTime 10")}));
    }

    void quotedStartUpLine()
    {
        // One more target line, its node name quoted.
        config().set(QStringLiteral("INIT_CMDS_ON_CONNECTED_TO_TARGET"), QStringLiteral("Node B"),
                     QStringLiteral("\"Node B\" SetMode 2"));
        auto b = makeBody();
        // The plain configuration comes back right after the window is built, so the third line
        // shows the window kept what it read when it was made.
        QVERIFY(prepareApplication({{"CONNECT_TO_STARS", "0"}}));
        QSignalSpy sent(b->stars(), &Stars::sendingAskToStars);
        b->session()->targetIsReady();
        QCOMPARE(sent.size(), 3);
        // The quotes are gone and the node name keeps its space.
        QCOMPARE(sent.at(2).at(0).toString(), QStringLiteral("Stars is not ready (Orvex>Node B  SetMode 2)"));
    }

    void unknownCommandIsAnswered()
    {
        auto b = makeBody();
        QSignalSpy answered(b->stars(), &Stars::sendingAnsToStars);
        AMsg m;
        QVERIFY(m.parse(QStringLiteral("Zoltrec>Orvex DoSomething 1 2")));
        m.id = b->stars()->msgId(m.msg);
        // The unknown command goes to the session as a received ask would.
        b->session()->anyAsk(m);
        QCOMPARE(answered.size(), 1);
        // The answer goes back to the sender with its command name prefixed by @ and the error
        // text.
        QCOMPARE(answered.at(0).at(0).toString(),
                 QStringLiteral("Stars is not ready (Orvex>Zoltrec @DoSomething Er: Unknown Command)"));
        QVERIFY2(logText(b->logArea()).contains(": **** Er: DoSomething"), qPrintable(logText(b->logArea())));
    }

    // Not a check: with PRAVIX_SCREENSHOT set to a file name, saves a picture
    // of the main window with the example schedule (or PRAVIX_SCREENSHOT_SCHEDULE) loaded.
    void screenshot()
    {
        const QString out = qEnvironmentVariable("PRAVIX_SCREENSHOT");
        if (out.isEmpty())
            QSKIP("set PRAVIX_SCREENSHOT to a file name to take a screenshot");
        // A history of its own, so that the picture shows no message about
        // the test folder's database.
        QVERIFY(prepareApplication({{"CONNECT_TO_STARS", "0"}, {"HISTORY_DB", tmp.filePath("shot.sqlite")}}));
        // The scope guard reloads the plain configuration however the test leaves, a failing
        // QVERIFY included.
        const auto restore = qScopeGuard([] { prepareApplication({{"CONNECT_TO_STARS", "0"}}); });
        auto b = makeBody();
        // The laptop screen the window must fit.
        b->resize(1366, 740);
        // Clear on Load off keeps the empty new list from sending anything to the cut buffer.
        child<QCheckBox>(*b, "ClearOnLoad")->setChecked(false);
        b->setSavingSchedule(false);
        b->scheduleFileSelected(qEnvironmentVariable("PRAVIX_SCREENSHOT_SCHEDULE",
                                                     QStringLiteral(PRAVIX_SOURCE_DIR "/examples/schedule.csv")));
        QVERIFY(!b->schedule().isEmpty());
        b->show();
        QVERIFY(QTest::qWaitForWindowExposed(b.get()));
        // 256 colours keep the README's pictures small.
        const auto small = [](QWidget *w) {
            // Indexed8 allows at most 256 colours; threshold dithering converts without adding
            // noise patterns.
            return w->grab().toImage().convertToFormat(QImage::Format_Indexed8, Qt::ThresholdDither);
        };
        QVERIFY(small(b.get()).save(out));
        // With PRAVIX_SCREENSHOT_PLAN, the plan window of the same schedule, 1280 px wide.
        const QString plan = qEnvironmentVariable("PRAVIX_SCREENSHOT_PLAN");
        if (!plan.isEmpty()) {
            b->showPlan();
            PlanWindow *w = b->planWindow();
            w->resize(1280, 760);
            QVERIFY(QTest::qWaitForWindowExposed(w));
            QVERIFY(small(w).save(plan));
        }
    }

    // Start while the client is not logged in asks first; No starts nothing.
    // The counter is empty before a run and cleared when a schedule is loaded.
    void startWithoutConnectionAsks()
    {
        auto b = makeBody();
        auto *progress = child<QProgressBar>(*b, "RunProgress");
        QVERIFY(!progress->isTextVisible());
        b->setSavingSchedule(false);
        b->scheduleFileSelected(QStringLiteral(PRAVIX_SOURCE_DIR "/examples/schedule.csv"));
        // The entry count, used below for the progress text.
        const int entries = int(b->entryList()->size());
        QVERIFY(entries > 0);
        // The check's own question comes first when it finds errors here.
        auto go = [&b] {
            QTest::mouseClick(child<QPushButton>(*b, "Go"), Qt::LeftButton);
            // Answers Yes when the check's question appears, so that the connection question below
            // is reached.
            confirmStartIfAsked(b.get());
        };
        go();
        auto *box = b->findChild<QMessageBox *>(QStringLiteral("StartWithoutConnection"));
        QVERIFY(box && box->isVisible());
        QCOMPARE(box->text(), QStringLiteral("Not connected to the STARS server. Start anyway?"));
        // No leaves nothing running and the counter hidden.
        box->button(QMessageBox::No)->click();
        QVERIFY(!b->runWatch()->isRunning());
        QVERIFY(!progress->isTextVisible());

        go();
        QVERIFY(box->isVisible());
        // Yes starts the run without a connection: the counter shows 0 done out of all the
        // entries.
        box->button(QMessageBox::Yes)->click();
        QVERIFY(b->runWatch()->isRunning());
        QVERIFY(progress->isTextVisible());
        QCOMPARE(progress->text(), QStringLiteral("0 / %1").arg(entries));
        // The end with its full year, ISO style.
        QTRY_VERIFY(QRegularExpression(QStringLiteral("^End ~ \\d{4}-\\d{2}-\\d{2} \\d{2}:\\d{2}$"))
                            .match(child<QLabel>(*b, "EstimatedEnd")->text())
                            .hasMatch());
        // A wait that begins now (once the set-up prompts are answered) says
        // at once that it cannot end.
        QTRY_VERIFY_WITH_TIMEOUT(!b->prompter()->openPrompts().isEmpty(), 10000);
        for (Prompt *p : b->prompter()->openPrompts())
            QTest::mouseClick(p->findChild<QPushButton *>(QStringLiteral("PromptOk")), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(b->execCtrl()->form().StatusMsg->text().contains(
                                         QStringLiteral("Not connected to the STARS server.")),
                                 10000);
        QVERIFY(logText(b->logArea()).contains(QStringLiteral("a wait for the measurement program begins, but: Not "
                                                              "connected to the STARS server.")));
        // Stops the run before the window goes; reloading the schedule afterwards hides the
        // counter.
        b->stopMeas();
        QTRY_VERIFY(!b->runWatch()->isRunning());
        b->scheduleFileSelected(QStringLiteral(PRAVIX_SOURCE_DIR "/examples/schedule.csv"));
        QVERIFY(!progress->isTextVisible());
    }

    // The question on closing during a run: Enter, the key that answers
    // prompts all night, and Escape keep the run.
    void closingDuringRunKeepsItByDefault_data()
    {
        QTest::addColumn<int>("key");
        QTest::addRow("Enter") << int(Qt::Key_Return);
        QTest::addRow("Escape") << int(Qt::Key_Escape);
    }

    void closingDuringRunKeepsItByDefault()
    {
        QFETCH(int, key);
        auto b = makeBody();
        b->show();
        b->setSavingSchedule(false);
        b->scheduleFileSelected(QStringLiteral(PRAVIX_SOURCE_DIR "/examples/schedule.csv"));
        QTest::mouseClick(child<QPushButton>(*b, "Go"), Qt::LeftButton);
        confirmStartIfAsked(b.get());
        auto *start = b->findChild<QMessageBox *>(QStringLiteral("StartWithoutConnection"));
        QVERIFY(start && start->isVisible());
        start->button(QMessageBox::Yes)->click();
        QVERIFY(b->runWatch()->isRunning());

        QSignalSpy closed(b.get(), &Body::closed);
        // close() returns false while the question is open: the window stays until it is answered.
        QVERIFY(!b->close());
        auto *box = b->findChild<QMessageBox *>(QStringLiteral("QuitDuringRun"));
        QVERIFY(box && box->isVisible());
        // No is the default button, so Enter keeps the run; Escape keeps it as well.
        QCOMPARE(box->defaultButton(), box->button(QMessageBox::No));
        QTest::keyClick(box, Qt::Key(key));
        QTRY_VERIFY(!box->isVisible());
        QVERIFY(b->isVisible());
        QVERIFY(b->runWatch()->isRunning());
        QCOMPARE(closed.size(), 0);
        b->stopMeas();
        QTRY_VERIFY(!b->runWatch()->isRunning());
    }

    // A minimised prompter comes back with every PromptOverdue, and a click
    // on the yellow note on the running entry's row opens it.
    void prompterComesBack()
    {
        auto b = makeBody();
        b->show();
        b->setSavingSchedule(false);
        b->scheduleFileSelected(QStringLiteral(PRAVIX_SOURCE_DIR "/examples/schedule.csv"));
        QVERIFY(!b->schedule().isEmpty());
        // Marks entry 1 as the running one, so its row is where the operator note appears.
        b->entryList()->setCurrent(0);
        Prompter *p = b->prompter();
        // Adding a prompt shows the prompter.
        p->addPrompt(QStringLiteral("Change the gases"), ChangeICGases);
        QVERIFY(p->isVisible());

        p->showMinimized();
        QVERIFY(p->isMinimized());
        // The overdue signal restores the minimised prompter without a click.
        emit b->session()->promptsOverdue();
        QVERIFY2(!p->isMinimized(), "PromptOverdue restores the prompter");
        QVERIFY(p->isVisible());

        p->showMinimized();
        auto *note = b->schedule().at(0)->findChild<QLabel *>(QStringLiteral("OperatorNote"));
        QVERIFY(note && note->isVisible());
        QVERIFY2(note->text().startsWith(QStringLiteral("Waiting for the operator")), qPrintable(note->text()));
        QTest::mouseClick(note, Qt::LeftButton);
        QVERIFY2(!p->isMinimized(), "a click on the note restores the prompter");
        p->hide();
        // A click on the note also shows a prompter that was hidden rather than minimised.
        QTest::mouseClick(note, Qt::LeftButton);
        QVERIFY(p->isVisible());
        // Answering every open prompt lets the prompter hide itself.
        for (Prompt *open : p->openPrompts())
            QTest::mouseClick(open->findChild<QPushButton *>(QStringLiteral("PromptOk")), Qt::LeftButton);
        QTRY_VERIFY(!p->isVisible());
    }

    // Every line of the log also goes to the day's file in LOG_DIR.
    void logWrittenToLogDir()
    {
        const QString logDir = tmp.filePath(QStringLiteral("daylog"));
        QVERIFY(prepareApplication({{"CONNECT_TO_STARS", "0"}, {"LOG_DIR", logDir}}));
        const auto restore = qScopeGuard([] { prepareApplication({{"CONNECT_TO_STARS", "0"}}); });
        auto b = makeBody();
        // Writing to LOG_DIR does not depend on the log window's IsWriteTo box, which is off.
        QVERIFY(!b->logArea()->findChild<QCheckBox *>(QStringLiteral("IsWriteTo"))->isChecked());
        b->checkSchedule();
        // The day's file is named by the current date as yyMMdd.
        const QString name = QStringLiteral("log-%1.dat").arg(QDate::currentDate().toString(QStringLiteral("yyMMdd")));
        QFile f(QDir(logDir).filePath(name));
        QVERIFY2(f.open(QIODevice::ReadOnly), qPrintable(f.fileName()));
        const QString text = QString::fromUtf8(f.readAll());
        // A check of the empty list writes its line into the day's file.
        QVERIFY2(text.contains(QStringLiteral(": Check: no errors in 0 entries\n")), qPrintable(text));
    }

    // Closing with edits not saved asks Save / Discard / Cancel.
    void unsavedEditsAsk_data()
    {
        QTest::addColumn<int>("answer");
        QTest::addRow("cancel") << int(QMessageBox::Cancel);
        QTest::addRow("discard") << int(QMessageBox::Discard);
        QTest::addRow("save") << int(QMessageBox::Save);
    }

    void unsavedEditsAsk()
    {
        QFETCH(int, answer);
        auto b = makeBody();
        b->show();
        QVERIFY(!b->hasUnsavedEdits());
        // A new entry counts as an unsaved edit.
        b->newAtBottom();
        QVERIFY(b->hasUnsavedEdits());
        QTemporaryDir dir;
        const QString file = dir.filePath(QStringLiteral("saved.csv"));
        // The file field gives Save a place to write to.
        child<QLineEdit>(*b, "ScheduleFile")->setText(file);
        QSignalSpy closed(b.get(), &Body::closed);
        QVERIFY(!b->close());
        auto *box = b->findChild<QMessageBox *>(QStringLiteral("UnsavedSchedule"));
        QVERIFY(box && box->isVisible());
        // The answer is clicked on the question that close() opened.
        box->button(QMessageBox::StandardButton(answer))->click();
        if (answer == QMessageBox::Cancel) {
            QTest::qWait(50);   // proves that Cancel leaves the window open
            QCOMPARE(closed.size(), 0);
            QVERIFY(b->isVisible());
            return;
        }
        QTRY_COMPARE(closed.size(), 1);
        // Only Save writes the file; Discard closes without writing it.
        QCOMPARE(QFileInfo::exists(file), answer == QMessageBox::Save);
    }

    // Closing asks only when the list differs from what was loaded or
    // saved: the rows a run reads from an entry's block file are not edits.
    void unsavedEditsOnlyWhenEdited_data()
    {
        QTest::addColumn<QString>("change");
        QTest::addColumn<bool>("asks");
        QTest::addRow("loaded, untouched") << "none" << false;
        QTest::addRow("blocks read from the block file by the run") << "block file" << false;
        QTest::addRow("blocks read from the block file, then a comment edited") << "block file and comment" << true;
        QTest::addRow("comment edited") << "comment" << true;
        QTest::addRow("comment edited, then saved") << "comment and save" << false;
    }

    void unsavedEditsOnlyWhenEdited()
    {
        QFETCH(QString, change);
        QFETCH(bool, asks);
        // Entry 1 names a block file whose blocks are not the ones written here.
        const QString file = tmp.filePath(QStringLiteral("blockfile-%1.csv").arg(QTest::currentDataTag()).replace(' ', '-'));
        QFile csv(file);
        QVERIFY(csv.open(QIODevice::WriteOnly));
        // Entry 1 takes its blocks from fe-k-kev.prm but carries other blocks in the line itself;
        // entry 2 uses a standard.
        csv.write("1,B01,from a file,,b01.dat,Fe,K,-,-,-,Step,Trans,Def. File,XAFS," PRAVIX_SOURCE_DIR
                  "/examples/blocks/fe-k-kev.prm,1,2,keV,6.9,20,0.01,7.1,50,0.002\n"
                  "2,B02,standard,,b02.dat,Cu,K,-,-,-,Quick,Trans,Standard,XAFS,,20,1,eV\n");
        csv.close();
        auto b = makeBody();
        b->setSavingSchedule(false);
        b->scheduleFileSelected(file);
        QCOMPARE(b->entryList()->size(), 2);
        b->show();
        QVERIFY(!b->hasUnsavedEdits());
        // The store's id of the first entry, used to change that entry the way the executor does.
        const ScheduleStore::Id id = b->entryList()->idAt(0);
        if (change.startsWith(QLatin1String("block file"))) {
            // What the executor does as the entry starts.
            ScheduleEntry v;
            QVERIFY(b->scheduleStore().get(id, v));
            const QStringList before = v.toFieldList();
            // Reads the block file into the entry, replacing the blocks from the schedule line.
            QCOMPARE(loadBlockFile(v, v.blockDefFile), BlockFileRead::Loaded);
            QVERIFY2(v.toFieldList() != before, "the fixture's blocks must differ from the file's");
            b->scheduleStore().set(id, v);
            // The signal makes the row take the stored entry, as happens when a run starts it.
            emit b->session()->entryLoaded(id);
            QCOMPARE(b->schedule().at(0)->entry().toFieldList(), v.toFieldList());
        }
        if (change.contains(QLatin1String("comment")))
            b->schedule().at(0)->ui.Comment->setText(QStringLiteral("edited"));
        if (change.endsWith(QLatin1String("save"))) {
            b->setSavingSchedule(true);
            // Saving makes the current list the saved state again.
            b->scheduleFileSelected(file);
        }
        QCOMPARE(b->hasUnsavedEdits(), asks);
        QSignalSpy closed(b.get(), &Body::closed);
        // close() succeeds only when there is nothing to ask; otherwise the question stays open
        // and closed is not emitted.
        QCOMPARE(b->close(), !asks);
        auto *box = b->findChild<QMessageBox *>(QStringLiteral("UnsavedSchedule"));
        QCOMPARE(box && box->isVisible(), asks);
        QCOMPARE(closed.size(), asks ? 0 : 1);
    }

    void closeEmitsClosed()
    {
        auto b = makeBody();
        b->show();
        // An open log window does not keep the main window from closing.
        b->logArea()->show();
        QSignalSpy closed(b.get(), &Body::closed);
        QVERIFY(b->close());
        QCOMPARE(closed.size(), 1);
        // The window can go now: the executor's thread has already stopped.
        b.reset();
    }
};

// QTEST_MAIN gives a full QApplication, which widgets need.
QTEST_MAIN(tst_Body)
#include "tst_body.moc"
