#include "qualitysettings.h"

#include "config.h"
#include "units.h"

#include <QDir>
#include <QFileInfo>

#include <cmath>

namespace {

// The threshold keys, one line each: key, the field it sets.
struct RealKey {
    const char *key;
    double QualityThresholds::*field;
};
struct CountKey {
    const char *key;
    int QualityThresholds::*field;
};

const RealKey realKeys[] = {
    {"QUALITY_POOR_STEP", &QualityThresholds::poorStepTrans},
    {"QUALITY_MIN_STEP", &QualityThresholds::badStepTrans},
    {"QUALITY_POOR_STEP_FLUO", &QualityThresholds::poorStepFluo},
    {"QUALITY_MIN_STEP_FLUO", &QualityThresholds::badStepFluo},
    {"QUALITY_MAX_EDGE_SHIFT", &QualityThresholds::maxEdgeShift},
    {"QUALITY_POOR_NOISE", &QualityThresholds::poorNoise},
    {"QUALITY_MAX_NOISE", &QualityThresholds::badNoise},
    {"QUALITY_DROPOUT_LEVEL", &QualityThresholds::dropoutLevel},
    {"QUALITY_GLITCH_K", &QualityThresholds::glitchK},
};

const CountKey countKeys[] = {
    {"QUALITY_POOR_DROPOUTS", &QualityThresholds::poorDropouts},
    {"QUALITY_MAX_DROPOUTS", &QualityThresholds::badDropouts},
    {"QUALITY_POOR_GLITCHES", &QualityThresholds::poorGlitches},
    {"QUALITY_MAX_GLITCHES", &QualityThresholds::badGlitches},
};

// The key's value when it is a finite number of at least 0; otherwise the
// default stays and the problem is said.
void readReal(const char *key, double &value, QStringList &problems)
{
    const QString text = config().value(QString::fromLatin1(key)).trimmed();
    if (text.isEmpty())
        return;
    bool ok = false;
    const double v = text.toDouble(&ok);
    if (ok && std::isfinite(v) && v >= 0) {
        value = v;
        return;
    }
    problems << QStringLiteral("%1 [%2] is not a number of at least 0; %3 is used")
                        .arg(QString::fromLatin1(key), text, fmtG(value));
}

void readCount(const char *key, int &value, QStringList &problems)
{
    const QString text = config().value(QString::fromLatin1(key)).trimmed();
    if (text.isEmpty())
        return;
    bool ok = false;
    const int v = text.toInt(&ok);
    if (ok && v >= 0) {
        value = v;
        return;
    }
    problems << QStringLiteral("%1 [%2] is not a whole number of at least 0; %3 is used")
                        .arg(QString::fromLatin1(key), text)
                        .arg(value);
}

} // namespace

QualitySettings QualitySettings::fromConfig()
{
    QualitySettings s;
    const QString dir = config().value(QStringLiteral("DATA_DIR")).trimmed();
    if (!dir.isEmpty())
        s.dataDir = QDir::cleanPath(QFileInfo(dir).absoluteFilePath());

    readReal("QUALITY_WAIT_S", s.waitSeconds, s.problems);
    for (const RealKey &k : realKeys)
        readReal(k.key, s.thresholds.*k.field, s.problems);
    for (const CountKey &k : countKeys)
        readCount(k.key, s.thresholds.*k.field, s.problems);

    const QString map = config().value(QStringLiteral("DATA_COLUMNS")).trimmed();
    QString error;
    if (const auto columns = DataColumns::parse(map, &error))
        s.columns = *columns;
    else
        s.problems << QStringLiteral("DATA_COLUMNS [%1]: %2; the 9809 layout (%3) is used")
                              .arg(map, error, DataColumns().toString());

    bool ok = false;
    s.retakePoor = config().value(QStringLiteral("RETAKE_POOR"), QStringLiteral("0")).trimmed().toInt(&ok) == 1 && ok;
    return s;
}
