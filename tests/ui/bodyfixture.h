#pragma once

#include "config.h"
#include "optiontables.h"
#include "scheduleedit.h"
#include "xraydb.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QMessageBox>
#include <QStandardPaths>
#include <QLabel>
#include <QString>
#include <QStringList>
#include <QPlainTextEdit>
#include <QWidget>

// What the start sequence does before the main window exists: the example
// configuration (with the given overrides), the option tables and the X-ray
// table. The working directory stays the source tree while the file is read,
// so that its relative INCLUDE is found.
inline bool prepareApplication(const QList<QStringList> &overrides = {})
{
    // The run record goes to the test folder of the user's data, not the real one.
    QStandardPaths::setTestModeEnabled(true);
    const QString oldDir = QDir::currentPath();
    QDir::setCurrent(QStringLiteral(PRAVIX_SOURCE_DIR));
    config().clear();
    const bool read = config().readFile(QStringLiteral(PRAVIX_SOURCE_DIR "/examples/config.cfg"));
    QDir::setCurrent(oldDir);
    for (const QStringList &o : overrides)
        config().set(o.value(0), o.value(1), o.value(2, o.value(1)));
    readOptionTables();
    return read && xrayDataBase().tryLoad(QStringLiteral(":XrayDataBase2.txt"));
}

// The text of the log window.
inline QString logText(QWidget *logArea)
{
    auto *disp = logArea->findChild<QPlainTextEdit *>(QStringLiteral("LogDisp"));
    return disp ? disp->toPlainText() : QString();
}

// The No labels of a list of entries, in order.
inline QStringList numbersOf(const QList<ScheduleEdit *> &list)
{
    QStringList n;
    for (ScheduleEdit *e : list)
        n << e->ui.No->text();
    return n;
}

// Start with the schedule's check errors accepted, as an operator who
// answers "Yes" to the question.
inline bool confirmStartIfAsked(QWidget *body)
{
    for (QWidget *w : QApplication::topLevelWidgets()) {
        if (w->objectName() == QLatin1String("StartAnyway") && w->isVisible()) {
            auto *box = qobject_cast<QMessageBox *>(w);
            if (!box)
                return false;
            box->button(QMessageBox::Yes)->click();
            return true;
        }
    }
    Q_UNUSED(body)
    return false;
}
