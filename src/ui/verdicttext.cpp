/*
 * Puts the data check's English verdicts and reasons into the operator's language. A verdict is
 * matched whole against a fixed list of names. A reason is matched against patterns built from the
 * known wordings: each %N marker becomes a capture, so the figures and names inside the reason are
 * lifted out and put into the translated wording. A captured value that is itself a known name is
 * translated as well. Text of no known wording comes back unchanged. The QT_TRANSLATE_NOOP lists
 * only mark the strings for the translation tools; the lookup is done at call time under the
 * "DataCheck" context.
 */
#include "verdicttext.h"

#include <QCoreApplication>
#include <QRegularExpression>

#include <algorithm>
#include <utility>

namespace {

// Must equal the first argument of every QT_TRANSLATE_NOOP below, or translate() finds none of the
// marked strings.
const char *const context = "DataCheck";

// The English verdict names as the check writes them; verdictText translates only a name that
// equals one of these.
const char *const verdicts[] = {
    QT_TRANSLATE_NOOP("DataCheck", "good"),
    QT_TRANSLATE_NOOP("DataCheck", "poor"),
    QT_TRANSLATE_NOOP("DataCheck", "bad"),
    QT_TRANSLATE_NOOP("DataCheck", "missing"),
    QT_TRANSLATE_NOOP("DataCheck", "unreadable"),
};

// Every wording of a reason the check and the checker give. A new wording
// there belongs here too; until then it shows in English.
const char *const reasons[] = {
    QT_TRANSLATE_NOOP("DataCheck", "only %1 points with an energy: no spectrum"),
    QT_TRANSLATE_NOOP("DataCheck", "I0 fell at %1 points: beam lost?"),
    QT_TRANSLATE_NOOP("DataCheck", "%1 glitches: monochromator?"),
    QT_TRANSLATE_NOOP("DataCheck", "only %1 usable points"),
    QT_TRANSLATE_NOOP("DataCheck", "scan does not reach the edge at %1 eV"),
    QT_TRANSLATE_NOOP("DataCheck", "too few points before the edge to fit the pre-edge"),
    QT_TRANSLATE_NOOP("DataCheck", "too few points after the edge to fit the post-edge"),
    QT_TRANSLATE_NOOP("DataCheck", "edge found %1 eV from %2: wrong element or edge?"),
    QT_TRANSLATE_NOOP("DataCheck", "edge step %1: too small (dilute sample?)"),
    QT_TRANSLATE_NOOP("DataCheck", "noise %1 of the edge step: noisy"),
    QT_TRANSLATE_NOOP("DataCheck", "no crystal spacing in the file or the entry: no energies"),
    QT_TRANSLATE_NOOP("DataCheck", "data file not found: %1"),
    QT_TRANSLATE_NOOP("DataCheck", "data file unreadable: %1"),
    QT_TRANSLATE_NOOP("DataCheck", "outside DATA_DIR"),
    QT_TRANSLATE_NOOP("DataCheck", "not a number at line %1"),
    QT_TRANSLATE_NOOP("DataCheck", "no data file name"),
    QT_TRANSLATE_NOOP("DataCheck", "no new data file appeared in %1 within %2 s"),
    QT_TRANSLATE_NOOP("DataCheck", "data file did not appear within %1 s: %2"),
};

// Names the reasons above carry as a value of theirs.
const char *const names[] = {
    QT_TRANSLATE_NOOP("DataCheck", "the table's edge"),
};

// Looks source up in the DataCheck context; when no translation is installed, the source text
// itself comes back.
QString translated(const char *source)
{
    return QCoreApplication::translate(context, source);
}

// A wording as a pattern that takes its values back out of a reason, with
// the number of each value's marker in the order they stand.
struct Wording {
    // The English wording, handed to translate() once a reason has matched it.
    const char *source;
    // Anchored at both ends, so the whole reason must fit the wording and not just a part of it.
    QRegularExpression pattern;
    // For "edge found %1 eV from %2: wrong element or edge?" this is [1, 2]; capture i+1 holds the
    // value of marker markers[i].
    QList<int> markers;
};

QList<Wording> wordings()
{
    static const QRegularExpression marker(QStringLiteral("%(\\d)"));
    QList<Wording> out;
    for (const char *source : reasons) {
        const QString text = QString::fromUtf8(source);
        QString pattern = QStringLiteral("^");
        QList<int> markers;
        qsizetype from = 0;
        for (auto it = marker.globalMatch(text); it.hasNext();) {
            const QRegularExpressionMatch m = it.next();
            // The literal text between markers is escaped, so a "?" or "(" in a wording matches
            // itself and not as regex syntax.
            pattern += QRegularExpression::escape(text.mid(from, m.capturedStart() - from));
            // A greedy capture: with two markers, the first value takes as much as it can while
            // the rest of the wording still matches.
            pattern += QStringLiteral("(.*)");
            markers << m.captured(1).toInt();
            from = m.capturedEnd();
        }
        // DotMatchesEverythingOption lets a captured value span a line break.
        pattern += QRegularExpression::escape(text.mid(from)) + QStringLiteral("$");
        out.append({source,
                    QRegularExpression(pattern, QRegularExpression::DotMatchesEverythingOption),
                    markers});
    }
    return out;
}

// A captured value equal to an entry of names, such as "the table's edge", is translated; figures
// and any other text pass through unchanged.
QString valueText(const QString &value)
{
    for (const char *name : names) {
        if (value == QLatin1String(name))
            return translated(name);
    }
    return value;
}

} // namespace

// Compares against the English names only; a name that is already translated, or unknown, is
// returned as it is.
QString verdictText(const QString &name)
{
    for (const char *v : verdicts) {
        if (name == QLatin1String(v))
            return translated(v);
    }
    return name;
}

// Goes through the verdict's English name, so both overloads give the same text.
QString verdictText(QualityVerdict verdict)
{
    return verdictText(verdictName(verdict));
}

// The wordings are tried in the order of reasons, and the first one that matches decides the
// result.
QString reasonText(const QString &reason)
{
    // Built on the first call only; C++ initialises a function-local static once, even when
    // several threads make the first call together.
    static const QList<Wording> known = wordings();
    for (const Wording &w : known) {
        const QRegularExpressionMatch m = w.pattern.match(reason);
        if (!m.hasMatch())
            continue;
        // The values in the order of their markers' numbers, as arg() fills them.
        QList<std::pair<int, QString>> values;
        // Pairs each value with the number of its marker, so that after sorting, values[0] belongs
        // to %1 whatever order the markers stand in within the English wording.
        for (qsizetype i = 0; i < w.markers.size(); ++i)
            values.append({w.markers.at(i), valueText(m.captured(int(i) + 1))});
        std::sort(values.begin(), values.end(),
                  [](const auto &a, const auto &b) { return a.first < b.first; });
        // A translation may put %2 before %1; arg() fills the markers by their numbers, not by
        // where they stand.
        const QString text = translated(w.source);
        // One pass for all values, so that a value holding "%2" stays as it is.
        switch (values.size()) {
        case 0:
            return text;
        case 1:
            return text.arg(values.at(0).second);
        case 2:
            return text.arg(values.at(0).second, values.at(1).second);
        // A wording with more than two markers gets no translation and comes back in English.
        default:
            return reason;
        }
    }
    // No wording matched, for example a reason added to the check but missing from reasons.
    return reason;
}

// Keeps the order and the count of the reasons, one text per reason.
QStringList reasonTexts(const QStringList &reasons)
{
    QStringList out;
    out.reserve(reasons.size());
    for (const QString &r : reasons)
        out << reasonText(r);
    return out;
}
