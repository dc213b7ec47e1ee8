/*
 * Turns configuration settings into the beamlines the web view follows. fromSettings trims and
 * checks one configuration's settings. It keeps the first problem it finds in problem, and reads
 * the web key file only when no earlier check failed. readBeamlines adds the serving
 * configuration's own beamline and one beamline per WEB_BEAMLINE line, reading each named file
 * through Config and readSettings. A file that leaves out the web node or key takes them from the
 * serving configuration. Key files and node names are checked by the two free helpers, which the
 * checks also use.
 */
#include "beamline.h"

#include "config.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>

namespace {

// 1 MiB; a larger key file is treated like an unreadable one and gives no keys.
constexpr qint64 maxKeyFileSize = 1 << 20;

} // namespace

// Returns nothing when the path is not a regular file, is too large or cannot be opened. Text mode
// turns CRLF into LF, and simplified() trims each line and collapses its inner runs of blanks to
// one.
QStringList readKeyFile(const QString &path)
{
    QStringList keys;
    QFile file(path);
    if (!QFileInfo(path).isFile() || file.size() > maxKeyFileSize || !file.open(QIODevice::ReadOnly | QIODevice::Text))
        return keys;
    QStringList lines = QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'));
    // A file ending in a newline would otherwise give an empty last key; blank lines in the middle
    // stay as empty strings.
    if (!lines.isEmpty() && lines.constLast().isEmpty())
        lines.removeLast();
    for (const QString &l : std::as_const(lines))
        keys.append(l.simplified());
    return keys;
}

// Up to 255 characters. Control characters, space, DEL and anything outside ASCII are rejected,
// and so is the name "System", which BeamlineLink takes as the server's own sender.
bool isStarsNodeName(const QString &name)
{
    if (name.isEmpty() || name.size() > 255 || name == QLatin1String("System"))
        return false;
    for (const QChar c : name) {
        if (c.unicode() <= 0x20 || c.unicode() >= 0x7f || c == QLatin1Char('.') || c == QLatin1Char('>')
            || c == QLatin1Char('/') || c == QLatin1Char('\\'))
            return false;
    }
    return true;
}

// The port is parsed first but stored only when no problem is found, so a beamline with a problem
// always has starsPort 0.
BeamlineConfig BeamlineConfig::fromSettings(const QString &name, const Settings &s)
{
    BeamlineConfig b;
    b.name = name;
    b.starsHost = s.starsHost.trimmed();
    bool ok = false;
    const uint port = s.starsPort.trimmed().toUInt(&ok);
    b.pravixNode = s.nodeName.trimmed();
    b.webNode = s.webNode.trimmed();
    // Kept between 0.05 s and one day, so the three-interval limit in BeamlineLink::isGone stays
    // positive and finite.
    b.heartbeatS = qBound(0.05, s.heartbeatS, 86400.0);
    b.historyDb = s.historyDb.trimmed();
    const QString dir = s.dataDir.trimmed();
    if (!dir.isEmpty())
        b.dataDir = QDir::cleanPath(QFileInfo(dir).absoluteFilePath());
    QString map = s.dataColumns;
    // A map written in double quotes loses them, and the blanks inside them, before parsing. A map
    // that does not parse leaves the default columns in place.
    if (map.size() >= 2 && map.startsWith(QLatin1Char('"')) && map.endsWith(QLatin1Char('"')))
        map = map.mid(1, map.size() - 2).trimmed();
    if (const auto columns = DataColumns::parse(map))
        b.columns = *columns;
    b.thresholds = s.quality;
    // Checked in order: port, web node and key present, web node's form, then Pravix's node's form
    // and its difference from the web node. Only the first failure is kept; for example STARS_PORT
    // "70000" parses but is above 65535 and gives "bad STARS_PORT [70000]".
    if (!ok || port == 0 || port > 65535)
        b.problem = QStringLiteral("bad STARS_PORT [%1]").arg(s.starsPort);
    else if (b.webNode.isEmpty() || s.webKey.trimmed().isEmpty())
        b.problem = QStringLiteral("WEB_NODE and WEB_KEY are needed to follow Pravix over STARS");
    else if (!isStarsNodeName(b.webNode))
        b.problem = QStringLiteral("bad WEB_NODE [%1]").arg(b.webNode);
    else if (!isStarsNodeName(b.pravixNode) || b.pravixNode == b.webNode)
        b.problem = QStringLiteral("WEB_NODE [%1] must differ from NAME_ON_STARS [%2]").arg(b.webNode, b.pravixNode);
    // The key file is read only for an otherwise valid beamline; a file with no lines becomes that
    // beamline's problem.
    if (b.problem.isEmpty()) {
        b.webKeys = readKeyFile(s.webKey.trimmed());
        if (b.webKeys.isEmpty())
            b.problem = QStringLiteral("no key in WEB_KEY [%1]").arg(QFileInfo(s.webKey.trimmed()).absoluteFilePath());
    }
    b.starsPort = b.problem.isEmpty() ? quint16(port) : 0;
    return b;
}

// Beamline names must be unique: the first beamline with a name is kept, and any later one is
// reported and dropped. errors may be null, and then problems are only dropped.
QList<BeamlineConfig> readBeamlines(const Settings &own, QStringList *errors)
{
    QList<BeamlineConfig> out;
    QSet<QString> names;
    auto add = [&](BeamlineConfig b) {
        if (names.contains(b.name)) {
            if (errors)
                errors->append(QStringLiteral("beamline [%1] is named twice").arg(b.name));
            return;
        }
        names.insert(b.name);
        out.append(std::move(b));
    };
    // The serving configuration is a beamline itself when it names a web node.
    if (!own.webNode.trimmed().isEmpty() || own.webBeamlines.isEmpty())
        add(BeamlineConfig::fromSettings(own.nodeName.trimmed(), own));
    for (const QString &line : own.webBeamlines) {
        const QStringList items = splitItems(line.trimmed());
        // Needs a name and a file; any further items on the line are ignored.
        if (items.size() < 2 || items.at(0).isEmpty() || items.at(1).isEmpty()) {
            if (errors)
                errors->append(QStringLiteral("WEB_BEAMLINE [%1]: NAME CONFIG_FILE expected").arg(line));
            continue;
        }
        Config c;
        if (!c.readFile(items.at(1))) {
            if (errors)
                errors->append(QStringLiteral("WEB_BEAMLINE %1: cannot read [%2]").arg(items.at(0), items.at(1)));
            continue;
        }
        // The web node and key are filled in before fromSettings, so its checks and the key file
        // read see the inherited values.
        Settings s = readSettings(c);
        // A beamline's own file may leave the web node and key to the serving one.
        if (s.webNode.trimmed().isEmpty())
            s.webNode = own.webNode;
        if (s.webKey.trimmed().isEmpty())
            s.webKey = own.webKey;
        add(BeamlineConfig::fromSettings(items.at(0), s));
    }
    return out;
}
