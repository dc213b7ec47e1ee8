#pragma once

#include <QSet>
#include <QString>
#include <QStringList>

class QCommandLineParser;

// The words of a command line made ready for QCommandLineParser, which reads
// every single-dash word as a long option. The configuration's options
// (-c FILE, -config FILE, -root DIR, -e) keep the store's rule: a value is the
// next word unless that begins with "-", and the words after it are its rest,
// which no tool reads; any other single-dash word is a configuration key of
// the command line, which the store records and the tools pass over. A tool
// option's value is the next word (for those in noDashValue only when it
// does not begin with "-"); values go to the parser as --name=value.
struct CommandWords {
    QStringList words;
    QSet<QString> missingValue; // tool options without their value (the parser sees an empty one)
    QStringList badOptions;     // "--" alone, "--name=value": no forms of ours
};

CommandWords commandWords(const QStringList &args, const QSet<QString> &valued,
                          const QSet<QString> &noDashValue = {});

// A parser in single-dash long-option mode that knows the configuration's
// options, so that they are neither unknown nor positional.
void prepareParser(QCommandLineParser &parser);
