#include "config.h"
#include "optiontables.h"
#include "startup.h"
#include "xraydb.h"

#include <QApplication>
#include <QTimer>
#include <QTranslator>
#include <QWidget>

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QTranslator translator;
    startUp(app, translator, app.arguments());

    // PRAVIX_XRAY_RESOURCE exists for the start-up tests only.
    xrayDataBase().load(qEnvironmentVariable("PRAVIX_XRAY_RESOURCE", QStringLiteral(":XrayDataBase2.txt")));
    readOptionTables();

    QWidget window;
    window.setWindowTitle(QStringLiteral("Pravix"));
    window.resize(640, 400);
    window.show();
    // Start-up tests and benchmarks close the window once the loop runs.
    if (qEnvironmentVariableIsSet("PRAVIX_CLOSE_AFTER_START"))
        QTimer::singleShot(0, &window, &QWidget::close);
    return app.exec();
}
