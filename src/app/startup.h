#pragma once

#include <QString>
#include <QStringList>

class QCoreApplication;
class QTranslator;

// The configuration file the command line asks for: "config.cfg", else -c,
// else -config (exact, case-sensitive keys).
QString configFilePath();

// The first half of start-up: records the command line, reads the
// configuration file and installs the translation unless -e is given.
void startUp(QCoreApplication &app, QTranslator &translator, const QStringList &args);
