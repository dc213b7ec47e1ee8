#include "config.h"
#include "settings.h"
#include "appdebug.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTextStream>

namespace {

// Nested includes deeper than this are taken for a cycle we failed to see.
constexpr int MaxIncludeDepth = 32;
// No configuration file is anywhere near this; a bigger one is not read at all.
constexpr qint64 MaxConfigFileSize = 16 * 1024 * 1024;
// How much of the text the cursor form of the splitter quotes in its
// diagnostics: a 64 KB line of items ending in quotes would otherwise write
// the rest of the line once per item, gigabytes in all.
constexpr qsizetype MaxQuotedText = 200;

QString quotedText(QStringView text, qsizetype maxQuoted)
{
    if (maxQuoted < 0 || text.size() <= maxQuoted)
        return text.toString();
    return text.left(maxQuoted).toString() + QStringLiteral("...");
}

// The splitter itself: the item at pos (after white space), pos moved past it.
// The diagnostics quote the text from pos on, at most maxQuoted characters
// (all of it when maxQuoted is negative).
void splitItem(QStringView text, qsizetype &pos, QString &item, qsizetype maxQuoted)
{
    item.clear();
    const qsizetype start = pos;
    const qsizetype n = text.size();
    qsizetype i = pos;
    while (i < n && text.at(i).isSpace())
        ++i;
    if (i >= n) {
        pos = n;
        return;
    }

    if (text.at(i) == QLatin1Char('"')) {
        const qsizetype close = text.indexOf(QLatin1Char('"'), i + 1);
        if (close < 0) {
            qCDebug(lcConfig).noquote()
                << QStringLiteral("In a line [%1] item is started from quote but not ended by quote")
                           .arg(quotedText(text.mid(start), maxQuoted));
            item = text.mid(i + 1).toString();
            pos = n;
            return;
        }
        item = text.mid(i + 1, close - i - 1).toString();
        pos = close + 1;
        return;
    }

    qsizetype j = i + 1;
    while (j < n && !text.at(j).isSpace())
        ++j;
    item = text.mid(i, j - i).toString();
    if (text.at(j - 1) == QLatin1Char('"')) {
        qCDebug(lcConfig).noquote()
            << QStringLiteral("In a line [%1] item is started from not quote but ended by quote")
                       .arg(quotedText(text.mid(start), maxQuoted));
    }
    pos = j;
}

void cantOpen(const QString &path, const QString &why = QString())
{
    qCDebug(lcConfig).noquote() << "Can't open config file : " + path;
    if (!why.isEmpty())
        qCDebug(lcConfig).noquote() << QStringLiteral("Config file [%1] %2: skipped").arg(path, why);
}

} // namespace

QString takeItem(const QString &text, QString &item)
{
    qsizetype pos = 0;
    splitItem(text, pos, item, -1);
    return pos < text.size() ? text.mid(pos) : QString();
}

void takeItemAt(QStringView text, qsizetype &pos, QString &item)
{
    splitItem(text, pos, item, MaxQuotedText);
}

QStringList splitItems(QStringView text)
{
    QStringList items;
    qsizetype pos = 0;
    QString item;
    while (pos < text.size()) {
        takeItemAt(text, pos, item);
        items.append(std::move(item));
    }
    return items;
}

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
        record(key, restItems.value(0), restItems.join(QLatin1Char(' ')));
        i = j;
    }
    changed();
}

QByteArray withLfLineEnds(QByteArray text)
{
    if (!text.contains('\r'))
        return text;
    text.replace("\r\n", "\n");
    text.replace('\r', '\n');
    return text;
}

bool Config::readFile(const QString &path)
{
    QStringList reading;
    const bool read = readFileGuarded(path, reading);
    changed();
    return read;
}

bool Config::readFileGuarded(const QString &path, QStringList &reading)
{
    // Only a regular file is read: a device such as /dev/zero never ends, and
    // opening a FIFO waits for a writer that may never come.
    const QFileInfo info(path);
    if (path.isEmpty() || !info.exists()) {
        cantOpen(path);
        return false;
    }
    if (!info.isFile()) {
        cantOpen(path, QStringLiteral("is not a regular file"));
        return false;
    }
    QFile f(path);
    // Not as text: that would drop a lone CR, and the lines around it would run together.
    if (!f.open(QIODevice::ReadOnly)) {
        cantOpen(path);
        return false;
    }
    const QString tooLarge = QStringLiteral("is larger than %1 MiB").arg(MaxConfigFileSize >> 20);
    if (f.size() > MaxConfigFileSize) {
        cantOpen(path, tooLarge);
        return false;
    }
    // An include cycle would read the same file forever: a file already open
    // further up is skipped, and the file that names it goes on.
    const QString canonical = info.canonicalFilePath();
    if (reading.contains(canonical) || reading.size() >= MaxIncludeDepth) {
        qCDebug(lcConfig).noquote()
            << QStringLiteral("Config file [%1] is already being read: include skipped").arg(path);
        return false;
    }
    // The file may still grow while it is read: never take more than the cap.
    QByteArray text = f.read(MaxConfigFileSize + 1);
    f.close();
    if (text.size() > MaxConfigFileSize) {
        cantOpen(path, tooLarge);
        return false;
    }
    text = withLfLineEnds(std::move(text));

    reading.push_back(canonical);
    QTextStream in(text, QIODevice::ReadOnly);
    QString line;
    while (in.readLineInto(&line))
        readLine(line, reading);
    reading.pop_back();
    return true;
}

void Config::readLines(const QStringList &lines)
{
    QStringList reading;
    for (const QString &line : lines)
        readLine(line, reading);
    changed();
}

void Config::readLine(QString line, QStringList &reading)
{
    line = stripComment(line);
    if (isBlankLine(line))
        return;
    QString key, value;
    const QString rest = takeItem(line, key);
    takeItem(rest, value);
    if (key.toUpper() == QLatin1String("INCLUDE"))
        readFileGuarded(value, reading);
    else
        record(key, value, rest);
}

void Config::set(const QString &key, const QString &value, const QString &rest)
{
    record(key, value, rest);
    changed();
}

void Config::changed()
{
    // The process-wide settings follow the process-wide store; after start-up
    // only tests change it.
    if (this == &config())
        reloadSettings();
}

void Config::record(const QString &key, const QString &value, const QString &rest)
{
    const QString upper = key.toUpper();
    const Assignment a{key, upper, value, rest};
    auto update = [&a](QList<Assignment> &index, QMap<QString, qsizetype> &positions,
                       const QString &name) {
        const auto it = positions.constFind(name);
        if (it != positions.cend()) {
            Assignment &e = index[*it];
            e.value = a.value;
            e.rest = a.rest;
        } else {
            positions.insert(name, index.size());
            index.append(a);
        }
    };
    update(exact, exactPos, key);
    update(caseless, caselessPos, upper);
    history.append(a);
}

QString Config::value(const QString &key, const QString &defaultValue) const
{
    const auto it = caselessPos.constFind(key.toUpper());
    return it == caselessPos.cend() ? defaultValue : caseless.at(*it).value;
}

bool Config::has(const QString &key) const
{
    return caselessPos.contains(key.toUpper());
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

bool Config::hasExact(const QString &key) const
{
    return exactPos.contains(key);
}

QString Config::exactValue(const QString &key, const QString &defaultValue) const
{
    const auto it = exactPos.constFind(key);
    return it == exactPos.cend() ? defaultValue : exact.at(*it).value;
}

void Config::clear()
{
    exact.clear();
    caseless.clear();
    history.clear();
    exactPos.clear();
    caselessPos.clear();
    changed();
}

Config &config()
{
    static Config instance;
    return instance;
}

QStringList configSearchPath()
{
    // A relative XDG_CONFIG_HOME is to be ignored, as an unset one is.
    QString userDir = qEnvironmentVariable("XDG_CONFIG_HOME");
    if (userDir.isEmpty() || QDir::isRelativePath(userDir))
        userDir = QDir::homePath() + QStringLiteral("/.config");
    return {QStringLiteral("config.cfg"), userDir + QStringLiteral("/pravix/config.cfg"),
            QStringLiteral("/etc/pravix/config.cfg")};
}

QString configFilePath(ConfigSource *source)
{
    for (const char *option : {"-config", "-c"}) {
        const QString key = QString::fromLatin1(option);
        if (config().hasExact(key)) {
            if (source)
                *source = ConfigSource::Named;
            return config().exactValue(key);
        }
    }
    const QStringList places = configSearchPath();
    const ConfigSource kinds[] = {ConfigSource::WorkingDir, ConfigSource::UserDir, ConfigSource::SystemDir};
    for (int i = 0; i < places.size(); ++i) {
        // Existing is enough: a folder or unreadable file of that name is
        // reported by the reader, not passed over for the next place.
        if (QFileInfo::exists(places.at(i))) {
            if (source)
                *source = kinds[i];
            return places.at(i);
        }
    }
    if (source)
        *source = ConfigSource::None;
    return places.first();
}

QString rootDirectory()
{
    return settings().rootDir;
}
