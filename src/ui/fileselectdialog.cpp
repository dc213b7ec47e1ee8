/*
 * A file dialog that picks one existing file with the built-in, non-native widget. Its start
 * directory always goes through expandedDir.
 */
#include "fileselectdialog.h"

#include <QDir>

FileSelectDialog::FileSelectDialog(QWidget *parent)
    : QFileDialog(parent, QString(), QString(), QString())
{
    // The built-in dialog behaves the same on every desktop and stays non-modal.
    setOption(QFileDialog::DontUseNativeDialog, true);
    setNameFilters({QStringLiteral("any (*)")});
    setAcceptMode(QFileDialog::AcceptOpen);
    setFileMode(QFileDialog::ExistingFile);
    setDir(QString());
}

QString FileSelectDialog::expandedDir(const QString &path)
{
    if (path.isEmpty())
        return QDir::homePath();
    QString p = path;
    // Every "~" is replaced, not only a leading one, so "~/data" becomes the home path followed by
    // "/data".
    return p.replace(QLatin1Char('~'), QDir::homePath());
}

void FileSelectDialog::setDir(const QString &path)
{
    setDirectory(expandedDir(path));
}
