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
    const QString stamp = now().toString(QStringLiteral("yy/MM/dd hh:mm:ss.zzz: "));
    const QString line = stamp + message;
    showLine(line, color);
    if (!ui.IsWriteTo->isChecked())
        return;
    QString error;
    if (writeToFile(line, &error)) {
        writeFailed = false;
    } else if (!writeFailed) {
        writeFailed = true;
        showLine(stamp + tr("Cannot write the log file [%1] (%2); lines are shown here only until it can be "
                        "written again.").arg(ui.LogFileName->text(), error),
             Qt::red);
    }
}

void LogArea::showLine(const QString &line, const QColor &color)
{
    ui.LogDisp->setTextColor(color);
    ui.LogDisp->insertPlainText(line + QLatin1Char('\n'));
    if (ui.KeepAtEnd->isChecked())
        ui.LogDisp->moveCursor(QTextCursor::End);
}

bool LogArea::writeToFile(const QString &line, QString *error)
{
    // Opened per line, so a new name takes effect at once and others may
    // read or move the file between lines.
    QFile file(ui.LogFileName->text());
    if (file.fileName().isEmpty()) {
        *error = tr("no file name");
        return false;
    }
    if (!file.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Text)) {
        *error = file.errorString();
        return false;
    }
    const QByteArray bytes = (line + QLatin1Char('\n')).toUtf8();
    // A full disk shows only when the buffer goes out.
    if (file.write(bytes) != bytes.size() || !file.flush()) {
        *error = file.errorString();
        return false;
    }
    return true;
}

void LogArea::vlog(const QString &message, const QColor &color)
{
    if (ui.Verbose->isChecked())
        log(message, color);
}
