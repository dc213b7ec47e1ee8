/*
 * Records the command line, reads the configuration file it names, and installs the Japanese
 * catalogue unless -e was given.
 */
#include "startup.h"
#include "appdebug.h"
#include "config.h"

#include <QCoreApplication>
#include <QTranslator>

QString configFilePath()
{
    // -config is read after -c, so with both it wins; with neither, config.cfg in the working
    // directory.
    QString path = QStringLiteral("config.cfg");
    if (config().hasExact(QStringLiteral("-c")))
        path = config().exactValue(QStringLiteral("-c"));
    if (config().hasExact(QStringLiteral("-config")))
        path = config().exactValue(QStringLiteral("-config"));
    return path;
}

void startUp(QCoreApplication &app, QTranslator &translator, const QStringList &args)
{
    config().readArgs(args);
    config().readFile(configFilePath());
    if (!config().hasExact(QStringLiteral("-e"))) {
        if (translator.load(QStringLiteral(":Pravix_ja_JP"), QCoreApplication::applicationDirPath()))
            app.installTranslator(&translator);
    }
}
