/*
 * Checks the Japanese catalogue two ways: through a QTranslator loaded from the built-in resource,
 * and by parsing the .ts source with QXmlStreamReader. defects() holds the shared rules: a
 * translation must not be blank, must keep every %N and %n marker and the count of line breaks,
 * and, for rich text, the exact order of HTML tags. The data-driven slots look up chosen messages
 * through translate() and require Japanese script in the result. catalogueComplete() applies
 * defects() to every message of the .ts and asks the loaded translator for each one.
 * initTestCase() must load the translator before any other slot reads it.
 */
#include "config.h"
#include "startup.h"

#include <QCoreApplication>
#include <QFile>
#include <QLibraryInfo>
#include <QTemporaryDir>
#include <QRegularExpression>
#include <QSet>
#include <QTest>
#include <QTranslator>
#include <QXmlStreamReader>

namespace {

// The .ts is read from the source tree when the test runs, so the build must define
// PRAVIX_SOURCE_DIR as a string literal for this to compile.
const QString catalogueFile = QStringLiteral(PRAVIX_SOURCE_DIR "/resources/translations/Pravix_ja_JP.ts");

// The markers QString::arg and the plural form fill in; losing one drops a value from the text.
QSet<QString> placeholders(const QString &text)
{
    // Matches "%", an optional "L", then one or two digits or the letter n, so "%1", "%L2" and
    // "%n" are found; "%123" yields "%12", and "%%" followed by a non-digit matches nothing.
    static const QRegularExpression marker(QStringLiteral("%L?(?:\\d{1,2}|n)"));
    // A set, so "%1 of %1" gives {"%1"}; only whether a marker appears is compared, not how often.
    QSet<QString> found;
    for (auto it = marker.globalMatch(text); it.hasNext();)
        found.insert(it.next().captured());
    return found;
}

QStringList htmlTags(const QString &text)
{
    // Everything from "<" to the next ">", so "<p>" and "</p>" are separate entries; a "<" with no
    // closing ">" is no tag.
    static const QRegularExpression tag(QStringLiteral("<[^>]+>"));
    // Kept as an ordered list, so a tag moved, merged or dropped makes two lists differ.
    QStringList tags;
    for (auto it = tag.globalMatch(text); it.hasNext();)
        tags << it.next().captured();
    return tags;
}

bool hasJapanese(const QString &text)
{
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        // The Unicode Hiragana and Katakana blocks and the CJK Unified Ideographs block; a single
        // such character is enough, so "OK を押す" passes, while Latin-only or fullwidth ASCII text
        // does not.
        if ((u >= 0x3040 && u <= 0x30ff) || (u >= 0x4e00 && u <= 0x9fff))
            return true;
    }
    return false;
}

// What a translation must keep from its source, as a list of complaints.
QStringList defects(const QString &source, const QString &translation)
{
    QStringList found;
    // Whitespace alone counts as empty, as the "  " row of defectsAreNoticed checks.
    if (translation.trimmed().isEmpty())
        found << QStringLiteral("empty");
    // Set difference in one direction only: a marker the translation adds is no complaint.
    // Example: "from %1-%2 to %3-%4" against "%1-%2 → %3" leaves {"%4"}.
    const QSet<QString> lost = placeholders(source) - placeholders(translation);
    if (!lost.isEmpty())
        found << QStringLiteral("loses %1").arg(QStringList(lost.cbegin(), lost.cend()).join(QLatin1Char(' ')));
    // Counts must be equal, so a translation that adds a break is flagged as well as one that
    // drops one.
    if (source.count(QLatin1Char('\n')) != translation.count(QLatin1Char('\n')))
        found << QStringLiteral("line breaks differ");
    // Only sources beginning with "<html>" are compared, and tag text must match exactly, so
    // "<p>A</p><p>B</p>" rendered as "<p>A B</p>" is flagged.
    if (source.startsWith(QLatin1String("<html>")) && htmlTags(source) != htmlTags(translation))
        found << QStringLiteral("HTML tags differ");
    return found;
}

// One <message> of the .ts, with the context taken from the last <name> seen. translations holds
// one string, or one per <numerusform> child when plural is set.
struct Message
{
    QString context;
    QString source;
    QString comment;
    bool plural = false;
    // Stays true unless the <translation> carries a type attribute.
    bool finished = true;
    QStringList translations;
};

// Streams the whole file into a list; the caller must pass a non-null error. When the file cannot
// be opened the list is empty and error holds the reason; on malformed XML the messages read
// before the fault are returned together with the error.
QList<Message> readCatalogue(QString *error)
{
    QList<Message> messages;
    QFile file(catalogueFile);
    if (!file.open(QIODevice::ReadOnly)) {
        *error = file.errorString();
        return messages;
    }
    QXmlStreamReader xml(&file);
    QString context;
    Message current;
    while (!xml.atEnd()) {
        xml.readNext();
        // End elements are skipped, so context lasts until the next <name>, whatever nesting lies
        // between.
        if (!xml.isStartElement())
            continue;
        const auto name = xml.name();
        if (name == QLatin1String("name")) {
            context = xml.readElementText();
        } else if (name == QLatin1String("message")) {
            // Resets every field so a source or comment from the previous message cannot carry
            // over; a message without <comment> keeps an empty comment.
            current = Message{context, {}, {}, xml.attributes().value(QLatin1String("numerus")) == QLatin1String("yes"),
                              true, {}};
        } else if (name == QLatin1String("source")) {
            current.source = xml.readElementText();
        } else if (name == QLatin1String("comment")) {
            current.comment = xml.readElementText();
        } else if (name == QLatin1String("translation")) {
            // unfinished, vanished and obsolete all mean the text is not ready to ship
            current.finished = xml.attributes().value(QLatin1String("type")).isEmpty();
            // Walks the <numerusform> children; readElementText leaves the reader on each child's
            // end tag, and readNextStartElement stops at </translation>.
            if (current.plural) {
                while (xml.readNextStartElement())
                    current.translations << xml.readElementText();
            } else {
                current.translations << xml.readElementText();
            }
            // A message is only appended when its <translation> is reached, so fields read after
            // that element are not part of the stored entry.
            messages << current;
        }
    }
    // The line number points a maintainer at the broken XML in the .ts.
    if (xml.hasError())
        *error = QStringLiteral("line %1: %2").arg(xml.lineNumber()).arg(xml.errorString());
    return messages;
}

} // namespace

// The Japanese catalogue as the program loads it, and the .ts file it is built from.
class tst_Translation : public QObject
{
    Q_OBJECT

    QTranslator translator;

    // Passes no disambiguation; n = -1 asks for no plural form. An empty result means the
    // catalogue has no entry for that context and source.
    QString translate(const QByteArray &context, const QByteArray &source, int n = -1) const
    {
        return translator.translate(context.constData(), source.constData(), nullptr, n);
    }

private slots:
    void initTestCase()
    {
        // Looks the name up as a resource, with the application directory as the search directory;
        // every other slot depends on this load succeeding.
        QVERIFY2(translator.load(QStringLiteral(":Pravix_ja_JP"), QCoreApplication::applicationDirPath()),
                 "the built-in catalogue :Pravix_ja_JP is missing");
        // The language stored in the built .qm, which confirms the right catalogue was found.
        QCOMPARE(translator.language(), QStringLiteral("ja_JP"));
    }

    // Start-up installs our catalogue and Qt's own (file dialogs, message
    // boxes) together, and neither with -e.
    void startUpInstallsCatalogues_data()
    {
        QTest::addColumn<bool>("english");
        QTest::addRow("Japanese") << false;
        QTest::addRow("-e") << true;
    }
    void startUpInstallsCatalogues()
    {
        QFETCH(bool, english);
        const QString qtDir = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
        // Without Qt's own Japanese catalogue the Qt-side lookups below could never be Japanese,
        // so the row is skipped rather than failed.
        if (!QFile::exists(qtDir + QStringLiteral("/qtbase_ja.qm")))
            QSKIP(qPrintable(QStringLiteral("Qt's Japanese catalogue is not installed in %1 "
                                            "(Debian package qt6-translations-l10n)").arg(qtDir)));
        QTemporaryDir dir;
        // A file in a fresh empty folder never exists, so startUp cannot open it; ignoreMessage
        // expects exactly that debug line and keeps it from failing the test.
        const QString cfg = dir.filePath(QStringLiteral("none.cfg"));
        QStringList args{QStringLiteral("pravix"), QStringLiteral("-c"), cfg};
        if (english)
            args << QStringLiteral("-e");
        // Cleared so settings left by earlier slots do not change what startUp does.
        config().clear();
        QTranslator ours;
        QTranslator qts;
        QTest::ignoreMessage(QtDebugMsg, qPrintable(QStringLiteral("Can't open config file : ") + cfg));
        startUp(*QCoreApplication::instance(), ours, qts, args);
        // One text from each catalogue: "Body" comes from ours, the QFileDialog and QPlatformTheme
        // texts from Qt's.
        const QString start = QCoreApplication::translate("Body", "Start");
        const QString lookIn = QCoreApplication::translate("QFileDialog", "Look in:");
        const QString cancel = QCoreApplication::translate("QPlatformTheme", "Cancel");
        // Removed before any comparison, because a failing QCOMPARE returns early and would
        // otherwise leave stack translators installed after they are destroyed.
        QCoreApplication::removeTranslator(&ours);
        QCoreApplication::removeTranslator(&qts);
        QCOMPARE(hasJapanese(start), !english);
        QVERIFY2(hasJapanese(lookIn) == !english, qPrintable(lookIn));
        QVERIFY2(hasJapanese(cancel) == !english, qPrintable(cancel));
    }

    void translatesToJapanese_data()
    {
        QTest::addColumn<QByteArray>("context");
        QTest::addColumn<QByteArray>("source");
        // Sources must match the catalogue byte for byte, spelling included, or the lookup returns
        // nothing.
        const QList<QPair<QByteArray, QByteArray>> rows = {
            {"Body", "Start"},
            {"Body", "Stop"},
            {"Body", "Resume"},
            {"Body", "Load"},
            {"ConnectStat", "Connected"},
            {"ConnectStat", "Disconnected"},
            {"Exec", "Initialize"},
            {"ExecCtrl", "IC Gases Changing"},
            {"LogArea", "Verbose"},
            {"ScheduleEdit", "Holder No."},
            {"ScheduleEdit", "Target Edge"},
            {"ScheduleEdit", "Meas. Time(s)"},
            {"ScheduleEdit", "No. Erros"},
            {"ScheduleEdit", "Target Element must be specified."},
            {"OneBlock", "<html><head/><body><p>Start(End) position of a node.</p><p>The value can be either "
                         "absorute one or relative one to the absorption edge.</p><p>The relative value is anoted by "
                         "'R' like 'R-100', 'R+100', and 'R1000'.</p><p>The description 'R+' and 'R' mean the "
                         "same.</p></body></html>"},
            {"Stars", "Connected To Stars"},
        };
        // Only the first 30 bytes of the source go into the row name, so the long HTML text still
        // gives a short name.
        for (const auto &[context, source] : rows)
            QTest::addRow("%s %s", context.constData(), source.left(30).constData()) << context << source;
    }

    void translatesToJapanese()
    {
        QFETCH(QByteArray, context);
        QFETCH(QByteArray, source);
        const QString ja = translate(context, source);
        QVERIFY2(!ja.isEmpty(), "no translation in the catalogue");
        // A translation equal to its source would be English copied through unchanged.
        QVERIFY2(ja != QString::fromUtf8(source), qPrintable(ja));
        QVERIFY2(hasJapanese(ja), qPrintable(ja));
        QVERIFY2(defects(QString::fromUtf8(source), ja).isEmpty(),
                 qPrintable(defects(QString::fromUtf8(source), ja).join(QStringLiteral(", "))));
    }

    // Default field contents and style sheets in the forms are values (a host,
    // a port, an element), not texts: they are kept out of the catalogue.
    void valuesStayVerbatim_data()
    {
        QTest::addColumn<QByteArray>("context");
        QTest::addColumn<QByteArray>("source");
        QTest::addRow("host") << QByteArray("Stars") << QByteArray("localhost");
        QTest::addRow("port") << QByteArray("Stars") << QByteArray("6057");
        QTest::addRow("key file") << QByteArray("Stars") << QByteArray("Brenlow.key");
        QTest::addRow("element") << QByteArray("ScheduleEdit") << QByteArray("Cu");
        QTest::addRow("sample") << QByteArray("ScheduleEdit") << QByteArray("S001");
        QTest::addRow("current number") << QByteArray("Body") << QByteArray("-");
        QTest::addRow("meas. times") << QByteArray("ScheduleEdit") << QByteArray("1,1,1,1");
        QTest::addRow("style sheet") << QByteArray("Body") << QByteArray("background-color: rgb(255, 255, 224);");
    }

    void valuesStayVerbatim()
    {
        QFETCH(QByteArray, context);
        QFETCH(QByteArray, source);
        // An empty lookup means no entry exists, so the form keeps its own value.
        QVERIFY2(translate(context, source).isEmpty(), qPrintable(translate(context, source)));
    }

    void placeholdersSurvive_data()
    {
        QTest::addColumn<QByteArray>("context");
        QTest::addColumn<QByteArray>("source");
        QTest::addColumn<QStringList>("args");
        QTest::addRow("IC gases") << QByteArray("Exec")
            << QByteArray("ICGases Changing.\nThe Target Edge is changing (from %1-%2 to %3-%4).\n"
                          "Do any action for that.\nThen Click Ok.")
            << QStringList{"Cu", "K", "Pt", "L3"};
        QTest::addRow("HOC mirror") << QByteArray("Exec")
            << QByteArray("Higher Order Cut Mirror Mode Should Change\nfrom Mode %1(%2[eV]-%3[eV]) to Mode "
                          "%4(%5[eV]-%6[eV]).\nDo any action for that.\nThen Click Ok.")
            << QStringList{"1", "4000", "8000", "2", "8000", "20000"};
        QTest::addRow("mono mode") << QByteArray("Exec")
            << QByteArray("Monochromator Mode Should Change\nfrom Mode %1(%2[eV]-%3[eV]) to Mode "
                          "%4(%5[eV]-%6[eV]).\nDo any action for that.\nThen Click Ok.")
            << QStringList{"Si111", "2100", "4000", "Si311", "4000", "30000"};
        QTest::addRow("port range") << QByteArray("Stars")
            << QByteArray("Port [%1] is out of range (0 to 65535); not connecting.") << QStringList{"70000"};
        QTest::addRow("entry errors") << QByteArray("Body") << QByteArray("Entry %1: %2")
            << QStringList{"12", "Target Element must be specified."};
    }

    void placeholdersSurvive()
    {
        QFETCH(QByteArray, context);
        QFETCH(QByteArray, source);
        QFETCH(QStringList, args);
        const QString ja = translate(context, source);
        QVERIFY2(hasJapanese(ja), qPrintable(ja));
        QVERIFY2(defects(QString::fromUtf8(source), ja).isEmpty(),
                 qPrintable(defects(QString::fromUtf8(source), ja).join(QStringLiteral(", "))));
        // Filled in the way the program fills it, every value shows and no marker is left over.
        QString filled = ja;
        // Each arg() call fills the lowest-numbered marker left, so values land on %1, %2 and so
        // on even when the Japanese text puts them in another order.
        for (const QString &a : args)
            filled = filled.arg(a);
        // Only presence is checked; a repeated value such as "8000" is found once.
        for (const QString &a : args)
            QVERIFY2(filled.contains(a), qPrintable(filled));
        // Any marker still present would show literally in the message box.
        QVERIFY2(placeholders(filled).isEmpty(), qPrintable(filled));
    }

    void pluralCountShows_data()
    {
        QTest::addColumn<QByteArray>("source");
        QTest::addColumn<int>("n");
        QTest::addRow("no errors, one entry") << QByteArray("Check: no errors in %n entries") << 1;
        QTest::addRow("no errors, many") << QByteArray("Check: no errors in %n entries") << 37;
        QTest::addRow("with errors") << QByteArray("Check: %n entries with errors: %1") << 3;
    }

    void pluralCountShows()
    {
        QFETCH(QByteArray, source);
        QFETCH(int, n);
        // Installed for the lookup because QCoreApplication::translate replaces %n with n, which
        // QTranslator::translate alone does not do.
        QCoreApplication::installTranslator(&translator);
        const QString ja = QCoreApplication::translate("Body", source.constData(), nullptr, n);
        QCoreApplication::removeTranslator(&translator);
        QVERIFY2(hasJapanese(ja), qPrintable(ja));
        // The "%1" of the third row is left for the program's own arg() call; only the count is
        // checked here.
        QVERIFY2(ja.contains(QString::number(n)), qPrintable(ja));
        QVERIFY2(!ja.contains(QLatin1String("%n")), qPrintable(ja));
    }

    // The whole .ts: every text finished, its markers, line breaks and rich-text tags intact,
    // and present in the catalogue that was built into the program.
    void catalogueComplete()
    {
        QString error;
        const QList<Message> messages = readCatalogue(&error);
        QVERIFY2(error.isEmpty(), qPrintable(error));
        // An empty list with no error would mean the file parsed but held nothing, which would
        // make the loop below pass vacuously.
        QVERIFY2(!messages.isEmpty(), "the catalogue has no messages");

        // Every problem is collected so one run lists all of them instead of stopping at the
        // first.
        QStringList failures;
        for (const Message &m : messages) {
            const QString where = m.context + QLatin1String(": \"") + m.source.left(60) + QLatin1Char('"');
            if (!m.finished)
                failures << where + QLatin1String(" is not finished");
            if (m.translations.isEmpty())
                failures << where + QLatin1String(" has no translation");
            for (const QString &t : m.translations) {
                const QStringList d = defects(m.source, t);
                if (!d.isEmpty())
                    failures << where + QLatin1Char(' ') + d.join(QStringLiteral(", "));
            }
            // The comment is passed as disambiguation because the built catalogue keys on it; a
            // plural message is asked for with n = 2, since -1 requests no plural form.
            const QString built = translator.translate(m.context.toUtf8().constData(), m.source.toUtf8().constData(),
                                                       m.comment.isEmpty() ? nullptr : m.comment.toUtf8().constData(),
                                                       m.plural ? 2 : -1);
            // An entry present in the .ts but absent from the translator means the built catalogue
            // is older than the .ts.
            if (built.isEmpty())
                failures << where + QLatin1String(" is missing from the built catalogue (rebuild)");
        }
        QVERIFY2(failures.isEmpty(), qPrintable(failures.join(QLatin1Char('\n'))));
    }

    // The checks above must notice a broken translation, not just pass.
    void defectsAreNoticed_data()
    {
        QTest::addColumn<QString>("source");
        QTest::addColumn<QString>("translation");
        // One row per rule of defects(), so each rule is shown to fire at least once.
        QTest::addRow("lost marker") << "from %1-%2 to %3-%4" << "%1-%2 → %3";
        QTest::addRow("lost plural") << "no errors in %n entries" << "エラーなし";
        QTest::addRow("lost line break") << "Do it.\nThen Click Ok." << "作業後 OK を押してください。";
        QTest::addRow("broken html") << "<html><head/><body><p>A</p><p>B</p></body></html>"
                                     << "<html><head/><body><p>A B</p></body></html>";
        QTest::addRow("empty") << "Start" << "  ";
    }

    void defectsAreNoticed()
    {
        QFETCH(QString, source);
        QFETCH(QString, translation);
        QVERIFY(!defects(source, translation).isEmpty());
    }
};

// Creates a QCoreApplication without a GUI, which applicationDirPath, installTranslator and
// startUp need.
QTEST_GUILESS_MAIN(tst_Translation)
#include "tst_translation.moc"
