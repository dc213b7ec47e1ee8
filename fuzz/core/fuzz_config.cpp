// Feeds arbitrary configuration text to the configuration reader and the
// option-table readers, and checks the store against a plain model of what
// the lines say. INCLUDE lines are left out, so the run never touches the
// file system.

#include "config.h"
#include "optiontables.h"

#include <QByteArray>
#include <QHash>
#include <QIODevice>
#include <QString>
#include <QStringList>
#include <QTextStream>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

// Last: its check() would clash with names in the Qt headers.
#include "../fuzzcheck.h"

namespace {


void quiet(QtMsgType, const QMessageLogContext &, const QString &) {}

// The lines of a file's text, taken as the file reader takes them.
QStringList linesOf(const QByteArray &bytes)
{
    QStringList lines;
    QTextStream in(bytes, QIODevice::ReadOnly);
    QString line;
    while (in.readLineInto(&line))
        lines << line;
    return lines;
}

bool isInclude(const QString &line)
{
    QString key;
    takeItem(stripComment(line), key);
    return key.toUpper() == QLatin1String("INCLUDE");
}

// What a reader gets calling takeItem until the rest is empty; each call must
// make progress, so the loop ends.
QStringList itemsByLoop(const QString &text)
{
    QStringList items;
    QString rest = text;
    QString item;
    while (!rest.isEmpty()) {
        const QString next = takeItem(rest, item);
        check(next.size() < rest.size());
        check(rest.endsWith(next));
        rest = next;
        items << item;
    }
    return items;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    // The splitter and the table readers report odd lines on the debug
    // channel; that is expected here and only slows the run down.
    qInstallMessageHandler(quiet);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    QStringList lines;
    for (const QString &line : linesOf(bytes)) {
        if (!isInclude(line))
            lines << line;
    }

    config().clear();
    config().readLines(lines);

    // The model: latest value per key as written and per upper-case key, and
    // every rest per upper-case key in line order.
    QHash<QString, QString> exactLast;
    QHash<QString, QString> upperLast;
    QHash<QString, QStringList> upperRests;
    for (const QString &raw : std::as_const(lines)) {
        const QString line = stripComment(raw);
        check(raw.startsWith(line));
        if (isBlankLine(line))
            continue;
        QString key, value;
        const QString rest = takeItem(line, key);
        takeItem(rest, value);
        exactLast[key] = value;
        upperLast[key.toUpper()] = value;
        upperRests[key.toUpper()] << rest;

        // One pass gives what the loop over takeItem gives.
        check(splitItems(line) == itemsByLoop(line));
        qsizetype pos = 0;
        QString item;
        while (pos < line.size()) {
            const qsizetype before = pos;
            takeItemAt(line, pos, item);
            check(pos > before && pos <= line.size());
        }
    }
    for (auto it = exactLast.cbegin(); it != exactLast.cend(); ++it) {
        check(config().hasExact(it.key()));
        check(config().exactValue(it.key(), QStringLiteral("\x01")) == it.value());
    }
    for (auto it = upperLast.cbegin(); it != upperLast.cend(); ++it) {
        check(config().value(it.key(), QStringLiteral("\x01")) == it.value());
        check(config().values(it.key()) == upperRests.value(it.key()));
    }

    // The option tables read whatever the lines give them.
    readOptionTables();
    check(crystals().crystals.size() == config().values(QStringLiteral("Crystal")).size());
    for (const CrystalDef &c : std::as_const(crystals().crystals))
        check(!(crystals().minEnergy > c.eMin) && !(crystals().maxEnergy < c.eMax));
    check(darkOptions().names.size() == config().values(QStringLiteral("DARK")).size());
    check(darkOptions().keywords.size() == darkOptions().names.size());
    for (const SetupModeTable *t : {&hocModes(), &monoModes()}) {
        for (const SetupMode &m : t->modes)
            check(!(m.eLow > m.eHigh));
        const int mode = t->modeFor(9000);
        check(mode == t->defaultMode || (mode >= 0 && mode < t->modes.size()));
    }
    return 0;
}
