/*
 * Turns command-line words and configuration-file lines into key/value assignments in one
 * process-wide Config. A file line has its comment stripped and is split with takeItem: the first
 * item is the key, the next is the value, and everything after the key is the rest. INCLUDE lines
 * recurse through readFileGuarded, which keeps a stack of the files open. set stores each
 * assignment three ways, and the lookups read these: latest by exact key, latest ignoring case,
 * and every one in order.
 */
#include "config.h"
#include "appdebug.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTextStream>

namespace {

// Nested includes deeper than this are taken for a cycle we failed to see.
constexpr int MaxIncludeDepth = 32;

} // namespace

// Quotes count only at the start of an item: the text  "a b" c  gives the item a b and returns "
// c", while x"y z gives the item x"y. The returned rest keeps its leading blank, and an empty
// return means nothing follows, so a caller looping on it stops.
QString takeItem(const QString &text, QString &item)
{
    item.clear();
    const int n = text.size();
    int i = 0;
    while (i < n && text.at(i).isSpace())
        ++i;
    if (i >= n)
        return QString();

    if (text.at(i) == QLatin1Char('"')) {
        const int close = text.indexOf(QLatin1Char('"'), i + 1);
        if (close < 0) {
            qCDebug(lcConfig).noquote()
                << QStringLiteral("In a line [%1] item is started from quote but not ended by quote").arg(text);
            item = text.mid(i + 1);
            return QString();
        }
        item = text.mid(i + 1, close - i - 1);
        return text.mid(close + 1);
    }

    int j = i + 1;
    while (j < n && !text.at(j).isSpace())
        ++j;
    item = text.mid(i, j - i);
    if (item.endsWith(QLatin1Char('"'))) {
        qCDebug(lcConfig).noquote()
            << QStringLiteral("In a line [%1] item is started from not quote but ended by quote").arg(text);
    }
    return j < n ? text.mid(j) : QString();
}

// One flag serves both marks, so they need not pair up: in a "it's" # c the apostrophe turns the
// flag off and the second quote turns it on again, so the # is kept.
QString stripComment(const QString &line)
{
    bool inQuote = false;
    for (int i = 0; i < line.size(); ++i) {
        const QChar c = line.at(i);
        if (c == QLatin1Char('"') || c == QLatin1Char('\''))
            inQuote = !inQuote;
        else if (c == QLatin1Char('#') && !inQuote)
            return line.left(i);
    }
    return line;
}

bool isBlankLine(const QString &line)
{
    return stripComment(line).simplified().isEmpty();
}

void Config::readArgs(int argc, char **argv)
{
    QStringList args;
    for (int i = 0; i < argc; ++i)
        args << QString::fromLocal8Bit(argv[i]);
    readArgs(args);
}

// Every word starting with '-' is a key; the words after it, up to the next such word, are its
// items, value the first and rest all of them joined by blanks. For -c a.cfg -e this gives (-c,
// a.cfg, a.cfg) and (-e, empty, empty); words before the first key, argv[0] among them, are
// dropped.
void Config::readArgs(const QStringList &args)
{
    auto isOption = [](const QString &a) { return a.startsWith(QLatin1Char('-')); };
    int i = 0;
    while (i < args.size()) {
        if (!isOption(args.at(i))) {
            ++i;
            continue;
        }
        const QString key = args.at(i);
        QStringList restItems;
        int j = i + 1;
        while (j < args.size() && !isOption(args.at(j)))
            restItems << args.at(j++);
        set(key, restItems.value(0), restItems.join(QLatin1Char(' ')));
        i = j;
    }
}

bool Config::readFile(const QString &path)
{
    QStringList reading;
    return readFileGuarded(path, reading);
}

bool Config::readFileGuarded(const QString &path, QStringList &reading)
{
    QFile f(path);
    // False for an empty path, a file that cannot be opened, or a skipped include; an include's
    // own result is not looked at, so a missing included file does not fail the file that names
    // it.
    if (path.isEmpty() || !f.open(QIODevice::ReadOnly | QIODevice::Text)) {
        qCDebug(lcConfig).noquote() << "Can't open config file : " + path;
        return false;
    }
    // An include cycle would read the same file forever: a file already open
    // further up is skipped, and the file that names it goes on.
    const QString canonical = QFileInfo(f).canonicalFilePath();
    if (reading.contains(canonical) || reading.size() >= MaxIncludeDepth) {
        qCDebug(lcConfig).noquote()
            << QStringLiteral("Config file [%1] is already being read: include skipped").arg(path);
        return false;
    }
    // Pushed before the lines are read so nested includes see it, and popped at the end, so a
    // later line may include the same file again.
    reading.push_back(canonical);

    QTextStream in(&f);
    QString line;
    while (in.readLineInto(&line)) {
        line = stripComment(line);
        if (isBlankLine(line))
            continue;
        QString key, value;
        // For Crystal "Si(111)" 3.1 the key is Crystal, the value Si(111), and the rest "
        // "Si(111)" 3.1" with its quotes kept.
        const QString rest = takeItem(line, key);
        takeItem(rest, value);
        // INCLUDE in any case; a relative path is opened against the working directory, not the
        // including file's folder.
        if (key.toUpper() == QLatin1String("INCLUDE"))
            readFileGuarded(value, reading);
        else
            set(key, value, rest);
    }
    reading.pop_back();
    return true;
}

// Both lists replace an existing assignment in place, so a key keeps the place of its first
// setting; history grows on every call.
void Config::set(const QString &key, const QString &value, const QString &rest)
{
    const QString upper = key.toUpper();
    const Assignment a{key, upper, value, rest};
    auto update = [&a](QList<Assignment> &index, bool byUpper) {
        for (Assignment &e : index) {
            if (byUpper ? e.upperKey == a.upperKey : e.key == a.key) {
                e.value = a.value;
                e.rest = a.rest;
                return;
            }
        }
        index.append(a);
    };
    update(exact, false);
    update(caseless, true);
    history.append(a);
}

QString Config::value(const QString &key, const QString &defaultValue) const
{
    const QString upper = key.toUpper();
    for (const Assignment &e : caseless) {
        if (e.upperKey == upper)
            return e.value;
    }
    return defaultValue;
}

QStringList Config::values(const QString &key) const
{
    const QString upper = key.toUpper();
    QStringList result;
    for (const Assignment &e : history) {
        if (e.upperKey == upper)
            result << e.rest;
    }
    return result;
}

// Case counts here, unlike value: -C does not find -c.
bool Config::hasExact(const QString &key) const
{
    for (const Assignment &e : exact) {
        if (e.key == key)
            return true;
    }
    return false;
}

QString Config::exactValue(const QString &key, const QString &defaultValue) const
{
    for (const Assignment &e : exact) {
        if (e.key == key)
            return e.value;
    }
    return defaultValue;
}

void Config::clear()
{
    exact.clear();
    caseless.clear();
    history.clear();
}

Config &config()
{
    static Config instance;
    return instance;
}

QString rootDirectory()
{
    // value ignores case, so -ROOT or root_dir count too; with neither key set, the home folder.
    return config().value(QStringLiteral("-root"),
                          config().value(QStringLiteral("ROOT_DIR"), QDir::homePath()));
}
