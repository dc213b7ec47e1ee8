#include "logarea.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QScrollBar>
#include <QTextCharFormat>
#include <QTextCursor>

namespace {

const QString dayFilePattern = QStringLiteral("^log-(\\d{6})\\.dat$");

} // namespace

LogArea::LogArea(QWidget *parent, int maxLines)
    : QFrame(parent)
{
    ui.setupUi(this);
    // Every line ends with a line break, so the document always carries one
    // empty block after the last line; allow for it in the block limit.
    ui.LogDisp->document()->setMaximumBlockCount(maxLines > 0 ? maxLines + 1 : 0);
    ui.LogDisp->setUndoRedoEnabled(false);
    const QString name = QStringLiteral("log-%1.dat")
            .arg(QDateTime::currentDateTime().toString(QStringLiteral("yyMMdd-hhmmss")));
    ui.LogFileName->setText(QDir::current().absoluteFilePath(name));
}

QDateTime LogArea::now() const
{
    return QDateTime::currentDateTime();
}

QString LogArea::cutLine(const QString &line, int maxChars)
{
    if (line.size() <= maxChars)
        return line;
    int keep = maxChars - 1;
    // Never half of a surrogate pair.
    if (keep > 0 && line.at(keep - 1).isHighSurrogate())
        --keep;
    return line.left(keep) + QChar(0x2026);
}

void LogArea::setLogDir(const QString &dir, int days)
{
    dayDir = dir;
    keepDays = days;
    clearedOn = QDate();
    dayWriteFailed = false;
}

QString LogArea::dayFile(const QDate &day) const
{
    if (dayDir.isEmpty())
        return QString();
    return QDir(dayDir).absoluteFilePath(QStringLiteral("log-%1.dat").arg(day.toString(QStringLiteral("yyMMdd"))));
}

void LogArea::log(const QString &message, const QColor &color)
{
    const QDateTime at = now();
    const QString stamp = at.toString(QStringLiteral("yy/MM/dd hh:mm:ss.zzz: "));
    // Cut before anything else is made of it: a huge text costs no more than a short one.
    const QString line = stamp + cutLine(message, MaxWrittenChars);
    showLine(line, color);
    writeDayFile(stamp, line, at.date());
    if (!ui.IsWriteTo->isChecked())
        return;
    QString error;
    if (appendTo(ui.LogFileName->text(), line, &error)) {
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
    QTextCharFormat format;
    format.setForeground(color);
    // New lines always go at the end, wherever the operator put the cursor;
    // a cursor of our own leaves the operator's cursor and selection alone.
    QTextCursor end(ui.LogDisp->document());
    end.movePosition(QTextCursor::End);
    end.insertText(cutLine(line, MaxShownChars) + QLatin1Char('\n'), format);
    if (ui.KeepAtEnd->isChecked()) {
        QScrollBar *bar = ui.LogDisp->verticalScrollBar();
        bar->setValue(bar->maximum());
    }
}

void LogArea::writeDayFile(const QString &stamp, const QString &line, const QDate &day)
{
    if (dayDir.isEmpty())
        return;
    if (clearedOn != day) {
        clearedOn = day;
        QDir().mkpath(dayDir);
        removeOldDayFiles(day);
    }
    QString error;
    if (appendTo(dayFile(day), line, &error)) {
        dayWriteFailed = false;
    } else if (!dayWriteFailed) {
        dayWriteFailed = true;
        showLine(stamp + tr("Cannot write the day's log file [%1] (%2).").arg(dayFile(day), error),
                 Qt::red);
    }
}

void LogArea::removeOldDayFiles(const QDate &today)
{
    if (keepDays <= 0)
        return;
    static const QRegularExpression pattern(dayFilePattern);
    const QDate oldest = today.addDays(-keepDays);
    const QFileInfoList files = QDir(dayDir).entryInfoList({QStringLiteral("log-*.dat")}, QDir::Files | QDir::NoSymLinks);
    for (const QFileInfo &f : files) {
        const QRegularExpressionMatch m = pattern.match(f.fileName());
        if (!m.hasMatch())
            continue;
        // yyMMdd: the century of today.
        QDate day = QDate::fromString(m.captured(1), QStringLiteral("yyMMdd"));
        if (!day.isValid())
            continue;
        day = day.addYears((today.year() / 100) * 100 - (day.year() / 100) * 100);
        if (day > today)
            day = day.addYears(-100);
        if (day < oldest)
            QFile::remove(f.absoluteFilePath());
    }
}

bool LogArea::appendTo(const QString &path, const QString &line, QString *error)
{
    // Opened per line, so a new name takes effect at once and others may
    // read or move the file between lines.
    QFile file(path);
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
