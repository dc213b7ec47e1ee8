#pragma once

#include <QStringList>

#include <functional>

class QCoreApplication;
class QTranslator;
class QObject;

// The first half of start-up: records the command line, reads the
// configuration file and, unless -e is given, installs the interface's
// Japanese catalogue and Qt's own (for file dialogs and message boxes).
// False when the configuration file could not be read.
bool startUp(QCoreApplication &app, QTranslator &translator, QTranslator &qtTranslator,
             const QStringList &args);

// SIGTERM, SIGINT and SIGHUP (unless ignored, as under nohup) run action on context's thread, through the event loop,
// so that the program's normal close path runs (the main window's close, or a
// headless tool's stop). The handlers live as long as context.
void onTerminationSignals(QObject *context, std::function<void()> action);
