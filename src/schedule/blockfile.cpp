#include "blockfile.h"

#include "scheduledebug.h"
#include "scheduleentry.h"

#include "config.h"
#include "units.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QTextStream>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

bool readBlockFileBytes(const QString &path, QByteArray &bytes, QString *why)
{
    bytes.clear();
    auto fail = [why](const QString &text) {
        if (why)
            *why = text;
        return false;
    };
    // Opened without blocking and looked at through the open descriptor, so
    // that nothing can swap a FIFO in between the look and the read.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return fail(QString::fromLocal8Bit(std::strerror(errno)));
    struct stat st = {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return fail(QStringLiteral("not a regular file"));
    }
    const QString tooLarge = QStringLiteral("larger than %1 MiB").arg(MaxBlockFileSize >> 20);
    if (st.st_size > MaxBlockFileSize) {
        ::close(fd);
        return fail(tooLarge);
    }
    QFile file;
    if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return fail(file.errorString());
    }
    // The file may grow while it is read: never more than the cap.
    bytes = file.read(MaxBlockFileSize + 1);
    if (bytes.size() > MaxBlockFileSize) {
        bytes.clear();
        return fail(tooLarge);
    }
    bytes = withLfLineEnds(std::move(bytes));
    return true;
}

namespace {

BlockFileKind kindOf(const QByteArray &bytes)
{
    // Only the header line decides.
    const qsizetype end = bytes.indexOf('\n');
    return QByteArrayView(bytes).first(end < 0 ? bytes.size() : end).contains("9809") ? BlockFileKind::Data9809
                                                                                        : BlockFileKind::Ordinary;
}

} // namespace

BlockFileKind blockFileKind(const QString &fname)
{
    QByteArray bytes;
    if (!readBlockFileBytes(fname, bytes))
        return BlockFileKind::Unreadable;
    return kindOf(bytes);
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
    // "Save" writes name.prm for a name without a suffix, and the entry keeps
    // the name as typed: reading that name must find what was saved.
    if (!QFileInfo::exists(fname)) {
        const QString saved = blockFileSavePath(fname);
        if (saved != fname && QFileInfo::exists(saved))
            return saved;
    }
    return fname;
}

bool saveBlockFile(const ScheduleEntry &e, const QString &fname)
{
    const QString path = blockFileSavePath(fname);

    // Written to a temporary file and renamed over the old one on success, so
    // a failed save never leaves a half-written file behind.
    QSaveFile file(path);
    // A folder that cannot be written may hold a file that can: that file is
    // then written in place (not atomic).
    file.setDirectWriteFallback(true);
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

// One "B", "QB" or "SB" record as written: "B i position points time", or the
// older "QB start points time" with the start in eV or "R" notation.
struct Record {
    QString start;
    int points = 0;
    QString time;
    bool indexed = false;   // the written layout, position in the U unit
    int index = 0;
};

// What a block file gives one block set.
struct SetRecords {
    QStringList starts;   // eV or "R" notation
    QList<int> points;
    QStringList times;
    bool any = false;
};

Record parseRecord(const QStringList &items)
{
    Record r;
    if (items.size() >= 5) {
        r.indexed = true;
        r.index = items.at(1).toInt();
        r.start = items.at(2);
        r.points = items.at(3).toInt();
        r.time = items.at(4);
        return r;
    }
    r.start = items.at(1);
    r.points = items.value(2).toInt();
    if (items.size() > 3)
        r.time = items.at(3);
    return r;
}

// A position written in unit u, as a start text read in eV.
QString startInEv(const Record &r, int u, double d)
{
    const QString &text = r.start;
    if (!r.indexed || u == UnitEV || text.startsWith(QLatin1Char('R')) || text.startsWith(QLatin1Char('r')))
        return text;
    const double v = toReal(text);
    return QString::number(units().any2keV(u, v, d) * 1000, 'g', 17);
}

// The set as its own records have it: count rows plus the end row, times of
// the blocks below count.
SetRecords fromOwn(const QList<Record> &records, int count, int unit, double d)
{
    SetRecords set;
    set.any = !records.isEmpty();
    for (const Record &r : records) {
        set.starts << startInEv(r, unit, d);
        set.points << r.points;
        // The closing record (index = count) carries no block time.
        if (!r.indexed || r.index < count) {
            if (!r.time.isNull())
                set.times << r.time;
        }
    }
    return set;
}

// The set on show when the file was saved: the B rows' positions, points
// and times, over the B rows' count.
SetRecords fromShown(const QList<Record> &b, const QList<Record> &own, int n, int unit, double d)
{
    SetRecords set = fromOwn(own, n, unit, d);
    set.times.clear();
    for (int i = 0; i < n && i < b.size(); ++i)
        set.times << b.at(i).time;
    set.any = true;
    return set;
}

// Whether a set's rows are the B rows: the same positions and points for the
// B rows' count of blocks and the end row.
bool sameRows(const QList<Record> &b, const QList<Record> &set, int n)
{
    if (n < 1 || b.size() < n + 1 || set.size() < n + 1)
        return false;
    for (int i = 0; i <= n; ++i) {
        const Record &x = b.at(i);
        const Record &y = set.at(i);
        if (!x.indexed || !y.indexed || toReal(x.start) != toReal(y.start))
            return false;
        if (i < n && x.points != y.points)
            return false;
    }
    return true;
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

} // namespace

BlockFileRead readBlockText(ScheduleEntry &e, QTextStream &in, const QString &fname, QString *reason)
{
    const int maxBlockCount = BlockSet::maxBlockCount;
    const bool stepShown = e.scanType == 1;
    int quickCount = stepShown ? e.quickBlockCount : e.blocks;
    int stepCount = stepShown ? e.blocks : e.stepBlockCount;
    int unit = UnitEV;   // positions are eV unless a U line says otherwise
    bool haveUnit = false;
    int n = -1;          // the count on show, from the N line
    QList<Record> b, q, st;

    QString line;
    int lineNo = 0;
    while (in.readLineInto(&line)) {
        ++lineNo;
        const QStringList items = line.simplified().split(QLatin1Char(' '), Qt::SkipEmptyParts);
        if (items.isEmpty())
            continue;
        const QString &tag = items.first();
        if (tag == QLatin1String("U")) {
            bool ok = false;
            unit = items.value(1).toInt(&ok);
            // Any other unit would turn every position into 0, and a save
            // would then write the zeros back: such a file is not used.
            if (!ok || unit < UnitEV || unit > UnitDeg) {
                if (reason)
                    *reason = QStringLiteral("%1:%2: unit \"%3\" is not 0 to 3").arg(fname).arg(lineNo).arg(items.value(1));
                return BlockFileRead::Refused;
            }
            haveUnit = true;
        } else if (tag == QLatin1String("N")) {
            n = items.size() > 1 ? items.at(1).toInt() : -1;
        } else if (tag == QLatin1String("QN")) {
            quickCount = items.size() > 1 ? items.at(1).toInt() : 1;
        } else if (tag == QLatin1String("SN")) {
            stepCount = items.size() > 1 ? items.at(1).toInt() : 1;
        } else if (tag == QLatin1String("B") && items.size() >= 2) {
            b << parseRecord(items);
        } else if (tag == QLatin1String("QB") && items.size() >= 2) {
            q << parseRecord(items);
        } else if (tag == QLatin1String("SB") && items.size() >= 2) {
            st << parseRecord(items);
        }
    }

    // The counts and times in QN/QB and SN/SB are the ones remembered for a
    // scan type; for the type on show when the file was saved they may be
    // stale. That type is the one whose rows are the B rows: it takes the N
    // count and the B times.
    const bool quickMatches = sameRows(b, q, n);
    const bool stepMatches = sameRows(b, st, n);
    bool quickFromB = quickMatches;
    bool stepFromB = stepMatches;
    if (quickMatches && stepMatches) {
        // Both sets hold the same rows: the entry's own type is taken as shown.
        quickFromB = !stepShown;
        stepFromB = stepShown;
    }
    if (quickFromB)
        quickCount = n;
    if (stepFromB)
        stepCount = n;

    e.quickBlockCount = qBound(1, quickCount, maxBlockCount);
    e.stepBlockCount = qBound(1, stepCount, maxBlockCount);

    const SetRecords quick = quickFromB ? fromShown(b, q, n, unit, e.d) : fromOwn(q, quickCount, unit, e.d);
    const SetRecords step = stepFromB ? fromShown(b, st, n, unit, e.d) : fromOwn(st, stepCount, unit, e.d);

    if (haveUnit) {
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

BlockFileRead loadBlockFile(ScheduleEntry &e, const QString &fname, QString *reason)
{
    const QString path = blockFileReadPath(fname);
    // Read once: the kind and the records come from the same bytes.
    QByteArray bytes;
    QString why;
    if (!readBlockFileBytes(path, bytes, &why)) {
        if (reason)
            *reason = QStringLiteral("%1: %2").arg(path, why);
        return BlockFileRead::Unreadable;
    }
    if (kindOf(bytes) == BlockFileKind::Data9809)
        return BlockFileRead::Data9809;
    QTextStream in(bytes, QIODevice::ReadOnly);
    return readBlockText(e, in, path, reason);
}
