#include "logarea.h"

#include <QDir>
#include <QFile>
#include <QTextCursor>

LogArea::LogArea(QWidget *parent, int maxLines)
    : QFrame(parent)
{
    ui.setupUi(this);
    // Every line ends with a line break, so the document always carries one
    // empty block after the last line; allow for it in the block limit.
    ui.LogDisp->document()->setMaximumBlockCount(maxLines > 0 ? maxLines + 1 : 0);
    const QString name = QStringLiteral("log-%1.dat")
            .arg(QDateTime::currentDateTime().toString(QStringLiteral("yyMMdd-hhmmss")));
    ui.LogFileName->setText(QDir::current().absoluteFilePath(name));
}

QDateTime LogArea::now() const
{
    return QDateTime::currentDateTime();
}

void LogArea::log(const QString &message, const QColor &color)
{
    const QString line = now().toString(QStringLiteral("yy/MM/dd hh:mm:ss.zzz: ")) + message;
    ui.LogDisp->setTextColor(color);
    ui.LogDisp->insertPlainText(line + QLatin1Char('\n'));
    if (ui.KeepAtEnd->isChecked())
        ui.LogDisp->moveCursor(QTextCursor::End);
    if (ui.IsWriteTo->isChecked()) {
        // Opened per line, so a new name takes effect at once and others may
        // read or move the file between lines.
        QFile file(ui.LogFileName->text());
        if (!file.fileName().isEmpty() && file.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Text)) {
            file.write((line + QLatin1Char('\n')).toUtf8());
            file.close();
        }
    }
}

void LogArea::vlog(const QString &message, const QColor &color)
{
    if (ui.Verbose->isChecked())
        log(message, color);
}
