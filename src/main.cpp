#include "body.h"
#include "buildcommit.h"
#include "cli.h"
#include "config.h"
#include "logarea.h"
#include "optiontables.h"
#include "pravixversion.h"
#include "servecli.h"
#include "startup.h"
#include "xraydb.h"

#include <QApplication>
#include <QFileInfo>
#include <QTimer>
#include <QTranslator>

#include <cstdio>
#include <cstring>
#include <memory>

namespace {

// The log's line on where the configuration came from.
QString configurationFound()
{
    ConfigSource source = ConfigSource::None;
    const QString path = QFileInfo(configFilePath(&source)).absoluteFilePath();
    switch (source) {
    case ConfigSource::Named:
        return QCoreApplication::translate("Startup", "Configuration %1 (named on the command line)").arg(path);
    case ConfigSource::WorkingDir:
        return QCoreApplication::translate("Startup", "Configuration %1 (in the working directory)").arg(path);
    case ConfigSource::UserDir:
        return QCoreApplication::translate("Startup", "Configuration %1 (the user's)").arg(path);
    case ConfigSource::SystemDir:
        return QCoreApplication::translate("Startup", "Configuration %1 (the computer's)").arg(path);
    case ConfigSource::None:
        break;
    }
    return QCoreApplication::translate("Startup", "No configuration found; looked at %1")
            .arg(configSearchPath().join(QStringLiteral(", ")));
}

} // namespace

int main(int argc, char **argv)
{
    // The data folder (the run record's default place) is named after the
    // application: fixed here, so that a renamed binary keeps its history.
    QCoreApplication::setApplicationName(QStringLiteral("pravix"));
    // The version and the commit this program was built from, whatever
    // else is on the command line: nothing is read or started for it.
    for (int i = 1; i < argc; ++i) {
        if (argv[i] && std::strcmp(argv[i], "--version") == 0) {
            std::printf("pravix %s (commit %s)\n", PRAVIX_VERSION, pravixCommit());
            return 0;
        }
    }
    // The command-line tools decide before any application object exists:
    // they run without a display.
    if (isServeCommand(argc, argv))
        return runServe(argc, argv);
    if (isToolCommand(argc, argv))
        return runTool(argc, argv);

    QApplication app(argc, argv);
    QTranslator translator;
    QTranslator qtTranslator;
    startUp(app, translator, qtTranslator, app.arguments());

    // PRAVIX_XRAY_RESOURCE exists for the start-up tests only.
    // A missing table ends the process with exit code 1.
    xrayDataBase().load(qEnvironmentVariable("PRAVIX_XRAY_RESOURCE", QStringLiteral(":XrayDataBase2.txt")));
    readOptionTables();

    auto body = std::make_unique<Body>();
    body->logArea()->log(configurationFound());
    body->show();
    // A run an earlier Pravix left unfinished is offered for resuming.
    body->offerResume();
    // Closing the main window closes every other window, which ends the loop;
    // the explicit quit makes sure a window left hidden-but-open cannot keep
    // the program alive.
    QObject::connect(body.get(), &Body::closed, &app, &QApplication::closeAllWindows);
    QObject::connect(body.get(), &Body::closed, &app, &QCoreApplication::quit, Qt::QueuedConnection);
    // A termination signal asks nothing: a run ends "interrupted".
    onTerminationSignals(body.get(), [window = body.get()] { window->closeNow(); });
    // Start-up tests and benchmarks close the window once the loop runs; with
    // the value "windows" the log, cut-buffer and prompt windows are open then.
    if (qEnvironmentVariableIsSet("PRAVIX_CLOSE_AFTER_START")) {
        if (qEnvironmentVariable("PRAVIX_CLOSE_AFTER_START") == QLatin1String("windows")) {
            body->logArea()->show();
            body->cutBufferWindow()->show();
            body->prompter()->addPrompt(QStringLiteral("start-up test"), ChangeICGases);
        }
        QTimer::singleShot(0, body.get(), &QWidget::close);
    }
    const int code = app.exec();
    body.reset();
    return code;
}
