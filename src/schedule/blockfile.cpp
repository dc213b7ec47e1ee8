#include "blockfile.h"

#include "scheduledebug.h"
#include "scheduleentry.h"

#include "units.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QTextStream>

BlockFileKind blockFileKind(const QString &fname)
{
    QFile f(fname);
    if (!f.open(QIODevice::ReadOnly | QIODevice::Text))
        return BlockFileKind::Unreadable;
    // Only the header line decides; a binary file may have no line end for
    // a long way, so look at a bounded prefix.
    const QByteArray head = f.readLine(65536);
    return head.contains("9809") ? BlockFileKind::Data9809 : BlockFileKind::Ordinary;
}

QString blockFileSavePath(const QString &fname)
{
    const QFileInfo info(fname);
    if (info.suffix().isEmpty())
        return info.path() + QLatin1Char('/') + info.completeBaseName() + QStringLiteral(".prm");
    return fname;
}

QString blockFileReadPath(const QString &fname)
{
    return fname;
}

bool saveBlockFile(const ScheduleEntry &e, const QString &fname)
{
    const QString path = blockFileSavePath(fname);

    // Written to a temporary file and renamed over the old one on success, so
    // a failed save never leaves a half-written file behind.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Text)) {
        qCDebug(lcSchedule) << "Can't open block-file" << path;
        return false;
    }
    QTextStream out(&file);

    // While a scan type is shown, its remembered count and times are the
    // live Blocks value and MeasTimes text.
    const bool stepShown = e.scanType == 1;
    const int quickCount = stepShown ? e.quickBlockCount : e.blocks;
    const int stepCount = stepShown ? e.blocks : e.stepBlockCount;
    const QString quickTimes = stepShown ? e.quickMeasTimes : e.measTimes;
    const QString stepTimes = stepShown ? e.measTimes : e.stepMeasTimes;

    auto writeRows = [&out](const QString &tag, const BlockSet &set, const QString &times) {
        for (int i = 0; i < set.count; ++i) {
            out << tag << ' ' << i << ' ' << fmtG(set.shownPosition(i)) << ' ' << set.rows.at(i).points()
                << ' ' << fmtG(ScheduleEntry::measTimeOf(times, i)) << '\n';
        }
        out << tag << ' ' << set.count << ' ' << fmtG(set.shownPosition(set.count)) << " 0 0\n";
    };

    out << "N " << e.blocks << '\n';
    out << "U " << e.blockUnit << '\n';
    writeRows(QStringLiteral("B"), e.activeBlocks(), e.measTimes);
    out << "QN " << quickCount << '\n';
    writeRows(QStringLiteral("QB"), e.quickBlocks, quickTimes);
    out << "SN " << stepCount << '\n';
    writeRows(QStringLiteral("SB"), e.stepBlocks, stepTimes);
    out.flush();

    if (out.status() != QTextStream::Ok || !file.commit()) {
        qCDebug(lcSchedule) << "Can't write block-file" << path;
        return false;
    }
    return true;
}

namespace {

// What a block file gives one block set.
struct SetRecords {
    QStringList starts;   // eV or "R" notation
    QList<int> points;
    QStringList times;
    bool any = false;
};

// A position written in unit u, as a start text read in eV.
QString startInEv(const QString &text, int u, double d)
{
    if (u == UnitEV || text.startsWith(QLatin1Char('R')) || text.startsWith(QLatin1Char('r')))
        return text;
    const double v = text.toDouble();
    const double keV = (u >= UnitEV && u <= UnitDeg) ? units().any2keV(u, v, d) : 0;
    return QString::number(keV * 1000, 'g', 17);
}

// "QB i position points time" as written by saveBlockFile (position in the
// unit of the U line), or the older "QB start points time" with starts in eV.
void readRecord(const QStringList &items, int unit, double d, int count, SetRecords &set)
{
    set.any = true;
    if (items.size() >= 5) {
        set.starts << startInEv(items.at(2), unit, d);
        set.points << items.at(3).toInt();
        // The closing record (index = count) carries no block time.
        if (items.at(1).toInt() < count)
            set.times << items.at(4);
        return;
    }
    set.starts << items.at(1);
    set.points << items.value(2).toInt();
    if (items.size() > 3)
        set.times << items.at(3);
}

// Puts the file's points back on rows where rounding of the written positions
// made the delta rule move them; the delta follows from the points.
void restorePoints(BlockSet &set, const QList<int> &points)
{
    for (int i = 0; i < points.size() && i < set.count; ++i) {
        if (points.at(i) == 0 || set.rows.at(i).points() == points.at(i))
            continue;
        set.restorePointsAndDelta(i, QString::number(points.at(i)), fmtG(set.width(i) / points.at(i)));
    }
}

BlockFileRead readBlockFromNormal(ScheduleEntry &e, const QString &fname)
{
    QFile file(fname);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return BlockFileRead::Unreadable;
    QTextStream in(&file);

    const int maxBlockCount = BlockSet::maxBlockCount;
    const bool stepShown = e.scanType == 1;
    int quickCount = stepShown ? e.quickBlockCount : e.blocks;
    int stepCount = stepShown ? e.blocks : e.stepBlockCount;
    int unit = UnitEV;   // positions are eV until a U line says otherwise
    bool haveUnit = false;
    SetRecords quick, step;

    QString line;
    while (in.readLineInto(&line)) {
        const QStringList items = line.simplified().split(QLatin1Char(' '), Qt::SkipEmptyParts);
        if (items.isEmpty())
            continue;
        const QString &tag = items.first();
        if (tag == QLatin1String("U")) {
            unit = items.value(1).toInt();
            haveUnit = true;
        } else if (tag == QLatin1String("QN")) {
            quickCount = items.size() > 1 ? items.at(1).toInt() : 1;
        } else if (tag == QLatin1String("SN")) {
            stepCount = items.size() > 1 ? items.at(1).toInt() : 1;
        } else if (tag == QLatin1String("QB") && items.size() >= 2) {
            readRecord(items, unit, e.d, quickCount, quick);
        } else if (tag == QLatin1String("SB") && items.size() >= 2) {
            readRecord(items, unit, e.d, stepCount, step);
        }
    }

    e.quickBlockCount = qBound(1, quickCount, maxBlockCount);
    e.stepBlockCount = qBound(1, stepCount, maxBlockCount);

    if (haveUnit) {
        if (unit >= UnitEV && unit <= UnitDeg)
            e.blockUnit = unit;
        e.quickBlocks.setUnit(unit);
        e.stepBlocks.setUnit(unit);
    }

    e.quickBlocks.setBlocks(e.quickBlockCount, quick.starts, quick.points, {});
    restorePoints(e.quickBlocks, quick.points);
    e.quickMeasTimes = quick.times.join(QStringLiteral(", "));
    e.stepBlocks.setBlocks(e.stepBlockCount, step.starts, step.points, {});
    restorePoints(e.stepBlocks, step.points);
    e.stepMeasTimes = step.times.join(QStringLiteral(", "));

    // What the executor sends with the rows (unit, count, times) must agree
    // with them, so the shown scan type takes its count and times from the file.
    const SetRecords &shown = stepShown ? step : quick;
    e.newRequestedBlocks(stepShown ? e.stepBlockCount : e.quickBlockCount);
    if (shown.any)
        e.measTimes = stepShown ? e.stepMeasTimes : e.quickMeasTimes;
    return BlockFileRead::Loaded;
}

} // namespace

BlockFileRead loadBlockFile(ScheduleEntry &e, const QString &fname, QString *reason)
{
    const QString path = blockFileReadPath(fname);
    switch (blockFileKind(path)) {
    case BlockFileKind::Ordinary:
        return readBlockFromNormal(e, path);
    case BlockFileKind::Data9809:
        return BlockFileRead::Data9809;
    case BlockFileKind::Unreadable:
        break;
    }
    if (reason)
        *reason = path;
    return BlockFileRead::Unreadable;
}
