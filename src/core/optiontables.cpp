/*
 * Turns configuration lines into lookup tables for the schedule editor and the measurement
 * commands, each held in a function-local static built on first use. readOptionTables fetches
 * every key's lines from config(), clears each table and refills it, so calling it again replaces
 * the tables rather than appending to them. Lookups answer with list positions and fall back to 0
 * on a miss; indexOfAlias counts from 1 so that its 0 means none.
 */
#include "optiontables.h"
#include "appdebug.h"
#include "config.h"


// Each rest is "NAME D EMIN EMAX ALIAS..."; a number that cannot be read becomes 0. The overall
// range only widens from its start of 100000 and 0, so ranges 4000-10000 and 10000-30000 leave
// minEnergy 4000 and maxEnergy 30000.
void CrystalTable::read(const QStringList &rests)
{
    for (QString r : rests) {
        CrystalDef c;
        QString item;
        r = takeItem(r, c.name);
        r = takeItem(r, item);
        c.d = item.toDouble();
        r = takeItem(r, item);
        c.eMin = item.toDouble();
        r = takeItem(r, item);
        c.eMax = item.toDouble();
        c.aliases = splitItems(r);
        crystals.append(c);
        minEnergy = qMin(minEnergy, c.eMin);
        maxEnergy = qMax(maxEnergy, c.eMax);
    }
}

int CrystalTable::properCrystal(double energy) const
{
    // The lower bound is excluded, the upper included, and the first match wins: with ranges
    // 4000-10000 and 10000-30000, energy 10000 gives 0 and 10000.5 gives 1. A miss also gives 0,
    // the first crystal's position.
    for (int i = 0; i < crystals.size(); ++i) {
        if (crystals.at(i).eMin < energy && energy <= crystals.at(i).eMax)
            return i;
    }
    return 0;
}

int CrystalTable::indexOfAlias(const QString &text) const
{
    for (int i = 0; i < crystals.size(); ++i) {
        if (crystals.at(i).aliases.contains(text))
            return i + 1;
    }
    return 0;
}

void CrystalTable::clear()
{
    *this = CrystalTable();
}

void OptionList::read(const QStringList &rests)
{
    for (const QString &r : rests) {
        // The first item is the choice's name, and an empty line gives an empty name through
        // value(0). Every item, the name included, is stored upper-cased as a keyword, so indexOf
        // matches the name or any further item regardless of case.
        const QStringList items = splitItems(r);
        names << items.value(0);
        QStringList upper;
        for (const QString &i : items)
            upper << i.toUpper();
        keywords << upper;
    }
}

int OptionList::indexOf(const QString &text) const
{
    const QString upper = text.toUpper();
    // A miss returns 0, the same answer as a match on the first choice.
    for (int i = 0; i < keywords.size(); ++i) {
        if (keywords.at(i).contains(upper))
            return i;
    }
    return 0;
}

void OptionList::clear()
{
    names.clear();
    keywords.clear();
}

void SetupModeTable::read(const QStringList &rests)
{
    // Each rest is "NUMBER LOW HIGH". The number is stored, but modeFor answers with the list
    // position, not with it.
    for (QString r : rests) {
        QString number, low, high;
        r = takeItem(r, number);
        r = takeItem(r, low);
        takeItem(r, high);
        SetupMode m;
        m.number = number.toInt();
        m.eLow = low.toDouble();
        m.eHigh = high.toDouble();
        // Bounds written the wrong way round still make a range: "3 12000 8000" is stored as 8000
        // to 12000.
        if (m.eLow > m.eHigh)
            std::swap(m.eLow, m.eHigh);
        modes.append(m);
    }
}

void SetupModeTable::readDefault(const QString &value)
{
    bool ok = false;
    defaultMode = value.toInt(&ok);
    if (!ok)
        defaultMode = 0;
    // A default that names no mode cannot be shown in a prompt; the prompt
    // copes with it, but the operator should hear of it at start-up.
    if (!modes.isEmpty() && (defaultMode < 0 || defaultMode >= modes.size())) {
        // With an empty table any default passes without a warning, since there is no range to
        // check it against.
        qCWarning(lcConfig).noquote()
            << QStringLiteral("Default mode %1 is not a position of its mode table (0 to %2)")
                   .arg(defaultMode)
                   .arg(modes.size() - 1);
    }
}

int SetupModeTable::modeFor(double energy) const
{
    for (int i = 0; i < modes.size(); ++i) {
        if (modes.at(i).eLow <= energy && energy <= modes.at(i).eHigh)
            return i;
    }
    return defaultMode;
}

void SetupModeTable::clear()
{
    modes.clear();
    defaultMode = 0;
}

QList<MeasModeCode> readMeasModeCodes(const QStringList &rests)
{
    QList<MeasModeCode> list;
    for (QString r : rests) {
        QString mode, code;
        r = takeItem(r, mode);
        takeItem(r, code);
        MeasModeCode m;
        // Only the exact texts F, Fluo and 1 mean fluorescence. Any other word, "fluo" included,
        // reads as transmission (0).
        m.measMode = (mode == QLatin1String("F") || mode == QLatin1String("Fluo")
                      || mode == QLatin1String("1"))
                         ? 1
                         : 0;
        m.code = code.toInt();
        list.append(m);
    }
    return list;
}

int measModeCode(int measMode, int scanType)
{
    const QList<MeasModeCode> *list = nullptr;
    if (scanType == 0)
        list = &quickMeasModeCodes();
    else if (scanType == 1)
        list = &stepMeasModeCodes();
    else
        return 0;
    // The first entry for the mode wins, and a mode missing from the list gives 0, as an unknown
    // scan type does.
    for (const MeasModeCode &m : *list) {
        if (m.measMode == measMode)
            return m.code;
    }
    return 0;
}

CrystalTable &crystals()
{
    static CrystalTable t;
    return t;
}

#define PRAVIX_OPTION_LIST(fn) \
    OptionList &fn()           \
    {                          \
        static OptionList l;   \
        return l;              \
    }
PRAVIX_OPTION_LIST(darkOptions)
PRAVIX_OPTION_LIST(tuneOptions)
PRAVIX_OPTION_LIST(scanTypeOptions)
PRAVIX_OPTION_LIST(measModeOptions)
PRAVIX_OPTION_LIST(blockSetupOptions)
PRAVIX_OPTION_LIST(stdTypeOptions)
#undef PRAVIX_OPTION_LIST

QList<MeasModeCode> &quickMeasModeCodes()
{
    static QList<MeasModeCode> l;
    return l;
}

QList<MeasModeCode> &stepMeasModeCodes()
{
    static QList<MeasModeCode> l;
    return l;
}

SetupModeTable &hocModes()
{
    static SetupModeTable t;
    return t;
}

SetupModeTable &monoModes()
{
    static SetupModeTable t;
    return t;
}

void readOptionTables()
{
    const Config &c = config();
    crystals().clear();
    crystals().read(c.values(QStringLiteral("Crystal")));
    const struct {
        OptionList &list;
        const char *key;
    } lists[] = {
        {darkOptions(), "DARK"},           {tuneOptions(), "TUNE"},
        {scanTypeOptions(), "SCAN_TYPE"},  {measModeOptions(), "MEAS_MODE"},
        {blockSetupOptions(), "BLK_SETUP"}, {stdTypeOptions(), "STD_TYPE"},
    };
    for (const auto &l : lists) {
        l.list.clear();
        l.list.read(c.values(QLatin1String(l.key)));
    }
    quickMeasModeCodes() = readMeasModeCodes(c.values(QStringLiteral("Q_MEAS_MODE")));
    stepMeasModeCodes() = readMeasModeCodes(c.values(QStringLiteral("S_MEAS_MODE")));
    hocModes().clear();
    hocModes().read(c.values(QStringLiteral("HOCMode")));
    // readDefault comes after read because its warning checks the size of the mode table just
    // filled. An unset default reads as "0".
    hocModes().readDefault(c.value(QStringLiteral("DefaultHOCMode"), QStringLiteral("0")));
    monoModes().clear();
    monoModes().read(c.values(QStringLiteral("MonoMode")));
    monoModes().readDefault(c.value(QStringLiteral("DefaultMonoMode"), QStringLiteral("0")));
}
