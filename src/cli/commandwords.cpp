/*
 * Rewrites the raw arguments into words that QCommandLineParser can read, and sets up a parser
 * that accepts the configuration's options. Tool options that take a value get it joined as
 * --name=value, problems are collected beside the words, and single-dash words are dropped unless
 * they are configuration options.
 */
#include "commandwords.h"

#include <QCommandLineParser>

CommandWords commandWords(const QStringList &args, const QSet<QString> &valued, const QSet<QString> &noDashValue)
{
    CommandWords w;
    // The program name stays first; value(0) yields an empty string when args is empty.
    w.words << args.value(0);
    const auto isOption = [](const QString &a) { return a.startsWith(QLatin1Char('-')); };
    for (qsizetype i = 1; i < args.size(); ++i) {
        const QString a = args.at(i);
        if (a.startsWith(QLatin1String("--"))) {
            const QString name = a.mid(2);
            if (name.isEmpty() || name.contains(QLatin1Char('='))) {
                w.badOptions << a;
            } else if (!valued.contains(name)) {
                w.words << a;
            } else if (i + 1 < args.size() && !(noDashValue.contains(name) && isOption(args.at(i + 1)))) {
                w.words << QStringLiteral("--%1=%2").arg(name, args.at(++i));
            } else {
                w.missingValue << name;
                w.words << QStringLiteral("--%1=").arg(name);
            }
            continue;
        }
        if (!isOption(a)) {
            w.words << a;   // a stray word
            continue;
        }
        const QString name = a.mid(1);
        const bool hasValue = i + 1 < args.size() && !isOption(args.at(i + 1));
        if (name == QLatin1String("e"))
            w.words << a;
        else if (name == QLatin1String("c") || name == QLatin1String("config") || name == QLatin1String("root"))
            w.words << QStringLiteral("-%1=%2").arg(name, hasValue ? args.at(i + 1) : QString());
        // Skips the value and any rest words, so "-c f.conf extra" yields only "-c=f.conf", and an
        // unknown "-key v" vanishes entirely.
        while (i + 1 < args.size() && !isOption(args.at(i + 1)))
            ++i;
    }
    return w;
}

void prepareParser(QCommandLineParser &parser)
{
    // In this mode "-c=f.conf" parses as option c with value f.conf, the form commandWords emits.
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    for (const char *name : {"c", "config", "root"})
        parser.addOption(QCommandLineOption(QLatin1String(name), QString(), QStringLiteral("value")));
    parser.addOption(QCommandLineOption(QStringLiteral("e")));
}
