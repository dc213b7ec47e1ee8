#pragma once

#include <QByteArray>
#include <QMap>
#include <QList>
#include <QString>
#include <QStringList>
#include <QStringView>

// Splits the first item off text: blanks separate items, a double-quoted item
// keeps its blanks and loses its quotes. Returns what follows the item.
QString takeItem(const QString &text, QString &item);
// takeItem on the part of text from pos on, without copying what is left:
// sets item and moves pos past it, so that text.mid(pos) is what takeItem
// would return. The rest is empty exactly when pos reaches text.size().
void takeItemAt(QStringView text, qsizetype &pos, QString &item);
// Every item of text, as a reader gets them calling takeItem until the rest is
// empty (a text ending in white space gives one trailing empty item).
QStringList splitItems(QStringView text);
// The line up to its first '#' outside quotes (quotes and apostrophes both toggle).
QString stripComment(const QString &line);
// True when the line holds nothing but white space and a comment.
bool isBlankLine(const QString &line);
// The text with every line end as LF: older writers end lines with CR LF or
// with a lone CR, and both must read as line ends.
QByteArray withLfLineEnds(QByteArray text);

// Key/value text from the command line and the configuration file; filled
// once at start-up, read-only afterwards. The typed view of it is settings().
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
    // Configuration lines that come from elsewhere than a file, read as the
    // lines of a file are; an INCLUDE among them still names a file.
    void readLines(const QStringList &lines);
    void set(const QString &key, const QString &value, const QString &rest);

    QString value(const QString &key, const QString &defaultValue = QString()) const;
    // Case-insensitive presence test.
    bool has(const QString &key) const;
    QStringList values(const QString &key) const;
    bool hasExact(const QString &key) const;
    QString exactValue(const QString &key, const QString &defaultValue = QString()) const;

    // Only for tests: forget every assignment.
    void clear();

private:
    bool readFileGuarded(const QString &path, QStringList &reading);
    void record(const QString &key, const QString &value, const QString &rest);
    // After every public change: the process-wide store reads itself into settings().
    void changed();
    void readLine(QString line, QStringList &reading);

    QList<Assignment> exact;     // one per key as written, latest value
    QList<Assignment> caseless;  // one per upper key, latest value
    QList<Assignment> history;   // every assignment in order
    // Positions in exact and caseless, so that finding a key costs no walk
    // through every key. Sorted maps: Qt's seeded string hash costs more here
    // than the few comparisons of a tree.
    QMap<QString, qsizetype> exactPos;
    QMap<QString, qsizetype> caselessPos;
};

// The process-wide configuration store.
Config &config();

// The root directory of the file choosers: -root, else ROOT_DIR, else home.
QString rootDirectory();

// Where the configuration file was found.
enum class ConfigSource {
    Named,       // -c FILE or -config FILE (-config wins): that one, found or not
    WorkingDir,  // config.cfg in the working directory
    UserDir,     // $XDG_CONFIG_HOME/pravix/config.cfg (~/.config when unset)
    SystemDir,   // /etc/pravix/config.cfg
    None,        // none of them exists: "config.cfg", which cannot be read
};

// The places looked at when the command line names no file, in order.
QStringList configSearchPath();

// The configuration file to read: the one the command line names (exact,
// case-sensitive keys -c and -config; an explicit file always wins), else the
// first of configSearchPath() that exists, else "config.cfg".
QString configFilePath(ConfigSource *source = nullptr);
