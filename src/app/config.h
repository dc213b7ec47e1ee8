#pragma once

#include <QList>
#include <QString>
#include <QStringList>

// Splits the first item off text: blanks separate items, a double-quoted item
// keeps its blanks and loses its quotes. Returns what follows the item.
QString takeItem(const QString &text, QString &item);
// The line up to its first '#' outside quotes (quotes and apostrophes both toggle).
QString stripComment(const QString &line);
// True when the line holds nothing but white space and a comment.
bool isBlankLine(const QString &line);

// Key/value settings from the command line and the configuration file; filled
// once at start-up, read-only afterwards.
class Config
{
public:
    struct Assignment {
        QString key;
        QString upperKey;
        QString value;
        QString rest;
    };

    void readArgs(int argc, char **argv);
    void readArgs(const QStringList &args);
    bool readFile(const QString &path);
    void set(const QString &key, const QString &value, const QString &rest);

    QString value(const QString &key, const QString &defaultValue = QString()) const;
    QStringList values(const QString &key) const;
    bool hasExact(const QString &key) const;
    QString exactValue(const QString &key, const QString &defaultValue = QString()) const;

    // Only for tests: forget every assignment.
    void clear();

private:
    bool readFileGuarded(const QString &path, QStringList &reading);

    QList<Assignment> exact;     // one per key as written, latest value
    QList<Assignment> caseless;  // one per upper key, latest value
    QList<Assignment> history;   // every assignment in order
};

// The process-wide configuration store.
Config &config();

// The root directory of the file choosers: -root, else ROOT_DIR, else home.
QString rootDirectory();
