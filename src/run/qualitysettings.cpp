/*
 * Reads every data-check key from settings(), makes DATA_DIR a cleaned absolute path, and gathers
 * each unusable value, with what replaces it, into problems.
 */
#include "qualitysettings.h"

#include "settings.h"

#include <QDir>
#include <QFileInfo>

QualitySettings QualitySettings::fromConfig()
{
    const Settings &set = settings();
    QualitySettings s;
    const QString dir = set.dataDir.trimmed();
    if (!dir.isEmpty())
        s.dataDir = QDir::cleanPath(QFileInfo(dir).absoluteFilePath());
    s.waitSeconds = set.qualityWaitS;
    s.thresholds = set.quality;
    // Keeps only the problems that concern the check's own keys.
    for (const QString &p : set.problems) {
        if (p.startsWith(QLatin1String("QUALITY_")) || p.startsWith(QLatin1String("RETAKE_POOR ")))
            s.problems << p;
    }

    // The map may be written in quotes, as one item, or without.
    QString map = set.dataColumns;
    // "\"E I0\"" becomes "E I0". The size test leaves a lone quote character as it is.
    if (map.size() >= 2 && map.startsWith(QLatin1Char('"')) && map.endsWith(QLatin1Char('"')))
        map = map.mid(1, map.size() - 2).trimmed();
    QString error;
    // If the map fails to parse, columns keeps its default layout and the error is noted.
    if (const auto columns = DataColumns::parse(map, &error))
        s.columns = *columns;
    else
        s.problems << QStringLiteral("DATA_COLUMNS [%1]: %2; the 9809 layout (%3) is used")
                              .arg(map, error, DataColumns().toString());
    s.retakePoor = set.retakePoor;
    return s;
}
