#include "body.h"
#include "bodyfixture.h"
#include "datacheckview.h"
#include "logarea.h"
#include "muplotwindow.h"
#include "planwindow.h"
#include "screenfit.h"
#include "synthmu.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>
#include <QTranslator>

namespace {

// The screen this run of the test has: PRAVIX_TEST_SCREEN as WIDTHxHEIGHT.
QSize testScreenSize()
{
    const QStringList wh = qEnvironmentVariable("PRAVIX_TEST_SCREEN", QStringLiteral("1024x768")).split(QLatin1Char('x'));
    return QSize(wh.value(0).toInt(), wh.value(1).toInt());
}

QString describe(const QRect &r)
{
    return QStringLiteral("%1,%2 %3x%4").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height());
}

} // namespace

// Every window opens inside the screen's available area, whatever size its
// form asks for, and content wider than the screen scrolls.
class tst_ScreenFit : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QVERIFY(prepareApplication({{"CONNECT_TO_STARS", "0"}, {"HISTORY_DB", tmp.filePath("h.sqlite")}}));
        QCOMPARE(QGuiApplication::primaryScreen()->geometry().size(), testScreenSize());
    }

    void fitRect_data()
    {
        QTest::addColumn<QRect>("wanted");
        QTest::addColumn<QMargins>("frame");
        QTest::addColumn<QSize>("minimum");
        QTest::addColumn<QRect>("fitted");
        const QMargins none;
        const QMargins titleBar(2, 30, 2, 2);
        // The area: a 1024 × 768 screen less a 32 px panel at its top.
        QTest::addRow("fits as it is") << QRect(100, 100, 800, 600) << none << QSize() << QRect(100, 100, 800, 600);
        QTest::addRow("too wide: shrunk and moved in")
                << QRect(0, 0, 1200, 720) << none << QSize() << QRect(0, 32, 1024, 720);
        QTest::addRow("too wide and tall, with a frame")
                << QRect(0, 0, 1280, 900) << titleBar << QSize() << QRect(2, 62, 1020, 704);
        QTest::addRow("off the right and bottom edges")
                << QRect(600, 500, 900, 420) << none << QSize() << QRect(124, 348, 900, 420);
        QTest::addRow("left of the screen") << QRect(-50, 40, 300, 200) << none << QSize() << QRect(0, 40, 300, 200);
        QTest::addRow("minimum kept where it fits")
                << QRect(0, 40, 200, 100) << none << QSize(300, 150) << QRect(0, 40, 300, 150);
        QTest::addRow("minimum larger than the area: the area")
                << QRect(0, 40, 1500, 500) << none << QSize(1400, 100) << QRect(0, 40, 1024, 500);
    }

    void fitRect()
    {
        QFETCH(QRect, wanted);
        QFETCH(QMargins, frame);
        QFETCH(QSize, minimum);
        QFETCH(QRect, fitted);
        QCOMPARE(::fitRect(wanted, QRect(0, 32, 1024, 736), frame, minimum), fitted);
    }

    // The main window with the example schedule, and the windows it opens,
    // in English and in Japanese.
    void windowsOpenInside_data()
    {
        QTest::addColumn<bool>("japanese");
        QTest::addRow("English") << false;
        QTest::addRow("Japanese") << true;
    }

    void windowsOpenInside()
    {
        QFETCH(bool, japanese);
        QTranslator catalogue;
        if (japanese) {
            QVERIFY(catalogue.load(QStringLiteral(":Pravix_ja_JP")));
            QCoreApplication::installTranslator(&catalogue);
        }
        const auto untranslate = qScopeGuard([&catalogue] { QCoreApplication::removeTranslator(&catalogue); });

        Body b;
        b.setSavingSchedule(false);
        b.scheduleFileSelected(QStringLiteral(PRAVIX_SOURCE_DIR "/examples/schedule.csv"));
        QVERIFY(!b.schedule().isEmpty());
        b.show();
        QVERIFY(QTest::qWaitForWindowExposed(&b));
        b.showPlan();
        b.showHistory();
        b.logArea()->show();
        b.cutBufferWindow()->show();
        b.findChild<QPushButton *>(QStringLiteral("Spectrum"))->click();

        const QRect available = QGuiApplication::primaryScreen()->availableGeometry();
        QStringList names;
        for (QWidget *w : QApplication::topLevelWidgets()) {
            if (!w->isVisible())
                continue;
            QVERIFY(QTest::qWaitForWindowExposed(w));
            names << w->objectName();
            QVERIFY2(available.contains(w->frameGeometry()),
                     qPrintable(QStringLiteral("%1 (%2) at %3 is not inside %4")
                                        .arg(w->objectName(), w->windowTitle(), describe(w->frameGeometry()),
                                             describe(available))));
            // A window that fits only by being cut would show less than its
            // least: the layout's least size must fit too, so that wider
            // content scrolls instead.
            const QSize least = w->minimumSizeHint().expandedTo(w->minimumSize());
            QVERIFY2(least.width() <= available.width() && least.height() <= available.height(),
                     qPrintable(QStringLiteral("%1 needs at least %2x%3")
                                        .arg(w->objectName())
                                        .arg(least.width())
                                        .arg(least.height())));
        }
        for (const char *name : {"Body", "PlanWindow", "Spectrum"})
            QVERIFY2(names.contains(QLatin1String(name)), qPrintable(names.join(QLatin1Char(' '))));
    }

    // A window moved partly off the screen comes back onto it when shown again.
    void shownAgainOnScreen()
    {
        SpectrumWindow w;
        const QRect available = QGuiApplication::primaryScreen()->availableGeometry();
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        w.hide();
        w.move(available.right() - 100, available.bottom() - 50);
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        QVERIFY2(available.contains(w.frameGeometry()), qPrintable(describe(w.frameGeometry())));
    }

    // With PRAVIX_SCREENSHOT_DIR, pictures of the whole screen to look at:
    // the main window with the example schedule, then the Spectrum window.
    // Under Xvfb: QT_QPA_PLATFORM=xcb xvfb-run -s "-screen 0 1024x768x24".
    void screenshots()
    {
        const QString dir = qEnvironmentVariable("PRAVIX_SCREENSHOT_DIR");
        if (dir.isEmpty())
            QSKIP("set PRAVIX_SCREENSHOT_DIR to a folder to take pictures of the screen");
        QTranslator catalogue;
        if (qEnvironmentVariableIsSet("PRAVIX_SCREENSHOT_JAPANESE") && catalogue.load(QStringLiteral(":Pravix_ja_JP")))
            QCoreApplication::installTranslator(&catalogue);
        const auto untranslate = qScopeGuard([&catalogue] { QCoreApplication::removeTranslator(&catalogue); });
        Body b;
        b.setSavingSchedule(false);
        b.scheduleFileSelected(QStringLiteral(PRAVIX_SOURCE_DIR "/examples/schedule.csv"));
        b.show();
        QVERIFY(QTest::qWaitForWindowExposed(&b));
        // The first entry done, the second running.
        b.noticedExecuting(0);
        b.noticedExecuting(1);
        QTest::qWait(500);   // lets the window manager, if any, draw its frames
        QScreen *screen = QGuiApplication::primaryScreen();
        QVERIFY(screen->grabWindow(0).save(QDir(dir).filePath(QStringLiteral("main.png"))));
        // The entries' right ends: the scan and block columns.
        auto *entries = b.findChild<QScrollArea *>(QStringLiteral("MainScroll"));
        entries->horizontalScrollBar()->setValue(entries->horizontalScrollBar()->maximum());
        QTest::qWait(200);   // as above
        QVERIFY(screen->grabWindow(0).save(QDir(dir).filePath(QStringLiteral("main-right.png"))));

        synth::Shape glitchy;
        glitchy.glitchAt = {8800, 8900, 9200, 9300, 9400};
        glitchy.dropFrom = 9500;
        glitchy.dropTo = 9600;
        const synth::Spectrum sp = synth::make(glitchy);
        QualityResult r = analyseSpectrum(sp.energy, sp.i0, sp.i1, sp.time, 8979, MeasureMode::Transmission,
                                          QualityThresholds(), QStringLiteral("Cu K"));
        r.path = QStringLiteral("/home/beamline/data/2026-12-17/Cu-0001.dat");
        SpectrumWindow w;
        w.showResult(r, QStringLiteral("1: Cu-0001.dat"));
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        QTest::qWait(500);   // as above
        QVERIFY(screen->grabWindow(0).save(QDir(dir).filePath(QStringLiteral("spectrum.png"))));
    }

private:
    QTemporaryDir tmp;
};

int main(int argc, char **argv)
{
    // The offscreen platform with one screen of the size asked for.
    QTemporaryDir dir;
    const QSize size = testScreenSize();
    const QString config = dir.filePath(QStringLiteral("screens.json"));
    QFile f(config);
    if (!f.open(QIODevice::WriteOnly))
        return 2;
    f.write(QStringLiteral(R"({"screens": [{"name": "test", "x": 0, "y": 0, "width": %1, "height": %2,
                                           "logicalDpi": 96, "logicalBaseDpi": 96, "dpr": 1}]})")
                    .arg(size.width())
                    .arg(size.height())
                    .toUtf8());
    f.close();
    // A real display (xcb under Xvfb, for the screenshots) keeps its own screen.
    if (qEnvironmentVariable("QT_QPA_PLATFORM", QStringLiteral("offscreen")).startsWith(QLatin1String("offscreen")))
        qputenv("QT_QPA_PLATFORM", QFile::encodeName(QStringLiteral("offscreen:configfile=") + config));
    QApplication app(argc, argv);
    tst_ScreenFit t;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&t, argc, argv);
}

#include "tst_screenfit.moc"
