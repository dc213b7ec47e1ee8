#pragma once

#include <QFileDialog>

// A file dialog that opens in a directory where "~" stands for the home directory.
class FileSelectDialog : public QFileDialog
{
    Q_OBJECT
public:
    explicit FileSelectDialog(QWidget *parent = nullptr);

    // An empty path opens the home directory.
    void setDir(const QString &path);
    // path with every "~" replaced by the home directory (the home directory for "").
    static QString expandedDir(const QString &path);
};
