/*
 * Parses the BEAM_CURRENT value and gathers every night-time key from settings() into one
 * NightPolicy. A BEAM_CURRENT value that cannot be used leaves the default Beam, whose empty node
 * turns beam following off, and keeps the reason in beamError.
 */
#include "nightpolicy.h"

#include "config.h"
#include "settings.h"

#include <QCoreApplication>

#include <cmath>

namespace {

// A number of seconds, minutes or mA: finite and not negative.
bool amount(const QString &text, double &value)
{
    // Rejects "nan", "inf" and negatives. " 2.5 " gives 2.5.
    bool ok = false;
    const double v = text.trimmed().toDouble(&ok);
    if (!ok || !std::isfinite(v) || v < 0)
        return false;
    value = v;
    return true;
}

// A free function needs the context passed explicitly, since it has no QObject.
QString tr(const char *text)
{
    return QCoreApplication::translate("NightPolicy", text);
}

} // namespace

bool NightPolicy::parseBeam(const QString &value, Beam &beam, QString *why)
{
    QStringList items = splitItems(value);
    // Empty items are dropped before the count, so stray separators do not count as values.
    items.removeAll(QString());
    auto refuse = [why](const QString &text) {
        if (why)
            *why = text;
        return false;
    };
    if (items.size() < 2 || items.size() > 4)
        return refuse(tr("BEAM_CURRENT takes NODE MIN_MA [SETTLE_S] [EVENT], not [%1]").arg(value.trimmed()));
    // Built in a local copy, so the caller's beam stays unchanged on refusal.
    Beam b;
    b.node = items.at(0);
    for (const QChar c : b.node) {
        // Control characters, space, '>' and '.' are refused in a node name.
        if (c.unicode() <= 0x20 || c == QLatin1Char('>') || c == QLatin1Char('.'))
            return refuse(tr("BEAM_CURRENT: [%1] is no node name").arg(b.node));
    }
    if (!amount(items.at(1), b.minMa))
        return refuse(tr("BEAM_CURRENT: MIN_MA [%1] is no current in mA").arg(items.at(1)));
    // Items that are left out keep the defaults: 120 s and "_ChangedValue".
    if (items.size() > 2 && !amount(items.at(2), b.settleSeconds))
        return refuse(tr("BEAM_CURRENT: SETTLE_S [%1] is no number of seconds").arg(items.at(2)));
    if (items.size() > 3)
        b.event = items.at(3);
    beam = b;
    return true;
}

NightPolicy NightPolicy::fromConfig()
{
    const Settings &s = settings();
    NightPolicy p;
    p.retake = RetakePolicy::fromConfig();
    if (!s.beamCurrent.isEmpty())
        parseBeam(s.beamCurrent.join(QLatin1Char(' ')), p.beam, &p.beamError);
    // Set after parseBeam, which replaces the whole Beam with a fresh one.
    p.beam.nodeLostSeconds = s.beamNodeLostS;
    if (s.starsReconnectS)
        p.reconnectSeconds = *s.starsReconnectS;
    p.promptOverdueMinutes = s.promptOverdueMin;
    return p;
}
