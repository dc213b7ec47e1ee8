#pragma once

#include <QStringList>

class QCoreApplication;
class QTranslator;
class QWidget;

// The first half of start-up: records the command line, reads the
// configuration file and, unless -e is given, installs the interface's
// Japanese catalogue and Qt's own (for file dialogs and message boxes).
// False when the configuration file could not be read.
bool startUp(QCoreApplication &app, QTranslator &translator, QTranslator &qtTranslator,
             const QStringList &args);

// SIGTERM and SIGINT close window as its close button would, on the GUI
// thread, so that its normal close path runs (the window stays the one to end
// the program). The handlers live as long as the window.
void closeOnTerminationSignals(QWidget *window);
